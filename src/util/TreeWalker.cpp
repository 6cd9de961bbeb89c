/*
 * Walks a folder tree through descriptors without following links, and reaches, reads and replaces
 * single files below a held folder the same way. walk lists each folder, takes each entry's own
 * status, opens a subfolder only while it is still the one listed, and hands every entry to a
 * Visitor that decides whether to go in and whether to go on. A stack of levels keeps the way
 * down; only a bounded number of their descriptors stay open, and one let go is reached again
 * through ".." and checked by device and inode.
 */
#include "TreeWalker.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <numeric>
#include <sys/resource.h>

namespace util {

// Always starts at the root, so a relative path is taken from there too; an empty path gives the
// root itself, and "/a//b/" opens "a" then "b".
int TreeWalker::openFolderNoLinks(const char *path)
{
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char *at = path;
    while (fd >= 0 && *at) {
        while (*at == '/')
            ++at;
        const char *end = std::strchr(at, '/');
        const std::string part(at, end ? size_t(end - at) : std::strlen(at));
        at += part.size();
        if (part.empty())
            break;
        const int next = ::openat(fd, part.c_str(), FolderFlags);
        // Kept across close so a failing part returns -1 with the error of its own open.
        const int err = errno;
        ::close(fd);
        fd = next;
        errno = err;
    }
    return fd;
}

bool TreeWalker::namesIn(int folder, std::vector<std::string> *names)
{
    names->clear();
    const int own = ::dup(folder); // the listing takes its descriptor and closes it
    if (own < 0)
        return false;
    DIR *dir = ::fdopendir(own);
    if (!dir) {
        const int err = errno;
        ::close(own);
        errno = err;
        return false;
    }
    ::rewinddir(dir);
    // readdir returns null both at the end and on an error; errno, cleared before each call, tells
    // them apart.
    errno = 0;
    while (const dirent *d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
            names->emplace_back(d->d_name);
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    errno = err;
    return err == 0;
}

std::vector<std::string> TreeWalker::namesIn(int folder)
{
    std::vector<std::string> names;
    namesIn(folder, &names);
    return names;
}

bool TreeWalker::entriesIn(int folder, Order order, std::vector<HeldEntry> *entries)
{
    entries->clear();
    std::vector<std::string> names;
    const bool whole = namesIn(folder, &names);
    const int err = errno;
    if (order == Order::Fixed) {
        std::vector<QString> shown;
        shown.reserve(names.size());
        for (const std::string &n : names)
            shown.push_back(QFile::decodeName(QByteArray::fromStdString(n)));
        std::vector<size_t> index(names.size());
        std::iota(index.begin(), index.end(), size_t(0));
        // Case-insensitive, with ties broken by exact comparison so the order is total: "b", "a",
        // "A" sort as "A", "a", "b".
        std::sort(index.begin(), index.end(), [&](size_t a, size_t b) {
            const int c = QString::compare(shown[a], shown[b], Qt::CaseInsensitive);
            return c != 0 ? c < 0 : shown[a] < shown[b];
        });
        std::vector<std::string> sorted;
        sorted.reserve(names.size());
        for (size_t i : index)
            sorted.push_back(std::move(names[i]));
        names = std::move(sorted);
    }
    entries->reserve(names.size());
    for (std::string &n : names) {
        HeldEntry entry { std::move(n), {} };
        // An entry gone between the listing and its status is left out without an error.
        if (::fstatat(folder, entry.name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) == 0)
            entries->push_back(std::move(entry));
    }
    errno = err;
    return whole;
}

int TreeWalker::openFolderAsListed(int at, const char *name, const struct stat &listed)
{
    HeldFd fd(::openat(at, name, FolderFlags));
    if (!fd.ok())
        return -1;
    struct stat held;
    if (::fstat(fd.get(), &held) != 0)
        return -1;
    // A folder swapped for another since it was listed fails with ESTALE, its descriptor closed.
    if (!same(held, listed)) {
        errno = ESTALE;
        return -1;
    }
    return fd.release();
}

int TreeWalker::openRegularFile(int at, const char *name, struct stat *held, int extraFlags)
{
    HeldFd fd(::openat(at, name, FileFlags | extraFlags));
    if (!fd.ok())
        return -1;
    // The status comes from the descriptor, not the name again, so the check is on the very file
    // held; anything but a regular file gives EINVAL.
    if (::fstat(fd.get(), held) != 0)
        return -1;
    if (!S_ISREG(held->st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return fd.release();
}

namespace {

// Puts the parts of a path in front of the parts still to take, in their order.
void takeFirst(const std::string &path, std::vector<std::string> *todo)
{
    // Empty parts and "." are dropped, ".." is kept: "x/./../y/" gives x, .., y, put in reverse so
    // that x is taken first.
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= path.size()) {
        const size_t slash = std::min(path.find('/', from), path.size());
        std::string part = path.substr(from, slash - from);
        from = slash + 1;
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
    }
    // todo is taken from its back.
    todo->insert(todo->end(), parts.rbegin(), parts.rend());
}

bool writeAll(int fd, const char *at, size_t size)
{
    // A short write goes on from where it stopped and EINTR retries; any other error returns false
    // with write's errno.
    while (size > 0) {
        const ssize_t put = ::write(fd, at, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return false;
        at += put;
        size -= size_t(put);
    }
    return true;
}

} // namespace

int TreeWalker::openFileBelow(int at, const std::string &relative, struct stat *held,
                              HeldFd *folder, std::string *name)
{
    // Example: "conf/my.cnf" where my.cnf is a link to "../shared/my.cnf": conf is held, my.cnf
    // fails to open, the target's parts go in front, ".." drops conf, and shared/my.cnf is opened.
    std::vector<std::string> todo;
    takeFirst(relative, &todo);
    if (todo.empty()) {
        errno = EINVAL;
        return -1;
    }
    // The held folders from at down to the one the next part is in.
    std::vector<HeldFd> way;
    // Opened afresh so every descriptor on the way belongs to this call and at stays the caller's.
    way.emplace_back(::openat(at, ".", FolderFlags));
    if (!way.back().ok())
        return -1;
    int links = 0;
    while (!todo.empty()) {
        const std::string part = std::move(todo.back());
        todo.pop_back();
        if (part == "..") {
            if (way.size() == 1) {
                errno = ELOOP; // above the folder held
                return -1;
            }
            way.pop_back();
            continue;
        }
        const int here = way.back().get();
        const bool last = todo.empty();
        HeldFd fd(last ? openRegularFile(here, part.c_str(), held)
                       : ::openat(here, part.c_str(), FolderFlags));
        if (fd.ok() && !last) {
            way.push_back(std::move(fd));
            continue;
        }
        // On ENOENT for the last part the folder it would be in and its name are handed out too,
        // with errno left as ENOENT, so a caller can make the file there.
        if (fd.ok() || (last && errno == ENOENT)) {
            const int err = errno;
            if (folder)
                *folder = std::move(way.back());
            if (name)
                *name = part;
            errno = err;
            return fd.release();
        }
        // A link is taken a part at a time from the held folder it is in, and only while it
        // stays below the folder held: never by the system, never out.
        const int err = errno;
        struct stat st;
        // Only a failure a link would give, ELOOP or ENOTDIR, on an entry that is a link is taken
        // further; any other error is returned as it is.
        if ((err != ELOOP && err != ENOTDIR)
            || ::fstatat(here, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISLNK(st.st_mode)) {
            errno = err;
            return -1;
        }
        char target[4096];
        const ssize_t n = ::readlinkat(here, part.c_str(), target, sizeof target);
        // An empty target, one that fills the whole buffer and may be cut, an absolute one, or
        // more than 40 links in one call end with ELOOP.
        if (n <= 0 || size_t(n) >= sizeof target || target[0] == '/' || ++links > 40) {
            errno = ELOOP;
            return -1;
        }
        takeFirst(std::string(target, size_t(n)), &todo);
    }
    // Reached when the last part is "..", as in "a/..", which leaves no file to open.
    errno = EINVAL;
    return -1;
}

bool TreeWalker::readFileBelow(int at, const std::string &relative, std::string *bytes)
{
    bytes->clear();
    struct stat held;
    HeldFd fd(openFileBelow(at, relative, &held));
    if (!fd.ok())
        return false;
    char block[1 << 16];
    while (true) {
        const ssize_t got = ::read(fd.get(), block, sizeof block);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // On a read error bytes keeps what was read before it.
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        bytes->append(block, size_t(got));
    }
}

bool TreeWalker::replaceFileBelow(int at, const std::string &relative, const std::string &bytes,
                                  mode_t newMode)
{
    struct stat old;
    HeldFd folder;
    std::string name;
    // The file is replaced by a new one renamed over it within the same held folder, so the name
    // gives the old bytes or the new, never a part of them.
    HeldFd existing(openFileBelow(at, relative, &old, &folder, &name));
    // None there yet: made in the folder it would be in, reached as any other.
    if (!existing.ok() && (errno != ENOENT || !folder.ok()))
        return false;
    // A new name beside it, made here and nowhere else.
    static std::atomic<unsigned> made { 0 };
    std::string temporary;
    HeldFd out;
    // O_EXCL with O_NOFOLLOW never reuses or follows an existing name; a taken name is tried again
    // with the next count, up to 100 times, and any other error ends at once.
    for (int attempt = 0; attempt < 100 && !out.ok(); ++attempt) {
        temporary = '.' + name.substr(0, 180) + ".wfm-" + std::to_string(::getpid()) + '-'
            + std::to_string(made++) + '-' + std::to_string(std::time(nullptr));
        out = HeldFd(::openat(folder.get(), temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.ok() && errno != EEXIST)
            return false;
    }
    if (!out.ok())
        return false;
    // Only the permission bits carry over: an existing file's, or newMode's for a new one; setuid,
    // setgid and sticky bits are dropped.
    const mode_t mode = existing.ok() ? old.st_mode & 0777 : newMode & 0777;
    // The data is synced before the rename; a chown refused with EPERM leaves the caller as owner
    // and does not fail the replacement.
    bool ok = writeAll(out.get(), bytes.data(), bytes.size()) && ::fsync(out.get()) == 0
        && (!existing.ok() || ::fchown(out.get(), old.st_uid, old.st_gid) == 0 || errno == EPERM)
        && ::fchmod(out.get(), mode) == 0;
    if (ok && ::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) == 0)
        return true;
    // On any failure the temporary file is removed and the error that caused it is returned.
    const int err = errno;
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    errno = err;
    return false;
}

int TreeWalker::heldAtMost()
{
    struct rlimit limit;
    // A quarter of the soft limit of open files, kept between 8 and MaxDepth: a limit of 1024
    // gives 256 unless MaxDepth is smaller; an error or no limit gives MaxDepth.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return MaxDepth;
    return int(std::clamp<rlim_t>(limit.rlim_cur / 4, 8, MaxDepth));
}

namespace {

// A folder on the way down from the folder walked (the first), and how far its entries went.
struct Level
{
    std::vector<HeldEntry> entries;
    size_t next = 0; // the entry to hand on next
    HeldFd held; // let go when the way down holds enough (never held for the first)
    dev_t device = 0; // which folder it is, to be sure of it on the way back up
    ino_t inode = 0;
    size_t pathSize = 0; // its path: the walk's path cut to this size
};

} // namespace

bool TreeWalker::walk(int folder, Visitor &visitor) const
{
    // Level 0 is the folder given, held by the caller and never closed here.
    const size_t most = size_t(heldAtMost());
    std::string path; // of the entry at hand; each level's is the start of it
    std::vector<Level> levels(1);
    size_t firstHeld = 1; // the levels from 1 to just before this one have let their folder go
    const auto fdOf = [&](size_t level) { return level == 0 ? folder : levels[level].held.get(); };
    // A listing that fails partway is still walked as far as it got when unlisted answers true.
    if (!entriesIn(folder, m_order, &levels[0].entries) && !visitor.unlisted(path, errno))
        return false;
    if (!visitor.listed(path, folder, levels[0].entries))
        return false;
    while (true) {
        const size_t depth = levels.size() - 1;
        if (levels[depth].next < levels[depth].entries.size()) {
            Level &level = levels[depth];
            HeldEntry &entry = level.entries[level.next++];
            // Cut back to this level's own path before the name is added, so path names the entry
            // at hand relative to the walked folder.
            path.resize(level.pathSize);
            if (depth > 0)
                path += '/';
            path += entry.name;
            HeldFd into;
            if (!visit(fdOf(depth), entry, path, int(depth), visitor, &into))
                return false;
            if (!into.ok())
                continue;
            Level below;
            below.held = std::move(into);
            below.device = entry.st.st_dev; // the folder opened was the one looked at
            below.inode = entry.st.st_ino;
            below.pathSize = path.size();
            const bool whole = entriesIn(below.held.get(), m_order, &below.entries);
            const int err = errno;
            levels.push_back(std::move(below));
            // With most 8, pushing the tenth level leaves nine held beside level 0, so level 1
            // lets go and firstHeld becomes 2: at most 8 stay held on the way down.
            if (levels.size() - firstHeld > most)
                levels[firstHeld++].held = HeldFd();
            if (!whole && !visitor.unlisted(path, err))
                return false;
            if (!visitor.listed(path, levels.back().held.get(), levels.back().entries))
                return false;
            continue;
        }
        if (depth == 0)
            return true;
        // Back up to the folder this one lies in.
        path.resize(levels[depth].pathSize);
        // A parent let go is opened again through ".." of the folder being left and must have the
        // device and inode it had when entered; otherwise lostWayUp gets ESTALE, or the open's
        // error.
        if (depth - 1 >= 1 && depth - 1 < firstHeld) {
            HeldFd up(::openat(levels[depth].held.get(), "..", FolderFlags));
            struct stat st;
            if (!up.ok() || ::fstat(up.get(), &st) != 0 || st.st_dev != levels[depth - 1].device
                || st.st_ino != levels[depth - 1].inode) {
                visitor.lostWayUp(path, up.ok() ? ESTALE : errno);
                return false;
            }
            levels[depth - 1].held = std::move(up);
            // The levels above it stay let go until the walk comes back up to them.
            firstHeld = depth - 1;
        }
        const Level &above = levels[depth - 1];
        // above.next - 1 is the entry just visited, the folder now left; leave also gets that
        // folder's own descriptor, closed when its level pops.
        const Place place { fdOf(depth - 1), above.entries[above.next - 1], path, int(depth - 1) };
        const bool go = visitor.leave(place, levels[depth].held.get());
        levels.pop_back();
        if (!go)
            return false;
    }
}

bool TreeWalker::visit(int folder, HeldEntry &entry, const std::string &below, int depth,
                       Visitor &visitor, HeldFd *into) const
{
    // Runs at most twice: an open failing with ELOOP, ENOTDIR or ESTALE takes the entry's status
    // again and handles it as what it now is; a second such failure is KeptChanging.
    for (bool lookedAgain = false;; lookedAgain = true) {
        const Place place { folder, entry, below, depth };
        if (!entry.isFolder())
            return visitor.other(place);
        if (depth >= m_maxDepth)
            return visitor.unopened(place, Unopened::TooDeep, ELOOP);
        HeldFd sub(openFolderAsListed(folder, entry.name.c_str(), entry.st));
        if (sub.ok()) {
            const Go go = visitor.enter(place, sub.get());
            if (go == Go::Into)
                *into = std::move(sub);
            // Into hands the descriptor on and the walk goes in; Stop ends the walk; any other
            // answer leaves the folder unentered and closes it.
            return go != Go::Stop;
        }
        const int err = errno;
        if (err == ENOENT)
            return true; // gone since the listing
        if (err != ELOOP && err != ENOTDIR && err != ESTALE)
            return visitor.unopened(place, Unopened::Failed, err);
        if (lookedAgain)
            return visitor.unopened(place, Unopened::KeptChanging, err);
        // Swapped since the listing: taken as what it is now, never followed.
        if (::fstatat(folder, entry.name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? true : visitor.unopened(place, Unopened::Failed, errno);
    }
}

} // namespace util
