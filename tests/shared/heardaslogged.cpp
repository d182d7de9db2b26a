#include "heardaslogged.h"

#include "soundformat.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace {

std::int64_t nanosecondsOfFrame(std::int64_t firstFrame, std::int64_t frame)
{
    return firstFrame + frame * 1000000000 / soundRate;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

QString heardAsLogged(const std::vector<HeardNote> &heard, const std::vector<LoggedNote> &notes,
                      std::int64_t firstFrame, std::int64_t from, double early, double late)
{
    QStringList wrong;
    std::vector<bool> matched(heard.size());
    std::vector<double> latencies;
    int expected = 0;
    for (const LoggedNote &logged : notes) {
        if (logged.note <= 0 || logged.nanoseconds < from)
            continue;
        ++expected;
        for (std::size_t i = 0; i < heard.size(); ++i) {
            const double latency =
                double(nanosecondsOfFrame(firstFrame, heard[i].onsetFrame()) - logged.nanoseconds) / 1e6;
            if (!matched[i] && heard[i].clip == logged.note && latency >= -early && latency <= late) {
                matched[i] = true;
                latencies.push_back(latency);
                break;
            }
        }
    }
    if (int(latencies.size()) < expected)
        wrong.append(QStringLiteral("%1 of %2 notes heard on their beat").arg(latencies.size()).arg(expected));
    // The first few sounds that are none of those notes tell what went wrong;
    // a sound not taken out of the mix hides those after it.
    int strays = 0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const std::int64_t at = nanosecondsOfFrame(firstFrame, heard[i].onsetFrame());
        if (!matched[i] && at >= from + std::int64_t(late * 1e6) && ++strays <= 3) {
            // The nearest note of that clip logged before, to tell a late note from a stray one.
            double after = std::numeric_limits<double>::infinity();
            for (const LoggedNote &logged : notes) {
                if (logged.note == heard[i].clip && logged.nanoseconds <= at)
                    after = std::min(after, double(at - logged.nanoseconds) / 1e6);
            }
            wrong.append(QStringLiteral("clip %1 heard %2 s in, %3 ms after its note")
                             .arg(heard[i].clip)
                             .arg(double(at - from) / 1e9, 0, 'f', 2)
                             .arg(after, 0, 'f', 0));
        }
    }
    if (strays > 3)
        wrong.append(QStringLiteral("%1 more such sounds").arg(strays - 3));
    qInfo("%d of %d notes heard, median latency %.1f ms", int(latencies.size()), expected, median(latencies));
    return wrong.join(QStringLiteral("; "));
}
