#pragma once

#include "loggednote.h"
#include "sanitizers.h"
#include "windowmanager.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <functional>
#include <vector>

class RealProgram;

// The real program's note log, read while its window is watched.

// What QT_MESSAGE_PATTERN must hold for the program to log each note with
// the time it did so, on the steady clock.
extern const QString notesWithTimePattern;

// Starts the program logging each note with its time and waits for its
// window; 0 where none shows, its standard error then saying why.
Window startLoggingNotes(RealProgram &run, Display *display);

// A window that answers a ping within this time has not stopped turning.
constexpr int answerMilliseconds = plainOrSanitized(250, 1000);

// The notes the program has logged on its standard error so far.
class ProgramLog
{
public:
    explicit ProgramLog(QProcess &stderrOf) : program(stderrOf) {}

    const std::vector<LoggedNote> &notes();

private:
    QProcess &program;
    QByteArray pending;
    std::vector<LoggedNote> logged;
};

// Pings the window every 100 ms for `milliseconds`, or until `done`; the
// longest it took to answer one, or how long the one not answered waited.
qint64 longestAnswer(Display *display, Window window, qint64 milliseconds, const std::function<bool()> &done = {});

// Waits, pinging the window, until `count` notes are logged; false if the
// program stops stepping first. Where `longest` is given, raises it to the
// longest the window took to answer meanwhile.
bool waitForNotes(ProgramLog &log, Display *display, Window window, int count, qint64 *longest = nullptr);

// Asks the window to close, as a window manager's close button does; whether
// the program then ends with exit code 0 within a few seconds.
bool closesWithExitCodeZero(Display *display, Window window, QProcess &program);
