#include "SiteCreation.h"

#include "CurrentSite.h"
#include "DestinationValidation.h"
#include "ProgressPage.h"
#include "SiteAnswer.h"
#include "SiteRegistration.h"

#include "app/App.h"
#include "platform/Dialogs.h"
#include "site/WPSite.h"
#include "util/HeldRoot.h"
#include "util/RoadSteps.h"
#include "util/SiteJournal.h"
#include "util/Sys.h"
#include "wizard/ui/winWizard.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace operations {

namespace {
int s_blueprintWaitLimit = 120;
}

SiteCreation::SiteCreation(ui::winWizard &wizard)
    : m_wizard(wizard)
{ }

int SiteCreation::blueprintWaitLimit()
{
    return s_blueprintWaitLimit;
}

void SiteCreation::setBlueprintWaitLimit(int waits)
{
    s_blueprintWaitLimit = waits;
}

void SiteCreation::stop(const QString &reason)
{
    const QString text = reason.isEmpty() ? QStringLiteral("Unable to create the site.") : reason;
    CurrentSite::reportAndRelease(text);
    // A folder that was there before stays; one the destination check made goes.
    DestinationValidation::dropMadeRoot(m_wizard.fiWPSite, m_wizard.sSiteName);
    m_wizard.ppWiz()->setValue(3);
}

void SiteCreation::OpCreatingWebsite()
{
    ui::winWizard &w = m_wizard;
    App *app = App::instance();
    ProgressPage progress(w, 4);
    progress.start();

    // The old site goes first, so that its staging never outlives the new one's making.
    CurrentSite::release();
    Common::myWPSite
        = std::make_shared<WPSite>(w.fiWPSource, w.sSiteName, w.fiWPSite, false, false);
    WPSite &site = *Common::myWPSite;
    // A blueprint without a dump also leaves a reason in Error; only a site that could not be
    // staged stops here.
    if (site.Folder.isEmpty() || site.Failed()) {
        stop(site.Error);
        return;
    }
    progress.stepDone(1);

    // The root the destination check made or emptied, held to the end of the road: every step
    // reaches it through the hold.
    site.Move(w.fiWPSite, DestinationValidation::heldRoot(w.fiWPSite));
    const std::shared_ptr<util::HeldRoot> held = site.heldRoot();
    if (site.Failed() || !held) {
        stop(site.Error);
        return;
    }
    if (site.phpFileWPConfig) {
        site.RandomizeSalts();
        site.phpFileWPConfig->SetDefine(QStringLiteral("FS_METHOD"), QStringLiteral("direct"));
        if (w.chkMultiSite()->isChecked())
            site.phpFileWPConfig->SetDefine(QStringLiteral("WP_ALLOW_MULTISITE"),
                                            QStringLiteral("true"));
    }
    progress.stepDone(2);

    // Whether the root is one the road made: what it placed there goes, should the root be lost.
    const bool madeRoot = DestinationValidation::madeRoot() == held->path();
    if (!SiteRegistration::registerSite(w.sSiteName, site.Folder, site.DB_NAME(), site.DB_USER(),
                                        site.DB_PASSWORD(), true, held.get())) {
        // Not served: the box that says why is shown, nothing announces the site, and what was
        // placed for it goes. The form again, for another try.
        SiteRegistration::withdraw(site.Folder, site.DB_NAME());
        progress.end(false);
        CurrentSite::release();
        w.ppWiz()->setValue(3);
        return;
    }
    // A site the web server did not take, or that does not answer, is no site ready: the box,
    // and the page in the place of "Done!", say why. The site is made and registered: the road ends
    // here, without "Done!", and Next leads to the main menu, never to the page that says the
    // configuration is complete nor to a form that would make the site again.
    const auto endNotReady = [&] {
        progress.endNotReady();
        CurrentSite::release();
    };
    SiteJournal::Claim checking
        = SiteRegistration::oweCheck(w.sSiteName, *held, site.DB_NAME(), false);
    if (!SiteRegistration::actionNotice(progress, QStringLiteral("site_created"),
                                        { w.sSiteName })) {
        // No runtime runs its set-up either.
        endNotReady();
        return;
    }
    // The web server serves the root by its path, as its own account: a root moved away
    // meanwhile is served no more, and the site is taken back as on the road's failure path.
    if (!held->intact()) {
        SiteRegistration::withdrawLost(progress, w.sSiteName, OrderedJson(), *held, madeRoot,
                                       site.DB_NAME(), false);
        CurrentSite::release();
        w.ppWiz()->setValue(3);
        return;
    }
    checking.release();

    // The runtime runs the blueprint's set-up script after the notice and removes it. The web
    // server's account cannot remove it from a site folder it may not write (a site made by
    // root): the script is for one run, so it is not left in the served folder either way.
    // It is looked for and removed in the held root, never through its path.
    const QString script = held->through() + QStringLiteral("/blueprint.php");
    const auto present = [&held] {
        struct stat st;
        return ::fstatat(held->fd(), "blueprint.php", &st, AT_SYMLINK_NOFOLLOW) == 0;
    };
    Sys::WaitFor([&present] { return !present(); }, qint64(s_blueprintWaitLimit) * 1000);
    if (present() && ::unlinkat(held->fd(), "blueprint.php", 0) != 0) {
        platform::showStop(QStringLiteral("Error - The blueprint's set-up script %1 could not be "
                                          "removed from the site's folder.")
                               .arg(held->named(script)));
        // The site is made and served, with the script still in its folder: no "Done!", and
        // Next leads to the main menu, never to the page that says the configuration is
        // complete.
        progress.endNotReady();
        return;
    }

    util::RoadStep answer("answer");
    if (!SiteAnswer::finish(progress, w.sSiteName, site.Folder)) {
        endNotReady();
        return;
    }
    answer.end();
    w.lblVisit()->setText(QStringLiteral("http://") + w.txtCreateSiteName()->text() + app->dev);
}

} // namespace operations
