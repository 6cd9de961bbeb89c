// Placement: the staged site goes into its final folder, gets its database afresh and, with a
// dump, is rewritten for its new address and folder and loaded.

#include "WPSite.h"

#include "platform/Dialogs.h"
#include "site/ItemNames.h"
#include "site/SiteConnection.h"
#include "site/SitePermissions.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "util/Extends_String.h"
#include "util/FolderListing.h"
#include "util/HeldRoot.h"
#include "util/RoadSteps.h"
#include "util/TreeRemoval.h"
#include "util/TreeWalker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace ItemNames;

QString WPSite::placementConflict(const QString &target, QString *unread) const
{
    unread->clear();
    if (!util::FolderListing::isRealFolder(QFileInfo(target)))
        return QString();
    // A site already there would lose its wp-config.php to ours, and its database with it.
    int unlisted = 0;
    const QFileInfoList present = util::FolderListing::entries(target, &unlisted);
    if (unlisted != 0) {
        *unread = Extends_FolderItem::unlistedText(target, unlisted);
        return QString();
    }
    for (const QFileInfo &entry : present)
        if (named(entry.filePath(), QStringLiteral("wp-config.php")))
            return QStringLiteral("a website (") + entry.fileName() + QLatin1Char(')');
    // A folder cannot take the place of a namesake, nor be replaced by one: a merge would stop
    // half-way.
    const QFileInfoList staged = util::FolderListing::entries(Folder, &unlisted);
    if (unlisted != 0) {
        *unread = Extends_FolderItem::unlistedText(Folder, unlisted);
        return QString();
    }
    for (const QFileInfo &entry : staged) {
        const QFileInfo namesake(target + QLatin1Char('/') + entry.fileName());
        if ((namesake.exists() || namesake.isSymLink())
            && (util::FolderListing::isRealFolder(entry)
                || util::FolderListing::isRealFolder(namesake)))
            return QStringLiteral("the folder ") + entry.fileName();
    }
    return QString();
}

QString WPSite::findPlaced(const util::HeldRoot &held, const QString &name, bool folders)
{
    QString unfinished;
    const QString found = folders
        ? Extends_FolderItem::FindFolder(held.through(), name, &unfinished)
        : Extends_FolderItem::FindFile(held.through(), name, &unfinished);
    if (unfinished.isEmpty())
        return found;
    fail(QStringLiteral("Unable to find ") + name + QStringLiteral(" in the placed site: ")
         + held.named(unfinished));
    return QString();
}

