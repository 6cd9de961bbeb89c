#pragma once

#include <QPixmap>
#include <QWidget>

namespace ui {

// A transparent drawing area that shows its backdrop picture at its top-left corner.
class Canvas : public QWidget
{
    Q_OBJECT
public:
    explicit Canvas(QWidget *parent = nullptr);

    void setBackdrop(const QPixmap &picture);
    QPixmap backdrop() const { return m_backdrop; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_backdrop;
};

} // namespace ui
