#include "notes.h"
#include "ratiocases.h"
#include "sampletune.h"
#include "scaledratio.h"

#include <QTest>

#include <algorithm>
#include <climits>
#include <random>

class TestScaledRatio : public QObject
{
    Q_OBJECT

private slots:
    void knownValues_data();
    void knownValues();
    void defaultTune();
    void progressOfTheSample();
    void matchesExtendedPrecision();
};

void TestScaledRatio::knownValues_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("expected");

    for (const RatioCase &c : knownRatios())
        QTest::newRow(c.name) << c.a << c.b << c.k << c.ratio;
}

void TestScaledRatio::knownValues()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, k);
    QFETCH(int, expected);
    QCOMPARE(scaledRatio(a, b, k), expected);
}

// The ratio behind each note of the default tune: a rest is 0, and a note
// stands as many clips above the lowest played as its ratio is above 1.
void TestScaledRatio::defaultTune()
{
    const QList<int> lengths = sampleLineLengths();
    const int longest = *std::max_element(lengths.begin(), lengths.end());
    QList<int> scaled;
    for (int note : ::defaultTune())
        scaled.append(note == 0 ? 0 : note - lowestPlayedNote + 1);
    QList<int> got;
    for (int length : lengths)
        got.append(scaledRatio(length, longest, noteSteps));
    QCOMPARE(got, scaled);
}

void TestScaledRatio::progressOfTheSample()
{
    const int steps = sampleLineLengths().size();
    QList<int> got;
    for (int step = 1; step <= steps; ++step)
        got.append(scaledRatio(step, steps, 1000));
    QCOMPARE(got.mid(0, 5), QList<int>({21, 42, 63, 85, 106}));
    QCOMPARE(got.mid(44), QList<int>({957, 978, 1000}));
}

// Where the compiler's long double is the x87 80-bit format, it is the
// reference the integer arithmetic must agree with, bit for bit.
void TestScaledRatio::matchesExtendedPrecision()
{
#ifdef PELLAVINE_X87_LONG_DOUBLE
    QVERIFY2(fpuRoundsToExtended(),
             "the x87 FPU's precision control is not 64-bit here, so long double "
             "is rounded to a shorter significand and cannot serve as the reference");
    auto check = [&](int a, int b, int k) {
        if (scaledRatio(a, b, k) != extendedPrecisionRatio(a, b, k))
            QFAIL(qPrintable(QStringLiteral("ratio(%1, %2, %3): %4, x87 gives %5")
                                 .arg(a).arg(b).arg(k)
                                 .arg(scaledRatio(a, b, k)).arg(extendedPrecisionRatio(a, b, k))));
    };

    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> any(1, INT_MAX);
    std::uniform_int_distribution<int> scale(1, 1000);
    for (int i = 0; i < 1000000; ++i) {
        const int b = any(random) >> (i % 31);
        const int a = std::uniform_int_distribution<int>(0, b)(random);
        check(a, b + 1, i % 2 ? noteSteps : scale(random));
        QVERIFY(!QTest::currentTestFailed());
    }
    // Quotients whose product lands just beside a whole number or a half,
    // where a different rounding shows.
    for (int b = 1; b <= 2000; ++b) {
        for (int k : {noteSteps, 1000, 999, 7}) {
            for (int n = 1; n < k; n += 1 + k / 40) {
                const long long centre = (static_cast<long long>(n) * b + k / 2) / k;
                for (long long a = centre - 1; a <= centre + 1; ++a) {
                    if (a >= 0 && a <= b)
                        check(int(a), b, k);
                }
                check(b * n / k, b, k);
            }
        }
        QVERIFY(!QTest::currentTestFailed());
    }
#else
    QSKIP("long double is not the x87 extended format here");
#endif
}

QTEST_APPLESS_MAIN(TestScaledRatio)
#include "tst_scaledratio.moc"
