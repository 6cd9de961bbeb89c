/*
 * Deletes folder trees through descriptors and never follows a symbolic link. openFolderNoLinks
 * walks a path down from the root. removeTree lists a folder through namesIn, recurses into its
 * subfolders, unlinks everything else and then removes the folder itself.
 */
#include "TreeRemoval.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace TreeRemoval {

int openFolderNoLinks(const QString &path)
{
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Each part is opened below the previous one with O_NOFOLLOW, so a link anywhere on the path
    // fails the walk.
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (fd < 0)
            return -1;
        const int next = ::openat(fd, QFile::encodeName(part).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved so that close cannot overwrite the reason openat failed.
        const int err = errno;
        ::close(fd);
        fd = next;
        errno = err;
    }
    return fd;
}

std::vector<std::string> namesIn(int folder)
{
    std::vector<std::string> names;
    // fdopendir takes over the descriptor it is given; the duplicate keeps the caller's descriptor
    // open after closedir.
    const int own = ::dup(folder);
    DIR *dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return names;
    }
    while (const dirent *d = ::readdir(dir)) {
        const std::string n(d->d_name);
        if (n != "." && n != "..")
            names.push_back(n);
    }
    ::closedir(dir);
    return names;
}

bool removeTree(int at, const char *name, const struct stat *expected)
{
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    struct stat st;
    // The folder opened must be the one the parent's fstatat saw; any other was put there in
    // between.
    if (expected
        && (::fstat(fd, &st) != 0 || st.st_dev != expected->st_dev
            || st.st_ino != expected->st_ino)) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    for (const std::string &entry : namesIn(fd)) {
        if (::fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            ok = removeTree(fd, entry.c_str(), &st) && ok;
        else if (::unlinkat(fd, entry.c_str(), 0) != 0 && errno != ENOENT)
            ok = false;
    }
    ::close(fd);
    // A folder already gone counts as removed; a failed removal gives false whatever ok was.
    return ::unlinkat(at, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? ok : false;
}

} // namespace TreeRemoval
