#include "LivePreparation.h"

#include "operations/CurrentSite.h"
#include "platform/Dialogs.h"
#include "site/LeavingCopy.h"
#include "site/SiteConnection.h"
#include "site/WPSite.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "util/FolderListing.h"
#include "util/PHPFile.h"
#include "util/RoadSteps.h"
#include "wizard/ui/winWizard.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>

namespace deploy {

namespace {

// The entry of the listing with that name (letter case ignored) that is a real folder (folder)
// or a file, or "".
QString child(const QFileInfoList &listing, const QString &name, bool folder)
{
    for (const QFileInfo &entry : listing) {
        if ((folder ? util::FolderListing::isRealFolder(entry) : entry.isFile())
            && entry.fileName().compare(name, Qt::CaseInsensitive) == 0)
            return entry.filePath();
    }
    return QString();
}

// Development leftovers out of the staged copy: "" when they are gone, else why one stays.
// What is purged here must not leave the machine (a repository, the editors' project files),
// so one that stays stops the road rather than travelling.
QString purge(const QString &root)
{
    using namespace Extends_FolderItem;
    const auto stays = [](const QString &why) -> QString {
        QString said = why;
        if (said.startsWith(QLatin1String("Error - ")))
            said.remove(0, 8);
        return QStringLiteral("Unable to remove the development files from the staged site: ")
            + said;
    };
    // A root that could not be listed may hold any of them.
    int unlisted = 0;
    const QFileInfoList listing = util::FolderListing::entries(root, &unlisted);
    if (unlisted != 0)
        return stays(unlistedText(root, unlisted));
    for (const char *folder : { "nbproject", "qj-deploy" }) {
        const QString found = child(listing, QLatin1String(folder), true);
        if (!found.isEmpty() && !DeleteFolder(found))
            return stays(GetResult());
    }
    const QString ste = child(listing, QStringLiteral("dreamweaver.ste"), false);
    if (!ste.isEmpty() && !QFile::remove(ste) && QFileInfo::exists(ste))
        return stays(ShellSafePath(ste) + QStringLiteral(" could not be deleted."));
    if (!PurgeByNames(root,
                      { QStringLiteral(".gitignore"), QStringLiteral(".gitconfig"),
                        QStringLiteral("__MACOSX"), QStringLiteral(".DS_Store") },
                      { QStringLiteral(".git"), QStringLiteral(".svn"), QStringLiteral(".dropbox"),
                        QStringLiteral("_notes") }))
        return stays(GetResult());
    return QString();
}

} // namespace

namespace {

QString firstChars(const QSqlError &error)
{
    return error.text().left(255);
}

// The local site's blog_public while its dump is made: saved, set for the live site, and put
// back when the object goes, also when the dump ends in an error.
class LiveVisibility
{
public:
    LiveVisibility(QSqlDatabase &db, const QString &prefix, bool visible)
        : m_db(db)
        , m_table(QLatin1Char('`') + prefix + QStringLiteral("options`"))
    {
        QSqlQuery read(m_db);
        if (read.exec(QStringLiteral("SELECT option_value FROM ") + m_table
                      + QStringLiteral(" WHERE option_name = 'blog_public';"))
            && read.next())
            m_saved = read.value(0).toString();
        if (read.lastError().isValid())
            platform::showStop(QStringLiteral("Error - Unable to read blog_public: ")
                               + firstChars(read.lastError()));

        QSqlQuery set(m_db);
        if (!set.exec(QStringLiteral("UPDATE ") + m_table + QStringLiteral(" SET option_value = '")
                      + (visible ? QStringLiteral("1") : QStringLiteral("0"))
                      + QStringLiteral("' WHERE option_name = 'blog_public';")))
            platform::showStop(QStringLiteral("Error - Unable to update blog_public: ")
                               + firstChars(set.lastError()));
        m_db.commit();
    }

