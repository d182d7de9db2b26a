// Arbitrary bytes as the editor's text: the profile Convert takes from it,
// the notes and the bar it gives, and the ratio they come from checked
// against the processor's own extended precision.
#include "headless.h"
#include "mainwindow.h"
#include "notes.h"
#include "ratiocases.h"
#include "scaledratio.h"
#include "texts.h"
#include "windowprobe.h"

#include <QApplication>
#include <QTextEdit>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void require(bool holds, const char *what, long long a = 0, long long b = 0, long long c = 0)
{
    if (holds)
        return;
    std::fprintf(stderr, "broken: %s (%lld, %lld, %lld)\n", what, a, b, c);
    std::abort();
}

// Where long double is the x87 80-bit format, the ratio agrees with it bit for bit.
void compareWithExtendedPrecision(int a, int b, int k)
{
#ifdef PELLAVINE_X87_LONG_DOUBLE
    require(scaledRatio(a, b, k) == extendedPrecisionRatio(a, b, k), "scaledRatio differs from x87", a, b, k);
#else
    (void)a, (void)b, (void)k;
#endif
}

MainWindow *window = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    preferHeadless();
    static int argc = 1;
    static char name[] = "fuzz_profile";
    static char *argv[] = {name, nullptr};
    // Both live until the process ends: destroyed with the other statics at
    // exit, the toolkit would outlive its own per-thread font cache.
    new QApplication(argc, argv);
    window = new MainWindow;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The raw bytes, twelve at a time, as any three ints.
    for (std::size_t at = 0; at + 3 * sizeof(int) <= size; at += 3 * sizeof(int)) {
        int abk[3];
        std::memcpy(abk, data + at, sizeof abk);
        compareWithExtendedPrecision(abk[0], abk[1], abk[2]);
    }

    WindowProbe probe(*window);
    probe.convert(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    // The window took the rule's profile of the editor's text, and the
    // rule's lines are the text's parts between line feeds.
    const QString text = probe.widget<QTextEdit>("textEdit")->toPlainText();
    const QList<int> &profile = probe.lineLengths();
    require(profile == profileOf(text), "the window's profile is the rule's", profile.size());
    int start = 0;
    for (int line = 0; line < profile.size(); ++line) {
        const int end = start + profile.at(line);
        require(text.indexOf(QLatin1Char('\n'), start) == (end == text.size() ? -1 : end), "a line ends at a line feed",
                line, start, end);
        start = end + 1;
    }
    require(start == text.size() + 1, "the lines make the whole text", start, text.size());
    const int longest = probe.maxLength();
    require(longest == *std::max_element(profile.begin(), profile.end()), "longest line", longest);

    int previousProgress = 0;
    for (int line = 0; line < profile.size(); ++line) {
        const int length = profile.at(line);
        compareWithExtendedPrecision(length, longest, noteSteps);
        const int note = noteOfLine(length, longest);
        if (longest == 0)
            require(note == INT_MIN, "every line empty", note);
        else
            require(note == 0 || (note >= lowestPlayedNote && note <= highestPlayedNote), "a clip or a rest",
                    note, length, longest);
        require(length != longest || longest == 0 || note == highestPlayedNote, "longest line plays the top",
                note);

        compareWithExtendedPrecision(line + 1, profile.size(), 1000);
        const int progress = progressAfter(line + 1, profile.size());
        require(progress >= previousProgress && progress <= 1000, "bar moves forward", progress);
        previousProgress = progress;
    }
    require(previousProgress == 1000, "bar reaches its end", previousProgress);

    // The first line through the window's own slot: one note, the bar moves.
    probe.step();
    QCoreApplication::processEvents();
    return 0;
}
