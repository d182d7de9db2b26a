#include "sampletune.h"
#include "scaledratio.h"

#include <QTest>

#include <cfloat>
#include <climits>
#include <random>

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
#define PELLAVINE_X87_LONG_DOUBLE
namespace {

// The x87 FPU rounds every long double result to the significand its
// precision control names, and only the 64-bit setting makes long double
// the extended format. MinGW sets it for the main thread only; Windows
// starts every other thread at 53 bits.
bool fpuRoundsToExtended()
{
    unsigned short control = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    return ((control >> 8) & 3) == 3;
}

} // namespace
#endif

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

    // Extended precision rounds these just below the whole number.
    QTest::newRow("5/37*37") << 5 << 37 << 37 << 4;
    QTest::newRow("1/125*1000") << 1 << 125 << 1000 << 7;
    QTest::newRow("longest line") << 100 << 100 << 37 << 37;
    QTest::newRow("one of 37") << 1 << 37 << 37 << 1;
    QTest::newRow("2 of 100 is a rest") << 2 << 100 << 37 << 0;
    QTest::newRow("3 of 100") << 3 << 100 << 37 << 1;
    QTest::newRow("23 of 100") << 23 << 100 << 37 << 8;
    QTest::newRow("empty line") << 0 << 100 << 37 << 0;
    QTest::newRow("last step") << 47 << 47 << 1000 << 1000;
    QTest::newRow("negative k") << 1 << 2 << -37 << -18;
    QTest::newRow("negative a") << -5 << 37 << 37 << -4;
    QTest::newRow("largest int") << INT_MAX << INT_MAX << 37 << 37;
    QTest::newRow("INT_MIN / 1") << INT_MIN << 1 << 1 << INT_MIN;
    // Not a number or out of an int's range: the FPU's integer indefinite.
    QTest::newRow("0/0") << 0 << 0 << 37 << INT_MIN;
    QTest::newRow("1/0") << 1 << 0 << 37 << INT_MIN;
    QTest::newRow("overflow") << INT_MAX << 1 << 2 << INT_MIN;
    QTest::newRow("INT_MIN / -1") << INT_MIN << -1 << 1 << INT_MIN;
}

void TestScaledRatio::knownValues()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, k);
    QFETCH(int, expected);
    QCOMPARE(scaledRatio(a, b, k), expected);
}

void TestScaledRatio::defaultTune()
{
    const QList<int> lengths = sampleLineLengths();
    const QList<int> scaled = {8, 0, 11, 12, 9, 8, 0, 1, 5, 1, 17, 0, 12, 14, 10, 1,
                               0, 4, 8, 4, 13, 26, 15, 37, 11, 8, 11, 16, 18, 12, 8, 15,
                               13, 9, 19, 18, 7, 6, 4, 8, 9, 10, 11, 3, 1, 0, 0};
    QList<int> got;
    for (int length : lengths)
        got.append(scaledRatio(length, 100, 37));
    QCOMPARE(got, scaled);
}

void TestScaledRatio::progressOfTheSample()
{
    QList<int> got;
    for (int step = 1; step <= 47; ++step)
        got.append(scaledRatio(step, 47, 1000));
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
    auto reference = [](int a, int b, int k) {
        const long double product = static_cast<long double>(a) / b * k;
        return static_cast<int>(product);
    };
    auto check = [&](int a, int b, int k) {
        if (scaledRatio(a, b, k) != reference(a, b, k))
            QFAIL(qPrintable(QStringLiteral("ratio(%1, %2, %3): %4, x87 gives %5")
                                 .arg(a).arg(b).arg(k)
                                 .arg(scaledRatio(a, b, k)).arg(reference(a, b, k))));
    };

    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> any(1, INT_MAX);
    std::uniform_int_distribution<int> scale(1, 1000);
    for (int i = 0; i < 1000000; ++i) {
        const int b = any(random) >> (i % 31);
        const int a = std::uniform_int_distribution<int>(0, b)(random);
        check(a, b + 1, i % 2 ? 37 : scale(random));
        QVERIFY(!QTest::currentTestFailed());
    }
    // Quotients whose product lands just beside a whole number or a half,
    // where a different rounding shows.
    for (int b = 1; b <= 2000; ++b) {
        for (int k : {37, 1000, 999, 7}) {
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
