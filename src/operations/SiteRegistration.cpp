#include "SiteRegistration.h"

#include "DestinationValidation.h"
#include "ProgressPage.h"
#include "SiteDatabase.h"
#include "SiteFolders.h"

#include "app/Common.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "server/XAMPP.h"
#include "util/Extends_FolderItem.h"
#include "util/Extends_String.h"
#include "util/HeldRoot.h"
#include "util/RoadSteps.h"
#include "util/SiteJournal.h"

#include <QFileInfo>

namespace operations {

namespace {
std::string utf8(const QString &s)
{
    return s.toStdString();
}

SiteJournal::Claim &owedReload()
{
    static SiteJournal::Claim claim;
    return claim;
}
} // namespace

void SiteRegistration::oweReload(const QString &siteName)
{
    owedReload() = SiteJournal::Claim(SiteJournal::Kind::Reload,
                                      platform::Paths::fromWindows(QStringLiteral(
                                          "c:\\xampplite\\apache\\conf\\extra\\httpd-vhosts.conf")),
                                      siteName);
}

SiteJournal::Claim SiteRegistration::oweCheck(const QString &siteName, const util::HeldRoot &held,
                                              const QString &dbName, bool keepSite)
{
    return SiteJournal::Claim::served(siteName, held.real(), quint64(held.identity().st_dev),
                                      quint64(held.identity().st_ino), dbName, keepSite);
}

void SiteRegistration::reloadAnswered()
{
    owedReload().release();
}

OrderedJson SiteRegistration::siteRecord(const QString &siteName, const QString &rootFolder,
                                         const QString &dbName, const QString &dbUser,
                                         const QString &dbPass)
{
    QString sitePath
        = Extends_String::StripLastSlash(Extends_FolderItem::ShellSafePath(rootFolder));
    if (sitePath.isEmpty() && !rootFolder.isEmpty())
        sitePath = rootFolder;
    OrderedJson record = OrderedJson::object();
    record["siteName"] = utf8(siteName);
    record["sitePath"] = utf8(sitePath);
    record["ipAddress"] = "127.0.0.1";
    record["dbName"] = utf8(dbName);
    record["dbUser"] = utf8(dbUser);
    record["dbPass"] = utf8(dbPass);
    return record;
}

bool SiteRegistration::registerSite(const QString &siteName, const QString &rootFolder,
                                    const QString &dbName, const QString &dbUser,
                                    const QString &dbPass, bool install, const util::HeldRoot *held)
{
    App *app = App::instance();
    if (!app->Sites.is_object())
        app->Sites = OrderedJson::object();
    const std::string key = utf8(siteName);
    const OrderedJson replaced = app->Sites.contains(key) ? app->Sites[key] : OrderedJson();
    app->Sites[key] = siteRecord(siteName, rootFolder, dbName, dbUser, dbPass);
    bool installed = true;
    // Until the registry on disk names the site, the journal says the configuration may: a
    // start after a stop installs it again without the site.
    SiteJournal::Claim installing;
    // The running web server takes the site only with the reload that ends the road.
    oweReload(siteName);
    if (install) {
        installing = SiteJournal::Claim(SiteJournal::Kind::Install, rootFolder, siteName);
        util::RoadStep step("install");
        installed = app->UpdateServer();
    }
    // The configuration names the root by its path: it must still lead to the folder the road
    // placed the site in (the running server has not taken it yet).
    const bool lost = installed && install && held && !held->intact();
    if (lost) {
        platform::showStop(held->lostMessage());
        installed = false;
    }
    // A site the server did not take is not kept: the registry would name it on every later
    // install and start.
    if (!installed) {
        reloadAnswered(); // nothing new was installed
        if (replaced.is_null())
            app->Sites.erase(key);
        else
            app->Sites[key] = replaced;
    }
    if (lost) {
        util::RoadStep step("install");
        app->UpdateServer();
    }
    {
        util::RoadStep step("register");
        app->WritePrefs();
    }
    // The site is registered: its root is its own now.
    if (installed && install)
        DestinationValidation::forgetMadeRoot();
    return installed;
}

void SiteRegistration::withdraw(const QString &rootFolder, const QString &dbName)
{
    App *app = App::instance();
    bool named = dbName.isEmpty();
    if (app->Sites.is_object()) {
        for (auto it = app->Sites.begin(); it != app->Sites.end() && !named; ++it) {
            const OrderedJson &r = it.value();
            named = r.is_object() && r.contains("dbName") && r["dbName"].is_string()
                && QString::fromStdString(r["dbName"].get<std::string>()) == dbName;
        }
    }
    if (!named)
        SiteDatabase::drop(dbName);
    DestinationValidation::dropMadeRoot(rootFolder, QString());
}

OrderedJson SiteRegistration::runtimeAction(const QString &action, const QStringList &info,
                                            bool withInfo)
{
    OrderedJson notice = OrderedJson::object();
    notice["action"] = utf8(action);
    if (withInfo) {
        OrderedJson items = OrderedJson::array();
        for (const QString &item : info)
            items.push_back(utf8(item));
        notice["info"] = items;
    }
    return notice;
}

bool SiteRegistration::actionNotice(ProgressPage &progress, const QString &action,
                                    const QStringList &info)
{
    App *app = App::instance();
    app->last_ui_event = runtimeAction(action, info);
    util::RoadStep step("reload");
    const QString failure = Common::myXAMPP ? Common::myXAMPP->Reload() : QString();
    step.end();
    reloadAnswered();
    if (failure.isEmpty())
        return true;
    // The page says it before the box does, and keeps saying it once the box is closed.
    const QString text = reloadMessage(failure);
    progress.end(false, text);
    platform::showStop(text);
    return false;
}

void SiteRegistration::withdrawLost(ProgressPage &progress, const QString &siteName,
                                    const OrderedJson &restore, const util::HeldRoot &held,
                                    bool madeRoot, const QString &dbName, bool keepSite)
{
    App *app = App::instance();
    // The web server stops serving the path first; the box waits for that. Until the registry on
    // disk is as it was, the journal says the configuration may still name the site (a start
    // after a stop installs it again from the registry), and a reload is owed until answered.
    {
        SiteJournal::Claim installing(SiteJournal::Kind::Install, held.path(), siteName);
        oweReload(siteName);
        const std::string key = utf8(siteName);
        if (!app->Sites.is_object())
            app->Sites = OrderedJson::object();
        if (restore.is_null())
            app->Sites.erase(key);
        else
            app->Sites[key] = restore;
        {
            util::RoadStep step("register");
            app->WritePrefs();
        }
        util::RoadStep step("install");
        app->UpdateServer();
    }
    // Nothing to announce: the runtime was told of the site with the reload that served it.
    app->last_ui_event = OrderedJson();
    {
        util::RoadStep step("reload");
        if (Common::myXAMPP)
            Common::myXAMPP->Reload();
    }
    reloadAnswered();
    if (!keepSite) {
        if (madeRoot)
            DestinationValidation::emptyHeldRoot(held);
        withdraw(QString(), dbName);
    }

    QString text = held.lostMessage();
    if (keepSite && !dbName.isEmpty())
        text += QStringLiteral(" The site %1 is no longer served; its database %2 and its files, "
                               "in the folder that was moved away, were kept.")
                    .arg(siteName, dbName);
    // The page says it before the box does, and keeps saying it once the box is closed.
    progress.end(false, text);
    platform::showStop(text);
}

QString SiteRegistration::reloadMessage(const QString &failure)
{
    return QStringLiteral("Error - The web server did not take the new configuration: ") + failure;
}

} // namespace operations
