// Whether the test runs under the sanitizers, which slow every step several times over and open
// descriptors of their own.
#pragma once

namespace tavro::test {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderSanitizers = true;
#else
inline constexpr bool kUnderSanitizers = false;
#endif
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderSanitizers = true;
#else
inline constexpr bool kUnderSanitizers = false;
#endif

} // namespace tavro::test
