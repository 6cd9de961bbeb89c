/*
 * A modal sheet that asks for a search text, a replacement, and where to apply them: Database,
 * Files Only or Database+Files. One shared instance lives behind a guarded pointer. Both fields
 * select their whole text on focus, and both pass keys through the common command-key handling
 * without consuming them. OK refuses only an empty search text; otherwise it hides the dialog and
 * keeps the entries for the caller. Cancel, Escape and the close box empty both fields before
 * hiding.
 */
#include "InputScrub.h"

#include "Common.h"
#include "ControlEvents.h"

#include "platform/Dialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace ui {

namespace {
QPointer<InputScrub> s_InputScrub;

// The fields' shared focus body: the whole text is selected so that typing replaces it. Done
// after the focus change settles, since a mouse click would otherwise place the caret again.
void selectAllSoon(QLineEdit *field)
{
    QTimer::singleShot(0, field, [field] { field->selectAll(); });
}
} // namespace

InputScrub *InputScrub::instance()
{
    // A new dialog replaces one that was deleted or that reports itself closed.
    if (!s_InputScrub || s_InputScrub->isClosed())
        s_InputScrub = new InputScrub;
    return s_InputScrub;
}

InputScrub::InputScrub()
    : SheetDialog(QStringLiteral("InputScrub"), 457, 188, true)
{
    ControlFactory &f = m_factory;
    f.textField("txtScrubReplace", 118, 62, 279, 22).tab(1);
    f.pushButton("pbCancel", 265, 148, 80, 20, QStringLiteral("Cancel")).cancelButton().tab(3);
    f.pushButton("pbOK", 357, 148, 80, 20, QStringLiteral("OK")).defaultButton().tab(4);
    f.label("infReplace", 14, 63, 95, 20, QStringLiteral("Replace With"))
        .right()
        .transparent()
        .tab(4);
    f.label("infSearch", 14, 30, 95, 20, QStringLiteral("Search For")).right().transparent().tab(5);
    f.textField("txtScrubSearch", 118, 28, 279, 22).tab(0);
    f.label("infWithin", 14, 96, 95, 20, QStringLiteral("Within")).right().transparent().tab(8);
    // Typed text is not completed against the three rows; rows() makes Database the current row.
    f.comboBox("cboScrubWithin", 118, 95, 135, 20)
        .rows({ QStringLiteral("Database"), QStringLiteral("Files Only"),
                QStringLiteral("Database+Files") })
        .autoComplete(false)
        .tab(2);
    // Labels are left out and ties keep creation order, so Tab runs txtScrubSearch (0),
    // txtScrubReplace (1), cboScrubWithin (2), pbCancel (3), pbOK (4). infReplace shares index 4
    // but takes no Tab focus, so it does not affect the order.
    f.applyTabOrder();

    // Each handler is set on the one filter per field that ControlEvents::of shares, so the focus
    // and key handlers of a field coexist.
    ControlEvents::of(txtScrubSearch())->gotFocus
        = [this] { txtScrubSearch_GotFocus(txtScrubSearch()); };
    ControlEvents::of(txtScrubReplace())->gotFocus
        = [this] { txtScrubReplace_GotFocus(txtScrubReplace()); };
    ControlEvents::of(txtScrubSearch())->keyDown
        = [this](const QString &key) { return txtScrubSearch_KeyDown(txtScrubSearch(), key); };
    ControlEvents::of(txtScrubReplace())->keyDown
        = [this](const QString &key) { return txtScrubReplace_KeyDown(txtScrubReplace(), key); };
    connect(pbOK(), &QPushButton::clicked, this, [this] { pbOK_Action(pbOK()); });
    connect(pbCancel(), &QPushButton::clicked, this, [this] { pbCancel_Action(pbCancel()); });
    Event_Open();
}

QLineEdit *InputScrub::txtScrubReplace() const
{
    return qobject_cast<QLineEdit *>(control(QStringLiteral("txtScrubReplace")));
}

QPushButton *InputScrub::pbCancel() const
{
    return qobject_cast<QPushButton *>(control(QStringLiteral("pbCancel")));
}

QPushButton *InputScrub::pbOK() const
{
    return qobject_cast<QPushButton *>(control(QStringLiteral("pbOK")));
}

QLabel *InputScrub::infReplace() const
{
    return qobject_cast<QLabel *>(control(QStringLiteral("infReplace")));
}

QLabel *InputScrub::infSearch() const
{
    return qobject_cast<QLabel *>(control(QStringLiteral("infSearch")));
}

QLineEdit *InputScrub::txtScrubSearch() const
{
    return qobject_cast<QLineEdit *>(control(QStringLiteral("txtScrubSearch")));
}

QLabel *InputScrub::infWithin() const
{
    return qobject_cast<QLabel *>(control(QStringLiteral("infWithin")));
}

QComboBox *InputScrub::cboScrubWithin() const
{
    return qobject_cast<QComboBox *>(control(QStringLiteral("cboScrubWithin")));
}

void InputScrub::Event_Open()
{
    Common::AdjustWindowsUI(this);
}

void InputScrub::txtScrubSearch_GotFocus(QLineEdit *field)
{
    selectAllSoon(field);
}

void InputScrub::txtScrubReplace_GotFocus(QLineEdit *field)
{
    selectAllSoon(field);
}

bool InputScrub::txtScrubSearch_KeyDown(QLineEdit *field, const QString &key)
{
    Common::CommandKeySupport(key, field);
    // Returning false lets every key reach the field.
    return false;
}

bool InputScrub::txtScrubReplace_KeyDown(QLineEdit *field, const QString &key)
{
    Common::CommandKeySupport(key, field);
    return false;
}

void InputScrub::pbOK_Action(QPushButton *)
{
    // Only an empty search text is refused; blanks count as text, and an empty replacement is
    // the caller's matter (it then stores nothing).
    if (txtScrubSearch()->text().isEmpty()) {
        platform::showMessage(
            QStringLiteral("Error - Search item cannot be blank. Please enter a value."),
            platform::Dialogs::Icon::Stop);
        return;
    }
    // The texts stay in place for the caller to read.
    hide();
}

void InputScrub::pbCancel_Action(QPushButton *)
{
    // Both fields are emptied, so the caller finds an empty search text, which OK never leaves
    // behind.
    txtScrubReplace()->setText(QString());
    txtScrubSearch()->setText(QString());
    hide();
}

void InputScrub::reject()
{
    pbCancel_Action(pbCancel());
}

} // namespace ui
