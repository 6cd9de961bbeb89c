/*
 * Wraps a header-less QTreeWidget of top-level items as a row-and-column list. Rows are addressed
 * by index through row(), and each accessor does nothing or returns an empty value when that index
 * has no item. Column widths are kept as the text given to setColumnWidths and turned into pixels
 * again by applyColumnWidths whenever the headings, the width text or the view's size change. A
 * delegate installed in the constructor emits cellAction only for check changes it makes itself,
 * and it squeezes letter spacing on cells that barely overflow. Tags live in two private item-data
 * roles, and selectionCommand enforces the requires-selection mode.
 */
#include "ListBox.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace ui {

namespace {
// Tags use their own item-data roles above Qt::UserRole, so they never clash with a cell's text or
// check state. A row tag sits on column 0 under a different role from column 0's cell tag.
constexpr int cellTagRole = Qt::UserRole + 1;
constexpr int rowTagRole = Qt::UserRole + 2;
} // namespace

// Tells the user's tick apart from code's: only a tick changed through the delegate, that is
// by a click or the space bar, raises the list's CellAction.
class ListBoxDelegate : public QStyledItemDelegate
{
public:
    // The list is the delegate's Qt parent, so the delegate is deleted with it; m_list is the list
    // whose signal it raises.
    explicit ListBoxDelegate(ListBox *list)
        : QStyledItemDelegate(list)
        , m_list(list)
    { }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        // The check state is read before and after the base class handles the event, and only a
        // handled event that changed it counts as a tick. A press that merely selects the row
        // raises nothing, and setCellCheck never passes through here, which is why ticks set from
        // code stay silent.
        const QVariant before = index.data(Qt::CheckStateRole);
        const bool handled = QStyledItemDelegate::editorEvent(event, model, option, index);
        if (handled && index.data(Qt::CheckStateRole) != before)
            emit m_list->cellAction(index.row(), index.column());
        return handled;
    }

    // A cell whose text would just miss its column (the stand-in font runs a little wide) gets
    // its letters set closer, by at most half a pixel, before the view elides it.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        // Room is the text rectangle minus the focus-frame margin plus one pixel on each side,
        // minus two more. Example: a 200-px text rectangle with a 2-px margin leaves 200 - 2*3 - 2
        // = 192 px.
        const int room = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).width()
            - 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1)
            - 2; // the view's own eliding wants a pixel or two to spare
        // Letter spacing is tightened in 0.1-px steps, down to -0.5 px, stopping as soon as the
        // text fits. Text that is still too wide after the fifth step keeps -0.5 px and is elided
        // by the style.
        for (int tenths = 1;
             tenths <= 5 && QFontMetrics(opt.font).horizontalAdvance(opt.text) > room; ++tenths)
            opt.font.setLetterSpacing(QFont::AbsoluteSpacing, -0.1 * tenths);
        // The style elides using opt.fontMetrics, so it must measure with the tightened font, or
        // it would cut text that now fits.
        opt.fontMetrics = QFontMetrics(opt.font);
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

    // Rows of automatic height with room for a check box and a little air around the text.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Keeps the base hint's width and any taller height. With a 16-px font height, a row is at
        // least 21 px high.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(qMax(size.height(), option.fontMetrics.height() + 5));
        return size;
    }

private:
    ListBox *m_list;
};

ListBox::ListBox(QWidget *parent)
    : QTreeWidget(parent)
{
    // There are no expand arrows or indentation because every item is a top-level row. The
    // horizontal scroll bar is off and the last section is not stretched because applyColumnWidths
    // fits the columns to the viewport itself.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragEnabled(false);
    // Without this delegate, cellAction is never emitted.
    setItemDelegate(new ListBoxDelegate(this));
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    // The heading stays hidden until setHasHeading(true).
    setHeaderHidden(true);
}

void ListBox::setHeadings(const QStringList &headings)
{
    // The column count grows when there are more headings than columns but never shrinks, so extra
    // columns keep empty headings. Widths are recomputed for the new count.
    if (headings.size() > columnCount())
        setColumnCount(int(headings.size()));
    setHeaderLabels(headings);
    applyColumnWidths();
}

