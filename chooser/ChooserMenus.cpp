// The chooser's side of the shared menu bar: its File-menu handlers and the
// items it switches on.
#include "chooser/ChooserWindow.h"
#include "library/ARESSWindow.h"
#include "library/AREWindow.h"
#include "transfer/ExportGroupWindow.h"
#include "transfer/ImportGroupWindow.h"

namespace {

// The fourteen File-menu items the chooser serves, with their handlers.
const struct {
    const char *item;
    bool (ChooserWindow::*handler)();
} Handlers[] = {
    {"FileClose", &ChooserWindow::_FileClose_Action},
    {"FileAddGameSystemData", &ChooserWindow::_FileAddGameSystemData_Action},
    {"FileAddStylesheet", &ChooserWindow::_FileAddStylesheet_Action},
    {"FileNewCharacter", &ChooserWindow::_FileNewCharacter_Action},
    {"FileEnterData", &ChooserWindow::_FileEnterData_Action},
    {"FileJournal", &ChooserWindow::_FileJournal_Action},
    {"FileImages", &ChooserWindow::_FileImages_Action},
    {"FileCharacterSheet", &ChooserWindow::_FileCharacterSheet_Action},
    {"FileSave", &ChooserWindow::_FileSave_Action},
    {"FileDuplicate", &ChooserWindow::_FileDuplicate_Action},
    {"ImportExportExportCharacter", &ChooserWindow::_ImportExportExportCharacter_Action},
    {"ImportExportImportCharacter", &ChooserWindow::_ImportExportImportCharacter_Action},
    {"ImportExportExportGroup", &ChooserWindow::_ImportExportExportGroup_Action},
    {"ImportExportImportGroup", &ChooserWindow::_ImportExportImportGroup_Action},
};

} // namespace

void ChooserWindow::AddMenuHandlers() {
    for (const auto &h : Handlers)
        AddMenuHandler(QString::fromLatin1(h.item),
                       [this, handler = h.handler] { return (this->*handler)(); });
}

void ChooserWindow::Event_EnableMenuItems() {
    // The same items every time, whatever the form holds: each operation
    // makes its own checks.
    for (const auto &h : Handlers)
        EnableMenuItem(QString::fromLatin1(h.item));
    EnableMenuItem(QStringLiteral("FileImportExport"));
}

bool ChooserWindow::_FileClose_Action() {
    close(); // the close event quits the application
    return true;
}

// The two library items report false although they open their dialog:
// nobody else serves them, so the dispatch goes no further either way.
bool ChooserWindow::_FileAddGameSystemData_Action() {
    auto *dialog = new AREWindow(this);
    dialog->Parentwin = this;
    dialog->show();
    return false;
}

bool ChooserWindow::_FileAddStylesheet_Action() {
    auto *dialog = new ARESSWindow(this);
    dialog->show();
    return false;
}

bool ChooserWindow::_FileNewCharacter_Action() {
    NewEntry();
    return true;
}

bool ChooserWindow::_FileEnterData_Action() {
    EnterData();
    return true;
}

bool ChooserWindow::_FileJournal_Action() {
    OpenJournals();
    return true;
}

bool ChooserWindow::_FileImages_Action() {
    OpenImages();
    return true;
}

bool ChooserWindow::_FileCharacterSheet_Action() {
    ShowCharacterSheet();
    return true;
}

bool ChooserWindow::_FileSave_Action() {
    SaveCoreData();
    return true;
}

bool ChooserWindow::_FileDuplicate_Action() {
    DuplicateCharacter();
    return true;
}

bool ChooserWindow::_ImportExportExportCharacter_Action() {
    ExportCharacter();
    return true;
}

bool ChooserWindow::_ImportExportImportCharacter_Action() {
    ImportCharacter();
    return true;
}

bool ChooserWindow::_ImportExportExportGroup_Action() {
    auto *dialog = new ExportGroupWindow(this);
    dialog->show();
    return true;
}

bool ChooserWindow::_ImportExportImportGroup_Action() {
    // Asks for the file while it is made; without one it has closed itself
    // and stays closed.
    ImportGroupWindow::Open(this, this);
    return true;
}
