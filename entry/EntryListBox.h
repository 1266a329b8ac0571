#pragma once

// The entry list of the data entry window: rows of nine text cells, of which
// only the first two show; a cell may carry a tag, bold, italics and right
// alignment. Rows never sort; a dragged row moves only when the window's
// handler agrees.

#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>
#include <QVariant>
#include <QVector>
#include <array>
#include <functional>

class EntryListModel : public QAbstractTableModel {
public:
    static constexpr int Columns = 9;

    struct Row {
        std::array<QString, Columns> cells;
        std::array<QVariant, Columns> tags;
        quint16 bold = 0, italic = 0, right = 0; // one bit per column
    };

    EntryListModel(const QStringList &headings, QObject *parent);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

    const Row &row(int r) const { return m_rows[r]; }
    Row &editRow(int r) { return m_rows[r]; }
    void changed(int r, int column);
    void insertRowAt(int r);
    void removeRowAt(int r);
    void moveRowTo(int from, int to);
    void clear();

private:
    QStringList m_headings;
    QVector<Row> m_rows;
};

class EntryListBox : public QTableView {
    Q_OBJECT
public:
    explicit EntryListBox(const QStringList &headings, QWidget *parent = nullptr);

    int rowCount() const;
    int columnCount() const { return EntryListModel::Columns; }

    // Adds an empty row at the end, or at `row`; returns its index.
    int addRow();
    void insertRow(int row);
    void removeRow(int row);
    void deleteAllRows();

    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString &text);
    QVariant cellTag(int row, int column) const;
    void setCellTag(int row, int column, const QVariant &tag);
    bool cellBold(int row, int column) const { return flag(row, column, &EntryListModel::Row::bold); }
    void setCellBold(int row, int column, bool on) { setFlag(row, column, &EntryListModel::Row::bold, on); }
    bool cellItalic(int row, int column) const { return flag(row, column, &EntryListModel::Row::italic); }
    void setCellItalic(int row, int column, bool on) {
        setFlag(row, column, &EntryListModel::Row::italic, on);
    }
    bool cellRightAligned(int row, int column) const {
        return flag(row, column, &EntryListModel::Row::right);
    }
    void setCellRightAligned(int row, int column, bool on) {
        setFlag(row, column, &EntryListModel::Row::right, on);
    }

    // The last selected row; -1 when none.
    int selectedRow() const;
    void setSelectedRow(int row);
    void deselectAll();

    // The user's drop of a dragged row: `newPosition` is the index the row
    // would have after the move. The handler answers true to refuse.
    std::function<bool(int newPosition, int parentRow)> dragReorderRows;
    // Called before each cell is drawn; may fill the cell's background.
    std::function<bool(QPainter *painter, const QRect &area, int row, int column)> cellBackgroundPaint;

    // Moves the selected row so that it ends at `newPosition`, when the
    // handler agrees. Returns whether the row moved.
    bool dropSelectedRowAt(int newPosition);

signals:
    void selectedRowChanged();
    // A column heading was clicked; the list never sorts itself.
    void sortColumnRequested(int column);

protected:
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    bool valid(int row, int column) const;
    bool flag(int row, int column, quint16 EntryListModel::Row::*bits) const;
    void setFlag(int row, int column, quint16 EntryListModel::Row::*bits, bool on);
    void spreadColumns();

    EntryListModel *m_model;
    bool m_userSizedColumns = false;
    bool m_spreading = false;
};
