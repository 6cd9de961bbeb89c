// Leaving the machine: the site archive, the deploy folder, and the dump cut into parts that
// the live server loads one by one and an import joins again.

#include "WPSite.h"

#include "platform/Dialogs.h"
#include "site/SitePermissions.h"
#include "site/StagingFolder.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "util/Extends_String.h"
#include "util/FolderListing.h"
#include "util/RoadSteps.h"
#include "util/Sys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Resources of a static library are registered by hand, from the global namespace.
static void initSiteResources()
{
    Q_INIT_RESOURCE(site);
}

namespace {

QString s_lastDeployFolder;

// Moves a file, replacing the target; across file systems by a copy that replaces the target
// only when complete. The copy's name, "<target>.partial", is in a folder that others may write
// to: it is made anew (never opened through a link or over a file that waits there), and a
// file that cannot be made so is a failure.
bool moveFile(const QString &from, const QString &to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    const QByteArray partial = QFile::encodeName(to + QStringLiteral(".partial"));
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int out = ::fstat(in, &st) == 0 ? ::open(partial.constData(), flags, 0600) : -1;
    if (out < 0 && errno == EEXIST && ::unlink(partial.constData()) == 0)
        out = ::open(partial.constData(), flags, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> block(4 << 20);
    while (ok) {
        const ssize_t got = ::read(in, block.data(), block.size());
        if (got == 0)
            break;
        if (got < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, block.data() + done, size_t(got - done));
            if (put < 0)
                ok = errno == EINTR;
            else
                done += put;
        }
        Sys::Yield();
    }
    ::close(in);
    if (ok) {
        // Best effort: only root may hand a file to another owner.
        [[maybe_unused]] const int owned = ::fchown(out, st.st_uid, st.st_gid);
        ok = ::fchmod(out, st.st_mode & 07777) == 0 && ::fsync(out) == 0;
    }
    ok = ::close(out) == 0 && ok;
    if (!ok || std::rename(partial.constData(), QFile::encodeName(to).constData()) != 0) {
        ::unlink(partial.constData());
        return false;
    }
    return QFile::remove(from);
}

// The position of the first line feed at or after from; -1 when there is none.
qint64 lineFeedFrom(QFile &in, qint64 from)
{
    if (!in.seek(from))
        return -1;
    qint64 at = from;
    while (true) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty())
            return -1;
        const void *hit = std::memchr(block.constData(), '\n', size_t(block.size()));
        if (hit)
            return at + (static_cast<const char *>(hit) - block.constData());
        at += block.size();
    }
}

// Copies the bytes [start, end) of in to out; false on a read or write failure.
bool copyRange(QFile &in, QFile &out, qint64 start, qint64 end)
{
    if (!in.seek(start))
        return false;
    qint64 left = end - start;
    while (left > 0) {
        const QByteArray block = in.read(qMin<qint64>(left, 4 << 20));
        if (block.isEmpty() || out.write(block) != block.size())
            return false;
        left -= block.size();
        Sys::Yield();
    }
    return true;
}

// The name the split tool gives piece i: "aaa", "aab", ... (three letters).
QString pieceSuffix(qint64 i)
{
    QString s(3, QLatin1Char('a'));
    for (int pos = 2; pos >= 0; --pos) {
        s[pos] = QLatin1Char(char('a' + i % 26));
        i /= 26;
    }
    return s;
}

// Links that lead out of the site are no part of what leaves the machine: an archive that held
// one would be refused on import, and what they point to is not the site's. The user is told
// which were left out, by their names in the site.
void tellLinksLeftOut(const QStringList &dropped, const QString &folder)
{
    if (dropped.isEmpty())
        return;
    QStringList names;
    for (const QString &path : dropped)
        names << path.mid(folder.size() + 1);
    names.sort();
    if (names.size() > 20)
        names.erase(names.begin() + 20, names.end());
    if (dropped.size() > 20)
        names << QStringLiteral("and %1 more").arg(dropped.size() - 20);
    platform::showMessage(QStringLiteral("These links lead out of the site and were left out:\n")
                              + names.join(QLatin1Char('\n')),
                          platform::Dialogs::Icon::Note);
}

// A copy in which links leading out of the site may remain does not leave this machine: the
// packer would take what they lead to along.
QString linksUnseen(const QString &unseen)
{
    return QStringLiteral("Unable to make sure no link leads out of the site: ") + unseen
        + QLatin1Char('.');
}

} // namespace

QByteArray WPSite::db_prepend()
{
    static const QByteArray text = [] {
        initSiteResources();
        QFile resource(QStringLiteral(":/site/db_prepend.sql"));
        return resource.open(QIODevice::ReadOnly) ? resource.readAll() : QByteArray("\n");
    }();
    return text;
}

