/*
 * Runs a sound benchmark as a parent process that starts its own executable again for each output
 * in each round, and gives each child the helpers to set up its sound and measure from a settled
 * state. A child's standard output is its result: one line of numbers the parent parses into a
 * row, while its standard error passes straight through. Rows gather by output name and feed the
 * medians and the caller's report. In a child the order matters: the backend is chosen before the
 * application object exists, and the sink and server variables before any player does.
 */
#include "soundoutputs.h"

#include "headless.h"
#include "measure.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>

namespace {

// Qt's GStreamer players make their audio sink from the element named here.
constexpr char sinkVariable[] = "QT_GSTREAMER_PLAYBIN_AUDIOSINK";
// Qt's players take the backend named here first; Qt reads it as the first
// player is made, and the tests' helpers prefer the clip engine as the
// application object is made, so it is set before that.
constexpr char backendVariable[] = "QT_MULTIMEDIA_PREFERRED_PLUGINS";
const QString platformSuffix = QStringLiteral(":gstreamer");
// Limit for one child, three minutes; a run that takes longer ends the whole benchmark, not just
// its own row.
constexpr int longestRunMilliseconds = 180000;

void printRow(const QString &label, const std::vector<double> &row)
{
    std::printf("%-32s", qPrintable(label));
    for (double value : row)
        std::printf(" %15.2f", value);
    std::printf("\n");
    // Flushed for each row because a redirected stdout is buffered in blocks, and a long benchmark
    // would otherwise show nothing for minutes.
    std::fflush(stdout);
}

bool runInterleaved(const QString &program, const QStringList &outputs, int rounds,
                    const QStringList &columns, int discarded, RunFigures *figures)
{
    std::printf("%-32s", "round output");
    for (const QString &column : columns)
        std::printf(" %15s", qPrintable(column));
    std::printf("\n");
    for (int round = 1; round <= rounds; ++round) {
        for (const QString &output : outputs) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(program, {QStringLiteral("--once"), output});
            // A child that cannot start, crashes or overruns fails here, before its exit code is
            // read, since the code means something only after a normal exit.
            if (!child.waitForFinished(longestRunMilliseconds) || child.exitStatus() != QProcess::NormalExit) {
                std::fprintf(stderr, "%s in round %d did not finish\n", qPrintable(output), round);
                return false;
            }
            // Tested before the general check for a nonzero code, so a discarded run costs one row
            // and the rounds go on. It leaves no gap in the figures: after a discard, an output's
            // row index no longer equals its round minus one.
            if (child.exitCode() == discarded) {
                std::printf("%-32s discarded\n", qPrintable(QStringLiteral("%1 %2").arg(round).arg(output)));
                continue;
            }
            const QString printed = QString::fromLatin1(child.readAllStandardOutput());
            // simplified() removes the newline and any trailing blank, so "1.0 2.0 \n" gives two
            // fields.
            std::vector<double> row;
            for (const QString &field : printed.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                row.push_back(field.toDouble());
            // The row must have exactly one figure per column; printMedians indexes rows by column
            // without checking again.
            if (child.exitCode() != 0 || row.size() != std::size_t(columns.size())) {
                std::fprintf(stderr, "%s in round %d failed with %d: %s\n", qPrintable(output), round,
                             child.exitCode(), qPrintable(printed));
                return false;
            }
            (*figures)[output].push_back(row);
            printRow(QStringLiteral("%1 %2").arg(round).arg(output), row);
        }
    }
    return true;
}

void printMedians(const QStringList &outputs, const QStringList &columns, const RunFigures &figures)
{
    std::printf("\nmedian [lowest, highest] of the runs that counted\n");
    for (const QString &output : outputs) {
        const auto runs = figures.find(output);
        // An output whose runs were all discarded has no entry. One that is found has at least one
        // row, so the lowest and highest below can be dereferenced.
        if (runs == figures.end())
            continue;
        std::printf("%s, %zu runs\n", qPrintable(output), runs->second.size());
        for (int c = 0; c < columns.size(); ++c) {
            std::vector<double> column;
            for (const std::vector<double> &row : runs->second)
                column.push_back(row[std::size_t(c)]);
            const auto [lowest, highest] = std::minmax_element(column.begin(), column.end());
            std::printf("  %-22s %9.2f  [%.2f, %.2f]\n", qPrintable(columns.at(c)), median(column), *lowest,
                        *highest);
        }
    }
}

} // namespace

