#pragma once

// a ÷ b × k, truncated toward zero, computed the way an x87 FPU does it in
// extended precision: the quotient and the product are each rounded once to
// a 64-bit significand (nearest, ties to even) before the truncation.
//
// The melody depends on those exact roundings (5 ÷ 37 × 37 gives 4, not 5),
// and `long double` only has them on x86 with GCC or Clang, so the arithmetic
// is done here with integers and gives the same notes on every compiler.
//
// Where the x87 result is not a number or does not fit an int (b == 0, or a
// huge product) the result is INT_MIN, the FPU's "integer indefinite".
int scaledRatio(int a, int b, int k);
