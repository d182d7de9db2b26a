// The private sound server the sound tests use, for the Windows program's
// checks under Wine (tools/windows/check-setup.sh): starts it, prints what a
// client needs to reach it, one NAME=VALUE a line, and keeps it until told
// to end (SIGTERM or SIGINT), when it goes with its folder.
#include "soundserver.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    SoundServer server;
    QString whyNot;
    if (!server.start(&whyNot)) {
        std::fprintf(stderr, "pellavine_check_sound_server: %s\n", qPrintable(whyNot));
        return 1;
    }
    // Blocked only now, so that the server's process still takes them.
    sigset_t endings;
    sigemptyset(&endings);
    sigaddset(&endings, SIGTERM);
    sigaddset(&endings, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endings, nullptr);

    const QProcessEnvironment environment = server.environment();
    for (const char *name : {"PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
        std::printf("%s=%s\n", name, qPrintable(environment.value(QLatin1String(name))));
    std::printf("PULSE_SERVER=%s\n", qPrintable(server.address()));
    std::fflush(stdout);
    int ending = 0;
    sigwait(&endings, &ending);
    return 0;
}
