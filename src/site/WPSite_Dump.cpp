// The second half of the constructor, for a new site and an import: the site's dump is found
// among the layouts export and backup tools leave and brought to database.sql in the site root,
// loaded into a fresh database, the default scrub list is built, and a site whose address has a
// path below its host is put into a sub-folder of that name.

#include "WPSite.h"

#include "platform/Dialogs.h"
#include "platform/ProcessRunner.h"
#include "site/DumpOutline.h"
#include "site/ItemNames.h"
#include "site/SiteConnection.h"
#include "site/SitePermissions.h"
#include "site/StagingFolder.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "util/Extends_String.h"
#include "util/FolderListing.h"
#include "util/RoadSteps.h"
#include "util/Sys.h"
#include "util/TreeWalker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace ItemNames;

namespace {

const QString JoinPartsFailed
    = QStringLiteral("Error - Unable to consolidate database1...n.sql files.");
const QString JoinTablesFailed = QStringLiteral("Error - Unable to BackupBuddy5 table SQL files.");
const QString RecoveryFailed = QStringLiteral("Error - Unable to recover to site root index.php.");

// Every regular file of that name (no link) below the folder, in the order FindFile meets them:
// a folder's own entries first, then each sub-folder with everything below it. The folder is
// held open and walked from there (util::TreeWalker), never a link followed below it. False
// when the walk could not see the whole tree (why says where): what it missed may be a dump.
class AllNamed : public util::TreeWalker::Visitor
{
public:
    AllNamed(const QString &folder, const QString &name)
        : m_folder(folder)
        , m_name(name)
    { }

    QStringList found;
    QString why;

    bool listed(const std::string &below, int, const std::vector<util::HeldEntry> &entries) override
    {
        const QString base = below.empty() ? m_folder : QDir(m_folder).filePath(shown(below));
        for (const util::HeldEntry &entry : entries)
            if (entry.isFile() && shown(entry.name).compare(m_name, Qt::CaseInsensitive) == 0)
                found << QDir(base).filePath(shown(entry.name));
        Sys::Yield();
        return true;
    }
    bool unlisted(const std::string &below, int err) override
    {
        why = place(below) + QStringLiteral(" could not be read (")
            + QString::fromLocal8Bit(std::strerror(err)) + QLatin1Char(')');
        return false;
    }
    bool unopened(const util::TreeWalker::Place &at, util::TreeWalker::Unopened how,
                  int err) override
    {
        why = place(at.below)
            + (how == util::TreeWalker::Unopened::KeptChanging
                   ? QStringLiteral(" kept changing while it was searched")
                   : QStringLiteral(" could not be read (")
                       + QString::fromLocal8Bit(std::strerror(err)) + QLatin1Char(')'));
        return false;
    }
    void lostWayUp(const std::string &below, int) override
    {
        why = place(below) + QStringLiteral(" was moved while it was searched");
    }

private:
    static QString shown(const std::string &name)
    {
        return QFile::decodeName(QByteArray::fromStdString(name));
    }
    QString place(const std::string &below) const
    {
        return Extends_FolderItem::ShellSafePath(
            below.empty() ? m_folder : QDir(m_folder).filePath(shown(below)));
    }

