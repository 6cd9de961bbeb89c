#pragma once

#include <QWidget>

namespace ui {

// The place of the deploy control on the wizard: a container with the properties and events
// the wizard's design sets and binds. The deploy subsystem derives its control from this class
// (or fills this one) with its own inner controls; the wizard's layout never touches them.
class DeployContainer : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool Busy READ Busy WRITE setBusy)
    Q_PROPERTY(bool CancelXfer READ CancelXfer WRITE setCancelXfer)
    Q_PROPERTY(qint64 maxPostSize READ maxPostSize WRITE setMaxPostSize)
public:
    explicit DeployContainer(QWidget *parent = nullptr);

    bool Busy() const { return m_busy; }
    void setBusy(bool on) { m_busy = on; }
    bool CancelXfer() const { return m_cancelXfer; }
    void setCancelXfer(bool on) { m_cancelXfer = on; }
    qint64 maxPostSize() const { return m_maxPostSize; }
    void setMaxPostSize(qint64 bytes) { m_maxPostSize = bytes; }

signals:
    void Cancelled();
    void Deployed();

private:
    bool m_busy = false;
    bool m_cancelXfer = false;
    qint64 m_maxPostSize = 1048576;
};

} // namespace ui
