#include "Extends_FolderItem.h"

#include "Sys.h"
#include "TreeWalker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The searches and purges walk the tree through util::TreeWalker, in the order of a recursive
// Windows listing: a folder's own entries first, then each sub-folder with everything below it,
// names in the program's fixed order. The walker goes down into the sub-folders in that order
// and hands on each folder's listing as a whole before anything below it, which is that order.
// Walking the tree ourselves keeps every action inside the searched folder (a listing run
// elsewhere could name entries outside it) and matches names exactly, without wildcards. Every
// folder is held open as listed, at any depth: the searched trees are sites that other accounts
// write into while the program runs as root, and a folder swapped for a link meanwhile leads the
// search nowhere. A walk that could not see the whole tree never passes for one that found
// nothing: what it would have missed may be what was sought.
namespace Extends_FolderItem {

namespace {

// The searches give up after two minutes, as their listing command would have.
constexpr int SearchTimeoutMs = 120000;

enum class Kind { Files, Folders };

QString shown(const std::string &name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

// A link counts as what it leads to (its own kind is only looked at, never entered).
bool matches(int folder, const util::HeldEntry &entry, Kind kind, const QString &name)
{
    if (shown(entry.name).compare(name, Qt::CaseInsensitive) != 0)
        return false;
    bool isDir = entry.isFolder();
    if (entry.isLink()) {
        struct stat st;
        isDir = ::fstatat(folder, entry.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    return kind == Kind::Folders ? isDir : !isDir;
}

// The folder as given, held open; -1 when it cannot be.
int openGiven(const QString &folder)
{
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Collects the entries of each name (and its kind) in listing order; stops at the first match
// when firstOnly is set, and when the deadline runs out. failure says why a walk stopped short.
class Search : public util::TreeWalker::Visitor
{
public:
    Search(const QString &folder, const QStringList &names, const QList<Kind> &kinds,
           bool firstOnly, const QDeadlineTimer &deadline)
        : found(names.size())
        , m_folder(folder)
        , m_names(names)
        , m_kinds(kinds)
        , m_firstOnly(firstOnly)
        , m_deadline(deadline)
    { }

    // Runs the walk below the held folder: true when it saw the whole tree, or the first match
    // it was told to stop at.
    bool run(int held)
    {
        util::TreeWalker(util::TreeWalker::Order::Fixed, INT_MAX).walk(held, *this);
        return failure.isEmpty() && !timedOut;
    }

    QList<QStringList> found;
    // When given, gets the first match held open as listed, when it is a folder.
    util::HeldFd *hold = nullptr;
    bool timedOut = false;
    QString failure; // the reason the walk stopped short, for the user

    bool listed(const std::string &below, int fd,
                const std::vector<util::HeldEntry> &entries) override
    {
        Sys::Yield();
        if (m_deadline.hasExpired()) {
            timedOut = true;
            return false;
        }
        const QString base = below.empty() ? m_folder : QDir(m_folder).filePath(shown(below));
        for (const util::HeldEntry &entry : entries)
            for (qsizetype i = 0; i < m_names.size(); ++i)
                if (!m_names.at(i).isEmpty() && matches(fd, entry, m_kinds.at(i), m_names.at(i))) {
                    found[i] << QDir(base).filePath(shown(entry.name));
                    if (hold && entry.isFolder())
                        *hold = util::HeldFd(
                            util::TreeWalker::openFolderAsListed(fd, entry.name.c_str(), entry.st));
                    if (m_firstOnly)
                        return false;
                }
        return true;
    }

    bool unlisted(const std::string &below, int err) override
    {
        failure = place(below) + QStringLiteral(" could not be read (")
            + QString::fromLocal8Bit(std::strerror(err)) + QStringLiteral(")");
        return false;
    }

    bool unopened(const util::TreeWalker::Place &at, util::TreeWalker::Unopened why,
                  int err) override
    {
        failure = place(at.below)
            + (why == util::TreeWalker::Unopened::KeptChanging
                   ? QStringLiteral(" kept changing while it was searched")
                   : QStringLiteral(" could not be read (")
                       + QString::fromLocal8Bit(std::strerror(err)) + QLatin1Char(')'));
        return false;
    }

    void lostWayUp(const std::string &below, int) override
    {
        failure = place(below) + QStringLiteral(" was moved while it was searched");
    }

private:
    QString place(const std::string &below) const
    {
        if (m_folder.isEmpty()) // a held folder: what lies below it
            return below.empty() ? QStringLiteral("the folder searched") : shown(below);
        return ShellSafePath(below.empty() ? m_folder : QDir(m_folder).filePath(shown(below)));
    }

    QString m_folder;
    QStringList m_names;
    QList<Kind> m_kinds;
    bool m_firstOnly;
    QDeadlineTimer m_deadline;
};

// What a search that could not see the whole tree says instead of "File Not Found".
QString unfinishedText(const QString &why)
{
    return QStringLiteral("Error - the search could not finish: ") + why + QLatin1Char('.');
}

QString find(const QString &folder, const QString &name, Kind kind, QString *unfinished)
{
    // Only a search that ran and could not see the whole tree sets it: its result then says
    // nothing about what the tree holds.
    const auto giveUp = [&] {
        if (unfinished)
            *unfinished = sResult.mid(8);
        return folder;
    };
    if (unfinished)
        unfinished->clear();
    if (!QFileInfo(folder).isDir()) {
        sResult = QStringLiteral("The system cannot find the path specified.");
        return folder;
    }
    if (name.isEmpty()) {
        sResult = QStringLiteral("File Not Found");
        return folder;
    }
    const util::HeldFd held(openGiven(folder));
    if (!held.ok()) {
        sResult = unfinishedText(ShellSafePath(folder) + QStringLiteral(" could not be read (")
                                 + QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char(')'));
        return giveUp();
    }
    Search search(folder, { name }, { kind }, true, QDeadlineTimer(SearchTimeoutMs));
    const bool whole = search.run(held.get());
    if (search.timedOut) {
        sResult = QStringLiteral("Error - the search timed out.");
        return giveUp();
    }
    // A match met before the walk stopped short may still not be the first in listing order.
    if (!whole) {
        sResult = unfinishedText(search.failure);
        return giveUp();
    }
    const QStringList &found = search.found.first();
    if (found.isEmpty()) {
        sResult = QStringLiteral("File Not Found");
        return folder;
    }
    sResult = found.first();
    return found.first();
}

// What purge does with the matches it listed. False at the first entry that could not be
// deleted, with sResult saying which and why: the callers strip what must not travel, and one
// left behind is theirs to report.
bool removeListed(const QStringList &found, Kind kind)
{
    for (const QString &path : found) {
        const QFileInfo fi(path);
        if (!fi.exists() && !fi.isSymLink())
            continue;
        if (kind == Kind::Folders) {
            if (!DeleteFolder(path))
                return false;
        } else {
            // The entry itself: a link goes as the link.
            if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
                sResult = QStringLiteral("Error - ") + ShellSafePath(path)
                    + QStringLiteral(" could not be deleted (")
                    + QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(").");
                return false;
            }
            QCoreApplication::processEvents();
        }
    }
    return true;
}

} // namespace

// One walk for several purges: the matches of each name, in listing order. A file's removal
// changes no folder and no other name's match, and a match inside a folder removed before it is
// skipped as gone: the purges one after the other find no more and no less. Every match is
// listed first, then each that still exists is deleted. A walk that could not see the whole tree
// deletes nothing and says why in the result text: its callers strip what must not travel, and a
// purge that missed some could not say which.
bool PurgeByNames(const QString &folder, const QStringList &fileNames,
                  const QStringList &folderNames)
{
    const QStringList names = fileNames + folderNames;
    if (names.isEmpty())
        return false;
    if (!QFileInfo(folder).isDir()) {
        sResult = QStringLiteral("Error - nothing was purged: ") + ShellSafePath(folder)
            + QStringLiteral(" is not a folder.");
        return false;
    }
    QList<Kind> kinds(fileNames.size(), Kind::Files);
    kinds.append(QList<Kind>(folderNames.size(), Kind::Folders));
    const util::HeldFd held(openGiven(folder));
    if (!held.ok()) {
        sResult = QStringLiteral("Error - nothing was purged: ") + ShellSafePath(folder)
            + QStringLiteral(" could not be read (") + QString::fromLocal8Bit(std::strerror(errno))
            + QStringLiteral(").");
        return false;
    }
    Search search(folder, names, kinds, false, QDeadlineTimer(QDeadlineTimer::Forever));
    if (!search.run(held.get())) {
        sResult
            = QStringLiteral("Error - nothing was purged: ") + search.failure + QLatin1Char('.');
        return false;
    }
    bool all = true;
    QString firstFailure;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).isEmpty()) {
            all = false;
            continue;
        }
        if (!removeListed(search.found.at(i), kinds.at(i))) {
            // The purges of the other names still run, and a later deletion that succeeds
            // would clear what the caller reads: the first failure is what it gets.
            if (firstFailure.isEmpty())
                firstFailure = sResult;
            all = false;
        }
    }
    if (!firstFailure.isEmpty())
        sResult = firstFailure;
    return all;
}

util::HeldFd FindFolderBelow(int folder, const QString &name, QString *why)
{
    util::HeldFd held;
    Search search(QString(), { name }, { Kind::Folders }, true,
                  QDeadlineTimer(QDeadlineTimer::Forever));
    search.hold = &held;
    if (search.run(folder))
        return held;
    if (why)
        *why = search.failure;
    return util::HeldFd();
}

QString FindFile(const QString &folder, const QString &name, QString *unfinished)
{
    return find(folder, name, Kind::Files, unfinished);
}

QString FindFolder(const QString &folder, const QString &name, QString *unfinished)
{
    return find(folder, name, Kind::Folders, unfinished);
}

bool PurgeFileByName(const QString &folder, const QString &name)
{
    return !name.isEmpty() && PurgeByNames(folder, { name }, {});
}

bool PurgeFolderByName(const QString &folder, const QString &name)
{
    return !name.isEmpty() && PurgeByNames(folder, {}, { name });
}

} // namespace Extends_FolderItem
