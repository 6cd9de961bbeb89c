#pragma once

#include "app/App.h"
#include "scrub/ScrubFolder.h"
#include "scrub/ScrubSQL.h"
#include "site/ScrubItem.h"
#include "util/PHPFile.h"
#include "util/SiteJournal.h"

#include <QFileInfoList>
#include <QList>
#include <QString>

#include <memory>

class ScrubListBox;

namespace util {
class HeldRoot;
}

// The working copy of one WordPress site while an operation creates, imports, copies, moves,
// exports or deploys it. The constructor stages the source (an archive or a site folder) in a
// staging folder of the object's own, finds the site root and its wp-config.php, gives the site
// a new database name, user and password, and, for a new site or an import, finds the site's
// dump among the layouts backup tools leave, loads it into a fresh database and builds the
// default scrub list. Move places the staged site in its folder; Zip and CreateDeployTemp pack
// it for leaving the machine.
//
// Paths are native paths; "nil" is "". Everything runs on the user-interface thread and keeps
// the event loop turning while tools run.
//
// Failures: the reason is left in Error, and Failed() tells that the step did not do its work
// (a failed staging also leaves Folder ""). Error alone is no failure flag: AddScrubDefaults
// sets it for a site without a dump, which is the ordinary case of a blueprint without one.
// Numbered run-time errors of the tools (a missing unzip, zip or mysql) reach the caller as
// platform::RuntimeError.
class WPSite
{
public:
    // Stages fiSource for the domain sDomain and the target fiDest (the new site root, or the
    // .zip of an export). bClean: the caller supplies the dump itself (copy, move, export,
    // deployment), so construction ends after the new database settings; otherwise (create,
    // import) the qj-deploy folder goes and the dump is found and loaded. bConfigOnly: stage
    // only the source's wp-config.php (database-only deployment).
    WPSite(const QString &fiSource, const QString &sDomain, const QString &fiDest, bool bClean,
           bool bConfigOnly);
    // Deletes the staging folder, and the database made for the site, while the site has not
    // been placed.
    ~WPSite();
    WPSite(const WPSite &) = delete;
    WPSite &operator=(const WPSite &) = delete;

    // ---- Stored properties ---------------------------------------------------------------------
    QString domain;
    QString Error;
    QString Folder; // the site root: in the staging folder until Move, then the final folder
    std::unique_ptr<ScrubFolder> myScrubFolder;
    std::unique_ptr<ScrubSQL> myScrubSQL;
    qint64 nDBFiles = 0;
    std::unique_ptr<PHPFile> phpFileWPConfig;

    bool Failed() const { return m_failed; }
    // The failure has been shown to the user already (by the site model or a tool it ran).
    bool FailureShown() const { return m_failureShown; }
    // Tells the user of the failure, once: a stop box "Error - " and Error (fallback when Error
    // is empty), unless it was shown already.
    void ReportFailure(const QString &fallback);
    // "Error - " and the reason without a prefix of its own, at most 255 characters of it.
    static QString ErrorMessage(const QString &reason);
    // Move loaded the site's dump into its new database.
    bool DumpLoaded() const { return m_dumpLoaded; }

    // The private properties, for reading.
    QString fiDB() const { return m_fiDB; }
    QString fiDest() const { return m_fiDest; }
    QString fiSource() const { return m_fiSource; }
    QString fiTemp() const { return m_fiTemp; }
    QString fiWPConfig() const { return m_fiWPConfig; }
    // For a site that leaves the machine: its links that were left out of the staged copy, as
    // paths relative to the site folder (LeavingCopy).
    QStringList linksLeftOut() const { return m_linksLeftOut; }

    // ---- wp-config.php and the site's database -------------------------------------------------
    // The defines of wp-config.php; "" (and writes do nothing) without wp-config.php access.
    QString DB_NAME() const;
    QString DB_USER() const;
    QString DB_PASSWORD() const;
    void setDB_NAME(const QString &value);
    void setDB_USER(const QString &value);
    void setDB_PASSWORD(const QString &value);
    void setDB_HOST(const QString &value);
    // $table_prefix of wp-config.php; "" without access.
    QString table_prefix() const;
    // The site's blog_public option, written with the site's own account. A failed connection or
    // statement is silent; a table prefix that is not a plain name ([A-Za-z0-9_]) is refused
    // (Error says so) and never reaches the statement. True when the option was written.
    bool setBlog_public(bool value);

    // Eight new keys and salts in wp-config.php.
    void RandomizeSalts();

    // Sends a RuntimeAction to the local PHP runtime (curl to blank.php) and waits for the
    // transfer: at most NoticePollLimit() seconds, curl itself ending after 15 s.
    void DoAction(const OrderedJson &record);
    static void setNoticePollLimit(int passes);
    static int NoticePollLimit();

