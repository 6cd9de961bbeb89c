// The wizard window against its design: every control of every page (kind, place, text, state,
// properties, bound events), the Tab order, the opening work, Return and Escape on every page,
// and the hooks through which the page flow and the operations receive the events.
#include "WizardDesignTable.h"

#include "wizard/ui/Common.h"
#include "wizard/ui/InputAlias.h"
#include "wizard/ui/winWizard.h"

#include <QAction>
#include <QCompleter>
#include <QHeaderView>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace ui;

namespace {

// Maps a widget to the kind name the design table uses. The casts are tried in order and the first
// match wins, so the project's own classes are tried before the Qt classes they may derive from.
// The deploy container reports "WPDeploy", and anything unmatched gives "?".
QString kindOf(QWidget *w)
{
    if (qobject_cast<PagePanel *>(w))
        return QStringLiteral("PagePanel");
    if (qobject_cast<DeployContainer *>(w))
        return QStringLiteral("WPDeploy");
    if (qobject_cast<Canvas *>(w))
        return QStringLiteral("Canvas");
    if (qobject_cast<ProgressWheel *>(w))
        return QStringLiteral("ProgressWheel");
    if (qobject_cast<Separator *>(w))
        return QStringLiteral("Separator");
    if (qobject_cast<BevelButton *>(w))
        return QStringLiteral("BevelButton");
    if (qobject_cast<QPushButton *>(w))
        return QStringLiteral("PushButton");
    if (qobject_cast<QCheckBox *>(w))
        return QStringLiteral("CheckBox");
    if (qobject_cast<QRadioButton *>(w))
        return QStringLiteral("RadioButton");
    if (qobject_cast<QLineEdit *>(w))
        return QStringLiteral("TextField");
    if (qobject_cast<QTextEdit *>(w))
        return QStringLiteral("TextArea");
    if (qobject_cast<QComboBox *>(w))
        return QStringLiteral("ComboBox");
    if (qobject_cast<ListBox *>(w))
        return QStringLiteral("Listbox");
    if (qobject_cast<QLabel *>(w))
        return QStringLiteral("Label");
    return QStringLiteral("?");
}

// The text the design table records: the caption of a label or of any QAbstractButton (push, check
// and radio), a field's text, a text area's plain text, or a combo box's current text. List boxes
// and other kinds give an empty string.
QString textOf(QWidget *w)
{
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *f = qobject_cast<QLineEdit *>(w))
        return f->text();
    if (auto *a = qobject_cast<QTextEdit *>(w))
        return a->toPlainText();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    return QString();
}

// Only labels and fields carry an alignment here. Every other kind counts as left-aligned, so a
// right or center mark on such a row makes designTable fail.
Qt::Alignment horizontalAlignment(QWidget *w)
{
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->alignment() & Qt::AlignHorizontal_Mask;
    if (auto *f = qobject_cast<QLineEdit *>(w))
        return f->alignment() & Qt::AlignHorizontal_Mask;
    return Qt::AlignLeft;
}

// Parses a row's other column, a ';'-separated list of bare marks and key=value pairs. For "bold;
// tip=Open it;rows=a|b" it gives bold → "", tip → "Open it" and rows → "a|b". Keys are trimmed and
// values kept as written, a part is split at its first '=' only, empty parts are skipped, and a
// repeated key keeps its last value.
QHash<QString, QString> marksOf(const QString &other)
{
    QHash<QString, QString> marks;
    for (const QString &part : other.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            marks.insert(part.trimmed(), QString());
        else
            marks.insert(part.left(eq).trimmed(), part.mid(eq + 1));
    }
    return marks;
}

// Records every handler the window runs, with the arguments some handlers get, and lets a test
// decide what the Boolean handlers answer.
class RecordingWizard : public winWizard
{
public:
    // Names of the handlers in the order they ran. Tests clear it before each step and then
    // compare the whole list or count entries.
    QStringList calls;
    // The answer of the field's KeyDown handler. true consumes the key, so it never reaches the
    // text.
    bool consumeKeys = false;
    // The answer of the link label's MouseDown. Only a true answer makes the window follow with
    // MouseUp.
    bool claimClicks = false;
    // The answer of the plug-in list's CellClick. true keeps the list from handling the click, so
    // its selection stays as it was.
    bool claimCellClicks = false;
    QWidget *lastControl = nullptr;
    QString lastKey;
    QPoint lastPoint;
    // Row and column from the last cell handler, or (-1, -1) until one has run.
    QPair<int, int> lastCell { -1, -1 };

