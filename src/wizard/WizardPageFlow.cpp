// The Next, Back and option handlers of the wizard's roads: services and main menu, create,
// site list, copy and move, scrub page, import, export and deploy.
#include "WizardWindow.h"

#include "InputRules.h"

#include "app/App.h"
#include "operations/CurrentSite.h"
#include "operations/DeployHooks.h"
#include "operations/DestinationValidation.h"
#include "operations/ScrubListEditor.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "util/Extends_String.h"
#include "util/Sys.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>

namespace wizard {

namespace {

// Gives "" when the record is not an object, lacks the key or holds a non-string there, so callers
// need no type checks.
QString recordText(const OrderedJson &record, const char *key)
{
    if (!record.is_object() || !record.contains(key) || !record[key].is_string())
        return QString();
    return QString::fromStdString(record[key].get<std::string>());
}

// The registry record of a site name; letter case does not tell host names apart.
OrderedJson siteRecord(const QString &name)
{
    App *app = App::instance();
    if (!app->Sites.is_object())
        return OrderedJson();
    const std::string key = name.toStdString();
    // The exact key is tried first. Only then comes a case-insensitive scan in registry order,
    // where the first match wins; for example, "Blog" finds a key "blog".
    if (app->Sites.contains(key))
        return app->Sites[key];
    for (auto it = app->Sites.begin(); it != app->Sites.end(); ++it) {
        if (QString::fromStdString(it.key()).compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    // An unknown name, or a registry that is not an object, gives a null record, which recordText
    // turns into "".
    return OrderedJson();
}

// A registered site's root folder, "" when the record names none.
QString siteRoot(const QString &name)
{
    const QString path = recordText(siteRecord(name), "sitePath");
    // An empty path stays empty rather than being passed through Paths::native.
    return path.isEmpty() ? QString() : platform::Paths::native(path);
}

} // namespace

// m_programChange is raised while the box changes, so handlers that test it (radioToServer_Action,
// chkFetchDetails_Action) ignore the change. The old value is restored rather than cleared, so a
// nested call does not lower it early.
void WizardWindow::setProgrammatically(QAbstractButton *button, bool on)
{
    const bool was = m_programChange;
    m_programChange = true;
    button->setChecked(on);
    m_programChange = was;
}

// ---- Services and main menu ---------------------------------------------------------------------

void WizardWindow::pbRunServerNext_Action(QPushButton *)
{
    App *app = App::instance();
    lstPlugins1()->setToolTip(QString());
    lstPlugins2()->setToolTip(QString());
    ui::ListBox *list = lstPlugins1();
    // Each row marked "[must use]" is ticked and stored in qjPlugins under its shown name without
    // the marker, mapped to the row's tag; other rows are not touched.
    for (int row = 0; row < list->rowCount(); ++row) {
        const QString shown = list->cell(row, 0);
        if (shown.contains(QLatin1String("[must use]"), Qt::CaseInsensitive)) {
            list->setCellCheck(row, 0, true);
            QString name = shown;
            name.remove(QStringLiteral(" [must use]"), Qt::CaseInsensitive);
            // A qjPlugins that is not yet an object is replaced by an empty object before a key is
            // set in it.
            if (!app->qjPlugins.is_object())
                app->qjPlugins = OrderedJson::object();
            app->qjPlugins[name.toStdString()] = list->cellTag(row, 0).toString().toStdString();
        }
        Sys::Yield();
    }
    // Preferences are written after every row has been recorded, before moving to page 7.
    app->WritePrefs();
    showPage(7);
}

void WizardWindow::radioCreate_Action(QRadioButton *chosen)
{
    // The options form one group, so choosing one has already switched the stop option off.
    if (radioStopRestart()->isChecked() && chosen != radioStopRestart())
        radioStopRestart()->setChecked(false);
    chosen->setFocus();
}

void WizardWindow::radioRemove_Action(QRadioButton *chosen)
{
    chosen->setFocus();
}

void WizardWindow::pbSimplyNext_Action(QPushButton *)
{
    // The first checked option in this order wins; with none checked, the page stays.
    if (radioStopRestart()->isChecked())
        showPage(8);
    else if (radioRemove()->isChecked())
        showPage(5);
    else if (radioCreate()->isChecked())
        showPage(3);
    else if (radioAlias()->isChecked())
        showPage(11);
    else if (radioImportExport()->isChecked())
        showPage(16);
}

void WizardWindow::pbSites_Action(QPushButton *)
{
    platform::Dialogs::instance().openUrl(QStringLiteral("http://localhost"));
}

void WizardWindow::pbCreateBack_Action(QPushButton *)
{
    showPage(2);
}

void WizardWindow::pbRestartNext_Action(QPushButton *)
{
    App *app = App::instance();
    lstPlugins1()->setToolTip(QString());
    lstPlugins2()->setToolTip(QString());
    // The PHP files are written by the install of the start page (the restart), which copies
    // them; a stop installs nothing.
    app->WritePrefs();
    // Restart leaves a start_services notice in last_ui_event before page 7 opens; stop goes to
    // page 6.
    if (radioRestart()->isChecked()) {
        OrderedJson notice = OrderedJson::object();
        notice["action"] = "start_services";
        app->last_ui_event = notice;
        showPage(7);
    } else {
        showPage(6);
    }
}

void WizardWindow::pbStartServerNext_Action(QPushButton *)
{
    // Without the tick the services did not start (the page says why): the start page again,
    // for another try.
    showPage(chkStartServer()->isHidden() ? 1 : updateNext);
}

void WizardWindow::pbStopServerNext_Action(QPushButton *)
{
    showPage(1);
}

// ---- Progress pages
// -----------------------------------------------------------------------------

bool WizardWindow::nextToMenuWhenNotReady()
{
    // When progress is not ready, Next goes back to the main menu and returns true, so the caller
    // stops there.
    if (!progressNotReady)
        return false;
    showPage(2);
    return true;
}

// ---- Create
// ---------------------------------------------------------------------------------------

QString WizardWindow::chosenBlueprint() const
{
    QComboBox *combo = cmbVersions();
    const QString text = combo->currentText();
    // The selected row: two blueprints may differ in letter case only.
    int row = combo->currentIndex();
    // The current row counts only while its text equals the edit text; an edit after choosing a
    // row sends the search to the typed text.
    if (row < 0 || combo->itemText(row) != text) {
        // Typed text: its own row, else the row it names in another letter case.
        row = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (row < 0) {
            QStringList rows;
            for (int i = 0; i < combo->count(); ++i)
                rows << combo->itemText(i);
            // Reached only when no row has the typed text exactly.
            row = InputRules::matchingRow(rows, text);
        }
    }
    if (row >= 0) {
        const QString file = combo->itemData(row).toString();
        // A row without file data names its blueprint by its shown text.
        return file.isEmpty() ? combo->itemText(row) : file;
    }
    // Text that matches no row is returned as typed, and pbCreateSite_Action judges it.
    return text;
}

void WizardWindow::pbCreateSite_Action(QPushButton *)
{
    App *app = App::instance();
    const QString folder
        = platform::Paths::fromWindows(QStringLiteral("C:\\xampplite\\blueprints"));
    const QString blueprint = chosenBlueprint();
    // Only a child of the blueprint folder can be a blueprint.
    if (blueprint.isEmpty() || blueprint.contains(QLatin1Char('/'))
        || blueprint == QLatin1String(".") || blueprint == QLatin1String(".."))
        fiWPSource.clear();
    else
        fiWPSource = folder + QLatin1Char('/') + blueprint;
    // The staged site name always carries the suffix; the field holds the name without it.
    sSiteName = txtCreateSiteName()->text() + app->dev;
    sSiteRoot = txtCreateSiteRoot()->toPlainText();
    bool valid = false;
    // valid starts false, so if the guarded check does not complete the wizard stays on this page.
    guarded([&] { valid = ValidateSourceToDestination(QString()); });
    if (valid)
        showPage(4);
}

void WizardWindow::pbCreatingNext_Action(QPushButton *)
{
    if (nextToMenuWhenNotReady())
        return;
    lblVisit()->setCursor(Qt::PointingHandCursor);
    showPage(9);
}

bool WizardWindow::lblVisit_MouseDown(QLabel *, int, int)
{
    return true;
}

void WizardWindow::lblVisit_MouseUp(QLabel *, int, int)
{
    platform::Dialogs::instance().openUrl(lblVisit()->text());
}

// ---- Site list
// ------------------------------------------------------------------------------------

void WizardWindow::listListSites_Change(ui::ListBox *)
{
    // The action needs at least one selected site.
    pbListSitesAction()->setEnabled(!listListSites()->selectedRows().isEmpty());
}

void WizardWindow::optCopy_Action(QRadioButton *)
{
    pbListSitesAction()->setText(QStringLiteral("Copy >"));
    listListSites()->setRowSelectionType(ui::ListBox::SingleRow);
    lblMulti()->setText(QString());
}

void WizardWindow::optMove_Action(QRadioButton *)
{
    pbListSitesAction()->setText(QStringLiteral("Move >"));
    listListSites()->setRowSelectionType(ui::ListBox::SingleRow);
    lblMulti()->setText(QString());
}

void WizardWindow::optRemove_Action(QRadioButton *)
{
    pbListSitesAction()->setText(QStringLiteral("Remove >"));
    listListSites()->setRowSelectionType(ui::ListBox::MultipleRows);
    // Only Remove allows several rows at once; Copy and Move switch back to single selection.
    lblMulti()->setText(QStringLiteral("Ctrl + click to select multiple sites"));
}

void WizardWindow::pbListSitesAction_Action(QPushButton *)
{
    App *app = App::instance();
    if (optRemove()->isChecked()) {
        // Declining the confirmation stays on the list; either way the copy and move steps below
        // are skipped.
        if (platform::askYesNo(
                QStringLiteral("This operation cannot be undone and all content will be deleted "
                               "(database, site root folder, and all content). \n\n"
                               "Are you sure you want to remove the selected website(s)?"),
                platform::Dialogs::Icon::Caution))
            showPage(10);
        return;
    }
    if (!optCopy()->isChecked() && !optMove()->isChecked())
        return;
    // Copy and Move work on one selected row and do nothing without one.
    const int row = listListSites()->listIndex();
    if (row < 0)
        return;
    const QString name = listListSites()->cell(row, 0);
    // The new name starts from the selected site's name passed with the suffix through
    // DelRightMost. Copy adds "-copy", so a copy does not take the source's own name.
    txtCopySiteName()->setText(Extends_String::DelRightMost(name, app->dev));
    if (optCopy()->isChecked())
        txtCopySiteName()->setText(txtCopySiteName()->text() + QStringLiteral("-copy"));
    txtCopySiteRoot()->setPlainText(platform::Paths::native(
        QDir::cleanPath(app->Documents + QLatin1Char('/') + txtCopySiteName()->text() + app->dev)));
    // The scrub option is cleared each time a site is taken to the copy page.
    chkCopyScrubOptions()->setChecked(false);
    if (!txtCopySiteRoot()->toPlainText().endsWith(QLatin1Char('/')))
        txtCopySiteRoot()->setPlainText(txtCopySiteRoot()->toPlainText() + QLatin1Char('/'));
    showPage(12);
}

// ---- Copy and move
// --------------------------------------------------------------------------------

void WizardWindow::pbCopyBack_Action(QPushButton *)
{
    showPage(5);
}

void WizardWindow::pbCopyNext_Action(QPushButton *)
{
    App *app = App::instance();
    const int row = listListSites()->listIndex();
    // With no selection the old name is "", and siteRoot then gives an empty source.
    const QString oldName = row >= 0 ? listListSites()->cell(row, 0) : QString();
    fiWPSource = siteRoot(oldName);
    sSiteName = txtCopySiteName()->text() + app->dev;
    sSiteRoot = txtCopySiteRoot()->toPlainText();
    bool valid = false;
    guarded([&] {
        // Move passes the old name to the check; copy passes "".
        if (optMove()->isChecked()) {
            infCopying1()->setText(
                QStringLiteral("Preparing database and moving folders, files, and tables."));
            valid = ValidateSourceToDestination(oldName);
        } else {
            infCopying1()->setText(
                QStringLiteral("Creating database and copying folders, files, and tables."));
            valid = ValidateSourceToDestination(QString());
        }
    });
    if (!valid)
        return;
    if (chkCopyScrubOptions()->isChecked()) {
        // scrubBack and scrubNext tell the shared scrub page where its Back and Next go; for copy,
        // that is 12 and 14.
        scrubBack = 12;
        scrubNext = 14;
        guarded([this] { OpCopyScrubOptions(); });
    } else {
        showPage(14);
    }
}

void WizardWindow::pbCopyingNext_Action(QPushButton *)
{
    if (nextToMenuWhenNotReady())
        return;
    lblLink()->setText(QStringLiteral("http://") + txtCopySiteName()->text()
                       + App::instance()->dev);
    lblLink()->setCursor(Qt::PointingHandCursor);
    showPage(15);
}

void WizardWindow::lblLink_MouseUp(QLabel *, int, int)
{
    platform::Dialogs::instance().openUrl(lblLink()->text());
}

// ---- Scrub page
// -----------------------------------------------------------------------------------

void WizardWindow::pbScrubBack_Action(QPushButton *)
{
    // Leaving the scrub page backwards empties the scrub list, releases the staged site, and drops
    // a root the check made, before returning to the road's page.
    listScrubs()->deleteAllRows();
    guarded([] {
        operations::CurrentSite::release();
        // The road will not run: a root its check made goes.
        operations::DestinationValidation::abandonMadeRoot();
    });
    showPage(scrubBack);
}

void WizardWindow::pbScrubNext_Action(QPushButton *)
{
    // Goes to the page set by the road that opened the scrub page.
    showPage(scrubNext);
}

void WizardWindow::btnAddScrub_Action(ui::BevelButton *)
{
    guarded([this] { operations::ScrubListEditor(*this).btnAddScrub_Action(); });
}

void WizardWindow::btnEditScrub_Action(ui::BevelButton *)
{
    guarded([this] { operations::ScrubListEditor(*this).btnEditScrub_Action(); });
}

void WizardWindow::btnRemoveScrub_Action(ui::BevelButton *)
{
    operations::ScrubListEditor(*this).btnRemoveScrub_Action();
}

void WizardWindow::btnScrubUp_Action(ui::BevelButton *)
{
    operations::ScrubListEditor(*this).btnScrubUp_Action();
}

void WizardWindow::btnScrubDown_Action(ui::BevelButton *)
{
    operations::ScrubListEditor(*this).btnScrubDown_Action();
}

// ---- Import
// ---------------------------------------------------------------------------------------

void WizardWindow::pbImportNext_Action(QPushButton *)
{
    App *app = App::instance();
    const QString archive = txtImportZIP()->text().trimmed();
    // A blank path stages an empty source; otherwise the absolute path of the trimmed text is
    // staged.
    fiWPSource = archive.isEmpty() ? QString() : QFileInfo(archive).absoluteFilePath();
    sSiteName = txtImportSiteName()->text() + app->dev;
    sSiteRoot = txtImportRoot()->toPlainText();
    bool valid = false;
    guarded([&] { valid = ValidateSourceToDestination(QString()); });
    if (!valid)
        return;
    if (chkImportScrubOptions()->isChecked()) {
        // For import, the scrub page goes back to 20 and on to 21.
        scrubBack = 20;
        scrubNext = 21;
        guarded([this] { OpScrubOptions(); });
    } else {
        showPage(21);
    }
}

void WizardWindow::pbImportBack_Action(QPushButton *)
{
    showPage(16);
}

void WizardWindow::pbImportResultNext_Action(QPushButton *)
{
    if (nextToMenuWhenNotReady())
        return;
    lblLink()->setText(QStringLiteral("http://") + txtImportSiteName()->text()
                       + App::instance()->dev);
    showPage(15);
}

// ---- Export and deploy
// ----------------------------------------------------------------------------

void WizardWindow::stageExportSource()
{
    // The site named by the combo's text. A name not in the registry stages "".
    fiWPSource = siteRoot(cmbExportWebsites()->currentText());
}

void WizardWindow::pbExportImportNext_Action(QPushButton *)
{
    // Export, import and share lead to 17, 20 and 23; with none checked, the page stays.
    if (radioExport()->isChecked())
        showPage(17);
    else if (radioImport()->isChecked())
        showPage(20);
    else if (radioShare()->isChecked())
        showPage(23);
}

void WizardWindow::radioToServer_Action(QRadioButton *)
{
    // Changes made through setProgrammatically are ignored, so only the user's own choice starts a
    // direct deploy.
    if (m_programChange)
        return;
    guarded([this] { operations::DeployHooks::current().DirectDeploy(*this); });
}

void WizardWindow::pbExportNext_Action(QPushButton *)
{
    stageExportSource();
    showPage(radioToZIP()->isChecked() ? 18 : 26);
}

void WizardWindow::chkFetchDetails_Action(QCheckBox *box)
{
    // Only the user ticking the box fetches details; unticking and program changes do nothing.
    if (m_programChange || !box->isChecked())
        return;
    guarded([this] { operations::DeployHooks::current().FetchServerDetails(*this); });
}

void WizardWindow::pbExportAsBack_Action(QPushButton *)
{
    // Unticked with the program flag raised, so the box is cleared without any fetch.
    setProgrammatically(chkFetchDetails(), false);
    showPage(17);
}

void WizardWindow::pbExportDetailNext_Action(QPushButton *)
{
    showPage(24);
}

void WizardWindow::pbExportDone_Action(QPushButton *)
{
    showPage(22);
}

void WizardWindow::lblOutputFolder_MouseUp(QLabel *, int, int)
{
    // Opens the folder that holds the shown output. For example, a path ending in "Sites/blog.zip"
    // opens "Sites". An empty text or a missing parent does nothing.
    const QString path = platform::Paths::native(lblOutputFolder()->text());
    if (path.isEmpty())
        return;
    const QString parent = QFileInfo(path).absolutePath();
    if (QFileInfo(parent).isDir())
        platform::Dialogs::instance().showFolder(parent);
}

void WizardWindow::pbExport_Action(QPushButton *)
{
    // The file name is completed before the destination is built, so sSiteRoot is the export
    // folder text followed by the completed name.
    txtExportFile()->setText(InputRules::completeZip(txtExportFile()->text()));
    stageExportSource();
    sSiteName = txtExportSiteName()->text();
    sSiteRoot = txtExportFolder()->toPlainText() + txtExportFile()->text();
    bool valid = false;
    guarded([&] { valid = ValidateSourceToZIP(); });
    if (!valid)
        return;
    if (chkExportScrubOptions()->isChecked()) {
        // For export, the scrub page goes back to 24 and on to 19.
        scrubBack = 24;
        scrubNext = 19;
        guarded([this] { OpExportScrubOptions(); });
    } else {
        showPage(19);
    }
}

void WizardWindow::pbExportDetailBack_Action(QPushButton *)
{
    showPage(18);
}

void WizardWindow::lblShare_MouseUp(QLabel *, int, int)
{
    platform::Dialogs::instance().openUrl(lblShare()->text());
}

void WizardWindow::pbExportNextXfer_Action(QPushButton *)
{
    App *app = App::instance();
    stageExportSource();
    sSiteName = txtExportSiteName()->text();
    sSiteRoot
        = platform::Paths::native(app->Temporary + QStringLiteral("/WrenfieldmoorXferTemp.zip"));
    // The staged names are set before this check, but an unusable temporary folder stops the road
    // before fiWPSite is set.
    if (app->Temporary.isEmpty() || !QFileInfo(app->Temporary).isDir()) {
        platform::showMessage(QStringLiteral("Unable to referrence temp. deployment folder."),
                              platform::Dialogs::Icon::Stop);
        return;
    }
    // fiWPSite carries the temporary archive path that the transfer works from.
    fiWPSite = sSiteRoot;
    if (chkExportScrubOptionsXfer()->isChecked()) {
        // For the transfer, the scrub page goes back to 26 and on to 27.
        scrubBack = 26;
        scrubNext = 27;
        guarded([this] { OpExportScrubOptions(); });
    } else {
        showPage(27);
    }
}

void WizardWindow::pbDBBackXfer_Action(QPushButton *)
{
    showPage(17);
}

void WizardWindow::pbXferCancel_Action(QPushButton *)
{
    if (!platform::askYesNo(QStringLiteral("Are you sure you want to cancel the deployment?"),
                            platform::Dialogs::Icon::Caution))
        return;
    // The cancel button is disabled once asked, so a cancel cannot be requested twice.
    WPDeploy1()->setCancelXfer(true);
    pbXferCancel()->setEnabled(false);
}

void WizardWindow::WPDeploy1_Cancelled(ui::DeployContainer *)
{
    // A cancelled deploy and a finished one end the same way: cancel off, Next on.
    pbXferCancel()->setEnabled(false);
    pbXferNext()->setEnabled(true);
}

void WizardWindow::WPDeploy1_Deployed(ui::DeployContainer *c)
{
    WPDeploy1_Cancelled(c);
}

void WizardWindow::pbXferNext_Action(QPushButton *)
{
    // The deploy control is parked out of sight again, as OpSimplyMenu does.
    WPDeploy1()->move(WPDeploy1()->x(), deployParkedTop);
    // A cancelled transfer returns to the main menu; otherwise the result page shows the link.
    if (WPDeploy1()->CancelXfer()) {
        showPage(2);
        return;
    }
    // The link is the export-as name as it stands, with no suffix added.
    lblLink()->setText(QStringLiteral("http://") + txtExportSiteName()->text());
    showPage(15);
}

} // namespace wizard
