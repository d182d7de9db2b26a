#pragma once

// Whether this build runs under AddressSanitizer, which slows the program,
// its players and the tests down several times and keeps freed memory in
// quarantine.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool underAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool underAddressSanitizer = false;
#endif

// A bound on a timing: `plain` in a plain build, `sanitized` under
// AddressSanitizer.
template <typename T>
constexpr T plainOrSanitized(T plain, T sanitized)
{
    return underAddressSanitizer ? sanitized : plain;
}
