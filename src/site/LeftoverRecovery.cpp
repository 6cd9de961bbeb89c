#include "LeftoverRecovery.h"

#include "app/App.h"
#include "app/Common.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "server/XAMPP.h"
#include "site/SiteConnection.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "util/RoadSteps.h"
#include "util/SiteJournal.h"
#include "util/TreeRemoval.h"
#include "util/TreeWalker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using SiteJournal::Entry;
using SiteJournal::Kind;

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

// The names the site model gives a new site's database and account (up to eight letters and
// digits of the site's name, "DB", five random letters and digits).
bool generatedName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]{0,8}DB[a-z0-9]{5}$"));
    return pattern.match(name).hasMatch();
}

// The temporary folders a road's work folders lie in.
QStringList temporaryFolders()
{
    QStringList out;
    App *app = App::instance();
    const QString stackTemp = app && !app->Temporary.isEmpty()
        ? app->Temporary
        : platform::Paths::stackFolder() + QStringLiteral("/tmp");
    const QString dataTemp
        = platform::Paths::sharedPreferences() + QStringLiteral("/.wrenfieldmoor/temp");
    for (const QString &folder : { stackTemp, dataTemp }) {
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (!real.isEmpty())
            out << real;
    }
    return out;
}

// Below (not the same as) one of the folders.
bool belowAny(const QString &path, const QStringList &folders)
{
    return std::any_of(folders.cbegin(), folders.cend(), [&](const QString &folder) {
        return path != folder && platform::Paths::isInside(path, folder);
    });
}

enum class Outcome { Removed, Absent, Failed, LeftAlone };

// Stops the walk at the first entry that is not a folder, or a folder it cannot look into.
class FindsFiles : public util::TreeWalker::Visitor
{
public:
    bool other(const util::TreeWalker::Place &) override { return false; }
    bool unopened(const util::TreeWalker::Place &, util::TreeWalker::Unopened, int) override
    {
        return false;
    }
    bool unlisted(const std::string &, int) override { return false; }
};

// True when the folder below at holds nothing but folders that hold nothing (no file, no link),
// however deep.
bool holdsNoFiles(int at, const QByteArray &name)
{
    util::HeldFd fd(::openat(at, name.constData(), util::TreeWalker::FolderFlags));
    if (!fd.ok())
        return false;
    FindsFiles finds;
    return util::TreeWalker(util::TreeWalker::Order::AsListed, INT_MAX).walk(fd.get(), finds);
}

struct Item
{
    QString path;
    bool folder = false;
    QString why; // what a removal that stopped left, and why
};

QString describe(const Item &item)
{
    return (item.folder ? QStringLiteral("the folder ") : QStringLiteral("the file "))
        + Extends_FolderItem::ShellSafePath(item.path);
}

// Removes one thing a road made, when it is still what the road made: the same folder or file
// (by identity), or, when the road died before noting its identity, an empty one. With onlyEmpty,
// a folder that holds files stays whatever its identity.
Outcome removeMade(const QString &path, const Entry &e, Item *item, bool onlyEmpty = false)
{
    item->path = path;
    const QString parent = QFileInfo(path).absolutePath();
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    util::HeldFd folder(TreeRemoval::openFolderNoLinks(parent));
    if (!folder.ok())
        return errno == ENOENT ? Outcome::Absent : Outcome::LeftAlone;
    struct stat st;
    if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Outcome::Absent : Outcome::Failed;
    item->folder = S_ISDIR(st.st_mode);
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        return Outcome::LeftAlone;
    if (e.hasIdentity() && (quint64(st.st_dev) != e.device || quint64(st.st_ino) != e.inode))
        return Outcome::LeftAlone;
    if ((!e.hasIdentity() || onlyEmpty)
        && (S_ISDIR(st.st_mode) ? !holdsNoFiles(folder.get(), name) : st.st_size != 0))
        return Outcome::LeftAlone;
    if (S_ISDIR(st.st_mode))
        return TreeRemoval::removeTree(folder.get(), name.constData(), &st, &item->why)
            ? Outcome::Removed
            : Outcome::Failed;
    return ::unlinkat(folder.get(), name.constData(), 0) == 0 || errno == ENOENT ? Outcome::Removed
                                                                                 : Outcome::Failed;
}

