#include "DeployContainer.h"

namespace ui {

DeployContainer::DeployContainer(QWidget *parent)
    : QWidget(parent)
{
    // Transparent and without a focus of its own; its inner controls take the Tab key.
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

} // namespace ui
