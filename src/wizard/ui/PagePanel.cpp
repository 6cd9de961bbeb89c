#include "PagePanel.h"

namespace ui {

PagePanel::PagePanel(QWidget *parent)
    : QStackedWidget(parent)
{
    setFrameShape(QFrame::NoFrame);
    connect(this, &QStackedWidget::currentChanged, this, &PagePanel::pageChanged);
}

QWidget *PagePanel::addPage(const QString &name)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    // Hidden pages get their geometry only when shown; fix it now so that every control maps
    // to its window coordinates from the start.
    const bool wasBlocked = blockSignals(true);
    addWidget(page);
    blockSignals(wasBlocked);
    page->setGeometry(contentsRect());
    return page;
}

} // namespace ui
