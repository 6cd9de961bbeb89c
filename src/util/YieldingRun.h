#pragma once

#include <functional>

namespace util {

// Runs work on a helper thread while the calling (user-interface) thread keeps the window
// responsive through Sys::Yield: a short event pass at most every 150 ms, as during any long
// loop of the program, until the work is done.
//
// The event passes used to be taken on the working thread itself, between dump lines; there
// the 10 ms of every pass were lost to the rewrite (some 6 % of its time). On the calling
// thread they cost the work nothing, and the wait ends the moment the work does.
//
// The work must not touch the user interface nor call Sys::Yield. Whatever it throws is thrown
// again here, after the helper thread has ended. Where no thread can be started, the work runs
// on the calling thread, without event passes.
void runYielding(const std::function<void()> &work);

} // namespace util
