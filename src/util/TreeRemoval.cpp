#include "util/TreeRemoval.h"

#include "util/TreeWalker.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace TreeRemoval {

namespace removal {

// Everything below a held folder goes, entries first; a folder only as the one listed (a link
// put in its place is removed as the link it is, never followed).
class Remover : public util::TreeWalker::Visitor
{
public:
    bool ok = true;

    bool leave(const util::TreeWalker::Place &place, int) override
    {
        gone(::unlinkat(place.folder, place.entry.name.c_str(), AT_REMOVEDIR));
        return true;
    }

    bool other(const util::TreeWalker::Place &place) override
    {
        gone(::unlinkat(place.folder, place.entry.name.c_str(), 0));
        return true;
    }

    bool unopened(const util::TreeWalker::Place &, util::TreeWalker::Unopened, int) override
    {
        ok = false;
        return true;
    }

private:
    void gone(int rc)
    {
        if (rc != 0 && errno != ENOENT)
            ok = false;
    }
};

} // namespace removal

int openFolderNoLinks(const QString &path)
{
    return util::TreeWalker::openFolderNoLinks(QFile::encodeName(path).constData());
}

std::vector<std::string> namesIn(int folder)
{
    return util::TreeWalker::namesIn(folder);
}

bool removeTree(int at, const char *name, const struct stat *expected)
{
    removal::Remover remover;
    {
        const util::HeldFd fd(::openat(at, name, util::TreeWalker::FolderFlags));
        if (!fd.ok())
            return errno == ENOENT;
        struct stat st;
        if (expected && (::fstat(fd.get(), &st) != 0 || !util::TreeWalker::same(st, *expected)))
            return false;
        // As deep as descriptors allow: what the program made goes whole.
        util::TreeWalker(util::TreeWalker::Order::AsListed, INT_MAX).walk(fd.get(), remover);
    }
    const bool gone = ::unlinkat(at, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
    return gone && remover.ok;
}

bool removeItem(const QString &path)
{
    const QFileInfo info(path);
    const util::HeldFd parent(::open(QFile::encodeName(info.absolutePath()).constData(),
                                     O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.ok())
        return errno == ENOENT;
    const QByteArray name = QFile::encodeName(info.fileName());
    struct stat st;
    if (::fstatat(parent.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent.get(), name.constData(), 0) == 0 || errno == ENOENT;
    if (removeTree(parent.get(), name.constData(), &st))
        return true;
    if (errno == 0)
        errno = ENOTEMPTY;
    return false;
}

} // namespace TreeRemoval
