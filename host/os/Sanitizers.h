// Whether this build runs under a sanitizer's runtime. A few choices change
// with it: records come from the heap rather than the engine's pools, so that
// the checker sees every one, and no library is opened bound to its own names
// first, which the runtimes refuse.
#pragma once

namespace host {

inline constexpr bool kSanitizerBuild =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

}  // namespace host
