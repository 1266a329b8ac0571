#include "chooser/ChooserListBox.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>

ChooserListBox::ChooserListBox(const QStringList &headings, QWidget *parent)
    : QTableView(parent)
    , m_model(new CharacterListModel(headings, this)) {
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll position is a row index, as the chooser keeps it.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalHeader()->hide();
    // Uniform rows keep a refill of many thousand rows cheap.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(false);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (!m_spreading)
            m_userSizedColumns = true;
    });
    setUserSortable(false);
}

void ChooserListBox::setUserSortable(bool sortable) {
    QHeaderView *header = horizontalHeader();
    if (sortable) {
        // No column until the user clicks one: rows keep the database's order.
        header->setSortIndicator(-1, Qt::AscendingOrder);
        setSortingEnabled(true);
        header->setSectionsClickable(true);
        header->setSectionResizeMode(QHeaderView::Interactive);
        header->setStretchLastSection(true);
        spreadColumns();
    } else {
        setSortingEnabled(false);
        header->setSectionsClickable(false);
        header->setSectionResizeMode(QHeaderView::Stretch);
    }
}

void ChooserListBox::spreadColumns() {
    QHeaderView *header = horizontalHeader();
    if (m_userSizedColumns || header->sectionResizeMode(0) != QHeaderView::Interactive)
        return;
    const int n = m_model->columnCount();
    const int width = viewport()->width() > 0 ? viewport()->width() : this->width();
    m_spreading = true;
    for (int i = 0; i < n; ++i)
        header->resizeSection(i, width / n);
    m_spreading = false;
}

void ChooserListBox::resizeEvent(QResizeEvent *event) {
    QTableView::resizeEvent(event);
    spreadColumns();
}

int ChooserListBox::rowCount() const {
    return m_model->rowCount();
}

int ChooserListBox::columnCount() const {
    return m_model->columnCount();
}

QString ChooserListBox::cell(int row, int column) const {
    return m_model->cell(row, column).toString();
}

int ChooserListBox::findRow(const QString &name, int campaignColumn, const QString &campaign) const {
    for (int row = 0, n = rowCount(); row < n; ++row)
        if (m_model->cell(row, 0) == name &&
            (campaignColumn < 0 || m_model->cell(row, campaignColumn) == campaign))
            return row;
    return -1;
}

void ChooserListBox::setRows(ChooserRows rows) {
    m_model->setRows(std::move(rows));
}

void ChooserListBox::removeRow(int row) {
    // Qt moves the current row to a neighbour of a removed one; that must
    // not select, and show, a character that the user never chose.
    const QSignalBlocker quiet(this);
    m_model->removeRowAt(row);
    selectionModel()->clear();
}

int ChooserListBox::selectedRow() const {
    int highest = -1;
    for (const QModelIndex &i : selectionModel()->selectedRows())
        highest = std::max(highest, i.row());
    return highest;
}

void ChooserListBox::setSelectedRow(int row) {
    if (m_reporting && m_inUserMove)
        m_moveAnswered = true;
    if (row < 0 || row >= rowCount()) {
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int ChooserListBox::scrollPosition() const {
    return verticalScrollBar()->value();
}

void ChooserListBox::setScrollPosition(int firstRow) {
    // The scroll range follows the rows only at the next layout; a refill
    // that wants its old position back needs it now.
    updateGeometries();
    verticalScrollBar()->setValue(firstRow);
}

int ChooserListBox::sortColumn() const {
    return m_model->sortColumn();
}

Qt::SortOrder ChooserListBox::sortOrder() const {
    return m_model->sortOrder();
}

void ChooserListBox::keyPressEvent(QKeyEvent *event) {
    if (!event->text().isEmpty())
        emit keyTyped(event->text());
    m_inUserMove = true;
    m_moveAnswered = false;
    QTableView::keyPressEvent(event);
    m_inUserMove = false;
}

void ChooserListBox::mousePressEvent(QMouseEvent *event) {
    m_inUserMove = true;
    m_moveAnswered = false;
    QTableView::mousePressEvent(event);
    m_inUserMove = false;
}

void ChooserListBox::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) {
    // A key moves the current row and then selects it a second time; once
    // the change was answered with another row (a character that could not
    // be shown), that second selection would choose the refused row again.
    if (m_inUserMove && m_moveAnswered)
        return;
    QTableView::setSelection(rect, command);
}

void ChooserListBox::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
    QTableView::selectionChanged(selected, deselected);
    const bool outer = !m_reporting;
    m_reporting = true;
    emit selectedRowChanged();
    if (outer)
        m_reporting = false;
}
