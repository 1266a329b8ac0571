#include "entry/EntryListBox.h"

#include <QDropEvent>
#include <QFont>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

// ------------------------------------------------------------ model

EntryListModel::EntryListModel(const QStringList &headings, QObject *parent)
    : QAbstractTableModel(parent)
    , m_headings(headings) {}

int EntryListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int EntryListModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant EntryListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows[index.row()];
    const quint16 bit = quint16(1u << index.column());
    switch (role) {
    case Qt::DisplayRole:
        return r.cells[index.column()];
    case Qt::FontRole:
        if (r.bold & bit || r.italic & bit) {
            QFont font;
            font.setBold(r.bold & bit);
            font.setItalic(r.italic & bit);
            return font;
        }
        return {};
    case Qt::TextAlignmentRole:
        return int((r.right & bit ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant EntryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_headings.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags EntryListModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

void EntryListModel::changed(int r, int column) {
    const QModelIndex i = index(r, column);
    emit dataChanged(i, i);
}

void EntryListModel::insertRowAt(int r) {
    beginInsertRows({}, r, r);
    m_rows.insert(r, Row());
    endInsertRows();
}

void EntryListModel::removeRowAt(int r) {
    beginRemoveRows({}, r, r);
    m_rows.removeAt(r);
    endRemoveRows();
}

void EntryListModel::moveRowTo(int from, int to) {
    // Qt counts the destination before the row is taken out.
    if (!beginMoveRows({}, from, from, {}, to > from ? to + 1 : to))
        return;
    m_rows.move(from, to);
    endMoveRows();
}

void EntryListModel::clear() {
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// ------------------------------------------------------------ view

namespace {
class BackgroundDelegate : public QStyledItemDelegate {
public:
    BackgroundDelegate(EntryListBox *list)
        : QStyledItemDelegate(list)
        , m_list(list) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        if (m_list->cellBackgroundPaint) {
            painter->save();
            m_list->cellBackgroundPaint(painter, option.rect, index.row(), index.column());
            painter->restore();
        }
        QStyledItemDelegate::paint(painter, option, index);
    }

private:
    EntryListBox *m_list;
};
} // namespace

EntryListBox::EntryListBox(const QStringList &headings, QWidget *parent)
    : QTableView(parent)
    , m_model(new EntryListModel(headings, this)) {
    setModel(m_model);
    setItemDelegate(new BackgroundDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    setDragDropOverwriteMode(false);
    setSortingEnabled(false);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setShowGrid(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView *header = horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    // Only the label and the value show; the other columns carry the row's
    // bookkeeping.
    for (int c = 2; c < EntryListModel::Columns; ++c)
        setColumnHidden(c, true);
    connect(header, &QHeaderView::sectionClicked, this, &EntryListBox::sortColumnRequested);
    connect(header, &QHeaderView::sectionResized, this, [this] {
        if (!m_spreading)
            m_userSizedColumns = true;
    });
    spreadColumns();
}

void EntryListBox::spreadColumns() {
    if (m_userSizedColumns)
        return;
    const int width = viewport()->width() > 0 ? viewport()->width() : this->width();
    m_spreading = true;
    horizontalHeader()->resizeSection(0, width / 4);
    m_spreading = false;
}

void EntryListBox::resizeEvent(QResizeEvent *event) {
    QTableView::resizeEvent(event);
    spreadColumns();
}

bool EntryListBox::valid(int row, int column) const {
    return row >= 0 && row < m_model->rowCount() && column >= 0 && column < EntryListModel::Columns;
}

int EntryListBox::rowCount() const {
    return m_model->rowCount();
}

int EntryListBox::addRow() {
    const int row = m_model->rowCount();
    m_model->insertRowAt(row);
    return row;
}

void EntryListBox::insertRow(int row) {
    m_model->insertRowAt(qBound(0, row, m_model->rowCount()));
}

void EntryListBox::removeRow(int row) {
    if (row >= 0 && row < m_model->rowCount())
        m_model->removeRowAt(row);
}

void EntryListBox::deleteAllRows() {
    m_model->clear();
}

QString EntryListBox::cell(int row, int column) const {
    return valid(row, column) ? m_model->row(row).cells[column] : QString();
}

void EntryListBox::setCell(int row, int column, const QString &text) {
    if (!valid(row, column))
        return;
    m_model->editRow(row).cells[column] = text;
    m_model->changed(row, column);
}

QVariant EntryListBox::cellTag(int row, int column) const {
    return valid(row, column) ? m_model->row(row).tags[column] : QVariant();
}

void EntryListBox::setCellTag(int row, int column, const QVariant &tag) {
    if (valid(row, column))
        m_model->editRow(row).tags[column] = tag;
}

bool EntryListBox::flag(int row, int column, quint16 EntryListModel::Row::*bits) const {
    return valid(row, column) && (m_model->row(row).*bits & (1u << column));
}

void EntryListBox::setFlag(int row, int column, quint16 EntryListModel::Row::*bits, bool on) {
    if (!valid(row, column))
        return;
    quint16 &b = m_model->editRow(row).*bits;
    b = on ? quint16(b | (1u << column)) : quint16(b & ~(1u << column));
    m_model->changed(row, column);
}

int EntryListBox::selectedRow() const {
    int last = -1;
    for (const QModelIndex &i : selectionModel()->selectedRows())
        last = std::max(last, i.row());
    return last;
}

void EntryListBox::setSelectedRow(int row) {
    if (row < 0 || row >= rowCount()) {
        deselectAll();
        return;
    }
    selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void EntryListBox::deselectAll() {
    selectionModel()->clearSelection();
}

bool EntryListBox::dropSelectedRowAt(int newPosition) {
    const int from = selectedRow();
    if (dragReorderRows && dragReorderRows(newPosition, -1))
        return false;
    if (from < 0 || newPosition < 0 || newPosition >= rowCount() || newPosition == from)
        return false;
    m_model->moveRowTo(from, newPosition);
    // The selected row now has another index.
    emit selectedRowChanged();
    return true;
}

void EntryListBox::dropEvent(QDropEvent *event) {
    if (event->source() != this) {
        event->ignore();
        return;
    }
    const QModelIndex at = indexAt(event->position().toPoint());
    int gap = rowCount();
    if (at.isValid())
        gap = dropIndicatorPosition() == QAbstractItemView::BelowItem ? at.row() + 1 : at.row();
    const int from = selectedRow();
    const int newPosition = from >= 0 && gap > from ? gap - 1 : gap;
    dropSelectedRowAt(newPosition);
    // The move is done here; the drag must not remove the source row too.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

void EntryListBox::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
    QTableView::selectionChanged(selected, deselected);
    emit selectedRowChanged();
}
