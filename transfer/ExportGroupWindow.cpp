/*
 * Lists the stored characters in a sheet dialog and writes the selected ones into one group export
 * file. The constructor places the controls and fills the list through MainList_Open and
 * SearchData. SearchData asks CoreDataStore for the rows whose column, picked by the filter
 * pop-up, matches the search text, and each change of that text runs it again. The Export button
 * runs SaveCharacters, which appends each selected character to a GroupFileWriter under one
 * ReadTransaction and reports or gathers each failure before finishing the file. Cancel only
 * closes.
 */
#include "transfer/ExportGroupWindow.h"

#include "core/Dialogs.h"
#include "core/FileTypes.h"
#include "core/Helpers.h"
#include "core/ProgressWindow.h"
#include "core/SheetDialog.h"
#include "model/store/CoreDataStore.h"
#include "model/transfer/CharacterExport.h"
#include "model/xml/Xml.h"
#include "transfer/ReportedTransfer.h"
#include "transfer/TransferList.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The filter rows and the column each searches, in the pop-up's order.
const CoreDataStore::Column kFilterColumns[] = {CoreDataStore::Column::Name, CoreDataStore::Column::Campaign,
                                                CoreDataStore::Column::Type,
                                                CoreDataStore::Column::GameSystem};

} // namespace

ExportGroupWindow::ExportGroupWindow(QWidget *parent)
    : QDialog(parent, SheetDialogFlags) {
    const QSize size(500, 500);
    ControlPlacer &p =
        *PrepareSheetDialog(this, "ExportGroupWindow", QStringLiteral("Export Multiple Characters"), size);
    setMaximumSize(32000, 32000);
    setSizeGripEnabled(true);

    Label1 = p.place(Named(new QLabel(QStringLiteral("Select Mutiple Entries")), "Label1"), 170, 9, 160, 20);
    Label2 = p.place(Named(new QLabel(QStringLiteral("Filter by:")), "Label2"), 20, 41, 100, 20);
    FilterPopup = p.place(Named(new QComboBox, "FilterPopup"), 20, 73, 150, 20);
    // The items follow kFilterColumns: the chosen item's index indexes that array, so the two must
    // be reordered together.
    FilterPopup->addItems({QStringLiteral("Character Name"), QStringLiteral("Campaign"),
                           QStringLiteral("Character Type"), QStringLiteral("Game System")});
    FilterPopup->setCurrentIndex(0);
    SearchField = p.place(Named(new QLineEdit, "SearchField"), 182, 73, 298, 22);
    MainList =
        p.place(Named(new TransferList({QStringLiteral("Name"), QStringLiteral("Campaign"),
                                        QStringLiteral("Character Type"), QStringLiteral("Game System")},
                                       size.width()),
                      "MainList"),
                0, 105, 500, 343, LockAll);
    SaveButton = p.place(Named(new QPushButton(QStringLiteral("Export")), "SaveButton"), 400, 460, 80, 20,
                         LockRight | LockBottom);
    CancelButton = p.place(Named(new QPushButton(QStringLiteral("Cancel")), "CancelButton"), 20, 460, 80, 20,
                           LockLeft | LockBottom);
    SaveButton->setDefault(true);
    FocusOrder({SearchField, MainList, SaveButton, CancelButton, FilterPopup});

    connect(SaveButton, &QPushButton::clicked, this, &ExportGroupWindow::SaveButton_Action);
    connect(CancelButton, &QPushButton::clicked, this, &ExportGroupWindow::CancelButton_Action);
    connect(SearchField, &QLineEdit::textChanged, this, &ExportGroupWindow::SearchField_TextChange);
    // Fills the list at once with empty search text. Only text changes rerun the search, so a new
    // pop-up choice takes effect at the next one.
    MainList_Open();
}

void ExportGroupWindow::MainList_Open() {
    SearchData();
}

void ExportGroupWindow::SaveButton_Action() {
    SaveCharacters();
}

void ExportGroupWindow::CancelButton_Action() {
    close();
}

void ExportGroupWindow::SearchField_TextChange() {
    SearchData();
}