    // ---- Scrub list ----------------------------------------------------------------------------
    // Builds both scrubbers on the staged dump and replaces the list by the default items.
    // newBaseDir "" takes the destination (its folder for a file destination). Without a dump:
    // Error = "Unable to locate database in the site archive." and nothing changes.
    void AddScrubDefaults(const QString &newBaseDir);
    void AddScrubItem(const QString &from, const QString &to, qint64 within);
    void EditScrubItem(qint64 index, const QString &from, const QString &to, qint64 within);
    ScrubItemRef GetScrubItem(qint64 index) const;
    void RemoveScrubItem(qint64 index);
    void MoveScrubItemUp(qint64 index);
    void MoveScrubItemDown(qint64 index);
    qint64 ScrubItemCount() const { return m_aScrubItems.size(); }
    void DisplayScrubList(ScrubListBox &listBox) const;

    // ---- Placement, archive, deployment --------------------------------------------------------
    // Places the staged site into dest (made when missing), creates its database and user afresh
    // and, with a staged dump, scrubs dump and files with the scrub list, loads the dump, sets
    // blog_public to 0 and deletes the dump. A placement that fails removes what it placed
    // (the folder it made, or what it added to a folder that existed) and the site's database.
    // The root is reached through held (util::HeldRoot: the root the destination check made or
    // emptied, held by the road) and never through its path: a root that is no longer the folder
    // at its path ends the placement (Error says so) with what it placed taken back through the
    // hold. Without held, the folder is made or found at dest and held here.
    void Move(const QString &dest, std::shared_ptr<util::HeldRoot> held = nullptr);
    // The root the site was placed in, held (Move); null before.
    std::shared_ptr<util::HeldRoot> heldRoot() const { return m_root; }
    // Scrubs and splits the staged dump, then packs the staged site into target as a site
    // archive: one top folder named like target without its last extension.
    void Zip(const QString &target);
    // Scrubs and splits the staged dump (nDBFiles = the number of parts) and moves the staged
    // site into a deploy folder, which it returns ("" on failure). The folder stays until the
    // next deploy staging of this program replaces it.
    QString CreateDeployTemp();
    // Cuts a dump into parts <base>1.<ext>, <base>2.<ext>, ... of about maxBytes; returns the
    // number of parts, 0 on failure (Error says why; the dump then stays).
    qint64 SplitFile(const QString &file, qint64 maxBytes);

    // The text that begins every dump part after the first.
    static QByteArray db_prepend();

    // A text of count characters drawn uniformly from alphabet (system random source).
    static QString RandomAlphaNumeric(qint64 count, const QString &alphabet);

private:
    void stage(bool bClean, bool bConfigOnly);
    // A site folder staged for an export or a deployment: the destination is a .zip.
    bool leaving() const;
    // FindFile (FindFolder when folders) in the program's own staged copy. A search that could
    // not see the whole copy is no search that found nothing: the site fails with why (Failed()),
    // and "" is returned.
    QString findStaged(const QString &folder, const QString &name, bool folders = false);
    // The entries of one folder of the staged copy (util::FolderListing). A folder that is
    // there and could not be listed hides what was sought (a pattern, for the message): the
    // site fails as for a search that could not finish, and false is returned.
    bool listStaged(const QString &folder, const QString &sought, QFileInfoList *entries);
    // FindFile (FindFolder when folders) in the site placed in the held root, through the
    // hold. As with findStaged, a search that could not see the whole site fails the site with
    // why (paths named as the user knows them), and "" is returned.
    QString findPlaced(const util::HeldRoot &held, const QString &name, bool folders);
    void findAndLoadDump();
    bool consolidateNumberedParts(const QString &firstPart);
    void backupBuddy(const QString &root);
    bool loadDump();
    void recoverSubPath();
    bool IsValidDB(const QString &item) const;
    void UpdateScrubObjects();
    bool scrubAndSplit(qint64 *parts);
    QString newDatabaseName() const;
    void fail(const QString &reason);
    void failShown(const QString &reason);
    void tellLinksLeft();
    // What in the folder at target keeps the staged site out of it ("" when nothing). A folder
    // (target, or the staged copy) that is there and could not be listed may hide a conflict:
    // unread then gets what is said of it.
    QString placementConflict(const QString &target, QString *unread) const;
    void dropStaging();
    void releaseDatabase();

    QList<ScrubItemRef> m_aScrubItems;
    QString m_fiDB;
    QString m_fiDest;
    QString m_fiSource;
    QString m_fiTemp;
    QString m_fiWPConfig;
    QStringList m_linksLeftOut;
    bool m_failed = false;
    bool m_failureShown = false;
    bool m_dumpLoaded = false;
    // The database and account this object made and no placed site owns yet: dropped when the
    // site is abandoned, so a site that is never placed leaves nothing on the server.
    QString m_ownedDatabase;
    // The site journal's entries for what this object made: its database and account, and
    // the folder Move made. A program that dies leaves them for the next start to remove; a
    // normal end strikes them off (a failed placement has removed what it placed).
    SiteJournal::Claim m_databaseClaim;
    SiteJournal::Claim m_placementClaim;
    // The root Move placed the site in, held to the end of the road.
    std::shared_ptr<util::HeldRoot> m_root;
    void removePlaced(const QString &target, const QString &madeFolder, const QStringList &before);
};

namespace Common {

// The site the wizard is working on, or none.
inline std::shared_ptr<WPSite> myWPSite;

} // namespace Common
