#include "TreeWalker.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <numeric>

namespace util {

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
    if (::fstat(fd.get(), held) != 0)
        return -1;
    if (!S_ISREG(held->st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return fd.release();
}

bool TreeWalker::walk(int folder, Visitor &visitor) const
{
    return walkFolder(folder, std::string(), 0, visitor);
}

bool TreeWalker::walkFolder(int folder, const std::string &below, int depth, Visitor &visitor) const
{
    std::vector<HeldEntry> entries;
    if (!entriesIn(folder, m_order, &entries) && !visitor.unlisted(below, errno))
        return false;
    for (HeldEntry &entry : entries) {
        const std::string path = below.empty() ? entry.name : below + '/' + entry.name;
        if (!visit(folder, entry, path, depth, visitor))
            return false;
    }
    return true;
}

bool TreeWalker::visit(int folder, HeldEntry &entry, const std::string &below, int depth,
                       Visitor &visitor) const
{
    for (bool lookedAgain = false;; lookedAgain = true) {
        const Place place { folder, entry, below, depth };
        if (!entry.isFolder())
            return visitor.other(place);
        if (depth >= m_maxDepth)
            return visitor.unopened(place, Unopened::TooDeep, ELOOP);
        HeldFd sub(openFolderAsListed(folder, entry.name.c_str(), entry.st));
        if (sub.ok()) {
            const Go go = visitor.enter(place, sub.get());
            if (go != Go::Into)
                return go == Go::PassOver;
            return walkFolder(sub.get(), below, depth + 1, visitor)
                && visitor.leave(place, sub.get());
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
