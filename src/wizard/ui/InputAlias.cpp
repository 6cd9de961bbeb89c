/*
 * A modal sheet that asks for one alias name, with a message, a text field followed by the
 * local-site suffix, and OK and Cancel buttons. One shared instance lives behind a guarded
 * pointer, which clears if the dialog is deleted. OK only hides the dialog and leaves the typed
 * text for the caller. Cancel, Escape and the close box empty the field first, so the caller sees
 * an empty field after a cancel.
 */
#include "InputAlias.h"

#include "Common.h"
#include "ControlEvents.h"
#include "WizardTexts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace ui {

namespace {
QPointer<InputAlias> s_InputAlias;
// Starts as the design suffix until setLocalSiteSuffix replaces it.
QString s_suffix = WizardTexts::designSuffix;
} // namespace

InputAlias *InputAlias::instance()
{
    // A new dialog replaces one that was deleted or that reports itself closed.
    if (!s_InputAlias || s_InputAlias->isClosed())
        s_InputAlias = new InputAlias;
    return s_InputAlias;
}

void InputAlias::setLocalSiteSuffix(const QString &suffix)
{
    s_suffix = suffix;
}

QString InputAlias::localSiteSuffix()
{
    return s_suffix;
}

InputAlias::InputAlias()
    : SheetDialog(QStringLiteral("InputAlias"), 457, 146, true)
{
    ControlFactory &f = m_factory;
    f.label("Message", 20, 20, 417, 41).multiline().tab(0);
    f.textField("txtInput", 92, 62, 253, 22).right().tab(1);
    f.pushButton("pbCancel", 265, 106, 80, 20, QStringLiteral("Cancel")).cancelButton().tab(2);
    f.pushButton("pbOK", 357, 106, 80, 20, QStringLiteral("OK")).defaultButton().tab(3);
    f.label("infDev", 347, 63, 46, 20, WizardTexts::designSuffix).transparent().tab(4);
    // The Message label takes no Tab focus, so Tab runs from the field to Cancel to OK.
    f.applyTabOrder();

    connect(txtInput(), &QLineEdit::textChanged, this, [this] { txtInput_TextChange(txtInput()); });
    ControlEvents::of(txtInput())->keyDown
        = [this](const QString &key) { return txtInput_KeyDown(txtInput(), key); };
    connect(pbOK(), &QPushButton::clicked, this, [this] { pbOK_Action(pbOK()); });
    connect(pbCancel(), &QPushButton::clicked, this, [this] { pbCancel_Action(pbCancel()); });
    Event_Open();
}

QLabel *InputAlias::Message() const
{
    return qobject_cast<QLabel *>(control(QStringLiteral("Message")));
}

QLineEdit *InputAlias::txtInput() const
{
    return qobject_cast<QLineEdit *>(control(QStringLiteral("txtInput")));
}

QPushButton *InputAlias::pbCancel() const
{
    return qobject_cast<QPushButton *>(control(QStringLiteral("pbCancel")));
}

QPushButton *InputAlias::pbOK() const
{
    return qobject_cast<QPushButton *>(control(QStringLiteral("pbOK")));
}

QLabel *InputAlias::infDev() const
{
    return qobject_cast<QLabel *>(control(QStringLiteral("infDev")));
}

void InputAlias::Event_Open()
{
    // The suffix is read when the dialog is made, so a later setLocalSiteSuffix shows only in a
    // new dialog or after another Event_Open.
    infDev()->setText(s_suffix);
    Common::AdjustWindowsUI(this);
}

void InputAlias::txtInput_TextChange(QLineEdit *field)
{
    Common::EnforceDomainChars(field);
}

bool InputAlias::txtInput_KeyDown(QLineEdit *field, const QString &key)
{
    Common::CommandKeySupport(key, field);
    // Returning false lets the key reach the field after the command-key handling.
    return false;
}

void InputAlias::pbOK_Action(QPushButton *)
{
    hide();
}

void InputAlias::pbCancel_Action(QPushButton *)
{
    txtInput()->setText(QString());
    hide();
}

void InputAlias::reject()
{
    pbCancel_Action(pbCancel());
}

} // namespace ui
