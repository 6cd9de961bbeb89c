/*
 * A fixed-size dialog that builds its controls through m_factory, attaches itself to the caller's
 * window when shown, and ends itself on the first accepted close.
 */
#include "SheetDialog.h"

#include "ControlEvents.h"

#include <QCloseEvent>

namespace ui {

SheetDialog::SheetDialog(const QString &objectName, int width, int height, bool closeBox)
    : QDialog(nullptr)
    , m_factory(this)
{
    setObjectName(objectName);
    setWindowTitle(QStringLiteral("Wrenfieldmoor"));
    Qt::WindowFlags flags
        = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint;
    if (closeBox)
        flags |= Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
    setWindowFlags(flags);
    setFixedSize(width, height);
    setSizeGripEnabled(false);
    m_factory.setParent(this, QPoint(0, 0));
}

SheetDialog::~SheetDialog()
{
    // No focus or key event may reach the handlers while the controls are being deleted.
    qDeleteAll(findChildren<ControlEvents *>());
}

void SheetDialog::adoptParent(QWidget *parent)
{
    // Reparents onto the caller's top-level window only when it differs. The current flags are
    // passed along so the dialog stays a titled window instead of becoming a child widget.
    if (parent && parentWidget() != parent->window()) {
        const Qt::WindowFlags flags = windowFlags();
        setParent(parent->window(), flags);
    }
}

void SheetDialog::showModalWithin(QWidget *parent)
{
    adoptParent(parent);
    setWindowModality(Qt::WindowModal);
    exec();
}

void SheetDialog::showWithin(QWidget *parent)
{
    adoptParent(parent);
    setWindowModality(Qt::WindowModal);
    show();
}

void SheetDialog::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
    // m_closed makes closed emit, and deleteLater run, only once, even if another close arrives
    // before deletion.
    if (event->isAccepted() && !m_closed) {
        m_closed = true;
        emit closed();
        deleteLater();
    }
}

} // namespace ui
