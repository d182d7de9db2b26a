// A large paste goes into the editor a slice at a time, so that the window
// keeps answering; what ends up in the editor is what a plain QTextEdit
// makes of the paste, and one undo takes it back out.
#include "mainwindow.h"
#include "largetextedit.h"
#include "texts.h"
#include "windowprobe.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <limits>

namespace {

// Puts `plain`, and `html` beside it where there is one, on the clipboard.
void offer(const QString &plain, const QString &html = QString())
{
    auto *data = new QMimeData;
    data->setText(plain);
    if (!html.isNull())
        data->setHtml(html);
    QApplication::clipboard()->setMimeData(data);
}

void select(QTextEdit *editor, int start, int end)
{
    QTextCursor selection(editor->document());
    selection.setPosition(start);
    selection.setPosition(end, QTextCursor::KeepAnchor);
    editor->setTextCursor(selection);
}

// What a plain QTextEdit holds after the paste on the clipboard over the
// selection from `start` to `end` of `before`.
QString plainEditorPaste(const QString &before, int start, int end)
{
    QTextEdit plain;
    plain.setPlainText(before);
    select(&plain, start, end);
    plain.paste();
    return plain.toPlainText();
}

// Checks a paste or cut that, where `sliced`, goes a slice at a time: only
// part of it is done yet, and nothing can change the text or play the part
// until the rest follows. Then the editor holds `after`.
void endsInSlices(LargeTextEdit *editor, const QPushButton *convert, bool sliced, const QString &after)
{
    QCOMPARE(editor->isPasting(), sliced);
    if (sliced) {
        QVERIFY(editor->isReadOnly());
        QVERIFY(!convert->isEnabled());
        QVERIFY(editor->toPlainText() != after);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isPasting(), 120000);
    QVERIFY(!editor->isReadOnly());
    QVERIFY(convert->isEnabled());
    QVERIFY(editor->toPlainText() == after);
}

// Paragraphs of `lines` short lines, each in bold.
QString boldParagraphs(int lines)
{
    return QStringLiteral("<p><b>ab</b></p>").repeated(lines);
}

} // namespace

class TestPaste : public QObject
{
    Q_OBJECT

private slots:
    void largePaste_data();
    void largePaste();
    void smallPasteAtOnce();
    void richPaste_data();
    void richPaste();
    void cutAndPasteBack();
    void largeCut_data();
    void largeCut();
    void tallTextScrolls_data();
    void tallTextScrolls();
};

void TestPaste::largePaste_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionEnd");
    QTest::addColumn<QString>("paste");
    // Whether it goes in a slice at a time, or at once.
    QTest::addColumn<bool>("sliced");

    const QString letters = linesOfLength(lengthsOf(500000, [](int) { return 1; }));
    QTest::newRow("500,000 lines over the whole text") << QStringLiteral("old\ntext") << 0 << 8 << letters << true;

    const QString pairs = QStringLiteral("ab\n").repeated(5000);
    QTest::newRow("into the middle") << QStringLiteral("head\ntail") << 5 << 5 << pairs << true;

    // Lines longer than a slice, the first ending in CR LF just where a
    // slice would end, and a lone CR, which also breaks a line.
    const QString longLines = QString(65535, QLatin1Char('a')) + QStringLiteral("\r\nb\rc\r\n")
                              + QString(200000, QLatin1Char('d'));
    QTest::newRow("line breaks of CR LF and CR") << QString() << 0 << 0 << longLines << true;

    const QList<int> pairLengths = lengthsOf(5000, [](int) { return 2; });
    QTest::newRow("lines ending in CR") << QString() << 0 << 0 << linesOfLength(pairLengths, QStringLiteral("\r"))
                                        << true;
    // Qt keeps lines separated by U+2028 in one paragraph; both read as
    // line breaks in the plain text.
    QTest::newRow("lines separated by U+2028")
        << QStringLiteral("a\nb") << 1 << 1 << linesOfLength(pairLengths, QString(QChar::LineSeparator)) << true;
    QTest::newRow("paragraphs separated by U+2029")
        << QString() << 0 << 0 << linesOfLength(pairLengths, QString(QChar::ParagraphSeparator)) << true;

    const QString words = lineOfWords(300000);
    QTest::newRow("one line longer than a slice, at once") << QStringLiteral("ab") << 1 << 1 << words << false;
    QTest::newRow("a long line among short ones")
        << QString() << 0 << 0 << pairs + words + QLatin1Char('\n') + pairs << true;
}

void TestPaste::largePaste()
{
    QFETCH(QString, before);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionEnd);
    QFETCH(QString, paste);
    QFETCH(bool, sliced);

    MainWindow window;
    WindowProbe probe(window);
    auto *editor = probe.widget<LargeTextEdit>("textEdit");
    auto *convert = probe.widget<QPushButton>("pushButton");
    offer(paste);
    const QString after = plainEditorPaste(before, selectionStart, selectionEnd);
    editor->setPlainText(before);
    select(editor, selectionStart, selectionEnd);
    editor->paste();

    endsInSlices(editor, convert, sliced, after);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(editor->textCursor().position(), int(after.size() - (before.size() - selectionEnd)));

    editor->undo();
    QVERIFY(editor->toPlainText() == before);
}

void TestPaste::smallPasteAtOnce()
{
    MainWindow window;
    auto *editor = WindowProbe(window).widget<LargeTextEdit>("textEdit");
    editor->clear();
    QApplication::clipboard()->setText(QStringLiteral("ab\n").repeated(1000));
    editor->paste();
    QVERIFY(!editor->isPasting());
    QCOMPARE(editor->document()->blockCount(), 1001);
}

