#include "streamcounter.h"

#include "serverprocess.h"
#include "soundserver.h"

#include <QElapsedTimer>

StreamCounter::StreamCounter(const SoundServer &server) : address(server.address())
{
    listener.setProcessEnvironment(server.environment());
}

StreamCounter::~StreamCounter()
{
    listener.kill();
    listener.waitForFinished();
}

bool StreamCounter::start(QString *whyNot)
{
    listener.start(QStringLiteral("pactl"), {QStringLiteral("--server=") + address, QStringLiteral("subscribe")});
    if (!listener.waitForStarted()) {
        *whyNot = QStringLiteral("pactl did not start: ") + listener.errorString();
        return false;
    }
    // pactl says nothing once it listens; a client of our own that comes and
    // goes shows when it does.
    QElapsedTimer waited;
    waited.start();
    while (clients == 0 && waited.elapsed() < serverStartSeconds * 1000) {
        QProcess visitor;
        visitor.setProcessEnvironment(listener.processEnvironment());
        visitor.setStandardOutputFile(QProcess::nullDevice());
        visitor.start(QStringLiteral("pactl"), {QStringLiteral("--server=") + address, QStringLiteral("stat")});
        visitor.waitForFinished(serverStartSeconds * 1000);
        readEvents(100);
    }
    if (clients > 0) {
        streams = 0;
        endedStreams = 0;
        return true;
    }
    *whyNot = QStringLiteral("the server announced no events within %1 s").arg(serverStartSeconds);
    return false;
}

int StreamCounter::opened()
{
    readEvents(200);
    return streams;
}

int StreamCounter::ended()
{
    readEvents(0);
    return endedStreams;
}

// Takes in what the server has announced until it stays quiet for a while.
void StreamCounter::readEvents(int quietMilliseconds)
{
    // An event loop that ran since may have taken some in already.
    do {
        pending += listener.readAllStandardOutput();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.contains("'new' on sink-input"))
                ++streams;
            else if (line.contains("'remove' on sink-input"))
                ++endedStreams;
            else if (line.contains("'new' on client"))
                ++clients;
        }
    } while (listener.waitForReadyRead(quietMilliseconds));
}