    QString m_folder;
    QString m_name;
};

bool findAll(const QString &folder, const QString &name, QStringList &out, QString *why)
{
    const util::HeldFd held(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held.ok()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return true; // no folder, nothing in it
        *why = Extends_FolderItem::ShellSafePath(folder) + QStringLiteral(" could not be read (")
            + QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char(')');
        return false;
    }
    AllNamed all(folder, name);
    if (!util::TreeWalker(util::TreeWalker::Order::Fixed, INT_MAX).walk(held.get(), all)) {
        if (all.why.isEmpty())
            all.why = Extends_FolderItem::ShellSafePath(folder)
                + QStringLiteral(" could not be searched whole");
        *why = all.why;
        return false;
    }
    out << all.found;
    return true;
}

// Appends the whole file to out, unchanged; false on a read or write failure.
bool append(QSaveFile &out, const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray block;
    while (!in.atEnd()) {
        block = in.read(4 << 20);
        if (block.isEmpty() && in.error() != QFileDevice::NoError)
            return false;
        if (out.write(block) != block.size())
            return false;
        Sys::Yield();
    }
    return true;
}

// Copies the whole file to the open descriptor, unchanged, by the kernel where it can; false on
// a read or write failure.
bool copyWhole(const QString &file, int out)
{
    const int in = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    bool ok = true;
    bool kernel = true;
    std::vector<char> block;
    for (;;) {
        ssize_t n = -1;
        if (kernel) {
            n = ::copy_file_range(in, nullptr, out, nullptr, 64 << 20, 0);
            if (n < 0
                && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                // Files the kernel cannot copy between: the bytes go through here.
                kernel = false;
                continue;
            }
        } else {
            block.resize(4 << 20);
            n = ::read(in, block.data(), block.size());
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = ::write(out, block.data() + done, size_t(n - done));
                if (w <= 0) {
                    n = -1;
                    break;
                }
                done += w;
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        Sys::Yield();
    }
    ::close(in);
    return ok;
}

// Joins the parts, in order, into target, which does not exist yet: written beside it and
// renamed once complete. The joined dump lives in the staging folder until it is loaded and
// then goes (or is rewritten by the scrub, which keeps its own to the disk): waiting here
// until its bytes are on the disk would only delay the load.
bool joinInto(const QStringList &parts, const QString &target)
{
    // Made here, never one that was there: a name the archive brought is not written through.
    QByteArray partialName;
    int out = -1;
    for (int attempt = 0; out < 0 && attempt < 100; ++attempt) {
        partialName = QFile::encodeName(
            target
            + QStringLiteral(".join-%1-%2").arg(QCoreApplication::applicationPid()).arg(attempt));
        out = ::open(partialName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out < 0 && errno != EEXIST)
            return false;
    }
    if (out < 0)
        return false;
    bool ok = true;
    for (const QString &part : parts) {
        ok = copyWhole(part, out);
        if (!ok)
            break;
    }
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(partialName.constData(), QFile::encodeName(target).constData()) == 0;
    if (!ok)
        ::unlink(partialName.constData());
    return ok;
}

// Copies a dump to target, replacing it only once the copy is complete. A gzip-compressed dump
// (.sql.gz, as some backup tools leave it) is unpacked on the way: the MySQL client reads only
// plain SQL. "" on success, else the reason.
QString copyDump(const QString &from, const QString &target)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("Unable to read ") + Extends_FolderItem::ShellSafePath(from);
    const QByteArray magic = in.peek(2);
    if (magic != QByteArray("\x1f\x8b", 2)) {
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly))
            return QStringLiteral("Unable to write ") + Extends_FolderItem::ShellSafePath(target);
        in.close();
        if (!append(out, from) || !out.commit())
            return QStringLiteral("Unable to copy ") + Extends_FolderItem::ShellSafePath(from);
        return QString();
    }
    in.close();
    const QString gzip = Sys::GetBinary(QStringLiteral("gzip"));
    if (gzip.isEmpty())
        return QStringLiteral("Unable to unpack ") + Extends_FolderItem::ShellSafePath(from)
            + QStringLiteral(": gzip is missing.");
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("Unable to write ") + Extends_FolderItem::ShellSafePath(target);
    const QString partial = out.fileName() + QStringLiteral(".gunzip");
    platform::ProcessRunner runner(gzip, { QStringLiteral("-dc") });
    runner.setStandardInputFile(from);
    runner.setStandardOutputFile(partial);
    runner.setTimeout(int(qMin<qint64>(Extends_FolderItem::TimeOut * 1000, INT_MAX)));
    runner.run();
    QString failure;
    if (!runner.succeeded())
        failure = QStringLiteral("Unable to unpack ") + Extends_FolderItem::ShellSafePath(from)
            + QStringLiteral(": ") + runner.output().trimmed();
    else if (!append(out, partial) || !out.commit())
        failure = QStringLiteral("Unable to write ") + Extends_FolderItem::ShellSafePath(target);
    QFile::remove(partial);
    return failure;
}

// The root index.php of a site recovered into a sub-folder: WordPress's own front file, each
// line ended by a carriage return alone.
QByteArray rootIndex(const QString &segment)
{
    static const char *const lines[] = {
        "<?php",
        "/**",
        " * Front to the WordPress application. This file doesn't do anything, but loads",
        " * wp-blog-header.php which does and tells WordPress to load the theme.",
        " *",
        " * @package WordPress",
        " */",
        "",
        "/**",
        " * Tells WordPress to load the WordPress theme and output it.",
        " *",
        " * @var bool",
        " */",
        "define('WP_USE_THEMES', true);",
        "",
        "/** Loads the WordPress Environment and Template */",
        "require('./subfolder/wp-blog-header.php');",
    };
    QByteArray text;
    for (const char *line : lines)
        text += QByteArray(line) + '\n';
    text.replace("subfolder", segment.toUtf8());
    return text;
}

} // namespace

