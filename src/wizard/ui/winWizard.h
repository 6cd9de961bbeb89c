/*
 * Declares the wizard window's layout class. The X-macro list names each control's type and
 * accessor, and expanding it inside the class gives one typed lookup per control through
 * m_factory. Construction builds all 28 pages and binds each designed control event to a virtual
 * handler that does nothing here. A derived class overrides the handlers, Event_Open and
 * Event_Close, and is installed with setFactory so that instance() makes and opens it. Clicks,
 * Space, Return and Escape aimed at page buttons pass through commandKey, eventFilter and the
 * settling timer, so one gesture activates one page.
 */
#pragma once

#include "BevelButton.h"
#include "Canvas.h"
#include "ControlFactory.h"
#include "DeployContainer.h"
#include "ListBox.h"
#include "PagePanel.h"
#include "ProgressWheel.h"
#include "Separator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

#include <functional>

namespace ui {

// Every control of the wizard window: its accessor's type and name. The accessors return the
// control made at creation; controls are never rebuilt.
#define WFM_WIZARD_CONTROLS(X)                                                                     \
    /* window */                                                                                   \
    X(PagePanel, ppWiz)                                                                            \
    X(Canvas, canvasHeader)                                                                        \
    X(Separator, sepWiz)                                                                           \
    X(DeployContainer, WPDeploy1)                                                                  \
    /* page 1 pgRunServer */                                                                       \
    X(QLabel, lblRunServer)                                                                        \
    X(QPushButton, pbRunServerClose)                                                               \
    X(QPushButton, pbRunServerNext)                                                                \
    X(Canvas, Canvas1)                                                                             \
    X(QLabel, lblCaution)                                                                          \
    X(ListBox, lstPlugins1)                                                                        \
    X(QLabel, lblPlugins1)                                                                         \
    /* page 2 pgSimply */                                                                          \
    X(QLabel, lblSimply)                                                                           \
    X(QRadioButton, radioCreate)                                                                   \
    X(QRadioButton, radioRemove)                                                                   \
    X(QRadioButton, radioStopRestart)                                                              \
    X(QPushButton, pbSimplyNext)                                                                   \
    X(QPushButton, pbSimplyClose)                                                                  \
    X(QRadioButton, radioAlias)                                                                    \
    X(QRadioButton, radioImportExport)                                                             \
    X(QPushButton, pbSites)                                                                        \
    /* page 3 pgCreate */                                                                          \
    X(BevelButton, bbCreateBrowse)                                                                 \
    X(QLabel, infRoot)                                                                             \
    X(QTextEdit, txtCreateSiteRoot)                                                                \
    X(QLabel, lblCreate)                                                                           \
    X(QPushButton, pbCreateBack)                                                                   \
    X(QPushButton, pbCreateSite)                                                                   \
    X(QCheckBox, chkMultiSite)                                                                     \
    X(QComboBox, cmbVersions)                                                                      \
    X(QLabel, infVersion)                                                                          \
    X(QLabel, infDev1)                                                                             \
    X(QLabel, infSiteName)                                                                         \
    X(QLineEdit, txtCreateSiteName)                                                                \
    /* page 4 pgCreating */                                                                        \
    X(ProgressWheel, pwCreating)                                                                   \
    X(QCheckBox, chkCreating1)                                                                     \
    X(QLabel, infCreating1)                                                                        \
    X(QLabel, infCreating3)                                                                        \
    X(QLabel, infCreating2)                                                                        \
    X(QCheckBox, chkCreating2)                                                                     \
    X(QCheckBox, chkCreating3)                                                                     \
    X(QLabel, infCreatingDone)                                                                     \
    X(QPushButton, pbCreatingClose)                                                                \
    X(QPushButton, pbCreatingNext)                                                                 \
    X(QLabel, lblCreating)                                                                         \
    /* page 5 pgListSites */                                                                       \
    X(QPushButton, pbListSitesBack)                                                                \
    X(ListBox, listListSites)                                                                      \
    X(QLabel, lblListSites)                                                                        \
    X(QPushButton, pbListSitesAction)                                                              \
    X(QRadioButton, optRemove)                                                                     \
    X(QRadioButton, optMove)                                                                       \
    X(QRadioButton, optCopy)                                                                       \
    X(QLabel, lblMulti)                                                                            \
    /* page 6 pgStopServer */                                                                      \
    X(ProgressWheel, pwStopServer)                                                                 \
    X(QCheckBox, chkStopServer)                                                                    \
    X(QPushButton, pbStopServerClose)                                                              \
    X(QLabel, lblStopServer)                                                                       \
    X(QLabel, infCreateFolder)                                                                     \
    X(QPushButton, pbStopServerNext)                                                               \
    X(QLabel, infStopServerDone)                                                                   \
    /* page 7 pgStartServer */                                                                     \
    X(ProgressWheel, pwStartServer)                                                                \
    X(QPushButton, pbStartServerClose)                                                             \
    X(QLabel, infStartServer2)                                                                     \
    X(QLabel, lblStartServer)                                                                      \
    X(QCheckBox, chkStartServer)                                                                   \
    X(QPushButton, pbStartServerNext)                                                              \
    X(QLabel, infStartServerDone)                                                                  \
    /* page 8 pgRestart */                                                                         \
    X(QRadioButton, radioRestart)                                                                  \
    X(QRadioButton, radioRestartStop)                                                              \
    X(QPushButton, pbRestartBack)                                                                  \
    X(QLabel, lblRestart)                                                                          \
    X(QPushButton, pbRestartNext)                                                                  \
    X(QLabel, lblPlugins2)                                                                         \
    X(ListBox, lstPlugins2)                                                                        \
    /* page 9 pgDone */                                                                            \
    X(QPushButton, pbDoneClose)                                                                    \
    X(QPushButton, pbDoneNext)                                                                     \
    X(QLabel, lblDone)                                                                             \
    X(QLabel, lblVisit)                                                                            \
    /* page 10 pgRemoving */                                                                       \
    X(ProgressWheel, pwRemoving)                                                                   \
    X(QCheckBox, chkRemoving1)                                                                     \
    X(QPushButton, pbRemovingClose)                                                                \
    X(QLabel, infRemovingDone)                                                                     \
    X(QCheckBox, chkRemoving2)                                                                     \
    X(QCheckBox, chkRemoving3)                                                                     \
    X(QLabel, infRemoving3)                                                                        \
    X(QLabel, infRemoving2)                                                                        \
    X(QLabel, infRemoving1)                                                                        \
    X(QPushButton, pbRemovingNext)                                                                 \
    X(QLabel, lblRemoving)                                                                         \
    /* page 11 pgAlias */                                                                          \
    X(QLabel, lblAlias)                                                                            \
    X(QComboBox, cmbWebsites)                                                                      \
    X(ListBox, lstAliases)                                                                         \
    X(QPushButton, pbBackAlias)                                                                    \
    X(QPushButton, pbNextAlias)                                                                    \
    X(QLabel, infAliasMain)                                                                        \
    X(BevelButton, btnRemoveAlias)                                                                 \
    X(BevelButton, btnAddAlias)                                                                    \
    /* page 12 pgCopy */                                                                           \
    X(QLabel, infRoot1)                                                                            \
    X(QLabel, infSite1)                                                                            \
    X(QLabel, infDev3)                                                                             \
    X(QLineEdit, txtCopySiteName)                                                                  \
    X(BevelButton, bbCopyBrowse)                                                                   \
    X(QTextEdit, txtCopySiteRoot)                                                                  \
    X(QPushButton, pbCopyBack)                                                                     \
    X(QPushButton, pbCopyNext)                                                                     \
    X(QLabel, lblCopyInstruct)                                                                     \
    X(QCheckBox, chkCopyScrubOptions)                                                              \
    /* page 13 pgScrub */                                                                          \
    X(QPushButton, pbScrubBack)                                                                    \
    X(QPushButton, pbScrubNext)                                                                    \
    X(QLabel, lblCopyInstruct1)                                                                    \
    X(ListBox, listScrubs)                                                                         \
    X(BevelButton, btnRemoveScrub)                                                                 \
    X(BevelButton, btnEditScrub)                                                                   \
    X(BevelButton, btnAddScrub)                                                                    \
    X(BevelButton, btnScrubDown)                                                                   \
    X(BevelButton, btnScrubUp)                                                                     \
    /* page 14 pgCopying */                                                                        \
    X(ProgressWheel, pwCopying)                                                                    \
    X(QCheckBox, chkCopying1)                                                                      \
    X(QCheckBox, chkCopying3)                                                                      \
    X(QCheckBox, chkCopying2)                                                                      \
    X(QLabel, infCopying1)                                                                         \
    X(QLabel, infCopying2)                                                                         \
    X(QLabel, infCopying3)                                                                         \
    X(QLabel, infCopyingDone)                                                                      \
    X(QLabel, lblRemoving4)                                                                        \
    X(QPushButton, pbCopyingClose)                                                                 \
    X(QPushButton, pbCopyingNext)                                                                  \
    /* page 15 pgCopyDone */                                                                       \
    X(QPushButton, pbCopyDoneClose)                                                                \
    X(QPushButton, pbDoneNext1)                                                                    \
    X(QLabel, lblDone1)                                                                            \
    X(QLabel, lblLink)                                                                             \
    X(Canvas, Canvas2)                                                                             \
    X(QLabel, lblCaution1)                                                                         \
    /* page 16 pgExportImport */                                                                   \
    X(QRadioButton, radioExport)                                                                   \
    X(QRadioButton, radioImport)                                                                   \
    X(QLabel, lblExport)                                                                           \
    X(QPushButton, pbExportBack)                                                                   \
    X(QPushButton, pbExportImportNext)                                                             \
    X(QRadioButton, radioShare)                                                                    \
    /* page 17 pgExport */                                                                         \
    X(QPushButton, pbDBBack)                                                                       \
    X(QPushButton, pbExportNext)                                                                   \
    X(QLineEdit, txtExportSiteName)                                                                \
    X(QComboBox, cmbExportWebsites)                                                                \
    X(QLabel, infImportFile1)                                                                      \
    X(QLabel, infSiteName1)                                                                        \
    X(QLabel, lblExportDB1)                                                                        \
    X(QRadioButton, radioToZIP)                                                                    \
    X(QRadioButton, radioToServer)                                                                 \
    /* page 18 pgExportDetail */                                                                   \
    X(QPushButton, pbExportAsBack)                                                                 \
    X(QPushButton, pbExportDetailNext)                                                             \
    X(QLineEdit, txtDBName)                                                                        \
    X(QLabel, infDBName)                                                                           \
    X(QLabel, infDBUser)                                                                           \
    X(QLineEdit, txtDBUser)                                                                        \
    X(QLineEdit, txtDBPass)                                                                        \
    X(QLabel, infDBPass)                                                                           \
    X(QLabel, infDBHost)                                                                           \
    X(QLineEdit, txtDBHost)                                                                        \
    X(QLabel, infDBHost1)                                                                          \
    X(QCheckBox, chkFetchDetails)                                                                  \
    X(QLineEdit, txtDocRoot)                                                                       \
    X(QLabel, lblExportDB)                                                                         \
    /* page 19 pgExporting */                                                                      \
    X(ProgressWheel, pwExporting)                                                                  \
    X(QCheckBox, chkExport1)                                                                       \
    X(QPushButton, pbExportClose)                                                                  \
    X(QCheckBox, chkExport2)                                                                       \
    X(QCheckBox, chkExport3)                                                                       \
    X(QLabel, infExportingDone)                                                                    \
    X(QLabel, infExporting3)                                                                       \
    X(QLabel, infExporting2)                                                                       \
    X(QLabel, infExporting1)                                                                       \
    X(QLabel, lblExportResult)                                                                     \
    X(QPushButton, pbExportDone)                                                                   \
    /* page 20 pgImport */                                                                         \
    X(QPushButton, pbImportBack)                                                                   \
    X(QTextEdit, txtImportRoot)                                                                    \
    X(QLabel, infImportSiteRoot)                                                                   \
    X(QLabel, infDev2)                                                                             \
    X(QLineEdit, txtImportSiteName)                                                                \
    X(QLabel, infSiteName2)                                                                        \
    X(QLabel, lblImportInstruct)                                                                   \
    X(QPushButton, pbImportNext)                                                                   \
    X(BevelButton, bbImportBrowse)                                                                 \
    X(QCheckBox, chkImportScrubOptions)                                                            \
    X(QLabel, infImportFile)                                                                       \
    X(BevelButton, bbImportFileBrowse)                                                             \
    X(QLineEdit, txtImportZIP)                                                                     \
    /* page 21 pgImporting */                                                                      \
    X(ProgressWheel, pwImporting)                                                                  \
    X(QPushButton, pbImportClose)                                                                  \
    X(QLabel, infImportingDone)                                                                    \
    X(QLabel, infImporting3)                                                                       \
    X(QLabel, infImporting2)                                                                       \
    X(QLabel, infImporting1)                                                                       \
    X(QCheckBox, chkImport1)                                                                       \
    X(QCheckBox, chkImport2)                                                                       \
    X(QCheckBox, chkImport3)                                                                       \
    X(QLabel, lblImportResult)                                                                     \
    X(QPushButton, pbImportResultNext)                                                             \
    /* page 22 pgOutput */                                                                         \
    X(QPushButton, pbOutputClose)                                                                  \
    X(QLabel, lblOutputFolder)                                                                     \
    X(QLabel, lblOutput1)                                                                          \
    X(QPushButton, pbDoneOutput)                                                                   \
    /* page 23 pgShareSites */                                                                     \
    X(QPushButton, pbShareSitesBack)                                                               \
    X(ListBox, listShareSites)                                                                     \
    X(QLabel, lblShareSites)                                                                       \
    X(QPushButton, pbShareSitesAction)                                                             \
    X(QRadioButton, optNoShare)                                                                    \
    X(QRadioButton, optWAN)                                                                        \
    X(QRadioButton, optLAN)                                                                        \
    /* page 24 pgExportFile */                                                                     \
    X(QLabel, lblCopyInstruct2)                                                                    \
    X(QPushButton, pbExportDetailBack)                                                             \
    X(BevelButton, bbExportBrowse)                                                                 \
    X(QLabel, infRoot11)                                                                           \
    X(QTextEdit, txtExportFolder)                                                                  \
    X(QPushButton, pbExport)                                                                       \
    X(QCheckBox, chkPublic)                                                                        \
    X(QLineEdit, txtExportFile)                                                                    \
    X(QLabel, infExportFile)                                                                       \
    X(QCheckBox, chkExportScrubOptions)                                                            \
    X(QCheckBox, chkPurge)                                                                         \
    /* page 25 pgShare */                                                                          \
    X(QPushButton, pbCloseShare)                                                                   \
    X(QLabel, lblShare)                                                                            \
    X(QLabel, lblOutput11)                                                                         \
    X(QPushButton, pbDoneShare)                                                                    \
    /* page 26 pgExportXfer */                                                                     \
    X(QLabel, lblAdmin1)                                                                           \
    X(QCheckBox, chkPublicXfer)                                                                    \
    X(QCheckBox, chkExportScrubOptionsXfer)                                                        \
    X(QPushButton, pbDBBackXfer)                                                                   \
    X(QPushButton, pbExportNextXfer)                                                               \
    X(QCheckBox, chkDBOnly)                                                                        \
    X(QCheckBox, chkPurgeXfer)                                                                     \
    /* page 27 pgXfer */                                                                           \
    X(QLabel, lblExportDB11)                                                                       \
    X(QPushButton, pbXferCancel)                                                                   \
    X(QPushButton, pbXferNext)

// The program's main window: a fixed 750 x 550 wizard with a header picture, the page panel
// ppWiz of 28 pages (0 pgAdmin ... 27 pgXfer) and the parked deploy control WPDeploy1.
//
// This class is the layout: it makes every control with its design properties and binds each
// event to a virtual handler named <control>_<event> (pbCreateSite_Action, ppWiz_Change, ...).
// The handlers do nothing here; the page flow and the operations derive from this class and
// override them, and install their class with setFactory() so that instance() makes theirs.
class winWizard : public QWidget
{
    Q_OBJECT
public:
    // Sizes the page-name array and bounds the default-button pass in buildWindow, so valid page
    // indexes run from 0 to 27.
    static constexpr int pageCount = 28;
    // The page panel's origin in window coordinates.
    static constexpr QPoint pageOrigin { 20, 151 };
    // Top of the deploy control while parked below the window, and while it transfers.
    static constexpr int deployParkedTop = 600;
    // The constructor places WPDeploy1 at the parked top. At 260 with its height of 118, the
    // control spans 260 to 378, inside the 550-high window. Parked at 600, it lies wholly below
    // the window.
    static constexpr int deployShownTop = 260;

