#pragma once

#include "platform/CommandLine.h"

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
// - a delete of entries of the program's temp folder or of the stack's tmp folder;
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

// The texts installed with a check: "" when the text may be installed, else why not. The virtual
// hosts may hold only what the program writes: VirtualHost blocks on ports 80 and 443 with
// ServerName, ServerAlias, DocumentRoot, Directory groups with the access lines the program
// writes, the qj-plugins alias and the SSL lines with the stack's own certificate; names are
// plain host names (aliases may carry a port), paths are quoted plain absolute folders outside
// the system's and the stack's own folders. The hosts text holds address and name lines and
// comments only.
QString virtualHostsRefusal(const QByteArray &text, const Places &where);
QString hostsRefusal(const QByteArray &text);

} // namespace helper