void WPSite::Move(const QString &dest, std::shared_ptr<util::HeldRoot> held)
{
    using namespace Extends_FolderItem;
    const QString target = QDir::cleanPath(QFileInfo(dest).absoluteFilePath());

    // 0. Nothing is touched when the site cannot go in whole, nor when that cannot be told.
    QString unread;
    const QString conflict = placementConflict(held ? held->through() : target, &unread);
    if (!unread.isEmpty()) {
        fail(QStringLiteral("Unable to place the site: ") + (held ? held->named(unread) : unread)
             + QStringLiteral(" Nothing was moved."));
        releaseDatabase();
        return;
    }
    if (!conflict.isEmpty()) {
        fail(QStringLiteral("Unable to place the site: the folder ") + ShellSafePath(target)
             + QStringLiteral(" already holds ") + conflict
             + QStringLiteral(". Nothing was moved; please choose an empty folder."));
        releaseDatabase();
        return;
    }

    util::RoadStep making("site folder");
    // 1. The destination. A folder made here goes into the journal before it is made; into
    // one that exists, the names of the entries about to be placed go. A placement that fails
    // takes away what it put there and nothing else: no half site, and no wp-config.php naming
    // a database that is gone (nor, after a kill, once the next start has dropped it). A road's
    // root comes held from its destination check; without one, the folder is held here once
    // made or found, and from then on reached through the hold only.
    QString madeFolder;
    QStringList before;
    bool made = held || QFileInfo(target).isDir();
    if (!made && !QFileInfo::exists(target)) {
        madeFolder = SiteJournal::firstMissing(target);
        m_placementClaim = SiteJournal::Claim(SiteJournal::Kind::SiteRoot, madeFolder, domain);
        made = QDir().mkpath(target);
        if (made)
            m_placementClaim.made();
    }
    if (made && !held)
        held = util::HeldRoot::hold(target, false);
    made = made && held;
    if (made && !madeFolder.isEmpty()) {
        SitePermissions::SetOwnerAndGroup(target);
    } else if (made) {
        // What was there before stays when the road fails, and only what the journal names
        // goes after a kill: neither is told by a listing that could not finish.
        std::vector<std::string> names;
        if (!util::TreeWalker::namesIn(held->fd(), &names)) {
            const int err = errno;
            unread = held->named(unlistedText(held->through(), err));
        }
        for (const std::string &name : names)
            before << QFile::decodeName(QByteArray::fromStdString(name));
        int unlisted = 0;
        QStringList placed;
        for (const QFileInfo &entry : util::FolderListing::entries(Folder, &unlisted))
            if (!before.contains(entry.fileName()))
                placed << entry.fileName();
        if (unlisted != 0 && unread.isEmpty())
            unread = unlistedText(Folder, unlisted);
        if (!unread.isEmpty()) {
            fail(QStringLiteral("Unable to place the site: ") + unread
                 + QStringLiteral(" Nothing was moved."));
            releaseDatabase();
            return;
        }
        m_placementClaim = SiteJournal::Claim(SiteJournal::Kind::Placed, target, domain, placed);
    }
    m_root = held;
    const auto undo = qScopeGuard([&] {
        if (m_failed)
            removePlaced(target, madeFolder, before);
    });
    if (!made) {
        fail(QStringLiteral("Unable to create destination folder."));
        dropStaging();
        releaseDatabase();
        return;
    }
    // Every step below reaches the root through the hold: base leads to the held folder
    // wherever it is now, and the road goes on only while the root is still at its path.
    const QString base = held->through();
    const auto lost = [&] {
        if (held->intact())
            return false;
        fail(held->lostMessage());
        return true;
    };
    if (lost()) {
        releaseDatabase();
        return;
    }

    making.end();
    // 3. Staging is complete and nothing else holds the staged files: they go at once.
    util::RoadStep placing("place files");
    // Whether a dump is to be loaded is told by the program's own staging folder: the placed
    // one is in a folder others may write, and one gone or swapped there by the time it is
    // loaded is refused by the load, never taken for a site without a dump.
    const bool dumpStaged = QFileInfo(Folder + QStringLiteral("/database.sql")).isFile();
    if (!MoveContentsTo(Folder, base)) {
        // What did not move stays staged (and goes with the object), never silently dropped.
        const QString said = held->named(Extends_FolderItem::GetResult());
        const QString reason = said.isEmpty()
            ? QStringLiteral("Unable to move the site into ") + ShellSafePath(target)
            : said;
        // A file that did not move has had its own box.
        if (said.startsWith(QLatin1String("Error - MoveContentsTo.")))
            failShown(reason);
        else
            fail(reason);
        releaseDatabase();
        return;
    }

    // The dump waits in the site folder until it is loaded; no other account reads it there.
    SitePermissions::KeepDumpSecret(base);

    // 4., 5. A search that could not see the whole site is no site without wp-config.php: the
    // placement stops as when the files could not be placed.
    const QString config = findPlaced(*held, QStringLiteral("wp-config.php"), false);
    if (m_failed) {
        releaseDatabase();
        return;
    }
    m_fiWPConfig = held->named(config);
    dropStaging();
    Folder = target;
    placing.end();
    if (lost()) {
        releaseDatabase();
        return;
    }

    // 6. The site's account and database, made afresh.
    const bool haveConfig = foundFile(config, QStringLiteral("wp-config.php"));
    SiteConnection admin(SiteConnection::AdminUser(), SiteConnection::AdminPassword(), QString());
    if (haveConfig) {
        util::RoadStep step("database account");
        // Others may write into the placed site: its wp-config.php is read and written through
        // the held site folder, never through a link.
        phpFileWPConfig = PHPFile::below(held, m_fiWPConfig);
        admin.db().setDatabaseName(DB_NAME());
        m_databaseClaim = SiteJournal::Claim(SiteJournal::Kind::Database, DB_NAME(), domain);
        if (!Extends_MySQLCommunityServer::DestroyUserDB(admin.db(), DB_NAME())
            || !Extends_MySQLCommunityServer::CreateUserDB(admin.db(), DB_USER(), DB_PASSWORD())) {
            const QString reason = Extends_MySQLCommunityServer::GetResult();
            Extends_MySQLCommunityServer::DestroyUserDB(admin.db(), DB_NAME());
            m_ownedDatabase.clear();
            fail(reason);
            SitePermissions::PrepareForWebServer(held->fd());
            return;
        }
        // Until the dump is in, the database is this object's to drop again.
        m_ownedDatabase = DB_NAME();
    }

    // 7. The dump, reached through the hold (the scrubber and the loader open it there).
    m_fiDB = base + QStringLiteral("/database.sql");
    if (myScrubSQL)
        myScrubSQL->fiOld = m_fiDB;

    // 8. The dump.
    if (dumpStaged || QFileInfo(m_fiDB).isFile()) {
        if (!haveConfig) {
            fail(QStringLiteral("Unable to locate wp-config.php; the database was not loaded."));
        } else {
            try {
                // 8.1 A page cache that names its folder on the old machine. A search that
                // could not finish stops the placement, as a dump that cannot be rewritten does.
                const QString cacheHome = phpFileWPConfig->GetDefine(QStringLiteral("WPCACHEHOME"));
                if (cacheHome.contains(QLatin1String("wp-super-cache"), Qt::CaseInsensitive)) {
                    const QString local = findPlaced(*held, QStringLiteral("wp-super-cache"), true);
                    if (m_failed) {
                        releaseDatabase();
                        SitePermissions::PrepareForWebServer(held->fd());
                        return;
                    }
                    if (named(local, QStringLiteral("wp-super-cache"))
                        && util::FolderListing::isRealFolder(QFileInfo(local)))
                        phpFileWPConfig->SetDefine(
                            QStringLiteral("WPCACHEHOME"),
                            Extends_String::StripLastSlash(ShellSafePath(held->named(local)))
                                + Extends_String::DelLeftMost(cacheHome,
                                                              QStringLiteral("wp-super-cache")));
                }
                // 8.2, 8.3
                UpdateScrubObjects();
                // A dump that could not be rewritten is not loaded (the scrubber said why).
                util::RoadStep scrubbing("scrub dump");
                if (myScrubSQL && !myScrubSQL->MigrateSQL()) {
                    releaseDatabase();
                    failShown(QStringLiteral("ScrubSQL unable to MigrateSQL"));
                    SitePermissions::PrepareForWebServer(held->fd());
                    return;
                }
                scrubbing.end();
                if (myScrubFolder) {
                    util::RoadStep step("scrub files");
                    myScrubFolder->MigrateFolder(held->fd());
                    tellLinksLeft();
                }
                // The file scrubber may have rewritten wp-config.php: later writes start from
                // what is on disk now.
                phpFileWPConfig->Read();

                // 8.4, 8.5 The dump is loaded with the site's own account.
                SiteConnection site(DB_USER(), DB_PASSWORD(), DB_NAME());
                util::RoadStep loading("load");
                const bool loaded = Extends_MySQLCommunityServer::ImportSQL(site.db(), m_fiDB);
                loading.end();
                const QString said = held->named(Extends_MySQLCommunityServer::GetResult());
                if (!loaded || !said.isEmpty()) {
                    const QString text = said.isEmpty()
                        ? QStringLiteral("The database dump could not be loaded.")
                        : said;
                    platform::showMessage(QStringLiteral("Error - ") + text.left(255),
                                          platform::Dialogs::Icon::Stop);
                    // No half-made database stays (nor, below, the placed files).
                    releaseDatabase();
                    failShown(QStringLiteral("Unable to load the database dump: ") + text);
                } else {
                    // 8.7, 8.8
                    util::RoadStep step("after load");
                    m_dumpLoaded = true;
                    setBlog_public(false);
                    QFile::remove(m_fiDB);
                }
            } catch (...) {
                m_failed = true;
                releaseDatabase();
                SitePermissions::PrepareForWebServer(held->fd());
                throw;
            }
        }
    }

    {
        util::RoadStep step("permissions");
        const QString unfitted = SitePermissions::PrepareForWebServer(held->fd());
        // A part left as it came may be one others write, or one the web server cannot: the
        // site is not placed so.
        if (!unfitted.isEmpty() && !m_failed)
            fail(QStringLiteral("Unable to set the site's permissions: ") + unfitted
                 + QLatin1Char('.'));
    }
    // A root moved away meanwhile takes the site back (the undo above, through the hold).
    if (!m_failed)
        lost();
    // The site is placed: its database is its own now, whatever happens to this object.
    if (!m_failed)
        m_ownedDatabase.clear();
}

