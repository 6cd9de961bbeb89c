#pragma once

#include <QTreeWidget>

#include <functional>

namespace ui {

// A list of rows with columns: optional heading, column widths given as a list such as
// "70%,30%" (percentages of the visible width, or plain pixels), check-box cells, a tag per row
// and per cell, single or multiple selection, and a "requires selection" mode in which the user
// cannot leave the list without a selected row once one is chosen.
class ListBox : public QTreeWidget
{
    Q_OBJECT
public:
    enum RowSelectionType { SingleRow = 0, MultipleRows = 1 };

    explicit ListBox(QWidget *parent = nullptr);

    void setHeadings(const QStringList &headings);
    QStringList headings() const;
    void setHasHeading(bool on);
    bool hasHeading() const { return !isHeaderHidden(); }
    // "" gives every column the same share.
    void setColumnWidths(const QString &widths);
    QString columnWidths() const { return m_columnWidths; }

    void setRequiresSelection(bool on) { m_requiresSelection = on; }
    bool requiresSelection() const { return m_requiresSelection; }
    void setRowSelectionType(int type);
    int rowSelectionType() const;

    // Rows.
    int rowCount() const { return topLevelItemCount(); }
    int addRow(const QStringList &cells);
    void removeRow(int row);
    void deleteAllRows();
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString &text);
    // The first selected row, or -1.
    int listIndex() const;
    void setListIndex(int row);
    bool isRowSelected(int row) const;
    void setRowSelected(int row, bool selected);
    QList<int> selectedRows() const;

    // Tags: any value kept with a row or a cell.
    QVariant rowTag(int row) const;
    void setRowTag(int row, const QVariant &tag);
    QVariant cellTag(int row, int column) const;
    void setCellTag(int row, int column, const QVariant &tag);

    // Check-box cells: a column of check boxes is made with setColumnCheckable.
    void setColumnCheckable(int column, bool on);
    bool isColumnCheckable(int column) const;
    bool cellCheck(int row, int column) const;
    // Changes a tick from code; raises no CellAction (only the user's clicks do).
    void setCellCheck(int row, int column, bool ticked);

    // A click on a cell: row, column and the position inside the cell; return true to stop the
    // list's own handling of the click.
    std::function<bool(int row, int column, int x, int y)> cellClickHandler;

signals:
    // The user ticked or unticked a check-box cell.
    void cellAction(int row, int column);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;

private:
    friend class ListBoxDelegate;
    void applyColumnWidths();
    QTreeWidgetItem *row(int r) const { return topLevelItem(r); }

    QString m_columnWidths;
    QList<bool> m_checkable;
    bool m_requiresSelection = false;
};

} // namespace ui
