#pragma once

#include <QString>

#include <cstdio>
#include <cstdlib>

// What every fuzz target shares: the application object some code paths need, quiet Qt
// logging (a log line per input would cost more than the input), a scratch folder of the
// process's own, and the check that turns a broken oracle into a finding.
namespace fuzz {

// Call from LLVMFuzzerInitialize.
void start(int *argc, char ***argv);

// A folder of this process's own, removed at exit.
QString scratchFolder();

[[noreturn]] inline void fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "\n==FUZZ CHECK FAILED== %s (%s:%d)\n", what, file, line);
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzz

#define FUZZ_CHECK(condition, what)                                                                \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::fuzz::fail(what, __FILE__, __LINE__);                                                \
    } while (false)
