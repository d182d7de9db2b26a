// Convert on large pastes against the one part it cannot do without, reading
// the editor's text (QTextEdit::toPlainText). Both are timed in turn in each
// iteration; the counter "ratio" is Convert's time over toPlainText's.
#include "mainwindow.h"
#include "texts.h"
#include "windowprobe.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTextEdit>

#include <benchmark/benchmark.h>

namespace {

// Lines of 0 to 99 characters, about as long as source code lines.
QString textOfMegabytes(int megabytes)
{
    return linesOfLength(lengthsUpTo(megabytes * 1024 * 1024, [](int line) { return (line * 37) % 100; }));
}

void convertAgainstPlainText(benchmark::State &state)
{
    MainWindow window;
    WindowProbe probe(window);
    auto *editor = probe.widget<QTextEdit>("textEdit");
    auto *convert = probe.widget<QPushButton>("pushButton");
    editor->setPlainText(textOfMegabytes(int(state.range(0))));

    double convertSeconds = 0;
    double plainTextSeconds = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        benchmark::DoNotOptimize(editor->toPlainText());
        const double plainText = double(clock.nsecsElapsed()) * 1e-9;
        clock.start();
        convert->click();
        const double converted = double(clock.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(converted);
        convertSeconds += converted;
        plainTextSeconds += plainText;
    }
    state.counters["toPlainText_ms"] = 1e3 * plainTextSeconds / double(state.iterations());
    state.counters["ratio"] = convertSeconds / plainTextSeconds;
    state.counters["lines"] = double(probe.lineLengths().size());
}

} // namespace

BENCHMARK(convertAgainstPlainText)
    ->ArgName("MB")->Arg(1)->Arg(2)->Arg(5)->Arg(10)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
