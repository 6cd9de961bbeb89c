#pragma once

#include "support/TestEnv.h"
#include "util/RoadSteps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Small file trees for the folder tests, written as lists of entries relative to a root:
// "a/b.txt" a file (its content is its own path), "a/" a folder, "a/l -> target" a link.
namespace trees {

inline void make(const QString &root, const QStringList &entries)
{
    for (const QString &entry : entries) {
        if (entry.contains(QLatin1String(" -> "))) {
            const QString link
                = root + QLatin1Char('/') + entry.section(QLatin1String(" -> "), 0, 0);
            QDir().mkpath(QFileInfo(link).absolutePath());
            QFile::link(entry.section(QLatin1String(" -> "), 1), link);
        } else if (entry.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(root + QLatin1Char('/') + entry);
        } else {
            testsupport::writeFile(root + QLatin1Char('/') + entry, entry.toUtf8());
        }
    }
}

// Every entry below root, sorted: folders end with "/", links show their target, files
// their content.
inline QStringList snapshot(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi(path);
        const QString rel = QDir(root).relativeFilePath(path);
        if (fi.isSymLink())
            out << rel + QStringLiteral(" -> ") + fi.symLinkTarget().section(QLatin1Char('/'), -1);
        else if (fi.isDir())
            out << rel + QLatin1Char('/');
        else
            out << rel + QStringLiteral(" = ") + QString::fromUtf8(testsupport::readFile(path));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A chain of levels folders below root (made when missing), the one at level i named name(i),
// each level, root included, holding a file "f" (unless not files). Made from the held folder
// above, as a path that long could not be opened whole.
inline bool makeDeep(const QString &root, int levels, const std::function<std::string(int)> &name,
                     bool files = true)
{
    if (!QDir().mkpath(root))
        return false;
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0; ++level) {
        const int file = files ? ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
        const bool ok = !files || (file >= 0 && ::write(file, "f", 1) == 1);
        if (file >= 0)
            ::close(file);
        if (!ok || level == levels)
            break;
        const std::string n = name(level + 1);
        const int next = ::mkdirat(fd, n.c_str(), 0755) == 0
            ? ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
            : -1;
        ::close(fd);
        fd = next;
    }
    const bool made = fd >= 0;
    if (made)
        ::close(fd);
    return made;
}

// Runs work in a child process under the given limits (a resource and its new soft and hard
// value each), and gives its exit code (a signal that ended it: minus its number; one still
// running after two minutes is killed). What work puts in said comes back in said.
inline int inChild(const std::vector<std::pair<int, rlim_t>> &limits,
                   const std::function<int(std::string *said)> &work, std::string *said = nullptr)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return -1000;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // Ended by a signal, as it is, not through the test framework's crash report.
        for (const int sig : { SIGABRT, SIGSEGV, SIGBUS })
            ::signal(sig, SIG_DFL);
        for (const auto &[resource, value] : limits) {
            const struct rlimit limit
            {
                value, value
            };
            if (::setrlimit(resource, &limit) != 0)
                ::_exit(125);
        }
        std::string text;
        const int code = work(&text);
        for (size_t at = 0; at < text.size();) {
            const ssize_t put = ::write(pipe[1], text.data() + at, text.size() - at);
            if (put <= 0)
                break;
            at += size_t(put);
        }
        ::_exit(code);
    }
    ::close(pipe[1]);
    std::string text;
    char block[4096];
    for (;;) {
        struct pollfd wait
        {
            pipe[0], POLLIN, 0
        };
        if (::poll(&wait, 1, 120000) == 0) {
            ::kill(child, SIGKILL);
            break;
        }
        const ssize_t got = ::read(pipe[0], block, sizeof block);
        if (got > 0)
            text.append(block, size_t(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(pipe[0]);
    if (said)
        *said = text;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Answers every open of the folder at path (marked when made; FAN_ONDIR, by any process) on a
// thread of its own while that open waits: answer(n), n counting the opens from 0, returns
// whether the open may go on.
class OpenWatch
{
public:
    OpenWatch(const QString &path, std::function<bool(int)> answer)
        : m_watch(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC))
    {
        if (m_watch < 0
            || ::fanotify_mark(m_watch, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD,
                               QFile::encodeName(path).constData())
                != 0)
            return;
        m_thread = std::thread([this, answer = std::move(answer)] {
            int opens = 0;
            while (!m_stop) {
                struct pollfd wait
                {
                    m_watch, POLLIN, 0
                };
                if (::poll(&wait, 1, 50) != 1)
                    continue;
                alignas(fanotify_event_metadata) char buffer[4096];
                ssize_t got = ::read(m_watch, buffer, sizeof buffer);
                for (auto *event = reinterpret_cast<const fanotify_event_metadata *>(buffer);
                     got > 0 && FAN_EVENT_OK(event, got); event = FAN_EVENT_NEXT(event, got)) {
                    const bool allow = answer(opens++);
                    const fanotify_response response { event->fd,
                                                       __u32(allow ? FAN_ALLOW : FAN_DENY) };
                    (void)!::write(m_watch, &response, sizeof response);
                    ::close(event->fd);
                }
            }
        });
    }
    ~OpenWatch()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_watch >= 0)
            ::close(m_watch);
    }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    // False when fanotify is not open to this process.
    bool watching() const { return m_thread.joinable(); }

private:
    int m_watch;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
};

