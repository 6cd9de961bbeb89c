#include "LeavingCopy.h"

#include "SitePermissions.h"
#include "util/Extends_FolderItem.h"
#include "util/Sys.h"
#include "util/TreeWalker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
// Named as well: the folder's sources are compiled together, and others have helpers of these
// names.
namespace leaving {

using Fd = util::HeldFd;
using util::HeldEntry;
using util::TreeWalker;

constexpr int DirFlags = TreeWalker::FolderFlags;
constexpr int FileFlags = TreeWalker::FileFlags;
constexpr int MaxDepth = TreeWalker::MaxDepth;
// Links met on the way to where one link leads, as the system allows.
constexpr int MaxHops = 40;

bool readLink(int dir, const char *name, std::string *target)
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlinkat(dir, name, buffer, sizeof buffer);
    if (n < 0 || size_t(n) >= sizeof buffer)
        return false;
    target->assign(buffer, size_t(n));
    return true;
}

bool writeAll(int fd, const void *data, size_t size)
{
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, at, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += put;
        size -= size_t(put);
    }
    return true;
}

bool readAll(int fd, void *data, size_t size)
{
    char *at = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, at, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        size -= size_t(got);
    }
    return true;
}

// Copies what is left of in into out: in the kernel where the file systems allow it (as cp
// does), else through a buffer.
bool copyBytes(int in, int out)
{
    while (true) {
        const ssize_t put = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (put > 0)
            continue;
        if (put == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        break;
    }
    static std::vector<char> block(1 << 20);
    while (true) {
        const ssize_t got = ::read(in, block.data(), block.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!writeAll(out, block.data(), size_t(got)))
            return false;
    }
}

// The mode bits of the original a staged entry keeps. The staged copy is the program's own, and
// root works on it by path once made: no account but root's may write in it (no write for the
// group or others, no set-ID bits), whatever the site's folders allow. The site placed from it
// gets its group's modes from the permissions walk.
constexpr mode_t KeptMode = 0755;

// Gives the copy the mode bits the staged copy keeps and the times of the original.
void keepModeAndTimes(int fd, const struct stat &st)
{
    [[maybe_unused]] const int moded = ::fchmod(fd, st.st_mode & KeptMode);
    const timespec times[2] = { st.st_atim, st.st_mtim };
    [[maybe_unused]] const int timed = ::futimens(fd, times);
}

QString name(const std::string &bytes)
{
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

QStringList parts(const QString &path)
{
    QStringList kept;
    for (const QString &part : path.split(QLatin1Char('/')))
        if (!part.isEmpty() && part != QLatin1String("."))
            kept << part;
    return kept;
}

// ---- The first pass: the site's own files, read as they are -----------------------------------

class Copier : public TreeWalker::Visitor
{
public:
    QStringList links; // the links met, copied as they are, for the second pass
    QString error;

    // Copies what is below the held folder from into the held folder to.
    bool copy(int from, int to)
    {
        m_to = to;
        m_made.clear();
        const bool whole = TreeWalker().walk(from, *this);
        Sys::Yield();
        return whole;
    }

    TreeWalker::Go enter(const TreeWalker::Place &at, int fd) override
    {
        if (topGit(at))
            return TreeWalker::Go::PassOver;
        const QString place = name(at.below);
        const char *n = at.entry.name.c_str();
        struct stat held;
        if (::fstat(fd, &held) != 0) {
            fail(place, errno);
            return TreeWalker::Go::Stop;
        }
        if (::mkdirat(to(), n, 0700) != 0) {
            if (errno == EEXIST)
                return TreeWalker::Go::PassOver; // listed twice while renamed
            fail(place, errno);
            return TreeWalker::Go::Stop;
        }
        Fd made(::openat(to(), n, DirFlags));
        if (!made.ok()) {
            fail(place, errno);
            return TreeWalker::Go::Stop;
        }
        m_made.push_back({ std::move(made), held });
        return TreeWalker::Go::Into;
    }

    bool leave(const TreeWalker::Place &, int) override
    {
        keepModeAndTimes(m_made.back().fd.get(), m_made.back().held);
        m_made.pop_back();
        Sys::Yield();
        return true;
    }

    bool other(const TreeWalker::Place &at) override
    {
        return topGit(at) || copyEntry(at.folder, at.entry, name(at.below), false);
    }

    // A folder that kept changing while looked at is passed over.
    bool unopened(const TreeWalker::Place &at, TreeWalker::Unopened why, int err) override
    {
        if (why == TreeWalker::Unopened::KeptChanging)
            return true;
        return fail(name(at.below), why == TreeWalker::Unopened::TooDeep ? ELOOP : err);
    }

private:
    struct Made
    {
        Fd fd;
        struct stat held; // of the folder copied, when it was entered
    };

    static bool topGit(const TreeWalker::Place &at)
    {
        return at.depth == 0
            && name(at.entry.name).compare(QLatin1String(".git"), Qt::CaseInsensitive) == 0;
    }

    // Where the entries met now go.
    int to() const { return m_made.empty() ? m_to : m_made.back().fd.get(); }

    bool fail(const QString &place, int err)
    {
        error = QStringLiteral("Unable to copy %1: %2")
                    .arg(place, QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }

    // A file, link or other entry but a folder. One that changed between its look and its
    // opening is looked at once more and taken as it is then (a file swapped for a link is a
    // link); one that keeps changing, is gone, or is a folder by then, is passed over.
    bool copyEntry(int from, const HeldEntry &entry, const QString &place, bool retried)
    {
        const char *n = entry.name.c_str();
        if (S_ISREG(entry.st.st_mode)) {
            struct stat held;
            Fd in(TreeWalker::openRegularFile(from, n, &held));
            if (!in.ok()) {
                const int err = errno;
                if (err == EINVAL || err == ENOENT)
                    return true; // no longer a file, or gone
                if (err != ELOOP && err != ENOTDIR && err != ENXIO)
                    return fail(place, err);
                if (retried)
                    return true;
                HeldEntry now { entry.name, {} };
                if (::fstatat(from, n, &now.st, AT_SYMLINK_NOFOLLOW) != 0)
                    return errno == ENOENT ? true : fail(place, errno);
                return S_ISDIR(now.st.st_mode) || copyEntry(from, now, place, true);
            }
            Fd out(::openat(to(), n, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!out.ok())
                return errno == EEXIST ? true : fail(place, errno);
            if (!copyBytes(in.get(), out.get()))
                return fail(place, errno);
            keepModeAndTimes(out.get(), held);
            return true;
        }
        if (S_ISLNK(entry.st.st_mode)) {
            std::string target;
            if (!readLink(from, n, &target))
                return true; // gone or changed since the look
            if (::symlinkat(target.c_str(), to(), n) != 0)
                return errno == EEXIST ? true : fail(place, errno);
            links << place;
            return true;
        }
        // Pipes, sockets and devices are nothing a site needs elsewhere.
        return true;
    }

    int m_to = -1;
    std::vector<Made> m_made; // the folders made on the way down, the last the deepest
};

// ---- The second pass: where each link leads -----------------------------------------------------

enum class Lead { Inside, Out, Loop };

// Follows a link of the staged copy, a part at a time, through the copy's own links (a folder
// of the program's, which no other account writes). An absolute target into the site folder
// (by its path as given or as the system resolves it) leads into the copy. at: where it leads,
// as parts below the copy's root.
Lead follow(const QString &staged, const QStringList &roots, const QString &place,
            const QString &target, QStringList *at)
{
    *at = parts(place);
    at->removeLast();
    QStringList todo;
    const auto begin = [&](const QString &spelled) {
        if (!spelled.startsWith(QLatin1Char('/'))) {
            todo = parts(spelled) + todo;
            return true;
        }
        const QString clean = QDir::cleanPath(spelled);
        for (const QString &root : roots) {
            if (!root.isEmpty() && (clean == root || clean.startsWith(root + QLatin1Char('/')))) {
                at->clear();
                todo = parts(clean.mid(root.size())) + todo;
                return true;
            }
        }
        return false;
    };
    if (!begin(target))
        return Lead::Out;
    int hops = 0;
    while (!todo.isEmpty()) {
        const QString part = todo.takeFirst();
        if (part == QLatin1String("..")) {
            if (at->isEmpty())
                return Lead::Out;
            at->removeLast();
            continue;
        }
        *at << part;
        const QByteArray path = QFile::encodeName(staged + QLatin1Char('/') + at->join(u'/'));
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            continue;
        std::string next;
        if (++hops > MaxHops || !readLink(AT_FDCWD, path.constData(), &next))
            return Lead::Loop;
        at->removeLast();
        if (!begin(name(next)))
            return Lead::Out;
    }
    return Lead::Inside;
}

// The target that leads from place to at, spelled as LinkStaysInside wants it.
QString relativeTarget(const QString &place, const QStringList &at)
{
    QStringList from = parts(place);
    from.removeLast();
    qsizetype common = 0;
    while (common < from.size() && common < at.size() && from.at(common) == at.at(common))
        ++common;
    QStringList steps;
    for (qsizetype i = common; i < from.size(); ++i)
        steps << QStringLiteral("..");
    steps += at.mid(common);
    return steps.isEmpty() ? QStringLiteral(".") : steps.join(u'/');
}

// ---- What a link out of the site leads to, read as an account that may read it anyway --------

struct Account
{
    bool usable = false;
    bool switchTo = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

// The site folder's owner, or the web server's account when root owns the folder. A program
// that does not run as root reads with its own account.
Account readerAccount(int site)
{
    Account account;
    if (::geteuid() != 0) {
        account.usable = true;
        return account;
    }
    struct stat st;
    if (::fstat(site, &st) != 0)
        return account;
    const passwd *pw = st.st_uid != 0
        ? ::getpwuid(st.st_uid)
        : ::getpwnam(QFile::encodeName(SitePermissions::WebServerUser()).constData());
    if (pw) {
        account.uid = pw->pw_uid;
        account.gid = pw->pw_gid;
        int count = 32;
        account.groups.resize(size_t(count));
        while (::getgrouplist(pw->pw_name, account.gid, account.groups.data(), &count) < 0)
            account.groups.resize(size_t(count));
        account.groups.resize(size_t(count));
    } else if (st.st_uid != 0) {
        // An owner without an account name: its own ids, no other groups.
        account.uid = st.st_uid;
        account.gid = st.st_gid;
    }
    account.usable = account.uid != 0;
    account.switchTo = true;
    return account;
}

// The stream from the reader: records of a kind byte, a name below what the link leads to
// ("" for that itself, 16-bit length first), and by kind:
//  'D' a folder, its mode (32 bits); 'F' a file, its mode, then chunks of a 32-bit length and
//  the bytes, ending with length 0 (Unreadable when the read failed midway); 'L' a link, its
//  target (16-bit length first); 'X' something the account could not read; 'E' the end.
constexpr uint32_t Unreadable = 0xffffffffu;

class Writer
{
public:
    explicit Writer(int fd)
        : m_fd(fd)
    { }
    void record(char kind, const std::string &below)
    {
        if (below.size() > 0xffff)
            _exit(3);
        const uint16_t size = uint16_t(below.size());
        put(&kind, 1);
        put(&size, sizeof size);
        put(below.data(), below.size());
    }
    void put(const void *data, size_t size)
    {
        if (!writeAll(m_fd, data, size))
            _exit(3); // the program stopped listening
    }

private:
    int m_fd;
};

void sendFile(Writer &out, int fd, const std::string &below, const struct stat &st)
{
    out.record('F', below);
    const uint32_t mode = st.st_mode & 0777;
    out.put(&mode, sizeof mode);
    static char block[1 << 16];
    while (true) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        const uint32_t size = got < 0 ? Unreadable : uint32_t(got);
        out.put(&size, sizeof size);
        if (got <= 0)
            return;
        out.put(block, size_t(got));
    }
}

// Sends what is below a held folder: every folder, file and link the account may read, and an
// 'X' for each it may not.
class Sender : public TreeWalker::Visitor
{
public:
    explicit Sender(Writer &out)
        : m_out(out)
    { }

    TreeWalker::Go enter(const TreeWalker::Place &at, int fd) override
    {
        struct stat held;
        if (::fstat(fd, &held) != 0) {
            m_out.record('X', at.below);
            return TreeWalker::Go::PassOver;
        }
        m_out.record('D', at.below);
        const uint32_t mode = held.st_mode & 0777;
        m_out.put(&mode, sizeof mode);
        return TreeWalker::Go::Into;
    }

    bool other(const TreeWalker::Place &at) override
    {
        const char *n = at.entry.name.c_str();
        if (at.entry.isFile()) {
            struct stat held;
            Fd file(TreeWalker::openRegularFile(at.folder, n, &held));
            if (!file.ok())
                m_out.record('X', at.below);
            else
                sendFile(m_out, file.get(), at.below, held);
        } else if (at.entry.isLink()) {
            std::string target;
            if (!readLink(at.folder, n, &target) || target.size() > 0xffff)
                return true;
            m_out.record('L', at.below);
            const uint16_t size = uint16_t(target.size());
            m_out.put(&size, sizeof size);
            m_out.put(target.data(), target.size());
        }
        return true;
    }

    bool unopened(const TreeWalker::Place &at, TreeWalker::Unopened, int) override
    {
        m_out.record('X', at.below);
        return true;
    }

    // A folder read in part would pass for one read whole.
    bool unlisted(const std::string &, int) override { return false; }

private:
    Writer &m_out;
};

// The child: takes the account, then reads what path leads to and sends it. Only system calls
// and the C++ library: nothing of the program's own state is touched after the fork.
[[noreturn]] void readAs(const Account &account, const char *path, int pipe, bool fileOnly)
{
    if (account.switchTo) {
        if (::setgroups(account.groups.size(), account.groups.data()) != 0
            || ::setgid(account.gid) != 0 || ::setuid(account.uid) != 0 || ::setuid(0) == 0)
            _exit(2);
    }
    Writer out(pipe);
    Fd top(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!top.ok() || ::fstat(top.get(), &st) != 0) {
        out.record('X', std::string());
    } else if (S_ISDIR(st.st_mode) && !fileOnly) {
        out.record('D', std::string());
        const uint32_t mode = st.st_mode & 0777;
        out.put(&mode, sizeof mode);
        Sender sender(out);
        // A walk that stopped short (a folder moved meanwhile, one that could not be listed)
        // sends no end: nothing of it passes for what the link leads to.
        if (!TreeWalker().walk(top.get(), sender))
            _exit(3);
    } else if (S_ISREG(st.st_mode)) {
        sendFile(out, top.get(), std::string(), st);
    } else {
        out.record('X', std::string());
    }
    out.record('E', std::string());
    _exit(0);
}

// The chunks of a file the reader sends, each handed to put. False when the stream broke off
// or put failed; whole false when the reader could read the file only in part.
template<typename Put>
bool receiveChunks(int pipe, bool *whole, Put put)
{
    *whole = true;
    std::vector<char> block;
    while (true) {
        uint32_t size = 0;
        if (!readAll(pipe, &size, sizeof size))
            return false;
        if (size == 0)
            return true;
        if (size == Unreadable) {
            *whole = false;
            return true;
        }
        if (size > (1u << 16))
            return false;
        block.resize(size);
        if (!readAll(pipe, block.data(), size) || !put(block.data(), size_t(size)))
            return false;
    }
}

// The program's side: what the reader sends goes into the staged copy at the link's place
// (parent folder held, the link's name), every name checked, nothing opened through a link.
class Receiver
{
public:
    Receiver(int pipe, int parent, const std::string &linkName, const QString &place,
             QStringList *leftOut)
        : m_pipe(pipe)
        , m_parent(parent)
        , m_linkName(linkName)
        , m_place(place)
        , m_leftOut(leftOut)
    { }

    // False when the stream broke off or held what no reader of a site sends.
    bool run()
    {
        for (int count = 0;; ++count) {
            if (count % 64 == 0)
                Sys::Yield();
            char kind = 0;
            std::string below;
            if (!readAll(m_pipe, &kind, 1) || !readName(&below))
                return false;
            if (kind == 'E')
                return true;
            std::vector<std::string> path;
            if (!split(below, &path))
                return false;
            const QString where = below.empty() ? m_place : m_place + u'/' + name(below);
            if (kind == 'X') {
                *m_leftOut << where;
                continue;
            }
            Fd folder = openParent(path);
            if (!folder.ok())
                return false;
            const char *n = path.back().c_str();
            if (kind == 'D') {
                uint32_t mode = 0;
                if (!readAll(m_pipe, &mode, sizeof mode)
                    || ::mkdirat(folder.get(), n, (mode & KeptMode) | 0700) != 0)
                    return false;
            } else if (kind == 'F') {
                if (!receiveFile(folder.get(), n, where))
                    return false;
            } else if (kind == 'L') {
                std::string target;
                if (!readName(&target))
                    return false;
                if (Extends_FolderItem::LinkStaysInside(where, name(target))) {
                    if (::symlinkat(target.c_str(), folder.get(), n) != 0)
                        return false;
                } else {
                    *m_leftOut << where;
                }
            } else {
                return false;
            }
        }
    }

private:
    bool readName(std::string *text)
    {
        uint16_t size = 0;
        if (!readAll(m_pipe, &size, sizeof size))
            return false;
        text->resize(size);
        return size == 0 || readAll(m_pipe, text->data(), size);
    }

    // The place's parts below the link's parent folder: the link's name, then the name sent.
    bool split(const std::string &below, std::vector<std::string> *path) const
    {
        path->push_back(m_linkName);
        if (below.empty())
            return true;
        size_t from = 0;
        while (true) {
            const size_t slash = below.find('/', from);
            const std::string part = below.substr(from, slash - from);
            if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos)
                return false;
            path->push_back(part);
            if (slash == std::string::npos)
                return path->size() <= size_t(MaxDepth) + 1;
            from = slash + 1;
        }
    }

    Fd openParent(const std::vector<std::string> &path) const
    {
        Fd at(::dup(m_parent));
        for (size_t i = 0; at.ok() && i + 1 < path.size(); ++i)
            at = Fd(::openat(at.get(), path[i].c_str(), DirFlags));
        return at;
    }

    bool receiveFile(int folder, const char *n, const QString &where)
    {
        uint32_t mode = 0;
        if (!readAll(m_pipe, &mode, sizeof mode))
            return false;
        Fd out(::openat(folder, n, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.ok())
            return false;
        bool whole = false;
        if (!receiveChunks(m_pipe, &whole, [&](const char *data, size_t size) {
                return writeAll(out.get(), data, size);
            }))
            return false;
        if (!whole) {
            // Read only in part: not packed half.
            out = Fd();
            ::unlinkat(folder, n, 0);
            *m_leftOut << where;
            return true;
        }
        [[maybe_unused]] const int moded = ::fchmod(out.get(), mode & KeptMode);
        return true;
    }

    int m_pipe;
    int m_parent;
    std::string m_linkName;
    QString m_place;
    QStringList *m_leftOut;
};

// Runs the reader as the account on from, and hands its stream to receive. False when the
// stream was not taken whole or the reader did not end well.
template<typename Receive>
bool runReader(const Account &account, const QByteArray &from, bool fileOnly, Receive receive)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        readAs(account, from.constData(), ends[1], fileOnly);
    }
    ::close(ends[1]);
    Fd pipe(ends[0]);
    if (pid < 0)
        return false;
    const bool received = receive(pipe.get());
    if (!received)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return received && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads what from leads to, as the account, into at (a new entry of a folder of the program's
// own); place names it in leftOut. With fileOnly, only a file is read. False when nothing came
// (the account may not read it, or the reader failed).
bool readInto(const Account &account, const QByteArray &from, const QString &at,
              const QString &place, bool fileOnly, QStringList *leftOut)
{
    const QFileInfo link(at);
    Fd parent(::open(QFile::encodeName(link.absolutePath()).constData(), DirFlags));
    if (!parent.ok())
        return false;
    const std::string linkName = QFile::encodeName(link.fileName()).toStdString();
    QStringList notRead;
    const bool whole = runReader(account, from, fileOnly, [&](int pipe) {
        return Receiver(pipe, parent.get(), linkName, place, &notRead).run();
    });
    if (!whole || notRead.contains(place)) {
        // Nothing half-read stays.
        if (QFileInfo(at).isDir() && !QFileInfo(at).isSymLink())
            QDir(at).removeRecursively();
        else
            QFile::remove(at);
        return false;
    }
    *leftOut << notRead;
    return true;
}

// Reads the file from leads to, as the account, into text. False when no whole file came.
bool readBytes(const Account &account, const QByteArray &from, QByteArray *text)
{
    const auto record = [](int pipe, char *kind) {
        uint16_t size = 0;
        return readAll(pipe, kind, 1) && readAll(pipe, &size, sizeof size) && size == 0;
    };
    return runReader(account, from, true, [&](int pipe) {
        char kind = 0;
        uint32_t mode = 0;
        bool whole = false;
        if (!record(pipe, &kind) || kind != 'F' || !readAll(pipe, &mode, sizeof mode)
            || !receiveChunks(pipe, &whole,
                              [&](const char *data, size_t size) {
                                  text->append(data, qsizetype(size));
                                  return true;
                              })
            || !whole)
            return false;
        return record(pipe, &kind) && kind == 'E';
    });
}

// Brings what the site's link at place leads to into the staged copy in its stead.
bool bringIn(const Account &account, const QString &site, const QString &staged,
             const QString &place, QStringList *leftOut)
{
    return readInto(account, QFile::encodeName(site + u'/' + place), staged + u'/' + place, place,
                    false, leftOut);
}

bool copySite(const QString &site, const QString &dest, QStringList *leftOut, QString *error,
              LeavingCopy::LinksOut linksOut)
{
    const bool keepOut = linksOut == LeavingCopy::LinksOut::Kept;
    Fd from(::open(QFile::encodeName(site).constData(), DirFlags));
    Fd to(::open(QFile::encodeName(dest).constData(), DirFlags));
    if (!from.ok() || !to.ok()) {
        *error = QStringLiteral("Unable to copy %1: %2")
                     .arg(Extends_FolderItem::ShellSafePath(from.ok() ? dest : site),
                          QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    Copier copier;
    if (!copier.copy(from.get(), to.get())) {
        *error = copier.error;
        return false;
    }

    const QStringList roots = { QDir::cleanPath(QFileInfo(site).absoluteFilePath()),
                                QFileInfo(site).canonicalFilePath() };
    const Account account = keepOut ? Account() : readerAccount(from.get());
    for (const QString &place : std::as_const(copier.links)) {
        const QString staged = dest + u'/' + place;
        const QByteArray native = QFile::encodeName(staged);
        std::string spelled;
        if (!readLink(AT_FDCWD, native.constData(), &spelled))
            continue;
        const QString target = name(spelled);
        QStringList at;
        const Lead lead = follow(dest, roots, place, target, &at);
        const bool staysAsSpelled = Extends_FolderItem::LinkStaysInside(place, target);
        if (lead == Lead::Inside) {
            if (staysAsSpelled)
                continue;
            ::unlink(native.constData());
            if (::symlink(QFile::encodeName(relativeTarget(place, at)).constData(),
                          native.constData())
                != 0)
                *leftOut << place;
        } else if (lead == Lead::Loop) {
            if (staysAsSpelled || keepOut)
                continue; // leads nowhere, but nowhere else either
            ::unlink(native.constData());
            *leftOut << place;
        } else if (!keepOut) {
            ::unlink(native.constData());
            if (!account.usable || !bringIn(account, site, dest, place, leftOut))
                *leftOut << place;
        }
    }
    leftOut->removeDuplicates();
    leftOut->sort();
    return true;
}

// Reads one file of the site (file: its path below the site folder) into text, or, without
// text, into a new file at dest: opened through the site's folders held open, following no
// link; a file reached through a link is read by the reader with the site's own rights.
bool oneFile(const QString &site, const QString &file, const QString &dest, QByteArray *text,
             QString *error)
{
    const QString root = QDir::cleanPath(QFileInfo(site).absoluteFilePath());
    const QString path = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    const QString shown = QFileInfo(path).fileName();
    const QStringList steps = parts(path.mid(root.size() + 1));
    if (!path.startsWith(root + u'/') || steps.isEmpty() || steps.contains(QStringLiteral(".."))) {
        *error = QStringLiteral("Unable to read %1: it is not in the site's folder.")
                     .arg(Extends_FolderItem::ShellSafePath(path));
        return false;
    }
    const auto failed = [&](int err) {
        *error = QStringLiteral("Unable to read the site's %1: %2")
                     .arg(shown, QString::fromLocal8Bit(std::strerror(err)));
        return false;
    };
    Fd top(::open(QFile::encodeName(root).constData(), DirFlags));
    if (!top.ok())
        return failed(errno);
    Fd at(::dup(top.get()));
    int err = at.ok() ? 0 : errno;
    for (qsizetype i = 0; err == 0 && i + 1 < steps.size(); ++i) {
        Fd next(::openat(at.get(), QFile::encodeName(steps.at(i)).constData(), DirFlags));
        if (!next.ok())
            err = errno;
        at = std::move(next);
    }
    Fd in;
    if (err == 0) {
        in = Fd(::openat(at.get(), QFile::encodeName(steps.last()).constData(), FileFlags));
        if (!in.ok())
            err = errno;
    }
    if (err == 0) {
        struct stat held;
        if (::fstat(in.get(), &held) != 0)
            return failed(errno);
        if (!S_ISREG(held.st_mode))
            return failed(EINVAL);
        if (text) {
            text->clear();
            static std::vector<char> block(1 << 16);
            while (true) {
                const ssize_t got = ::read(in.get(), block.data(), block.size());
                if (got < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                if (got < 0)
                    return failed(errno);
                if (got == 0)
                    return true;
                text->append(block.data(), qsizetype(got));
            }
        }
        const QByteArray target = QFile::encodeName(dest);
        Fd out(
            ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.ok())
            return failed(errno);
        if (!copyBytes(in.get(), out.get())) {
            const int why = errno;
            ::unlink(target.constData());
            return failed(why);
        }
        keepModeAndTimes(out.get(), held);
        return true;
    }
    if (err != ELOOP && err != ENOTDIR)
        return failed(err);

    // Through a link, wherever it leads: read as the site's own account would read it.
    const Account account = readerAccount(top.get());
    QStringList notRead;
    bool read = false;
    if (account.usable) {
        if (text) {
            text->clear();
            read = readBytes(account, QFile::encodeName(path), text);
        } else {
            read = readInto(account, QFile::encodeName(path), dest, shown, true, &notRead)
                && notRead.isEmpty();
        }
    }
    if (!read) {
        *error = QStringLiteral("Unable to read the site's %1: it is a link to a file that the "
                                "site's own account may not read.")
                     .arg(shown);
        return false;
    }
    return true;
}

} // namespace leaving
} // namespace

bool LeavingCopy::copy(const QString &site, const QString &dest, QStringList *leftOut,
                       QString *error, LinksOut linksOut)
{
    return leaving::copySite(site, dest, leftOut, error, linksOut);
}

bool LeavingCopy::copyFile(const QString &site, const QString &file, const QString &dest,
                           QString *error)
{
    return leaving::oneFile(site, file, dest, nullptr, error);
}

bool LeavingCopy::readFile(const QString &site, const QString &file, QByteArray *text,
                           QString *error)
{
    return leaving::oneFile(site, file, QString(), text, error);
}
