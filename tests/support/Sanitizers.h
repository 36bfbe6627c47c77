#pragma once
// What the sanitizer builds change under a test's feet.

// AddressSanitizer replaces glibc's allocator: its statistics read 0 and freed blocks stay mapped
// in the sanitizer's quarantine.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
