#pragma once

#include "wizard/ui/winWizard.h"

#include <functional>

namespace wizard {

// The wizard's page flow: every page change runs the entry operation of the page shown
// (WizardAction), the buttons stage an operation's inputs, have them validated and switch the
// page, and the input rules keep the name, root and file fields usable. The layout and the
// binding of every event are the base class's; the operations are subsystem 7's and the feature
// and export hooks' (operations::FeatureHooks, operations::DeployHooks).
//
// Page numbers are those of the layout: 1 run services, 2 main menu, 3 create, 4 creating,
// 5 site list, 6 stop, 7 start, 8 restart or stop, 9 created, 10 removing, 11 aliases,
// 12 copy target, 13 scrub list, 14 copying, 15 ready, 16 export or import, 17 export source,
// 18 live details, 19 exporting, 20 import, 21 importing, 22 exported, 23 share list,
// 24 export file, 25 shared, 26 deploy options, 27 deploy transfer.
class WizardWindow : public ui::winWizard
{
    Q_OBJECT
public:
    explicit WizardWindow(QWidget *parent = nullptr);
    ~WizardWindow() override;

    // Runs the entry operation of the page shown, then repaints the page panel. An error that
    // an operation raises is shown, and the wizard is brought back to a usable state.
    void WizardAction();
    // Shows a page (its entry operation runs before this returns).
    void showPage(int page);
    int currentPage() const;
    // True while an entry operation or a scrub-option step runs; the window then refuses to
    // close.
    bool isBusy() const { return m_busy > 0; }

    // ---- Entry operations (page 2, 4, 5, 6, 7, 10, 11, 14, 19, 21, 23, 27) ----
    virtual void OpSimplyMenu();
    virtual void OpCreatingWebsite();
    virtual void OpListSitesToCopyRemove();
    virtual void OpStopServices();
    virtual void OpStartServices();
    virtual void OpRemoveSite();
    virtual void OpCreateAliases();
    virtual void OpCopyingWebsite();
    virtual void OpExportingWebsite();
    virtual void OpImportingWebsite();
    virtual void OpListShareSites();
    virtual void OpDirectDeploy();

    // ---- Steps the handlers call ----
    virtual bool ValidateSourceToDestination(const QString &sOldName);
    virtual bool ValidateSourceToZIP();
    virtual void OpCopyScrubOptions();
    virtual void OpScrubOptions();
    virtual void OpExportScrubOptions();
    virtual void DisplayPlugins();
    virtual void WritePHPSettings();
    void BrowseForZIP();
    void CheckImportNext();

    // The blueprint chosen on the create page: the file or folder name behind the row shown
    // (the shown text may differ in letter case), or the typed text when it names no row.
    QString chosenBlueprint() const;

    // ---- Window events ----
    void Event_Open() override;
    void Event_Close() override;

    // ---- Handlers (names as bound by the layout) ----
    void ppWiz_Change(ui::PagePanel *) override;
    void WPDeploy1_Cancelled(ui::DeployContainer *) override;
    void WPDeploy1_Deployed(ui::DeployContainer *) override;
    // The one body of the Close buttons.
    void pbAdminClose_Action(QPushButton *);
    void pbRunServerClose_Action(QPushButton *b) override { pbAdminClose_Action(b); }
    void pbSimplyClose_Action(QPushButton *b) override { pbAdminClose_Action(b); }
    void pbCreatingClose_Action(QPushButton *b) override { pbAdminClose_Action(b); }
    void pbStopServerClose_Action(QPushButton *b) override { pbAdminClose_Action(b); }
    void pbStartServerClose_Action(QPushButton *b) override { pbAdminClose_Action(b); }
    void pbDoneClose_Action(QPushButton *b) override { pbAdminClose_Action(b); }
    void pbRemovingClose_Action(QPushButton *b) override { pbAdminClose_Action(b); }
    void pbCopyingClose_Action(QPushButton *b) override { pbAdminClose_Action(b); }
    void pbCopyDoneClose_Action(QPushButton *b) override { pbAdminClose_Action(b); }
    void pbExportClose_Action(QPushButton *b) override { pbAdminClose_Action(b); }
    void pbImportClose_Action(QPushButton *b) override { pbAdminClose_Action(b); }
    void pbOutputClose_Action(QPushButton *b) override { pbAdminClose_Action(b); }
    void pbCloseShare_Action(QPushButton *b) override { pbAdminClose_Action(b); }

