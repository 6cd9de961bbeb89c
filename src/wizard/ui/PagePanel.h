#pragma once

#include <QStackedWidget>

namespace ui {

// The wizard's page panel: numbered pages of which one is shown. Selecting another page emits
// pageChanged (the design's Change event), also when code selects it.
class PagePanel : public QStackedWidget
{
    Q_OBJECT
public:
    explicit PagePanel(QWidget *parent = nullptr);

    // Appends an empty page with the given name and returns it.
    QWidget *addPage(const QString &name);
    QWidget *page(int index) const { return widget(index); }
    int pageCount() const { return count(); }

    // The selected page's index.
    int value() const { return currentIndex(); }
    void setValue(int index) { setCurrentIndex(index); }

signals:
    void pageChanged(int index);
};

} // namespace ui
