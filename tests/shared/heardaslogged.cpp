/*
 * Checks a recording against a log in two independent ways and returns the findings as text. One
 * way pairs the sounds from findNotes with logged notes by clip and time; the other rebuilds the
 * mix the log implies and compares peaks. Both rely on firstFrame to put frames and log times on
 * one time line. Each yields an empty string when it finds nothing wrong, and wrongInRecording
 * leaves those out.
 */
#include "heardaslogged.h"

#include "notefinder.h"
#include "soundformat.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// Multiplying before dividing keeps the fraction of a second: at 44100 frames a second, frame 441
// lies 10 ms after firstFrame.
std::int64_t nanosecondsOfFrame(std::int64_t firstFrame, std::int64_t frame)
{
    return firstFrame + frame * 1000000000 / soundRate;
}

// Takes its own copy, so sorting leaves the caller's order alone. An even count gives the upper
// middle value: 1, 2, 3, 4 gives 3.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Clips a few milliseconds off the log's times sum a little differently
// (up to 1.13 times the peak here); a backlog played at once sums far more.
constexpr double peakTolerance = 1.25;

int ordinaryPeak(const std::vector<LoggedNote> &notes, const ClipBank &clips, std::int64_t firstFrame,
                 std::size_t frames)
{
    std::vector<std::int32_t> mix(frames * soundChannels);
    for (const LoggedNote &logged : notes) {
        // Numbers below 1 name no clip, and ClipBank::clip would throw on them.
        if (logged.note <= 0)
            continue;
        const std::vector<std::int16_t> &clip = clips.clip(logged.note);
        // The division yields a whole frame before the channels are multiplied in, so a clip
        // starts on a left sample. The start is negative for a note logged before the recording
        // began; the range check below then drops only the part that falls outside.
        const std::int64_t start =
            (logged.nanoseconds - firstFrame) * soundRate / 1000000000 * soundChannels;
        for (std::size_t i = 0; i < clip.size(); ++i) {
            const std::int64_t at = start + std::int64_t(i);
            if (at >= 0 && at < std::int64_t(mix.size()))
                mix[std::size_t(at)] += clip[i];
        }
    }
    // The mix is summed in 32 bits and limited only here, so overlapping notes add up in full
    // before they are clipped.
    int peak = 0;
    for (const std::int32_t sample : mix)
        peak = std::max(peak, std::min(std::abs(sample), 32767));
    return peak;
}

int peakOf(const std::vector<std::int16_t> &sound)
{
    int peak = 0;
    for (const std::int16_t sample : sound)
        peak = std::max(peak, std::abs(int(sample)));
    return peak;
}

// Goes through the notes in log order and gives each the first unused sound of its clip within the
// window. The matched flags keep one sound from answering for two notes, so a repeated note that
// sounded once counts as missing.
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
            // Positive when the sound comes after its log entry, negative when it seems to come
            // before it.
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
        // Sounds earlier than `late` ms after `from` may belong to notes logged before `from`,
        // which were not matched above, so they are not strays. The count comes last in the
        // condition, so it rises only for real strays and goes on past the three that are
        // described.
        if (!matched[i] && at >= from + std::int64_t(late * 1e6) && ++strays <= 3) {
            // The nearest note of that clip logged before, to tell a late note from a stray one.
            double after = std::numeric_limits<double>::infinity();
            // Stays infinite when no earlier note of that clip was logged.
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

QString louderThanLogged(const std::vector<std::int16_t> &sound, const std::vector<LoggedNote> &notes,
                         const ClipBank &clips, std::int64_t firstFrame)
{
    const int peak = peakOf(sound);
    const int ordinary = ordinaryPeak(notes, clips, firstFrame, sound.size() / soundChannels);
    qInfo("peak %d, the tune's %d", peak, ordinary);
    // A tune peak of 20000 allows up to 25000. Where the log gives no sound the limit is 0, and
    // any nonzero sample is reported.
    if (peak > ordinary * peakTolerance)
        return QStringLiteral("a peak of %1 where the tune makes %2").arg(peak).arg(ordinary);
    return QString();
}

} // namespace

QStringList wrongInRecording(const std::vector<std::int16_t> &sound, const std::vector<LoggedNote> &notes,
                             const ClipBank &clips, std::int64_t firstFrame, std::int64_t from, double early,
                             double late)
{
    QStringList wrong;
    for (const QString &finding : {heardAsLogged(findNotes(sound, clips), notes, firstFrame, from, early, late),
                                   louderThanLogged(sound, notes, clips, firstFrame)})
        if (!finding.isEmpty())
            wrong.append(finding);
    return wrong;
}
