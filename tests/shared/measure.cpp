/*
 * Reads time and usage from the steady clock, getrusage and Linux's /proc. Both residentBytes
 * overloads go through residentBytesIn and differ only in the path.
 */
#include "measure.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <chrono>

#include <sys/resource.h>
#include <unistd.h>

std::int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

namespace {

std::int64_t residentBytesIn(const QString &statmPath)
{
    QFile statm(statmPath);
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field of statm counts resident pages, so 1000 pages of 4096 bytes make 4096000. A
    // missing field reads as 0, not -1.
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

} // namespace

std::int64_t residentBytes()
{
    return residentBytesIn(QStringLiteral("/proc/self/statm"));
}

std::int64_t residentBytes(qint64 processId)
{
    return residentBytesIn(QStringLiteral("/proc/%1/statm").arg(processId));
}