void TestPaste::richPaste_data()
{
    QTest::addColumn<int>("lines");
    // Whether the paste keeps its formatting, or goes in as its plain text.
    QTest::addColumn<bool>("formatted");

    QTest::newRow("small, as HTML") << 100 << true;
    // Qt reads HTML into a document in one piece before any of it goes in.
    QTest::newRow("large, as its plain text") << 5000 << false;
}

void TestPaste::richPaste()
{
    QFETCH(int, lines);
    QFETCH(bool, formatted);

    MainWindow window;
    auto *editor = WindowProbe(window).widget<LargeTextEdit>("textEdit");
    editor->clear();
    const QString plain = linesOfLength(lengthsOf(lines, [](int) { return 2; })).replace(QLatin1Char('x'), QLatin1Char('a'));
    offer(plain, boldParagraphs(lines));
    editor->paste();
    QCOMPARE(editor->isPasting(), !formatted);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isPasting(), 60000);

    QCOMPARE(editor->document()->blockCount(), lines);
    QTextCursor first(editor->document());
    first.setPosition(1);
    QCOMPARE(first.charFormat().fontWeight() == QFont::Bold, formatted);
    editor->undo();
    QVERIFY(editor->toPlainText().isEmpty());
}

void TestPaste::cutAndPasteBack()
{
    MainWindow window;
    auto *editor = WindowProbe(window).widget<LargeTextEdit>("textEdit");
    const QString text = linesOfLength(lengthsOf(5000, [](int line) { return line % 7; }));
    editor->setPlainText(text);
    editor->selectAll();
    editor->cut();
    QVERIFY(editor->toPlainText().isEmpty());
    // What another program reads of the cut: its plain text and HTML.
    const QMimeData *cut = QApplication::clipboard()->mimeData();
    QVERIFY(cut->text() == text);
    QVERIFY(cut->html().contains(QStringLiteral("xxxxxx")));

    editor->paste();
    QVERIFY(editor->isPasting());
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isPasting(), 60000);
    QVERIFY(editor->toPlainText() == text);
    editor->undo();
    QVERIFY(editor->toPlainText().isEmpty());
    editor->undo();
    QVERIFY(editor->toPlainText() == text);
}

void TestPaste::largeCut_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionEnd");
    // Whether it goes out a slice at a time, or at once.
    QTest::addColumn<bool>("sliced");

    const QString numbered = numberedLines(lengthsOf(20000, [](int line) { return line % 50; }));
    QTest::newRow("all of 20,000 lines") << numbered << 0 << int(numbered.size()) << true;
    QTest::newRow("from inside a line to inside another") << numbered << 7 << int(numbered.size() - 9) << true;
    const QString longLine = QStringLiteral("ab\n").repeated(3000) + lineOfWords(300000) + QStringLiteral("\ncd");
    QTest::newRow("short lines and part of a long one") << longLine << 1 << int(longLine.size() - 100) << true;
    QTest::newRow("part of one long line, at once") << longLine << 9000 << 200000 << false;
    QTest::newRow("100 lines, at once") << numbered << 0 << 2000 << false;
}

void TestPaste::largeCut()
{
    QFETCH(QString, before);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionEnd);
    QFETCH(bool, sliced);

    MainWindow window;
    WindowProbe probe(window);
    auto *editor = probe.widget<LargeTextEdit>("textEdit");
    auto *convert = probe.widget<QPushButton>("pushButton");
    editor->setPlainText(before);
    select(editor, selectionStart, selectionEnd);
    QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);

    const QString cut = before.mid(selectionStart, selectionEnd - selectionStart);
    const QString after = before.left(selectionStart) + before.mid(selectionEnd);
    endsInSlices(editor, convert, sliced, after);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(editor->textCursor().position(), selectionStart);
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    QVERIFY(clipboard->text() == cut);
    // What a program that reads HTML gets.
    QTextDocument html;
    html.setHtml(clipboard->html());
    QVERIFY(html.toPlainText() == cut);

    editor->undo();
    QVERIFY(editor->toPlainText() == before);
}

void TestPaste::tallTextScrolls_data()
{
    // Lines of a huge font make a text tall with few lines.
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("bottom");

    // QTextEdit's scroll range of the height times 100 wraps in an int
    // above 21,474,836 px; the layout's positions in 1/64 px above
    // 33,554,431 px, and the bar then reaches that far.
    QTest::newRow("taller than QTextEdit's scroll sums") << 12000 << 0;
    QTest::newRow("taller than Qt's layout positions") << 20000 << std::numeric_limits<int>::max() / 64;
}

void TestPaste::tallTextScrolls()
{
    QFETCH(int, lines);
    QFETCH(int, bottom);

    MainWindow window;
    auto *editor = WindowProbe(window).widget<LargeTextEdit>("textEdit");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QFont huge = editor->font();
    huge.setPixelSize(2000);
    editor->setFont(huge);
    editor->setPlainText(linesOfLength(lengthsOf(lines, [](int) { return 1; })));
    const qreal height = editor->document()->documentLayout()->documentSize().height();
    QApplication::processEvents();
    if (bottom == 0) {
        QVERIFY(height > std::numeric_limits<int>::max() / 100);
        bottom = qRound(height);
    }

    const QScrollBar *bar = editor->verticalScrollBar();
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->maximum(), bottom - editor->viewport()->height());
}

QTEST_MAIN(TestPaste)
#include "tst_paste.moc"
