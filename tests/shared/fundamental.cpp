/*
 * Measures pitch in two stages: a coarse period found in the time domain decides which partial to
 * look at, and a zero-padded FFT then places that partial between its bins. fundamentalHz turns
 * the lag from yinPeriod into a narrow band for spectrumPeakHz, so the second stage cannot repair
 * a first estimate that lies outside that band. The length check in fundamentalHz must come first,
 * since yinPeriod indexes the samples without checking.
 */
#include "fundamental.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>

namespace {

constexpr std::size_t yinWindow = 1024;
// A dip of the normalised difference below this is taken as the period.
constexpr double yinThreshold = 0.15;
// The spectrum peak is looked for this far, in cents, around the YIN estimate.
constexpr double refineCents = 40.0;
constexpr std::size_t spectrumSize = std::size_t(1) << 16;

const double pi = std::acos(-1.0);

// Places a peak between three equally spaced values; returns -0.5..0.5.
double vertexOffset(double before, double at, double after)
{
    // The second difference is negative at a peak and positive at a dip, so one formula serves
    // both. Values 1, 3, 2 give a curve of -3 and an offset of about 0.17, towards the larger
    // neighbour.
    const double curve = before - 2.0 * at + after;
    return curve == 0.0 ? 0.0 : 0.5 * (before - after) / curve;
}

// Needs shortestLag of at least 1, because the result reads the entry before the chosen lag.
double yinPeriod(const std::vector<double> &x, std::size_t shortestLag, std::size_t longestLag)
{
    // One entry beyond longestLag lets the dip at longestLag still have a right-hand neighbour.
    std::vector<double> normalised(longestLag + 2, 1.0);
    double runningSum = 0.0;
    for (std::size_t lag = 1; lag < normalised.size(); ++lag) {
        double difference = 0.0;
        for (std::size_t i = 0; i < yinWindow; ++i) {
            const double d = x[i] - x[i + lag];
            difference += d * d;
        }
        runningSum += difference;
        // Dividing by the mean difference over lags 1 to this one keeps short lags near 1, so they
        // don't pass for a period. Silence has a zero sum and stays at 1.
        normalised[lag] = runningSum > 0.0 ? difference * double(lag) / runningSum : 1.0;
    }
    std::size_t lag = shortestLag;
    while (lag <= longestLag && normalised[lag] >= yinThreshold)
        ++lag;
    // No dip went below the threshold, so the deepest one in the range is taken.
    if (lag > longestLag) {
        lag = std::size_t(std::min_element(normalised.begin() + std::ptrdiff_t(shortestLag),
                                           normalised.begin() + std::ptrdiff_t(longestLag + 1))
                          - normalised.begin());
    }
    // The first value below the threshold lies on the slope. With 0.20, 0.12, 0.05, 0.09 the
    // search stops at 0.12 and this walks on to 0.05.
    while (lag < longestLag && normalised[lag + 1] < normalised[lag])
        ++lag;
    return double(lag)
           + vertexOffset(normalised[lag - 1], normalised[lag], normalised[lag + 1]);
}

// An in-place radix-2 FFT; the size must be a power of two.
void fft(std::vector<std::complex<double>> &a)
{
    const std::size_t n = a.size();
    // Puts the elements in bit-reversed order; for eight, j runs 4, 2, 6, 1, 5, 3, 7. Swapping
    // only where i < j keeps a pair from being swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * pi / double(length));
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> twiddle = 1.0;
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> odd = a[start + k + length / 2] * twiddle;
                a[start + k + length / 2] = a[start + k] - odd;
                a[start + k] += odd;
                twiddle *= step;
            }
        }
    }
}

// The frequency of the strongest partial between lowHz and highHz.
double spectrumPeakHz(const std::vector<double> &x, double sampleRate, double lowHz,
                      double highHz)
{
    const std::size_t count = std::min(x.size(), spectrumSize);
    std::vector<std::complex<double>> spectrum(spectrumSize);
    for (std::size_t i = 0; i < count; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * pi * double(i) / double(count - 1));
        spectrum[i] = x[i] * hann;
    }
    fft(spectrum);

    const double binHz = sampleRate / double(spectrumSize);
    const auto bin = [&](double hz) { return std::size_t(hz / binHz); };
    std::size_t peak = bin(lowHz);
    for (std::size_t k = peak; k <= bin(highHz); ++k) {
        if (std::abs(spectrum[k]) > std::abs(spectrum[peak]))
            peak = k;
    }
    // A Hann-windowed partial is close to a Gaussian on a log scale.
    const auto level = [&](std::size_t k) { return std::log(std::abs(spectrum[k]) + 1e-300); };
    // The tiny term added in level keeps the logarithm finite for an empty bin.
    return (double(peak) + vertexOffset(level(peak - 1), level(peak), level(peak + 1))) * binHz;
}

} // namespace

double fundamentalHz(const std::vector<double> &samples, double sampleRate, double lowestHz,
                     double highestHz)
{
    const auto longestLag = std::size_t(std::ceil(sampleRate / lowestHz));
    const auto shortestLag = std::max<std::size_t>(2, std::size_t(sampleRate / highestHz));
    if (samples.size() < yinWindow + longestLag + 2)
        return 0.0;
    const double estimate = sampleRate / yinPeriod(samples, shortestLag, longestLag);
    // 40 cents is a factor of about 1.0234, so an estimate of 440 Hz is searched from about 430 to
    // 450 Hz, far from its second harmonic.
    const double spread = std::exp2(refineCents / 1200.0);
    return spectrumPeakHz(samples, sampleRate, estimate / spread, estimate * spread);
}
