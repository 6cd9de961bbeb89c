#pragma once

#include "app/App.h"
#include "util/SiteJournal.h"

#include <QString>
#include <QStringList>

namespace util {
class HeldRoot;
}

namespace operations {

class ProgressPage;

// The two closing pieces of the create, copy, move and import operations: the site's record in
// the registry (then the server configuration and the preferences are rewritten), and the
// action notice that records what was done and delivers it to the local PHP runtime with a
// reload of the web server.
class SiteRegistration
{
public:
    // The SiteRecord: "siteName", "sitePath" (the root's native path without a trailing
    // separator), "ipAddress" "127.0.0.1", "dbName", "dbUser", "dbPass", in this order.
    static OrderedJson siteRecord(const QString &siteName, const QString &rootFolder,
                                  const QString &dbName, const QString &dbUser,
                                  const QString &dbPass);

    // Stores the record under siteName in App.Sites (replacing a record of that name whole),
    // then App.UpdateServer (unless install is false: a road that changes more of the registry
    // installs once, itself) and App.WritePrefs. False when the server files were not installed
    // (App.UpdateServer has said why): the registry is then as it was, and the road takes back
    // what it placed (withdraw) and ends without "Done!".
    // held: the road's root (util::HeldRoot). Right after the install it must still be the
    // folder at rootFolder; otherwise its one box says so, the registry is as it was, the
    // configuration is installed again from it, and false.
    static bool registerSite(const QString &siteName, const QString &rootFolder,
                             const QString &dbName, const QString &dbUser, const QString &dbPass,
                             bool install = true, const util::HeldRoot *held = nullptr);

    // What a road placed for a site the server did not take: the database it made (unless a
    // registered site names it) and the root folder, when the road's own destination check made
    // that folder. A folder that was there before stays, as on the road's other failures.
    static void withdraw(const QString &rootFolder, const QString &dbName);

    // {"action": action, "info": [info...]}; without "info" when withInfo is false.
    static OrderedJson runtimeAction(const QString &action, const QStringList &info,
                                     bool withInfo = true);

    // Replaces App.last_ui_event with the notice and has the service object reload the web
    // server, which delivers the notice in the same privileged command. False when the web
    // server did not take the new configuration: reloadMessage is the road's one box, and it
    // stands on progress in the place of "Done!" (a progress end without it), also once the box
    // is closed; the road ends there.
    static bool actionNotice(ProgressPage &progress, const QString &action,
                             const QStringList &info);

    // The one box of a road whose reload failed, from the service object's reasons.
    static QString reloadMessage(const QString &failure);

    // The road's last check, after the web server took the site, found the root no longer the
    // folder held: the server would serve, as its own account, whatever the path leads to now.
    // What the road did goes, as on its failure path: the site's record (restore, when not null,
    // takes its place again), its host entry and the server configuration, installed and
    // reloaded again; unless keepSite (a moved site whose old one is gone: the only copy of its
    // content), what the road placed in the root it made (emptied through the hold; the entry
    // that stands at the path now is left alone) and its database. The held root's lostMessage
    // is the road's one box, and the page says it in the place of "Done!".
    static void withdrawLost(ProgressPage &progress, const QString &siteName,
                             const OrderedJson &restore, const util::HeldRoot &held, bool madeRoot,
                             const QString &dbName, bool keepSite);

    // The road's last check is owed: written into the journal before the reload that serves
    // the site, and struck off (the claim's release) once the road found the held root still
    // the folder at its path, or took the site back (withdrawLost). A start after a stop in
    // between checks the root as the road would have, and takes the site back when it was lost
    // (its database stays with keepSite).
    static SiteJournal::Claim oweCheck(const QString &siteName, const util::HeldRoot &held,
                                       const QString &dbName, bool keepSite);

    // A web server reload is owed for the site: written into the journal before the road
    // installs a configuration the running server has not taken, and struck off once the
    // reload was asked for and answered (reloadAnswered; actionNotice does both). A start after
    // a stop in between asks for it.
    static void oweReload(const QString &siteName);
    static void reloadAnswered();
};

} // namespace operations
