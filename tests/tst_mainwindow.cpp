/*
 * Builds a new main window for each check and tests what it holds before any click, what a click
 * makes of the text, and what goes when it is destroyed. WindowProbe gives the tests the window's
 * widgets by object name, and its timer, line lengths, step index and players. A recording
 * translator, installed only while a window is constructed, captures the source texts that the
 * text and document checks compare. The conversion tests go from text through the probe to the
 * line lengths, the longest line and the running timer; the restart test also waits for a real
 * tick.
 */
#include "clipcache.h"
#include "clips.h"
#include "mainwindow.h"
#include "notes.h"
#include "sampletune.h"
#include "windowprobe.h"

#include <QFont>
#include <QGridLayout>
#include <QPointer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTranslator>

#include <memory>
#include <set>
#include <vector>

namespace {

// Remembers the context of every text the window asks to have translated.
class RecordingTranslator : public QTranslator
{
public:
    // The null string returned means "no translation", so Qt goes on to use the source text and
    // the window reads as it would without this translator.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        requests.append({QString::fromUtf8(context), QString::fromUtf8(sourceText)});
        return QString();
    }
    // A translator with no file loaded counts as empty; this one answers from code, so it has to
    // say otherwise.
    bool isEmpty() const override { return false; }

    // Mutable because translate() is const. Requests stay in the order they were made, which
    // sampleDocument() relies on when it picks one by index.
    mutable QList<QPair<QString, QString>> requests;
};

} // namespace

// No state passes from one slot to the next through this class: it has no fields, and every test
// makes its own window. Qt Test runs convert() once for each row of convert_data().
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void widgetTree();
    void texts();
    void translationContext();
    void sampleDocument();
    void playersAtStart();
    void playersGoWithWindow();
    void soundReadiedAtStart();
    void convert_data();
    void convert();
    void convertSample();
    void secondClickRestarts();
    void layoutFollowsResize();
};

void TestMainWindow::widgetTree()
{
    MainWindow window;
    WindowProbe probe(window);

    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.size(), QSize(694, 613));
    QCOMPARE(window.metaObject()->className(), "MainWindow");
    // The cast by class name must give back the window's own address, which ties the name in the
    // meta-object to this very class.
    QCOMPARE(window.qt_metacast("MainWindow"), static_cast<void *>(&window));

    auto *central = probe.widget<QWidget>("centralWidget");
    QVERIFY(central);
    QCOMPARE(window.centralWidget(), central);
    QCOMPARE(central->parent(), &window);

    auto *grid = probe.widget<QGridLayout>("gridLayout");
    QVERIFY(grid);
    QCOMPARE(central->layout(), grid);
    QCOMPARE(grid->spacing(), 6);
    QCOMPARE(grid->contentsMargins(), QMargins(11, 11, 11, 11));

    // Expected place of each widget in the grid: the button and the bar share row 0, and the
    // editor takes row 1 across both columns.
    struct Cell { const char *name; int row, column, rowSpan, columnSpan; };
    for (const Cell &cell : {Cell{"pushButton", 0, 0, 1, 1}, Cell{"progressBar", 0, 1, 1, 1},
                             Cell{"textEdit", 1, 0, 1, 2}}) {
        QWidget *widget = probe.widget<QWidget>(cell.name);
        QVERIFY2(widget, cell.name);
        QCOMPARE(widget->parent(), central);
        int row, column, rowSpan, columnSpan;
        // The grid reports positions by item index, so the widget is first looked up with
        // indexOf().
        grid->getItemPosition(grid->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(QList<int>({row, column, rowSpan, columnSpan}),
                 QList<int>({cell.row, cell.column, cell.rowSpan, cell.columnSpan}));
        // An empty alignment lets the widget fill its cell; any flag would shrink it to its size
        // hint in that direction.
        QCOMPARE(grid->itemAtPosition(cell.row, cell.column)->alignment(), Qt::Alignment());
    }

    auto *status = probe.widget<QStatusBar>("statusBar");
    QVERIFY(status);
    QCOMPARE(window.statusBar(), status);
    QCOMPARE(status->parent(), &window);

    auto *progress = probe.widget<QProgressBar>("progressBar");
    QCOMPARE(progress->minimum(), 0);
    QCOMPARE(progress->maximum(), 1000);
    QCOMPARE(progress->value(), 0);
    QCOMPARE(probe.widget<QPushButton>("pushButton")->font().pointSize(), 24);

    // Until the first click nothing is converted: the timer rests and the line lengths are empty,
    // although the editor already holds the sample text.
    QVERIFY(!probe.timer().isActive());
    QVERIFY(probe.lineLengths().isEmpty());
    QCOMPARE(probe.maxLength(), 0);
    QCOMPARE(probe.stepIndex(), 0);
}

void TestMainWindow::texts()
{
    MainWindow window;
    WindowProbe probe(window);
    QCOMPARE(window.windowTitle(), QStringLiteral("Pellavine"));
    const QString convert = probe.widget<QPushButton>("pushButton")->text();
    QCOMPARE(convert, QString::fromUtf8("转换！"));
    QCOMPARE(convert.at(2), QChar(0xFF01)); // the full-width mark, not "!"
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Ostrigan"));
    QVERIFY(probe.widget<QTextEdit>("textEdit")->isReadOnly() == false);
}

