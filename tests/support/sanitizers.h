#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define JX_TEST_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define JX_TEST_ADDRESS_SANITIZED 1
#endif
#endif

#if defined(JX_TEST_ADDRESS_SANITIZED) || defined(__SANITIZE_THREAD__)
#define JX_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define JX_TEST_SANITIZED 1
#endif
#endif

namespace jxtest {

// Whether AddressSanitizer or ThreadSanitizer watches this build: every byte then costs many
// times more, and far more address space is needed.
#ifdef JX_TEST_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// Whether AddressSanitizer watches this build, which the test scripts make a Debug build: work
// on tens of megabytes then takes minutes.
#ifdef JX_TEST_ADDRESS_SANITIZED
inline constexpr bool kAddressSanitized = true;
#else
inline constexpr bool kAddressSanitized = false;
#endif

}  // namespace jxtest
