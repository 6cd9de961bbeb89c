#pragma once

#include "app/App.h"

#include <QString>
#include <QStringList>

// The notice with which the program tells the local PHP runtime what it has just done: a JSON
// object {"action": name, "info": [texts]}, "info" left out when the event has no items. The
// wizard's operations record one in App.last_ui_event; WPSite::DoAction and the server's reload
// deliver it.
class RuntimeAction
{
public:
    // A record with the given items, in their order.
    static OrderedJson Make(const QString &action, const QStringList &info = {});

    // The records of the program's events, items in the order the runtime reads them. Paths are
    // native paths (NativePath); a "root element" is the last element of the site root's path.
    static OrderedJson SitePreimport(const QString &siteName, const QString &targetRoot);
    static OrderedJson SiteCreated(const QString &siteName);
    static OrderedJson SiteCopied(const QString &sourceRoot, const QString &newName);
    static OrderedJson SiteMoved(const QString &sourceRoot, const QString &newName);
    static OrderedJson SiteImported(const QString &siteName, const QString &archive);
    static OrderedJson SiteRemoved(const QStringList &siteNames);
    static OrderedJson SiteExported(const QString &sourceRoot, const QString &domain,
                                    const QString &archive);
    static OrderedJson SiteDeployed(const QString &sourceRoot, const QString &domain);
    static OrderedJson StartServices();
    static OrderedJson UpdateServer();
    static OrderedJson AliasesEdited();
    static OrderedJson SharesEdited();

    // The record's action, "" when it has none.
    static QString Action(const OrderedJson &record);

    // The record as compact JSON text (no blanks between tokens).
    static QString Text(const OrderedJson &record);
    // The text percent-encoded as a URL query value. "~" is encoded as well, so that the script
    // form below decodes without ambiguity.
    static QString Encoded(const OrderedJson &record);
    // "http://127.0.0.1/blank.php?qj_runtime=" and the encoded text.
    static QString UrlForm(const OrderedJson &record);
    // The encoded text with every "%" written as "~", for the runtime's command line.
    static QString ScriptArgument(const OrderedJson &record);

    // The native path of an item, as the runtime receives paths.
    static QString NativePath(const QString &path);
    // The last element of a path ("/a/b/site/" gives "site").
    static QString LastElement(const QString &path);
};
