#pragma once

#include "platform/CommandLine.h"
#include "platform/MarkedSection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What the helper does with root rights: a fixed list of the program's own actions, each matched
// whole. A command line runs only when every one of its steps is one of them:
// - the stack's control command with one of its verbs;
// - curl of one page of the local runtime (blank.php with its notice), with URL globbing off;
// - the runtime's boot script running php -f on the stack's all/blank.php with its notice;
// - a copy from the program's temp folder onto one of the four files the program installs
//   (all/shares_support.php, all/prepend.php, apache/conf/extra/httpd-vhosts.conf, the hosts
//   file), each from its own name in the temp folder;
// - a delete of entries of the program's temp folder or of the stack's tmp folder (done only on
//   the sender's own entries, as a sticky folder allows);
// - echo.
// Anything else is refused before any step of the line runs.
namespace helper {

struct Places
{
    QString stack; // <drive root>/xampplite
    QString dataTemp; // the program's data folder's temp
    QString hostsFile;
};

Places places();

struct Action
{
    enum class Kind {
        Echo, // prints its words
        Run, // runs program (arguments[0]) with the rest of arguments
        Install, // the file source (in the data temp folder) replaces target
        Delete, // the files of folder whose names match pattern
        RemoveTree, // the entry name of folder, with everything in it
    };
    enum class Check { None, VirtualHosts, Hosts };
    Kind kind = Kind::Echo;
    QString text; // the step as written
    QStringList arguments;
    QString source; // Install: the name in the data temp folder
    QString target; // Install: the installed file
    Check check = Check::None;
    QString folder; // Delete, RemoveTree
    QString pattern; // Delete: a name, or one with * and ?; RemoveTree: the entry
};

struct Plan
{
    QString refusal; // "" when every step is allowed, else "Refused: ..."
    QList<Action> actions;
};

Plan plan(const QList<platform::CommandLine::Step> &steps, const Places &where);
// "" when every step may run, else why the line is refused.
QString refusal(const QList<platform::CommandLine::Step> &steps, const Places &where);

// The two files the program owns a marked section of (the virtual hosts and the hosts file) are
// judged against the file they replace: the text outside the section must be the live file's
// own, byte for byte (the hosts file may have its tab-commented localhost line opened, as the
// program does), and only the section is checked. What lies outside is the machine's and its
// users' text, already in the live file: it is never judged. "" when text may replace live (""
// and liveExists false when there is no live file yet), else why not.
QString installRefusal(Action::Check check, const QByteArray &text, const QByteArray &live,
                       bool liveExists, const Places &where);

// The vhosts or hosts file split at the program's section, as the program splits it.
using Marked = platform::MarkedSection;
Marked splitMarked(const QByteArray &text);

// The sections the program writes. The virtual hosts hold only VirtualHost blocks on ports 80
// and 443 with ServerName, ServerAlias, DocumentRoot, a Directory group of the document root
// with the lines the program writes there (Options Indexes, FollowSymLinks, ExecCGI and
// Includes only), the
// qj-plugins alias with its group and the SSL lines with the stack's own certificate; names are
// plain host names (aliases may carry a port). Every path is resolved, passing only through
// links that root alone can change, and must then be the stack's file it names or a folder the
// site-root rule lets be a site's root. The hosts section holds address and name lines.
QString virtualHostsRefusal(const QByteArray &section, const Places &where);
QString hostsRefusal(const QByteArray &section);

// The path with its links resolved, when every link on the way belongs to root and lies in a
// folder no one else can change; "" with why otherwise (a missing part included).
QString resolvedThroughRootsLinks(const QString &path, QString &why);

} // namespace helper
