#pragma once

#include "platform/ProcessRunner.h"

#include <QString>

#include <functional>

// How the folder, zip and unzip operations run their tools: started asynchronously with a
// time-out, polled in slices of at most 25 ms (at most 144,000 of them, one hour) while the
// event loop turns, then the events waiting at its end.
namespace util::ShellRunner {

// The longest wait for one tool, in seconds.
inline constexpr qint64 WaitLimitSeconds = 3600;

// Runs the prepared runner to its end; true when the program exited with code 0. A keepGoing
// check, when given, is asked after every slice and ends the program when it answers false.
bool run(platform::ProcessRunner &runner, qint64 timeoutSeconds,
         const std::function<bool()> &keepGoing = {});

// "Error - " and what went wrong, with the tool's own output when it printed any.
QString failureText(const platform::ProcessRunner &runner);

} // namespace util::ShellRunner
