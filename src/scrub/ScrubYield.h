#pragma once

namespace scrub {

// Lets the user interface run during long scrubbing loops: events are processed at most every
// 150 ms, and every call in between costs one reading of a monotonic clock.
void yieldToUi();

} // namespace scrub