// Removes the entries a road put into a folder that existed, while it is still that folder.
// unfinished gets the folders whose removal stopped midway, with what they left.
Outcome removePlaced(const Entry &e, QList<Item> *items, QStringList *unfinished)
{
    util::HeldFd folder(TreeRemoval::openFolderNoLinks(e.value));
    if (!folder.ok())
        return errno == ENOENT ? Outcome::Absent : Outcome::LeftAlone;
    struct stat st;
    if (!e.hasIdentity() || ::fstat(folder.get(), &st) != 0 || quint64(st.st_dev) != e.device
        || quint64(st.st_ino) != e.inode)
        return Outcome::LeftAlone;
    for (const QString &n : e.names)
        if (n.isEmpty() || n.contains(QLatin1Char('/')) || n == QLatin1String(".")
            || n == QLatin1String(".."))
            return Outcome::LeftAlone;
    bool failed = false;
    for (const QString &n : e.names) {
        const QByteArray name = QFile::encodeName(n);
        if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool isFolder = S_ISDIR(st.st_mode);
        const Item item { e.value + QLatin1Char('/') + n, isFolder, QString() };
        QString why;
        const bool gone = isFolder
            ? TreeRemoval::removeTree(folder.get(), name.constData(), &st, &why)
            : ::unlinkat(folder.get(), name.constData(), 0) == 0;
        if (gone)
            items->append(item);
        else
            failed = true;
        if (!gone && !why.isEmpty())
            *unfinished << describe(item) + QStringLiteral(": ") + why;
    }
    if (failed)
        return Outcome::Failed;
    return items->isEmpty() ? Outcome::Absent : Outcome::Removed;
}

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

// How a thing left alone is named: what it is now, where that can be told.
QString describeLeft(const Entry &e)
{
    if (e.kind == Kind::Database)
        return QStringLiteral("the database ") + e.value;
    const QFileInfo fi(e.value);
    const QString path = Extends_FolderItem::ShellSafePath(e.value);
    if (fi.isSymLink())
        return QStringLiteral("the link ") + path;
    if (fi.isDir())
        return QStringLiteral("the folder ") + path;
    if (fi.exists())
        return QStringLiteral("the file ") + path;
    return path;
}

// The registered root as the journal writes paths: the native path without links.
QString registeredRoot(const OrderedJson &record)
{
    if (!record.is_object() || !record.contains("sitePath") || !record["sitePath"].is_string())
        return QString();
    const QString root
        = platform::Paths::native(QString::fromStdString(record["sitePath"].get<std::string>()));
    return root.isEmpty() ? QString() : SiteJournal::withoutLinks(root);
}

// What the start removed, by the site it was made for ("" when the journal names none).
struct Told
{
    QString site;
    QString what;
};
using ToldList = QList<Told>;

// The server configuration installed from the registry, once for as long as the registry stays
// as it was then.
struct Install
{
    bool done = false;
    bool failed = false;
    bool installed = false; // one was installed: the running web server is to take it
    bool stale = false; // one was installed, and the registry changed since

    bool run()
    {
        App *app = App::instance();
        if (!done && app) {
            done = true;
            failed = !app->UpdateServer();
            installed = installed || !failed;
            stale = stale && failed;
        }
        return app && !failed;
    }
    // The registry changed: a configuration installed before no longer matches it, and is
    // installed again before the start ends.
    void registryChanged()
    {
        stale = stale || (done && !failed);
        done = failed = false;
    }
};

