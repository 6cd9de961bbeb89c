#pragma once

#include "SheetDialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

// Asks for one scrub item: a search text, its replacement and where it applies (the row index of
// cboScrubWithin: 0 database, 1 files only, 2 both). A non-empty txtScrubReplace after the show
// means accepted; Cancel empties both texts.
class InputScrub : public SheetDialog
{
    Q_OBJECT
public:
    static InputScrub *instance();

    QLineEdit *txtScrubReplace() const;
    QPushButton *pbCancel() const;
    QPushButton *pbOK() const;
    QLabel *infReplace() const;
    QLabel *infSearch() const;
    QLineEdit *txtScrubSearch() const;
    QLabel *infWithin() const;
    QComboBox *cboScrubWithin() const;

    void Event_Open();
    void txtScrubSearch_GotFocus(QLineEdit *field);
    void txtScrubReplace_GotFocus(QLineEdit *field);
    bool txtScrubSearch_KeyDown(QLineEdit *field, const QString &key);
    bool txtScrubReplace_KeyDown(QLineEdit *field, const QString &key);
    void pbOK_Action(QPushButton *button);
    void pbCancel_Action(QPushButton *button);

public slots:
    void reject() override;

private:
    InputScrub();
};

} // namespace ui
