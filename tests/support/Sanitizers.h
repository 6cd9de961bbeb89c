#pragma once

// WFM_UNDER_ASAN is 1 in a build with AddressSanitizer: its shadow memory and quarantine weigh on
// every allocation, so a peak of memory measured under it says nothing of the code's own.
#if defined(__SANITIZE_ADDRESS__)
#define WFM_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WFM_UNDER_ASAN 1
#endif
#endif
