// Staging: the first half of the constructor. The source is unpacked or copied into the site's
// own staging folder, the site root and wp-config.php are found, and the copy gets a new
// database name, user and password.

#include "WPSite.h"

#include "platform/Paths.h"
#include "site/ItemNames.h"
#include "site/LeavingCopy.h"
#include "site/LeftoverRecovery.h"
#include "site/RuntimeAction.h"
#include "site/SiteConnection.h"
#include "site/StagingFolder.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_String.h"
#include "util/RoadSteps.h"
#include "util/Sys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using namespace ItemNames;

namespace {

const QString NameAlphabet
    = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

// Renames within one folder, replacing a namesake (as the file system of the archives' origin
// does when the case differs only).
bool renameReplacing(const QString &from, const QString &to)
{
    if (QFileInfo(from).absoluteFilePath() == QFileInfo(to).absoluteFilePath())
        return true;
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Is the name already a database or an account on the server, or a site's database in the
// registry? Without a server to ask, only the registry counts.
bool nameTaken(const QString &name)
{
    if (App *app = App::instance(); app && app->Sites.is_object()) {
        for (const auto &[key, record] : app->Sites.items()) {
            if (!record.is_object())
                continue;
            for (const char *field : { "dbName", "dbUser" }) {
                if (record.contains(field) && record[field].is_string()
                    && QString::fromStdString(record[field].get<std::string>())
                            .compare(name, Qt::CaseInsensitive)
                        == 0)
                    return true;
            }
        }
    }
    SiteConnection admin(SiteConnection::AdminUser(), SiteConnection::AdminPassword(), QString());
    return admin.db().open() && admin.hasDatabaseOrAccount(name).value_or(false);
}

} // namespace

QString WPSite::newDatabaseName() const
{
    QString label = domain;
    label.remove(QLatin1Char('-'));
    const QString dev = App::instance() ? App::instance()->dev : QString();
    if (!dev.isEmpty())
        label = Extends_String::DelRightMost(label, dev);
    if (label.contains(QLatin1Char('.')))
        label = Extends_String::GetRightMost(label, QStringLiteral("."));
    label = label.toLower();
    // The name becomes a MySQL database and account: letters and digits only, whatever the
    // domain held.
    QString plain;
    for (const QChar c : std::as_const(label))
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            plain += c;
    plain = plain.left(8);

    // Move drops the database of this name before it creates the site's own: a name that is
    // already in use (another site's) is drawn again.
    QString name;
    for (int attempt = 0; attempt < 20; ++attempt) {
        name = plain + QStringLiteral("DB") + RandomAlphaNumeric(5, NameAlphabet).toLower();
        if (!nameTaken(name))
            break;
    }
    return name;
}

bool WPSite::leaving() const
{
    const QString name = QFileInfo(m_fiDest).fileName();
    return name.contains(QLatin1Char('.'))
        && Extends_String::GetRightMost(name, QStringLiteral("."))
               .compare(QLatin1String("zip"), Qt::CaseInsensitive)
        == 0;
}

void WPSite::stage(bool bClean, bool bConfigOnly)
{
    using namespace Extends_FolderItem;

    // 2. The staging folder, one of this object's own.
    util::RoadStep making("staging folder");
    LeftoverRecovery::run();
    m_fiTemp = StagingFolder::Make(StagingFolder::Temp);
    making.end();
    if (m_fiTemp.isEmpty()) {
        fail(QStringLiteral("Unable to create a staging folder in ")
             + ShellSafePath(StagingFolder::Parent()) + QLatin1Char('.'));
        return;
    }

    // 3. Database-only deployment: wp-config.php alone.
    if (bConfigOnly) {
        // Read as the site's files are read when they leave (LeavingCopy): a wp-config.php that
        // is a link is read with the site's own rights, and one those rights may not read stops
        // the preparation here.
        // A search that could not see the whole site is no sign it has none.
        QString unfinished;
        const QString config = FindFile(m_fiSource, QStringLiteral("wp-config.php"), &unfinished);
        if (!unfinished.isEmpty()) {
            fail(QStringLiteral("Unable to find the site's wp-config.php: ") + unfinished);
            dropStaging();
            return;
        }
        QString error;
        if (foundFile(config, QStringLiteral("wp-config.php"))
            && !LeavingCopy::copyFile(m_fiSource, config,
                                      m_fiTemp + QStringLiteral("/wp-config.php"), &error)) {
            fail(error);
            dropStaging();
            return;
        }
        Folder = m_fiTemp;
        m_fiWPConfig = findStaged(Folder, QStringLiteral("wp-config.php"));
        if (m_failed) {
            dropStaging();
            Folder.clear();
            return;
        }
        if (foundFile(m_fiWPConfig, QStringLiteral("wp-config.php")))
            phpFileWPConfig = std::make_unique<PHPFile>(m_fiWPConfig);
        else
            fail(QStringLiteral("Unable to locate wp-config.php file."));
        return;
    }

    // 4., 5. Unpack or copy; a tool that failed says so in its result text.
    const QString sourceName = QFileInfo(m_fiSource).fileName();
    util::RoadStep staging("stage files");
    bool copied = true;
    const bool archive = sourceName.contains(QLatin1Char('.'))
        && Extends_String::GetRightMost(sourceName, QStringLiteral("."))
                .compare(QLatin1String("zip"), Qt::CaseInsensitive)
            == 0;
    if (archive) {
        UnZip(m_fiSource, m_fiTemp);
    } else {
        // Other accounts may write into the site while it is read: the copy holds every folder
        // open and follows no link, and one rule settles the links (LeavingCopy). A copy that
        // stays on this machine keeps its links out of the site as links.
        QString error;
        m_linksLeftOut.clear();
        copied = LeavingCopy::copy(m_fiSource, m_fiTemp, &m_linksLeftOut, &error,
                                   leaving() ? LeavingCopy::LinksOut::Brought
                                             : LeavingCopy::LinksOut::Kept);
        sResult = copied ? QString() : QStringLiteral("Error - ") + error;
    }
    staging.end();
    const QString result = GetResult();
    if (!copied || result.contains(QLatin1String("error"), Qt::CaseInsensitive)) {
        fail(result.isEmpty() ? QStringLiteral("Unable to stage ") + ShellSafePath(m_fiSource)
                              : result);
        dropStaging();
        return;
    }

    // The staged copy is the program's own, and what a search of it could not see may be what
    // it sought: such a search stops the staging, with the reason.
    const auto unseen = [this] {
        if (!m_failed)
            return false;
        dropStaging();
        Folder.clear();
        return true;
    };

    // 6. The site root: the folder of the first index file.
    util::RoadStep finding("find site");
    QString root;
    for (const char *index : { "index.php", "index.htm", "index.html", "index.shtml" }) {
        const QString found = findStaged(m_fiTemp, QLatin1String(index));
        if (unseen())
            return;
        if (foundFile(found, QLatin1String(index))) {
            root = QFileInfo(found).absolutePath();
            break;
        }
    }
    if (root.isEmpty()) {
        fail(QStringLiteral("Unable to locate main index.php, index.htm, index.html, or "
                            "index.shtml in the site archive."));
        dropStaging();
        return;
    }
    Folder = root;

    // 7. A Duplicator package: its configuration and dump take their ordinary names.
    const QString installer = findStaged(Folder, QStringLiteral("dup-installer"), true);
    if (unseen())
        return;
    if (foundFolder(installer, QStringLiteral("dup-installer"))) {
        // A listing that failed hides the package's configuration or dump, as a search would.
        const QString parent = QFileInfo(installer).absolutePath();
        QFileInfoList entries;
        if (!listStaged(parent, QStringLiteral("dup-wp-config-*.txt"), &entries)) {
            unseen();
            return;
        }
        for (const QFileInfo &entry : std::as_const(entries)) {
            const QString n = entry.fileName();
            if (entry.isFile() && n.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)
                && n.startsWith(QLatin1String("dup-wp-config-"), Qt::CaseInsensitive))
                renameReplacing(entry.filePath(), parent + QStringLiteral("/wp-config.php"));
            Sys::Yield();
        }
        if (!listStaged(installer, QStringLiteral("dup-database*.sql"), &entries)) {
            unseen();
            return;
        }
        for (const QFileInfo &entry : std::as_const(entries)) {
            const QString n = entry.fileName();
            if (entry.isFile() && n.endsWith(QLatin1String(".sql"), Qt::CaseInsensitive)
                && n.startsWith(QLatin1String("dup-database"), Qt::CaseInsensitive))
                renameReplacing(entry.filePath(), installer + QStringLiteral("/database.sql"));
            Sys::Yield();
        }
        if (!listStaged(installer, QStringLiteral("database.sql"), &entries)) {
            unseen();
            return;
        }
        for (const QFileInfo &entry : std::as_const(entries)) {
            if (entry.isFile() && named(entry.filePath(), QStringLiteral("database.sql")))
                renameReplacing(entry.filePath(), parent + QStringLiteral("/database.sql"));
            Sys::Yield();
        }
        DeleteFolder(installer);
    }
    finding.end();

