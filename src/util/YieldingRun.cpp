/*
 * Runs the work on a helper thread while the calling thread alternates Sys::Yield with waits of up
 * to 20 ms on a condition variable. It stops when the helper has set done under the mutex, then
 * joins the helper and rethrows any exception the work left in error.
 */
#include "util/YieldingRun.h"

#include "util/Sys.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace util {

void runYielding(const std::function<void()> &work)
{
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;
    std::exception_ptr error;
    std::thread helper;
    try {
        helper = std::thread([&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(mutex);
            done = true;
            cond.notify_all();
        });
    } catch (const std::system_error &) {
        // std::thread reports a thread that cannot start as std::system_error; the work then runs
        // here, with no event passes.
        work();
        return;
    }
    auto isDone = [&] {
        std::lock_guard lock(mutex);
        return done;
    };
    for (;;) {
        // Does nothing until 150 ms have passed since the last event pass; a pass ends when the
        // work does.
        Sys::Yield(isDone);
        std::unique_lock lock(mutex);
        if (cond.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; }))
            break;
    }
    // The join comes before the locals the lambda refers to go out of scope, and before error is
    // read.
    helper.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace util
