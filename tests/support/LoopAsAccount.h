#pragma once

#include <functional>

#include <sys/types.h>

namespace testsupport {

// A child process that takes another account (the web server's, say) and runs step() up to
// rounds times, as that account would while the program works: an attacker racing a walk of a
// folder it may write. setUp() runs once first, as that account. The child says when its first
// round is done; it is killed and reaped when this goes.
class LoopAsAccount
{
public:
    LoopAsAccount(uid_t uid, gid_t gid, const std::function<bool()> &setUp,
                  const std::function<bool()> &step, long rounds);
    ~LoopAsAccount();
    LoopAsAccount(const LoopAsAccount &) = delete;
    LoopAsAccount &operator=(const LoopAsAccount &) = delete;

    // Whether the child took the account, set up and finished its first round.
    bool running() const { return m_running; }

private:
    pid_t m_pid = -1;
    bool m_running = false;
};

} // namespace testsupport
