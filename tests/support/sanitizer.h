// DRVSOFT_ASAN is defined when the program is built with AddressSanitizer, whose
// own macro differs between gcc and clang.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define DRVSOFT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRVSOFT_ASAN 1
#endif
#endif
