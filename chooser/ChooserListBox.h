#pragma once

// The chooser's list box of characters and its rows.

#include "chooser/CharacterListModel.h"

#include <QString>
#include <QStringList>
#include <QTableView>

// A list box of characters: rows of texts in fixed columns, single
// selection, a heading row whose clicks sort the rows, even rows tinted.
// Built on a table model so that thousands of rows refill quickly.
class ChooserListBox : public QTableView {
    Q_OBJECT
public:
    explicit ChooserListBox(const QStringList &headings, QWidget *parent = nullptr);

    int rowCount() const;
    int columnCount() const;
    QString cell(int row, int column) const;
    // The first row whose column 0 is `name` and, when `campaignColumn` is
    // not -1, whose column `campaignColumn` is `campaign`; -1 when none.
    int findRow(const QString &name, int campaignColumn = -1, const QString &campaign = {}) const;
    // Replaces every row; the user's sort column still applies.
    void setRows(ChooserRows rows);
    // Removes a row (-1: none); afterwards no row is selected. No change is reported.
    void removeRow(int row);

    // The selected row, -1 when none. Selecting by program reports a
    // change like the user's (the change signal fires). A row selected
    // while the change is being reported answers the user's click or key:
    // the list then selects nothing more for that click or key.
    int selectedRow() const;
    void setSelectedRow(int row);

    // Index of the first visible row.
    int scrollPosition() const;
    void setScrollPosition(int firstRow);

    // The column the user sorted by (-1: database order) and its direction.
    int sortColumn() const;
    Qt::SortOrder sortOrder() const;
    // Whether clicking a heading sorts the rows and the user may resize
    // the columns; otherwise the columns stay equal and fixed.
    void setUserSortable(bool sortable);

signals:
    // The selected row changed, by the user or by the program (not by a refill).
    void selectedRowChanged();
    // A typed key's text, before the list's own key handling.
    void keyTyped(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    void resizeEvent(QResizeEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    void spreadColumns();

    CharacterListModel *m_model;
    bool m_userSizedColumns = false;
    bool m_spreading = false;
    bool m_reporting = false;    // the change signal is being emitted
    bool m_inUserMove = false;   // a click or key is being handled
    bool m_moveAnswered = false; // ... and a row was selected in answer to it
};
