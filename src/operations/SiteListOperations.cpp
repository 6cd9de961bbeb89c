#include "SiteListOperations.h"

#include "ProgressPage.h"
#include "SiteFolders.h"
#include "SiteRegistration.h"

#include "app/App.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "server/XAMPP.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "util/Sys.h"
#include "wizard/ui/winWizard.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QUuid>

namespace operations {

namespace {

QString text(const OrderedJson &record, const char *key)
{
    if (!record.is_object() || !record.contains(key) || !record[key].is_string())
        return QString();
    return QString::fromStdString(record[key].get<std::string>());
}

} // namespace

SiteListOperations::SiteListOperations(ui::winWizard &wizard)
    : m_wizard(wizard)
{ }

QString SiteListOperations::folderText(const QString &sitePath)
{
    if (sitePath.isEmpty())
        return QStringLiteral("[Not Found]");
    const QFileInfo folder(platform::Paths::native(sitePath));
    if (!folder.exists())
        return QStringLiteral("[Not Found]");
    return platform::Paths::native(folder.absoluteFilePath());
}

void SiteListOperations::OpListSitesToCopyRemove()
{
    ui::winWizard &w = m_wizard;
    App *app = App::instance();
    ui::ListBox *list = w.listListSites();

    w.pbListSitesAction()->setEnabled(false);
    list->deleteAllRows();
    list->setHeadings({ QStringLiteral("Site Name"), QStringLiteral("Site Root Folder") });
    list->setColumnWidths(QStringLiteral("35%,65%"));
    w.pbListSitesAction()->setText(QStringLiteral("Copy >"));
    list->setRowSelectionType(ui::ListBox::SingleRow);
    w.optCopy()->setChecked(true);
    w.lblMulti()->setText(QString());

    if (!app->Sites.is_object())
        return;
    for (auto it = app->Sites.begin(); it != app->Sites.end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        list->addRow({ name, folderText(text(it.value(), "sitePath")) });
    }
    // Adding rows may have selected nothing, but the list must not keep Next enabled.
    w.pbListSitesAction()->setEnabled(false);
}

void SiteListOperations::OpRemoveSite()
{
    ui::winWizard &w = m_wizard;
    App *app = App::instance();
    ProgressPage progress(w, 10);
    progress.start();

    QStringList names;
    ui::ListBox *list = w.listListSites();
    for (int row = 0; row < list->rowCount(); ++row) {
        if (list->isRowSelected(row))
            names << list->cell(row, 0);
    }

    const QString connection
        = QStringLiteral("wfm-remove-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QStringList problems;
    QStringList kept;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(3306);
        db.setUserName(app->dbUser);
        db.setPassword(app->dbPass);

        for (const QString &name : std::as_const(names)) {
            const std::string key = name.toStdString();
            const OrderedJson record = app->Sites.is_object() && app->Sites.contains(key)
                ? app->Sites[key]
                : OrderedJson();
            // The record's database name also names the site's MySQL user. Without one there is
            // nothing of this site to drop, and nothing else may be addressed in its place.
            // A database that could not be dropped keeps the whole site, record and folder, so
            // that it is not forgotten.
            const QString dbName = text(record, "dbName");
            if (!dbName.isEmpty() && !Extends_MySQLCommunityServer::DestroyUserDB(db, dbName)) {
                QString why = Extends_MySQLCommunityServer::GetResult(db);
                while (why.startsWith(QLatin1String("Error - ")))
                    why = why.mid(8);
                problems << name + QStringLiteral(": the site was kept, for its database ") + dbName
                        + QStringLiteral(" could not be dropped (") + why.left(255)
                        + QStringLiteral(").");
                kept << name;
                continue;
            }

            QString why;
            const QString sitePath = text(record, "sitePath");
            if (!sitePath.isEmpty()
                && !SiteFolders::deleteSiteRoot(platform::Paths::native(sitePath), name, &why))
                problems << name + QStringLiteral(": the folder ") + sitePath
                        + QStringLiteral(" was left in place (") + why.left(255)
                        + QStringLiteral(").");

            if (app->Sites.is_object())
                app->Sites.erase(key);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    for (const QString &name : std::as_const(kept))
        names.removeAll(name);

    progress.stepDone(1);
    Sys::WaitSeconds(1);
    const bool installed = app->UpdateServer();
    app->WritePrefs();
    progress.stepDone(2);

    // Server files that were not installed still name the removed sites (the box says why): no
    // restart announces them gone.
    QString reloadFailure;
    if (installed) {
        app->last_ui_event = SiteRegistration::runtimeAction(QStringLiteral("site_removed"), names);
        reloadFailure = XAMPP::reloadFailure(
            app->ShellElevated(XAMPP::reloadCommand(*app), progress.wheel(), QString()));
    }
    progress.end(installed && reloadFailure.isEmpty());
    if (!reloadFailure.isEmpty())
        platform::showStop(SiteRegistration::reloadMessage(reloadFailure));

    if (!problems.isEmpty())
        platform::showMessage(QStringLiteral("Error - Not everything of the removed sites could be "
                                             "deleted:\n")
                                  + problems.join(QLatin1Char('\n')),
                              platform::Dialogs::Icon::Stop);
}

} // namespace operations
