// The main-menu reset: every entry to page 2 ends the staged operation and puts every road back
// into its starting state.
#include "WizardWindow.h"

#include "InputRules.h"

#include "app/App.h"
#include "operations/CurrentSite.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QSignalBlocker>

namespace wizard {

void WizardWindow::fillBlueprints()
{
    QComboBox *combo = cmbVersions();
    // Signals are blocked while the list is rebuilt, so no change handler sees the clear or the
    // adds.
    const QSignalBlocker block(combo);
    combo->clear();
    const QList<InputRules::Blueprint> list = InputRules::blueprints(
        platform::Paths::fromWindows(QStringLiteral("C:\\xampplite\\blueprints")));
    for (const InputRules::Blueprint &b : list)
        combo->addItem(b.text, b.fileName);
    if (combo->count() > 0) {
        combo->setCurrentIndex(0);
    } else {
        // With no blueprints there is no selection and an empty edit text, so chosenBlueprint then
        // returns "".
        combo->setCurrentIndex(-1);
        combo->setEditText(QString());
    }
}

void WizardWindow::OpSimplyMenu()
{
    App *app = App::instance();
    // A registry that is not an object counts the same as one with no sites.
    const bool noSites = !app->Sites.is_object() || app->Sites.empty();

    // 1. Main-menu options.
    setProgrammatically(radioCreate(), true);
    radioCreate()->setFocus();

    // 2. Staging.
    fiWPSource.clear();
    sSiteName.clear();
    sSiteRoot.clear();
    // The staged names are cleared and the current site released, so no earlier road's operation
    // carries into the next.
    operations::CurrentSite::release();
    fiWPSite.clear();

    // 3.-4.
    listScrubs()->deleteAllRows();
    // Removing sites, the alias option and the sites button all need at least one registered site.
    radioRemove()->setEnabled(!noSites);
    radioAlias()->setEnabled(!noSites);
    pbSites()->setEnabled(!noSites);

    // 5. Page 17.
    setProgrammatically(radioToZIP(), true);

    // 6. Page 16.
    if (noSites) {
        // With no sites, import is the only choice on page 16, and export and share are disabled.
        setProgrammatically(radioImport(), true);
        radioExport()->setEnabled(false);
        radioShare()->setEnabled(false);
    } else {
        radioExport()->setEnabled(true);
        radioShare()->setEnabled(true);
        setProgrammatically(radioExport(), true);
    }

    // 7.-8. The websites folder, or the desktop when it has gone.
    if (!QFileInfo(app->Documents).isDir())
        app->Documents = app->Desktop;
    // The export folder ends with a separator, so pbExport_Action can append the file name
    // directly.
    txtExportFolder()->setPlainText(InputRules::withTrailingSeparator(app->Documents));

    // 9.
    setProgrammatically(chkExportScrubOptions(), false);
    setProgrammatically(chkFetchDetails(), false);
    setProgrammatically(chkPublic(), true);
    setProgrammatically(chkPurge(), true);

    // 10.-12. The export source list and its export-as default.
    pbExportNext()->setEnabled(false);
    txtExportSiteName()->setText(QString());
    txtExportFile()->setText(QString());
    {
        QComboBox *combo = cmbExportWebsites();
        const QSignalBlocker block(combo);
        // Filled with signals blocked; the export-as name is then set explicitly below instead of
        // through the change handler.
        combo->clear();
        combo->setEditText(QString());
        if (!noSites) {
            for (auto it = app->Sites.begin(); it != app->Sites.end(); ++it)
                combo->addItem(QString::fromStdString(it.key()));
            // The first site in registry order is selected.
            combo->setCurrentIndex(0);
        }
    }
    if (!noSites)
        txtExportSiteName()->setText(
            InputRules::exportAsDefault(cmbExportWebsites()->currentText(), app->dev));

    // 13. Page 18.
    txtDBName()->setText(QString());
    txtDBPass()->setText(QString());
    txtDBUser()->setText(QString());
    // The host field is reset to "localhost" rather than emptied.
    txtDBHost()->setText(QStringLiteral("localhost"));
    txtDocRoot()->setText(QString());

    // 14. The deploy control out of sight.
    WPDeploy1()->move(WPDeploy1()->x(), deployParkedTop);
    // The cancel button is ready for the next transfer and Next stays off until it ends.
    pbXferCancel()->setEnabled(true);
    pbXferNext()->setEnabled(false);

    // 15. Page 26.
    setProgrammatically(chkPublicXfer(), true);
    setProgrammatically(chkPurgeXfer(), true);
    setProgrammatically(chkDBOnly(), false);
    setProgrammatically(chkExportScrubOptionsXfer(), false);

    // 16. Page 20.
    const QString example = app->dev.isEmpty() ? QString::fromLatin1(ExampleFullSiteName)
                                               : QString::fromLatin1(ExampleSiteName);
    // The import archive is emptied while the name gets the example, so CheckImportNext below
    // leaves Next off.
    txtImportZIP()->setText(QString());
    txtImportSiteName()->setText(example);
    txtImportRoot()->setPlainText(
        InputRules::siteRootIn(app->Documents, txtImportSiteName()->text(), app->dev));
    setProgrammatically(chkImportScrubOptions(), false);
    CheckImportNext();

    // 17.-18. Page 3.
    fillBlueprints();
    // The blueprints are refilled before the name and root, which are built from Documents like
    // the import root.
    txtCreateSiteName()->setText(example);
    txtCreateSiteRoot()->setPlainText(
        InputRules::siteRootIn(app->Documents, txtCreateSiteName()->text(), app->dev));
    // Uses the same rule as siteNameRule, since setting the text here does not run that rule.
    pbCreateSite()->setEnabled(!txtCreateSiteName()->text().trimmed().isEmpty());
    setProgrammatically(chkMultiSite(), false);

    // 19.-21.
    lblOutputFolder()->setCursor(Qt::PointingHandCursor);
    lblShare()->setCursor(Qt::PointingHandCursor);
    lblLink()->setCursor(Qt::PointingHandCursor);
    // After the start page is ticked, pbStartServerNext_Action then leads to the main menu.
    updateNext = 2;
    DisplayPlugins();
}

} // namespace wizard
