#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace ui {

// The focus, key and mouse events of one control, handed to plain functions: GotFocus,
// LostFocus, KeyDown (true consumes the key), KeyUp, MouseDown (true claims the click, and only a
// claimed click raises MouseUp) and MouseUp with the position inside the control.
class ControlEvents : public QObject
{
    Q_OBJECT
public:
    // The events object of a control, made on first use.
    static ControlEvents *of(QWidget *control);

    std::function<void()> gotFocus;
    std::function<void()> lostFocus;
    std::function<bool(const QString &key)> keyDown;
    std::function<void(const QString &key)> keyUp;
    std::function<bool(int x, int y)> mouseDown;
    std::function<void(int x, int y)> mouseUp;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ControlEvents(QWidget *control);
    bool m_mouseClaimed = false;
};

} // namespace ui