    // Builds every control and binds every event but does not run Event_Open. A virtual call made
    // during construction would reach only this class, so instance() calls open() afterwards. With
    // no parent the window is top level, through Qt::Window.
    explicit winWizard(QWidget *parent = nullptr);
    // Disconnects every control from this window and deletes the ControlEvents helpers before
    // QWidget's destructor deletes the children. This way no focus or selection event fired during
    // teardown runs a handler.
    ~winWizard() override;

    // The one wizard window: made on first reference (by the installed factory, else as a plain
    // winWizard) and opened (Event_Open); later references return the same window until it is
    // destroyed.
    static winWizard *instance();
    // The window if it exists, without making one.
    static winWizard *existing();
    // Only the first instance() call, or one made after the window is destroyed, uses the factory.
    // Installing a new factory does not replace a window that already exists.
    static void setFactory(std::function<winWizard *()> factory);

    // Runs the window's opening work once (Event_Open); instance() calls it.
    void open();
    // True once open() has run Event_Open. Any window returned by instance() is already open.
    bool isOpened() const { return m_opened; }

    // Start-up shows the local-site suffix beside the site-name fields (infDev1 to infDev3) and
    // in the alias dialog.
    void setLocalSiteSuffix(const QString &suffix);

    // Controls by name, and all of them in creation order.
    QWidget *control(const QString &name) const { return m_factory.control(name); }
    // qobject_cast yields nullptr both for an unknown name and for a control of another type. A
    // wrong type in the control list therefore shows up as a null accessor, not as a bad cast.
    template<class T>
    T *control(const QString &name) const
    {
        return qobject_cast<T *>(control(name));
    }
    // The same list the destructor walks to disconnect every control from this window.
    const QList<QWidget *> &controls() const { return m_factory.controls(); }
    // Indexes follow the page-name order, from 0 pgAdmin to 27 pgXfer. The result is nullptr until
    // buildWindow has made the panel.
    QWidget *page(int index) const;
    // The page a control lies on, or -1 for the window-level controls.
    int pageOf(const QWidget *control) const;
    // The control's position in window coordinates.
    QRect windowGeometry(const QWidget *control) const;
    // "Event -> handler" for every event the design binds on the control.
    QStringList bindings(const QString &controlName) const { return m_bindings.value(controlName); }

