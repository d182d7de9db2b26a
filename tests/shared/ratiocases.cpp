/*
 * Reads the x87 precision control, computes a reference ratio in long double and holds a fixed
 * table of expected results. extendedPrecisionRatio() rounds to the extended format only on a
 * thread where fpuRoundsToExtended() is true, so ask that first, on the same thread.
 */
#include "ratiocases.h"

#include <climits>

#ifdef PELLAVINE_X87_LONG_DOUBLE
bool fpuRoundsToExtended()
{
    unsigned short control = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    // Bits 8 and 9 are the precision control: 0x037F gives 3, a 64-bit significand, and 0x027F
    // gives 2, 53 bits.
    return ((control >> 8) & 3) == 3;
}

int extendedPrecisionRatio(int a, int b, int k)
{
    if (b == 0)
        return INT_MIN;
    const long double product = static_cast<long double>(a) / b * k;
    // The bounds lie one beyond an int's range because the cast truncates towards zero:
    // -2147483648.5 passes and becomes INT_MIN.
    if (!(product > -2147483649.0L && product < 2147483648.0L))
        return INT_MIN;
    return static_cast<int>(product);
}
#endif

const std::vector<RatioCase> &knownRatios()
{
    static const std::vector<RatioCase> cases = {
        // Extended precision rounds these just below the whole number.
        {"5/37*37", 5, 37, 37, 4},
        {"1/125*1000", 1, 125, 1000, 7},
        {"longest line", 100, 100, 37, 37},
        {"one of 37", 1, 37, 37, 1},
        {"2 of 100 is a rest", 2, 100, 37, 0},
        {"3 of 100", 3, 100, 37, 1},
        {"23 of 100", 23, 100, 37, 8},
        {"empty line", 0, 100, 37, 0},
        {"first step", 1, 47, 1000, 21},
        {"last step", 47, 47, 1000, 1000},
        {"negative k", 1, 2, -37, -18},
        {"negative a", -5, 37, 37, -4},
        {"largest int", INT_MAX, INT_MAX, 37, 37},
        {"INT_MIN / 1", INT_MIN, 1, 1, INT_MIN},
        // Not a number or out of an int's range: the FPU's integer indefinite.
        {"0/0", 0, 0, 37, INT_MIN},
        {"1/0", 1, 0, 37, INT_MIN},
        {"overflow", INT_MAX, 1, 2, INT_MIN},
        {"INT_MIN / -1", INT_MIN, -1, 1, INT_MIN},
    };
    return cases;
}