// Every text the window sets, as (context, source text), in the order set.
static QList<QPair<QString, QString>> textsOfANewWindow()
{
    RecordingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    translator.requests.clear(); // the toolkit's own look-up on installation
    {
        // Constructing the window is enough to have its texts requested; it need not be shown.
        MainWindow window;
    }
    QCoreApplication::removeTranslator(&translator);
    return translator.requests;
}

void TestMainWindow::translationContext()
{
    QStringList texts;
    for (const auto &request : textsOfANewWindow()) {
        QCOMPARE(request.first, QStringLiteral("MainWindow"));
        // Nine characters keep "Pellavine" whole and cut the long document down to "<!DOCTYPE", so
        // the list below stays readable.
        texts.append(request.second.left(9));
    }
    QCOMPARE(texts, QStringList({QStringLiteral("Pellavine"), QString::fromUtf8("转换！"),
                                 QStringLiteral("<!DOCTYPE"), QStringLiteral("Ostrigan")}));
}

void TestMainWindow::sampleDocument()
{
    MainWindow window;
    auto *editor = WindowProbe(window).widget<QTextEdit>("textEdit");
    QList<int> lengths;
    // Paragraphs come back joined by line feeds, and split() keeps empty parts, so there is one
    // length for each paragraph.
    for (const QString &line : editor->toPlainText().split(QLatin1Char('\n')))
        lengths.append(line.size());
    QCOMPARE(lengths, sampleLineLengths());
    QTextCursor firstCharacter(editor->document());
    // charFormat() describes the character before the cursor, so the cursor first steps over the
    // one to be examined.
    firstCharacter.movePosition(QTextCursor::NextCharacter);
    QCOMPARE(firstCharacter.charFormat().fontFamily(), QStringLiteral("SimSun"));
    QCOMPARE(firstCharacter.charFormat().fontPointSize(), 9.0);

    // The source form of the document, as the form designer writes it.
    const QString html = textsOfANewWindow().at(2).second;
    const QString paragraph = QStringLiteral(
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px;"
        " -qt-block-indent:0; text-indent:0px;\">");
    QVERIFY(html.startsWith(QStringLiteral(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
        "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n<html><head>"
        "<meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
        "p, li { white-space: pre-wrap; }\n</style></head>"
        "<body style=\" font-family:'SimSun'; font-size:9pt; font-weight:400;"
        " font-style:normal;\">\n")));
    QVERIFY(html.endsWith(QStringLiteral("</p></body></html>")));
    // Equal counts of this exact opening tag and of closing tags mean that no paragraph has a
    // style of its own.
    QCOMPARE(html.count(paragraph), 47);
    QCOMPARE(html.count(QStringLiteral("</p>")), 47);
    QCOMPARE(html.count(paragraph + QStringLiteral(" </p>")), 5); // the blank lines
    QVERIFY(html.contains(QStringLiteral("&quot;echo:&quot;")));
    // Quotes in the text must be escaped; a bare one before "echo:" would show that the escaping
    // was lost.
    QVERIFY(!html.contains(QLatin1Char('"') + QStringLiteral("echo:")));
}

void TestMainWindow::playersAtStart()
{
    MainWindow window;
    const auto &players = WindowProbe(window).players();
    // A set drops duplicates, so equal sizes prove that no player appears twice.
    std::set<QMediaPlayer *> distinct(players.begin(), players.end());
    QCOMPARE(distinct.size(), players.size());
    for (QMediaPlayer *player : players) {
        QVERIFY(player);
        // With no Qt parent, a player is not deleted through the object tree;
        // playersGoWithWindow() checks that it still goes with the window.
        QCOMPARE(player->parent(), nullptr);
        QCOMPARE(player->volume(), 100);
        QCOMPARE(player->state(), QMediaPlayer::StoppedState);
    }
}

// Players left to the end of the process are torn down after the
// application object, which crashes on Windows; the window takes them along.
void TestMainWindow::playersGoWithWindow()
{
    auto window = std::make_unique<MainWindow>();
    const auto &players = WindowProbe(*window).players();
    // Taken before the window is destroyed: a QPointer turns null by itself once its object is
    // deleted, so it can still be asked afterwards.
    std::vector<QPointer<QMediaPlayer>> watched(players.begin(), players.end());
    window.reset();
    for (const QPointer<QMediaPlayer> &player : watched)
        QVERIFY(player.isNull());
}

// A clip played for the first time would wait for its decoding, which
// would make its note late. So the clip engine starts with the window's
// players: before any click every clip the melody plays is decoded, while
// every player holds nothing and plays nothing.
void TestMainWindow::soundReadiedAtStart()
{
    MainWindow window;
    const auto &players = WindowProbe(window).players();
    // Decoding may still be under way, so each clip is polled while events are processed.
    for (int note = lowestPlayedNote; note <= highestPlayedNote; ++note)
        QTRY_VERIFY(ClipCache::shared().decoded(QString::fromStdString(clipUrlText(note))));
    for (QMediaPlayer *player : players) {
        QCOMPARE(player->state(), QMediaPlayer::StoppedState);
        QVERIFY(player->media().isNull());
    }
}

