/*
 * Lets the user pick a group export file while the dialog is being built, lists its characters and
 * imports the chosen ones. The constructor places the controls and runs Event_Open. There OpenFile
 * reads the file through once with ListGroupFile, and DisplayEntries adds a row per character,
 * tagged with its 1-based place in the file. When no file is got, CloseForGood marks the window
 * closed, setVisible refuses to show it and Open returns nullptr. Import passes the selected tags
 * to ImportGroupFile, which reads the file again, then refilters the chooser and closes.
 */
#include "transfer/ImportGroupWindow.h"

#include "core/ChooserLink.h"
#include "core/Dialogs.h"
#include "core/FileTypes.h"
#include "core/Helpers.h"
#include "core/ProgressWindow.h"
#include "core/SheetDialog.h"
#include "model/transfer/CharacterImport.h"
#include "model/transfer/GroupFile.h"
#include "transfer/ReportedTransfer.h"
#include "transfer/TransferList.h"

#include <QLabel>
#include <QPushButton>
#include <QSet>

ImportGroupWindow::ImportGroupWindow(QWidget *parent)
    : QDialog(parent, SheetDialogFlags) {
    const QSize size(500, 500);
    ControlPlacer &p = *PrepareSheetDialog(this, "ImportGroupWindow", QStringLiteral("Group Import"), size);
    setMaximumSize(32000, 32000);
    setSizeGripEnabled(true);

    ImportList =
        p.place(Named(new TransferList({QStringLiteral("Name"), QStringLiteral("Campaign")}, size.width()),
                      "ImportList"),
                0, 0, 500, 393, LockAll);
    ImportList_Open();
    Label1 = p.place(Named(new QLabel(QStringLiteral("Select any characters you want to import. This will "
                                                     "OVERWRITE any existing characters of the same name "
                                                     "and campaign.")),
                           "Label1"),
                     20, 405, 460, 38);
    Label1->setWordWrap(true);
    Label1->setFont(QFont(QStringLiteral("Arial")));
    Label1->setTextInteractionFlags(Qt::NoTextInteraction);
    ImportButton =
        p.place(Named(new QPushButton(QStringLiteral("Import")), "ImportButton"), 400, 460, 80, 20);
    CancelButton = p.place(Named(new QPushButton(QStringLiteral("Cancel")), "CancelButton"), 20, 460, 80, 20);
    ImportButton->setDefault(true);
    FocusOrder({ImportList, ImportButton, CancelButton});

    connect(ImportButton, &QPushButton::clicked, this, &ImportGroupWindow::ImportButton_Action);
    connect(CancelButton, &QPushButton::clicked, this, &ImportGroupWindow::CancelButton_Action);
    // Runs the file dialog inside the constructor, so the window may already be closed when
    // construction returns.
    Event_Open();
}

ImportGroupWindow *ImportGroupWindow::Open(ChooserLink *cw, QWidget *parent) {
    auto *window = new ImportGroupWindow(parent);
    if (window->IsClosed())
        return nullptr; // deletes itself
    // cw is set only after the opening sequence, so nothing during construction reaches the
    // chooser.
    window->cw = cw;
    window->show();
    return window;
}

void ImportGroupWindow::setVisible(bool visible) {
    // A window that closed itself while opening stays closed.
    if (visible && m_closed)
        return;
    QDialog::setVisible(visible);
}

void ImportGroupWindow::CloseForGood() {
    // The flag is set before close, so any later setVisible(true) is refused.
    m_closed = true;
    close();
}

void ImportGroupWindow::ImportList_Open() {
    // Rows carry the position of their character, so a sorted list still
    // imports the character each row shows.
}

void ImportGroupWindow::Event_Open() {
    OpenFile();
    DisplayEntries();
}

void ImportGroupWindow::OpenFile() {
    const QString path = Dialogs::openFile(this, XMLDocumentType().name);
    if (path.isEmpty()) {
        ShowMessage(QStringLiteral("Could not open file."), this);
        CloseForGood();
        return;
    }
    // Read through once here: a file that cannot be read or is not
    // well-formed anywhere is refused before anything is listed.
    TransferResult<QList<GroupEntry>> listed = ListGroupFile(path);
    if (!ReportTransferRead(listed.error, path, this)) {
        CloseForGood();
        return;
    }
    // xdoc is set only after a read that succeeded, so an empty xdoc tells DisplayEntries and
    // ImportCharacters that there is no file.
    xdoc = path;
    m_listed = std::move(*listed.value);
}

void ImportGroupWindow::DisplayEntries() {
    if (xdoc.isEmpty()) {
        // OpenFile has already closed the window on its own failures; the check keeps it from
        // closing twice.
        if (!m_closed)
            CloseForGood();
        return;
    }
    QList<QStringList> rows;
    QList<int> positions;
    rows.reserve(m_listed.size());
    positions.reserve(m_listed.size());
    for (const GroupEntry &character : std::as_const(m_listed)) {
        rows.append({character.name, character.campaign});
        // Positions count from 1 in the file's order: three entries get the tags 1, 2 and 3.
        positions.append(int(positions.size()) + 1);
    }
    ImportList->AddRows(rows, positions);
    // The entries are dropped once listed; the import reads the file again.
    m_listed.clear();
}

void ImportGroupWindow::ImportButton_Action() {
    ImportCharacters();
    // cw stays null when the window was not created through Open, and then no chooser is
    // refiltered.
    if (cw)
        cw->FilterTheListbox();
    close();
}

void ImportGroupWindow::CancelButton_Action() {
    close();
}

void ImportGroupWindow::ImportCharacters() {
    // The set holds file positions taken from the row tags, not row indexes.
    QSet<int> chosen;
    for (int row = 0; row < ImportList->topLevelItemCount(); ++row)
        if (ImportList->Selected(row))
            chosen.insert(ImportList->RowTag(row));
    if (chosen.isEmpty() || xdoc.isEmpty())
        return;
    // The characters come in the file's order, each read once.
    ProgressTracker progress(QStringLiteral("Importing characters"), int(chosen.size()));
    // The callbacks ask before replacing a stored document, advance the progress by the count
    // done, and report each character as it ends.
    const GroupImportReport imported = ImportGroupFile(
        xdoc, chosen,
        {.replaceStored =
             [this](const ImportedCharacter &character) { return ConfirmReload(character, this); },
         .charactersDone = [&progress](int done) { progress.advance(done); },
         .ended = [this](int position,
                         const ImportReport &report) { ImportTheCharacter(position, report); }});
    // A refused commit names the characters lost; the map from every listed row's tag to "name,
    // campaign" lets the report name them by position.
    if (imported.error.kind == TransferError::Commit) {
        QHash<int, QString> listed;
        for (int row = 0; row < ImportList->topLevelItemCount(); ++row)
            listed.insert(ImportList->RowTag(row), ImportList->topLevelItem(row)->text(0) +
                                                       QStringLiteral(", ") +
                                                       ImportList->topLevelItem(row)->text(1));
        ReportGroupImportStopped(imported, listed, this);
    } else {
        // Changed since it was listed: what was imported before stays.
        ReportTransferRead(imported.error, xdoc, this, !imported.imported.isEmpty());
    }
}

void ImportGroupWindow::ImportTheCharacter(int, const ImportReport &report) {
    ReportImport(report, this, TransferForm::Group);
}
