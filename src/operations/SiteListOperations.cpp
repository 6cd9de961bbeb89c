#include "SiteListOperations.h"

#include "ProgressPage.h"
#include "SiteDatabase.h"
#include "SiteFolders.h"
#include "SiteRegistration.h"

#include "app/App.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "server/XAMPP.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "util/RoadSteps.h"
#include "util/SiteJournal.h"
#include "util/Sys.h"
#include "wizard/ui/winWizard.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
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

    // A removal finishes or leaves the site whole, even stopped midway: each site is written
    // into the journal first, then the server is configured without the sites (a start after a
    // stop here puts them back), then they are marked as being removed (a start after a stop
    // from here on finishes their removal), their records are forgotten, their folders deleted
    // and their databases dropped. A site stays journalled until its database is gone.
    struct Removal
    {
        QString name;
        QString root; // native path, "" when the record names none
        QString dbName;
        SiteJournal::Claim claim;
    };
    std::vector<Removal> removals;
    QStringList problems;
    {
        // A database that cannot be dropped keeps its whole site, record and folder, so that it
        // is not forgotten; so does every site while the database server does not answer.
        const QString connection
            = QStringLiteral("wfm-remove-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(3306);
            db.setUserName(app->dbUser);
            db.setPassword(app->dbPass);
            const bool reachable = db.open();
            const QString unreachable = db.lastError().text();
            db.close();
            for (const QString &name : std::as_const(names)) {
                const std::string key = name.toStdString();
                const OrderedJson record = app->Sites.is_object() && app->Sites.contains(key)
                    ? app->Sites[key]
                    : OrderedJson();
                // The record's database name also names the site's MySQL user. Without one there
                // is nothing of this site to drop, and nothing else may be addressed in its place.
                const QString dbName = text(record, "dbName");
                QString why;
                if (!dbName.isEmpty() && !reachable)
                    why = unreachable.isEmpty() ? QStringLiteral("the database server does not "
                                                                 "answer")
                                                : unreachable;
                else if (!dbName.isEmpty()
                         && !Extends_MySQLCommunityServer::IsSiteDatabaseName(dbName))
                    why = QStringLiteral("only a site's own database and user can be removed");
                if (!why.isEmpty()) {
                    problems << name + QStringLiteral(": the site was kept, for its database ")
                            + dbName + QStringLiteral(" could not be dropped (") + why.left(255)
                            + QStringLiteral(").");
                    continue;
                }
                // So does a folder that may not be deleted: a start after a stop would remove
                // what the journal names.
                const QString sitePath = text(record, "sitePath");
                const QString root
                    = sitePath.isEmpty() ? QString() : platform::Paths::native(sitePath);
                why = SiteFolders::deleteRefusal(root, name);
                if (!why.isEmpty()) {
                    problems << name + QStringLiteral(": the site was kept, for its folder ")
                            + sitePath + QStringLiteral(" may not be deleted (") + why.left(255)
                            + QStringLiteral(").");
                    continue;
                }
                removals.push_back({ name, root, dbName,
                                     SiteJournal::Claim::removal(name, root, dbName, QString()) });
            }
        }
        QSqlDatabase::removeDatabase(connection);
    }
    names.clear();
    for (const Removal &r : removals)
        names << r.name;

    const auto reportProblems = [&problems] {
        if (!problems.isEmpty())
            platform::showMessage(QStringLiteral("Error - Not everything of the removed sites "
                                                 "could be deleted:\n")
                                      + problems.join(QLatin1Char('\n')),
                                  platform::Dialogs::Icon::Stop);
    };

    // The server without the sites, before anything of them goes.
    const OrderedJson before = app->Sites;
    for (const Removal &r : removals)
        if (app->Sites.is_object())
            app->Sites.erase(r.name.toStdString());
    bool installed = true;
    if (!removals.empty()) {
        // The running web server lets the sites go only with the reload that ends the road.
        SiteRegistration::oweReload(removals.front().name);
        util::RoadStep step("install");
        installed = app->UpdateServer();
    }
    if (!installed) {
        SiteRegistration::reloadAnswered(); // nothing new was installed
        // The box that says why has been shown: nothing of the sites went, and the server serves
        // them as before.
        app->Sites = before;
        removals.clear();
        progress.end(false);
        const bool one = names.size() == 1;
        platform::showMessage(
            QStringLiteral("Error - ")
                + (one ? QStringLiteral("The site ") : QStringLiteral("The sites "))
                + names.join(QStringLiteral(", "))
                + (one ? QStringLiteral(" was not removed: the web server configuration without it "
                                        "was not installed. Its record, folder and database are "
                                        "kept as they were, and the web server still serves it.")
                       : QStringLiteral(" were not removed: the web server configuration without "
                                        "them was not installed. Their records, folders and "
                                        "databases are kept as they were, and the web server "
                                        "still serves them.")),
            platform::Dialogs::Icon::Stop);
        reportProblems();
        return;
    }
    for (Removal &r : removals)
        r.claim.removing();
    {
        util::RoadStep step("forget sites");
        app->WritePrefs();
    }

    for (const Removal &r : removals) {
        util::RoadStep step("remove folder");
        QString why;
        if (!r.root.isEmpty() && !SiteFolders::deleteSiteRoot(r.root, r.name, &why))
            problems << r.name + QStringLiteral(": the folder ") + r.root
                    + QStringLiteral(" was left in place (") + why.left(255) + QStringLiteral(").");
    }
    progress.stepDone(1);
    Sys::WaitSeconds(1);

    for (Removal &r : removals) {
        util::RoadStep step("drop database");
        QString why;
        if (SiteDatabase::drop(r.dbName, &why)) {
            r.claim.release();
            continue;
        }
        // The site is gone from the server and the registry: the next start drops it.
        while (why.startsWith(QLatin1String("Error - ")))
            why = why.mid(8);
        problems << r.name + QStringLiteral(": its database ") + r.dbName
                + QStringLiteral(" could not be dropped (") + why.left(255)
                + QStringLiteral("); Wrenfieldmoor drops it when it next starts.");
        r.claim.leave();
    }
    progress.stepDone(2);

    QString reloadFailure;
    if (!names.isEmpty()) {
        app->last_ui_event = SiteRegistration::runtimeAction(QStringLiteral("site_removed"), names);
        reloadFailure = XAMPP::reloadFailure(
            app->ShellElevated(XAMPP::reloadCommand(*app), progress.wheel(), QString()));
        SiteRegistration::reloadAnswered();
    }
    // A page that says "Done!" has removed something, and the web server took it.
    progress.end(reloadFailure.isEmpty() && !(names.isEmpty() && !problems.isEmpty()));
    if (!reloadFailure.isEmpty())
        platform::showStop(SiteRegistration::reloadMessage(reloadFailure));
    reportProblems();
}

} // namespace operations