    void pbCreateSite_Action(QPushButton *b) override { note("pbCreateSite_Action", b); }
    void txtCreateSiteName_TextChange(QLineEdit *f) override
    {
        note("txtCreateSiteName_TextChange", f);
    }
    bool txtCreateSiteName_KeyDown(QLineEdit *f, const QString &key) override
    {
        note("txtCreateSiteName_KeyDown", f);
        lastKey = key;
        return consumeKeys;
    }
    void txtCreateSiteName_GotFocus(QLineEdit *f) override
    {
        note("txtCreateSiteName_GotFocus", f);
    }
    void cmbVersions_LostFocus(QComboBox *c) override { note("cmbVersions_LostFocus", c); }
    bool lblVisit_MouseDown(QLabel *l, int x, int y) override
    {
        note("lblVisit_MouseDown", l);
        lastPoint = QPoint(x, y);
        return claimClicks;
    }
    void lblVisit_MouseUp(QLabel *l, int x, int y) override
    {
        note("lblVisit_MouseUp", l);
        lastPoint = QPoint(x, y);
    }
    void ppWiz_Change(PagePanel *p) override { note("ppWiz_Change", p); }
    void optRemove_Action(QRadioButton *r) override { note("optRemove_Action", r); }
    void chkFetchDetails_Action(QCheckBox *c) override { note("chkFetchDetails_Action", c); }
    void cmbExportWebsites_TextChanged(QComboBox *c) override
    {
        note("cmbExportWebsites_TextChanged", c);
    }
    void listListSites_Change(ListBox *l) override { note("listListSites_Change", l); }
    void lstPlugins1_CellAction(ListBox *l, int row, int column) override
    {
        note("lstPlugins1_CellAction", l);
        lastCell = { row, column };
    }
    bool lstPlugins1_CellClick(ListBox *l, int row, int column, int, int) override
    {
        note("lstPlugins1_CellClick", l);
        lastCell = { row, column };
        return claimCellClicks;
    }
    void WPDeploy1_Deployed(DeployContainer *d) override { note("WPDeploy1_Deployed", d); }
    void txtExportFile_KeyUp(QLineEdit *f, const QString &key) override
    {
        note("txtExportFile_KeyUp", f);
        lastKey = key;
    }
    void btnAddScrub_Action(BevelButton *b) override { note("btnAddScrub_Action", b); }
    void Event_Close() override { calls << QStringLiteral("Event_Close"); }

private:
    // Records the handler's name and the control it was handed, which the tests compare with the
    // expected widget.
    void note(const char *name, QWidget *control)
    {
        calls << QString::fromLatin1(name);
        lastControl = control;
    }
};

// Walks the window's focus chain once around, starting after the page panel, and returns the
// wanted names in the order they are first met. The chain covers every page, so the result equals
// the row's order only if those controls follow one another that way, and a name missing from the
// chain is missing from the result. The guard of 5000 steps ends the walk if the chain does not
// lead back to the start.
QStringList focusChainOn(winWizard &w, const QStringList &names)
{
    const QSet<QString> wanted(names.begin(), names.end());
    QStringList seen;
    QWidget *start = w.ppWiz();
    QWidget *cur = start->nextInFocusChain();
    for (int guard = 0; cur != start && guard < 5000; ++guard, cur = cur->nextInFocusChain()) {
        if (wanted.contains(cur->objectName()) && !seen.contains(cur->objectName()))
            seen << cur->objectName();
    }
    return seen;
}

} // namespace

