#pragma once

#include "SheetDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

// Asks for one alias name of a site. The caller sets Message, empties txtInput, shows the dialog
// modally within the wizard, reads the trimmed txtInput ("" means nothing to add) and closes it.
class InputAlias : public SheetDialog
{
    Q_OBJECT
public:
    // The one instance, made on first reference and again after it was closed.
    static InputAlias *instance();
    // The local-site suffix shown after the typed name (start-up sets it from the preferences).
    static void setLocalSiteSuffix(const QString &suffix);
    static QString localSiteSuffix();

    QLabel *Message() const;
    QLineEdit *txtInput() const;
    QPushButton *pbCancel() const;
    QPushButton *pbOK() const;
    QLabel *infDev() const;

    void Event_Open();
    void txtInput_TextChange(QLineEdit *field);
    bool txtInput_KeyDown(QLineEdit *field, const QString &key);
    void pbOK_Action(QPushButton *button);
    void pbCancel_Action(QPushButton *button);

public slots:
    // Escape and the close box act as Cancel.
    void reject() override;

private:
    InputAlias();
};

} // namespace ui
