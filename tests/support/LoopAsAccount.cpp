/*
 * Forks a child that drops its supplementary groups, then takes the given group before the user.
 * It runs setUp and then step in a loop, and writes one byte to a pipe after its first round.
 */
#include "LoopAsAccount.h"

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

LoopAsAccount::LoopAsAccount(uid_t uid, gid_t gid, const std::function<bool()> &setUp,
                             const std::function<bool()> &step, long rounds)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(ready[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || !setUp())
            _exit(2);
        for (long round = 0; round < rounds; ++round) {
            if (!step())
                _exit(3);
            if (round == 0 && ::write(ready[1], "s", 1) != 1)
                _exit(4);
        }
        _exit(0);
    }
    ::close(ready[1]);
    char started = 0;
    // Blocks until that byte arrives or the child exits. An exit, from a failure or from rounds of
    // 0, closes the pipe, so read returns 0 and running stays false.
    m_running = m_pid > 0 && ::read(ready[0], &started, 1) == 1;
    ::close(ready[0]);
}

LoopAsAccount::~LoopAsAccount()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

} // namespace testsupport
