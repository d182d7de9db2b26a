#pragma once

// What the program's integer ratio is checked against: the x87 FPU's own
// extended precision where this compiler has it, and a table of cases whose
// results are known. Plain C++, for any target.

#include <cfloat>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
#define PELLAVINE_X87_LONG_DOUBLE
// The x87 FPU rounds every long double result to the significand its
// precision control names, and only the 64-bit setting makes long double
// the extended format. MinGW sets it for the main thread only; Windows
// starts every other thread at 53 bits.
bool fpuRoundsToExtended();

// a ÷ b × k in long double, truncated as the FPU stores it to an int: the
// integer indefinite, INT_MIN, where it is not a number or out of range.
int extendedPrecisionRatio(int a, int b, int k);
#endif

struct RatioCase
{
    const char *name;
    int a, b, k;
    int ratio;
};

// Cases with their known results: where extended precision rounds just
// below a whole number, the lines and progress the melody meets, and the
// edges of an int.
const std::vector<RatioCase> &knownRatios();
