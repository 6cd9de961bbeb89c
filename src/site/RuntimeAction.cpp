/*
 * Builds small JSON records that name a site action and its details, and turns them into text to
 * pass on. The named builders each give Make a fixed action string and, for most, an info list of
 * names and paths. Action reads the action back from a record. Text, Encoded, UrlForm and
 * ScriptArgument give a record as compact JSON, percent-encoded, inside a local URL, or with '~'
 * in place of '%'.
 */
#include "RuntimeAction.h"

#include "util/Extends_FolderItem.h"
#include "util/Extends_String.h"

#include <QFileInfo>
#include <QUrl>

OrderedJson RuntimeAction::Make(const QString &action, const QStringList &info)
{
    OrderedJson record = OrderedJson::object();
    record["action"] = action.toStdString();
    // The "info" key is left out when there are no details, so records such as start_services
    // carry only "action".
    if (!info.isEmpty()) {
        OrderedJson items = OrderedJson::array();
        for (const QString &item : info)
            items.push_back(item.toStdString());
        record["info"] = items;
    }
    return record;
}

OrderedJson RuntimeAction::SitePreimport(const QString &siteName, const QString &targetRoot)
{
    return Make(QStringLiteral("site_preimport"), { siteName, NativePath(targetRoot) });
}

OrderedJson RuntimeAction::SiteCreated(const QString &siteName)
{
    return Make(QStringLiteral("site_created"), { siteName });
}

OrderedJson RuntimeAction::SiteCopied(const QString &sourceRoot, const QString &newName)
{
    // Only the source root's last folder name is kept: "/srv/www/blog/" loses its trailing slash
    // first, giving "blog"; with the slash kept, fileName would be empty.
    return Make(QStringLiteral("site_copied"), { LastElement(sourceRoot), newName });
}

OrderedJson RuntimeAction::SiteMoved(const QString &sourceRoot, const QString &newName)
{
    return Make(QStringLiteral("site_moved"), { LastElement(sourceRoot), newName });
}

OrderedJson RuntimeAction::SiteImported(const QString &siteName, const QString &archive)
{
    return Make(QStringLiteral("site_imported"), { siteName, NativePath(archive) });
}

OrderedJson RuntimeAction::SiteRemoved(const QStringList &siteNames)
{
    return Make(QStringLiteral("site_removed"), siteNames);
}

OrderedJson RuntimeAction::SiteExported(const QString &sourceRoot, const QString &domain,
                                        const QString &archive)
{
    return Make(QStringLiteral("site_exported"),
                { LastElement(sourceRoot), domain, NativePath(archive) });
}

OrderedJson RuntimeAction::SiteDeployed(const QString &sourceRoot, const QString &domain)
{
    return Make(QStringLiteral("site_deployed"), { LastElement(sourceRoot), domain });
}

OrderedJson RuntimeAction::StartServices()
{
    return Make(QStringLiteral("start_services"));
}

OrderedJson RuntimeAction::UpdateServer()
{
    return Make(QStringLiteral("update_server"));
}

OrderedJson RuntimeAction::AliasesEdited()
{
    return Make(QStringLiteral("aliases_edited"));
}

OrderedJson RuntimeAction::SharesEdited()
{
    return Make(QStringLiteral("shares_edited"));
}

QString RuntimeAction::Action(const OrderedJson &record)
{
    // Anything that is not an object with a string "action" yields an empty string, so callers can
    // test isEmpty instead of handling JSON errors.
    if (!record.is_object() || !record.contains("action") || !record["action"].is_string())
        return QString();
    return QString::fromStdString(record["action"].get<std::string>());
}

QString RuntimeAction::Text(const OrderedJson &record)
{
    return QString::fromStdString(record.dump());
}

QString RuntimeAction::Encoded(const OrderedJson &record)
{
    // '~' is passed as a character to encode as well, so the result holds no literal '~'.
    return QString::fromLatin1(QUrl::toPercentEncoding(Text(record), QByteArray(), "~"));
}

QString RuntimeAction::UrlForm(const OrderedJson &record)
{
    return QStringLiteral("http://127.0.0.1/blank.php?qj_runtime=") + Encoded(record);
}

QString RuntimeAction::ScriptArgument(const OrderedJson &record)
{
    // Because Encoded has already escaped every '~', each '~' here marks an escape and the swap
    // can be undone: "a b" becomes "a%20b", then "a~20b".
    return Encoded(record).replace(QLatin1Char('%'), QLatin1Char('~'));
}

QString RuntimeAction::NativePath(const QString &path)
{
    return Extends_FolderItem::ShellSafePath(path);
}

QString RuntimeAction::LastElement(const QString &path)
{
    return QFileInfo(Extends_String::StripLastSlash(path)).fileName();
}
