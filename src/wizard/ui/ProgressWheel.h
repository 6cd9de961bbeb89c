#pragma once

#include <QTimer>
#include <QWidget>

namespace ui {

// The busy wheel of the progress pages and the wait window: it turns while it is shown.
class ProgressWheel : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressWheel(QWidget *parent = nullptr);

    bool isSpinning() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};

} // namespace ui