    // The push button that Return or Escape presses on the page shown (or nullptr).
    QPushButton *defaultButton() const;
    // Escape's button: the one flagged wfmCancel, preferring the left button position (x 502).
    // Where the page flags none, Escape is not treated as a command and goes on to QWidget's
    // default handling.
    QPushButton *cancelButton() const;
    // The push button Return presses: the one with the keyboard focus, else the default button.
    QPushButton *returnButton() const;

    // True for the platform's double-click interval after a button, key or option of the wizard
    // has shown another page: input aimed at the new page's buttons is then still the tail of
    // the gesture that showed it (the second click of a double-click) and is dropped.
    bool isSettling() const;

    // Typed accessors, one per control.
#define WFM_WIZARD_ACCESSOR(Type, name)                                                            \
    Type *name() const                                                                             \
    {                                                                                              \
        return control<Type>(QStringLiteral(#name));                                               \
    }
    // Each entry X(Type, name) becomes name(), which returns control<Type>("name"). For example,
    // X(QPushButton, pbCreateSite) gives pbCreateSite(). The name must match the objectName the
    // builders give the control, or the accessor returns nullptr. Every call repeats the name
    // lookup in the factory.
    WFM_WIZARD_CONTROLS(WFM_WIZARD_ACCESSOR)
#undef WFM_WIZARD_ACCESSOR

    // Staging properties of the operation under way; "" stands for no folder item.
    QString fiWPSource;
    QString fiWPSite;
    QString sSiteName;
    QString sSiteRoot;
    QString sLANIP;
    QString sWANIP;
    QString XferURL;
    QString XferUser;
    QString XferPass;
    QString session_id;
    // Nothing in winWizard reads or writes these public fields. They keep their defaults until the
    // derived code sets them: empty strings above, and 0, 0 and 2 for the integers.
    int scrubBack = 0;
    int scrubNext = 0;
    int updateNext = 2;
    // Set when a road on a progress page (creating 4, copying 14, importing 21) ended with its
    // site registered but not ready (its box said why): that page's Next leads to the main menu,
    // never to the closing page that says the site is ready nor back to the form that would
    // make it again. Progress start clears it.
    bool progressNotReady = false;

    // --- Window events ---
    // Opening work of the layout: clears the tool-window style, runs the font pass over every
    // control and moves sepWiz to the page panel's left edge. The page flow overrides it, calls
    // this first, then chooses the first page and fills the plug-in lists.
    virtual void Event_Open();
    // Runs when the window closes; the page flow saves the preferences here.
    virtual void Event_Close() { }

    // --- Handlers bound by the design (bodies in the page flow and the operations) ---
    virtual void ppWiz_Change(PagePanel *) { }
    // Raised by WPDeploy1's Cancelled and Deployed signals. They run outside activate, so a page
    // shown from them resets the settling timer instead of starting it.
    virtual void WPDeploy1_Cancelled(DeployContainer *) { }
    virtual void WPDeploy1_Deployed(DeployContainer *) { }
    // page 1
    virtual void pbRunServerClose_Action(QPushButton *) { }
    // Push-button and bevel-button Action handlers run on clicked inside activate. That covers a
    // mouse click and a Return or Escape press through commandKey, which calls click(). A page
    // shown from such a handler starts the settling time once it returns.
    virtual void pbRunServerNext_Action(QPushButton *) { }
    // Runs on lstPlugins1's cellAction signal with the row and column it carries, outside
    // activate.
    virtual void lstPlugins1_CellAction(ListBox *, int /*row*/, int /*column*/) { }
    // Installed as lstPlugins1's single cellClickHandler. The bool it returns goes back to the
    // list, and this default returns false.
    virtual bool lstPlugins1_CellClick(ListBox *, int /*row*/, int /*column*/, int /*x*/, int /*y*/)
    {
        return false;
    }
    // page 2
    virtual void radioCreate_Action(QRadioButton *) { }
    virtual void radioRemove_Action(QRadioButton *) { }
    virtual void radioStopRestart_Action(QRadioButton *) { }
    virtual void pbSimplyNext_Action(QPushButton *) { }
    virtual void pbSimplyClose_Action(QPushButton *) { }
    virtual void radioAlias_Action(QRadioButton *) { }
    virtual void radioImportExport_Action(QRadioButton *) { }
    virtual void pbSites_Action(QPushButton *) { }
    // page 3
    virtual void bbCreateBrowse_Action(BevelButton *) { }
    // GotFocus and LostFocus handlers are called from the control's ControlEvents helper.
    // txtCreateSiteRoot is a QTextEdit, so its handler receives that type.
    virtual void txtCreateSiteRoot_GotFocus(QTextEdit *) { }
    virtual void pbCreateBack_Action(QPushButton *) { }
    virtual void pbCreateSite_Action(QPushButton *) { }
    // cmbVersions binds only LostFocus, so changing its choice runs no handler until focus leaves
    // it.
    virtual void cmbVersions_LostFocus(QComboBox *) { }
    virtual void txtCreateSiteName_GotFocus(QLineEdit *) { }
    // Runs on every textChanged of the field, so text set by code calls it as well as typing does.
    virtual void txtCreateSiteName_TextChange(QLineEdit *) { }
    // Receives the key as text. The returned bool is handed back to ControlEvents, and this
    // default returns false.
    virtual bool txtCreateSiteName_KeyDown(QLineEdit *, const QString & /*key*/)
    {
        return false;
    }
    // page 4
    virtual void pbCreatingClose_Action(QPushButton *) { }
    virtual void pbCreatingNext_Action(QPushButton *) { }
    // page 5
    virtual void pbListSitesBack_Action(QPushButton *) { }
    // Runs on itemSelectionChanged, outside activate, so clearing the selection in code also calls
    // it.
    virtual void listListSites_Change(ListBox *) { }
    virtual void pbListSitesAction_Action(QPushButton *) { }
    // optRemove, optMove and optCopy each run their handler only when they become checked.
    virtual void optRemove_Action(QRadioButton *) { }
    virtual void optMove_Action(QRadioButton *) { }
    virtual void optCopy_Action(QRadioButton *) { }
    // page 6
    virtual void pbStopServerClose_Action(QPushButton *) { }
    virtual void pbStopServerNext_Action(QPushButton *) { }
    // page 7
    virtual void pbStartServerClose_Action(QPushButton *) { }
    virtual void pbStartServerNext_Action(QPushButton *) { }
    // page 8
    virtual void pbRestartBack_Action(QPushButton *) { }
    // radioRestart and radioRestartStop, on the same page, have no binding, so choosing either
    // runs no handler.
    virtual void pbRestartNext_Action(QPushButton *) { }
    // lstPlugins2 has the same pair of bindings as lstPlugins1: a signalled cell action and a
    // single cell-click handler.
    virtual void lstPlugins2_CellAction(ListBox *, int /*row*/, int /*column*/) { }
    virtual bool lstPlugins2_CellClick(ListBox *, int /*row*/, int /*column*/, int /*x*/, int /*y*/)
    {
        return false;
    }
    // page 9
    virtual void pbDoneClose_Action(QPushButton *) { }
    virtual void pbDoneNext_Action(QPushButton *) { }
    // MouseDown handlers return a bool to ControlEvents, false in these defaults, while MouseUp
    // handlers return nothing. The same pair is bound on lblLink, lblOutputFolder, lblShare and
    // txtImportZIP.
    virtual bool lblVisit_MouseDown(QLabel *, int /*x*/, int /*y*/)
    {
        return false;
    }
    virtual void lblVisit_MouseUp(QLabel *, int /*x*/, int /*y*/) { }
    // page 10
    virtual void pbRemovingClose_Action(QPushButton *) { }
    virtual void pbRemovingNext_Action(QPushButton *) { }
    // page 11
    virtual void cmbWebsites_Change(QComboBox *) { }
    virtual void cmbWebsites_LostFocus(QComboBox *) { }
    virtual void pbBackAlias_Action(QPushButton *) { }
    virtual void pbNextAlias_Action(QPushButton *) { }
    virtual void btnRemoveAlias_Action(BevelButton *) { }
    virtual void btnAddAlias_Action(BevelButton *) { }
    // page 12
    virtual void txtCopySiteName_TextChange(QLineEdit *) { }
    virtual void txtCopySiteName_GotFocus(QLineEdit *) { }
    virtual bool txtCopySiteName_KeyDown(QLineEdit *, const QString & /*key*/)
    {
        return false;
    }
    virtual void bbCopyBrowse_Action(BevelButton *) { }
    virtual void txtCopySiteRoot_GotFocus(QTextEdit *) { }
    virtual void pbCopyBack_Action(QPushButton *) { }
    virtual void pbCopyNext_Action(QPushButton *) { }
    // page 13
    virtual void pbScrubBack_Action(QPushButton *) { }
    virtual void pbScrubNext_Action(QPushButton *) { }
    // Runs on selection changes in listScrubs. The five bevel buttons of the page each have their
    // own Action handler.
    virtual void listScrubs_Change(ListBox *) { }
    virtual void btnRemoveScrub_Action(BevelButton *) { }
    virtual void btnEditScrub_Action(BevelButton *) { }
    virtual void btnAddScrub_Action(BevelButton *) { }
    virtual void btnScrubDown_Action(BevelButton *) { }
    virtual void btnScrubUp_Action(BevelButton *) { }
    // page 14
    virtual void pbCopyingClose_Action(QPushButton *) { }
    virtual void pbCopyingNext_Action(QPushButton *) { }
    // page 15
    virtual void pbCopyDoneClose_Action(QPushButton *) { }
    virtual void pbDoneNext1_Action(QPushButton *) { }
    virtual bool lblLink_MouseDown(QLabel *, int /*x*/, int /*y*/)
    {
        return false;
    }
    virtual void lblLink_MouseUp(QLabel *, int /*x*/, int /*y*/) { }
    // page 16
    virtual void pbExportBack_Action(QPushButton *) { }
    virtual void pbExportImportNext_Action(QPushButton *) { }
    // page 17
    virtual void pbDBBack_Action(QPushButton *) { }
    virtual void pbExportNext_Action(QPushButton *) { }
    virtual void txtExportSiteName_TextChange(QLineEdit *) { }
    virtual void txtExportSiteName_GotFocus(QLineEdit *) { }
    virtual bool txtExportSiteName_KeyDown(QLineEdit *, const QString & /*key*/)
    {
        return false;
    }
    // cmbExportWebsites has three bindings: Change on the current index, TextChanged on the
    // current text and LostFocus. One new choice in the list can call both Change and TextChanged.
    virtual void cmbExportWebsites_Change(QComboBox *) { }
    virtual void cmbExportWebsites_LostFocus(QComboBox *) { }
    virtual void cmbExportWebsites_TextChanged(QComboBox *) { }
    // Only radioToServer is bound, and this runs only when it becomes checked. Choosing radioToZIP
    // unchecks radioToServer, which runs no handler.
    virtual void radioToServer_Action(QRadioButton *) { }
    // page 18
    virtual void pbExportAsBack_Action(QPushButton *) { }
    virtual void pbExportDetailNext_Action(QPushButton *) { }
    virtual void txtDBName_GotFocus(QLineEdit *) { }
    virtual bool txtDBName_KeyDown(QLineEdit *, const QString & /*key*/)
    {
        return false;
    }
    virtual void txtDBUser_GotFocus(QLineEdit *) { }
    virtual bool txtDBUser_KeyDown(QLineEdit *, const QString & /*key*/)
    {
        return false;
    }
    virtual void txtDBPass_GotFocus(QLineEdit *) { }
    virtual bool txtDBPass_KeyDown(QLineEdit *, const QString & /*key*/)
    {
        return false;
    }
    virtual void txtDBHost_GotFocus(QLineEdit *) { }
    virtual bool txtDBHost_KeyDown(QLineEdit *, const QString & /*key*/)
    {
        return false;
    }
    // A check box's Action runs on each change of its tick, either way, including changes made by
    // code, and it runs inside activate.
    virtual void chkFetchDetails_Action(QCheckBox *) { }
    virtual void txtDocRoot_GotFocus(QLineEdit *) { }
    // txtDocRoot is the only field on this page bound for both GotFocus and LostFocus.
    virtual void txtDocRoot_LostFocus(QLineEdit *) { }
    virtual bool txtDocRoot_KeyDown(QLineEdit *, const QString & /*key*/)
    {
        return false;
    }
    // page 19
    virtual void pbExportClose_Action(QPushButton *) { }
    virtual void pbExportDone_Action(QPushButton *) { }
    // page 20
    virtual void pbImportBack_Action(QPushButton *) { }
    virtual void txtImportRoot_GotFocus(QTextEdit *) { }
    virtual void txtImportSiteName_TextChange(QLineEdit *) { }
    virtual void txtImportSiteName_GotFocus(QLineEdit *) { }
    virtual bool txtImportSiteName_KeyDown(QLineEdit *, const QString & /*key*/)
    {
        return false;
    }
    virtual void pbImportNext_Action(QPushButton *) { }
    virtual void bbImportBrowse_Action(BevelButton *) { }
    virtual void bbImportFileBrowse_Action(BevelButton *) { }
    // txtImportZIP has text, mouse and focus bindings. TextChange also runs when code sets the
    // path.
    virtual void txtImportZIP_TextChange(QLineEdit *) { }
    virtual bool txtImportZIP_MouseDown(QLineEdit *, int /*x*/, int /*y*/)
    {
        return false;
    }
    virtual void txtImportZIP_MouseUp(QLineEdit *, int /*x*/, int /*y*/) { }
    virtual void txtImportZIP_LostFocus(QLineEdit *) { }
    // page 21
    virtual void pbImportClose_Action(QPushButton *) { }
    virtual void pbImportResultNext_Action(QPushButton *) { }
    // page 22
    virtual void pbOutputClose_Action(QPushButton *) { }
    virtual bool lblOutputFolder_MouseDown(QLabel *, int /*x*/, int /*y*/)
    {
        return false;
    }
    virtual void lblOutputFolder_MouseUp(QLabel *, int /*x*/, int /*y*/) { }
    virtual void pbDoneOutput_Action(QPushButton *) { }
    // page 23
    virtual void pbShareSitesBack_Action(QPushButton *) { }
    virtual void listShareSites_Change(ListBox *) { }
    virtual void pbShareSitesAction_Action(QPushButton *) { }
    virtual void optNoShare_Action(QRadioButton *) { }
    virtual void optWAN_Action(QRadioButton *) { }
    virtual void optLAN_Action(QRadioButton *) { }
    // page 24
    virtual void pbExportDetailBack_Action(QPushButton *) { }
    virtual void bbExportBrowse_Action(BevelButton *) { }
    virtual void txtExportFolder_GotFocus(QTextEdit *) { }
    virtual void pbExport_Action(QPushButton *) { }
    virtual void txtExportFile_GotFocus(QLineEdit *) { }
    virtual void txtExportFile_LostFocus(QLineEdit *) { }
    virtual void txtExportFile_TextChange(QLineEdit *) { }
    // The only KeyUp binding in the design. It returns nothing, unlike the KeyDown handlers.
    virtual void txtExportFile_KeyUp(QLineEdit *, const QString & /*key*/) { }
    // page 25
    virtual void pbCloseShare_Action(QPushButton *) { }
    virtual bool lblShare_MouseDown(QLabel *, int /*x*/, int /*y*/)
    {
        return false;
    }
    virtual void lblShare_MouseUp(QLabel *, int /*x*/, int /*y*/) { }
    virtual void pbDoneShare_Action(QPushButton *) { }
    // page 26
    virtual void pbDBBackXfer_Action(QPushButton *) { }
    virtual void pbExportNextXfer_Action(QPushButton *) { }
    // page 27
    virtual void pbXferCancel_Action(QPushButton *) { }
    virtual void pbXferNext_Action(QPushButton *) { }

signals:
    // Raised with the handler's name just before a bound handler runs (for tests and logs).
    void handlerInvoked(const QString &handler);

protected:
    // Receives keys the focused control did not take. Return, Enter and Escape go to commandKey
    // first, and everything else goes to QWidget.
    void keyPressEvent(QKeyEvent *event) override;
    // Calls Event_Close and then accepts, so no handler can keep the window open.
    void closeEvent(QCloseEvent *event) override;
    // Installed only on the page panel's buttons. It drops clicks and Space presses while settling
    // and routes Return, Enter and Escape through commandKey.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Makes the panel and its 28 pages, then each page's controls, then the window's own controls,
    // the tab order and the default-button marks, in that order.
    void buildWindow();
    // Stamps the settling timer on page changes and filters the panel's buttons. It must run after
    // buildWindow and before bindEvents.
    void watchPageSwitches();
    // Runs a button's or option's handler as one user activation (see isSettling).
    void activate(const std::function<void()> &handler);
    // Return, Enter and Escape: presses the page's button for them. True when the key was one
    // of them and a button answers for it on the page shown (pressed or not).
    bool commandKey(QKeyEvent *event);
    // Together the five builders cover every page index 0 to 27 exactly once. They run after the
    // pages exist and before Canvas1 and Canvas2 get their backdrops.
    void buildServicePages(); // pages 0, 1, 2, 6, 7, 8
    void buildCreatePages(); // pages 3, 4, 9
    void buildSitePages(); // pages 5, 10, 12, 13, 14, 15
    void buildAliasImportSharePages(); // pages 11, 16, 20, 21, 23, 25
    void buildExportPages(); // pages 17, 18, 19, 22, 24, 26, 27
    // Binds one WFM_ON line per designed event, and the names it records are exactly the handler
    // method names.
    void bindEvents();
    // Directs the factory's following controls onto page index.
    void onPage(int index);
    // m_bindings is keyed by objectName, so a control's bindings are found under the name it had
    // when it was bound.
    void record(QWidget *control, const char *event, const char *handler);
    // Serves handlers with no arguments and no result; key, mouse and cell bindings build their
    // own wrappers so they can pass arguments and return values.
    std::function<void()> invoker(const char *handler, std::function<void()> body);

    // Connect a control's event to its handler and record the binding.
    template<class Control>
    void bindAction(Control *control, const char *handler, std::function<void()> body);
    // Connects by the control's runtime type: pageChanged for a PagePanel, itemSelectionChanged
    // for a ListBox, currentIndexChanged for a QComboBox. Any other control is only recorded.
    void bindChange(QWidget *control, const char *handler, std::function<void()> body);
    void bindTextChange(QLineEdit *control, const char *handler, std::function<void()> body);
    void bindTextChanged(QComboBox *control, const char *handler, std::function<void()> body);
    // Focus, key and mouse bindings store their function on the control's ControlEvents helper
    // rather than connecting a signal, so each event holds one function.
    void bindGotFocus(QWidget *control, const char *handler, std::function<void()> body);
    void bindLostFocus(QWidget *control, const char *handler, std::function<void()> body);
    void bindKeyDown(QWidget *control, const char *handler,
                     std::function<bool(const QString &)> body);
    void bindKeyUp(QWidget *control, const char *handler,
                   std::function<void(const QString &)> body);
    void bindMouseDown(QWidget *control, const char *handler, std::function<bool(int, int)> body);
    void bindMouseUp(QWidget *control, const char *handler, std::function<void(int, int)> body);
    // Connected to the list's cellAction signal, unlike bindCellClick, which fills the list's
    // handler member.
    void bindCellAction(ListBox *control, const char *handler, std::function<void(int, int)> body);
    void bindCellClick(ListBox *control, const char *handler,
                       std::function<bool(int, int, int, int)> body);
    void bindCancelled(DeployContainer *control, const char *handler, std::function<void()> body);
    void bindDeployed(DeployContainer *control, const char *handler, std::function<void()> body);

    // Constructed with this window in the initializer list. It holds the controls by name in
    // creation order and serves control(), controls() and every accessor.
    ControlFactory m_factory;
    // Set once in buildWindow; while it is null, page() returns nullptr.
    PagePanel *m_pages = nullptr;
    // Maps a control's objectName to its "Event -> handler" lines in bind order; bindings()
    // returns an empty list for a name with none.
    QHash<QString, QStringList> m_bindings;
    // Set by the first open() so that Event_Open runs only once per window.
    bool m_opened = false;
    // Invalid until a page switch and invalidated again by a switch made outside any activation.
    // It is started by a switch inside one and restarted when the outermost activation ends.
    QElapsedTimer m_settling;
    // Depth of nested button and option handlers; greater than zero while any of them runs.
    int m_activations = 0;
    // Set by a page switch during an activation and cleared when the outermost activation ends and
    // restarts the timer.
    bool m_switchedInActivation = false;
};

} // namespace ui
