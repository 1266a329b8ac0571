#pragma once

// What the chooser's list boxes show: rows of texts in fixed columns and the
// table model over them that sorts by the user's column.

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>
#include <initializer_list>

// Rows of texts in fixed columns, kept in one buffer so that a list of many
// thousand characters fills with a handful of allocations.
class ChooserRows {
public:
    explicit ChooserRows(int columns = 0)
        : m_columns(columns) {}

    int columnCount() const { return m_columns; }
    int rowCount() const { return m_columns ? int(m_ends.size() / m_columns) : 0; }
    // One row of columnCount() cells.
    void append(const QStringView *cells);
    void append(std::initializer_list<QStringView> cells) { append(cells.begin()); }
    QStringView cell(int row, int column) const;

private:
    int m_columns;
    QString m_text;
    QVector<qsizetype> m_ends; // where each cell ends in m_text
};

// The rows of one list box under its headings; even rows tinted.
class CharacterListModel : public QAbstractTableModel {
public:
    CharacterListModel(const QStringList &headings, QObject *parent);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A column below 0 keeps the rows in the order they came.
    void sort(int column, Qt::SortOrder order) override;

    void setRows(ChooserRows rows);
    void removeRowAt(int row);

    QStringView cell(int row, int column) const;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

private:
    void sortOrder_();

    QStringList m_headings;
    ChooserRows m_rows;
    QVector<int> m_order; // shown row -> stored row
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
