#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// What the private sound servers share: watching, measuring and ending a
// server process the test started.

// A local server that has not come up within this time will not.
constexpr int serverStartSeconds = 10;

// The CPU time, user and system, in milliseconds, that a process has used so
// far; 0 once it has gone.
double processCpuMilliseconds(qint64 processId);

// Waits until the server takes connections on the Unix socket at `path`;
// says why not when it exits first or does not within serverStartSeconds.
bool waitForSocket(const QProcess &server, const QString &path, QString *whyNot);

// Asks the server to end, and kills it if it does not.
void endServer(QProcess &server);

// The module and arguments of a null sink named `name`, as pactl load-module takes them.
QStringList nullSinkModule(const QString &name, int rate, int channels);

// Runs pactl with `arguments` against the server at `address` (as PULSE_SERVER
// names it), in the server's surroundings; gives its standard output, or
// says why it failed.
bool runPactl(const QString &address, const QProcessEnvironment &environment, const QStringList &arguments,
              QString *output, QString *whyNot);
