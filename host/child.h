// What the host's child processes (the model reader, the thumbnailer's worker)
// share: how much address space they may be limited to, and reading their answer
// within a time limit.
#pragma once

#include <chrono>
#include <string>

namespace w5host {

// The sanitizers reserve more address space for their shadow memory than any
// memory limit leaves, so a child's address space is limited only without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerShadowMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizerShadowMemory = true;
#else
inline constexpr bool kSanitizerShadowMemory = false;
#endif
#else
inline constexpr bool kSanitizerShadowMemory = false;
#endif

// Appends what fd gives to *got until its end, or until seconds have gone by;
// false when the time ran out first. *firstByte, when asked for, is when the
// first bytes came (unchanged when none did).
bool ReadUntilEnd(int fd, double seconds, std::string* got,
                  std::chrono::steady_clock::time_point* firstByte = nullptr);

}  // namespace w5host
