/*
 * Builds and tears down the working copy of a WordPress site. The constructor stages the source;
 * if staging throws, it removes the staging folder and the database made so far and rethrows, and
 * the destructor does the same cleanup. fail records a failure as m_failed plus an Error without
 * prefix, and ReportFailure shows it at most once. The wp-config.php accessors go through
 * phpFileWPConfig. DoAction runs curl and waits for it up to a limit that every site shares.
 */
#include "WPSite.h"

#include "platform/CommandLine.h"
#include "platform/Dialogs.h"
#include "platform/ProcessRunner.h"
#include "site/RuntimeAction.h"
#include "site/SiteConnection.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_MySQLCommunityServer.h"
#include "util/FolderListing.h"
#include "util/HeldRoot.h"
#include "util/Sys.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>

#include <climits>
#include <cstring>
#include <unistd.h>

namespace {

// Seconds DoAction waits for curl, shared by every WPSite and changed through setNoticePollLimit.
int s_noticePollLimit = 180;

// The characters RandomizeSalts draws its 65-character keys and salts from.
const QString SaltAlphabet = QStringLiteral(
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-+$@~*^!_.,|#<>[]{}:;");

} // namespace

WPSite::WPSite(const QString &fiSource, const QString &sDomain, const QString &fiDest, bool bClean,
               bool bConfigOnly)
    : m_fiDest(fiDest)
    , m_fiSource(fiSource)
{
    domain = sDomain;
    try {
        stage(bClean, bConfigOnly);
    } catch (...) {
        // The object is never made, so no destructor would clear what was staged so far.
        dropStaging();
        // Drops a database that staging may already have made, so it does not outlive the failed
        // object.
        releaseDatabase();
        throw;
    }
}

WPSite::~WPSite()
{
    // Each cleanup clears its member after acting, so a second call does nothing.
    dropStaging();
    releaseDatabase();
}

void WPSite::releaseDatabase()
{
    // Empty when this object made no database or no longer owns one.
    if (m_ownedDatabase.isEmpty())
        return;
    SiteConnection admin(SiteConnection::AdminUser(), SiteConnection::AdminPassword(),
                         m_ownedDatabase);
    if (Extends_MySQLCommunityServer::DestroyUserDB(admin.db(), m_ownedDatabase))
        m_databaseClaim.release();
    else
        m_databaseClaim.leave(); // the next start tries again
    // Cleared either way, so this object never tries the drop again itself.
    m_ownedDatabase.clear();
}

void WPSite::dropStaging()
{
    if (m_fiTemp.isEmpty())
        return;
    Extends_FolderItem::DeleteFolder(m_fiTemp);
    m_fiTemp.clear();
}

void WPSite::fail(const QString &reason)
{
    m_failed = true;
    // The tools' texts begin with "Error - "; the box that shows the reason adds its own.
    QString text = reason;
    // Strips every leading "Error - " (eight characters): "Error - Error - disk full" leaves "disk
    // full".
    while (text.startsWith(QLatin1String("Error - ")))
        text = text.mid(8);
    Error = text;
}

QString WPSite::findStaged(const QString &folder, const QString &name, bool folders)
{
    // Gets a description only when the search could not see the whole folder; an empty found with
    // no description just means not found.
    QString unfinished;
    const QString found = folders ? Extends_FolderItem::FindFolder(folder, name, &unfinished)
                                  : Extends_FolderItem::FindFile(folder, name, &unfinished);
    if (unfinished.isEmpty())
        return found;
    fail(QStringLiteral("Unable to find ") + name + QStringLiteral(" in the staged site: ")
         + unfinished);
    return QString();
}

bool WPSite::listStaged(const QString &folder, const QString &sought, QFileInfoList *entries)
{
    int unlisted = 0;
    *entries = util::FolderListing::entries(folder, &unlisted);
    // unlisted holds the errno of a folder that could not be read, and 0 when every folder was
    // listed.
    if (unlisted == 0)
        return true;
    // A partial listing is not handed back, so callers cannot take it for the whole folder.
    entries->clear();
    fail(QStringLiteral("Unable to find ") + sought
         + QStringLiteral(" in the staged site: the search could not finish: ")
         + Extends_FolderItem::ShellSafePath(folder) + QStringLiteral(" could not be read (")
         + QString::fromLocal8Bit(std::strerror(unlisted)) + QStringLiteral(")."));
    return false;
}

void WPSite::failShown(const QString &reason)
{
    fail(reason);
    // Marks the reason as already shown, so ReportFailure stays silent.
    m_failureShown = true;
}

QString WPSite::ErrorMessage(const QString &reason)
{
    QString text = reason;
    while (text.startsWith(QLatin1String("Error - ")))
        text = text.mid(8);
    // Only the reason is cut to 255 characters, so the whole message is at most 263 long.
    return QStringLiteral("Error - ") + text.left(255);
}

void WPSite::ReportFailure(const QString &fallback)
{
    if (m_failureShown)
        return;
    // Set before showing, so each object shows a failure at most once.
    m_failureShown = true;
    platform::showMessage(ErrorMessage(Error.isEmpty() ? fallback : Error),
                          platform::Dialogs::Icon::Stop);
}

void WPSite::tellLinksLeft()
{
    if (!myScrubFolder)
        return;
    // Links may lead out of the site; what they point to is not the site's to rewrite. A link
    // that stays inside leads to files the scrub reaches by their own names: not worth a word.
    std::vector<QString> links;
    const QDir root(Folder);
    for (const QString &link : myScrubFolder->linksLeft()) {
        char target[PATH_MAX];
        // Read in the held root, when the site was placed in one.
        const QString at = m_root ? m_root->below(link) : QString();
        const ssize_t n = ::readlink(QFile::encodeName(at.isEmpty() ? link : at).constData(),
                                     target, sizeof target);
        // readlink adds no terminating null, and a result that fills the buffer may be cut short.
        // Such a link is listed, and so is an unreadable one or one leading out.
        if (n <= 0 || size_t(n) >= sizeof target
            || !Extends_FolderItem::LinkStaysInside(root.relativeFilePath(link),
                                                    QFile::decodeName(QByteArray(target, int(n)))))
            links.push_back(link);
    }
    if (links.empty())
        return;
    QStringList names;
    // At most 20 names are shown: 23 links give 20 names and "and 3 more".
    for (std::size_t i = 0; i < links.size() && i < 20; ++i)
        names << Extends_FolderItem::ShellSafePath(links[i]);
    if (links.size() > 20)
        names << QStringLiteral("and %1 more").arg(links.size() - 20);
    platform::showMessage(QStringLiteral("These links were left as they are, neither followed nor "
                                         "scrubbed:\n")
                          + names.join(QLatin1Char('\n')));
}

// ---- wp-config.php -----------------------------------------------------------------------------

QString WPSite::DB_NAME() const
{
    // Without phpFileWPConfig each getter returns "" and each setter does nothing; the setters
    // here never call Write.
    return phpFileWPConfig ? phpFileWPConfig->GetDefine(QStringLiteral("DB_NAME")) : QString();
}

QString WPSite::DB_USER() const
{
    return phpFileWPConfig ? phpFileWPConfig->GetDefine(QStringLiteral("DB_USER")) : QString();
}

QString WPSite::DB_PASSWORD() const
{
    return phpFileWPConfig ? phpFileWPConfig->GetDefine(QStringLiteral("DB_PASSWORD")) : QString();
}

void WPSite::setDB_NAME(const QString &value)
{
    if (phpFileWPConfig)
        phpFileWPConfig->SetDefine(QStringLiteral("DB_NAME"), value);
}

void WPSite::setDB_USER(const QString &value)
{
    if (phpFileWPConfig)
        phpFileWPConfig->SetDefine(QStringLiteral("DB_USER"), value);
}

void WPSite::setDB_PASSWORD(const QString &value)
{
    if (phpFileWPConfig)
        phpFileWPConfig->SetDefine(QStringLiteral("DB_PASSWORD"), value);
}

void WPSite::setDB_HOST(const QString &value)
{
    if (phpFileWPConfig)
        phpFileWPConfig->SetDefine(QStringLiteral("DB_HOST"), value);
}

QString WPSite::table_prefix() const
{
    return phpFileWPConfig ? phpFileWPConfig->GetVariable(QStringLiteral("table_prefix"))
                           : QString();
}

bool WPSite::setBlog_public(bool value)
{
    // The prefix comes from the site's own wp-config.php and names a table in the statement:
    // only a plain name may get there (WordPress accepts no other either).
    const QString prefix = table_prefix();
    // Built once; the + also rejects an empty prefix.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (!plain.match(prefix).hasMatch()) {
        // Error is set without calling fail, so Failed() stays false.
        Error = QStringLiteral("The table prefix \"%1\" of wp-config.php is not valid; "
                               "blog_public was not changed.")
                    .arg(prefix);
        return false;
    }
    SiteConnection site(DB_USER(), DB_PASSWORD(), DB_NAME());
    // A connection that does not open returns false and leaves Error untouched.
    if (!site.db().open())
        return false;
    QSqlQuery query(site.db());
    // With prefix "wp_" and value true: UPDATE wp_options SET option_value = '1' WHERE option_name
    // = 'blog_public';
    const bool ok = query.exec(QStringLiteral("UPDATE ") + prefix
                               + QStringLiteral("options SET option_value = '")
                               + (value ? QStringLiteral("1") : QStringLiteral("0"))
                               + QStringLiteral("' WHERE option_name = 'blog_public';"));
    site.db().commit();
    return ok;
}

