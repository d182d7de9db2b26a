// Prints the note arithmetic for a table of cases and a checksum over a
// million pseudo-random ones. Built for 32-bit Windows and run under Wine,
// and built natively, it must print the same: the melody then does not
// depend on the platform. Plain C++, no Qt, so that it builds where no Qt
// for the target is installed.
#include "notes.h"
#include "ratiocases.h"
#include "scaledratio.h"

#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace {

using u64 = std::uint64_t;

// splitmix64: the same sequence on every platform and compiler, which the
// standard library's distributions are not.
class SplitMix64
{
public:
    explicit SplitMix64(u64 seed) : state(seed) {}
    u64 next()
    {
        u64 z = (state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    // Uniform enough in 0 ... bound - 1 for a checksum's inputs.
    int below(u64 bound) { return int(next() % bound); }
    // Any int, from the low 32 bits, without relying on a narrowing cast.
    int anyInt() { return int(std::int64_t(next() & 0xffffffffu) - (std::int64_t(1) << 31)); }

private:
    u64 state;
};

// FNV-1a over the four bytes of each result, in a fixed byte order.
class Checksum
{
public:
    void add(int value)
    {
        const auto bits = std::uint32_t(std::int64_t(value) & 0xffffffff);
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (bits >> shift) & 0xffu;
            hash *= 0x100000001b3u;
        }
    }
    u64 value() const { return hash; }

private:
    u64 hash = 0xcbf29ce484222325u;
};

} // namespace

int main()
{
    std::printf("a b k -> ratio note\n");
    for (const RatioCase &c : knownRatios()) {
        const int ratio = scaledRatio(c.a, c.b, c.k);
        // A case with the note steps as k is also a line against the longest.
        if (c.k == noteSteps)
            std::printf("%d %d %d -> %d %d\n", c.a, c.b, c.k, ratio, noteOfLine(c.a, c.b));
        else
            std::printf("%d %d %d -> %d -\n", c.a, c.b, c.k, ratio);
    }

    // A third each of line lengths against a longest line, steps of
    // a progress (k up to 1000), and any ints at all.
    constexpr int pairs = 1000000;
    SplitMix64 random(20261218);
    Checksum ratios, notes;
    for (int i = 0; i < pairs; ++i) {
        int a, b, k;
        if (i % 3 < 2) {
            b = 1 + (random.below(INT_MAX) >> (i % 31));
            a = random.below(u64(b) + 1);
            k = i % 3 == 0 ? noteSteps : 1 + random.below(1000);
        } else {
            a = random.anyInt();
            b = random.anyInt();
            k = random.below(2001) - 1000;
        }
        const int ratio = scaledRatio(a, b, k);
        ratios.add(ratio);
        if (k == noteSteps)
            notes.add(noteOfLine(a, b));
    }
    std::printf("%d pairs: ratio checksum %016" PRIx64 ", note checksum %016" PRIx64 "\n", pairs,
                ratios.value(), notes.value());
    return 0;
}
