#pragma once

#include "SheetDialog.h"

class QLabel;

namespace ui {

class ProgressWheel;

// The wait window: a message beside a turning wheel, shown within the wizard while a long
// preparation runs. It has no buttons and no close box; only its caller closes it.
class winWait : public SheetDialog
{
    Q_OBJECT
public:
    static winWait *instance();
    // The wait window showing the text over the window given.
    static winWait *openOver(QWidget *within, const QString &text);

    QLabel *lblWait() const;
    ProgressWheel *pwAnalyze() const;

    void Event_Open();

public slots:
    // Escape does nothing here.
    void reject() override { }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    winWait();
};

} // namespace ui