bool WPSite::IsValidDB(const QString &item) const
{
    const QString name = QFileInfo(item).fileName();
    if (name.left(8).compare(QLatin1String("database"), Qt::CaseInsensitive) != 0
        || name.right(4).compare(QLatin1String(".sql"), Qt::CaseInsensitive) != 0)
        return false;
    if (!QFileInfo::exists(item))
        return false;
    // Plug-ins that carry a dump of their own.
    const QString path = Extends_FolderItem::ShellSafePath(item);
    return !path.contains(QLatin1String("cart66"), Qt::CaseInsensitive)
        && !path.contains(QLatin1String("wp-editor"), Qt::CaseInsensitive);
}

void WPSite::findAndLoadDump()
{
    using namespace Extends_FolderItem;
    const QString rootDump = Folder + QStringLiteral("/database.sql");
    // A search of the staged copy that could not finish stops the road (Failed()).
    const auto uploadsFolder = [this] {
        const QString content = findStaged(Folder, QStringLiteral("wp-content"), true);
        return m_failed ? QString() : findStaged(content, QStringLiteral("uploads"), true);
    };

    // 1. A dump cut into numbered parts (our own site archive).
    util::RoadStep findingParts("find dump");
    m_fiDB = findStaged(Folder, QStringLiteral("database1.sql"));
    findingParts.end();
    if (m_failed)
        return;
    if (IsValidDB(m_fiDB) && named(m_fiDB, QStringLiteral("database1.sql"))
        && !consolidateNumberedParts(m_fiDB))
        return;
    util::RoadStep finding("find dump");

    // 2. A single dump. Placement loads database.sql of the site root: a dump found in a
    // sub-folder takes that place.
    m_fiDB = findStaged(Folder, QStringLiteral("database.sql"));
    if (m_failed)
        return;
    if (IsValidDB(m_fiDB)
        && QFileInfo(m_fiDB).absoluteFilePath() != QFileInfo(rootDump).absoluteFilePath()) {
        if (std::rename(QFile::encodeName(m_fiDB).constData(),
                        QFile::encodeName(rootDump).constData())
            != 0)
            return fail(QStringLiteral("Unable to move the database dump ") + ShellSafePath(m_fiDB)
                        + QStringLiteral(" to the site root."));
        m_fiDB = rootDump;
    }

    // 3. BackupBuddy.
    if (!IsValidDB(m_fiDB)) {
        const QString uploads = uploadsFolder();
        const QString temp
            = m_failed ? QString() : findStaged(uploads, QStringLiteral("backupbuddy_temp"), true);
        if (m_failed)
            return;
        if (named(temp, QStringLiteral("backupbuddy_temp"))) {
            // The backup's dumps brought to database.sql, as numbered parts are joined.
            util::RoadStep joining("join dump");
            backupBuddy(uploads);
            joining.end();
            if (m_failed)
                return;
        }
    }

    // 4. A dump in the uploads folder.
    if (!IsValidDB(m_fiDB)) {
        const QString uploads = uploadsFolder();
        m_fiDB = m_failed ? QString() : findStaged(uploads, QStringLiteral("db.sql"));
        if (m_failed)
            return;
        if (named(m_fiDB, QStringLiteral("db.sql"))) {
            const QString failure = copyDump(m_fiDB, rootDump);
            if (!failure.isEmpty())
                return fail(failure);
            m_fiDB = rootDump;
        }
    }

    // 5., 6. InfiniteWP and ManageWP: the first dump of their folder, compressed or not.
    for (const QString &toolFolder : { QStringLiteral("iwp_db"), QStringLiteral("mwp_db") }) {
        if (IsValidDB(m_fiDB))
            break;
        m_fiDB = findStaged(Folder, toolFolder, true);
        if (m_failed)
            return;
        if (!foundFolder(m_fiDB, toolFolder))
            continue;
        const QString folder = m_fiDB;
        QFileInfoList entries;
        if (!listStaged(folder, QStringLiteral("*.sql"), &entries))
            return;
        for (const QFileInfo &entry : std::as_const(entries)) {
            if (!entry.isDir()
                && entry.fileName().contains(QLatin1String(".sql"), Qt::CaseInsensitive)) {
                const QString failure = copyDump(entry.filePath(), rootDump);
                if (!failure.isEmpty())
                    return fail(failure);
                DeleteFolder(folder);
                m_fiDB = rootDump;
                break;
            }
            Sys::Yield();
        }
    }

    // 7. mysql.sql below wp-content.
    if (!IsValidDB(m_fiDB)) {
        const QString content = findStaged(Folder, QStringLiteral("wp-content"), true);
        m_fiDB = m_failed ? QString() : findStaged(content, QStringLiteral("mysql.sql"));
        if (m_failed)
            return;
        if (named(m_fiDB, QStringLiteral("mysql.sql"))) {
            const QString failure = copyDump(m_fiDB, rootDump);
            if (!failure.isEmpty())
                return fail(failure);
            m_fiDB = rootDump;
        }
    }

    // 8. Any dump in the site root: the first takes the name, unless the name is taken. The
    // root is listed once: nothing but this loop changes it meanwhile.
    if (!IsValidDB(m_fiDB)) {
        QFileInfoList entries;
        if (!listStaged(Folder, QStringLiteral("*.sql"), &entries))
            return;
        bool taken = std::any_of(entries.cbegin(), entries.cend(), [](const QFileInfo &entry) {
            return entry.fileName().compare(QLatin1String("database.sql"), Qt::CaseInsensitive)
                == 0;
        });
        for (const QFileInfo &entry : std::as_const(entries)) {
            if (!taken && entry.isFile()
                && entry.fileName().right(4).compare(QLatin1String(".sql"), Qt::CaseInsensitive)
                    == 0
                && std::rename(QFile::encodeName(entry.filePath()).constData(),
                               QFile::encodeName(rootDump).constData())
                    == 0) {
                m_fiDB = rootDump;
                taken = true;
            }
            Sys::Yield();
        }
    }

    finding.end();

    // The database, only for a dump found.
    if (IsValidDB(m_fiDB) && !loadDump())
        return;

    // BackupBuddy's working folders are no part of the site.
    util::RoadStep leftovers("find site");
    const QString uploads = uploadsFolder();
    for (const QString &leftover :
         { QStringLiteral("backupbuddy_temp"), QStringLiteral("backupbuddy_backups") }) {
        const QString found = m_failed ? QString() : findStaged(uploads, leftover, true);
        if (m_failed)
            return;
        if (foundFolder(found, leftover))
            DeleteFolder(found);
    }

    leftovers.end();

    util::RoadStep step("scrub list");
    AddScrubDefaults(QString());
    step.end();
    if (m_failed)
        return;

    if (myScrubSQL)
        recoverSubPath();
}

