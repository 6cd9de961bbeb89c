/*
 * Builds the controls of a window from design rows, then styles each one through a chained
 * ControlDesign. ControlFactory::add is the path every maker shares: it parents the control,
 * converts window coordinates into the current parent's, sets the design font, records a creation
 * sequence and a default tab index, and registers the control in a list and a name table.
 * ControlDesign setters act only when the widget is of the kind they fit, so any setter may be
 * chained on any control. applyTabOrder must run after all controls and their tab() calls, since
 * it reads the tab index properties.
 */
#include "ControlFactory.h"

#include "BevelButton.h"
#include "Canvas.h"
#include "Common.h"
#include "ListBox.h"
#include "ProgressWheel.h"
#include "Separator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

#include <algorithm>

namespace ui {

namespace {

// Dynamic properties on each control: the tab index read by applyTabOrder and the creation
// position set by add.
constexpr const char *tabIndexProperty = "wfmTabIndex";
constexpr const char *sequenceProperty = "wfmSequence";
// Given to controls with no tab() call, so they follow every control whose index is below 1000, in
// creation order.
constexpr int unlistedTabIndex = 1000;

void setTextColor(QWidget *w, const QColor &color)
{
    // All three text roles are set, so one call colours labels, editable text and button captions
    // alike.
    QPalette pal = w->palette();
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        pal.setColor(role, color);
    w->setPalette(pal);
}

void setAlignment(QWidget *w, Qt::Alignment horizontal)
{
    if (auto *label = qobject_cast<QLabel *>(w)) {
        // Wrapped text starts at the top and a single line stays vertically centred; multiline()
        // follows the same rule.
        const Qt::Alignment vertical = label->wordWrap() ? Qt::AlignTop : Qt::AlignVCenter;
        label->setAlignment(horizontal | vertical);
    } else if (auto *field = qobject_cast<QLineEdit *>(w)) {
        field->setAlignment(horizontal | Qt::AlignVCenter);
    } else if (auto *area = qobject_cast<QTextEdit *>(w)) {
        area->setAlignment(horizontal);
    }
}

} // namespace

// --- ControlDesign ---------------------------------------------------------------------------

ControlDesign &ControlDesign::right()
{
    setAlignment(m_widget, Qt::AlignRight);
    return *this;
}

ControlDesign &ControlDesign::center()
{
    setAlignment(m_widget, Qt::AlignHCenter);
    return *this;
}

ControlDesign &ControlDesign::multiline()
{
    if (auto *label = qobject_cast<QLabel *>(m_widget)) {
        label->setWordWrap(true);
        // The horizontal bits are kept, so right() or center() called before or after this one
        // still hold.
        label->setAlignment((label->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
    }
    return *this;
}

ControlDesign &ControlDesign::transparent()
{
    m_widget->setAutoFillBackground(false);
    return *this;
}

ControlDesign &ControlDesign::hidden()
{
    m_widget->setVisible(false);
    return *this;
}

ControlDesign &ControlDesign::disabled()
{
    m_widget->setEnabled(false);
    return *this;
}

ControlDesign &ControlDesign::bold()
{
    QFont f = m_widget->font();
    f.setBold(true);
    m_widget->setFont(f);
    return *this;
}

ControlDesign &ControlDesign::italic()
{
    QFont f = m_widget->font();
    f.setItalic(true);
    m_widget->setFont(f);
    return *this;
}

ControlDesign &ControlDesign::defaultSize()
{
    QFont f = m_widget->font();
    f.setPixelSize(Common::defaultTextSize);
    m_widget->setFont(f);
    return *this;
}

ControlDesign &ControlDesign::family(const QString &family)
{
    QFont f = m_widget->font();
    f.setFamily(family);
    m_widget->setFont(f);
    return *this;
}

ControlDesign &ControlDesign::textColor(QRgb rgb)
{
    setTextColor(m_widget, QColor(rgb));
    return *this;
}

ControlDesign &ControlDesign::tip(const QString &text)
{
    m_widget->setToolTip(text);
    return *this;
}

ControlDesign &ControlDesign::readOnly()
{
    if (auto *field = qobject_cast<QLineEdit *>(m_widget))
        field->setReadOnly(true);
    else if (auto *area = qobject_cast<QTextEdit *>(m_widget))
        area->setReadOnly(true);
    return *this;
}

ControlDesign &ControlDesign::defaultButton()
{
    // Only a push button gets the toolkit's default flag; the wfmDefault property is set on every
    // control this is called on.
    if (auto *button = qobject_cast<QPushButton *>(m_widget))
        button->setDefault(true);
    m_widget->setProperty("wfmDefault", true);
    return *this;
}

ControlDesign &ControlDesign::cancelButton()
{
    m_widget->setProperty("wfmCancel", true);
    return *this;
}

ControlDesign &ControlDesign::checked(bool on)
{
    if (auto *button = qobject_cast<QAbstractButton *>(m_widget))
        button->setChecked(on);
    return *this;
}

ControlDesign &ControlDesign::autoComplete(bool on)
{
    if (auto *combo = qobject_cast<QComboBox *>(m_widget)) {
        // Turning it off drops the completer; turning it on makes one only when none exists, so
        // repeated calls never stack completers.
        if (!on) {
            combo->setCompleter(nullptr);
        } else if (!combo->completer()) {
            // The completer reads the combo's own model, so rows added later by rows() complete
            // too, case-insensitively and inline in the field.
            auto *completer = new QCompleter(combo->model(), combo);
            completer->setCaseSensitivity(Qt::CaseInsensitive);
            completer->setCompletionMode(QCompleter::InlineCompletion);
            combo->setCompleter(completer);
        }
    }
    return *this;
}

ControlDesign &ControlDesign::rows(const QStringList &rows)
{
    if (auto *combo = qobject_cast<QComboBox *>(m_widget)) {
        combo->clear();
        combo->addItems(rows);
        combo->setCurrentIndex(rows.isEmpty() ? -1 : 0);
    }
    return *this;
}

ControlDesign &ControlDesign::columns(int count)
{
    if (auto *list = qobject_cast<ListBox *>(m_widget))
        list->setColumnCount(count);
    return *this;
}

ControlDesign &ControlDesign::headings(const QStringList &headings)
{
    if (auto *list = qobject_cast<ListBox *>(m_widget)) {
        list->setHeadings(headings);
        // Setting headings also switches the heading on, so no separate call is needed.
        list->setHasHeading(true);
    }
    return *this;
}

ControlDesign &ControlDesign::columnWidths(const QString &widths)
{
    if (auto *list = qobject_cast<ListBox *>(m_widget))
        list->setColumnWidths(widths);
    return *this;
}

ControlDesign &ControlDesign::requiresSelection(bool on)
{
    if (auto *list = qobject_cast<ListBox *>(m_widget))
        list->setRequiresSelection(on);
    return *this;
}

ControlDesign &ControlDesign::horizontalScrollBar(bool on)
{
    if (auto *list = qobject_cast<ListBox *>(m_widget))
        list->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    return *this;
}

ControlDesign &ControlDesign::resizableColumns(bool on)
{
    if (auto *list = qobject_cast<ListBox *>(m_widget))
        list->header()->setSectionResizeMode(on ? QHeaderView::Interactive : QHeaderView::Fixed);
    return *this;
}

ControlDesign &ControlDesign::focusRing(bool on)
{
    // The Qt attribute controls the macOS focus frame, and the property keeps the same flag on the
    // widget.
    m_widget->setAttribute(Qt::WA_MacShowFocusRect, on);
    m_widget->setProperty("wfmFocusRing", on);
    return *this;
}

ControlDesign &ControlDesign::tab(int index)
{
    // add has already stored the default index by this point, so this call replaces it.
    m_widget->setProperty(tabIndexProperty, index);
    return *this;
}

ControlDesign &ControlDesign::link()
{
    multiline();
    center();
    bold();
    return textColor(qRgb(0x00, 0x80, 0xC0));
}

// --- ControlFactory --------------------------------------------------------------------------

ControlFactory::ControlFactory(QWidget *window)
    : m_parent(window)
{ }

void ControlFactory::setParent(QWidget *parent, QPoint origin)
{
    m_parent = parent;
    // Subtracted from every later position: with origin (20, 40), a control designed at (92, 350)
    // lands at (72, 310) in its parent.
    m_origin = origin;
}

ControlDesign ControlFactory::add(QWidget *control, const char *kind, const char *name, int left,
                                  int top, int width, int height)
{
    control->setParent(m_parent);
    control->setObjectName(QString::fromLatin1(name));
    Common::markControl(control, kind);
    control->setGeometry(left - m_origin.x(), top - m_origin.y(), width, height);
    // Every control starts from the system family at the design size; defaultSize() replaces that
    // size later.
    QFont font(Common::systemFamily());
    font.setPixelSize(Common::designTextSize);
    control->setFont(font);
    // The count before appending, so the first control gets 0, the second 1 and so on.
    control->setProperty(sequenceProperty, int(m_controls.size()));
    // An adopted control may already carry a tab index; only a control without one gets 1000.
    if (!control->property(tabIndexProperty).isValid())
        control->setProperty(tabIndexProperty, unlistedTabIndex);
    m_controls.append(control);
    // A second control with the same name replaces the first here, so control() finds the later
    // one while controls() keeps both.
    m_byName.insert(control->objectName(), control);
    return ControlDesign(control);
}

ControlDesign ControlFactory::adopt(QWidget *control, const char *kind, int left, int top,
                                    int width, int height)
{
    // The byte array keeps the Latin-1 name alive until add has copied it back into the object
    // name.
    const QByteArray name = control->objectName().toLatin1();
    return add(control, kind, name.constData(), left, top, width, height);
}

ControlDesign ControlFactory::label(const char *name, int left, int top, int width, int height,
                                    const QString &text)
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setAutoFillBackground(true); // opaque unless the design says transparent
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    setTextColor(label, Qt::black);
    return add(label, "Label", name, left, top, width, height);
}

ControlDesign ControlFactory::pushButton(const char *name, int left, int top, int width, int height,
                                         const QString &text)
{
    auto *button = new QPushButton;
    button->setText(text);
    // Off, so that focusing a button does not make it the Return target; only defaultButton()
    // chooses one.
    button->setAutoDefault(false);
    return add(button, "PushButton", name, left, top, width, height);
}

ControlDesign ControlFactory::bevelButton(const char *name, int left, int top, int width,
                                          int height, const QString &text)
{
    auto *button = new BevelButton;
    button->setText(text);
    setTextColor(button, Qt::black);
    return add(button, "BevelButton", name, left, top, width, height);
}

ControlDesign ControlFactory::checkBox(const char *name, int left, int top, int width, int height,
                                       const QString &text)
{
    auto *box = new QCheckBox;
    box->setText(text);
    return add(box, "CheckBox", name, left, top, width, height);
}

ControlDesign ControlFactory::radioButton(const char *name, int left, int top, int width,
                                          int height, const QString &text)
{
    auto *radio = new QRadioButton;
    radio->setText(text);
    // Radio buttons with the same parent exclude each other, so the parent is what groups them.
    radio->setAutoExclusive(true);
    return add(radio, "RadioButton", name, left, top, width, height);
}

ControlDesign ControlFactory::textField(const char *name, int left, int top, int width, int height,
                                        const QString &text)
{
    auto *field = new QLineEdit;
    field->setText(text);
    field->setFrame(true);
    setTextColor(field, Qt::black);
    return add(field, "TextField", name, left, top, width, height);
}

ControlDesign ControlFactory::textArea(const char *name, int left, int top, int width, int height,
                                       const QString &text)
{
    auto *area = new QTextEdit;
    area->setAcceptRichText(true);
    area->setPlainText(text);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setLineWrapMode(QTextEdit::WidgetWidth);
    // Tab moves on to the next control instead of typing a tab character, which keeps the area in
    // the Tab chain.
    area->setTabChangesFocus(true);
    setTextColor(area, Qt::black);
    // The selection shows only while the area has the focus.
    QPalette pal = area->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Base));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    area->setPalette(pal);
    return add(area, "TextArea", name, left, top, width, height);
}

