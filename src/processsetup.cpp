#include "processsetup.h"

#ifndef _WIN32
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QByteArray>

namespace {

// Started with standard input, output or error closed, the program would get
// that descriptor back for the next file it opens, the connection to the X
// server for one, and its debug log would then be written into that
// connection. /dev/null keeps each place taken.
void fillClosedStandardDescriptors()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
}

// glibc gives each thread that allocates its own heap, and each heap reserves
// 64 MB of address space; the sound system's many threads then reserved some
// 2 GB, and a tune ran out under an address-space limit. Two heaps serve them.
void limitHeaps()
{
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 2);
#endif
}

// The window draws with the CPU alone, yet on X11 Qt loads the GL driver at
// start to learn what it offers: Mesa's, with LLVM, is half the program's
// resident memory and a third of its time to the window. A user who names
// an integration still gets it.
void leaveOutTheGlDriver()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
}

} // namespace

void prepareProcess()
{
    fillClosedStandardDescriptors();
    limitHeaps();
    leaveOutTheGlDriver();
}
#else
// Windows hands a GUI program no standard descriptors to fill, and its heap
// is one per process.
void prepareProcess() {}
#endif