// The name of the registered site whose root is root; "" when none.
QString siteAt(const QString &root)
{
    App *app = App::instance();
    if (!app || !app->Sites.is_object() || root.isEmpty())
        return QString();
    for (const auto &[key, record] : app->Sites.items())
        if (registeredRoot(record) == root)
            return QString::fromStdString(key);
    return QString();
}

// What a stopped road left of a site it was taking away: the site back as it was, or the rest of
// it gone. Says itself what it did (a site removed, which has no successor, apart from the old
// site of a move); Failed keeps the entry for the next start.
struct Settled
{
    QStringList moves; // old sites of moves put back
    QStringList kept; // the sites those moves were making, kept beside them ("" when none)
    QStringList removals; // removed sites put back
    QStringList finished; // removals finished
    QStringList movedFrom; // old sites of moves whose removal was finished
    QStringList movedTo; // the sites they were moved to
};

Outcome settleRemoval(const Entry &e, QStringList *removed, ToldList *told, Settled *settled,
                      QStringList *left, Install *install, QStringList *unfinished)
{
    const bool removal = e.successor.isEmpty();
    const qsizetype toldBefore = told->size();
    const auto finish = qScopeGuard([&] {
        if (told->size() <= toldBefore)
            return;
        if (removal) {
            settled->finished << e.site;
        } else {
            settled->movedFrom << e.site;
            settled->movedTo << siteAt(e.successor);
        }
    });
    App *app = App::instance();
    if (!app)
        return Outcome::Failed;
    const std::string key = e.site.toStdString();
    const QString root = app->Sites.is_object() && app->Sites.contains(key)
        ? registeredRoot(app->Sites[key])
        : QString();
    const bool recorded = !root.isEmpty() && root == e.value;
    // A move under the site's own name: the new record took the name.
    const bool replaced = !root.isEmpty() && root == e.successor;
    if (!e.removing && !replaced) {
        // Nothing of it had gone but its place in the server's configuration. (A record that
        // names neither root is no longer the road's to judge: all stays as it is.)
        if (!recorded)
            return Outcome::Absent;
        if (!install->run())
            return Outcome::Failed;
        (removal ? settled->removals : settled->moves) << e.site;
        if (!removal)
            settled->kept << siteAt(e.successor);
        return Outcome::Absent;
    }
    // The server may still serve the old root under the name (the move was stopped before it
    // installed the configuration): it serves the new one before the old folder goes.
    if (replaced && !install->run())
        return Outcome::Failed;

    if (recorded) {
        app->Sites.erase(key);
        app->WritePrefs();
        install->registryChanged();
        *told << Told { e.site, QStringLiteral("its record") };
    }
    const Registered sites = registered();
    bool failed = false;
    if (!e.database.isEmpty() && !sites.databases.contains(e.database, Qt::CaseInsensitive)) {
        const Outcome dropped = dropDatabase(e.database);
        if (dropped == Outcome::Removed) {
            *removed << QStringLiteral("the database ") + e.database;
            *told << Told { e.site, removed->last() };
        }
        failed = dropped == Outcome::Failed;
    }

    // A folder the road was to leave where it is (it did not look like a site's root).
    if (e.keepFolder || usedBySite(e.value, sites))
        return failed ? Outcome::Failed : Outcome::Absent; // another site's now
    // Nothing is taken out of a folder that is not the very one the road took away.
    struct stat st;
    if (::lstat(QFile::encodeName(e.value).constData(), &st) != 0)
        return failed || errno != ENOENT ? Outcome::Failed : Outcome::Absent;
    if (e.hasIdentity() && (quint64(st.st_dev) != e.device || quint64(st.st_ino) != e.inode)) {
        *left << describeLeft(e);
        return failed ? Outcome::Failed : Outcome::Absent;
    }
    // The repository must not go with the folder.
    const bool successorRegistered
        = std::any_of(sites.roots.cbegin(), sites.roots.cend(), [&](const QString &root) {
              return !root.isEmpty() && SiteJournal::withoutLinks(root) == e.successor;
          });
    if (successorRegistered && !LeftoverRecovery::keepRepository(e.value, e.successor))
        return Outcome::Failed;
    Item item;
    switch (removeMade(e.value, e, &item)) {
    case Outcome::Removed:
        *removed << describe(item);
        *told << Told { e.site, removed->last() };
        break;
    case Outcome::Failed:
        if (!item.why.isEmpty())
            *unfinished << describe(item) + QStringLiteral(": ") + item.why;
        failed = true;
        break;
    case Outcome::LeftAlone:
        *left << describeLeft(e);
        break;
    case Outcome::Absent:
        break;
    }
    return failed ? Outcome::Failed : Outcome::Absent;
}

