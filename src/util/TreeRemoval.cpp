#include "util/TreeRemoval.h"

#include "util/TreeWalker.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace TreeRemoval {

namespace removal {

// Everything below a held folder goes, entries first; a folder only as the one listed (a link
// put in its place is removed as the link it is, never followed). What cannot go stays, and the
// rest goes on; the first of it is noted, or where the way back up was lost, which ends the walk.
class Remover : public util::TreeWalker::Visitor
{
public:
    int err = 0; // none when all went
    std::string where; // below the folder removed
    bool lost = false;

    bool leave(const util::TreeWalker::Place &place, int) override
    {
        gone(place, ::unlinkat(place.folder, place.entry.name.c_str(), AT_REMOVEDIR));
        return true;
    }

    bool other(const util::TreeWalker::Place &place) override
    {
        gone(place, ::unlinkat(place.folder, place.entry.name.c_str(), 0));
        return true;
    }

    bool unopened(const util::TreeWalker::Place &place, util::TreeWalker::Unopened,
                  int error) override
    {
        note(place.below, error);
        return true;
    }

    bool unlisted(const std::string &below, int error) override
    {
        note(below, error);
        return true;
    }

    void lostWayUp(const std::string &below, int error) override
    {
        err = 0;
        note(below, error);
        lost = true;
    }

private:
    void gone(const util::TreeWalker::Place &place, int rc)
    {
        if (rc != 0 && errno != ENOENT)
            note(place.below, errno);
    }

    void note(const std::string &below, int error)
    {
        if (err != 0)
            return;
        err = error != 0 ? error : EIO;
        where = below;
    }
};

// A place below the folder removed as the user reads it: a path too long to read is told by
// its last name and its depth.
QString shown(const std::string &below)
{
    const QString path = QFile::decodeName(QByteArray::fromStdString(below));
    if (path.size() <= 160)
        return path;
    QString last = path.section(QLatin1Char('/'), -1);
    if (last.size() > 60)
        last = last.left(60) + QChar(0x2026);
    return QChar(0x2026) + QLatin1Char('/') + last
        + QStringLiteral(" (%1 folders down)").arg(path.count(QLatin1Char('/')) + 1);
}

QString systemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString leftBy(const Remover &remover)
{
    const QString where = shown(remover.where);
    if (remover.lost && remover.err == ESTALE)
        return QStringLiteral("the folder ") + where
            + QStringLiteral(" in it was moved elsewhere while it was being removed, so the "
                             "removal stopped there; what is left of it stays in place.");
    if (remover.lost)
        return QStringLiteral("the removal could not go back up from the folder ") + where
            + QStringLiteral(" in it (") + systemText(remover.err)
            + QStringLiteral("), so it stopped there; what is left of it stays in place.");
    return where + QStringLiteral(" in it could not be removed (") + systemText(remover.err)
        + QStringLiteral("); what is left of it stays in place.");
}

} // namespace removal

int openFolderNoLinks(const QString &path)
{
    return util::TreeWalker::openFolderNoLinks(QFile::encodeName(path).constData());
}

std::vector<std::string> namesIn(int folder)
{
    return util::TreeWalker::namesIn(folder);
}

bool removeTree(int at, const char *name, const struct stat *expected, QString *why)
{
    removal::Remover remover;
    {
        const util::HeldFd fd(::openat(at, name, util::TreeWalker::FolderFlags));
        if (!fd.ok())
            return errno == ENOENT;
        struct stat st;
        if (expected && (::fstat(fd.get(), &st) != 0 || !util::TreeWalker::same(st, *expected))) {
            errno = ESTALE;
            return false;
        }
        // As deep as the tree goes: what the program made goes whole.
        util::TreeWalker(util::TreeWalker::Order::AsListed, INT_MAX).walk(fd.get(), remover);
    }
    if (remover.lost) {
        if (why)
            *why = removal::leftBy(remover);
        errno = remover.err;
        return false;
    }
    const bool gone = ::unlinkat(at, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
    if (gone && remover.err == 0)
        return true;
    if (remover.err == 0)
        remover.err = errno;
    if (why)
        *why = remover.where.empty() ? removal::systemText(remover.err)
                + QStringLiteral("; what is left of it stays in place.")
                                     : removal::leftBy(remover);
    errno = remover.err;
    return false;
}

bool removeItem(const QString &path, QString *why)
{
    const auto failed = [&] {
        if (why)
            *why = removal::systemText(errno);
        return false;
    };
    const QFileInfo info(path);
    const util::HeldFd parent(::open(QFile::encodeName(info.absolutePath()).constData(),
                                     O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.ok())
        return errno == ENOENT || failed();
    const QByteArray name = QFile::encodeName(info.fileName());
    struct stat st;
    if (::fstatat(parent.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || failed();
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent.get(), name.constData(), 0) == 0 || errno == ENOENT || failed();
    QString left;
    if (removeTree(parent.get(), name.constData(), &st, &left))
        return true;
    if (errno == 0)
        errno = ENOTEMPTY;
    if (why && left.isEmpty() && errno == ESTALE)
        *why = QStringLiteral("another folder took its place meanwhile; nothing was removed.");
    else if (why)
        *why = left.isEmpty() ? removal::systemText(errno) : left;
    return false;
}

} // namespace TreeRemoval
