#include "realprogram.h"

#include "windowmanager.h"

RealProgram::RealProgram(const QString &programBinary, const XServer &display, const QString &soundServer)
    : binary(programBinary)
    , surroundings(QProcessEnvironment::systemEnvironment())
{
    surroundings.insert(QStringLiteral("DISPLAY"), display.name());
    surroundings.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    surroundings.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    if (!soundServer.isEmpty())
        surroundings.insert(QStringLiteral("PULSE_SERVER"), soundServer);
}

bool RealProgram::start(const QStringList &arguments, const QString &shell)
{
    program.setProcessEnvironment(surroundings);
    program.start(QStringLiteral("sh"),
                  QStringList{QStringLiteral("-c"), shell + QStringLiteral(" exec \"$0\" \"$@\""), binary}
                      + arguments);
    return program.waitForStarted();
}
