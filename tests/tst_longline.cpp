// A line of more than 64 Ki characters in the shown editor: its text, a
// copy of it and its undo are exactly what was pasted, and the cursor goes
// where the keys and the mouse put it, in view.
#include "largetextedit.h"
#include "mainwindow.h"
#include "texts.h"
#include "windowprobe.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

// Words of 7 letters, which wrap at their spaces.
const QString longLine = lineOfWords(300000);

bool usesQtLayout(const QTextEdit *editor)
{
    return editor->document()->documentLayout()->inherits("QTextDocumentLayout");
}

void press(QWidget *editor, const QKeySequence &keys)
{
    for (int each = 0; each < keys.count(); ++each)
        QTest::keyClick(editor, Qt::Key(keys[each] & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(keys[each] & Qt::KeyboardModifierMask));
}

} // namespace

class TestLongLine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void textStaysExact_data();
    void textStaysExact();
    void keysMoveByRows_data();
    void keysMoveByRows();
    void clickPlacesCursor();

private:
    MainWindow *window = nullptr;
    LargeTextEdit *editor = nullptr;
};

void TestLongLine::init()
{
    window = new MainWindow;
    editor = WindowProbe(*window).widget<LargeTextEdit>("textEdit");
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    editor->setFocus();
}

void TestLongLine::cleanup()
{
    delete window;
}

void TestLongLine::textStaysExact_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("paste");

    QTest::newRow("one long line") << QString() << 0 << longLine;
    QTest::newRow("into a short line") << QStringLiteral("ab") << 1 << longLine;
    QTest::newRow("among short lines")
        << QString() << 0 << QStringLiteral("ab\n").repeated(300) + longLine + QStringLiteral("\ncd\r\nef");
    // Combining marks and surrogate pairs where pieces of the line may end.
    QTest::newRow("without spaces") << QString() << 0
                                    << QStringLiteral("e\u0301\U0001F600").repeated(40000);
}

void TestLongLine::textStaysExact()
{
    QFETCH(QString, before);
    QFETCH(int, at);
    QFETCH(QString, paste);

    editor->setPlainText(before);
    QVERIFY(usesQtLayout(editor));
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(at);
    editor->setTextCursor(cursor);
    QApplication::clipboard()->setText(paste);
    editor->paste();
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isPasting(), 60000);
    QPlainTextEdit plain;
    plain.setPlainText(before);
    QTextCursor plainCursor = plain.textCursor();
    plainCursor.setPosition(at);
    plainCursor.insertText(paste);
    const QString after = plain.toPlainText();
    QVERIFY(editor->toPlainText() == after);
    QVERIFY(!usesQtLayout(editor));
    QApplication::processEvents();

    editor->selectAll();
    editor->copy();
    QVERIFY(QApplication::clipboard()->text() == after);
    editor->undo();
    QVERIFY(editor->toPlainText() == before);
    // No long line left: Qt's own layout again.
    QTRY_VERIFY(usesQtLayout(editor));
    editor->redo();
    QVERIFY(editor->toPlainText() == after);
    QVERIFY(!usesQtLayout(editor));
}

void TestLongLine::keysMoveByRows_data()
{
    // Keys pressed at the start of the line; where the cursor and the
    // selection's other end go, as so many times the first row's end (before
    // the space it wraps after) and some characters more.
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<int>("rowEnds");
    QTest::addColumn<int>("plus");
    QTest::addColumn<int>("anchorRowEnds");
    QTest::addColumn<int>("anchorPlus");

    QTest::newRow("End") << QKeySequence(Qt::Key_End) << 1 << 0 << 1 << 0;
    QTest::newRow("Down to the second row's start") << QKeySequence(Qt::Key_Down) << 1 << 1 << 1 << 1;
    QTest::newRow("Down, End, Up, Home")
        << QKeySequence(Qt::Key_Down, Qt::Key_End, Qt::Key_Up, Qt::Key_Home) << 0 << 0 << 0 << 0;
    QTest::newRow("Down, Right, Right, Left") << QKeySequence(Qt::Key_Down, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left)
                                              << 1 << 2 << 1 << 2;
    QTest::newRow("Shift+End selects the row") << QKeySequence(Qt::ShiftModifier | Qt::Key_End) << 1 << 0 << 0 << 0;
    QTest::newRow("Shift+Down selects a row") << QKeySequence(Qt::ShiftModifier | Qt::Key_Down) << 1 << 1 << 0 << 0;
    QTest::newRow("End, Ctrl+Right to the next word")
        << QKeySequence(Qt::Key_End, Qt::ControlModifier | Qt::Key_Right) << 1 << 1 << 1 << 1;
}

void TestLongLine::keysMoveByRows()
{
    QFETCH(QKeySequence, keys);
    QFETCH(int, rowEnds);
    QFETCH(int, plus);
    QFETCH(int, anchorRowEnds);
    QFETCH(int, anchorPlus);

    editor->setPlainText(longLine);
    QApplication::processEvents();
    press(editor, QKeySequence(Qt::ControlModifier | Qt::Key_Home));
    press(editor, QKeySequence(Qt::Key_End));
    const int rowEnd = editor->textCursor().position();
    // The first row ends before a space and holds some words.
    QVERIFY(rowEnd >= 15);
    QVERIFY(rowEnd < 4096);
    QCOMPARE(longLine.at(rowEnd), QLatin1Char(' '));

    press(editor, QKeySequence(Qt::ControlModifier | Qt::Key_Home));
    press(editor, keys);
    const QTextCursor cursor = editor->textCursor();
    QCOMPARE(cursor.position(), rowEnds * rowEnd + plus);
    QCOMPARE(cursor.anchor(), anchorRowEnds * rowEnd + anchorPlus);
}

void TestLongLine::clickPlacesCursor()
{
    editor->setPlainText(QStringLiteral("ab\n") + longLine);
    QApplication::processEvents();
    QScrollBar *bar = editor->verticalScrollBar();
    QVERIFY(bar->maximum() > 10 * editor->viewport()->height());
    bar->setValue(bar->maximum() / 2);
    const int shown = bar->value();

    // The left end of a row in the window's middle: the start of a word.
    const QFontMetrics metrics(editor->font());
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(5, editor->viewport()->height() / 2));
    QCOMPARE(bar->value(), shown);
    const int clicked = editor->textCursor().position();
    QVERIFY(clicked > longLine.size() / 4);
    QVERIFY(clicked < longLine.size() * 3 / 4);
    QCOMPARE(editor->toPlainText().at(clicked - 1), QLatin1Char(' '));
    press(editor, QKeySequence(Qt::Key_Home));
    QCOMPARE(editor->textCursor().position(), clicked);

    // A click on the row below lands a row further on.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {},
                      QPoint(5, editor->viewport()->height() / 2 + metrics.height()));
    press(editor, QKeySequence(Qt::Key_Up));
    QCOMPARE(editor->textCursor().position(), clicked);

    // The end of the text is in view once the cursor goes there.
    press(editor, QKeySequence(Qt::ControlModifier | Qt::Key_End));
    QCOMPARE(editor->textCursor().position(), longLine.size() + 3);
    QCOMPARE(bar->value(), bar->maximum());
}

QTEST_MAIN(TestLongLine)
#include "tst_longline.moc"
