// The rules of the melody, without a window: the lines' lengths, the note a
// line plays, the address of the clip that sounds it, and how far the bar has
// come.
#include "notes.h"
#include "profile.h"

#include <QTest>

#include <climits>

class TestNotes : public QObject
{
    Q_OBJECT

private slots:
    void profile_data();
    void profile();
    void notes_data();
    void notes();
    void clipAddresses_data();
    void clipAddresses();
    void progress_data();
    void progress();
    void fourNotesASecond();
};

void TestNotes::profile_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<int>("longest");

    QTest::newRow("empty text is one empty line") << QString() << QList<int>{0} << 0;
    QTest::newRow("only line feeds") << QStringLiteral("\n\n\n") << QList<int>{0, 0, 0, 0} << 0;
    QTest::newRow("no line feed at the end") << QStringLiteral("abc") << QList<int>{3} << 3;
    QTest::newRow("line feed at the end")
        << QStringLiteral("ab\ncde\n") << QList<int>{2, 3, 0} << 3;
    QTest::newRow("blank lines kept, longest in the middle")
        << QStringLiteral("a\n\nabcd\n\nab") << QList<int>{1, 0, 4, 0, 2} << 4;
    // Only a line feed ends a line: the other breaks are characters of it.
    QTest::newRow("CR, U+2028 and U+2029 are characters")
        << QString::fromUtf8("a\r\nb\rc\u2028d\u2029e") << QList<int>{2, 7} << 7;
    QTest::newRow("NUL is a character")
        << QStringLiteral("a\0b\n\0") << QList<int>{3, 1} << 3;
    // UTF-16 code units: a character outside the BMP counts 2, a lone surrogate 1.
    QTest::newRow("outside the BMP counts two")
        << QString::fromUtf8("\U0001F3B9\n\U0001D11Ex") << QList<int>{2, 3} << 3;
    QTest::newRow("lone surrogate counts one")
        << QString(QChar(0xd800)) + QChar('\n') + QChar(0xdc00) + QChar(0xdc00) << QList<int>{1, 2} << 2;
}

void TestNotes::profile()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, lengths);
    QFETCH(int, longest);
    const LineProfile profile = lineProfile(text.utf16(), std::size_t(text.size()));
    QCOMPARE(QList<int>(profile.lengths.begin(), profile.lengths.end()), lengths);
    QCOMPARE(profile.longest, longest);
}

void TestNotes::notes_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("longest");
    QTest::addColumn<int>("note");

    QTest::newRow("longest line plays the top") << 37 << 37 << 52;
    QTest::newRow("a single long line") << 100000 << 100000 << 52;
    // 5 / 37 × 37 rounds to just under 5 in extended precision.
    QTest::newRow("5 of 37") << 5 << 37 << 19;
    QTest::newRow("23 of 100") << 23 << 100 << 23;
    QTest::newRow("1 of 37 is the lowest played") << 1 << 37 << 16;
    QTest::newRow("3 of 100") << 3 << 100 << 16;
    QTest::newRow("2 of 100 rests") << 2 << 100 << 0;
    QTest::newRow("empty line rests") << 0 << 100 << 0;
    QTest::newRow("every line empty names no clip") << 0 << 0 << INT_MIN;
}

void TestNotes::notes()
{
    QFETCH(int, length);
    QFETCH(int, longest);
    QFETCH(int, note);
    QCOMPARE(noteOfLine(length, longest), note);
}

void TestNotes::clipAddresses_data()
{
    QTest::addColumn<int>("note");
    QTest::addColumn<QString>("address");

    QTest::newRow("a note") << 23 << "qrc:/piano/piano/23.mp3";
    QTest::newRow("lowest played") << 16 << "qrc:/piano/piano/16.mp3";
    QTest::newRow("top") << 52 << "qrc:/piano/piano/52.mp3";
    QTest::newRow("rest") << 0 << "qrc:/piano/piano/0.mp3";
    QTest::newRow("every line empty") << INT_MIN << "qrc:/piano/piano/-2147483648.mp3";
}

// The player's URL and the resource path Qt opens name the same clip.
void TestNotes::clipAddresses()
{
    QFETCH(int, note);
    QFETCH(QString, address);
    QCOMPARE(QString::fromStdString(clipUrlText(note)), address);
    QCOMPARE(QLatin1String("qrc") + QString::fromStdString(clipResourcePath(note)), address);
}

void TestNotes::progress_data()
{
    QTest::addColumn<int>("played");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("value");

    QTest::newRow("first of the sample's 47") << 1 << 47 << 21;
    // 1 / 125 × 1000 rounds to just under 8 in extended precision.
    QTest::newRow("first of 125") << 1 << 125 << 7;
    QTest::newRow("two of three") << 2 << 3 << 666;
    QTest::newRow("the end") << 47 << 47 << 1000;
}

void TestNotes::progress()
{
    QFETCH(int, played);
    QFETCH(int, count);
    QFETCH(int, value);
    QCOMPARE(progressAfter(played, count), value);
}

void TestNotes::fourNotesASecond()
{
    QCOMPARE(stepMilliseconds, 250);
}

QTEST_APPLESS_MAIN(TestNotes)
#include "tst_notes.moc"