class TestWinWizard : public QObject
{
    Q_OBJECT

private slots:
    void windowFrame()
    {
        winWizard w;
        // Minimum and maximum both equal the size, so the window cannot be resized.
        QCOMPARE(w.size(), QSize(750, 550));
        QCOMPARE(w.minimumSize(), QSize(750, 550));
        QCOMPARE(w.maximumSize(), QSize(750, 550));
        QCOMPARE(w.windowTitle(), QStringLiteral("Wrenfieldmoor"));
        QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w.ppWiz()->pageCount(), winWizard::pageCount);
        const QStringList names
            = { "pgAdmin",     "pgRunServer",    "pgSimply",      "pgCreate",       "pgCreating",
                "pgListSites", "pgStopServer",   "pgStartServer", "pgRestart",      "pgDone",
                "pgRemoving",  "pgAlias",        "pgCopy",        "pgScrub",        "pgCopying",
                "pgCopyDone",  "pgExportImport", "pgExport",      "pgExportDetail", "pgExporting",
                "pgImport",    "pgImporting",    "pgOutput",      "pgShareSites",   "pgExportFile",
                "pgShare",     "pgExportXfer",   "pgXfer" };
        // Page i must carry the i-th name. The tests below select pages by these indexes, for
        // example 3 for pgCreate and 27 for pgXfer.
        for (int i = 0; i < winWizard::pageCount; ++i)
            QCOMPARE(w.page(i)->objectName(), names.at(i));
        QCOMPARE(w.ppWiz()->value(), 0);
        // Page 0, the page selected at start, holds no controls.
        QVERIFY(w.page(0)->findChildren<QWidget *>().isEmpty());
        // Staging properties start empty, except the page after the services start.
        QVERIFY(w.fiWPSource.isEmpty() && w.fiWPSite.isEmpty() && w.sSiteName.isEmpty());
        QVERIFY(w.sSiteRoot.isEmpty() && w.sLANIP.isEmpty() && w.sWANIP.isEmpty());
        QVERIFY(w.XferURL.isEmpty() && w.XferUser.isEmpty() && w.XferPass.isEmpty());
        QVERIFY(w.session_id.isEmpty());
        QCOMPARE(w.scrubBack, 0);
        QCOMPARE(w.scrubNext, 0);
        QCOMPARE(w.updateNext, 2);
        // The deploy control's design values.
        QCOMPARE(w.WPDeploy1()->Busy(), false);
        QCOMPARE(w.WPDeploy1()->CancelXfer(), false);
        // 1048576 bytes is 1024 × 1024.
        QCOMPARE(w.WPDeploy1()->maxPostSize(), qint64(1048576));
        QVERIFY(!w.canvasHeader()->backdrop().isNull());
        QVERIFY(!w.Canvas1()->backdrop().isNull());
        QVERIFY(!w.Canvas2()->backdrop().isNull());
    }

    void everyControlIsInTheDesign()
    {
        winWizard w;
        QSet<QString> made;
        for (QWidget *c : w.controls())
            made.insert(c->objectName());
        QSet<QString> designed;
        for (const DesignRow &row : wizardDesign())
            designed.insert(QString::fromLatin1(row.name));
        // A duplicate name would make the set smaller than the list.
        QCOMPARE(made.size(), int(w.controls().size())); // names are unique
        // Checked both ways: no control is missing from the table, and no table row lacks a
        // control.
        QCOMPARE(made - designed, QSet<QString>());
        QCOMPARE(designed - made, QSet<QString>());
    }

    void designTable_data()
    {
        QTest::addColumn<int>("index");
        // One data row per design row, named after its control, so a failure names the control.
        for (int i = 0; i < wizardDesign().size(); ++i)
            QTest::newRow(wizardDesign().at(i).name) << i;
    }

    // The control as the window creates it, before the opening work changes fonts and heights.
    void designTable()
    {
        QFETCH(int, index);
        const DesignRow &row = wizardDesign().at(index);
        winWizard w;
        // QVERIFY2 prints the row's name when no control carries it.
        QWidget *c = w.control(QString::fromLatin1(row.name));
        QVERIFY2(c, row.name);
        QCOMPARE(kindOf(c), QString::fromLatin1(row.kind));
        QCOMPARE(w.pageOf(c), row.page);
        // Compared in window coordinates, since the design places controls relative to the window
        // and not to their page.
        QCOMPARE(w.windowGeometry(c), QRect(row.left, row.top, row.width, row.height));
        // A null text in the row means the text is not checked. An empty but non-null text must
        // match an empty control text.
        if (!row.text.isNull())
            QCOMPARE(textOf(c), row.text);
        // isHidden reads only the control's own flag, so the check holds even though this window
        // is never shown.
        QCOMPARE(!c->isHidden(), row.visible);
        QCOMPARE(c->isEnabled(), row.enabled);

        const QHash<QString, QString> m = marksOf(row.other);
        auto *label = qobject_cast<QLabel *>(c);
        if (label) {
            // Labels wrap when marked multiline or link, fill their background unless marked
            // transparent, and never let the user select their text.
            QCOMPARE(label->wordWrap(), m.contains("multiline") || m.contains("link"));
            QCOMPARE(label->autoFillBackground(), !m.contains("transparent"));
            QCOMPARE(label->textInteractionFlags(), Qt::NoTextInteraction);
        } else if (m.contains("transparent")) {
            // Other kinds are checked for transparency only when the row marks it.
            QVERIFY(!c->autoFillBackground());
        }
        Qt::Alignment expected = Qt::AlignLeft;
        if (m.contains("right"))
            expected = Qt::AlignRight;
        // center or link overrides right when both are given.
        if (m.contains("center") || m.contains("link"))
            expected = Qt::AlignHCenter;
        QCOMPARE(horizontalAlignment(c), expected);
        // Design font: the platform's font at 13, or the default size; bold, italic and the link
        // colour only where the design says.
        QCOMPARE(c->font().pixelSize(),
                 m.contains("size0") ? Common::defaultTextSize : Common::designTextSize);
        // Link labels are bold even without a bold mark.
        QCOMPARE(c->font().bold(), m.contains("bold") || m.contains("link"));
        QCOMPARE(c->font().italic(), m.contains("italic"));
        if (m.contains("family"))
            QCOMPARE(m.value("family"), QStringLiteral("Arial")); // stands in by Liberation Sans
        QCOMPARE(c->font().family(),
                 m.contains("family") ? Common::arialFamily() : Common::systemFamily());
        // Link labels use the colour 0x0080C0, and every other label uses black.
        if (m.contains("link"))
            QCOMPARE(c->palette().color(QPalette::WindowText), QColor(0x00, 0x80, 0xC0));
        else if (label)
            QCOMPARE(c->palette().color(QPalette::WindowText), QColor(Qt::black));
        // value() gives an empty string when there is no tip mark, so an unmarked control must
        // have no tool tip.
        QCOMPARE(c->toolTip(), m.value("tip"));

        if (auto *b = qobject_cast<QPushButton *>(c)) {
            // The design's default and cancel roles are read from the wfmDefault and wfmCancel
            // properties. A property that is absent reads as false.
            QCOMPARE(b->property("wfmDefault").toBool(), m.contains("default"));
            QCOMPARE(b->property("wfmCancel").toBool(), m.contains("cancel"));
        }
        if (qobject_cast<QCheckBox *>(c) || qobject_cast<QRadioButton *>(c))
            QCOMPARE(qobject_cast<QAbstractButton *>(c)->isChecked(), m.contains("checked"));
        if (auto *f = qobject_cast<QLineEdit *>(c)) {
            QCOMPARE(f->isReadOnly(), m.contains("readonly"));
            // Password echo is used only where the design marks it.
            QCOMPARE(f->echoMode(),
                     m.contains("password") ? QLineEdit::Password : QLineEdit::Normal);
            QVERIFY(f->hasFrame());
            QCOMPARE(f->maxLength(), 32767); // no length limit
        }
        if (auto *a = qobject_cast<QTextEdit *>(c)) {
            QCOMPARE(a->isReadOnly(), m.contains("readonly"));
            // Text areas never scroll sideways, while a vertical bar is allowed.
            QCOMPARE(a->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QVERIFY(a->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
        }
        if (auto *combo = qobject_cast<QComboBox *>(c)) {
            // Every combo box is editable, and the noauto mark picks out the ones without a
            // completer.
            QVERIFY(combo->isEditable());
            QCOMPARE(combo->completer() == nullptr, m.contains("noauto"));
            // Rows are separated by '|'. With no rows mark the split gives an empty list, so the
            // combo must start with no items.
            const QStringList rows = m.value("rows").split('|', Qt::SkipEmptyParts);
            QCOMPARE(combo->count(), int(rows.size()));
        }
        if (auto *list = qobject_cast<ListBox *>(c)) {
            // A missing columns mark reads as 0 columns through toInt().
            QCOMPARE(list->columnCount(), m.value("columns").toInt());
            QCOMPARE(list->hasHeading(), m.contains("heading"));
            // Headings are compared only when the mark is present.
            if (m.contains("headings"))
                QCOMPARE(list->headings(), m.value("headings").split('|'));
            QCOMPARE(list->columnWidths(), m.value("widths"));
            QCOMPARE(list->requiresSelection(), m.contains("requiresSel"));
            QCOMPARE(list->rowCount(), 0);
            // Every list starts empty and in single-row selection.
            QCOMPARE(list->rowSelectionType(), int(ListBox::SingleRow));
            QCOMPARE(list->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff,
                     m.contains("hscroll"));
            // The resizable mark is checked on the header section of column 0 only.
            QCOMPARE(list->header()->sectionResizeMode(0) == QHeaderView::Interactive,
                     m.contains("resizable"));
        }
        if (qobject_cast<BevelButton *>(c))
            QCOMPARE(c->focusPolicy(), Qt::NoFocus);

        // Events are trimmed and both lists sorted, so their order in the table does not matter,
        // but each must be bound the same number of times.
        QStringList events = row.events.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &e : events)
            e = e.trimmed();
        QStringList bound = w.bindings(QString::fromLatin1(row.name));
        events.sort();
        bound.sort();
        QCOMPARE(bound, events);
    }

    void tabOrder_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("order");
        // One data row for each page that has a tab order in the table.
        for (const TabOrderRow &row : wizardTabOrder())
            QTest::newRow(qPrintable(QStringLiteral("page %1").arg(row.page)))
                << row.page << row.order;
    }

    void tabOrder()
    {
        QFETCH(int, page);
        QFETCH(QStringList, order);
        winWizard w;
        // Only the relative order of the listed controls is checked; other controls may sit
        // between them in the chain.
        QCOMPARE(focusChainOn(w, order), order);
        // Labels, canvases, wheels and bevel buttons never take the focus.
        for (QWidget *c : w.page(page)->findChildren<QWidget *>()) {
            if (qobject_cast<QLabel *>(c) || qobject_cast<BevelButton *>(c)
                || qobject_cast<Canvas *>(c) || qobject_cast<ProgressWheel *>(c))
                QVERIFY2(!(c->focusPolicy() & Qt::TabFocus), qPrintable(c->objectName()));
        }
    }

    // Opening: every control gets its run-time font, the push buttons their height, the
    // separator moves under the page panel and the deploy control stays parked out of sight.
    void openingWork()
    {
        winWizard w;
        // Constructing the window does not run the opening work.
        QVERIFY(!w.isOpened());
        w.open();
        QVERIFY(w.isOpened());
        for (const DesignRow &row : wizardDesign()) {
            QWidget *c = w.control(QString::fromLatin1(row.name));
            const QString name = c->objectName();
            const QRect g = w.windowGeometry(c);
            // Any control whose name starts with pb counts as a push button and gets a height of
            // 24. Every other control keeps its design height.
            const bool pb = name.startsWith(QLatin1String("pb"));
            // The separator is the only control that moves, to 20, 498, 710 wide and 6 high.
            if (QLatin1String(row.name) == QLatin1String("sepWiz"))
                QCOMPARE(g, QRect(20, 498, 710, 6));
            else
                QCOMPARE(g, QRect(row.left, row.top, row.width, pb ? 24 : row.height));
            const QString kind = kindOf(c);
            // These kinds take uiFamily(). Bevel buttons must end on some other family, and the
            // remaining kinds are not checked.
            const bool uiFont = pb || kind == "Label" || kind == "CheckBox" || kind == "RadioButton"
                || kind == "TextField" || kind == "TextArea" || kind == "ComboBox"
                || kind == "Listbox";
            if (uiFont)
                QCOMPARE(c->font().family(), Common::uiFamily());
            else if (kind == "BevelButton")
                QVERIFY(c->font().family() != Common::uiFamily());
            // Labels are bold unless their name starts with inf.
            if (kind == "Label")
                QCOMPARE(c->font().bold(), !name.startsWith(QLatin1String("inf")));
            // Opening leaves sizes alone: size0 rows keep the default size and the rest keep the
            // design size.
            const bool size0 = marksOf(row.other).contains("size0");
            QCOMPARE(c->font().pixelSize(),
                     size0 ? Common::defaultTextSize : Common::designTextSize);
        }
        // btnScrubUp is the exception among bevel buttons, with arialFamily() and a height of 22.
        QCOMPARE(w.btnScrubUp()->font().family(), Common::arialFamily());
        QCOMPARE(w.btnScrubUp()->height(), 22);
        QVERIFY(w.windowType() != Qt::Tool);
        // Parked below the window: visible as a control, outside what anybody sees.
        QVERIFY(!w.WPDeploy1()->isHidden());
        // The control is not hidden, yet its geometry does not touch the window's rectangle.
        QVERIFY(!w.rect().intersects(w.WPDeploy1()->geometry()));
        w.open(); // the opening work runs once
        QCOMPARE(w.sepWiz()->x(), 20);
    }

    // Only the selected page's controls are visible; the deploy control lies above the page it
    // is moved onto.
    void pagesShowTheirOwnControls()
    {
        winWizard w;
        w.open();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Page 3 is pgCreate and page 4 is pgCreating, per the names list in windowFrame.
        w.ppWiz()->setValue(3);
        QVERIFY(w.txtCreateSiteName()->isVisible());
        QVERIFY(!w.pbCreatingClose()->isVisible());
        QVERIFY(!w.chkCreating1()->isVisible());
        w.ppWiz()->setValue(4);
        QVERIFY(w.pbCreatingClose()->isVisible());
        QVERIFY(!w.chkCreating1()->isVisible()); // hidden by its own design
        QVERIFY(w.infCreating2()->isVisible());
        // Page 27 is pgXfer. Moving the deploy control to deployShownTop brings it fully inside
        // the window.
        w.ppWiz()->setValue(27);
        w.WPDeploy1()->move(w.WPDeploy1()->x(), winWizard::deployShownTop);
        QVERIFY(w.rect().contains(w.WPDeploy1()->geometry()));
        QVERIFY(w.WPDeploy1()->isVisible());
        // Disabling the page panel disables every page's controls at once.
        w.ppWiz()->setEnabled(false);
        QVERIFY(!w.pbXferCancel()->isEnabled());
        w.ppWiz()->setEnabled(true);
        QVERIFY(w.pbXferCancel()->isEnabled());
    }

    void returnAndEscape_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("onReturn");
        QTest::addColumn<QString>("onEscape");
        // Each tuple gives a page, the handler Return must run and the handler Escape must run. An
        // empty name means the key runs no handler. Page 0 has no controls and no row.
        const QList<std::tuple<int, const char *, const char *>> rows = {
            { 1, "pbRunServerNext_Action", "pbRunServerClose_Action" },
            { 2, "pbSimplyNext_Action", "pbSimplyClose_Action" },
            { 3, "pbCreateSite_Action", "pbCreateBack_Action" },
            { 4, "", "" }, // both buttons disabled until the operation ends
            { 5, "pbListSitesBack_Action", "" }, // Back is the default; no cancel button
            { 6, "", "" },
            { 7, "", "" },
            { 8, "pbRestartNext_Action", "" }, // Back is neither
            { 9, "pbDoneNext_Action", "pbDoneClose_Action" },
            { 10, "", "" },
            { 11, "pbNextAlias_Action", "pbBackAlias_Action" },
            { 12, "pbCopyNext_Action", "pbCopyBack_Action" },
            { 13, "pbScrubNext_Action", "pbScrubBack_Action" },
            { 14, "", "" },
            { 15, "pbDoneNext1_Action", "pbCopyDoneClose_Action" },
            { 16, "pbExportImportNext_Action", "pbExportBack_Action" },
            { 17, "pbExportNext_Action", "" }, // two default buttons: Return presses Next
            { 18, "pbExportDetailNext_Action", "" },
            { 19, "", "" },
            { 20, "", "pbImportBack_Action" }, // Next disabled until an archive and a name
            { 21, "", "" },
            { 22, "pbDoneOutput_Action", "pbOutputClose_Action" },
            { 23, "pbShareSitesBack_Action", "" },
            { 24, "pbExport_Action", "pbExportDetailBack_Action" },
            { 25, "pbDoneShare_Action", "pbCloseShare_Action" },
            { 26, "pbExportNextXfer_Action", "" },
            { 27, "", "pbXferCancel_Action" },
        };
        for (const auto &[page, ret, esc] : rows)
            QTest::newRow(qPrintable(QStringLiteral("page %1").arg(page)))
                << page << QString::fromLatin1(ret) << QString::fromLatin1(esc);
    }

    void returnAndEscape()
    {
        QFETCH(int, page);
        QFETCH(QString, onReturn);
        QFETCH(QString, onEscape);
        winWizard w;
        w.open();
        w.ppWiz()->setValue(page);
        // Spies on handlerInvoked, whose first argument is the name of the handler run.
        QSignalSpy spy(&w, &winWizard::handlerInvoked);
        QTest::keyClick(&w, Qt::Key_Return);
        // At most one handler per key: the first emission is compared, and the spy must then be
        // empty.
        QCOMPARE(spy.isEmpty() ? QString() : spy.takeFirst().at(0).toString(), onReturn);
        QVERIFY(spy.isEmpty());
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(spy.isEmpty() ? QString() : spy.takeFirst().at(0).toString(), onEscape);
        QVERIFY(spy.isEmpty());
    }

    // Return typed in a field reaches the page's default button; once the operation enables the
    // progress page's buttons, Return and Escape work there too.
    void returnFromAFieldAndOnEnabledProgressPages()
    {
        RecordingWizard w;
        w.open();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Return typed in the field must reach pbCreateSite_Action, the same handler Return on the
        // window reaches on this page.
        w.ppWiz()->setValue(3);
        w.txtCreateSiteName()->setFocus();
        QTest::keyClick(w.txtCreateSiteName(), Qt::Key_Return);
        QVERIFY(w.calls.contains("pbCreateSite_Action"));

        w.ppWiz()->setValue(4);
        // Page 4's buttons start disabled, and there Return and Escape run nothing. Enabling both
        // from code lets the keys reach them.
        w.pbCreatingNext()->setEnabled(true);
        w.pbCreatingClose()->setEnabled(true);
        QSignalSpy spy(&w, &winWizard::handlerInvoked);
        QTest::keyClick(&w, Qt::Key_Return);
        QTest::keyClick(&w, Qt::Key_Escape);
        // Exactly one handler per key: Next for Return and Close for Escape.
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("pbCreatingNext_Action"));
        QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("pbCreatingClose_Action"));
    }

    void handlersReceiveTheirEvents()
    {
        RecordingWizard w;
        w.open();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The focus handlers and key events need the window to be active, and QTRY waits until it
        // is.
        QTRY_VERIFY(w.isActiveWindow());

        // Page change, also when code selects the page.
        w.calls.clear();
        w.ppWiz()->setValue(3);
        // value(0) checks only the first call; other handlers may follow the page change.
        QCOMPARE(w.calls.value(0), QStringLiteral("ppWiz_Change"));
        w.calls.clear();
        // lastControl survives the clear, so the panel can still be checked after it.
        QCOMPARE(w.lastControl, w.ppWiz());

        // A click on a push button hands the button to its handler.
        QTest::mouseClick(w.pbCreateSite(), Qt::LeftButton);
        QCOMPARE(w.calls, QStringList { "pbCreateSite_Action" });
        QCOMPARE(w.lastControl, w.pbCreateSite());
        w.calls.clear();

        // Focus, keys and text changes of a field.
        w.txtCreateSiteName()->setFocus();
        QTRY_VERIFY(w.txtCreateSiteName()->hasFocus());
        QVERIFY(w.calls.contains("txtCreateSiteName_GotFocus"));
        w.txtCreateSiteName()->setText(QString());
        // Cleared after setText, so only the typed keys are counted, whatever handlers setText
        // itself raised.
        w.calls.clear();
        QTest::keyClicks(w.txtCreateSiteName(), QStringLiteral("ab"));
        QCOMPARE(w.txtCreateSiteName()->text(), QStringLiteral("ab"));
        // Each typed character gives one KeyDown and one TextChange.
        QCOMPARE(w.calls.count("txtCreateSiteName_KeyDown"), 2);
        QCOMPARE(w.calls.count("txtCreateSiteName_TextChange"), 2);
        // The key arrives as its text, here that of the second character.
        QCOMPARE(w.lastKey, QStringLiteral("b"));
        // A key-down handler that answers true consumes the key.
        w.consumeKeys = true;
        QTest::keyClick(w.txtCreateSiteName(), Qt::Key_C);
        // With a true answer the C never reaches the field, so the text stays "ab".
        QCOMPARE(w.txtCreateSiteName()->text(), QStringLiteral("ab"));
        w.consumeKeys = false;

        // Leaving the blueprint combo box raises its LostFocus.
        w.cmbVersions()->setFocus();
        QTRY_VERIFY(w.cmbVersions()->hasFocus());
        w.calls.clear();
        w.txtCreateSiteName()->setFocus();
        // LostFocus comes when the focus moves on, which can be after setFocus returns, hence
        // QTRY.
        QTRY_VERIFY(w.calls.contains("cmbVersions_LostFocus"));

        // A click on a link label: MouseUp follows only a claimed MouseDown.
        w.ppWiz()->setValue(9);
        // Page 9 is pgDone, which holds lblVisit.
        w.calls.clear();
        QTest::mouseClick(w.lblVisit(), Qt::LeftButton, {}, QPoint(30, 10));
        // The MouseDown was not claimed, so the window runs MouseDown only.
        QCOMPARE(w.calls, QStringList { "lblVisit_MouseDown" });
        w.claimClicks = true;
        w.calls.clear();
        QTest::mouseClick(w.lblVisit(), Qt::LeftButton, {}, QPoint(31, 12));
        QCOMPARE(w.calls, (QStringList { "lblVisit_MouseDown", "lblVisit_MouseUp" }));
        // The coordinates are the click's position within the label.
        QCOMPARE(w.lastPoint, QPoint(31, 12));

        // Radio buttons act when they become the chosen one; check boxes on every change.
        w.calls.clear();
        w.optRemove()->setChecked(true);
        // The second setChecked(true) changes nothing and raises nothing. Choosing optCopy makes
        // optRemove lose the choice, which raises no optRemove_Action either.
        w.optRemove()->setChecked(true);
        w.optCopy()->setChecked(true);
        QCOMPARE(w.calls, QStringList { "optRemove_Action" });
        w.calls.clear();
        w.chkFetchDetails()->setChecked(true);
        w.chkFetchDetails()->setChecked(false);
        // Check boxes act on both ticking and clearing, so two changes give two calls.
        QCOMPARE(w.calls.count("chkFetchDetails_Action"), 2);

        // The combo box's text and the list's selection.
        w.calls.clear();
        // setEditText on the editable combo changes its text and raises TextChanged.
        w.cmbExportWebsites()->addItem(QStringLiteral("blog.test"));
        w.cmbExportWebsites()->setEditText(QStringLiteral("shop.test"));
        QVERIFY(w.calls.contains("cmbExportWebsites_TextChanged"));
        w.calls.clear();
        w.listListSites()->addRow({ QStringLiteral("blog.test"), QStringLiteral("/srv/blog") });
        // A selection made from code raises Change too.
        w.listListSites()->setListIndex(0);
        QVERIFY(w.calls.contains("listListSites_Change"));

        // A bevel button.
        w.ppWiz()->setValue(13);
        // Page 13 is pgScrub, which holds btnAddScrub.
        w.calls.clear();
        QTest::mouseClick(w.btnAddScrub(), Qt::LeftButton);
        QCOMPARE(w.calls, QStringList { "btnAddScrub_Action" });

        // The deploy control's events.
        w.calls.clear();
        // The signal is emitted directly, and the window forwards it to WPDeploy1_Deployed.
        emit w.WPDeploy1()->Deployed();
        QCOMPARE(w.calls, QStringList { "WPDeploy1_Deployed" });

        // Key-up of the export file name.
        w.ppWiz()->setValue(24);
        // Page 24 is pgExportFile.
        w.txtExportFile()->setFocus();
        QTRY_VERIFY(w.txtExportFile()->hasFocus());
        w.calls.clear();
        QTest::keyClick(w.txtExportFile(), Qt::Key_X);
        // One key click gives exactly one KeyUp and no other recorded handler.
        QCOMPARE(w.calls, QStringList { "txtExportFile_KeyUp" });
        QCOMPARE(w.lastKey, QStringLiteral("x"));
    }

    // CellAction follows the user's tick only; CellClick may keep the list from handling the
    // click.
    void plugInListCells()
    {
        RecordingWizard w;
        w.open();
        // Page 1 is pgRunServer, which holds lstPlugins1.
        w.ppWiz()->setValue(1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ListBox *list = w.lstPlugins1();
        // Column 0 becomes a check-box column before any rows are added.
        list->setColumnCheckable(0, true);
        list->addRow({ QStringLiteral("query-monitor"), QStringLiteral("Ver. 3.12.3") });
        list->addRow({ QStringLiteral("debug-bar [must use]"), QStringLiteral("Ver. 1.1.4") });
        list->setCellCheck(1, 0, true); // from code: no CellAction
        QVERIFY(!w.calls.contains("lstPlugins1_CellAction"));
        // The tick set from code still takes effect.
        QVERIFY(list->cellCheck(1, 0));

        // The user ticks row 0 by clicking its check box.
        const QRect cell = list->visualRect(list->model()->index(0, 0));
        QStyleOptionButton opt;
        // Clicks 8 pixels in from the cell's left edge at mid-height, aiming at column 0's check
        // box.
        const QPoint box(cell.left() + 8, cell.center().y());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box);
        // The user's click raises both CellClick and CellAction for cell (0, 0), and the box ends
        // up ticked.
        QVERIFY(w.calls.contains("lstPlugins1_CellClick"));
        QVERIFY(w.calls.contains("lstPlugins1_CellAction"));
        QCOMPARE(w.lastCell, qMakePair(0, 0));
        QVERIFY(list->cellCheck(0, 0));

        // A claimed cell click leaves the selection alone.
        w.claimCellClicks = true;
        // Row 0 is selected from code first. An unchanged index then shows that the list did not
        // handle the claimed click on cell (1, 1).
        list->setListIndex(0);
        const QRect other = list->visualRect(list->model()->index(1, 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, other.center());
        QCOMPARE(list->listIndex(), 0);
        QCOMPARE(w.lastCell, qMakePair(1, 1));
    }

    void listBoxRules()
    {
        winWizard w;
        w.open();
        // Page 5 is pgListSites.
        w.ppWiz()->setValue(5);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ListBox *sites = w.listListSites();
        sites->addRow({ QStringLiteral("blog.test"), QStringLiteral("/srv/blog") });
        sites->addRow({ QStringLiteral("shop.test"), QStringLiteral("[Not Found]") });
        const QPoint row0 = sites->visualRect(sites->model()->index(0, 0)).center();
        const QPoint row1 = sites->visualRect(sites->model()->index(1, 0)).center();
        QTest::mouseClick(sites->viewport(), Qt::LeftButton, {}, row0);
        QCOMPARE(sites->selectedRows(), QList<int> { 0 });
        // Once a row is chosen a row stays chosen (RequiresSelection).
        QTest::mouseClick(sites->viewport(), Qt::LeftButton, Qt::ControlModifier, row0);
        QCOMPARE(sites->selectedRows(), QList<int> { 0 });
        // The remove option lets Ctrl+click add rows.
        sites->setRowSelectionType(ListBox::MultipleRows);
        QTest::mouseClick(sites->viewport(), Qt::LeftButton, Qt::ControlModifier, row1);
        QCOMPARE(sites->selectedRows(), (QList<int> { 0, 1 }));
        // Back in single-row selection, the list keeps only one of the two selected rows.
        sites->setRowSelectionType(ListBox::SingleRow);
        QCOMPARE(sites->selectedRows().size(), 1);
        // Column widths given in percent follow the list's width.
        sites->setColumnWidths(QStringLiteral("35%,65%"));
        const int inner = sites->viewport()->width();
        // With a 400-pixel viewport, column 0 must be 140 and both columns together 400, each
        // within one pixel to allow for rounding.
        QVERIFY(qAbs(sites->columnWidth(0) - inner * 35 / 100) <= 1);
        QVERIFY(qAbs(sites->columnWidth(0) + sites->columnWidth(1) - inner) <= 1);

        // The aliases list may be left without a chosen row.
        w.ppWiz()->setValue(11);
        // Page 11 is pgAlias.
        ListBox *aliases = w.lstAliases();
        aliases->addRow({ QStringLiteral("news.blog.test") });
        const QPoint a0 = aliases->visualRect(aliases->model()->index(0, 0)).center();
        QTest::mouseClick(aliases->viewport(), Qt::LeftButton, {}, a0);
        QCOMPARE(aliases->listIndex(), 0);
        QTest::mouseClick(aliases->viewport(), Qt::LeftButton, Qt::ControlModifier, a0);
        // Ctrl+click on the chosen row clears the choice, and listIndex gives -1 when no row is
        // chosen.
        QCOMPARE(aliases->listIndex(), -1);
        // Tags kept with rows and cells.
        aliases->setRowTag(0, QStringLiteral("row"));
        aliases->setCellTag(0, 0, QStringLiteral("cell"));
        QCOMPARE(aliases->rowTag(0).toString(), QStringLiteral("row"));
        QCOMPARE(aliases->cellTag(0, 0).toString(), QStringLiteral("cell"));
    }

    // The live database password is a secret: bullets, with a button that shows it on request.
    void livePasswordIsMaskedWithAWayToReveal()
    {
        winWizard w;
        QLineEdit *pass = w.txtDBPass();
        pass->setText(QStringLiteral("s3cret"));
        QCOMPARE(pass->echoMode(), QLineEdit::Password);
        // Under Password echo the displayed text differs from the stored text.
        QVERIFY(pass->displayText() != pass->text());
        // The reveal button is an action named revealPassword, owned by the field.
        auto *reveal = pass->findChild<QAction *>(QStringLiteral("revealPassword"));
        QVERIFY(reveal);
        // Each trigger toggles the echo mode, here to Normal and then back to Password.
        reveal->trigger();
        QCOMPARE(pass->echoMode(), QLineEdit::Normal);
        QCOMPARE(pass->displayText(), QStringLiteral("s3cret"));
        reveal->trigger();
        QCOMPARE(pass->echoMode(), QLineEdit::Password);
    }

    void localSiteSuffix()
    {
        winWizard w;
        // One call updates the three suffix labels and the suffix the alias dialog shares.
        w.setLocalSiteSuffix(QStringLiteral(".dev.cc"));
        QCOMPARE(w.infDev1()->text(), QStringLiteral(".dev.cc"));
        QCOMPARE(w.infDev2()->text(), QStringLiteral(".dev.cc"));
        QCOMPARE(w.infDev3()->text(), QStringLiteral(".dev.cc"));
        QCOMPARE(InputAlias::localSiteSuffix(), QStringLiteral(".dev.cc"));
        // The lead texts keep the suffix they were written with.
        QVERIFY(w.lblCreate()->text().contains(QStringLiteral(".test (dot TEST)")));
        // Set back to .test, because the suffix is static and shared with the other slots.
        InputAlias::setLocalSiteSuffix(QStringLiteral(".test"));
    }

    // The one window is made by the installed factory, opened once and returned from then on.
    void instanceUsesTheFactory()
    {
        int made = 0;
        // The factory counts how many windows it builds.
        winWizard::setFactory([&made] {
            ++made;
            return new RecordingWizard;
        });
        // No window exists before the first instance() call.
        QVERIFY(!winWizard::existing());
        winWizard *w = winWizard::instance();
        QVERIFY(dynamic_cast<RecordingWizard *>(w));
        // instance() runs the opening work before it returns.
        QVERIFY(w->isOpened());
        QCOMPARE(winWizard::instance(), w);
        // The second instance() returned the same window without calling the factory again.
        QCOMPARE(made, 1);
        // Deleting the window leaves no existing window behind.
        delete w;
        QVERIFY(!winWizard::existing());
        // The factory is removed again, so it does not outlive this slot.
        winWizard::setFactory(nullptr);
    }
};

QTEST_MAIN(TestWinWizard)
#include "TestWinWizard.moc"
