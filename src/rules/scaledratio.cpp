#include "scaledratio.h"

#include <climits>
#include <cstdint>

namespace {

using u64 = std::uint64_t;

constexpr u64 topBit = u64(1) << 63;

u64 magnitude(int v)
{
    return v < 0 ? u64(0) - u64(std::int64_t(v)) : u64(v);
}

int bitLength(u64 v)
{
    int n = 0;
    for (; v; v >>= 1)
        ++n;
    return n;
}

// A non-negative binary number significand × 2^-fractionBits.
struct Scaled
{
    u64 significand;
    int fractionBits;
};

// num ÷ den (den > 0, num > 0) rounded to a 64-bit significand, by long
// division one bit at a time.
Scaled divideRounded(u64 num, u64 den)
{
    u64 m = num / den;
    u64 rest = num % den;
    int fractionBits = 0;
    auto nextBit = [&] {
        rest <<= 1;
        const bool bit = rest >= den;
        if (bit)
            rest -= den;
        return bit;
    };
    while (m < topBit) {
        m = (m << 1) | u64(nextBit());
        ++fractionBits;
    }
    const bool half = nextBit();
    const bool sticky = rest != 0;
    if (half && (sticky || (m & 1))) {
        if (++m == 0) {
            m = topBit;
            --fractionBits;
        }
    }
    return {m, fractionBits};
}

// value × k (k < 2^32) rounded to a 64-bit significand.
Scaled multiplyRounded(Scaled value, u64 k)
{
    // The exact product as a 128-bit number hi:lo, from 32-bit halves.
    const u64 low = (value.significand & 0xffffffffu) * k;
    const u64 high = (value.significand >> 32) * k;
    u64 lo = low + (high << 32);
    u64 hi = (high >> 32) + (lo < low ? 1 : 0);

    const int length = hi ? 64 + bitLength(hi) : bitLength(lo);
    const int shift = length > 64 ? length - 64 : 0;
    if (shift == 0)
        return {lo, value.fractionBits};

    // shift < 64 here, since the product is below 2^96.
    const u64 dropped = lo & ((u64(1) << shift) - 1);
    const u64 half = u64(1) << (shift - 1);
    u64 m = (lo >> shift) | (hi << (64 - shift));
    int fractionBits = value.fractionBits - shift;
    if (dropped > half || (dropped == half && (m & 1))) {
        if (++m == 0) {
            m = topBit;
            --fractionBits;
        }
    }
    return {m, fractionBits};
}

} // namespace

int scaledRatio(int a, int b, int k)
{
    if (b == 0)
        return INT_MIN; // 0 ÷ 0 is not a number, x ÷ 0 infinite: neither fits
    if (a == 0 || k == 0)
        return 0;
    const bool negative = ((a < 0) != (b < 0)) != (k < 0);

    const Scaled product = multiplyRounded(divideRounded(magnitude(a), magnitude(b)),
                                           magnitude(k));
    if (product.fractionBits >= 64)
        return 0;
    if (product.fractionBits < 0)
        return INT_MIN; // at least 2^63: far outside an int
    const u64 whole = product.significand >> product.fractionBits;

    const u64 limit = negative ? u64(1) << 31 : u64(INT_MAX);
    if (whole > limit)
        return INT_MIN;
    return negative ? int(-std::int64_t(whole)) : int(whole);
}
