#include "DeployOperations.h"

#include "Deployment.h"
#include "InputCredentials.h"
#include "LivePreparation.h"
#include "ShellCommand.h"
#include "WPDeploy.h"

#include "operations/CurrentSite.h"
#include "operations/ScrubListView.h"
#include "platform/Dialogs.h"
#include "platform/RuntimeError.h"
#include "site/RuntimeAction.h"
#include "site/WPSite.h"
#include "util/Extends_FolderItem.h"
#include "util/RoadSteps.h"
#include "util/Sys.h"
#include "wizard/ui/ProgressWheel.h"
#include "wizard/ui/winWait.h"
#include "wizard/ui/winWizard.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <exception>
#include <functional>

namespace deploy {

namespace {

// Where the deploy control stands while it works: over the deploy page.
constexpr int DeployShownTop = 260;

// Runs a step of an operation; a tool's numbered error (or any other) is shown instead of
// leaving the page handler. False when the step did not finish.
bool reported(const std::function<void()> &step)
{
    try {
        step();
        return true;
    } catch (const platform::RuntimeError &e) {
        platform::showStop(QStringLiteral("Error - ") + e.message().left(255));
    } catch (const std::exception &e) {
        platform::showStop(QStringLiteral("Error - ") + QString::fromUtf8(e.what()).left(255));
    }
    return false;
}

// Lets the current site go when it is still the one the operation worked on (a later
// operation may already have made its own while this one waited for the runtime).
void releaseIfCurrent(const std::shared_ptr<WPSite> &site)
{
    if (Common::myWPSite == site)
        operations::CurrentSite::release();
}

void closeWait(ui::winWait *wait)
{
    if (wait && wait->isVisible())
        wait->close();
}

} // namespace

// --- Export --------------------------------------------------------------------------------

bool DeployOperations::ValidateSourceToZIP(ui::winWizard &w)
{
    // 1.
    if (w.fiWPSource.isEmpty()) {
        platform::showStop(
            QStringLiteral("Error - Unable to validate source. Please select another source."));
        return false;
    }
    if (!QFileInfo(w.fiWPSource).isDir()) {
        platform::showStop(QStringLiteral("Unable to locate source. Please try again."));
        return false;
    }
    // 2.
    const QString domain = w.sSiteName.trimmed();
    if (domain.startsWith(u'.') || domain.startsWith(u'-')) {
        platform::showStop(QStringLiteral(
            "A domain name cannot begin with a period or dash. Please use a valid domain name."));
        return false;
    }
    // 3. The archive path taken as a full path, in a folder that exists.
    const QFileInfo target(w.sSiteRoot);
    if (w.sSiteRoot.isEmpty() || target.isRelative() || !target.absoluteDir().exists()) {
        platform::showStop(QStringLiteral(
            "The parent folder does not exist. Please ensure that the parent folder exists."));
        return false;
    }
    w.fiWPSite = target.absoluteFilePath();
    // 4.
    if (!target.exists() && !target.isSymLink())
        return true;
    // 5.
    if (!platform::askYesNo(
            QStringLiteral("The .zip file at \"") + w.sSiteRoot
                + QStringLiteral("\" already exists. Do you want to overwrite the file"),
            platform::Dialogs::Icon::Caution))
        return false;
    // The old archive stays until the new one is complete: the packing writes beside it and
    // takes its place at the end, so a failure or Back leaves it as it was.
    if (target.isDir() || !QFileInfo(target.absolutePath()).isWritable()) {
        platform::showStop(QStringLiteral("Error - Unable to delete existing .zip file."));
        return false;
    }
    return true;
}

void DeployOperations::OpExportScrubOptions(ui::winWizard &w)
{
    const bool deploying = w.scrubNext == 27;
    // 1., 2., 3.
    ui::winWait *wait = operations::ScrubListView::beginAnalysis(w);
    // 4. Always afresh, on the road's own options.
    const bool visible = deploying ? w.chkPublicXfer()->isChecked() : w.chkPublic()->isChecked();
    const bool databaseOnly = deploying && w.chkDBOnly()->isChecked();
    bool staged = false;
    reported([&] { staged = LivePreparation::prepare(w, visible, databaseOnly); });
    // 5.
    w.ppWiz()->setEnabled(true);
    closeWait(wait);
    // 6.
    if (WPSite *site = operations::CurrentSite::get(); site && staged)
        operations::ScrubListView::displaySelectingLast(*site, w.listScrubs());
    else
        w.listScrubs()->deleteAllRows();
}

void DeployOperations::OpExportingWebsite(ui::winWizard &w)
{
    // 1.
    w.infExportingDone()->hide();
    w.pbExportDone()->setEnabled(false);
    w.pbExportClose()->setEnabled(false);
    w.infExporting2()->hide();
    w.infExporting3()->hide();
    w.pwExporting()->show();
    for (QCheckBox *tick : { w.chkExport1(), w.chkExport2(), w.chkExport3() })
        tick->hide();
    w.pwExporting()->move(w.pwExporting()->x(), w.chkExport1()->y() + 2);
    Sys::Yield();

    bool packed = false;
    reported([&] {
        // 2.
        if (!Common::myWPSite && !LivePreparation::prepare(w, w.chkPublic()->isChecked(), false))
            return;
        const std::shared_ptr<WPSite> site = Common::myWPSite;
        if (!LivePreparation::staged(site.get())) {
            platform::showStop(QStringLiteral("Error - Unable to locate the staged website."));
            return;
        }
        // 3.
        LivePreparation::writeLiveSettings(w);
        // 4.
        w.chkExport1()->show();
        w.pwExporting()->move(w.pwExporting()->x(), w.chkExport2()->y() + 2);
        w.infExporting2()->show();
        // 5.
        site->Zip(w.fiWPSite);
        // An archive of that name may be the old one, left in place by a failed packing.
        if (site->Failed() || !QFileInfo(w.fiWPSite).isFile()) {
            site->ReportFailure(QStringLiteral("Unable to write ") + w.fiWPSite);
            return;
        }
        packed = true;
        // 6.
        w.chkExport2()->show();
        w.pwExporting()->move(w.pwExporting()->x(), w.chkExport3()->y() + 2);
        w.infExporting3()->show();
        // 7.
        w.lblOutputFolder()->setText(Extends_FolderItem::ShellSafePath(w.fiWPSite));
        // 8., 9.
        const OrderedJson notice
            = RuntimeAction::SiteExported(w.fiWPSource, w.sSiteName, w.fiWPSite);
        util::RoadStep releasing("remove staging");
        releaseIfCurrent(site);
        releasing.end();
        Sys::Yield();
        util::RoadStep noting("runtime notice");
        PostRuntimeAction(notice);
    });
    if (!packed)
        operations::CurrentSite::release();

    // 10. The page is left usable whatever happened; the ticks tell how far it got.
    w.pwExporting()->hide();
    if (packed) {
        w.chkExport3()->show();
        w.infExportingDone()->show();
    }
    w.pbExportClose()->setEnabled(true);
    w.pbExportDone()->setEnabled(true);
}

// --- Deployment ----------------------------------------------------------------------------

void DeployOperations::OpDirectDeploy(ui::winWizard &w)
{
    WPDeploy *control = Deployment::control(&w);
    ui::winWait *wait = ui::winWait::instance();
    QString upload;
    std::shared_ptr<WPSite> site;

    const bool ready = reported([&] {
        // 1.
        wait->lblWait()->setText(QStringLiteral("Please wait. Scrubbing files for deployment."));
        wait->showWithin(&w);
        w.ppWiz()->repaint();
        Sys::Yield();
        // 2.
        const bool databaseOnly = w.chkDBOnly()->isChecked();
        if (!Common::myWPSite
            && !LivePreparation::prepare(w, w.chkPublicXfer()->isChecked(), databaseOnly))
            return;
        if (!LivePreparation::staged(Common::myWPSite.get())) {
            platform::showStop(QStringLiteral("Error - Unable to locate the staged website."));
            return;
        }
        site = Common::myWPSite;
        // 3.
        LivePreparation::writeLiveSettings(w);
        // 4. Only the database travels: the live site keeps its own configuration.
        if (databaseOnly) {
            // A configuration that stayed would be uploaded over the live site's own: nothing
            // is uploaded then.
            util::RoadStep purging("purge configuration");
            if (!Extends_FolderItem::PurgeFileByName(site->Folder,
                                                     QStringLiteral("wp-config.php"))) {
                QString why = Extends_FolderItem::GetResult();
                if (why.startsWith(QLatin1String("Error - ")))
                    why.remove(0, 8);
                platform::showStop(
                    QStringLiteral("Error - Unable to remove wp-config.php from the staged site, "
                                   "so nothing was deployed: ")
                    + why.left(255));
                return;
            }
            // The copy has no configuration left for the site model to read back.
            site->phpFileWPConfig.reset();
        }
        // 5.
        upload = site->CreateDeployTemp();
        if (upload.isEmpty())
            site->ReportFailure(QStringLiteral("Unable to prepare the upload folder."));
    });
    // 6., 7.
    closeWait(wait);
    w.WPDeploy1()->move(w.WPDeploy1()->x(), DeployShownTop);

    // 8.
    bool transferred = false;
    if (ready && !upload.isEmpty() && control) {
        transferred = true;
        control->session_id = w.session_id;
        control->nDBFiles = site->nDBFiles;
        reported([&] { control->Deploy(upload, w.XferURL, w.XferUser, w.XferPass); });
        if (control->isTransferring())
            control->Cancel();
    } else {
        // Nothing to upload: the transfer counts as cancelled, so the page leads back to the
        // main menu.
        w.WPDeploy1()->setCancelXfer(true);
        emit w.WPDeploy1()->Cancelled();
    }

    // 9., 11.
    if (!upload.isEmpty())
        Extends_FolderItem::DeleteFolder(upload);
    releaseIfCurrent(site);
    if (!site)
        operations::CurrentSite::release();
    Sys::Yield();
    // 10. Only a deployment that ran to its end was one: the control still tells how an earlier
    // transfer ended when this one never started.
    if (transferred && site && control->finished())
        PostRuntimeAction(RuntimeAction::SiteDeployed(w.fiWPSource, w.sSiteName));
}

// --- The credentials dialog ----------------------------------------------------------------

void DeployOperations::DirectDeploy(ui::winWizard &w)
{
    Deployment::control(&w);
    InputCredentials::instance()->DirectDeploy(&w);
}

void DeployOperations::FetchServerDetails(ui::winWizard &w)
{
    Deployment::control(&w);
    InputCredentials::instance()->FetchServerDetails(&w);
}

} // namespace deploy
