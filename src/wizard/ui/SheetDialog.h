#pragma once

#include "ControlFactory.h"

#include <QDialog>

namespace ui {

// The small windows shown over the wizard: fixed size, titled "Wrenfieldmoor", with a minimise
// box and an optional close box, window-modal within their parent. Callers show them, read their
// fields and close them; closing ends the instance, so the next use starts from the design.
class SheetDialog : public QDialog
{
    Q_OBJECT
public:
    SheetDialog(const QString &objectName, int width, int height, bool closeBox);
    ~SheetDialog() override;

    // Shows the dialog modally within the parent window; returns when it is hidden or closed.
    void showModalWithin(QWidget *parent);
    // Shows the dialog within the parent window and returns at once.
    void showWithin(QWidget *parent);
    // True once the dialog has been closed (by its caller or its close box).
    bool isClosed() const { return m_closed; }

    QWidget *control(const QString &name) const { return m_factory.control(name); }
    const QList<QWidget *> &controls() const { return m_factory.controls(); }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void adoptParent(QWidget *parent);

    ControlFactory m_factory;

private:
    bool m_closed = false;
};

} // namespace ui
