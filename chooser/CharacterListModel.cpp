/*
 * Holds the chooser's cell texts packed into one string with end offsets, and shows them as a Qt
 * table through m_order, which maps shown rows to stored rows. Sorting and row removal only
 * rearrange or shrink m_order, so the stored texts stay untouched. setRows replaces the data and
 * reapplies the remembered sort. sort moves persistent indexes so that selections follow their
 * rows.
 */
#include "chooser/CharacterListModel.h"

#include <QBrush>
#include <QColor>
#include <algorithm>
#include <numeric>

// ------------------------------------------------------------ rows

void ChooserRows::append(const QStringView *cells) {
    // Records each cell's end offset after appending its text, so cells "ab" and "c" give ends 2
    // and 3. The caller must pass at least m_columns views.
    for (int c = 0; c < m_columns; ++c) {
        m_text.append(cells[c]);
        m_ends.append(m_text.size());
    }
}

QStringView ChooserRows::cell(int row, int column) const {
    // Cells are numbered row by row, so with 3 columns, row 2 column 1 is cell 7. It spans from
    // m_ends[6] to m_ends[7], and out-of-range requests give an empty view.
    const qsizetype i = qsizetype(row) * m_columns + column;
    if (row < 0 || column < 0 || column >= m_columns || i >= m_ends.size())
        return {};
    const qsizetype start = i ? m_ends[i - 1] : 0;
    return QStringView(m_text).mid(start, m_ends[i] - start);
}

// ------------------------------------------------------------ list model

CharacterListModel::CharacterListModel(const QStringList &headings, QObject *parent)
    : QAbstractTableModel(parent)
    , m_headings(headings)
    , m_rows(int(headings.size())) {}

int CharacterListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_order.size());
}

int CharacterListModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_headings.size());
}

QVariant CharacterListModel::data(const QModelIndex &index, int role) const {
    // Columns are not checked here, because cell() returns an empty view for a bad column.
    if (!index.isValid() || index.row() >= m_order.size())
        return {};
    if (role == Qt::DisplayRole)
        return cell(index.row(), index.column()).toString();
    // The tint follows the shown position, so it stays on even rows after a sort.
    if (role == Qt::BackgroundRole && index.row() % 2 == 0)
        return QBrush(QColor(0xF3, 0xF6, 0xFA));
    return {};
}

QVariant CharacterListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_headings.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CharacterListModel::flags(const QModelIndex &index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

void CharacterListModel::sort(int column, Qt::SortOrder order) {
    // An out-of-range column is stored as -1, so later setRows calls keep the incoming order.
    m_sortColumn = column >= 0 && column < m_headings.size() ? column : -1;
    m_sortOrder = order;
    // The sort choice is still saved here and applies on the next setRows.
    if (m_sortColumn < 0 || m_order.size() < 2)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // before keeps the old shown-to-stored map. For example, with before [2,0,1] sorted to
    // [0,1,2], old shown row 0 (stored 2) becomes shown row 2.
    const QVector<int> before = m_order;
    sortOrder_();
    // Selection and current row follow their rows to the new places.
    QVector<int> newRowOf(m_rows.rowCount());
    for (int i = 0; i < m_order.size(); ++i)
        newRowOf[m_order[i]] = i;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &i : from)
        to.append(index(newRowOf.value(before.value(i.row())), i.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CharacterListModel::setRows(ChooserRows rows) {
    beginResetModel();
    m_rows = std::move(rows);
    // Resets to the identity order 0..n-1, which also drops any earlier removals.
    m_order.resize(m_rows.rowCount());
    std::iota(m_order.begin(), m_order.end(), 0);
    if (m_sortColumn >= 0)
        sortOrder_();
    endResetModel();
}

void CharacterListModel::removeRowAt(int row) {
    if (row < 0 || row >= m_order.size())
        return;
    beginRemoveRows({}, row, row);
    // Only the mapping entry goes, and the text stays in m_rows. This is why sort sizes newRowOf
    // by stored rows.
    m_order.removeAt(row);
    endRemoveRows();
}

QStringView CharacterListModel::cell(int row, int column) const {
    return row >= 0 && row < m_order.size() ? m_rows.cell(m_order[row], column) : QStringView();
}

// Stable, so rows that compare equal keep the database's order.
void CharacterListModel::sortOrder_() {
    const int c = m_sortColumn;
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
        // Descending uses a strict greater-than, so equal rows stay in their stable order.
        const int cmp = m_rows.cell(a, c).compare(m_rows.cell(b, c), Qt::CaseInsensitive);
        return descending ? cmp > 0 : cmp < 0;
    });
}
