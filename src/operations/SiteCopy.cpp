#include "SiteCopy.h"

#include "CurrentSite.h"
#include "DestinationValidation.h"
#include "ProgressPage.h"
#include "ScrubListView.h"
#include "SiteAnswer.h"
#include "SiteDatabase.h"
#include "SiteFolders.h"
#include "SiteRegistration.h"

#include "app/App.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "site/LeavingCopy.h"
#include "site/LeftoverRecovery.h"
#include "site/RuntimeAction.h"
#include "site/StagingFolder.h"
#include "site/WPSite.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "util/FolderListing.h"
#include "util/HeldRoot.h"
#include "util/PHPFile.h"
#include "util/RoadSteps.h"
#include "util/SiteJournal.h"
#include "util/Sys.h"
#include "wizard/ui/winWait.h"
#include "wizard/ui/winWizard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QUuid>

#include <cstdio>

namespace operations {

namespace {

QString recordText(const OrderedJson &record, const char *key)
{
    if (!record.is_object() || !record.contains(key) || !record[key].is_string())
        return QString();
    return QString::fromStdString(record[key].get<std::string>());
}

// Starts the export of the source site's database under its own account into the dump file.
std::unique_ptr<Extends_MySQLCommunityServer::Export> exportSource(const PHPFile &config,
                                                                   const QString &dump)
{
    const QString connection
        = QStringLiteral("wfm-copy-source-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<Extends_MySQLCommunityServer::Export> running;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
        db.setDatabaseName(config.GetDefine(QStringLiteral("DB_NAME")));
        db.setPassword(config.GetDefine(QStringLiteral("DB_PASSWORD")));
        db.setUserName(config.GetDefine(QStringLiteral("DB_USER")));
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=60"));
        db.setPort(3306);
        running = std::make_unique<Extends_MySQLCommunityServer::Export>(db, dump);
    }
    QSqlDatabase::removeDatabase(connection);
    return running;
}

// Waits for the export; the reason, without the tool's prefix (the box that shows it has its
// own), when it failed.
bool finishExport(Extends_MySQLCommunityServer::Export &running, QString *error)
{
    if (running.finish())
        return true;
    *error = Extends_MySQLCommunityServer::GetResult();
    while (error->startsWith(QLatin1String("Error - ")))
        *error = error->mid(8);
    return false;
}

// The wp-config.php the site at root runs with, as its own account reads it.
struct SourceConfig
{
    QString path; // "" when the site has none
    QString folder; // the folder it is read from as a site's file: the root, or the one above
    QByteArray text;
    QString error; // why it could not be read: the road goes no further
};

// The site's own wp-config.php; else the one WordPress takes from the folder above (when that
// folder is no WordPress of its own); else the first below the root (a site recovered into a
// sub-folder). Read as the site's files are read (LeavingCopy): other accounts write into the
// site and the folder above while the program may run as root, so one reached through a link
// is read with the rights of the folder's owner, never root's.
SourceConfig siteConfig(const QString &root)
{
    SourceConfig config;
    // A folder that could not be listed may hold the site's own wp-config.php: the one looked
    // for next would be another's.
    const auto configIn = [&config](const QString &folder) {
        int unlisted = 0;
        const QFileInfoList entries = util::FolderListing::entries(folder, &unlisted);
        if (unlisted != 0) {
            config.error = QStringLiteral("Unable to find the site's wp-config.php: the search "
                                          "could not finish: ")
                + Extends_FolderItem::unlistedText(folder, unlisted);
            return QString();
        }
        for (const QFileInfo &entry : entries)
            if (entry.isFile()
                && entry.fileName().compare(QLatin1String("wp-config.php"), Qt::CaseInsensitive)
                    == 0)
                return entry.filePath();
        return QString();
    };
    const QString clean = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    config.folder = clean;
    config.path = configIn(clean);
    if (!config.error.isEmpty())
        return config;
    const QString parent = QFileInfo(clean).absolutePath();
    if (config.path.isEmpty() && parent != clean
        && !QFileInfo::exists(parent + QStringLiteral("/wp-settings.php"))) {
        config.path = configIn(parent);
        config.folder = parent;
        if (!config.error.isEmpty())
            return config;
    }
    if (config.path.isEmpty()) {
        config.folder = clean;
        // A search that could not see the whole site is no sign it has none: a copy would go
        // without its database, and a move would be refused for a reason that is not true.
        QString unfinished;
        const QString found
            = Extends_FolderItem::FindFile(root, QStringLiteral("wp-config.php"), &unfinished);
        if (!unfinished.isEmpty()) {
            config.error = QStringLiteral("Unable to find the site's wp-config.php: ") + unfinished;
            return config;
        }
        const QFileInfo info(found);
        if (info.fileName().compare(QLatin1String("wp-config.php"), Qt::CaseInsensitive) == 0
            && info.isFile())
            config.path = found;
    }
    if (!config.path.isEmpty()
        && !LeavingCopy::readFile(config.folder, config.path, &config.text, &config.error))
        config.path.clear();
    return config;
}

// The staged copy of a site whose wp-config.php stands above its root gets that file, with the
// copy's own database settings, in place of the one made from the sample. "" when done, else
// why not.
QString adoptConfig(WPSite &site, const SourceConfig &config, const QString &source)
{
    const QString name = site.DB_NAME();
    const QString user = site.DB_USER();
    const QString password = site.DB_PASSWORD();
    const QString failed = QStringLiteral("Unable to copy the site's wp-config.php (") + config.path
        + QStringLiteral(") into the staged site.");
    QString error;
    // Staging wrote the new settings into the first wp-config.php below the root, another
    // site's: it gets its own text back.
    const QString root = QDir::cleanPath(QFileInfo(site.Folder).absoluteFilePath());
    const QString written = QFileInfo(site.fiWPConfig()).absoluteFilePath();
    if (platform::Paths::isInside(written, root) && QFileInfo(written).absolutePath() != root) {
        QFile::remove(written);
        if (!LeavingCopy::copyFile(source, source + written.mid(root.size()), written, &error))
            return error;
    }
    const QString staged = site.Folder + QStringLiteral("/wp-config.php");
    QFile::remove(staged);
    if (!LeavingCopy::copyFile(config.folder, config.path, staged, &error))
        return error;
    site.phpFileWPConfig = std::make_unique<PHPFile>(staged);
    site.setDB_NAME(name);
    site.setDB_USER(user);
    site.setDB_PASSWORD(password);
    site.setDB_HOST(QStringLiteral("127.0.0.1"));
    return site.DB_NAME() == name && site.DB_USER() == user ? QString() : failed;
}

} // namespace

SiteCopy::SiteCopy(ui::winWizard &wizard)
    : m_wizard(wizard)
{ }

bool SiteCopy::isMove() const
{
    return m_wizard.optMove()->isChecked();
}

QString SiteCopy::prepareSource()
{
    ui::winWizard &w = m_wizard;
    CurrentSite::release();

    // The database of a move goes once the new site holds it: it must be the one registered.
    const SourceConfig source = siteConfig(w.fiWPSource);
    if (!source.error.isEmpty())
        return source.error;
    const QString wpConfig = source.path;
    QString registered;
    if (isMove()) {
        App *app = App::instance();
        const std::string key = oldName().toStdString();
        if (app->Sites.is_object() && app->Sites.contains(key))
            registered = recordText(app->Sites[key], "dbName");
    }
    QString refusal;
    if (wpConfig.isEmpty()) {
        if (!registered.isEmpty())
            refusal
                = QStringLiteral("Unable to locate the wp-config.php of the site; its database ")
                + registered + QStringLiteral(" was not moved.");
    } else {
        const QString named = PHPFile(wpConfig, source.text).GetDefine(QStringLiteral("DB_NAME"));
        if (!registered.isEmpty() && named != registered)
            refusal = QStringLiteral("The site's wp-config.php (") + wpConfig
                + QStringLiteral(") names the database ") + named
                + QStringLiteral(", not the site's registered database ") + registered
                + QStringLiteral("; the site was not moved.");
    }

    // The database is exported while the files are staged, into a work folder of its own until
    // the staged site can take the dump.
    QString exportFolder;
    std::unique_ptr<Extends_MySQLCommunityServer::Export> exporting;
    const auto dropExport = qScopeGuard([&] {
        exporting.reset();
        if (!exportFolder.isEmpty())
            Extends_FolderItem::DeleteFolder(exportFolder);
    });
    if (refusal.isEmpty() && !wpConfig.isEmpty()) {
        exportFolder = StagingFolder::Make(StagingFolder::Temp);
        if (!exportFolder.isEmpty())
            exporting = exportSource(PHPFile(wpConfig, source.text),
                                     exportFolder + QStringLiteral("/database.sql"));
    }

    Common::myWPSite = std::make_shared<WPSite>(w.fiWPSource, w.sSiteName, w.fiWPSite, true, false);
    WPSite &site = *Common::myWPSite;
    // Error alone tells nothing here (the staged copy has no dump yet); a site that could not be
    // staged has no root.
    if (site.Folder.isEmpty())
        return site.Error.isEmpty() ? QStringLiteral("Unable to stage the source site.")
                                    : site.Error;

    // What is purged must not reach the new site (the scrub would rewrite a repository's
    // files, and the copy would carry what the user expects gone): one that stays stops the
    // road.
    const auto left = [](QString why) -> QString {
        if (why.startsWith(QLatin1String("Error - ")))
            why.remove(0, 8);
        return QStringLiteral("Unable to remove the development files from the staged site: ")
            + why;
    };
    util::RoadStep purging("purge");
    const QString nbproject = site.Folder + QStringLiteral("/nbproject");
    if (QFileInfo(nbproject).isDir() && !Extends_FolderItem::DeleteFolder(nbproject))
        return left(Extends_FolderItem::GetResult());
    if (!isMove()
        && !Extends_FolderItem::PurgeByNames(
            site.Folder,
            { QStringLiteral(".gitignore"), QStringLiteral(".gitconfig"),
              QStringLiteral("__MACOSX"), QStringLiteral(".DS_Store") },
            { QStringLiteral(".git"), QStringLiteral(".svn"), QStringLiteral(".dropbox") }))
        return left(Extends_FolderItem::GetResult());
    purging.end();

    if (!refusal.isEmpty())
        return refusal;
    if (wpConfig.isEmpty())
        return QString();
    const QString root = QDir::cleanPath(QFileInfo(w.fiWPSource).absoluteFilePath());
    if (!platform::Paths::isInside(QFileInfo(wpConfig).absoluteFilePath(), root)) {
        const QString adopted = adoptConfig(site, source, root);
        if (!adopted.isEmpty())
            return adopted;
    }

    util::RoadStep waiting("export dump");
    const QString dump = site.Folder + QStringLiteral("/database.sql");
    if (!exporting)
        exporting = exportSource(PHPFile(wpConfig, source.text), dump);
    QString error;
    bool exported = finishExport(*exporting, &error);
    if (exported && !exportFolder.isEmpty()
        && std::rename(
               QFile::encodeName(exportFolder + QStringLiteral("/database.sql")).constData(),
               QFile::encodeName(dump).constData())
            != 0) {
        exported = false;
        error = QStringLiteral("The dump could not be moved into the staged site.");
    }
    if (!exported) {
        // A site copied or moved without its content would be reported as done; a move would
        // then drop the only database.
        return QStringLiteral("Unable to export the database of the source site. ") + error;
    }
    waiting.end();
    util::RoadStep step("scrub list");
    site.AddScrubDefaults(QString());
    // A search of the staged copy that could not finish is no copy without a dump.
    return site.Failed() ? site.Error : QString();
}

QString SiteCopy::oldName() const
{
    const int row = m_wizard.listListSites()->listIndex();
    return row >= 0 ? m_wizard.listListSites()->cell(row, 0) : QString();
}

void SiteCopy::stop(const QString &reason)
{
    ui::winWizard &w = m_wizard;
    CurrentSite::reportAndRelease(reason);
    // A folder that was there before stays; one the destination check made goes.
    DestinationValidation::dropMadeRoot(w.fiWPSite, w.sSiteName);
    w.ppWiz()->setValue(12);
}

void SiteCopy::OpCopyScrubOptions()
{
    ui::winWizard &w = m_wizard;
    ui::winWait *wait = ScrubListView::beginAnalysis(w);
    const QString failure = prepareSource();
    w.ppWiz()->setEnabled(true);
    wait->close();
    if (!failure.isEmpty()) {
        w.listScrubs()->deleteAllRows();
        stop(failure);
        return;
    }
    ScrubListView::displaySelectingLast(*CurrentSite::get(), w.listScrubs());
}

QString SiteCopy::removeOldSite(bool &installed, const QString &oldName, const OrderedJson &record,
                                const QString &newRoot, bool databaseMoved,
                                SiteJournal::Claim &removal)
{
    App *app = App::instance();
    const std::string key = oldName.toStdString();
    const QString dbName = recordText(record, "dbName");
    // A site moved under its own name has its new record under that name already.
    const bool ownName = key == m_wizard.sSiteName.toStdString();

    // The old site stays whole (record, folder, database) while its database does: the server
    // takes the new site beside it.
    if (!dbName.isEmpty() && !databaseMoved) {
        installed = install();
        return QStringLiteral("the old site ") + oldName
            + QStringLiteral(" was kept: its database ") + dbName
            + QStringLiteral(" was not moved");
    }

    // The server configuration is installed once, with the new site and without the old, before
    // anything of the old site goes: when it is not installed, the old site keeps its record,
    // its folder and its database, and the server what it served.
    if (app->Sites.is_object() && !ownName)
        app->Sites.erase(key);
    installed = install();
    if (!installed) {
        if (!ownName)
            app->Sites[key] = record;
        app->WritePrefs();
        return QString();
    }

    // From here on, a start after a stop finishes the removal rather than putting the site back.
    removal.removing();
    util::RoadStep dropping("drop old database");
    QString error;
    if (!SiteDatabase::drop(dbName, &error)) {
        // Kept after all: its record comes back, and the server serves it again.
        if (!ownName) {
            app->Sites[key] = record;
            installed = app->UpdateServer();
        }
        app->WritePrefs();
        removal.release();
        return QStringLiteral("the old site ") + oldName
            + QStringLiteral(" was kept: its database ") + dbName
            + QStringLiteral(" could not be dropped (") + error.left(255) + QStringLiteral(")");
    }
    dropping.end();
    m_oldRemoved = true;
    {
        util::RoadStep step("forget old site");
        app->WritePrefs();
    }

    util::RoadStep step("remove old folder");

    QStringList problems;
    const QString oldRoot = platform::Paths::native(recordText(record, "sitePath"));
    if (!oldRoot.isEmpty() && QFileInfo(oldRoot).isDir()) {
        QString why;
        // The folder is not removed with a repository the new site did not take.
        // Into the new root through its hold.
        if (!LeftoverRecovery::keepRepository(oldRoot, m_held ? m_held->through() : newRoot))
            problems << QStringLiteral("the folder ") + oldRoot
                    + QStringLiteral(" stays (its .git repository could not be moved to the new "
                                     "site)");
        else if (!SiteFolders::deleteSiteRoot(oldRoot, oldName, &why))
            problems << QStringLiteral("the folder ") + oldRoot + QStringLiteral(" stays (")
                    + why.left(255) + QStringLiteral(")");
    }
    removal.release();
    return problems.join(QStringLiteral("; "));
}

bool SiteCopy::install()
{
    util::RoadStep step("install");
    if (!App::instance()->UpdateServer())
        return false;
    step.end();
    // The configuration names the new root by its path: it must still lead to the folder held.
    if (m_held && !m_held->intact()) {
        platform::showStop(m_held->lostMessage());
        m_lost = true;
        return false;
    }
    return true;
}

void SiteCopy::OpCopyingWebsite()
{
    ui::winWizard &w = m_wizard;
    ProgressPage progress(w, 14);
    progress.start();

    if (!CurrentSite::get()) {
        const QString failure = prepareSource();
        if (!failure.isEmpty()) {
            stop(failure);
            return;
        }
    }
    WPSite &site = *CurrentSite::get();
    progress.stepDone(1);

    // The root the destination check made or emptied, held to the end of the road: every step
    // reaches it through the hold.
    site.Move(w.fiWPSite, DestinationValidation::heldRoot(w.fiWPSite));
    m_held = site.heldRoot();
    m_lost = false;
    // The old site of a move goes only once the new one stands.
    if (site.Failed() || !m_held) {
        stop(site.Error.isEmpty() ? QStringLiteral("Unable to place the site.") : site.Error);
        return;
    }

    // The new record is written before the old one goes: no failure between leaves the site
    // unregistered.
    App *app = App::instance();
    const QString old = isMove() ? oldName() : QString();
    const OrderedJson oldRecord
        = !old.isEmpty() && app->Sites.is_object() && app->Sites.contains(old.toStdString())
        ? app->Sites[old.toStdString()]
        : OrderedJson();
    // The old database goes only when it is the one exported and the new site loaded it; then
    // the old site goes, and the journal says so before its record can be replaced (a move under
    // its own name): a stop from here on leaves the old site whole or takes the rest of it.
    bool moved = false;
    SiteJournal::Claim removal;
    if (isMove() && !old.isEmpty()) {
        // Read again as the site's account reads it: one that cannot be read now moved nothing.
        const SourceConfig config = siteConfig(w.fiWPSource);
        const QString exported = config.path.isEmpty()
            ? QString()
            : PHPFile(config.path, config.text).GetDefine(QStringLiteral("DB_NAME"));
        const QString dbName = recordText(oldRecord, "dbName");
        moved = site.DumpLoaded() && !exported.isEmpty() && exported == dbName;
        if (dbName.isEmpty() || moved)
            removal = SiteJournal::Claim::removal(
                old, platform::Paths::native(recordText(oldRecord, "sitePath")), dbName,
                site.Folder);
    }
    // A move installs the server configuration once, when the old site is taken out of it. Until
    // it has, the configuration serves the old root, and not the new site under its name: unless
    // the registry still names that name at the old root (a move under the site's own name
    // stopped before its record was written), a start after a stop installs it.
    const bool removesOld = isMove() && !old.isEmpty();
    SiteJournal::Claim owedInstall;
    if (removesOld)
        owedInstall = SiteJournal::Claim(SiteJournal::Kind::Install,
                                         platform::Paths::native(recordText(oldRecord, "sitePath")),
                                         w.sSiteName);
    // Whether the root is one the road made: what it placed there goes, should the root be lost.
    const bool madeRoot = DestinationValidation::madeRoot() == m_held->path();
    m_oldRemoved = false;
    if (!SiteRegistration::registerSite(w.sSiteName, site.Folder, site.DB_NAME(), site.DB_USER(),
                                        site.DB_PASSWORD(), !removesOld, m_held.get())) {
        // The new site is not served (the box says why): nothing announces it, and what was
        // placed for it goes. The form again, for another try.
        SiteRegistration::withdraw(site.Folder, site.DB_NAME());
        progress.end(false);
        CurrentSite::release();
        w.ppWiz()->setValue(12);
        return;
    }
    QString action = QStringLiteral("site_copied");
    QString problems;
    bool installed = true;
    if (isMove())
        action = QStringLiteral("site_moved");
    if (removesOld)
        problems = removeOldSite(installed, old, oldRecord, site.Folder, moved, removal);
    const auto reportProblems = [&problems] {
        if (!problems.isEmpty())
            platform::showMessage(
                QStringLiteral("Error - The old site was not removed completely: ") + problems,
                platform::Dialogs::Icon::Stop);
    };
    if (!installed) {
        // The new site is not served (the box says why, and is the road's one box): the old one
        // of a move keeps what it had, the new one is taken back, and nothing announces it.
        const std::string key = w.sSiteName.toStdString();
        if (!oldRecord.is_null() && key == old.toStdString())
            app->Sites[key] = oldRecord;
        else
            app->Sites.erase(key);
        // A root moved away after the install: the configuration goes back to the registry's.
        if (m_lost) {
            util::RoadStep step("install");
            app->UpdateServer();
        }
        app->WritePrefs();
        SiteRegistration::withdraw(site.Folder, site.DB_NAME());
        progress.end(false);
        CurrentSite::release();
        w.ppWiz()->setValue(12);
        return;
    }
    owedInstall.release();
    // The new site is registered and served: its root is its own now.
    DestinationValidation::forgetMadeRoot();
    progress.stepDone(2);

    // A site the web server did not take, or that does not answer, is no site ready: the box,
    // and the page in the place of "Done!", say why. The new site is in the registry (a move's in
    // place of the old one): the road ends here, a copy or move done whose site is not ready, and
    // Next leads to the main menu, never to the closing page nor to a form that would make the site
    // again, or move the old one.
    const auto endNotReady = [&] {
        progress.endNotReady();
        reportProblems();
        CurrentSite::release();
    };
    SiteJournal::Claim checking
        = SiteRegistration::oweCheck(w.sSiteName, *m_held, site.DB_NAME(), m_oldRemoved);
    if (!SiteRegistration::actionNotice(
            progress, action, { RuntimeAction::LastElement(w.fiWPSource), w.sSiteName })) {
        endNotReady();
        return;
    }
    // The web server serves the root by its path, as its own account: a root moved away
    // meanwhile is served no more, and the new site is taken back as on the road's failure
    // path. The old site of a move comes back under its name while it is whole; once it is gone,
    // the new site's database is the only copy of its content, and stays.
    if (!m_held->intact()) {
        const OrderedJson restore = !m_oldRemoved && !oldRecord.is_null()
                && old.toStdString() == w.sSiteName.toStdString()
            ? oldRecord
            : OrderedJson();
        SiteRegistration::withdrawLost(progress, w.sSiteName, restore, *m_held, madeRoot,
                                       site.DB_NAME(), m_oldRemoved);
        reportProblems();
        CurrentSite::release();
        w.ppWiz()->setValue(12);
        return;
    }
    checking.release();
    util::RoadStep answer("answer");
    if (!SiteAnswer::finish(progress, w.sSiteName, site.Folder)) {
        endNotReady();
        return;
    }
    answer.end();
    reportProblems();
}

} // namespace operations