    // Services and main menu.
    void pbRunServerNext_Action(QPushButton *) override;
    void radioCreate_Action(QRadioButton *) override;
    void radioAlias_Action(QRadioButton *b) override { radioCreate_Action(b); }
    void radioImportExport_Action(QRadioButton *b) override { radioCreate_Action(b); }
    void radioRemove_Action(QRadioButton *) override;
    void radioStopRestart_Action(QRadioButton *b) override { radioRemove_Action(b); }
    void pbSimplyNext_Action(QPushButton *) override;
    void pbSites_Action(QPushButton *) override;
    // The one body of the buttons that return to the main menu.
    void pbCreateBack_Action(QPushButton *) override;
    void pbListSitesBack_Action(QPushButton *b) override { pbCreateBack_Action(b); }
    void pbRestartBack_Action(QPushButton *b) override { pbCreateBack_Action(b); }
    void pbDoneNext_Action(QPushButton *b) override { pbCreateBack_Action(b); }
    void pbRemovingNext_Action(QPushButton *b) override { pbCreateBack_Action(b); }
    void pbBackAlias_Action(QPushButton *b) override { pbCreateBack_Action(b); }
    void pbDoneNext1_Action(QPushButton *b) override { pbCreateBack_Action(b); }
    void pbExportBack_Action(QPushButton *b) override { pbCreateBack_Action(b); }
    void pbDoneOutput_Action(QPushButton *b) override { pbCreateBack_Action(b); }
    void pbDoneShare_Action(QPushButton *b) override { pbCreateBack_Action(b); }
    void pbRestartNext_Action(QPushButton *) override;
    void pbStartServerNext_Action(QPushButton *) override;
    void pbStopServerNext_Action(QPushButton *) override;

    // Create.
    void pbCreateSite_Action(QPushButton *) override;
    void pbCreatingNext_Action(QPushButton *) override;
    bool lblVisit_MouseDown(QLabel *, int x, int y) override;
    void lblVisit_MouseUp(QLabel *, int x, int y) override;

    // Site list, copy and move.
    void listListSites_Change(ui::ListBox *) override;
    // One body with the site list's: Next of page 5 follows that list's selection.
    void listScrubs_Change(ui::ListBox *l) override { listListSites_Change(l); }
    void optCopy_Action(QRadioButton *) override;
    void optMove_Action(QRadioButton *) override;
    void optRemove_Action(QRadioButton *) override;
    void pbListSitesAction_Action(QPushButton *) override;
    void pbCopyBack_Action(QPushButton *) override;
    void pbCopyNext_Action(QPushButton *) override;
    void pbCopyingNext_Action(QPushButton *) override;
    bool lblLink_MouseDown(QLabel *l, int x, int y) override { return lblVisit_MouseDown(l, x, y); }
    void lblLink_MouseUp(QLabel *, int x, int y) override;

    // Scrub page.
    void pbScrubBack_Action(QPushButton *) override;
    void pbScrubNext_Action(QPushButton *) override;
    void btnAddScrub_Action(ui::BevelButton *) override;
    void btnEditScrub_Action(ui::BevelButton *) override;
    void btnRemoveScrub_Action(ui::BevelButton *) override;
    void btnScrubUp_Action(ui::BevelButton *) override;
    void btnScrubDown_Action(ui::BevelButton *) override;

