/*
 * Shows an EntryList as a flat table and lets the user pick and drag its rows. EntryListModel owns
 * the list and answers the view from it. Its updates signal only what changed, so the view keeps
 * its selection and column widths. EntryListBox is the QTableView over that model, with single-row
 * selection and internal moves only. It calls the hooks cellBackgroundPaint, dragReorderRows and
 * rowDragged when they are set, and emits selectedRowChanged whenever the selected row or its
 * index may differ. A drop is carried out by the box itself through moveRowTo, and only then is
 * rowDragged told.
 */
#include "entry/EntryListBox.h"

#include <QDropEvent>
#include <QFont>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <utility>

// ------------------------------------------------------------ model

EntryListModel::EntryListModel(const QStringList &headings, QObject *parent)
    : QAbstractTableModel(parent)
    , m_headings(headings) {}

int EntryListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_list.size();
}

int EntryListModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : Columns;
}

// The kind column names block starts and ends; any other row shows its type. Each flag column
// holds a fixed word when set and an empty string when not, so the hidden columns keep the row's
// bookkeeping as text.
QString EntryListModel::cellText(const EntryRow &row, int column) {
    switch (column) {
    case Label:
        return row.label;
    case Value:
        return row.value;
    case Kind:
        return row.kind == EntryRow::BlockStart ? QStringLiteral("Datablock")
               : row.kind == EntryRow::BlockEnd ? QStringLiteral("/Datablock")
                                                : row.type;
    case Renamable:
        return row.renamable ? QStringLiteral("renamable") : QString();
    case Repeatable:
        return row.repeatable ? QStringLiteral("repeatable") : QString();
    case Symbol:
        return row.symbol;
    case Block:
        return row.block;
    case QuickEdit:
        return row.quickEdit ? QStringLiteral("quickedit") : QString();
    case Summary:
        return row.summary ? QStringLiteral("c_summary") : QString();
    default:
        return {};
    }
}

