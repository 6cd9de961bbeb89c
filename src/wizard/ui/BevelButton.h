#pragma once

#include <QToolButton>

namespace ui {

// A flat command button beside a list or a field ("Browse", "Add", "..."). Unlike the push
// buttons it never takes the keyboard focus, and the window's font pass leaves it alone.
class BevelButton : public QToolButton
{
    Q_OBJECT
public:
    explicit BevelButton(QWidget *parent = nullptr);
};

} // namespace ui