bool WPSite::consolidateNumberedParts(const QString &firstPart)
{
    // The parts are looked up in one listing of their folder: one that could not be listed
    // would pass for a dump of fewer parts.
    const QString folder = QFileInfo(firstPart).absolutePath();
    QFileInfoList entries;
    if (!listStaged(folder, QStringLiteral("database*.sql"), &entries))
        return false;
    const auto entryNamed = [&entries](const QString &name) {
        for (const QFileInfo &entry : std::as_const(entries))
            if (entry.fileName().compare(name, Qt::CaseInsensitive) == 0)
                return entry.filePath();
        return QString();
    };
    QStringList parts;
    for (int n = 1; n <= 999; ++n) {
        const QString part = entryNamed(QStringLiteral("database%1.sql").arg(n));
        if (part.isEmpty() || !QFileInfo(part).isFile())
            break;
        parts << part;
    }
    // The joined dump is complete before it takes its name, and the parts go only then: a
    // failure leaves them as they were.
    util::RoadStep joining("join dump");
    const QString joined = Folder + QStringLiteral("/database.sql");
    bool ok = false;
    if (!QFileInfo::exists(joined) && !QFileInfo(joined).isSymLink()) {
        ok = joinInto(parts, joined);
    } else {
        QSaveFile out(joined);
        ok = out.open(QIODevice::WriteOnly);
        for (const QString &part : std::as_const(parts)) {
            if (!ok)
                break;
            ok = append(out, part);
        }
        ok = ok && out.commit();
        if (!ok)
            out.cancelWriting();
    }
    joining.end();
    if (!ok) {
        platform::showMessage(JoinPartsFailed);
        failShown(JoinPartsFailed.mid(8));
        return false;
    }
    for (const QString &part : std::as_const(parts)) {
        QFile::remove(part);
        Sys::Yield();
    }
    return true;
}