QStringList ListBox::headings() const
{
    QStringList out;
    // Returns one text per column, empty for a column without a heading.
    for (int c = 0; c < columnCount(); ++c)
        out << headerItem()->text(c);
    return out;
}

void ListBox::setHasHeading(bool on)
{
    setHeaderHidden(!on);
}

void ListBox::setColumnWidths(const QString &widths)
{
    m_columnWidths = widths;
    applyColumnWidths();
}

void ListBox::applyColumnWidths()
{
    const int columns = columnCount();
    // There is nothing to size before the first column exists.
    if (columns <= 0)
        return;
    // Widths are shares of the viewport, which excludes a shown vertical scroll bar.
    const int total = viewport()->width();
    const QStringList parts = m_columnWidths.split(QLatin1Char(','), Qt::SkipEmptyParts);
    int used = 0;
    for (int c = 0; c < columns; ++c) {
        // The default is an even share. A part ending in % is a share of the viewport, any other
        // part is pixels, and a part that is not a number gives toInt's 0, which makes a
        // zero-width column.
        int w = total / columns;
        if (c < parts.size()) {
            const QString part = parts.at(c).trimmed();
            if (part.endsWith(QLatin1Char('%')))
                w = int(total * part.chopped(1).toDouble() / 100.0);
            else
                w = part.toInt();
        }
        // The last column takes what rounding left over.
        if (c == columns - 1 && (c >= parts.size() || parts.at(c).trimmed().endsWith('%')))
            w = qMax(w, total - used);
        // Example: at 401 px with three columns and "25%", column 0 gets 100 and column 1 the even
        // 133. The last column has no part, so it gets max(133, 401 - 233) = 168. A last column
        // given in pixels keeps its pixel width.
        setColumnWidth(c, w);
        used += w;
    }
}

void ListBox::setRowSelectionType(int type)
{
    // Multiple rows means extended selection with Shift and Ctrl clicks. When switching back to
    // single, only the first selected row is kept selected.
    setSelectionMode(type == MultipleRows ? QAbstractItemView::ExtendedSelection
                                          : QAbstractItemView::SingleSelection);
    if (type != MultipleRows && selectedRows().size() > 1)
        setListIndex(listIndex());
}

int ListBox::rowSelectionType() const
{
    // Any mode other than single, including one set directly on the view, reads as MultipleRows.
    return selectionMode() == QAbstractItemView::SingleSelection ? SingleRow : MultipleRows;
}

int ListBox::addRow(const QStringList &cells)
{
    auto *item = new QTreeWidgetItem(cells);
    // Rows are selectable but not editable, and each column marked checkable starts unticked.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    for (int c = 0; c < m_checkable.size(); ++c) {
        if (m_checkable.at(c)) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(c, Qt::Unchecked);
        }
    }
    addTopLevelItem(item);
    // The new row is appended last, so its index is the count minus one.
    return rowCount() - 1;
}

void ListBox::removeRow(int r)
{
    // takeTopLevelItem gives null for an index out of range, and deleting null does nothing.
    delete takeTopLevelItem(r);
}

void ListBox::deleteAllRows()
{
    clear();
}

QString ListBox::cell(int r, int column) const
{
    const QTreeWidgetItem *item = row(r);
    return item ? item->text(column) : QString();
}

void ListBox::setCell(int r, int column, const QString &text)
{
    if (QTreeWidgetItem *item = row(r))
        item->setText(column, text);
}

int ListBox::listIndex() const
{
    // Rows are walked in order, so with several selected the result is the topmost selected row,
    // not the current item.
    for (int r = 0; r < rowCount(); ++r) {
        if (row(r)->isSelected())
            return r;
    }
    return -1;
}

void ListBox::setListIndex(int r)
{
    // The old selection is cleared first, so an index with no row, such as -1, leaves nothing
    // selected. The row also becomes current, so keyboard moves start from it.
    clearSelection();
    if (QTreeWidgetItem *item = row(r)) {
        setCurrentItem(item);
        item->setSelected(true);
        scrollToItem(item);
    }
}

bool ListBox::isRowSelected(int r) const
{
    const QTreeWidgetItem *item = row(r);
    return item && item->isSelected();
}

