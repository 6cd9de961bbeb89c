#pragma once

#include <QFrame>

namespace ui {

// The horizontal rule above the wizard's button row.
class Separator : public QFrame
{
    Q_OBJECT
public:
    explicit Separator(QWidget *parent = nullptr);
};

} // namespace ui
