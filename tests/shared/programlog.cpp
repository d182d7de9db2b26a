// Qt's headers before X11's, which define names Qt uses.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include "programlog.h"

#include "notes.h"
#include "realprogram.h"

#include <algorithm>

namespace {

constexpr int pingMilliseconds = 100;
constexpr int closeMilliseconds = plainOrSanitized(3000, 12000);

} // namespace

const QString notesWithTimePattern = QStringLiteral("%{time boot} %{message}");

Window startLoggingNotes(RealProgram &run, Display *display)
{
    // Has to be set before run.start(), since a process gets its environment when it is started.
    run.setEnvironmentVariable(QStringLiteral("QT_MESSAGE_PATTERN"), notesWithTimePattern);
    if (!run.start())
        return 0;
    return waitForWindow(display, run.process(), "Pellavine");
}

const std::vector<LoggedNote> &ProgramLog::notes()
{
    // Takes seconds, three digits of milliseconds and a whole number: "12.345 7" becomes 12 * 1000
    // + 345 = 12345 ms, stored as 12345000000 ns, with 7 as the note. Lines of another form are
    // dropped.
    static const QRegularExpression line(QStringLiteral("^\\s*(\\d+)\\.(\\d{3}) (-?\\d+)$"));
    pending += program.readAllStandardError();
    int end;
    // Only whole lines are taken; a line cut off by the read stays in `pending` until a later call
    // brings the rest.
    while ((end = pending.indexOf('\n')) >= 0) {
        const QRegularExpressionMatch match = line.match(QString::fromLocal8Bit(pending.left(end)));
        pending.remove(0, end + 1);
        if (match.hasMatch())
            logged.push_back({(match.captured(1).toLongLong() * 1000 + match.captured(2).toLongLong()) * 1000000,
                              match.captured(3).toInt()});
    }
    return logged;
}

qint64 longestAnswer(Display *display, Window window, qint64 milliseconds, const std::function<bool()> &done)
{
    QElapsedTimer spent;
    spent.start();
    qint64 longest = 0;
    // Pings at least once, even when `milliseconds` is 0 or `done` already holds.
    do {
        QElapsedTimer clock;
        clock.start();
        const bool answered = answersPing(display, window, 10 * answerMilliseconds);
        longest = std::max(longest, clock.elapsed());
        if (!answered)
            break;
        // Waits out the rest of the 100 ms: 70 after an answer that took 30, nothing after one
        // that took 130.
        QTest::qWait(int(std::max<qint64>(0, pingMilliseconds - clock.elapsed())));
    } while (spent.elapsed() < milliseconds && !(done && done()));
    return longest;
}

bool waitForNotes(ProgramLog &log, Display *display, Window window, int count, qint64 *longest)
{
    while (int(log.notes().size()) < count) {
        // Compared after the round of pings: no new note in that time means that the program has
        // stopped stepping.
        const std::size_t before = log.notes().size();
        const qint64 answer = longestAnswer(display, window, 2 * stepMilliseconds * plainOrSanitized(1, 4),
                                            [&] { return int(log.notes().size()) >= count; });
        if (longest)
            *longest = std::max(*longest, answer);
        if (log.notes().size() == before)
            return false;
    }
    return true;
}

bool closesWithExitCodeZero(Display *display, Window window, QProcess &program)
{
    askToClose(display, window);
    return program.waitForFinished(closeMilliseconds) && program.exitStatus() == QProcess::NormalExit
        && program.exitCode() == 0;
}
