#include "SiteCopy.h"

#include "CurrentSite.h"
#include "ProgressPage.h"
#include "ScrubListView.h"
#include "SiteAnswer.h"
#include "SiteDatabase.h"
#include "SiteFolders.h"
#include "SiteRegistration.h"

#include "app/App.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "site/RuntimeAction.h"
#include "site/WPSite.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "util/PHPFile.h"
#include "util/Sys.h"
#include "wizard/ui/winWait.h"
#include "wizard/ui/winWizard.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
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

// Exports the source site's database under its own account into the dump file.
bool dumpSource(const QString &wpConfig, const QString &dump, QString *error)
{
    const PHPFile config(wpConfig);
    const QString connection
        = QStringLiteral("wfm-copy-source-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
        db.setDatabaseName(config.GetDefine(QStringLiteral("DB_NAME")));
        db.setPassword(config.GetDefine(QStringLiteral("DB_PASSWORD")));
        db.setUserName(config.GetDefine(QStringLiteral("DB_USER")));
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=60"));
        db.setPort(3306);
        ok = Extends_MySQLCommunityServer::ExportSQL(db, dump);
        if (!ok && error)
            *error = Extends_MySQLCommunityServer::GetResult(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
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
    Common::myWPSite = std::make_shared<WPSite>(w.fiWPSource, w.sSiteName, w.fiWPSite, true, false);
    WPSite &site = *Common::myWPSite;
    // Error alone tells nothing here (the staged copy has no dump yet); a site that could not be
    // staged has no root.
    if (site.Folder.isEmpty())
        return site.Error.isEmpty() ? QStringLiteral("Unable to stage the source site.")
                                    : site.Error;

    const QString nbproject = site.Folder + QStringLiteral("/nbproject");
    if (QFileInfo(nbproject).isDir())
        Extends_FolderItem::DeleteFolder(nbproject);
    if (!isMove()) {
        for (const char *file : { ".gitignore", ".gitconfig", "__MACOSX", ".DS_Store" })
            Extends_FolderItem::PurgeFileByName(site.Folder, QLatin1String(file));
        for (const char *folder : { ".git", ".svn", ".dropbox" })
            Extends_FolderItem::PurgeFolderByName(site.Folder, QLatin1String(folder));
    }

    const QString wpConfig
        = Extends_FolderItem::FindFile(w.fiWPSource, QStringLiteral("wp-config.php"));
    const QFileInfo found(wpConfig);
    if (found.fileName().compare(QLatin1String("wp-config.php"), Qt::CaseInsensitive) != 0
        || !found.isFile())
        return QString();

    QString error;
    if (!dumpSource(wpConfig, site.Folder + QStringLiteral("/database.sql"), &error)) {
        // A site copied or moved without its content would be reported as done; a move would
        // then drop the only database.
        return QStringLiteral("Unable to export the database of the source site. ") + error;
    }
    site.AddScrubDefaults(QString());
    return QString();
}

void SiteCopy::stop(const QString &reason)
{
    ui::winWizard &w = m_wizard;
    CurrentSite::release();
    platform::showMessage(QStringLiteral("Error - ") + reason.left(255),
                          platform::Dialogs::Icon::Stop);
    w.ppWiz()->setValue(12);
}

void SiteCopy::OpCopyScrubOptions()
{
    ui::winWizard &w = m_wizard;
    w.ppWiz()->setValue(13);
    Sys::Yield();
    w.ppWiz()->setEnabled(false);
    ui::winWait *wait = ui::winWait::instance();
    wait->lblWait()->setText(QStringLiteral("Please wait while we analyze site files."));
    wait->showWithin(&w);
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

QString SiteCopy::removeOldSite(const QString &oldName, const QString &newRoot)
{
    App *app = App::instance();
    const std::string key = oldName.toStdString();
    const OrderedJson record
        = app->Sites.is_object() && app->Sites.contains(key) ? app->Sites[key] : OrderedJson();
    QStringList problems;

    QString error;
    const QString dbName = recordText(record, "dbName");
    if (!SiteDatabase::drop(dbName, &error))
        problems << QStringLiteral("the database ") + dbName + QStringLiteral(" stays (")
                + error.left(255) + QStringLiteral(")");

    const QString oldRoot = platform::Paths::native(recordText(record, "sitePath"));
    if (!oldRoot.isEmpty() && QFileInfo(oldRoot).isDir()) {
        // The site model leaves a repository at the source's root out of the staged copy; a
        // move keeps it.
        const QString git = oldRoot + QStringLiteral("/.git");
        const QString newGit = newRoot + QStringLiteral("/.git");
        if (QFileInfo(git).isDir() && !QFileInfo::exists(newGit))
            Extends_FolderItem::MoveFolderTo(git, newRoot);
        QString why;
        if (!SiteFolders::deleteSiteRoot(oldRoot, oldName, &why))
            problems << QStringLiteral("the folder ") + oldRoot + QStringLiteral(" stays (")
                    + why.left(255) + QStringLiteral(")");
    }

    if (app->Sites.is_object())
        app->Sites.erase(key);
    return problems.join(QStringLiteral("; "));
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

    site.Move(w.fiWPSite);
    // The old site of a move goes only once the new one stands.
    if (site.Failed() || !QFileInfo(site.Folder).isDir()) {
        stop(site.Error.isEmpty() ? QStringLiteral("Unable to place the site.") : site.Error);
        return;
    }

    QString action = QStringLiteral("site_copied");
    QString problems;
    if (isMove()) {
        action = QStringLiteral("site_moved");
        const int row = w.listListSites()->listIndex();
        const QString oldName = row >= 0 ? w.listListSites()->cell(row, 0) : QString();
        if (!oldName.isEmpty())
            problems = removeOldSite(oldName, site.Folder);
    }
    progress.stepDone(2);

    SiteRegistration::registerSite(w.sSiteName, site.Folder, site.DB_NAME(), site.DB_USER(),
                                   site.DB_PASSWORD());
    SiteRegistration::actionNotice(action,
                                   { RuntimeAction::LastElement(w.fiWPSource), w.sSiteName });
    SiteAnswer::finish(progress, w.sSiteName, site.Folder);

    if (!problems.isEmpty())
        platform::showMessage(QStringLiteral("Error - The old site was not removed completely: ")
                                  + problems,
                              platform::Dialogs::Icon::Stop);
}

} // namespace operations
