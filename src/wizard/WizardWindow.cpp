// The page table, the dispatch of the entry operations, the window's open and close, and the
// recovery from errors an operation raises.
#include "WizardWindow.h"

#include "app/App.h"
#include "app/Common.h"
#include "deploy/Deployment.h"
#include "operations/CurrentSite.h"
#include "operations/DeployHooks.h"
#include "operations/DestinationValidation.h"
#include "operations/FeatureHooks.h"
#include "operations/ScrubListEditor.h"
#include "operations/ServiceOperations.h"
#include "operations/SiteCopy.h"
#include "operations/SiteCreation.h"
#include "operations/SiteImport.h"
#include "operations/SiteListOperations.h"
#include "platform/Dialogs.h"
#include "platform/RuntimeError.h"
#include "server/PHPSettings.h"
#include "server/XAMPP.h"
#include "site/LeftoverRecovery.h"
#include "wizard/ui/winWait.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QLabel>
#include <QTimer>
#include <QToolTip>

#include <exception>

namespace wizard {

// The window is handed to operations::CurrentSite here, so it is in place before Event_Open shows
// the first page and any entry operation runs.
WizardWindow::WizardWindow(QWidget *parent)
    : ui::winWizard(parent)
{
    operations::CurrentSite::holdPagesOf(this);
}

WizardWindow::~WizardWindow() = default;

// The page number is the page panel's value, so it follows the layout's numbering in the header's
// page table.
int WizardWindow::currentPage() const
{
    return ppWiz()->value();
}

// Setting the panel's value is what changes the page; ppWiz_Change then dispatches the new page's
// entry operation.
void WizardWindow::showPage(int page)
{
    ppWiz()->setValue(page);
}

// ---- Errors -------------------------------------------------------------------------------------

void WizardWindow::guarded(const std::function<void()> &step)
{
    // A counter rather than a flag: guarded steps nest, for example when a step shows a page whose
    // entry operation runs guarded again, and isBusy stays true until the outermost step ends.
    ++m_busy;
    try {
        step();
    } catch (const platform::RuntimeError &e) {
        recoverFromError(e.message());
    } catch (const std::exception &e) {
        recoverFromError(QString::fromUtf8(e.what()));
    }
    // Decremented only after recoverFromError has returned, so the busy state also covers the
    // error message and the page switch of the recovery.
    --m_busy;
}

void WizardWindow::recoverFromError(const QString &message)
{
    // Logged before any page switch, so the page named is the one the operation failed on.
    qWarning().noquote() << "Wizard operation failed on page" << currentPage() << ":" << message;
    // Whatever the operation left disabled or open must not hold the user: the wait window
    // goes, the pages take input again, and the half-built site is let go.
    if (ui::winWait *wait = ui::winWait::instance(); wait->isVisible())
        wait->close();
    // The page panel takes input again even if the operation disabled it before it failed.
    ppWiz()->setEnabled(true);
    operations::CurrentSite::release();
    // Only the first 255 characters of the message are shown; a 300-character message loses its
    // last 45.
    platform::showMessage(QStringLiteral("Error - ") + message.left(255),
                          platform::Dialogs::Icon::Stop);
    const int page = currentPage();
    // On page 13 the scrub rows are dropped so a later visit starts with an empty list. Pages 1
    // and 2 are left as they are; every other page goes back to the main menu.
    if (page == 13) {
        listScrubs()->deleteAllRows();
        // With scrubBack at 12 the wizard returns to page 12; with 0 or less it goes to the main
        // menu, page 2.
        showPage(scrubBack > 0 ? scrubBack : 2);
    } else if (page != 2 && page != 1) {
        // The main menu resets every road; from there the user can try again.
        showPage(2);
    }
}

// ---- Dispatch -----------------------------------------------------------------------------------

void WizardWindow::ppWiz_Change(ui::PagePanel *)
{
    // Every page change, whether from showPage or from the panel itself, comes through here.
    WizardAction();
}

void WizardWindow::WizardAction()
{
    // The page is read once, before the step runs, so the switch acts on the page shown when the
    // change came even if an operation moves to another page.
    const int page = currentPage();
    // Pages missing from the switch (for example 3, 12 and 13) have no entry operation; only their
    // buttons act on them.
    guarded([this, page] {
        switch (page) {
        case 2:
            OpSimplyMenu();
            break;
        case 4:
            OpCreatingWebsite();
            break;
        case 5:
            OpListSitesToCopyRemove();
            break;
        case 6:
            OpStopServices();
            break;
        case 7:
            OpStartServices();
            break;
        case 10:
            OpRemoveSite();
            break;
        case 11:
            OpCreateAliases();
            break;
        case 14:
            OpCopyingWebsite();
            break;
        case 19:
            OpExportingWebsite();
            break;
        case 21:
            OpImportingWebsite();
            break;
        case 23:
            OpListShareSites();
            break;
        case 27:
            OpDirectDeploy();
            break;
        default:
            break;
        }
    });
    // The repaint follows the guarded step, so it happens after an error recovery too.
    ppWiz()->repaint();
}

// ---- Entry operations ---------------------------------------------------------------------------

void WizardWindow::OpCreatingWebsite()
{
    // Each entry operation builds its helper on this window for the one call; the feature and
    // deploy operations go through the instance that current() returns.
    operations::SiteCreation(*this).OpCreatingWebsite();
}

void WizardWindow::OpListSitesToCopyRemove()
{
    operations::SiteListOperations(*this).OpListSitesToCopyRemove();
}

void WizardWindow::OpStopServices()
{
    operations::ServiceOperations(*this).OpStopServices();
}

void WizardWindow::OpStartServices()
{
    operations::ServiceOperations(*this).OpStartServices();
}

void WizardWindow::OpRemoveSite()
{
    operations::SiteListOperations(*this).OpRemoveSite();
}

void WizardWindow::OpCreateAliases()
{
    operations::FeatureHooks::current().OpCreateAliases(*this);
}

void WizardWindow::OpCopyingWebsite()
{
    operations::SiteCopy(*this).OpCopyingWebsite();
}

void WizardWindow::OpExportingWebsite()
{
    operations::DeployHooks::current().OpExportingWebsite(*this);
}

void WizardWindow::OpImportingWebsite()
{
    operations::SiteImport(*this).OpImportingWebsite();
}

void WizardWindow::OpListShareSites()
{
    operations::FeatureHooks::current().OpListShareSites(*this);
}

void WizardWindow::OpDirectDeploy()
{
    operations::DeployHooks::current().OpDirectDeploy(*this);
}

bool WizardWindow::ValidateSourceToDestination(const QString &sOldName)
{
    // The helper's verdict is returned unchanged, so the caller decides what a false answer does
    // to the page flow.
    return operations::DestinationValidation(*this).ValidateSourceToDestination(sOldName);
}

bool WizardWindow::ValidateSourceToZIP()
{
    return operations::DeployHooks::current().ValidateSourceToZIP(*this);
}

void WizardWindow::OpCopyScrubOptions()
{
    operations::SiteCopy(*this).OpCopyScrubOptions();
}

void WizardWindow::OpScrubOptions()
{
    operations::SiteImport(*this).OpScrubOptions();
}

void WizardWindow::OpExportScrubOptions()
{
    operations::DeployHooks::current().OpExportScrubOptions(*this);
}

void WizardWindow::DisplayPlugins()
{
    operations::FeatureHooks::current().DisplayPlugins(*this);
}

void WizardWindow::WritePHPSettings()
{
    // The PHP settings are written with the window's title as their argument.
    PHPSettings::WritePHPSettings(windowTitle());
}

// ---- Window -------------------------------------------------------------------------------------

void WizardWindow::Event_Open()
{
    // Guarded, so an error while opening is shown and the wizard brought to a usable page like any
    // other failed step.
    guarded([this] {
        // The base class's open runs first, before any leftover recovery or page switch.
        ui::winWizard::Event_Open();
        // What a site operation of an earlier run left when the program was stopped midway:
        // the temporary files of whole-file writes first, then what the journals name.
        if (App *app = App::instance())
            app->removeWriteLeftovers();
        LeftoverRecovery::run();
        // The deploy control fills WPDeploy1.
        deploy::Deployment::control(this);
        radioImportExport()->setVisible(true);
        chkMultiSite()->setVisible(true);
        radioAlias()->setVisible(true);
        // With no XAMPP object the server counts as not running, and the wizard opens on page 1 to
        // run the services.
        const bool running = Common::myXAMPP && Common::myXAMPP->IsServerRunning();
        // Showing page 2 runs OpSimplyMenu through the page-change handler, nested inside this
        // guarded step.
        showPage(running ? 2 : 1);
        // The plug-in lists are filled after the first page is shown.
        DisplayPlugins();
    });
}

void WizardWindow::Event_Close()
{
    // No road runs any more: a root the last destination check made for one goes.
    operations::DestinationValidation::abandonMadeRoot();
    // The preferences are written only when an App instance exists.
    if (App *app = App::instance())
        app->WritePrefs();
}

void WizardWindow::closeEvent(QCloseEvent *event)
{
    // An operation still under way would be cut off halfway (a site half made, a staging folder
    // left): the window stays until it ends.
    if (isBusy()) {
        event->ignore();
        // Not silently: the user is told why the window stays.
        QApplication::beep();
        // The note appears as a tooltip at the centre of the window, in screen coordinates.
        QToolTip::showText(mapToGlobal(rect().center()), QString::fromLatin1(BusyCloseNote), this);
        return;
    }
    // Only when no step is running does the base class handle the close.
    ui::winWizard::closeEvent(event);
}

void WizardWindow::pbAdminClose_Action(QPushButton *)
{
    // close() goes through closeEvent, so every Close button is refused in the same way while a
    // step runs.
    close();
}

// ---- Feature hooks
// --------------------------------------------------------------------------------

void WizardWindow::lstPlugins1_CellAction(ui::ListBox *l, int row, int column)
{
    // The plug-in cell handlers pass straight to the hooks without guarded.
    operations::FeatureHooks::current().lstPlugins1_CellAction(*this, l, row, column);
}

bool WizardWindow::lstPlugins1_CellClick(ui::ListBox *l, int row, int column, int x, int y)
{
    // The hook's answer is returned unchanged to the base class's event binding.
    return operations::FeatureHooks::current().lstPlugins1_CellClick(*this, l, row, column, x, y);
}

void WizardWindow::lstPlugins2_CellAction(ui::ListBox *l, int row, int column)
{
    operations::FeatureHooks::current().lstPlugins2_CellAction(*this, l, row, column);
}

bool WizardWindow::lstPlugins2_CellClick(ui::ListBox *l, int row, int column, int x, int y)
{
    return operations::FeatureHooks::current().lstPlugins2_CellClick(*this, l, row, column, x, y);
}

void WizardWindow::cmbWebsites_Change(QComboBox *c)
{
    // Capturing by reference is enough because guarded runs the step at once, before this handler
    // returns.
    guarded([&] { operations::FeatureHooks::current().cmbWebsites_Change(*this, c); });
}

void WizardWindow::btnAddAlias_Action(ui::BevelButton *b)
{
    guarded([&] { operations::FeatureHooks::current().btnAddAlias_Action(*this, b); });
}

void WizardWindow::btnRemoveAlias_Action(ui::BevelButton *b)
{
    guarded([&] { operations::FeatureHooks::current().btnRemoveAlias_Action(*this, b); });
}

void WizardWindow::pbNextAlias_Action(QPushButton *b)
{
    guarded([&] { operations::FeatureHooks::current().pbNextAlias_Action(*this, b); });
}

void WizardWindow::listShareSites_Change(ui::ListBox *l)
{
    // The share-list selection handler calls the hook directly, without guarded.
    operations::FeatureHooks::current().listShareSites_Change(*this, l);
}

void WizardWindow::pbShareSitesAction_Action(QPushButton *b)
{
    guarded([&] { operations::FeatureHooks::current().pbShareSitesAction_Action(*this, b); });
}

void WizardWindow::optNoShare_Action(QRadioButton *b)
{
    // The three sharing option handlers pass straight to the hooks, without guarded.
    operations::FeatureHooks::current().optNoShare_Action(*this, b);
}

void WizardWindow::optWAN_Action(QRadioButton *b)
{
    operations::FeatureHooks::current().optWAN_Action(*this, b);
}

void WizardWindow::optLAN_Action(QRadioButton *b)
{
    operations::FeatureHooks::current().optLAN_Action(*this, b);
}

} // namespace wizard
