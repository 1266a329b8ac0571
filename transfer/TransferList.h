#pragma once

// The character list of the group windows: a heading row, columns that
// share the width and can be resized, several rows selectable. A click on
// a heading sorts by that column, and later refills keep that order.

#include <QStringList>
#include <QTreeWidget>

class TransferList : public QTreeWidget {
    Q_OBJECT
public:
    TransferList(const QStringList &headings, int width, QWidget *parent = nullptr);

    // Adds rows of texts at once, as many as a group file holds; the tag of
    // row k, tags[k] (0 where `tags` has none), is kept with it.
    void AddRows(const QList<QStringList> &rows, const QList<int> &tags = {});
    // The tag of a row, in the order the rows are shown.
    int RowTag(int row) const;
    bool Selected(int row) const;
    // Sorts again by the column the user chose; nothing when none was.
    void Resort();

private:
    void HeadingClicked(int column);

    int m_sortColumn = -1;
    Qt::SortOrder m_order = Qt::AscendingOrder;
};