void WPSite::backupBuddy(const QString &uploads)
{
    const QString rootDump = Folder + QStringLiteral("/database.sql");
    // Full backups: the newest db_1.sql is the site's dump; all of them are consumed. The list
    // is taken once, so a file that cannot be deleted cannot keep the search going.
    QStringList fullDumps;
    QString unseen;
    if (!findAll(uploads, QStringLiteral("db_1.sql"), fullDumps, &unseen))
        return fail(QStringLiteral("Unable to find db_1.sql in the staged site: the search could "
                                   "not finish: ")
                    + unseen + QLatin1Char('.'));
    if (!fullDumps.isEmpty()) {
        // Linux keeps no settable creation date; unzip restores the modification date.
        QDateTime latest(QDate(1980, 1, 1), QTime(0, 0));
        for (const QString &dump : std::as_const(fullDumps)) {
            const QDateTime date = QFileInfo(dump).lastModified();
            if (date > latest) {
                const QString failure = copyDump(dump, rootDump);
                if (!failure.isEmpty())
                    return fail(failure);
                latest = date;
                m_fiDB = rootDump;
            }
            QFile::remove(dump);
            Sys::Yield();
        }
        return;
    }

    // Per-table dumps beside backupbuddy_dat.php, joined in the folder's order.
    const QString dat = findStaged(uploads, QStringLiteral("backupbuddy_dat.php"));
    if (m_failed)
        return;
    if (!foundFile(dat, QStringLiteral("backupbuddy_dat.php")))
        return;
    // Tables missed by a listing that failed would make a dump without them.
    QFileInfoList tables;
    if (!listStaged(QFileInfo(dat).absolutePath(), QStringLiteral("*.sql"), &tables))
        return;
    QSaveFile out(rootDump);
    bool ok = out.open(QIODevice::WriteOnly);
    for (const QFileInfo &entry : std::as_const(tables)) {
        if (!ok)
            break;
        const QString name = entry.fileName();
        if (entry.isFile() && name.contains(QLatin1Char('.'))
            && Extends_String::GetRightMost(name, QStringLiteral("."))
                    .compare(QLatin1String("sql"), Qt::CaseInsensitive)
                == 0
            && entry.absoluteFilePath() != QFileInfo(rootDump).absoluteFilePath())
            ok = append(out, entry.filePath());
        Sys::Yield();
    }
    ok = ok && out.commit();
    if (!ok) {
        out.cancelWriting();
        platform::showMessage(JoinTablesFailed);
        return failShown(JoinTablesFailed.mid(8));
    }
    m_fiDB = rootDump;
}

bool WPSite::loadDump()
{
    using namespace Extends_MySQLCommunityServer;
    // The account work needs the administrator; the dump itself, which may come from anywhere,
    // is loaded with the site's own account, which can reach nothing but its own database.
    SiteConnection admin(SiteConnection::AdminUser(), SiteConnection::AdminPassword(), DB_NAME());
    const auto freshDatabase = [&] {
        if (!DestroyUserDB(admin.db(), DB_NAME())) {
            fail(GetResult());
            return false;
        }
        m_databaseClaim = SiteJournal::Claim(SiteJournal::Kind::Database, DB_NAME(), domain);
        if (!CreateUserDB(admin.db(), DB_USER(), DB_PASSWORD())) {
            const QString reason = GetResult();
            DestroyUserDB(admin.db(), DB_NAME());
            fail(reason);
            return false;
        }
        m_ownedDatabase = DB_NAME();
        return true;
    };
    if (!freshDatabase())
        return false;
    SiteConnection site(DB_USER(), DB_PASSWORD(), DB_NAME());
    bool loaded = false;
    try {
        // Placement loads the scrubbed dump into a database made afresh: here the dump's
        // outline is enough to find a dump the client or the server refuses. Only when the
        // outline does not load is the whole dump loaded, so that what stops the site is the
        // dump's own outcome and never the outline's.
        util::RoadStep checking("dump check");
        QTemporaryFile outline(m_fiTemp + QStringLiteral("/.outline-XXXXXX.sql"));
        if (outline.open()) {
            outline.close();
            if (DumpOutline::write(m_fiDB, outline.fileName())
                && ImportSQL(site.db(), outline.fileName()) && GetResult().isEmpty())
                return true;
            outline.remove();
            if (!freshDatabase())
                return false;
        }
        checking.end();
        util::RoadStep step("load");
        loaded = ImportSQL(site.db(), m_fiDB);
    } catch (...) {
        releaseDatabase();
        throw;
    }
    const QString output = GetResult();
    if (loaded && output.isEmpty())
        return true;
    const QString said
        = output.isEmpty() ? QStringLiteral("The database dump could not be loaded.") : output;
    platform::showMessage(QStringLiteral("Error - ") + said.left(255),
                          platform::Dialogs::Icon::Stop);
    // A site whose database did not load is not made: nothing of it stays on the server.
    releaseDatabase();
    failShown(QStringLiteral("Unable to load the database dump: ") + said);
    return false;
}

