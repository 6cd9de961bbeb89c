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
#include "util/YieldingRun.h"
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

namespace {

// What the removal does with one chosen site, judged before anything of any site goes.
struct Removal
{
    QString name;
    QString root; // native path, "" when the record names none
    QString dbName;
    bool keepFolder = false; // its folder stays where it is: only the record and database go
    QString said; // why the folder stays, or what of the site is left
    SiteJournal::Claim claim;
    SiteJournal::Claim drop; // a database drop owed to the next start
};

// The error text of a neighbour without its "Error - " head.
QString bare(QString why)
{
    while (why.startsWith(QLatin1String("Error - ")))
        why = why.mid(8);
    if (why.endsWith(QLatin1Char('.')))
        why.chop(1);
    return why.left(255);
}

} // namespace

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
    //
    // Refused, the whole site kept, is only what must never go: a folder that holds the home,
    // stack or data folder or another site (or lies in one), a database that is not a site's own
    // (a system schema, a name the program does not give) or that another site uses. A folder
    // that does not look like a site's root, or that cannot be deleted whole, stays where it
    // is, and the record and database go. A database the server cannot drop now is dropped by
    // the next start that finds the server running.
    std::vector<Removal> removals;
    QStringList refused; // what is said of the sites kept whole
    bool reachable = false;
    QString unreachable;
    {
        const QString connection
            = QStringLiteral("wfm-remove-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(3306);
            db.setUserName(app->dbUser);
            db.setPassword(app->dbPass);
            reachable = db.open();
            unreachable = bare(db.lastError().text());
            if (unreachable.isEmpty())
                unreachable = QStringLiteral("the database server does not answer");
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }
    for (const QString &name : std::as_const(names)) {
        const std::string key = name.toStdString();
        const OrderedJson record
            = app->Sites.is_object() && app->Sites.contains(key) ? app->Sites[key] : OrderedJson();
        // The record's database name also names the site's MySQL user. Without one there is
        // nothing of this site to drop, and nothing else may be addressed in its place.
        const QString dbName = text(record, "dbName");
        const QString sitePath = text(record, "sitePath");
        const QString root = sitePath.isEmpty() ? QString() : platform::Paths::native(sitePath);
        QString why;
        const QFileInfo fi(root);
        const bool present = !root.isEmpty() && (fi.exists() || fi.isSymLink());
        if (present) {
            why = SiteFolders::protectedReason(root, name);
            if (!why.isEmpty())
                why = QStringLiteral("its folder ") + sitePath
                    + QStringLiteral(" may not be deleted: ") + why;
        }
        if (why.isEmpty() && !dbName.isEmpty()
            && !Extends_MySQLCommunityServer::IsSiteDatabaseName(dbName))
            why = QStringLiteral("its database ") + dbName
                + QStringLiteral(" is not one Wrenfieldmoor drops: only a site's own database "
                                 "and user can be removed");
        if (why.isEmpty() && !dbName.isEmpty() && app->Sites.is_object()) {
            for (auto it = app->Sites.begin(); it != app->Sites.end() && why.isEmpty(); ++it) {
                const QString other = QString::fromStdString(it.key());
                if (names.contains(other))
                    continue;
                for (const char *field : { "dbName", "dbUser" })
                    if (text(it.value(), field).compare(dbName, Qt::CaseInsensitive) == 0)
                        why = QStringLiteral("its database ") + dbName
                            + QStringLiteral(" is also the database of the site ") + other;
            }
        }
        if (!why.isEmpty()) {
            refused << QStringLiteral("The site ") + name + QStringLiteral(" was not removed: ")
                    + why
                    + QStringLiteral(". Its record, folder and database are kept as they were.");
            continue;
        }
        Removal r;
        r.name = name;
        r.root = root;
        r.dbName = dbName;
        if (present && fi.isDir() && !fi.isSymLink()) {
            // Known before anything goes: what the deletion could not take, the folder keeps
            // whole.
            if (const QString notRoot = SiteFolders::notASiteRoot(root); !notRoot.isEmpty()) {
                r.keepFolder = true;
                r.said = QStringLiteral("its folder ") + root + QStringLiteral(" was kept: ")
                    + notRoot;
            } else {
                // A walk of the whole tree: the window stays responsive meanwhile.
                QString blocker;
                util::runYielding([&] { blocker = SiteFolders::deletionBlocker(root); });
                if (!blocker.isEmpty()) {
                    r.keepFolder = true;
                    r.said = QStringLiteral("its folder ") + root
                        + QStringLiteral(" was kept whole, for ") + blocker;
                }
            }
        }
        r.claim = SiteJournal::Claim::removal(name, root, dbName, QString(), r.keepFolder);
        removals.push_back(std::move(r));
    }
    names.clear();
    for (const Removal &r : removals)
        names << r.name;

    // One box, and the same words on the page in the place of "Done!".
    const auto finish = [&](bool done, const QStringList &lines) {
        const QString text = lines.isEmpty()
            ? QString()
            : QStringLiteral("Error - ") + lines.join(QLatin1Char('\n'));
        progress.end(done && lines.isEmpty(), text);
        if (!text.isEmpty())
            platform::showMessage(text, platform::Dialogs::Icon::Stop);
    };
    if (removals.empty()) {
        // Nothing goes: no step is ticked.
        finish(false, refused);
        return;
    }

    // The databases the server cannot drop now are owed to the next start, written down before
    // anything of the sites goes.
    if (!reachable)
        for (Removal &r : removals)
            if (!r.dbName.isEmpty())
                r.drop = SiteJournal::Claim(SiteJournal::Kind::Drop, r.dbName, r.name);

    // The server without the sites, before anything of them goes.
    const OrderedJson before = app->Sites;
    for (const Removal &r : removals)
        if (app->Sites.is_object())
            app->Sites.erase(r.name.toStdString());
    bool installed = true;
    {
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
        const bool one = names.size() == 1;
        refused.prepend(
            (one ? QStringLiteral("The site ") : QStringLiteral("The sites "))
            + names.join(QStringLiteral(", "))
            + (one ? QStringLiteral(" was not removed: the web server configuration without it "
                                    "was not installed. Its record, folder and database are "
                                    "kept as they were, and the web server still serves it.")
                   : QStringLiteral(" were not removed: the web server configuration without "
                                    "them was not installed. Their records, folders and "
                                    "databases are kept as they were, and the web server "
                                    "still serves them.")));
        finish(false, refused);
        return;
    }
    for (Removal &r : removals)
        r.claim.removing();
    {
        util::RoadStep step("forget sites");
        app->WritePrefs();
    }

    QStringList left; // what is said of the sites removed in part
    for (Removal &r : removals) {
        util::RoadStep step("remove folder");
        if (r.root.isEmpty() || r.keepFolder)
            continue;
        QString why;
        if (SiteFolders::deleteSiteRoot(r.root, r.name, &why))
            continue;
        // Not foreseen: how much stayed, and where.
        const qint64 count = SiteFolders::entriesLeft(r.root);
        r.said = QStringLiteral("its folder ") + r.root
            + QStringLiteral(" could not be deleted whole (") + bare(why) + QStringLiteral("): ")
            + (count == 1 ? QStringLiteral("1 entry is")
                          : QString::number(count) + QStringLiteral(" entries are"))
            + QStringLiteral(" left in it");
    }
    progress.stepDone(1);
    Sys::WaitSeconds(1);

    for (Removal &r : removals) {
        util::RoadStep step("drop database");
        QString why = reachable ? QString() : unreachable;
        if (r.dbName.isEmpty() || (reachable && SiteDatabase::drop(r.dbName, &why))) {
            r.claim.release();
            continue;
        }
        // The site is gone from the server and the registry: the next start drops it.
        if (!r.drop.isActive())
            r.drop = SiteJournal::Claim(SiteJournal::Kind::Drop, r.dbName, r.name);
        const bool owed = r.drop.isActive();
        r.drop.leave();
        r.claim.release();
        r.said += (r.said.isEmpty() ? QString() : QStringLiteral("; "))
            + QStringLiteral("its database ") + r.dbName
            + QStringLiteral(" could not be dropped now (") + bare(why)
            + (owed ? QStringLiteral("): Wrenfieldmoor drops it when it next starts with the "
                                     "database server running")
                    : QStringLiteral("): it stays on the database server with its account"));
    }
    for (const Removal &r : removals)
        if (!r.said.isEmpty())
            left << QStringLiteral("The site ") + r.name + QStringLiteral(" was removed, but ")
                    + r.said + QLatin1Char('.');
    progress.stepDone(2);

    app->last_ui_event = SiteRegistration::runtimeAction(QStringLiteral("site_removed"), names);
    const QString reloadFailure = XAMPP::reloadFailure(
        app->ShellElevated(XAMPP::reloadCommand(*app), progress.wheel(), QString()));
    SiteRegistration::reloadAnswered();
    QStringList lines = refused + left;
    if (!reloadFailure.isEmpty())
        lines.prepend(SiteRegistration::reloadMessage(reloadFailure).mid(8));
    // A page that says "Done!" has removed all that was asked, and the web server took it.
    finish(true, lines);
}

} // namespace operations
