#include "transfer/ImportGroupWindow.h"

#include "core/CharacterExport.h"
#include "core/ChooserLink.h"
#include "core/Dialogs.h"
#include "core/FileTypes.h"
#include "core/Helpers.h"
#include "core/SheetDialog.h"
#include "transfer/TransferList.h"

#include <QLabel>
#include <QPushButton>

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
    Event_Open();
}

ImportGroupWindow *ImportGroupWindow::Open(ChooserLink *cw, QWidget *parent) {
    auto *window = new ImportGroupWindow(parent);
    if (window->IsClosed())
        return nullptr; // deletes itself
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
    xdoc = ReadCharacterExportFile(path, this);
    if (!xdoc)
        CloseForGood();
}

void ImportGroupWindow::DisplayEntries() {
    if (!xdoc) {
        if (!m_closed)
            CloseForGood();
        return;
    }
    const QList<GroupEntry> characters = GroupFileCharacters(*xdoc);
    for (int position = 1; position <= characters.size(); ++position) {
        const GroupEntry &character = characters.at(position - 1);
        ImportList->AddRow({character.name, character.campaign}, position);
    }
}

void ImportGroupWindow::ImportButton_Action() {
    ImportCharacters();
    if (cw)
        cw->FilterTheListbox();
    close();
}

void ImportGroupWindow::CancelButton_Action() {
    close();
}

void ImportGroupWindow::ImportCharacters() {
    for (int row = 0; row < ImportList->topLevelItemCount(); ++row) {
        if (!ImportList->Selected(row))
            continue;
        try {
            ImportTheCharacter(ImportList->RowTag(row));
        } catch (const XmlException &e) {
            ShowMessage(e.error().shortText(), this);
            return;
        }
    }
}

void ImportGroupWindow::ImportTheCharacter(int position) {
    if (!xdoc)
        return;
    // The character alone, as a document of its own.
    charxdoc = GroupCharacterDocument(*xdoc, position);
    if (!charxdoc)
        return;
    ImportCharacterDocument(*charxdoc, this, TransferForm::Group);
    charxdoc.reset();
}