void WPSite::recoverSubPath()
{
    using namespace Extends_FolderItem;
    QString address = myScrubSQL->OriginalSiteURL;
    address.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (address.contains(QLatin1String("//")))
        address = Extends_String::DelLeftMost(address, QStringLiteral("//"));
    address = Extends_String::StripLastSlash(address);
    if (!address.contains(QLatin1Char('/')))
        return;
    const QString segment = Extends_String::GetRightMost(address, QStringLiteral("/"));
    // The segment comes from the dump and becomes a folder name and part of PHP code.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._~-]+$"));
    if (!plain.match(segment).hasMatch() || segment == QLatin1String(".")
        || segment == QLatin1String("..")) {
        platform::showMessage(RecoveryFailed);
        return;
    }
    // A root that could not be listed may hold the folder: the site is not moved over it.
    QFileInfoList entries;
    if (!listStaged(Folder, segment, &entries))
        return;
    for (const QFileInfo &entry : std::as_const(entries))
        if (entry.fileName().compare(segment, Qt::CaseInsensitive) == 0)
            return;

    const QString transfer = StagingFolder::Make(StagingFolder::TempSub);
    if (transfer.isEmpty()) {
        platform::showMessage(RecoveryFailed);
        return;
    }
    if (!MoveContentsTo(Folder, transfer)) {
        MoveContentsTo(transfer, Folder);
        DeleteFolder(transfer);
        platform::showMessage(RecoveryFailed);
        return;
    }
    // A transfer folder that could not be listed may hold the dump: it would be served with the
    // site's files, and the site placed without its database. The site fails, and the staged
    // files go with the transfer folder.
    QFileInfoList moving;
    if (!listStaged(transfer, QStringLiteral("database.sql"), &moving)) {
        DeleteFolder(transfer);
        return;
    }
    for (const QFileInfo &entry : std::as_const(moving))
        if (entry.fileName().compare(QLatin1String("database.sql"), Qt::CaseInsensitive) == 0) {
            std::rename(QFile::encodeName(entry.filePath()).constData(),
                        QFile::encodeName(Folder + QStringLiteral("/database.sql")).constData());
            break;
        }
    const QString sub = Folder + QLatin1Char('/') + segment;
    QDir().mkpath(sub);
    SitePermissions::SetOwnerAndGroup(sub);
    // Files left in the transfer folder are no part of the placed site: a move that did not
    // finish fails the site (a file that did not move has had its own box).
    const bool moved = MoveContentsTo(transfer, sub);
    if (!moved) {
        const QString said = GetResult();
        DeleteFolder(transfer);
        if (said.startsWith(QLatin1String("Error - MoveContentsTo.")))
            failShown(said);
        else
            fail(said);
        return;
    }
    DeleteFolder(transfer);

    // wp-config.php went with the other files: the editor follows it, so a later write does not
    // leave a second, partial wp-config.php in the root.
    const QString oldConfig = QFileInfo(m_fiWPConfig).absoluteFilePath();
    const QString rootPath = QFileInfo(Folder).absoluteFilePath() + QLatin1Char('/');
    if (oldConfig.startsWith(rootPath)) {
        const QString movedConfig = sub + QLatin1Char('/') + oldConfig.mid(rootPath.size());
        if (QFileInfo(movedConfig).isFile()) {
            m_fiWPConfig = movedConfig;
            if (phpFileWPConfig)
                phpFileWPConfig->fiFile = movedConfig;
        }
    }

    QFile index(Folder + QStringLiteral("/index.php"));
    if (!index.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || index.write(rootIndex(segment)) < 0 || !index.flush())
        platform::showMessage(RecoveryFailed);
}