// A road stopped while it installed the server configuration with a new site: when the registry
// does not name that site at that root, the configuration is installed again from the registry.
// (A move journals its old site's root under the new site's name: unless the registry names that
// name at the old root, the configuration may still serve the old root and not the new site.)
Outcome settleInstall(const Entry &e, Install *install)
{
    App *app = App::instance();
    if (!app)
        return Outcome::Failed;
    const std::string key = e.site.toStdString();
    if (app->Sites.is_object() && app->Sites.contains(key)
        && registeredRoot(app->Sites[key]) == e.value)
        return Outcome::Absent;
    return install->run() ? Outcome::Absent : Outcome::Failed;
}

// Whether the root a road held is still what its path leads to, as the road's own check asks:
// the folder of its name (reached without following a link) is the one the road held, and the
// registered path, as the web server follows it, leads there too.
bool rootIntact(const Entry &e, const OrderedJson &record)
{
    const QFileInfo fi(e.value);
    util::HeldFd folder(TreeRemoval::openFolderNoLinks(fi.absolutePath()));
    struct stat st;
    const auto same = [&e](const struct stat &now) {
        return S_ISDIR(now.st_mode) && quint64(now.st_dev) == e.device
            && quint64(now.st_ino) == e.inode;
    };
    if (!folder.ok()
        || ::fstatat(folder.get(), QFile::encodeName(fi.fileName()).constData(), &st,
                     AT_SYMLINK_NOFOLLOW)
            != 0
        || !same(st))
        return false;
    const QString path
        = record.is_object() && record.contains("sitePath") && record["sitePath"].is_string()
        ? platform::Paths::native(QString::fromStdString(record["sitePath"].get<std::string>()))
        : e.value;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && same(st);
}

// A road stopped after the web server took its site and before it checked the root it held:
// checked now. A root still there leaves the site as the finished road does; a lost one takes
// the site out of the registry and the server configuration, and its database (unless the road
// was to keep it), as the road does. lost gets what is said of it.
Outcome settleServed(const Entry &e, QStringList *removed, ToldList *told, QStringList *lost,
                     Install *install)
{
    App *app = App::instance();
    if (!app || !e.hasIdentity())
        return Outcome::Failed;
    const std::string key = e.site.toStdString();
    // The record as the road wrote it: a site's of that name and database.
    const bool recorded = app->Sites.is_object() && app->Sites.contains(key)
        && app->Sites[key].is_object() && app->Sites[key].contains("dbName")
        && app->Sites[key]["dbName"].is_string()
        && QString::fromStdString(app->Sites[key]["dbName"].get<std::string>()) == e.database;
    const OrderedJson record = recorded ? app->Sites[key] : OrderedJson();
    if (rootIntact(e, record))
        return Outcome::Absent;
    // Named as the user knows it.
    const QString root = recorded && record.contains("sitePath") && record["sitePath"].is_string()
        ? platform::Paths::native(QString::fromStdString(record["sitePath"].get<std::string>()))
        : e.value;
    if (recorded) {
        app->Sites.erase(key);
        app->WritePrefs();
        install->registryChanged();
        *told << Told { e.site, QStringLiteral("its record") };
    }
    // The configuration without the site, before its database goes.
    if (!install->run())
        return Outcome::Failed;
    bool failed = false;
    if (!e.keepDatabase && !e.database.isEmpty()
        && !registered().databases.contains(e.database, Qt::CaseInsensitive)) {
        const Outcome dropped = dropDatabase(e.database);
        if (dropped == Outcome::Removed) {
            *removed << QStringLiteral("the database ") + e.database;
            *told << Told { e.site, removed->last() };
        }
        failed = dropped == Outcome::Failed;
    }
    QString text = QStringLiteral(" The site's folder \"") + root
        + QStringLiteral("\" was moved or replaced by another account before the site ") + e.site
        + QStringLiteral(" was checked: it is no longer served");
    text += e.keepDatabase && !e.database.isEmpty()
        ? QStringLiteral("; its database %1 and its files, in the folder that was moved away, "
                         "were kept.")
              .arg(e.database)
        : QStringLiteral("; what was placed in the folder that was moved away stays there.");
    if (!lost->contains(text))
        *lost << text;
    return failed ? Outcome::Failed : Outcome::Absent;
}

} // namespace