// Fills in only the fields that differ from BenchOutput's defaults, so it expects a fresh object;
// "silent" needs nothing but its name. On failure the output may be partly filled.
bool soundOutputNamed(const QString &name, BenchOutput *output, QString *whyNot)
{
    output->name = name;
    if (name == QLatin1String("silent"))
        return true;
    if (name == QLatin1String("fakesink")) {
        output->platformBackend = true;
        output->sink = "fakesink";
        return true;
    }
    const QString stack = name.section(QLatin1Char(':'), 0, 0);
    const QString backend = name.section(QLatin1Char(':'), 1);
    // mid(1) drops the suffix's colon: "pipewire:gstreamer" splits into "pipewire" and
    // "gstreamer". A bare "pipewire" has an empty backend, which means the clip engine.
    output->platformBackend = backend == platformSuffix.mid(1);
    output->hasServer = true;
    if (!backend.isEmpty() && !output->platformBackend) {
        *whyNot = QStringLiteral("no such backend: %1 (STACK or STACK:gstreamer)").arg(name);
        return false;
    }
    if (stack == QLatin1String("pulseaudio")) {
        output->stack = SoundStack::PulseAudio;
    } else if (stack == QLatin1String("pipewire")) {
        output->stack = SoundStack::PipeWire;
    } else {
        *whyNot = QStringLiteral("no such output: %1 (pulseaudio, pipewire, STACK:gstreamer, fakesink, silent)")
                      .arg(name);
        return false;
    }
    return true;
}

// Gives an empty string where there is nothing to compare with: "pipewire" becomes
// "pipewire:gstreamer", but "pipewire:gstreamer" itself, "silent" and "fakesink" give none. No run
// has an empty name, so a lookup with it finds nothing.
QString platformBackendOf(const QString &name)
{
    return name.contains(QLatin1Char(':')) || !name.contains(QRegularExpression(QStringLiteral("^pulseaudio|^pipewire")))
        ? QString()
        : name + platformSuffix;
}

bool prepareSoundOutput(const BenchOutput &output, std::unique_ptr<SoundServer> *server, QString *whyNot)
{
    if (!output.sink.isEmpty())
        qputenv(sinkVariable, output.sink);
    if (!output.hasServer) {
        // Points PulseAudio clients at a socket path that is not there, so that they do not find
        // the desktop's own server and play through it.
        qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
        return true;
    }
    if (!SoundServer::installed(output.stack)) {
        *whyNot = soundStackName(output.stack) + QStringLiteral(" or parec is not installed");
        return false;
    }
    *server = std::make_unique<SoundServer>(output.stack);
    // The caller owns the server object even when starting it fails.
    return (*server)->startForPlayers(whyNot);
}

double settleAfterStart()
{
    constexpr int sliceMilliseconds = 100;
    // 5 ms of CPU in a slice of 100 ms is one twentieth of a core.
    constexpr double busySecondsPerSlice = 0.005;
    QElapsedTimer since;
    since.start();
    double used = cpuSeconds();
    while (since.elapsed() < 5000) {
        // A nested event loop rather than a sleep, so the window's timers and queued work keep
        // running and the start-up work can finish.
        QEventLoop slice;
        QTimer::singleShot(sliceMilliseconds, &slice, &QEventLoop::quit);
        slice.exec();
        const double now = cpuSeconds();
        const bool settled = now - used < busySecondsPerSlice;
        // Updated before the check, so the result includes the last slice: going from 0.412 s to
        // 0.414 s uses 2 ms, counts as settled and returns 414.
        used = now;
        if (settled)
            break;
    }
    return used * 1e3;
}

// Takes a copy, because sorting would disturb the caller's order of rounds. An even count averages
// the middle two: 3, 1, 2, 10 gives 2.5. No values give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

int runSoundBenchmark(int argc, char **argv, const QStringList &defaults, const QStringList &columns,
                      int discarded, const std::function<int(const QString &output)> &playOnce,
                      const std::function<void(const QStringList &outputs, const RunFigures &runs)> &report)
{
    preferHeadless();
    BenchOutput once;
    QString unknown;
    // Reads the raw argv because the variable must be set before the application object is made.
    // An unknown name is passed over silently here; playOnce parses it again and reports it.
    if (argc == 3 && qstrcmp(argv[1], "--once") == 0 && soundOutputNamed(QString::fromLocal8Bit(argv[2]), &once, &unknown)
        && once.platformBackend)
        qputenv(backendVariable, "gstreamer");
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.size() == 2 && arguments.first() == QLatin1String("--once"))
        return playOnce(arguments.last());

    bool isNumber = false;
    const int given = arguments.value(0).toInt(&isNumber);
    // A first argument that is not a number is taken as an output name and leaves 5 rounds; 0 or a
    // negative number becomes 1.
    const int rounds = isNumber ? std::max(1, given) : 5;
    if (isNumber)
        arguments.removeFirst();
    if (arguments.isEmpty())
        arguments = defaults;
    RunFigures runs;
    if (!runInterleaved(app.applicationFilePath(), arguments, rounds, columns, discarded, &runs))
        return 1;
    printMedians(arguments, columns, runs);
    if (report)
        report(arguments, runs);
    // Fails when each run was discarded, since no figures were gathered.
    return runs.empty() ? 1 : 0;
}