void WPSite::removePlaced(const QString &target, const QString &madeFolder,
                          const QStringList &before)
{
    // The database first: the files of a site whose database is gone are worth nothing.
    releaseDatabase();
    if (!madeFolder.isEmpty() && (!m_root || m_root->intact())) {
        const QFileInfo fi(madeFolder);
        if (!fi.exists() || Extends_FolderItem::DeleteFolder(madeFolder))
            m_placementClaim.release();
        else
            m_placementClaim.leave();
        return;
    }
    if (!m_root) {
        // Nothing was placed: the folder that was there could not be held.
        m_placementClaim.release();
        return;
    }
    // What was placed goes from the held root, wherever it is now; nothing at its path is
    // touched (another account may have put a link there).
    bool all = true;
    std::vector<util::HeldEntry> entries;
    const bool listed
        = util::TreeWalker::entriesIn(m_root->fd(), util::TreeWalker::Order::AsListed, &entries);
    const int unlisted = listed ? 0 : errno;
    for (const util::HeldEntry &entry : entries) {
        if (before.contains(QFile::decodeName(QByteArray::fromStdString(entry.name))))
            continue;
        if (entry.isFolder())
            all = TreeRemoval::removeTree(m_root->fd(), entry.name.c_str(), &entry.st) && all;
        else
            all = (::unlinkat(m_root->fd(), entry.name.c_str(), 0) == 0 || errno == ENOENT) && all;
    }
    if (!listed) {
        // What the listing could not see stays, and so does the journal's entry: the next start
        // takes what the road placed.
        Error += QStringLiteral(" What was placed in ") + Extends_FolderItem::ShellSafePath(target)
            + QStringLiteral(" could not all be taken back (")
            + QString::fromLocal8Bit(std::strerror(unlisted))
            + QStringLiteral("): the next start removes it.");
        m_placementClaim.leave();
    } else if (all && madeFolder.isEmpty())
        m_placementClaim.release();
    else
        m_placementClaim.leave();
}