ControlDesign ControlFactory::comboBox(const char *name, int left, int top, int width, int height)
{
    auto *combo = new QComboBox;
    // Editable so that text can be typed, but NoInsert keeps typed text from becoming a new row.
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMaxVisibleItems(12);
    ControlDesign design = add(combo, "ComboBox", name, left, top, width, height);
    // Completion is on for every new combo box; a later autoComplete(false) removes it.
    design.autoComplete(true);
    return design;
}

ControlDesign ControlFactory::listBox(const char *name, int left, int top, int width, int height)
{
    auto *list = new ListBox;
    list->setColumnCount(1);
    return add(list, "Listbox", name, left, top, width, height);
}

ControlDesign ControlFactory::canvas(const char *name, int left, int top, int width, int height)
{
    return add(new Canvas, "Canvas", name, left, top, width, height);
}

ControlDesign ControlFactory::progressWheel(const char *name, int left, int top, int width,
                                            int height)
{
    return add(new ProgressWheel, "ProgressWheel", name, left, top, width, height);
}

ControlDesign ControlFactory::separator(const char *name, int left, int top, int width, int height)
{
    return add(new Separator, "Separator", name, left, top, width, height);
}

void ControlFactory::applyTabOrder()
{
    // Parents in the order their first control was made, each listed once.
    QList<QWidget *> parents;
    for (QWidget *c : std::as_const(m_controls)) {
        if (!parents.contains(c->parentWidget()))
            parents.append(c->parentWidget());
    }
    QList<QWidget *> chain;
    for (QWidget *parent : std::as_const(parents)) {
        QList<QWidget *> mine;
        for (QWidget *c : std::as_const(m_controls)) {
            // Controls without Tab focus, such as labels with their default policy, stay out of
            // the chain.
            if (c->parentWidget() == parent && (c->focusPolicy() & Qt::TabFocus))
                mine.append(c);
        }
        // A stable sort keeps creation order among equal indices: indices 3, 1, 1000, 1 for
        // controls a, b, c, d give b, d, a, c.
        std::stable_sort(mine.begin(), mine.end(), [](QWidget *a, QWidget *b) {
            return a->property(tabIndexProperty).toInt() < b->property(tabIndexProperty).toInt();
        });
        // The parents' groups are joined end to end, so Tab leaves the last control of one parent
        // for the first control of the next.
        chain += mine;
    }
    // Each control is linked to the one before it; a chain of fewer than two controls makes no
    // call.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

} // namespace ui
