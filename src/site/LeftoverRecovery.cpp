#include "LeftoverRecovery.h"

#include "app/App.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "site/SiteConnection.h"
#include "site/StagingFolder.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "util/SiteJournal.h"

#include <QFile>
#include <QFileInfo>

namespace {

struct Registered
{
    QStringList databases;
    QStringList roots;
};

Registered registered()
{
    Registered r;
    App *app = App::instance();
    if (!app || !app->Sites.is_object())
        return r;
    for (const auto &[key, record] : app->Sites.items()) {
        if (!record.is_object())
            continue;
        for (const char *field : { "dbName", "dbUser" })
            if (record.contains(field) && record[field].is_string())
                r.databases << QString::fromStdString(record[field].get<std::string>());
        if (record.contains("sitePath") && record["sitePath"].is_string())
            r.roots << platform::Paths::native(
                QString::fromStdString(record["sitePath"].get<std::string>()));
    }
    return r;
}

// A folder that holds, or lies in, a registered site's root belongs to that site now.
bool usedBySite(const QString &folder, const Registered &sites)
{
    for (const QString &root : sites.roots)
        if (!root.isEmpty()
            && (platform::Paths::isInside(root, folder) || platform::Paths::isInside(folder, root)))
            return true;
    return false;
}

enum class Outcome { Removed, Absent, Failed };

// Drops the database and account when either exists; Failed when the server cannot be asked.
Outcome dropDatabase(const QString &name)
{
    SiteConnection admin(SiteConnection::AdminUser(), SiteConnection::AdminPassword(), QString());
    if (!admin.db().open())
        return Outcome::Failed;
    const std::optional<bool> exists = admin.hasDatabaseOrAccount(name);
    if (!exists)
        return Outcome::Failed;
    if (!*exists)
        return Outcome::Absent;
    return Extends_MySQLCommunityServer::DestroyUserDB(admin.db(), name) ? Outcome::Removed
                                                                         : Outcome::Failed;
}

} // namespace

QStringList LeftoverRecovery::run()
{
    StagingFolder::SweepLeftovers();
    QStringList removed;
    const QList<SiteJournal::Leftover> journals = SiteJournal::leftovers();
    if (journals.isEmpty())
        return removed;
    const Registered sites = registered();
    for (const SiteJournal::Leftover &journal : journals) {
        QList<SiteJournal::Entry> remaining;
        // Later entries first: a database goes before the folder whose wp-config.php names it.
        for (qsizetype i = journal.entries.size() - 1; i >= 0; --i) {
            const SiteJournal::Entry &e = journal.entries.at(i);
            if (e.kind == SiteJournal::Kind::Database) {
                if (sites.databases.contains(e.value, Qt::CaseInsensitive))
                    continue;
                switch (dropDatabase(e.value)) {
                case Outcome::Removed:
                    removed << QStringLiteral("the database ") + e.value;
                    break;
                case Outcome::Absent:
                    break;
                case Outcome::Failed:
                    remaining.prepend(e);
                    break;
                }
            } else {
                const QFileInfo fi(e.value);
                if (usedBySite(e.value, sites) || (!fi.exists() && !fi.isSymLink()))
                    continue;
                const bool folder = fi.isDir() && !fi.isSymLink();
                const bool gone
                    = folder ? Extends_FolderItem::DeleteFolder(e.value) : QFile::remove(e.value);
                if (gone)
                    removed << (folder ? QStringLiteral("the folder ")
                                       : QStringLiteral("the file "))
                            + Extends_FolderItem::ShellSafePath(e.value);
                else
                    remaining.prepend(e);
            }
        }
        SiteJournal::keepOnly(journal, remaining);
    }
    if (!removed.isEmpty())
        platform::showMessage(QStringLiteral("Wrenfieldmoor was stopped during an earlier site "
                                             "operation and has removed what it left unfinished: ")
                                  + removed.join(QStringLiteral("; ")) + QLatin1Char('.'),
                              platform::Dialogs::Icon::Note);
    return removed;
}
