// A large paste goes into the editor a slice at a time, so that the window
// keeps answering; what ends up in the editor is the paste as it was, and
// one undo takes it back out.
#include "mainwindow.h"
#include "largetextedit.h"
#include "texts.h"
#include "windowprobe.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QVector>

class TestPaste : public QObject
{
    Q_OBJECT

private slots:
    void largePaste_data();
    void largePaste();
    void smallPasteAtOnce();
};

void TestPaste::largePaste_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionEnd");
    QTest::addColumn<QString>("paste");
    QTest::addColumn<QString>("after");

    const QString letters = linesOfLength(QVector<int>(500000, 1).toList());
    QTest::newRow("500,000 lines over the whole text")
        << QStringLiteral("old\ntext") << 0 << 8 << letters << letters;

    const QString pairs = QStringLiteral("ab\n").repeated(5000);
    QTest::newRow("into the middle")
        << QStringLiteral("head\ntail") << 5 << 5 << pairs << QStringLiteral("head\n") + pairs + QStringLiteral("tail");

    // Lines longer than a slice, the first ending in CR LF just where a
    // slice would end, and a lone CR, which also breaks a line.
    const QString longLines = QString(65535, QLatin1Char('a')) + QStringLiteral("\r\nb\rc\r\n")
                              + QString(200000, QLatin1Char('d'));
    QString oneBreakEach = longLines;
    oneBreakEach.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTest::newRow("line breaks of CR LF and CR") << QString() << 0 << 0 << longLines << oneBreakEach;
}

void TestPaste::largePaste()
{
    QFETCH(QString, before);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionEnd);
    QFETCH(QString, paste);
    QFETCH(QString, after);

    MainWindow window;
    WindowProbe probe(window);
    auto *editor = probe.widget<LargeTextEdit>("textEdit");
    auto *convert = probe.widget<QPushButton>("pushButton");
    editor->setPlainText(before);
    QTextCursor selection(editor->document());
    selection.setPosition(selectionStart);
    selection.setPosition(selectionEnd, QTextCursor::KeepAnchor);
    editor->setTextCursor(selection);
    QApplication::clipboard()->setText(paste);
    editor->paste();

    // Only a first part is in yet, and nothing can change the text or play
    // the part until the rest follows.
    QVERIFY(editor->isPasting());
    QVERIFY(editor->isReadOnly());
    QVERIFY(!convert->isEnabled());
    QVERIFY(editor->toPlainText() != after);

    QTRY_VERIFY_WITH_TIMEOUT(!editor->isPasting(), 120000);
    QVERIFY(!editor->isReadOnly());
    QVERIFY(convert->isEnabled());
    QVERIFY(editor->toPlainText() == after);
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

QTEST_MAIN(TestPaste)
#include "tst_paste.moc"
