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
    // With no session bus named, libdbus starts one of its own on the X
    // server for Qt's accessibility check (dbus-launch --autolaunch), and
    // now and then that held the window's thread, before the window
    // showed, for more than 20 s: 2 of 40 starts here. An address it
    // cannot take makes it go without, at once, as a desktop that has no
    // bus would. A bus the surroundings name is kept.
    if (!surroundings.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")))
        surroundings.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
}

bool RealProgram::start(const QStringList &arguments, const QString &shell)
{
    program.setProcessEnvironment(surroundings);
    program.start(QStringLiteral("sh"),
                  QStringList{QStringLiteral("-c"), shell + QStringLiteral(" exec \"$0\" \"$@\""), binary}
                      + arguments);
    return program.waitForStarted();
}