void WPSite::RandomizeSalts()
{
    if (!phpFileWPConfig)
        return;
    // Eight defines, each given 65 fresh characters; the file is written once, after all of them.
    for (const char *name : { "AUTH_KEY", "SECURE_AUTH_KEY", "LOGGED_IN_KEY", "NONCE_KEY",
                              "AUTH_SALT", "SECURE_AUTH_SALT", "LOGGED_IN_SALT", "NONCE_SALT" })
        phpFileWPConfig->SetDefine(QLatin1String(name), RandomAlphaNumeric(65, SaltAlphabet));
    phpFileWPConfig->Write();
}

QString WPSite::RandomAlphaNumeric(qint64 count, const QString &alphabet)
{
    QString out;
    // Returns "" when no characters are asked for or there is nothing to draw from.
    if (count <= 0 || alphabet.isEmpty())
        return out;
    out.reserve(count);
    // Passwords and salts: the system's cryptographic source, never a seeded one.
    QRandomGenerator *random = QRandomGenerator::system();
    for (qint64 i = 0; i < count; ++i)
        out += alphabet.at(int(random->bounded(quint32(alphabet.size()))));
    return out;
}

// ---- Runtime notice -----------------------------------------------------------------------------

void WPSite::setNoticePollLimit(int passes)
{
    s_noticePollLimit = passes;
}

int WPSite::NoticePollLimit()
{
    return s_noticePollLimit;
}

void WPSite::DoAction(const OrderedJson &record)
{
    // The runtime's own command line, run without a shell: the encoded record is one argument.
    const auto steps = platform::CommandLine::translate(
        QStringLiteral("c:\\xampplite\\other\\curl.exe ") + RuntimeAction::UrlForm(record));
    // A command that does not translate, or translates to no steps, sends nothing; only the first
    // step runs.
    if (!steps || steps->isEmpty())
        return;
    const platform::CommandLine::Step &step = steps->first();
    platform::ProcessRunner runner(step.program, step.arguments);
    // The runner's own limit of 15000 ms, separate from the wait below.
    runner.setTimeout(15000);
    if (!runner.start())
        return;
    // At most the poll limit in seconds; the notice is done as soon as curl ends.
    Sys::WaitFor([&runner] { return !runner.isRunning(); }, qint64(s_noticePollLimit) * 1000);
    // curl still running after the wait is stopped; DoAction reports no outcome either way.
    if (runner.isRunning())
        runner.stop();
}
