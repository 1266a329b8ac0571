/*
 * Shows a flat, multi-row-selectable list whose rows each carry an integer tag in column 0's user
 * data. The constructor splits the given width evenly across the columns. Heading clicks remember
 * a column and order and sort by them; Resort reapplies that choice, so callers call it after
 * adding rows.
 */
#include "transfer/TransferList.h"

#include <QHeaderView>

TransferList::TransferList(const QStringList &headings, int width, QWidget *parent)
    : QTreeWidget(parent) {
    setColumnCount(int(headings.size()));
    setHeaderLabels(headings);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setFont(QFont(QStringLiteral("Arial")));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView *heading = header();
    heading->setSectionResizeMode(QHeaderView::Interactive);
    heading->setStretchLastSection(false);
    heading->setSectionsMovable(false);
    heading->setSectionsClickable(true);
    for (int column = 0; column < headings.size(); ++column)
        heading->resizeSection(column, width / int(headings.size()));
    connect(heading, &QHeaderView::sectionClicked, this, &TransferList::HeadingClicked);
}

void TransferList::AddRows(const QList<QStringList> &rows, const QList<int> &tags) {
    // One insertion, not one a row, for the view to follow.
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    for (qsizetype k = 0; k < rows.size(); ++k) {
        auto *item = new QTreeWidgetItem(rows.at(k));
        // QList::value gives 0 for k past the end of `tags`.
        item->setData(0, Qt::UserRole, tags.value(k));
        items.append(item);
    }
    addTopLevelItems(items);
}

int TransferList::RowTag(int row) const {
    const QTreeWidgetItem *item = topLevelItem(row);
    // A row out of range reads as 0, the same as an untagged row.
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

bool TransferList::Selected(int row) const {
    const QTreeWidgetItem *item = topLevelItem(row);
    return item && item->isSelected();
}

void TransferList::Resort() {
    if (m_sortColumn >= 0)
        sortItems(m_sortColumn, m_order);
}

void TransferList::HeadingClicked(int column) {
    // Only a second click on the ascending column turns it descending. Any other click sorts
    // ascending.
    m_order =
        (column == m_sortColumn && m_order == Qt::AscendingOrder) ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_sortColumn = column;
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(column, m_order);
    Resort();
}