qint64 WPSite::SplitFile(const QString &file, qint64 maxBytes)
{
    using Extends_FolderItem::ShellSafePath;
    const QFileInfo fi(file);
    const QString name = fi.fileName();
    const QString folder = fi.absolutePath();
    const bool hasExt = name.contains(QLatin1Char('.'));
    const QString base = hasExt ? Extends_String::DelRightMost(name, QStringLiteral(".")) : name;
    const QString ext
        = hasExt ? Extends_String::GetRightMost(name, QStringLiteral(".")) : QString();
    const auto partPath = [&](qint64 n) -> QString {
        return folder + QLatin1Char('/') + base + QString::number(n)
            + (hasExt ? QLatin1Char('.') + ext : QString());
    };
    const auto splitFailed = [&](const QString &why) {
        fail(QStringLiteral("Unable to split the database dump ") + ShellSafePath(file)
             + QStringLiteral(": ") + why);
        return qint64(0);
    };

    if (!fi.isFile())
        return splitFailed(QStringLiteral("it does not exist."));
    // Parts of an earlier split beyond the new last one would be joined by an import too: they
    // are looked for in one listing made before anything is written, and a folder that could
    // not be listed, or a part that stays, fails the split.
    int unlisted = 0;
    const QFileInfoList present = util::FolderListing::entries(folder, &unlisted);
    if (unlisted != 0)
        return splitFailed(Extends_FolderItem::unlistedText(folder, unlisted));
    const auto removeStaleParts = [&](qint64 from) -> QString {
        for (qint64 n = from;; ++n) {
            const QString partName = QFileInfo(partPath(n)).fileName();
            const auto stale
                = std::find_if(present.cbegin(), present.cend(), [&](const QFileInfo &entry) {
                      return entry.fileName().compare(partName, Qt::CaseInsensitive) == 0;
                  });
            if (stale == present.cend())
                return QString();
            if (::unlink(QFile::encodeName(stale->filePath()).constData()) != 0 && errno != ENOENT)
                return ShellSafePath(stale->filePath()) + QStringLiteral(" could not be removed (")
                    + QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(").");
        }
    };
    const qint64 size = fi.size();
    if (size <= maxBytes) {
        const QString first = partPath(1);
        if (std::rename(QFile::encodeName(file).constData(), QFile::encodeName(first).constData())
            != 0)
            return splitFailed(QString::fromLocal8Bit(std::strerror(errno)));
        const QString stays = removeStaleParts(2);
        if (!stays.isEmpty())
            return splitFailed(stays);
        return 1;
    }
    const qint64 piece = (maxBytes / 1024) * 1024;
    if (piece <= 0)
        return splitFailed(QStringLiteral("the part size is too small."));

    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return splitFailed(in.errorString());

    // The dump is cut into pieces of whole kibibytes, and the line that crosses a cut goes
    // whole to the earlier part: each part ends at the first line feed at or after its piece's
    // end (the feed itself replaced by db_prepend at the start of the next part). A line longer
    // than a piece thus stays whole, and a cut whose line runs to the end of the dump makes no
    // further part.
    QList<qint64> cuts;
    for (qint64 boundary = piece; boundary < size; boundary += piece) {
        if (!cuts.isEmpty() && boundary <= cuts.last())
            continue;
        const qint64 feed = lineFeedFrom(in, boundary);
        if (feed < 0 || feed + 1 >= size)
            break;
        cuts << feed;
        Sys::Yield();
    }
    const qint64 count = cuts.size() + 1;
    if (count > 26 * 26 * 26)
        return splitFailed(QStringLiteral("it would make too many parts."));

    // The pieces are written under the split tool's names first; the dump goes only once every
    // part is complete.
    const QByteArray prepend = db_prepend();
    QStringList pieces;
    const auto removePieces = [&] {
        for (const QString &p : std::as_const(pieces))
            QFile::remove(p);
    };
    qint64 written = 0;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 start = i == 0 ? 0 : cuts.at(i - 1) + 1;
        const qint64 end = i < count - 1 ? cuts.at(i) : size;
        const QString piecePath = file + QStringLiteral("--") + pieceSuffix(i);
        pieces << piecePath;
        QFile out(piecePath);
        bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (ok && i > 0)
            ok = out.write(prepend) == prepend.size();
        ok = ok && copyRange(in, out, start, end) && out.flush();
        if (!ok) {
            const QString why = out.errorString();
            out.close();
            removePieces();
            return splitFailed(why);
        }
        written += out.size();
        out.close();
    }
    in.close();
    if (written != size - (count - 1) + (count - 1) * prepend.size()) {
        removePieces();
        return splitFailed(QStringLiteral("the parts do not add up to the dump."));
    }
    for (qint64 i = 0; i < count; ++i) {
        if (std::rename(QFile::encodeName(pieces.at(i)).constData(),
                        QFile::encodeName(partPath(i + 1)).constData())
            != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            for (qint64 k = 0; k < i; ++k)
                QFile::remove(partPath(k + 1));
            removePieces();
            return splitFailed(why);
        }
        Sys::Yield();
    }
    const QString stays = removeStaleParts(count + 1);
    if (!stays.isEmpty())
        return splitFailed(stays);
    QFile::remove(file);
    return count;
}