QVariant EntryListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_list.size())
        return {};
    const EntryRow &r = m_list.at(index.row());
    const bool label = index.column() == Label;
    switch (role) {
    case Qt::DisplayRole: {
        // A cell shows the start of a long value: the view lays out all it
        // is given, once more each time it paints the cell.
        const QString text = cellText(r, index.column());
        // Only the display is cut. cellText, and so EntryListBox::cell, still gives the full text.
        return text.size() > ShownCellLength ? text.left(ShownCellLength) : text;
    }
    case Qt::UserRole: // the tag
        // Only the label cell of an entry row carries the tag; every other cell and every block
        // row gives an empty QVariant.
        return label && r.isEntry() ? QVariant(r.name) : QVariant();
    case Qt::FontRole:
        // A block's name is bold, a label the user may change italic.
        if (label && (r.kind == EntryRow::BlockStart || (r.isEntry() && r.renamable))) {
            QFont font;
            font.setBold(r.kind == EntryRow::BlockStart);
            font.setItalic(r.isEntry());
            return font;
        }
        return {};
    case Qt::TextAlignmentRole:
        // Entry labels sit at the right; block rows and all value cells sit at the left.
        return int((label && r.isEntry() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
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

void EntryListModel::setEntries(EntryList list) {
    // Only the rows that differ are told: a reset would have the view lay
    // out every row again, and forget the selection and the columns' widths.
    if (const std::optional<QList<int>> changed = m_list.changedEntries(list)) {
        const EntryList was = std::exchange(m_list, std::move(list));
        for (const int row : *changed) {
            for (const int column : {Label, Value})
                if (cellText(was.at(row), column) != cellText(m_list.at(row), column))
                    emit dataChanged(index(row, column), index(row, column));
        }
        return;
    }
    // Rows added or removed: those between the rows alike at either end.
    const int oldSize = m_list.size();
    const int newSize = list.size();
    int first = 0;
    // first counts the rows alike at the start. last counts those alike at the end, and is held
    // back so the two never overlap.
    while (first < oldSize && first < newSize && EntryList::sameRow(m_list.at(first), list.at(first)))
        ++first;
    int last = 0;
    while (last < oldSize - first && last < newSize - first &&
           EntryList::sameRow(m_list.at(oldSize - 1 - last), list.at(newSize - 1 - last)))
        ++last;
    // Nothing alike to keep: the view starts afresh.
    if (first == 0 && last == 0) {
        // When the two lists have no row alike at either end, the model resets and the view starts
        // afresh.
        beginResetModel();
        m_list = std::move(list);
        endResetModel();
        return;
    }
    // Between them, as many rows as both have are kept, and may show other
    // entries now; the rest are removed or added first, so that the view
    // sees each step as it is.
    const int oldMiddle = oldSize - first - last;
    const int newMiddle = newSize - first - last;
    const int kept = std::min(oldMiddle, newMiddle);
    if (oldMiddle > newMiddle) {
        beginRemoveRows({}, first + kept, first + oldMiddle - 1);
        // The list in between must have exactly the shape the view has been told of: the old rows
        // minus the removed range, or with the new list's rows put into the inserted range.
        m_list = m_list.spliced(first + kept, oldMiddle - kept, list, 0, 0);
        endRemoveRows();
    } else if (newMiddle > oldMiddle) {
        beginInsertRows({}, first + kept, first + newMiddle - 1);
        m_list = m_list.spliced(first + kept, 0, list, first + kept, newMiddle - kept);
        endInsertRows();
    }
    // The full new list then replaces that intermediate list. The kept middle rows take their new
    // contents, and one dataChanged over all their columns announces it.
    m_list = std::move(list);
    if (kept > 0)
        emit dataChanged(index(first, 0), index(first + kept - 1, Columns - 1));
}

bool EntryListModel::setEntry(int row, const QString &label, const QString &value) {
    if (row < 0 || row >= m_list.size())
        return false;
    // Both flags are read before the list changes, because the old text is gone afterwards.
    const bool labelChanged = m_list.at(row).label != label;
    const bool valueChanged = m_list.at(row).value != value;
    // If the list refuses the change, no signal is sent.
    if (!m_list.setEntry(row, label, value))
        return false;
    // Cell by cell: a view repaints a single cell, but all it shows for a
    // range of them.
    if (labelChanged)
        emit dataChanged(index(row, Label), index(row, Label));
    if (valueChanged)
        emit dataChanged(index(row, Value), index(row, Value));
    return true;
}

int EntryListModel::addInstance(const QString &name) {
    // The new instance goes right after the last row of the same name. A name with no instance
    // gives -1 and adds nothing.
    const int last = m_list.lastInstance(name);
    if (last < 0)
        return -1;
    beginInsertRows({}, last + 1, last + 1);
    const int row = m_list.addInstance(name);
    endInsertRows();
    return row;
}

bool EntryListModel::removeEntry(int row) {
    // Only entry rows can be removed; block start and end rows are refused.
    if (row < 0 || row >= m_list.size() || !m_list.at(row).isEntry())
        return false;
    beginRemoveRows({}, row, row);
    m_list.removeEntry(row);
    endRemoveRows();
    return true;
}

void EntryListModel::moveRowTo(int from, int to) {
    // Qt counts the destination before the row is taken out.
    if (!beginMoveRows({}, from, from, {}, to > from ? to + 1 : to))
        return;
    m_list.move(from, to);
    endMoveRows();
}

// ------------------------------------------------------------ view

namespace {
class BackgroundDelegate : public QStyledItemDelegate {
public:
    BackgroundDelegate(EntryListBox *list)
        : QStyledItemDelegate(list)
        , m_list(list) {}

    // The hook paints the background first, under a saved painter state, so its pen, brush or clip
    // settings do not reach the standard painting drawn over it.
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
    // Rows have a fixed height of one text line plus 4 pixels.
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
    // Header clicks only emit sortColumnRequested; the view itself never sorts, because sorting is
    // disabled.
    connect(header, &QHeaderView::sectionClicked, this, &EntryListBox::sortColumnRequested);
    // Widths set by spreadColumns are not counted as the user's; any other resize stops further
    // spreading.
    connect(header, &QHeaderView::sectionResized, this, [this] {
        if (!m_spreading)
            m_userSizedColumns = true;
    });
    spreadColumns();
}

void EntryListBox::spreadColumns() {
    if (m_userSizedColumns)
        return;
    // Before the view is shown its viewport may have no width, so the widget's own width is used.
    // Example: a width of 800 gives the label column 200.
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

QVariant EntryListBox::role(int row, int column, int dataRole) const {
    return valid(row, column) ? m_model->data(m_model->index(row, column), dataRole) : QVariant();
}

QString EntryListBox::cell(int row, int column) const {
    return valid(row, column) ? EntryListModel::cellText(entries().at(row), column) : QString();
}

QVariant EntryListBox::cellTag(int row, int column) const {
    return role(row, column, Qt::UserRole);
}

bool EntryListBox::cellBold(int row, int column) const {
    return role(row, column, Qt::FontRole).value<QFont>().bold();
}

bool EntryListBox::cellItalic(int row, int column) const {
    return role(row, column, Qt::FontRole).value<QFont>().italic();
}

bool EntryListBox::cellRightAligned(int row, int column) const {
    return role(row, column, Qt::TextAlignmentRole).toInt() & Qt::AlignRight;
}

int EntryListBox::selectedRow() const {
    // Single selection allows at most one row; -1 means none is selected.
    int last = -1;
    for (const QModelIndex &i : selectionModel()->selectedRows())
        last = std::max(last, i.row());
    return last;
}

void EntryListBox::setSelectedRow(int row) {
    if (row < 0 || row >= rowCount()) {
        // A row out of range clears the selection. The current index stays, unlike with
        // selectNothing.
        deselectAll();
        return;
    }
    selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void EntryListBox::deselectAll() {
    selectionModel()->clearSelection();
}

void EntryListBox::selectNothing() {
    selectionModel()->clear();
}

bool EntryListBox::dropSelectedRowAt(int newPosition) {
    const int from = selectedRow();
    // The hook is asked first, with -1 as the parent row, before the range checks. A true answer
    // refuses the move.
    if (dragReorderRows && dragReorderRows(newPosition, -1))
        return false;
    if (from < 0 || newPosition < 0 || newPosition >= rowCount() || newPosition == from)
        return false;
    m_model->moveRowTo(from, newPosition);
    // rowDragged runs after the model has moved the row, so the list already shows the new order.
    if (rowDragged)
        rowDragged(from, newPosition);
    // The selected row now has another index.
    emit selectedRowChanged();
    return true;
}

void EntryListBox::dropEvent(QDropEvent *event) {
    // Only rows dragged from this same box are accepted.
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
    // The base dropEvent is not called, so the drag's auto-scroll and state are reset here
    // instead.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

void EntryListBox::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) {
    QTableView::selectionChanged(selected, deselected);
    // Each selection change, by the user or by code, emits selectedRowChanged.
    emit selectedRowChanged();
}

void EntryListBox::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) {
    // The view would hand a removed current row's place, and with it the
    // selection, to the row below, which would then look chosen while the
    // window had chosen nothing.
    const int current = currentIndex().row();
    if (current >= start && current <= end)
        selectNothing();
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}