    // Import.
    void pbImportNext_Action(QPushButton *) override;
    void pbImportBack_Action(QPushButton *) override;
    void pbDBBack_Action(QPushButton *b) override { pbImportBack_Action(b); }
    void pbShareSitesBack_Action(QPushButton *b) override { pbImportBack_Action(b); }
    void pbImportResultNext_Action(QPushButton *) override;

    // Export and deploy.
    void pbExportImportNext_Action(QPushButton *) override;
    void radioToServer_Action(QRadioButton *) override;
    void pbExportNext_Action(QPushButton *) override;
    void chkFetchDetails_Action(QCheckBox *) override;
    void pbExportAsBack_Action(QPushButton *) override;
    void pbExportDetailNext_Action(QPushButton *) override;
    void pbExportDone_Action(QPushButton *) override;
    bool lblOutputFolder_MouseDown(QLabel *l, int x, int y) override
    {
        return lblVisit_MouseDown(l, x, y);
    }
    void lblOutputFolder_MouseUp(QLabel *, int x, int y) override;
    void pbExport_Action(QPushButton *) override;
    void pbExportDetailBack_Action(QPushButton *) override;
    bool lblShare_MouseDown(QLabel *l, int x, int y) override
    {
        return lblVisit_MouseDown(l, x, y);
    }
    void lblShare_MouseUp(QLabel *, int x, int y) override;
    void pbExportNextXfer_Action(QPushButton *) override;
    void pbDBBackXfer_Action(QPushButton *) override;
    void pbXferCancel_Action(QPushButton *) override;
    void pbXferNext_Action(QPushButton *) override;

    // Input rules.
    void txtCreateSiteName_TextChange(QLineEdit *) override;
    void txtCopySiteName_TextChange(QLineEdit *) override;
    void txtImportSiteName_TextChange(QLineEdit *) override;
    void txtExportSiteName_TextChange(QLineEdit *) override;
    void bbCreateBrowse_Action(ui::BevelButton *) override;
    void bbCopyBrowse_Action(ui::BevelButton *) override;
    void bbImportBrowse_Action(ui::BevelButton *) override;
    void bbExportBrowse_Action(ui::BevelButton *) override;
    void bbImportFileBrowse_Action(ui::BevelButton *) override;
    bool txtImportZIP_MouseDown(QLineEdit *, int x, int y) override;
    void txtImportZIP_MouseUp(QLineEdit *, int x, int y) override;
    void txtImportZIP_TextChange(QLineEdit *) override;
    void txtImportZIP_LostFocus(QLineEdit *) override;
    void cmbExportWebsites_TextChanged(QComboBox *) override;
    void txtExportFile_TextChange(QLineEdit *) override;
    void txtExportFile_LostFocus(QLineEdit *) override;
    void txtExportFile_KeyUp(QLineEdit *, const QString &) override { }
    void txtDocRoot_LostFocus(QLineEdit *) override;
    void cmbVersions_LostFocus(QComboBox *) override;
    void cmbWebsites_LostFocus(QComboBox *c) override { cmbVersions_LostFocus(c); }
    void cmbExportWebsites_LostFocus(QComboBox *c) override { cmbVersions_LostFocus(c); }
    // Select all on focus (one body).
    void txtCreateSiteRoot_GotFocus(QTextEdit *) override;
    void txtCreateSiteName_GotFocus(QLineEdit *) override;
    void txtCopySiteName_GotFocus(QLineEdit *) override;
    void txtCopySiteRoot_GotFocus(QTextEdit *) override;
    void txtImportSiteName_GotFocus(QLineEdit *) override;
    void txtImportRoot_GotFocus(QTextEdit *) override;
    void txtExportSiteName_GotFocus(QLineEdit *) override;
    void txtDocRoot_GotFocus(QLineEdit *) override;
    void txtDBName_GotFocus(QLineEdit *) override;
    void txtDBUser_GotFocus(QLineEdit *) override;
    void txtDBPass_GotFocus(QLineEdit *) override;
    void txtDBHost_GotFocus(QLineEdit *) override;
    void txtExportFile_GotFocus(QLineEdit *) override;
    void txtExportFolder_GotFocus(QTextEdit *) override;
    // Keys pass (one body).
    bool txtCreateSiteName_KeyDown(QLineEdit *, const QString &key) override;
    bool txtCopySiteName_KeyDown(QLineEdit *f, const QString &key) override
    {
        return txtCreateSiteName_KeyDown(f, key);
    }
    bool txtImportSiteName_KeyDown(QLineEdit *f, const QString &key) override
    {
        return txtCreateSiteName_KeyDown(f, key);
    }
    bool txtExportSiteName_KeyDown(QLineEdit *f, const QString &key) override
    {
        return txtCreateSiteName_KeyDown(f, key);
    }
    bool txtDocRoot_KeyDown(QLineEdit *f, const QString &key) override
    {
        return txtCreateSiteName_KeyDown(f, key);
    }
    bool txtDBName_KeyDown(QLineEdit *f, const QString &key) override
    {
        return txtCreateSiteName_KeyDown(f, key);
    }
    bool txtDBUser_KeyDown(QLineEdit *f, const QString &key) override
    {
        return txtCreateSiteName_KeyDown(f, key);
    }
    bool txtDBPass_KeyDown(QLineEdit *f, const QString &key) override
    {
        return txtCreateSiteName_KeyDown(f, key);
    }
    bool txtDBHost_KeyDown(QLineEdit *f, const QString &key) override
    {
        return txtCreateSiteName_KeyDown(f, key);
    }