bool WPSite::scrubAndSplit(qint64 *parts)
{
    using namespace Extends_FolderItem;
    *parts = -1;
    m_fiDB = findStaged(Folder, QStringLiteral("database.sql"));
    if (m_failed)
        return false;
    if (QFileInfo(m_fiDB).fileName().compare(QLatin1String("database.sql"), Qt::CaseInsensitive)
            != 0
        || !QFileInfo::exists(m_fiDB))
        return true;
    // The dump the operation exported just before: a failed export is no archive to make.
    const QString said = Extends_MySQLCommunityServer::GetResult();
    if (!said.isEmpty()) {
        fail(said);
        return false;
    }
    util::RoadStep scrubbing("scrub dump");
    UpdateScrubObjects();
    if (myScrubSQL) {
        myScrubSQL->fiOld = m_fiDB;
        // An unscrubbed dump must not leave beside scrubbed files (the scrubber said why).
        if (!myScrubSQL->MigrateSQL()) {
            failShown(QStringLiteral("ScrubSQL unable to MigrateSQL"));
            return false;
        }
    }
    scrubbing.end();
    if (myScrubFolder) {
        util::RoadStep step("scrub files");
        myScrubFolder->MigrateFolder();
        tellLinksLeft();
    }
    if (phpFileWPConfig)
        phpFileWPConfig->Read();
    util::RoadStep splitting("split dump");
    const qint64 n = SplitFile(m_fiDB, 2400000);
    if (n <= 0)
        return false;
    *parts = n;
    return true;
}

void WPSite::Zip(const QString &target)
{
    using namespace Extends_FolderItem;
    qint64 parts = 0;
    if (!scrubAndSplit(&parts))
        return;

    const QString work = StagingFolder::Make(StagingFolder::Zip);
    if (work.isEmpty())
        return fail(QStringLiteral("Unable to create a packing folder in ")
                    + ShellSafePath(StagingFolder::Parent()) + QLatin1Char('.'));
    try {
        const QString targetName = QFileInfo(target).fileName();
        const QString top = work + QLatin1Char('/')
            + Extends_String::DelRightMost(targetName, QStringLiteral("."));
        if (!QDir().mkpath(top)) {
            StagingFolder::RemoveLater(work);
            return fail(QStringLiteral("Unable to create ") + ShellSafePath(top));
        }
        SitePermissions::SetOwnerAndGroup(top);
        util::RoadStep moving("move staged files");
        if (!MoveContentsTo(Folder, top)) {
            const QString said = GetResult();
            StagingFolder::RemoveLater(work);
            return fail(said);
        }
        QString unseen;
        const QStringList dropped = DropLinksLeadingOut(top, &unseen);
        if (!unseen.isEmpty()) {
            StagingFolder::RemoveLater(work);
            return fail(linksUnseen(unseen));
        }
        tellLinksLeftOut(dropped, top);
        moving.end();
        util::RoadStep packing("zip");
        const QString archive = Extends_FolderItem::Zip(top, work + QLatin1Char('/') + targetName);
        packing.end();
        const QString said = GetResult();
        if (said.contains(QLatin1String("error"), Qt::CaseInsensitive)
            || !QFileInfo(archive).isFile()) {
            StagingFolder::RemoveLater(work);
            return fail(said.isEmpty() ? QStringLiteral("Unable to write ") + ShellSafePath(target)
                                       : said);
        }
        SitePermissions::SetOwnerAndGroup(archive);
        util::RoadStep placing("place archive");
        QDir().mkpath(QFileInfo(target).absolutePath());
        // A copy to another disk goes through "<target>.partial": a program that dies midway
        // leaves it to the next start.
        const SiteJournal::Claim partial(
            SiteJournal::Kind::Placed, QFileInfo(target).absolutePath(), domain,
            { QFileInfo(target).fileName() + QStringLiteral(".partial") });
        if (!moveFile(archive, target)) {
            StagingFolder::RemoveLater(work);
            return fail(QStringLiteral("Unable to write ") + ShellSafePath(target));
        }
        StagingFolder::RemoveLater(work);
    } catch (...) {
        StagingFolder::RemoveLater(work);
        throw;
    }
}

QString WPSite::CreateDeployTemp()
{
    using namespace Extends_FolderItem;
    qint64 parts = -1;
    if (!scrubAndSplit(&parts))
        return QString();
    if (parts >= 0)
        nDBFiles = parts;

    // The upload folder lives until the next one of this program replaces it.
    if (!s_lastDeployFolder.isEmpty())
        StagingFolder::RemoveLater(s_lastDeployFolder);
    const QString deploy = StagingFolder::Make(StagingFolder::Zip);
    s_lastDeployFolder = deploy;
    if (deploy.isEmpty()) {
        fail(QStringLiteral("Unable to create a deploy folder in ")
             + ShellSafePath(StagingFolder::Parent()) + QLatin1Char('.'));
        return QString();
    }
    if (!MoveContentsTo(Folder, deploy)) {
        fail(GetResult());
        return QString();
    }
    QString unseen;
    const QStringList dropped = DropLinksLeadingOut(deploy, &unseen);
    if (!unseen.isEmpty()) {
        fail(linksUnseen(unseen));
        return QString();
    }
    tellLinksLeftOut(dropped, deploy);
    return deploy;
}
