#pragma once

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>

// A process a test starts that goes with the test, even when the test dies
// before its destructors run (a crash, Qt Test's watchdog): a server left
// behind would hold the output it shares with CTest, which would wait on it.
class ChildProcess : public QProcess
{
protected:
    void setupChildProcess() override { prctl(PR_SET_PDEATHSIG, SIGKILL); }
};
