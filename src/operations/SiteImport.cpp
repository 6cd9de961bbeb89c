#include "SiteImport.h"

#include "CurrentSite.h"
#include "DestinationValidation.h"
#include "ProgressPage.h"
#include "ScrubListView.h"
#include "SiteAnswer.h"
#include "SiteFolders.h"
#include "SiteRegistration.h"

#include "app/App.h"
#include "platform/Dialogs.h"
#include "site/RuntimeAction.h"
#include "site/WPSite.h"
#include "util/Extends_FolderItem.h"
#include "util/HeldRoot.h"
#include "util/RoadSteps.h"
#include "util/SiteJournal.h"
#include "util/Sys.h"
#include "wizard/ui/winWait.h"
#include "wizard/ui/winWizard.h"

#include <QFileInfo>
#include <QLabel>

namespace operations {

SiteImport::SiteImport(ui::winWizard &wizard)
    : m_wizard(wizard)
{ }

QString SiteImport::build()
{
    ui::winWizard &w = m_wizard;
    App *app = App::instance();
    app->last_ui_event = SiteRegistration::runtimeAction(
        QStringLiteral("site_preimport"),
        { w.sSiteName, Extends_FolderItem::ShellSafePath(w.fiWPSite) });
    CurrentSite::release();
    try {
        Common::myWPSite
            = std::make_shared<WPSite>(w.fiWPSource, w.sSiteName, w.fiWPSite, false, false);
    } catch (...) {
        forgetPreimport();
        throw;
    }
    // The site model has sent the record by now, or never will: no later site build may find
    // it and send it again.
    forgetPreimport();
    const WPSite &site = *Common::myWPSite;
    if (!site.Error.isEmpty())
        return site.Error;
    if (site.Folder.isEmpty() || site.Failed())
        return QStringLiteral("Unable to import the site archive.");
    return QString();
}

void SiteImport::forgetPreimport()
{
    App *app = App::instance();
    if (RuntimeAction::Action(app->last_ui_event)
            .compare(QLatin1String("site_preimport"), Qt::CaseInsensitive)
        == 0)
        app->last_ui_event = OrderedJson();
}

void SiteImport::stop(const QString &reason)
{
    ui::winWizard &w = m_wizard;
    CurrentSite::reportAndRelease(reason);
    // A folder that was there before the import stays; one the import made goes with it.
    DestinationValidation::dropMadeRoot(w.fiWPSite, w.sSiteName);
}

void SiteImport::OpImportingWebsite()
{
    ui::winWizard &w = m_wizard;
    ProgressPage progress(w, 21);
    w.pbImportNext()->setEnabled(false);
    progress.start();

    if (!CurrentSite::get()) {
        const QString failure = build();
        if (!failure.isEmpty()) {
            stop(failure);
            w.pbImportNext()->setEnabled(true);
            w.ppWiz()->setValue(20);
            return;
        }
    }
    WPSite &site = *CurrentSite::get();
    progress.stepDone(1);

    // The root the destination check made or emptied, held to the end of the road: every step
    // reaches it through the hold.
    site.Move(w.fiWPSite, DestinationValidation::heldRoot(w.fiWPSite));
    const std::shared_ptr<util::HeldRoot> held = site.heldRoot();
    if (site.Failed() || !held) {
        // Registering a site that did not arrive would announce one that is not there.
        stop(site.Error.isEmpty() ? QStringLiteral("Unable to place the imported site.")
                                  : site.Error);
        w.pbImportNext()->setEnabled(true);
        w.ppWiz()->setValue(20);
        return;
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
        w.pbImportNext()->setEnabled(true);
        w.ppWiz()->setValue(20);
        return;
    }
    SiteJournal::Claim checking
        = SiteRegistration::oweCheck(w.sSiteName, *held, site.DB_NAME(), false);
    if (!SiteRegistration::actionNotice(
            progress, QStringLiteral("site_imported"),
            { w.sSiteName, Extends_FolderItem::ShellSafePath(w.fiWPSource) })) {
        // The web server did not take the site (the box, and the page in the place of "Done!",
        // say why). The site is made and registered: the road ends here, and Next leads to the
        // main menu, never to the page that says the site is ready nor to a form that would
        // import it again.
        progress.endNotReady();
        CurrentSite::release();
        return;
    }
    // The web server serves the root by its path, as its own account: a root moved away
    // meanwhile is served no more, and the site is taken back as on the road's failure path.
    if (!held->intact()) {
        SiteRegistration::withdrawLost(progress, w.sSiteName, OrderedJson(), *held, madeRoot,
                                       site.DB_NAME(), false);
        CurrentSite::release();
        w.pbImportNext()->setEnabled(true);
        w.ppWiz()->setValue(20);
        return;
    }
    checking.release();
    util::RoadStep answer("answer");
    const bool answers = SiteAnswer::finish(progress, w.sSiteName, site.Folder);
    answer.end();
    // The site does not answer (the box says why): the same end, set before the staging goes,
    // for Next is enabled already.
    if (!answers)
        progress.endNotReady();
    util::RoadStep releasing("remove staging");
    CurrentSite::release();
}

void SiteImport::OpScrubOptions()
{
    ui::winWizard &w = m_wizard;
    ui::winWait *wait = ScrubListView::beginAnalysis(w);

    const QString failure = build();
    if (!failure.isEmpty()) {
        w.ppWiz()->setEnabled(true);
        wait->close();
        stop(failure);
        w.pbImportNext()->setEnabled(true);
        w.ppWiz()->setValue(w.scrubBack);
        return;
    }
    w.ppWiz()->setEnabled(true);
    wait->close();
    ScrubListView::displaySelectingLast(*CurrentSite::get(), w.listScrubs());
}

} // namespace operations