QStringList LeftoverRecovery::run()
{
    QStringList removed;
    ToldList told; // what went, outside the temporary folders
    QStringList left;
    QStringList unfinished; // removals that stopped midway, and what they left
    Settled settled; // sites put back as they were, removals finished
    Install install;
    QStringList owedDrops; // what is said of the drops removals owed
    QStringList lost; // what is said of the sites whose roots were lost after their reload
    QStringList kept; // databases that stay though no registered site names them
    // Reloads a road owed the running web server: asked for once, when all else is settled.
    QList<std::pair<SiteJournal::Leftover *, qint64>> owed;
    std::vector<SiteJournal::Leftover> journals = SiteJournal::leftovers();
    if (journals.empty())
        return removed;
    Registered sites = registered();
    const QStringList temporary = temporaryFolders();
    for (SiteJournal::Leftover &journal : journals) {
        const QList<Entry> entries = journal.entries();
        // Later entries first: a database goes before the folder whose wp-config.php names it.
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            const Entry &e = entries.at(i);
            util::RoadStep step("recover entry");
            Outcome outcome = Outcome::LeftAlone;
            QList<Item> items;
            const bool cleanPath = e.kind != Kind::Database && QDir::isAbsolutePath(e.value)
                && QDir::cleanPath(e.value) == e.value;
            switch (e.kind) {
            case Kind::Database:
                if (sites.databases.contains(e.value, Qt::CaseInsensitive)
                    || kept.contains(e.value, Qt::CaseInsensitive))
                    outcome = Outcome::Absent; // a registered site's now, or kept
                else if (generatedName(e.value))
                    outcome = dropDatabase(e.value);
                if (outcome == Outcome::Removed)
                    removed << QStringLiteral("the database ") + e.value;
                break;
            case Kind::Work:
            case Kind::SiteRoot:
                if (!cleanPath) {
                    break;
                } else if (usedBySite(e.value, sites)) {
                    outcome = Outcome::Absent;
                } else if (e.kind == Kind::SiteRoot || belowAny(e.value, temporary)) {
                    items << Item();
                    outcome = removeMade(e.value, e, &items.first());
                }
                break;
            case Kind::Placed:
                if (!cleanPath)
                    break;
                outcome = usedBySite(e.value, sites) ? Outcome::Absent
                                                     : removePlaced(e, &items, &unfinished);
                break;
            case Kind::Destination:
                // Once what the road placed in it is gone (later entries come first).
                if (!cleanPath) {
                    break;
                } else if (usedBySite(e.value, sites)) {
                    outcome = Outcome::Absent;
                } else {
                    items << Item();
                    outcome = removeMade(e.value, e, &items.first(), true);
                }
                break;
            case Kind::Install:
                if (cleanPath)
                    outcome = settleInstall(e, &install);
                break;
            case Kind::Removal:
                if (cleanPath)
                    outcome
                        = settleRemoval(e, &removed, &told, &settled, &left, &install, &unfinished);
                sites = registered();
                break;
            case Kind::Drop:
                // Owed by a removal whose database server did not answer; never a database a
                // registered site names.
                if (sites.databases.contains(e.value, Qt::CaseInsensitive)
                    || !Extends_MySQLCommunityServer::IsSiteDatabaseName(e.value)) {
                    outcome = Outcome::Absent;
                } else {
                    outcome = dropDatabase(e.value);
                    if (outcome == Outcome::Removed) {
                        removed << QStringLiteral("the database ") + e.value;
                        owedDrops << QStringLiteral(" The database %1 of the removed site %2 is "
                                                    "dropped now: it could not be dropped when "
                                                    "the site was removed.")
                                         .arg(e.value, e.site);
                    }
                }
                if (outcome != Outcome::Failed)
                    journal.forget(e.id);
                continue;
            case Kind::Reload:
                owed << std::make_pair(&journal, e.id);
                continue;
            case Kind::Served:
                if (cleanPath)
                    outcome = settleServed(e, &removed, &told, &lost, &install);
                // A moved site's database is all there is of it once its old site is gone.
                if (cleanPath && e.keepDatabase)
                    kept << e.database;
                sites = registered();
                break;
            case Kind::Unknown:
                break;
            }
            bool placedTold = false;
            if (e.kind == Kind::Placed || outcome == Outcome::Removed)
                for (const Item &item : std::as_const(items)) {
                    if (item.path.isEmpty())
                        continue;
                    removed << describe(item);
                    // The program's own scratch space goes without a word; what a road placed
                    // into a folder of the user's is named once, by that folder.
                    if (belowAny(item.path, temporary))
                        continue;
                    if (e.kind != Kind::Placed)
                        told << Told { e.site, describe(item) };
                    else if (!std::exchange(placedTold, true))
                        told << Told { e.site,
                                       QStringLiteral("what it had placed in the folder ")
                                           + Extends_FolderItem::ShellSafePath(e.value) };
                }
            if (e.kind == Kind::Database && outcome == Outcome::Removed)
                told << Told { e.site, removed.last() };
            if (outcome == Outcome::Failed)
                for (const Item &item : std::as_const(items))
                    if (!item.why.isEmpty())
                        unfinished << describe(item) + QStringLiteral(": ") + item.why;
            struct stat st;
            if (outcome == Outcome::LeftAlone && e.kind != Kind::Database
                && ::lstat(QFile::encodeName(e.value).constData(), &st) != 0 && errno == ENOENT)
                outcome = Outcome::Absent; // nothing there to leave alone
            if (outcome == Outcome::LeftAlone)
                left << describeLeft(e);
            if (outcome != Outcome::Failed)
                journal.forget(e.id);
        }
    }
    // The server configuration stands as the roads and the steps above left it; the running
    // web server takes it now (one that is not running takes it when it starts). Said only
    // when it fails.
    if (install.stale)
        install.run();
    QString reloadFailure;
    if (!owed.isEmpty() || install.installed) {
        if (Common::myXAMPP && Common::myXAMPP->IsServerRunning())
            reloadFailure = Common::myXAMPP->Reload();
        for (const auto &[journal, id] : std::as_const(owed))
            journal->forget(id);
    }
    // A drop a removal owed is no sign of a road that was stopped; all else is.
    const bool stopped = !told.isEmpty() || !left.isEmpty() || !unfinished.isEmpty()
        || !lost.isEmpty() || !settled.moves.isEmpty() || !settled.removals.isEmpty()
        || !reloadFailure.isEmpty();
    if (!stopped && owedDrops.isEmpty())
        return removed;
    QString text;
    if (stopped)
        text = QStringLiteral("Wrenfieldmoor was stopped during an earlier site operation");
    if (!told.isEmpty()) {
        // By site, in the order they went: the sites and databases, and a folder once.
        QStringList order;
        for (const Told &t : std::as_const(told))
            if (!order.contains(t.site))
                order << t.site;
        QStringList groups;
        for (const QString &site : std::as_const(order)) {
            QStringList whats;
            for (const Told &t : std::as_const(told))
                if (t.site == site)
                    whats << t.what;
            // A folder that went itself says what was placed in it.
            const QString placedIn = QStringLiteral("what it had placed in the folder ");
            whats.removeIf([&](const QString &what) {
                return what.startsWith(placedIn)
                    && whats.contains(QStringLiteral("the folder ") + what.mid(placedIn.size()));
            });
            groups << (site.isEmpty()
                           ? QStringLiteral(": ")
                           : QStringLiteral(" of the site ") + site + QStringLiteral(": "))
                    + whats.join(QStringLiteral(", "));
        }
        text += QStringLiteral(" and has removed what it left unfinished")
            + groups.join(QLatin1Char(';')) + QLatin1Char('.');
    } else if (stopped) {
        text += QLatin1Char('.');
    }
    text += owedDrops.join(QString());
    text += lost.join(QString());
    for (const QString &site : std::as_const(settled.finished))
        text
            += QStringLiteral(" The removal of the site ") + site + QStringLiteral(" is finished.");
    for (qsizetype i = 0; i < settled.movedFrom.size(); ++i) {
        const QString &from = settled.movedFrom.at(i);
        const QString &to = settled.movedTo.at(i);
        if (to.isEmpty())
            text += QStringLiteral(" The old site ") + from
                + QStringLiteral(" of a move is removed.");
        else if (to == from)
            text += QStringLiteral(" The site ") + from
                + QStringLiteral(
                        " is moved: it is kept in its new folder, its old one is removed.");
        else
            text += QStringLiteral(" The site ") + from + QStringLiteral(" is moved to ") + to
                + QStringLiteral(": ") + to + QStringLiteral(" is kept, ") + from
                + QStringLiteral(" is removed.");
    }
    for (qsizetype i = 0; i < settled.moves.size(); ++i) {
        const QString &site = settled.moves.at(i);
        const QString &kept = settled.kept.at(i);
        text += QStringLiteral(" The move of the site ") + site
            + QStringLiteral(" had not finished: the site is kept as it was");
        text += kept.isEmpty() || kept == site ? QStringLiteral(".")
                                               : QStringLiteral(", and the site ") + kept
                + QStringLiteral(" it was being moved to is kept beside it.");
    }
    for (const QString &site : std::as_const(settled.removals))
        text += QStringLiteral(" The removal of the site ") + site
            + QStringLiteral(" had not finished: the site is kept as it was.");
    if (!left.isEmpty())
        text += QStringLiteral(" It has left alone what it could not have made itself: ")
            + left.join(QStringLiteral("; ")) + QLatin1Char('.');
    for (const QString &what : std::as_const(unfinished))
        text += QStringLiteral(" It could not finish removing ") + what;
    if (!unfinished.isEmpty())
        text += QStringLiteral(" It tries again at the next start.");
    if (!reloadFailure.isEmpty())
        text += QStringLiteral(" The web server did not take the new configuration: ")
            + reloadFailure;
    platform::showMessage(text.trimmed(), platform::Dialogs::Icon::Note);
    return removed;
}

bool LeftoverRecovery::keepRepository(const QString &oldRoot, const QString &newRoot)
{
    const QString git = oldRoot + QStringLiteral("/.git");
    if (!QFileInfo(git).isDir() || QFileInfo::exists(newRoot + QStringLiteral("/.git")))
        return true;
    return Extends_FolderItem::MoveFolderTo(git, newRoot);
}
