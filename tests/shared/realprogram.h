#pragma once

#include "childprocess.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class XServer;

// The real program, started the way a desktop starts it: shown on a private
// X server through Qt's X11 platform, with a runtime directory of its own
// and, where its address is given, a private sound server (as PULSE_SERVER
// names it). It goes with the object.
class RealProgram
{
public:
    RealProgram(const QString &binary, const XServer &display, const QString &soundServer = QString());

    // Starts the program with `arguments`; `shell` runs first in the process
    // that becomes the program ("ulimit -n 35;", "exec 2>&-;").
    bool start(const QStringList &arguments = {}, const QString &shell = {});
    // Sets a variable of the program's surroundings, before start().
    void setEnvironmentVariable(const QString &name, const QString &value) { surroundings.insert(name, value); }
    // Surroundings of the program, for a tool that must share its display.
    QProcessEnvironment environment() const { return surroundings; }
    QProcess &process() { return program; }

private:
    QString binary;
    QTemporaryDir runtime;
    QProcessEnvironment surroundings;
    ChildProcess program;
};