    ~LiveVisibility()
    {
        // The saved value goes back as a bound value: it came from the database, not from us.
        QSqlQuery restore(m_db);
        restore.prepare(QStringLiteral("UPDATE ") + m_table
                        + QStringLiteral(" SET option_value = ? WHERE option_name = "
                                         "'blog_public';"));
        restore.addBindValue(m_saved);
        if (!restore.exec())
            platform::showStop(QStringLiteral("Error - Unable to write blog_public: ")
                               + firstChars(restore.lastError()));
        m_db.commit();
    }

private:
    QSqlDatabase &m_db;
    QString m_table;
    QString m_saved = QStringLiteral("0");
};

// Step 3: the local site's wp-config.php, read as the site's files are read when they leave
// (LeavingCopy): one reached through a link with the site's own rights, never root's, since
// another account may have made it a link to what only root may read. Nothing in config when
// the site has none; false (error says why) when it has one those rights may not read, or when
// the search could not see the whole site: a site whose configuration was not found would go
// without its database.
bool localConfig(const QString &source, std::optional<PHPFile> *config, QString *error)
{
    QString unfinished;
    const QString found
        = Extends_FolderItem::FindFile(source, QStringLiteral("wp-config.php"), &unfinished);
    if (!unfinished.isEmpty()) {
        *error = QStringLiteral("Unable to find the site's wp-config.php: ") + unfinished;
        return false;
    }
    if (QFileInfo(found).fileName().compare(QLatin1String("wp-config.php"), Qt::CaseInsensitive)
            != 0
        || !QFileInfo(found).isFile())
        return true;
    QByteArray text;
    if (!LeavingCopy::readFile(source, found, &text, error))
        return false;
    config->emplace(found, text);
    return true;
}

// Steps 4 and 5: the local site's database into the copy's database.sql. False (after its
// message) when the site has a database that could not be dumped: a site without its database
// is no site to send.
bool dump(WPSite &site, const PHPFile &local, bool visible)
{
    SiteConnection connection(local.GetDefine(QStringLiteral("DB_USER")),
                              local.GetDefine(QStringLiteral("DB_PASSWORD")),
                              local.GetDefine(QStringLiteral("DB_NAME")));
    QSqlDatabase &db = connection.db();
    if (!db.open()) {
        platform::showStop(
            QStringLiteral("Error - Unable to read from MySQL Server to complete export."));
        return false;
    }
    const QString target = site.Folder + QStringLiteral("/database.sql");
    const QString prefix = site.table_prefix();
    static const QRegularExpression plainName(QStringLiteral("\\A[A-Za-z0-9_]+\\z"));
    bool dumped = false;
    if (!plainName.match(prefix).hasMatch()) {
        // A prefix that is not a plain name never goes into a statement; the dump is made as
        // the site stands.
        platform::showStop(QStringLiteral("Error - Unable to read blog_public: the table prefix \"")
                           + prefix + QStringLiteral("\" is not a plain name."));
        dumped = Extends_MySQLCommunityServer::ExportSQL(db, target);
    } else {
        LiveVisibility visibility(db, prefix, visible);
        dumped = Extends_MySQLCommunityServer::ExportSQL(db, target);
    }
    db.close();
    if (!dumped || !QFileInfo(target).isFile()) {
        QString said = Extends_MySQLCommunityServer::sResult.trimmed();
        if (said.startsWith(QLatin1String("Error - ")))
            said.remove(0, 8);
        platform::showStop(
            QStringLiteral("Error - Unable to export the database of the site")
            + (said.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + said.left(255)));
        return false;
    }
    return true;
}

} // namespace

bool LivePreparation::prepare(ui::winWizard &w, bool visible, bool databaseOnly)
{
    // 1.
    operations::CurrentSite::release();
    Common::myWPSite
        = std::make_shared<WPSite>(w.fiWPSource, w.sSiteName, w.fiWPSite, true, databaseOnly);
    WPSite &site = *Common::myWPSite;
    if (!staged(&site)) {
        platform::showStop(QStringLiteral("Error - ")
                           + (site.Error.isEmpty()
                                  ? QStringLiteral("Unable to stage ") + w.fiWPSource
                                  : site.Error.left(255)));
        // A site that was never staged is no current site: the next step stages afresh.
        operations::CurrentSite::release();
        return false;
    }
    // 2.
    util::RoadStep purging("purge");
    if (const QString left = purge(site.Folder); !left.isEmpty()) {
        platform::showStop(QStringLiteral("Error - ") + left.left(255));
        operations::CurrentSite::release();
        return false;
    }
    purging.end();
    // 3. A configuration the site's own account may not read ends the preparation with one box,
    // before anything else is said.
    std::optional<PHPFile> local;
    QString refusal;
    if (!localConfig(w.fiWPSource, &local, &refusal)) {
        platform::showStop(QStringLiteral("Error - ") + refusal.left(255));
        operations::CurrentSite::release();
        return false;
    }
    // The staged copy has settled its links (LeavingCopy); the ones left out are named.
    const QStringList leftOut = site.linksLeftOut();
    if (!leftOut.isEmpty())
        platform::showMessage(
            QStringLiteral("These links lead out of the site and were left out:\n")
                + QStringList(leftOut.mid(0, 20)).join(u'\n')
                + (leftOut.size() > 20 ? QStringLiteral("\n(and %1 more)").arg(leftOut.size() - 20)
                                       : QString()),
            platform::Dialogs::Icon::Caution);
    // 4. and 5. Without its database the site goes nowhere: the caller stops.
    util::RoadStep dumping("export dump");
    if (local && !dump(site, *local, visible)) {
        operations::CurrentSite::release();
        return false;
    }
    dumping.end();
    // 6. A search of the staged copy that could not finish is no copy without a dump.
    site.AddScrubDefaults(w.txtDocRoot()->text());
    if (site.Failed()) {
        platform::showStop(QStringLiteral("Error - ") + site.Error.left(255));
        operations::CurrentSite::release();
        return false;
    }
    return true;
}

bool LivePreparation::staged(const WPSite *site)
{
    return site && !site->Folder.isEmpty() && QFileInfo(site->Folder).isDir();
}

void LivePreparation::writeLiveSettings(ui::winWizard &w)
{
    WPSite *site = operations::CurrentSite::get();
    if (!site)
        return;
    site->setDB_PASSWORD(w.txtDBPass()->text());
    site->setDB_USER(w.txtDBUser()->text());
    site->setDB_NAME(w.txtDBName()->text());
    site->setDB_HOST(w.txtDBHost()->text());
}

} // namespace deploy