void ExportGroupWindow::SearchData() {
    const QString text = SearchField->text();
    // qBound keeps the index inside the four entries of kFilterColumns; an index of -1, as when
    // nothing is chosen, falls to 0, the name column.
    const int filter = qBound(0, FilterPopup->currentIndex(), 3);
    QList<QStringList> rows;
    const StoreStatus listed = CoreDataStore().list(
        [&](const CharacterListRow &row) {
            rows.append({row.name.toString(), row.campaign.toString(), row.type.toString(),
                         row.gameSystem.toString()});
        },
        kFilterColumns[filter], text);
    // A refused listing is reported and the list keeps its earlier rows.
    if (!listed) {
        ReportDatabaseError(listed);
        return;
    }
    // An empty database leaves the list as it was; a search that finds
    // nothing empties it.
    if (text.isEmpty() && rows.isEmpty())
        return;
    PopulateListBox(MainList, rows);
}

void ExportGroupWindow::PopulateListBox(TransferList *list, const QList<QStringList> &rows) {
    // Rows are cleared and added before Resort, so the list's sort applies to the new rows; the
    // tooltip counts them afterwards, e.g. 12 rows give "Number of Entries Shown: 12".
    list->clear();
    list->AddRows(rows);
    list->Resort();
    list->setToolTip(QStringLiteral("Number of Entries Shown: ") +
                     QString::number(list->topLevelItemCount()));
}

void ExportGroupWindow::SaveCharacters() {
    const QString path = Dialogs::saveFile(this, XMLDocumentType().name, QStringLiteral("Group Export"));
    QList<int> chosen;
    // Row indexes are taken top to bottom, so the characters go into the file in the order the
    // list shows.
    for (int row = 0; row < MainList->topLevelItemCount(); ++row)
        if (MainList->Selected(row))
            chosen.append(row);
    // Each character is written as soon as it is built; the file replaces
    // an earlier one only when every character is in it.
    GroupFileWriter output(path);
    // Every character of the group is read under this one read transaction, held until the
    // function returns.
    const ReadTransaction reading(characterDB());
    ProgressTracker progress(QStringLiteral("Exporting characters"), int(chosen.size()));
    // A character whose stored text does not parse, or that the import
    // could not read back, is left out, not the whole group; a read the
    // database refuses ends the export with nothing written.
    QStringList unreadable;
    QStringList tooLarge;
    for (int done = 0; done < chosen.size(); ++done) {
        const QTreeWidgetItem *item = MainList->topLevelItem(chosen.at(done));
        const CharacterKey who{.name = item->text(0), .campaign = item->text(1)};
        // With UnreadableJournal::Stop a journal that does not parse fails its character instead
        // of being left out of it.
        const ExportElement appended = output.appendStored(who, UnreadableJournal::Stop);
        // Too-large characters and failed writes do not stop the loop; the too-large ones are
        // named together after the file is finished.
        if (appended.error.kind == TransferError::CharacterTooLarge) {
            tooLarge.append(who.name + QStringLiteral(", ") + who.campaign);
        } else if (appended.error.kind == TransferError::FileWrite) {
            ShowMessage(QStringLiteral("Failed to export character ") + who.name + QStringLiteral(", ") +
                            who.campaign + QStringLiteral("."),
                        this);
        } else {
            // ReportCharacterExport returns false on any failure. A character it only added to
            // `unreadable` is skipped; any other failure returns without finish, so the earlier
            // file stays. E.g. two names before and three after: the loop goes on; still two: the
            // export ends.
            const qsizetype leftOut = unreadable.size();
            if (!ReportCharacterExport(appended, who, this, TransferForm::Group, &unreadable) &&
                unreadable.size() == leftOut)
                return;
        }
        progress.advance(done + 1);
    }
    ReportExportWritten(output.finish(), this);
    if (!unreadable.isEmpty())
        ShowMessage(QStringLiteral("These characters could not be read and were not exported: ") +
                        unreadable.join(QStringLiteral("; ")) + QStringLiteral("."),
                    this);
    if (!tooLarge.isEmpty())
        ShowMessage(CharacterTooLargeText(tooLarge), this);
}