    // 8. An import announced to the runtime: completed with where it was staged from and to.
    if (App *app = App::instance(); app
        && RuntimeAction::Action(app->last_ui_event)
                .compare(QLatin1String("site_preimport"), Qt::CaseInsensitive)
            == 0) {
        OrderedJson &record = app->last_ui_event;
        OrderedJson info = record.contains("info") && record["info"].is_array()
            ? record["info"]
            : OrderedJson::array();
        info.push_back(RuntimeAction::NativePath(Folder).toStdString());
        info.push_back(RuntimeAction::NativePath(m_fiSource).toStdString());
        record["info"] = info;
        util::RoadStep noting("runtime notice");
        DoAction(record);
    }

    // 9. wp-config.php, made from the sample when the site has none.
    util::RoadStep settings("database settings");
    // A copy on this machine keeps the site's links out of it as links; the configuration read
    // and rewritten below must not be one of them, or the program would read, and write, what
    // it leads to as root. Such a file becomes one of the copy's own, read as the site's files
    // are read (LeavingCopy); what the site's own account may not read stops the staging.
    const auto ownCopy = [&](const QString &staged) {
        const QFileInfo entry(staged);
        const QString leadsTo = entry.canonicalFilePath();
        if (archive || !entry.isSymLink()
            || (!leadsTo.isEmpty()
                && platform::Paths::isInside(leadsTo, QFileInfo(m_fiTemp).canonicalFilePath())))
            return true;
        QString error;
        if (QFile::remove(staged)
            && LeavingCopy::copyFile(m_fiSource, m_fiSource + staged.mid(m_fiTemp.size()), staged,
                                     &error))
            return true;
        fail(error.isEmpty() ? QStringLiteral("Unable to stage ") + ShellSafePath(staged) : error);
        dropStaging();
        Folder.clear();
        return false;
    };
    m_fiWPConfig = findStaged(Folder, QStringLiteral("wp-config.php"));
    if (unseen())
        return;
    if (foundFile(m_fiWPConfig, QStringLiteral("wp-config.php")) && !ownCopy(m_fiWPConfig))
        return;
    if (!foundFile(m_fiWPConfig, QStringLiteral("wp-config.php"))) {
        const QString sample = findStaged(Folder, QStringLiteral("wp-config-sample.php"));
        if (unseen())
            return;
        if (!foundFile(sample, QStringLiteral("wp-config-sample.php"))) {
            fail(QStringLiteral("Unable to locate wp-config.php or wp-config-sample.php file."));
            return;
        }
        if (!ownCopy(sample))
            return;
        QFile::copy(sample, QFileInfo(sample).absolutePath() + QStringLiteral("/wp-config.php"));
        m_fiWPConfig = findStaged(Folder, QStringLiteral("wp-config.php"));
        if (unseen())
            return;
    }
    if (!foundFile(m_fiWPConfig, QStringLiteral("wp-config.php"))) {
        fail(QStringLiteral("Unable to make wp-config.php from wp-config-sample.php."));
        return;
    }
    phpFileWPConfig = std::make_unique<PHPFile>(m_fiWPConfig);

    // 10., 11. The new database settings, each written at once.
    const QString name = newDatabaseName();
    setDB_NAME(name);
    setDB_USER(name);
    setDB_PASSWORD(RandomAlphaNumeric(10, NameAlphabet));
    setDB_HOST(QStringLiteral("127.0.0.1"));
    if (DB_NAME() != name || DB_USER() != name) {
        fail(QStringLiteral("Unable to write the database settings into ")
             + ShellSafePath(m_fiWPConfig) + QLatin1Char('.'));
        return;
    }

    settings.end();
    // 12.
    if (bClean)
        return;

    // 13. What a deployment left in the site is no part of a new one.
    util::RoadStep leftovers("find site");
    const QString deployLeftover = findStaged(Folder, QStringLiteral("qj-deploy"), true);
    if (unseen())
        return;
    if (foundFolder(deployLeftover, QStringLiteral("qj-deploy")))
        DeleteFolder(deployLeftover);
    leftovers.end();

    // 14.
    findAndLoadDump();
}