    // Aliases, sharing and plug-in lists: handed to operations::FeatureHooks.
    void lstPlugins1_CellAction(ui::ListBox *, int row, int column) override;
    bool lstPlugins1_CellClick(ui::ListBox *, int row, int column, int x, int y) override;
    void lstPlugins2_CellAction(ui::ListBox *, int row, int column) override;
    bool lstPlugins2_CellClick(ui::ListBox *, int row, int column, int x, int y) override;
    void cmbWebsites_Change(QComboBox *) override;
    void btnAddAlias_Action(ui::BevelButton *) override;
    void btnRemoveAlias_Action(ui::BevelButton *) override;
    void pbNextAlias_Action(QPushButton *) override;
    void listShareSites_Change(ui::ListBox *) override;
    void pbShareSitesAction_Action(QPushButton *) override;
    void optNoShare_Action(QRadioButton *) override;
    void optWAN_Action(QRadioButton *) override;
    void optLAN_Action(QRadioButton *) override;

    // The example names the create and import pages offer after the main-menu reset: the
    // example site name beside the suffix label, or the full example when there is no suffix.
    static constexpr const char *ExampleSiteName = "mysite";
    static constexpr const char *ExampleFullSiteName = "mysite.test";
    // Shown when the window is asked to close while an operation runs.
    static constexpr const char *BusyCloseNote
        = "Please wait until the current operation has finished.";

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Runs a step that may raise an error; the error is shown and the wizard recovered.
    void guarded(const std::function<void()> &step);
    void recoverFromError(const QString &message);
    // Sets a check box or option button from the program, without the handlers that answer a
    // user's choice.
    void setProgrammatically(QAbstractButton *button, bool on);
    void siteNameRule(QLineEdit *name, QTextEdit *root, QPushButton *button);
    void folderChooser(QLineEdit *name, QTextEdit *root);
    void selectAllSoon(QWidget *field);
    void fillBlueprints();
    void stageExportSource();
    // The Next of a progress page (4, 14, 21) after a road that left its site registered but
    // not ready (progressNotReady): shows the main menu and gives true; otherwise false.
    bool nextToMenuWhenNotReady();

    int m_busy = 0;
    bool m_programChange = false;
};

} // namespace wizard