void ListBox::setRowSelected(int r, bool selected)
{
    if (QTreeWidgetItem *item = row(r))
        item->setSelected(selected);
}

QList<int> ListBox::selectedRows() const
{
    QList<int> out;
    for (int r = 0; r < rowCount(); ++r) {
        // The indices come out in ascending row order.
        if (row(r)->isSelected())
            out << r;
    }
    return out;
}

QVariant ListBox::rowTag(int r) const
{
    const QTreeWidgetItem *item = row(r);
    return item ? item->data(0, rowTagRole) : QVariant();
}

void ListBox::setRowTag(int r, const QVariant &tag)
{
    if (QTreeWidgetItem *item = row(r))
        item->setData(0, rowTagRole, tag);
}

QVariant ListBox::cellTag(int r, int column) const
{
    const QTreeWidgetItem *item = row(r);
    return item ? item->data(column, cellTagRole) : QVariant();
}

void ListBox::setCellTag(int r, int column, const QVariant &tag)
{
    if (QTreeWidgetItem *item = row(r))
        item->setData(column, cellTagRole, tag);
}

void ListBox::setColumnCheckable(int column, bool on)
{
    // The flag list is padded with false so that any column number can be set.
    while (m_checkable.size() <= column)
        m_checkable << false;
    m_checkable[column] = on;
    // Existing rows follow at once. Turning a column on adds an unticked box only where the cell
    // has no state yet, so existing ticks survive. Turning it off removes the state, which hides
    // the box.
    for (int r = 0; r < rowCount(); ++r) {
        QTreeWidgetItem *item = row(r);
        if (on) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            if (!item->data(column, Qt::CheckStateRole).isValid())
                item->setCheckState(column, Qt::Unchecked);
        } else {
            item->setData(column, Qt::CheckStateRole, QVariant());
        }
    }
}

bool ListBox::isColumnCheckable(int column) const
{
    // A column that was never set is not checkable.
    return column < m_checkable.size() && m_checkable.at(column);
}

bool ListBox::cellCheck(int r, int column) const
{
    const QTreeWidgetItem *item = row(r);
    // A partially checked cell counts as unticked.
    return item && item->checkState(column) == Qt::Checked;
}

void ListBox::setCellCheck(int r, int column, bool ticked)
{
    if (QTreeWidgetItem *item = row(r))
        item->setCheckState(column, ticked ? Qt::Checked : Qt::Unchecked);
}

void ListBox::resizeEvent(QResizeEvent *event)
{
    QTreeWidget::resizeEvent(event);
    // Percentage widths depend on the viewport, so they are recomputed after every resize, once
    // the base class has taken the new size.
    applyColumnWidths();
}

void ListBox::mousePressEvent(QMouseEvent *event)
{
    // The handler gets the click relative to the cell's top-left corner: a press at (130, 45) in a
    // cell starting at (100, 40) passes x 30, y 5. When it returns true, the base class never sees
    // the press, so neither selection nor ticking happens.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && cellClickHandler) {
        const QRect cellRect = visualRect(index);
        const QPoint inCell = event->position().toPoint() - cellRect.topLeft();
        if (cellClickHandler(index.row(), index.column(), inCell.x(), inCell.y()))
            return;
    }
    QTreeWidget::mousePressEvent(event);
}

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex &index,
                                                              const QEvent *event) const
{
    // Starts from the flags the view would use anyway and overrides them only in
    // requires-selection mode.
    QItemSelectionModel::SelectionFlags flags = QTreeWidget::selectionCommand(index, event);
    if (!m_requiresSelection || !selectionModel())
        return flags;
    const QModelIndexList selected = selectionModel()->selectedRows();
    // Keep the last selected row when a click on empty space or a Ctrl-click would clear it.
    if (!index.isValid() && (flags & QItemSelectionModel::Clear))
        return QItemSelectionModel::NoUpdate;
    // A Toggle or Deselect on the only selected row is dropped so that row stays selected. When
    // two rows are selected, one of them can still be deselected.
    if (index.isValid() && (flags & (QItemSelectionModel::Toggle | QItemSelectionModel::Deselect))
        && selected.size() == 1 && selected.first().row() == index.row())
        return QItemSelectionModel::NoUpdate;
    return flags;
}

} // namespace ui
