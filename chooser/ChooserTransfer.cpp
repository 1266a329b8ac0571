// The chooser's new-entry and duplicate commands and its single-character
// export and import.
#include "chooser/ChooserWindow.h"
#include "chooser/DuplicateWindow.h"
#include "chooser/NewEntryWindow.h"
#include "core/Dialogs.h"
#include "core/FileTypes.h"
#include "core/Helpers.h"
#include "transfer/ReportedTransfer.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

void ChooserWindow::NewEntry() {
    CNameField->clear();
    CampaignField->clear();
    CTypeField->clear();
    SystemField->setCurrentText(QString());
    DateCreated->clear();
    DateModified->clear();
    // Emptying the key fields first matters here: no row with a name matches the now empty form,
    // so every selected row is dropped, and Delete cannot remove a character the form no longer
    // shows.
    dropSelectionOffForm();
    auto *dialog = new NewEntryWindow(this);
    dialog->cw = this;
    dialog->show();
}

// The copy is of the form's character, not the selected row's, and the dialog suggests the form's
// name with " copy" appended.
void ChooserWindow::DuplicateCharacter() {
    auto *dialog = new DuplicateWindow(this);
    dialog->chname = CNameField->text();
    dialog->campaign = CampaignField->text();
    dialog->NewNameField->setText(CNameField->text() + QStringLiteral(" copy"));
    dialog->NewCampaignField->setText(CampaignField->text());
    dialog->cw = this;
    dialog->show();
}

void ChooserWindow::ExportCharacter() {
    const QString name = CNameField->text();
    if (name.isEmpty()) {
        ShowMessage(QStringLiteral("Select a character first."), this);
        return;
    }
    // BuildCharacterExport returns nothing when the export cannot be built, and then no file is
    // asked for.
    const std::optional<XmlDocument> doc = BuildCharacterExport(name, CampaignField->text(), this);
    if (!doc)
        return;
    const QString path = Dialogs::saveFile(this, XMLDocumentType().name, ExportFileName(name));
    // An empty path means no file was chosen, so nothing is written.
    if (path.isEmpty())
        return;
    WriteCharacterExportFile(*doc, path, this);
}

void ChooserWindow::ImportCharacter() {
    const QString path = Dialogs::openFile(this, XMLDocumentType().name);
    if (path.isEmpty()) {
        ShowMessage(QStringLiteral("Could not open file."), this);
        return;
    }
    // The list is refilled only after an actual import, so it then shows the new character.
    if (ImportCharacterExportFile(path, this) == ImportOutcome::Imported)
        FilterTheListbox();
}