// Runs meanwhile at the moment the folder at path is first opened (by any process), while that
// open waits for it; later opens of it go on at once.
class WhenOpened
{
public:
    WhenOpened(const QString &path, std::function<void()> meanwhile)
        : m_watch(path, [this, meanwhile = std::move(meanwhile)](int open) {
            if (open == 0) {
                meanwhile();
                m_ran = true;
            }
            return true;
        })
    { }

    // False when fanotify is not open to this process.
    bool watching() const { return m_watch.watching(); }
    // Whether meanwhile has run.
    bool ran() const { return m_ran; }

private:
    std::atomic<bool> m_ran = false;
    OpenWatch m_watch; // last: its thread reads the members above
};

// Refuses the first open of the folder at path (marked when made), to root as to anyone, as a
// file system may refuse it; every later open goes through. With through, that many opens go
// through first and the next one is refused. The open that is refused fails with EPERM.
class DenyFirstOpen
{
public:
    explicit DenyFirstOpen(const QString &path, int through = 0)
        : m_watch(path, [this, through](int open) {
            if (open != through)
                return true;
            m_denied = true;
            return false;
        })
    { }

    // False when fanotify is not open to this process.
    bool watching() const { return m_watch.watching(); }
    // Whether an open was refused.
    bool denied() const { return m_denied; }

private:
    std::atomic<bool> m_denied = false;
    OpenWatch m_watch; // last: its thread reads the members above
};

// The folder below one of the program's staged copies in parent ("WrenfieldmoorTemp-*") whose
// path ends in relative; "" when there is none.
inline QString stagedFolder(const QString &parent, const QString &relative)
{
    QDirIterator staged(parent, { QStringLiteral("WrenfieldmoorTemp-*") },
                        QDir::Dirs | QDir::NoDotAndDotDot);
    while (staged.hasNext()) {
        QDirIterator folders(staged.next(), QDir::Dirs | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (folders.hasNext()) {
            const QString folder = folders.next();
            if (folder.endsWith(QLatin1Char('/') + relative))
                return folder;
        }
    }
    return QString();
}

// While it lives, the road's steps are watched (util::RoadStep's one watcher): when the step of
// that name begins (or ends, with atEnd), the folder find names then ("" leaves it for the next
// time the step comes) refuses its first open after through opens (DenyFirstOpen), once. One at
// a time.
class DenyAtStep
{
public:
    DenyAtStep(const char *step, bool atEnd, std::function<QString()> find, int through = 0)
        : m_step(step)
        , m_atEnd(atEnd)
        , m_find(std::move(find))
        , m_through(through)
    {
        s_armed = this;
        util::RoadStep::setWatcher(&DenyAtStep::atStep);
    }
    ~DenyAtStep()
    {
        util::RoadStep::setWatcher(nullptr);
        s_armed = nullptr;
    }
    DenyAtStep(const DenyAtStep &) = delete;
    DenyAtStep &operator=(const DenyAtStep &) = delete;

    // The folder armed; "" while none is.
    QString folder() const { return m_folder; }
    // Whether its open was refused.
    bool denied() const { return m_deny && m_deny->denied(); }
    // Lets every open through from now on (the step stays watched).
    void disarm() { m_deny.reset(); }

private:
    static void atStep(const char *name, bool ending)
    {
        DenyAtStep *self = s_armed;
        if (!self || !self->m_folder.isEmpty() || ending != self->m_atEnd || self->m_step != name)
            return;
        const QString folder = self->m_find();
        if (folder.isEmpty())
            return;
        self->m_folder = folder;
        self->m_deny = std::make_unique<DenyFirstOpen>(folder, self->m_through);
    }

    static inline DenyAtStep *s_armed = nullptr;
    std::string m_step;
    bool m_atEnd;
    std::function<QString()> m_find;
    int m_through;
    QString m_folder;
    std::unique_ptr<DenyFirstOpen> m_deny;
};

} // namespace trees
