#pragma once

// The entry list of the data entry window: the rows of an EntryList shown
// as nine text columns, of which only the label and the value show; the
// others spell out the row's kind and flags. Every edit goes through the
// EntryList. Rows never sort; a dragged row moves only when the window's
// handler agrees.

#include "model/document/EntryList.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>
#include <QVariant>
#include <functional>

class EntryListModel : public QAbstractTableModel {
public:
    static constexpr int Columns = 9;
    // The most of a cell's text that the view is given to show.
    static constexpr int ShownCellLength = 1000;
    // The columns of a row.
    enum Column { Label, Value, Kind, Renamable, Repeatable, Symbol, Block, QuickEdit, Summary };

    EntryListModel(const QStringList &headings, QObject *parent);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

    // The text of a cell: a block's start row reads "Datablock" as its
    // kind, an end row "/Datablock", an entry its type.
    static QString cellText(const EntryRow &row, int column);

    const EntryList &entries() const { return m_list; }
    void setEntries(EntryList list);
    bool setEntry(int row, const QString &label, const QString &value);
    int addInstance(const QString &name);
    bool removeEntry(int row);
    void moveRowTo(int from, int to);

private:
    QStringList m_headings;
    EntryList m_list;
};

class EntryListBox : public QTableView {
    Q_OBJECT
public:
    explicit EntryListBox(const QStringList &headings, QWidget *parent = nullptr);

    // The game data shown; edits go through the functions below.
    const EntryList &entries() const { return m_model->entries(); }
    void setEntries(EntryList list) { m_model->setEntries(std::move(list)); }
    // Sets an entry's label and value.
    bool setEntry(int row, const QString &label, const QString &value) {
        return m_model->setEntry(row, label, value);
    }
    // See EntryList::addInstance.
    int addInstance(const QString &name) { return m_model->addInstance(name); }
    // Removes an entry row; when it was the current row, none is afterwards.
    bool removeEntry(int row) { return m_model->removeEntry(row); }

    int rowCount() const;
    int columnCount() const { return EntryListModel::Columns; }

    QString cell(int row, int column) const;
    // An entry row's label cell carries the entry's name; other cells none.
    QVariant cellTag(int row, int column) const;
    bool cellBold(int row, int column) const;
    bool cellItalic(int row, int column) const;
    bool cellRightAligned(int row, int column) const;

    // The last selected row; -1 when none.
    int selectedRow() const;
    void setSelectedRow(int row);
    void deselectAll();
    // Leaves no row selected nor current, so that none looks chosen, not
    // even by the faint mark of the current row.
    void selectNothing();

    // The user's drop of a dragged row: `newPosition` is the index the row
    // would have after the move. The handler answers true to refuse.
    std::function<bool(int newPosition, int parentRow)> dragReorderRows;
    // Called once a dragged row has moved, before the selection is told.
    std::function<void(int from, int to)> rowDragged;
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
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    bool valid(int row, int column) const;
    QVariant role(int row, int column, int dataRole) const;
    void spreadColumns();

    EntryListModel *m_model;
    bool m_userSizedColumns = false;
    bool m_spreading = false;
};
