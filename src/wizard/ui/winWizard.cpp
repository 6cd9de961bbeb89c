/*
 * Builds the wizard window and wires it. The constructor lays out the pages and their controls,
 * then the header, the separator and the parked deploy control. It then stamps page switches and
 * connects each designed control event to its virtual handler through the bind* methods. Each of
 * these records an "Event -> handler" line and emits handlerInvoked before the body runs. Button
 * and option actions run inside activate(), so a page switch they cause starts the settling time
 * only when the outermost handler returns. During that time isSettling() makes eventFilter and
 * commandKey drop clicks, Space and Return aimed at the new page. Return and Escape press the
 * page's flagged buttons, chosen by their left edge.
 */
#include "winWizard.h"

#include "BevelButton.h"
#include "Canvas.h"
#include "Common.h"
#include "ControlEvents.h"
#include "DeployContainer.h"
#include "InputAlias.h"
#include "ListBox.h"
#include "PagePanel.h"
#include "Pictures.h"
#include "ProgressWheel.h"
#include "Separator.h"
#include "Win32API.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleHints>
#include <QTextEdit>

#include <type_traits>

namespace ui {

namespace {

// The window instance() hands out. QPointer becomes null when the window is destroyed, so the next
// instance() call makes and opens a fresh one.
QPointer<winWizard> s_winWizard;
// Set by setFactory. While it is empty, instance() makes a plain winWizard whose handlers do
// nothing.
std::function<winWizard *()> s_factory;

// Page names in PagePanel index order, added one per page by buildWindow. The array is sized by
// pageCount, so a 29th name fails to compile. A name's position here is the index that page(),
// pageOf() and the page comments use (0 pgAdmin, 3 pgCreate, 27 pgXfer).
const char *const pageNames[winWizard::pageCount] = {
    "pgAdmin",     "pgRunServer",    "pgSimply",      "pgCreate",       "pgCreating",
    "pgListSites", "pgStopServer",   "pgStartServer", "pgRestart",      "pgDone",
    "pgRemoving",  "pgAlias",        "pgCopy",        "pgScrub",        "pgCopying",
    "pgCopyDone",  "pgExportImport", "pgExport",      "pgExportDetail", "pgExporting",
    "pgImport",    "pgImporting",    "pgOutput",      "pgShareSites",   "pgExportFile",
    "pgShare",     "pgExportXfer",   "pgXfer",
};

// Left edges of the button row: Return presses the right-hand button, Escape the left-hand one,
// where a page flags more than one.
constexpr int rightButtonLeft = 622;
// Both values are x positions in window coordinates, compared for exact equality with each flagged
// button's mapped left edge. A button moved by one pixel loses its preference.
constexpr int leftButtonLeft = 502;

// Looks at the page's push buttons whose dynamic property flag is true, that Common::isControl
// accepts and that are visible within the page. It keeps the first one, then replaces it with any
// later one whose left edge equals preferredLeft. With flagged buttons at x 502 and 622 and
// preferredLeft 622, it returns the one at 622. With a single flagged button it returns that one
// wherever it stands, and with none it returns nullptr.
QPushButton *flaggedButton(QWidget *page, const char *flag, int preferredLeft)
{
    // A null page (no current page, or an index the panel has no page for) has no buttons to
    // offer.
    if (!page)
        return nullptr;
    QPushButton *chosen = nullptr;
    for (QPushButton *b : page->findChildren<QPushButton *>()) {
        if (!b->property(flag).toBool() || !Common::isControl(b) || !b->isVisibleTo(page))
            continue;
        // Mapping to page->window() rather than to the page makes the comparison use window
        // coordinates, independent of pageOrigin.
        if (!chosen || b->mapTo(page->window(), QPoint(0, 0)).x() == preferredLeft)
            chosen = b;
    }
    return chosen;
}

} // namespace

// These steps must run in this order. watchPageSwitches and bindEvents look up controls that
// buildWindow makes. watchPageSwitches must also connect to pageChanged before bindEvents binds
// ppWiz_Change, because Qt calls slots in connection order.
winWizard::winWizard(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_factory(this)
{
    setObjectName(QStringLiteral("winWizard"));
    setWindowTitle(QStringLiteral("Wrenfieldmoor"));
    // Gives the window a title, a system menu, and minimize and close buttons but no maximize
    // button, which fits the fixed size set next.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(750, 550);
    buildWindow();
    watchPageSwitches();
    bindEvents();
}

winWizard::~winWizard()
{
    // The controls outlive this part of the window while the base class deletes them; their
    // events (a focus leaving, a selection cleared) must not reach the handlers any more.
    for (QWidget *c : controls())
        QObject::disconnect(c, nullptr, this, nullptr);
    // The ControlEvents helpers hold the bound focus, key and mouse functions, which capture this.
    // Deleting them here leaves none to run while the base destructor tears the children down.
    qDeleteAll(findChildren<ControlEvents *>());
}

winWizard *winWizard::instance()
{
    if (!s_winWizard) {
        s_winWizard = s_factory ? s_factory() : new winWizard;
        // Opening is kept out of the constructor because a virtual call there would reach only
        // winWizard's Event_Open. Here the derived object is complete, so its override runs.
        s_winWizard->open();
    }
    return s_winWizard;
}

winWizard *winWizard::existing()
{
    return s_winWizard;
}

void winWizard::setFactory(std::function<winWizard *()> factory)
{
    s_factory = std::move(factory);
}

void winWizard::open()
{
    // The m_opened guard means a second call does not repeat the opening work.
    if (m_opened)
        return;
    m_opened = true;
    Event_Open();
}

void winWizard::Event_Open()
{
    Win32API::IsToolbarWindow(this, false);
    Common::AdjustWindowsUI(this);
    // sepWiz is made at x -5 with width 710. Moving it to x 20 with its y kept makes it span 20 to
    // 730, the same columns as the page panel (20 + 710).
    sepWiz()->move(20, sepWiz()->y());
}

// infDev1 lies on the create page (3), infDev2 on the import page (20) and infDev3 on the copy
// page (12). InputAlias receives the suffix through its static setter.
void winWizard::setLocalSiteSuffix(const QString &suffix)
{
    infDev1()->setText(suffix);
    infDev2()->setText(suffix);
    infDev3()->setText(suffix);
    InputAlias::setLocalSiteSuffix(suffix);
}

QWidget *winWizard::page(int index) const
{
    // Every index gives nullptr until buildWindow has made the panel.
    return m_pages ? m_pages->page(index) : nullptr;
}

int winWizard::pageOf(const QWidget *control) const
{
    // Walks up from the control to the ancestor whose parent widget is the panel, which is the
    // page, and returns that page's index. For controls outside the panel, such as canvasHeader,
    // sepWiz and WPDeploy1, the walk reaches the top and the function returns -1.
    for (const QWidget *w = control; w; w = w->parentWidget()) {
        if (w->parentWidget() == m_pages)
            return m_pages->indexOf(const_cast<QWidget *>(w));
    }
    return -1;
}

QRect winWizard::windowGeometry(const QWidget *control) const
{
    // mapTo adds the offsets of every parent between the control and this window, so the result is
    // in window coordinates whichever page holds the control. The size is the control's own.
    return QRect(control->mapTo(this, QPoint(0, 0)), control->size());
}

void winWizard::onPage(int index)
{
    // Makes the page the parent of the factory's next controls and passes pageOrigin as that
    // parent's origin in window coordinates.
    m_factory.setParent(page(index), pageOrigin);
}

void winWizard::buildWindow()
{
    // Window-level controls use origin (0, 0), so their design positions are window coordinates.
    m_factory.setParent(this, QPoint(0, 0));
    m_pages = new PagePanel;
    m_pages->setObjectName(QStringLiteral("ppWiz"));
    // The panel sits at pageOrigin (20, 151) and reaches the window's bottom edge: 151 + 399 =
    // 550.
    m_factory.adopt(m_pages, "PagePanel", 20, 151, 710, 399).tab(2);
    // All 28 pages exist before any builder runs, because the builders place controls on the pages
    // by index.
    for (const char *name : pageNames)
        m_pages->addPage(QString::fromLatin1(name));

    buildServicePages();
    buildCreatePages();
    buildSitePages();
    buildAliasImportSharePages();
    buildExportPages();
    // The backdrops are set only after the builders have made Canvas1 and Canvas2.
    Canvas1()->setBackdrop(Pictures::picture(QStringLiteral("caution.png")));
    Canvas2()->setBackdrop(Pictures::picture(QStringLiteral("info.png")));

    // Switches back to the window for the controls outside the pages.
    m_factory.setParent(this, QPoint(0, 0));
    // At x -5 with width 760, the header overhangs both sides of the 750-wide window by 5.
    m_factory.canvas("canvasHeader", -5, 0, 760, 146).tab(0);
    canvasHeader()->setBackdrop(Pictures::picture(QStringLiteral("headLogo1.png")));
    m_factory.separator("sepWiz", -5, 498, 710, 6).tab(1);
    auto *deploy = new DeployContainer;
    deploy->setObjectName(QStringLiteral("WPDeploy1"));
    // Parked at deployParkedTop 600, below the 550-high window, so the control exists but is out
    // of view.
    m_factory.adopt(deploy, "WPDeploy", 147, deployParkedTop, 457, 118).tab(3);
    deploy->setBusy(false);
    deploy->setCancelXfer(false);
    deploy->setMaxPostSize(1048576);

    // Runs after every control is made, so the tab indexes handed to the factory cover the whole
    // window.
    m_factory.applyTabOrder();

    // Where a page flags two default buttons, only the one Return presses looks like it.
    for (int i = 0; i < pageCount; ++i) {
        QPushButton *chosen = flaggedButton(page(i), "wfmDefault", rightButtonLeft);
        // Every button on the page is reset, so a page with no flagged button ends with no default
        // button at all.
        for (QPushButton *b : page(i)->findChildren<QPushButton *>())
            b->setDefault(b == chosen);
    }
}

// --- Event bindings --------------------------------------------------------------------------

void winWizard::record(QWidget *control, const char *event, const char *handler)
{
    // Appends, so a control with several events keeps them in bind order. txtCreateSiteName, for
    // example, gets "GotFocus -> txtCreateSiteName_GotFocus", then its TextChange line, then its
    // KeyDown line.
    m_bindings[control->objectName()].append(QString::fromLatin1(event) + QLatin1String(" -> ")
                                             + QString::fromLatin1(handler));
}

std::function<void()> winWizard::invoker(const char *handler, std::function<void()> body)
{
    // The handler pointer is stored as given; the WFM_ON macros pass string literals, which live
    // for the whole program. The name is emitted before the body runs, so listeners see nested
    // handlers after the handler that started them.
    return [this, handler, body] {
        emit handlerInvoked(QString::fromLatin1(handler));
        body();
    };
}

void winWizard::watchPageSwitches()
{
    // Connected before the page panel's Change binding, so the stamp precedes the entry
    // operation of the new page, which may run for a long time and turn the event loop.
    connect(m_pages, &PagePanel::pageChanged, this, [this] {
        // A switch made inside a button or option handler is only flagged here, and activate
        // restarts the timer when the outermost handler returns.
        if (m_activations > 0) {
            m_switchedInActivation = true;
            m_settling.start();
        } else {
            // Shown by the program, not by a press the user may still be finishing.
            m_settling.invalidate();
        }
    });
    // Only buttons that exist at this point are filtered, which is why this runs after buildWindow
    // has made every page's buttons.
    for (QAbstractButton *b : m_pages->findChildren<QAbstractButton *>())
        b->installEventFilter(this);
}

void winWizard::activate(const std::function<void()> &handler)
{
    // A depth rather than a flag, because a handler may click a button or check an option in code
    // and start a nested activation. Only the end of the outermost one restarts the timer.
    ++m_activations;
    // The decrement sits in a destructor so that it runs however handler() leaves, including by an
    // exception.
    struct Done
    {
        winWizard *w;
        ~Done()
        {
            // Input queued while the handler ran is delivered only now: the new page settles
            // from here on, however long its entry operation took.
            if (--w->m_activations == 0 && w->m_switchedInActivation) {
                w->m_switchedInActivation = false;
                w->m_settling.start();
            }
        }
    } done { this };
    // Example: a Next click whose handler shows page 4 and then works for five seconds.
    // pageChanged starts the timer and sets the flag, and on return the timer starts again. The
    // second click of a double-click, delivered only now, is then dropped.
    handler();
}

bool winWizard::isSettling() const
{
    // A timer that was never started or was invalidated means no settling. With a double-click
    // interval of 400 ms, input 250 ms after the stamp is dropped and input at 450 ms goes
    // through.
    return m_settling.isValid()
        && m_settling.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

template<class Control>
void winWizard::bindAction(Control *control, const char *handler, std::function<void()> body)
{
    record(control, "Action", handler);
    // Every action runs through activate, so page switches it causes start the settling time.
    const auto run = [this, inner = invoker(handler, std::move(body))] { activate(inner); };
    if constexpr (std::is_base_of_v<QRadioButton, Control>) {
        // A radio button's Action is its becoming the chosen one, by click or by code.
        connect(control, &QRadioButton::toggled, this, [run](bool on) {
            if (on)
                run();
        });
    } else if constexpr (std::is_base_of_v<QCheckBox, Control>) {
        // A check box's Action is every change of its tick, by click or by code.
        connect(control, &QCheckBox::toggled, this, [run](bool) { run(); });
    } else {
        // clicked comes from a user click and from QAbstractButton::click(), which commandKey
        // uses, but not from setChecked or setDown.
        connect(control, &QAbstractButton::clicked, this, [run] { run(); });
    }
}

void winWizard::bindChange(QWidget *control, const char *handler, std::function<void()> body)
{
    record(control, "Change", handler);
    const auto run = invoker(handler, std::move(body));
    // Change handlers do not run through activate, so a page switch they cause invalidates the
    // settling timer. A control of any other type is recorded but never connected.
    if (auto *panel = qobject_cast<PagePanel *>(control))
        connect(panel, &PagePanel::pageChanged, this, [run] { run(); });
    else if (auto *list = qobject_cast<ListBox *>(control))
        connect(list, &QTreeWidget::itemSelectionChanged, this, [run] { run(); });
    else if (auto *combo = qobject_cast<QComboBox *>(control))
        connect(combo, &QComboBox::currentIndexChanged, this, [run] { run(); });
}

void winWizard::bindTextChange(QLineEdit *control, const char *handler, std::function<void()> body)
{
    record(control, "TextChange", handler);
    const auto run = invoker(handler, std::move(body));
    // textChanged fires on typing and on setText from code alike, so the handler also runs when
    // code fills the field.
    connect(control, &QLineEdit::textChanged, this, [run] { run(); });
}

void winWizard::bindTextChanged(QComboBox *control, const char *handler, std::function<void()> body)
{
    record(control, "TextChanged", handler);
    const auto run = invoker(handler, std::move(body));
    // currentTextChanged follows the shown text: it fires for a new current index and, in an
    // editable box, for edits.
    connect(control, &QComboBox::currentTextChanged, this, [run] { run(); });
}

void winWizard::bindGotFocus(QWidget *control, const char *handler, std::function<void()> body)
{
    record(control, "GotFocus", handler);
    // The function is stored on the control's ControlEvents helper, one per event, so binding the
    // same event again replaces the earlier function.
    ControlEvents::of(control)->gotFocus = invoker(handler, std::move(body));
}

void winWizard::bindLostFocus(QWidget *control, const char *handler, std::function<void()> body)
{
    record(control, "LostFocus", handler);
    ControlEvents::of(control)->lostFocus = invoker(handler, std::move(body));
}

void winWizard::bindKeyDown(QWidget *control, const char *handler,
                            std::function<bool(const QString &)> body)
{
    record(control, "KeyDown", handler);
    // Key and mouse handlers are wrapped here rather than by invoker, which only takes functions
    // without arguments or result. The handler's bool is passed back to ControlEvents.
    ControlEvents::of(control)->keyDown = [this, handler, body](const QString &key) {
        emit handlerInvoked(QString::fromLatin1(handler));
        return body(key);
    };
}

void winWizard::bindKeyUp(QWidget *control, const char *handler,
                          std::function<void(const QString &)> body)
{
    record(control, "KeyUp", handler);
    ControlEvents::of(control)->keyUp = [this, handler, body](const QString &key) {
        emit handlerInvoked(QString::fromLatin1(handler));
        body(key);
    };
}

void winWizard::bindMouseDown(QWidget *control, const char *handler,
                              std::function<bool(int, int)> body)
{
    record(control, "MouseDown", handler);
    ControlEvents::of(control)->mouseDown = [this, handler, body](int x, int y) {
        emit handlerInvoked(QString::fromLatin1(handler));
        return body(x, y);
    };
}

void winWizard::bindMouseUp(QWidget *control, const char *handler,
                            std::function<void(int, int)> body)
{
    record(control, "MouseUp", handler);
    ControlEvents::of(control)->mouseUp = [this, handler, body](int x, int y) {
        emit handlerInvoked(QString::fromLatin1(handler));
        body(x, y);
    };
}

void winWizard::bindCellAction(ListBox *control, const char *handler,
                               std::function<void(int, int)> body)
{
    record(control, "CellAction", handler);
    // Cell actions arrive as a list signal but do not run through activate, so a page they show
    // resets the settling timer instead of starting it.
    connect(control, &ListBox::cellAction, this, [this, handler, body](int row, int column) {
        emit handlerInvoked(QString::fromLatin1(handler));
        body(row, column);
    });
}

void winWizard::bindCellClick(ListBox *control, const char *handler,
                              std::function<bool(int, int, int, int)> body)
{
    record(control, "CellClick", handler);
    // Cell clicks use the list's single cellClickHandler member rather than a signal, because the
    // handler returns a bool to the list. A second bind replaces the first.
    control->cellClickHandler = [this, handler, body](int row, int column, int x, int y) {
        emit handlerInvoked(QString::fromLatin1(handler));
        return body(row, column, x, y);
    };
}

void winWizard::bindCancelled(DeployContainer *control, const char *handler,
                              std::function<void()> body)
{
    record(control, "Cancelled", handler);
    const auto run = invoker(handler, std::move(body));
    // Deploy results also run outside activate.
    connect(control, &DeployContainer::Cancelled, this, [run] { run(); });
}

void winWizard::bindDeployed(DeployContainer *control, const char *handler,
                             std::function<void()> body)
{
    record(control, "Deployed", handler);
    const auto run = invoker(handler, std::move(body));
    connect(control, &DeployContainer::Deployed, this, [run] { run(); });
}

// Binds <control>_<Event>: the handler's name is made from the control's and the event's, so
// the recorded name and the method called cannot drift apart.
#define WFM_ON(ctl, Event) bind##Event(ctl(), #ctl "_" #Event, [this] { ctl##_##Event(ctl()); })
// Like WFM_ON, for key events. The lambda receives the key text and returns whatever the handler
// returns; a KeyUp handler returns void, which a return statement allows.
#define WFM_ON_KEY(ctl, Event)                                                                     \
    bind##Event(ctl(), #ctl "_" #Event,                                                            \
                [this](const QString &key) { return ctl##_##Event(ctl(), key); })
// Like WFM_ON_KEY, for mouse events: the handler gets the position from ControlEvents and returns
// its result.
#define WFM_ON_MOUSE(ctl, Event)                                                                   \
    bind##Event(ctl(), #ctl "_" #Event, [this](int x, int y) { return ctl##_##Event(ctl(), x, y); })
#define WFM_ON_CELL_ACTION(ctl)                                                                    \
    bindCellAction(ctl(), #ctl "_CellAction",                                                      \
                   [this](int row, int column) { ctl##_CellAction(ctl(), row, column); })
#define WFM_ON_CELL_CLICK(ctl)                                                                     \
    bindCellClick(ctl(), #ctl "_CellClick", [this](int row, int column, int x, int y) {            \
        return ctl##_CellClick(ctl(), row, column, x, y);                                          \
    })

// Each lambda calls the accessor again when the event fires, which is a name lookup through the
// factory. It then calls the handler virtually, so the override in the class that instance() made
// is the one that runs.
void winWizard::bindEvents()
{
    // Bound after watchPageSwitches' own pageChanged connection, so ppWiz_Change runs after the
    // settling stamp.
    WFM_ON(ppWiz, Change);
    WFM_ON(WPDeploy1, Cancelled);
    WFM_ON(WPDeploy1, Deployed);
    // page 1
    WFM_ON(pbRunServerClose, Action);
    WFM_ON(pbRunServerNext, Action);
    WFM_ON_CELL_ACTION(lstPlugins1);
    WFM_ON_CELL_CLICK(lstPlugins1);
    // page 2
    WFM_ON(radioCreate, Action);
    WFM_ON(radioRemove, Action);
    WFM_ON(radioStopRestart, Action);
    WFM_ON(pbSimplyNext, Action);
    WFM_ON(pbSimplyClose, Action);
    WFM_ON(radioAlias, Action);
    WFM_ON(radioImportExport, Action);
    WFM_ON(pbSites, Action);
    // page 3
    WFM_ON(bbCreateBrowse, Action);
    WFM_ON(txtCreateSiteRoot, GotFocus);
    WFM_ON(pbCreateBack, Action);
    WFM_ON(pbCreateSite, Action);
    WFM_ON(cmbVersions, LostFocus);
    WFM_ON(txtCreateSiteName, GotFocus);
    WFM_ON(txtCreateSiteName, TextChange);
    WFM_ON_KEY(txtCreateSiteName, KeyDown);
    // page 4
    WFM_ON(pbCreatingClose, Action);
    WFM_ON(pbCreatingNext, Action);
    // page 5
    WFM_ON(pbListSitesBack, Action);
    WFM_ON(listListSites, Change);
    WFM_ON(pbListSitesAction, Action);
    WFM_ON(optRemove, Action);
    WFM_ON(optMove, Action);
    WFM_ON(optCopy, Action);
    // page 6
    WFM_ON(pbStopServerClose, Action);
    WFM_ON(pbStopServerNext, Action);
    // page 7
    WFM_ON(pbStartServerClose, Action);
    WFM_ON(pbStartServerNext, Action);
    // page 8
    WFM_ON(pbRestartBack, Action);
    WFM_ON(pbRestartNext, Action);
    WFM_ON_CELL_ACTION(lstPlugins2);
    WFM_ON_CELL_CLICK(lstPlugins2);
    // page 9
    WFM_ON(pbDoneClose, Action);
    WFM_ON(pbDoneNext, Action);
    WFM_ON_MOUSE(lblVisit, MouseUp);
    WFM_ON_MOUSE(lblVisit, MouseDown);
    // page 10
    WFM_ON(pbRemovingClose, Action);
    WFM_ON(pbRemovingNext, Action);
    // page 11
    WFM_ON(cmbWebsites, Change);
    WFM_ON(cmbWebsites, LostFocus);
    WFM_ON(pbBackAlias, Action);
    WFM_ON(pbNextAlias, Action);
    WFM_ON(btnRemoveAlias, Action);
    WFM_ON(btnAddAlias, Action);
    // page 12
    WFM_ON(txtCopySiteName, TextChange);
    WFM_ON(txtCopySiteName, GotFocus);
    WFM_ON_KEY(txtCopySiteName, KeyDown);
    WFM_ON(bbCopyBrowse, Action);
    WFM_ON(txtCopySiteRoot, GotFocus);
    WFM_ON(pbCopyBack, Action);
    WFM_ON(pbCopyNext, Action);
    // page 13
    WFM_ON(pbScrubBack, Action);
    WFM_ON(pbScrubNext, Action);
    WFM_ON(listScrubs, Change);
    WFM_ON(btnRemoveScrub, Action);
    WFM_ON(btnEditScrub, Action);
    WFM_ON(btnAddScrub, Action);
    WFM_ON(btnScrubDown, Action);
    WFM_ON(btnScrubUp, Action);
    // page 14
    WFM_ON(pbCopyingClose, Action);
    WFM_ON(pbCopyingNext, Action);
    // page 15
    WFM_ON(pbCopyDoneClose, Action);
    WFM_ON(pbDoneNext1, Action);
    WFM_ON_MOUSE(lblLink, MouseUp);
    WFM_ON_MOUSE(lblLink, MouseDown);
    // page 11's neighbours on the export road: page 16
    WFM_ON(pbExportBack, Action);
    WFM_ON(pbExportImportNext, Action);
    // page 17
    WFM_ON(pbDBBack, Action);
    WFM_ON(pbExportNext, Action);
    WFM_ON(txtExportSiteName, TextChange);
    WFM_ON(txtExportSiteName, GotFocus);
    WFM_ON_KEY(txtExportSiteName, KeyDown);
    WFM_ON(cmbExportWebsites, Change);
    WFM_ON(cmbExportWebsites, LostFocus);
    WFM_ON(cmbExportWebsites, TextChanged);
    WFM_ON(radioToServer, Action);
    // page 18
    WFM_ON(pbExportAsBack, Action);
    WFM_ON(pbExportDetailNext, Action);
    WFM_ON(txtDBName, GotFocus);
    WFM_ON_KEY(txtDBName, KeyDown);
    WFM_ON(txtDBUser, GotFocus);
    WFM_ON_KEY(txtDBUser, KeyDown);
    WFM_ON(txtDBPass, GotFocus);
    WFM_ON_KEY(txtDBPass, KeyDown);
    WFM_ON(txtDBHost, GotFocus);
    WFM_ON_KEY(txtDBHost, KeyDown);
    WFM_ON(chkFetchDetails, Action);
    WFM_ON(txtDocRoot, GotFocus);
    WFM_ON(txtDocRoot, LostFocus);
    WFM_ON_KEY(txtDocRoot, KeyDown);
    // page 19
    WFM_ON(pbExportClose, Action);
    WFM_ON(pbExportDone, Action);
    // page 20
    WFM_ON(pbImportBack, Action);
    WFM_ON(txtImportRoot, GotFocus);
    WFM_ON(txtImportSiteName, TextChange);
    WFM_ON(txtImportSiteName, GotFocus);
    WFM_ON_KEY(txtImportSiteName, KeyDown);
    WFM_ON(pbImportNext, Action);
    WFM_ON(bbImportBrowse, Action);
    WFM_ON(bbImportFileBrowse, Action);
    WFM_ON(txtImportZIP, TextChange);
    WFM_ON_MOUSE(txtImportZIP, MouseDown);
    WFM_ON_MOUSE(txtImportZIP, MouseUp);
    WFM_ON(txtImportZIP, LostFocus);
    // page 21
    WFM_ON(pbImportClose, Action);
    WFM_ON(pbImportResultNext, Action);
    // page 22
    WFM_ON(pbOutputClose, Action);
    WFM_ON_MOUSE(lblOutputFolder, MouseUp);
    WFM_ON_MOUSE(lblOutputFolder, MouseDown);
    WFM_ON(pbDoneOutput, Action);
    // page 23
    WFM_ON(pbShareSitesBack, Action);
    WFM_ON(listShareSites, Change);
    WFM_ON(pbShareSitesAction, Action);
    WFM_ON(optNoShare, Action);
    WFM_ON(optWAN, Action);
    WFM_ON(optLAN, Action);
    // page 24
    WFM_ON(pbExportDetailBack, Action);
    WFM_ON(bbExportBrowse, Action);
    WFM_ON(txtExportFolder, GotFocus);
    WFM_ON(pbExport, Action);
    WFM_ON(txtExportFile, GotFocus);
    WFM_ON(txtExportFile, LostFocus);
    WFM_ON(txtExportFile, TextChange);
    WFM_ON_KEY(txtExportFile, KeyUp);
    // page 25
    WFM_ON(pbCloseShare, Action);
    WFM_ON_MOUSE(lblShare, MouseDown);
    WFM_ON_MOUSE(lblShare, MouseUp);
    WFM_ON(pbDoneShare, Action);
    // page 26
    WFM_ON(pbDBBackXfer, Action);
    WFM_ON(pbExportNextXfer, Action);
    // page 27
    WFM_ON(pbXferCancel, Action);
    WFM_ON(pbXferNext, Action);
}

#undef WFM_ON
#undef WFM_ON_KEY
#undef WFM_ON_MOUSE
#undef WFM_ON_CELL_ACTION
#undef WFM_ON_CELL_CLICK

// --- Keyboard and closing --------------------------------------------------------------------

QPushButton *winWizard::defaultButton() const
{
    // Among the shown page's buttons flagged wfmDefault, prefers the one at x 622. Returns nullptr
    // when the page flags none.
    return flaggedButton(m_pages->currentWidget(), "wfmDefault", rightButtonLeft);
}

QPushButton *winWizard::cancelButton() const
{
    // Among buttons flagged wfmCancel, prefers the one at x 502, the left of the two button
    // positions.
    return flaggedButton(m_pages->currentWidget(), "wfmCancel", leftButtonLeft);
}

QPushButton *winWizard::returnButton() const
{
    // A focused button takes Return, as on every desktop; Return elsewhere goes to the default.
    auto *focused = qobject_cast<QPushButton *>(focusWidget());
    // Counts only a focused push button that is visible in the window and accepted by
    // Common::isControl. Focus on a field, a list or a hidden button falls through to the default
    // button.
    if (focused && focused->isVisibleTo(this) && Common::isControl(focused))
        return focused;
    return defaultButton();
}

bool winWizard::commandKey(QKeyEvent *event)
{
    // Keypad Enter carries KeypadModifier and is let through. With Shift, Ctrl or Alt held, the
    // key is not a command and goes on unhandled.
    if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier)
        return false;
    QPushButton *target = nullptr;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        target = returnButton();
    else if (event->key() == Qt::Key_Escape)
        target = cancelButton();
    if (!target)
        return false;
    // Accepted before the checks below, so a press that is dropped is also consumed here rather
    // than passed on.
    event->accept();
    // One press is one command: a held key repeats, and the page a press has just shown takes
    // nothing from the press that follows it at once.
    if (event->isAutoRepeat() || isSettling())
        return true;
    // With the button or the whole page panel disabled, the press does nothing, yet it is still
    // consumed.
    if (target->isEnabled() && m_pages->isEnabled())
        target->click();
    return true;
}

void winWizard::keyPressEvent(QKeyEvent *event)
{
    // Keys that are not commands, or that have no button on the page shown, get QWidget's default
    // handling.
    if (!commandKey(event))
        QWidget::keyPressEvent(event);
}

bool winWizard::eventFilter(QObject *watched, QEvent *event)
{
    // The page panel's buttons are watched.
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Returning true drops the event, so a press during settling never reaches the button.
        return isSettling();
    case QEvent::MouseButtonRelease:
        // A press taken before the page settled ends as it began.
        return isSettling() && !button->isDown();
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // A default button would take Return itself, past the checks of commandKey.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
            || key->key() == Qt::Key_Escape)
            return commandKey(key);
        if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Select)
            return isSettling();
        break;
    }
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Select)
            return isSettling() && !button->isDown();
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void winWizard::closeEvent(QCloseEvent *event)
{
    Event_Close();
    // The close is always accepted; Event_Close has no way to refuse it.
    event->accept();
}

} // namespace ui