void TestMainWindow::convert_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<int>("longest");

    // An empty document still has one paragraph, hence one line of length 0 and not an empty list.
    QTest::newRow("empty editor") << QString() << QList<int>{0} << 0;
    QTest::newRow("blank line between") << "ab\n\nabcd" << QList<int>{2, 0, 4} << 4;
    QTest::newRow("trailing line break") << "abc\n" << QList<int>{3, 0} << 3;
    QTest::newRow("only line breaks") << "\n\n" << QList<int>{0, 0, 0} << 0;
    QTest::newRow("tab counts one") << "\tx\nxy" << QList<int>{2, 2} << 2;
    // The four bytes encode one character, which QString stores as two UTF-16 units: 1 + 2 = 3 for
    // the first line.
    QTest::newRow("outside the BMP counts two")
        << QString::fromUtf8("a\xF0\x9F\x8E\xB9\nab") << QList<int>{3, 2} << 3;
    QTest::newRow("equal longest lines") << "abc\nabc\na" << QList<int>{3, 3, 1} << 3;
    // The editor keeps one paragraph per line break of any kind.
    QTest::newRow("CR LF") << "ab\r\ncd" << QList<int>{2, 2} << 2;
}

void TestMainWindow::convert()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, lengths);
    QFETCH(int, longest);

    MainWindow window;
    WindowProbe probe(window);
    probe.convert(text);
    QCOMPARE(probe.lineLengths(), lengths);
    QCOMPARE(probe.maxLength(), longest);
    // The click only prepares the tune; the first line waits for the first tick.
    QCOMPARE(probe.stepIndex(), 0);
    QVERIFY(probe.timer().isActive());
    QCOMPARE(probe.timer().interval(), stepMilliseconds);
    // A coarse timer would let the beat wander by several milliseconds.
    QCOMPARE(probe.timer().timerType(), Qt::PreciseTimer);
    // The text comes back with plain line feeds, so the CR LF row is normalised before comparing.
    QCOMPARE(probe.widget<QTextEdit>("textEdit")->toPlainText(), QString(text).replace("\r\n", "\n"));
}

void TestMainWindow::convertSample()
{
    MainWindow window;
    WindowProbe probe(window);
    // Clicks the button directly, so that the text converted is the one the window started with.
    QTest::mouseClick(probe.widget<QPushButton>("pushButton"), Qt::LeftButton);
    QCOMPARE(probe.lineLengths(), sampleLineLengths());
    QCOMPARE(probe.maxLength(), 100);
    QVERIFY(probe.timer().isActive());
}

void TestMainWindow::secondClickRestarts()
{
    MainWindow window;
    WindowProbe probe(window);
    probe.convert(QStringLiteral("a\nbb\nccc"));
    probe.step();
    probe.step();
    QCOMPARE(probe.stepIndex(), 2);

    QSignalSpy ticks(&probe.timer(), &QTimer::timeout);
    probe.convert(QStringLiteral("dddd\ne"));
    QCOMPARE(probe.lineLengths(), QList<int>({4, 1}));
    QCOMPARE(probe.maxLength(), 4);
    QCOMPARE(probe.stepIndex(), 0);
    QVERIFY(probe.timer().isActive());
    QCOMPARE(probe.timer().interval(), stepMilliseconds);
    // Two of three lines were played: 2 / 3 of 1000 is 666.67, cut to 666. Converting again leaves
    // the bar as it was.
    QCOMPARE(probe.widget<QProgressBar>("progressBar")->value(), 666); // until the next tick
    // Runs the event loop until the timer fires by itself, for at most a second, so this step
    // comes from the real timer and not from the probe.
    QVERIFY(ticks.wait(1000));
    QCOMPARE(ticks.count(), 1);
    QCOMPARE(probe.stepIndex(), 1);
}

void TestMainWindow::layoutFollowsResize()
{
    MainWindow window;
    WindowProbe probe(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // One size below and one above the initial 694 by 613, so the layout has to both shrink and
    // grow.
    for (const QSize size : {QSize(400, 300), QSize(1200, 900)}) {
        window.resize(size);
        // The window system may apply a new size later, so the geometry is read only once the size
        // has arrived.
        QTRY_COMPARE(window.size(), size);
        const QRect button = probe.widget<QWidget>("pushButton")->geometry();
        const QRect progress = probe.widget<QWidget>("progressBar")->geometry();
        const QRect editor = probe.widget<QWidget>("textEdit")->geometry();
        QVERIFY(button.right() < progress.left());
        QVERIFY(button.bottom() < editor.top() && progress.bottom() < editor.top());
        QCOMPARE(editor.left(), button.left());
        QCOMPARE(editor.right(), progress.right());
        // right() is the last pixel inside the widget, hence the 1; the 11 is the layout's margin.
        // A central widget 400 wide gives 400 - 1 - 11 = 388.
        QCOMPARE(editor.right(), window.centralWidget()->width() - 1 - 11);
    }
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
