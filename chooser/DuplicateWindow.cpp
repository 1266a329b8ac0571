/*
 * Copies the character shown in the chooser's form under a new name, campaign or both. The
 * constructor places the controls and wires the two buttons. The chooser must set `chname`,
 * `campaign` and `cw` before Duplicate is pressed. On Duplicate, the new pair is checked against
 * the store, `copyCharacter` makes the copy and reports any failure, and on success the chooser's
 * list is refilled and the dialog closes.
 */
#include "chooser/DuplicateWindow.h"

#include "chooser/ChooserWindow.h"
#include "chooser/SheetDialog.h"
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "core/ReportedDocument.h"
#include "model/document/WriteOperations.h"
#include "model/store/CoreDataStore.h"

#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Copies the stored character (name, campaign) as (newName, newCampaign):
// afterwards the copy is stored whole, or nothing of it is and a message
// has been shown over `window`. True when the copy was made.
bool copyCharacter(const QString &name, const QString &campaign, const QString &newName,
                   const QString &newCampaign, QWidget *window) {
    // One call does the whole copy; the fields of the result are read below in order of severity.
    const CharacterCopy made =
        CopyStoredCharacter({.name = name, .campaign = campaign}, {.name = newName, .campaign = newCampaign},
                            QDateTime::currentDateTime());
    // A missing source or unreadable document ends the copy before anything is stored, so the
    // element updates below are never reported for it.
    if (made.sourceMissing) {
        Dialogs::messageBox(QStringLiteral("Could not access core record for ") + name +
                            QStringLiteral(", ") + campaign + QStringLiteral("."));
        return false;
    }
    if (made.unreadableDocument) {
        ShowMessage(QStringLiteral("XML error ") + made.unreadableDocument->shortText(), window);
        return false;
    }
    // A failed name or campaign element update only warns. The result still depends solely on
    // `made.status`, so a copy can succeed with a stale element.
    if (!ReportValueUpdate(made.nameSet, QStringLiteral("name"), newName))
        ShowMessage(
            QStringLiteral("Could not update the \"name\" element of the XML Data for the character."),
            window);
    if (!ReportValueUpdate(made.campaignSet, QStringLiteral("campaign"), newCampaign))
        ShowMessage(
            QStringLiteral("Could not update the \"campaign\" element of the XML Data for the character."),
            window);
    if (!made.status) {
        ReportDatabaseError(made.status);
        return false;
    }
    return true;
}

} // namespace

DuplicateWindow::DuplicateWindow(QWidget *parent)
    : QDialog(parent, SheetDialogFlags) {
    ControlPlacer &p =
        *PrepareSheetDialog(this, "DuplicateWindow", QStringLiteral("Duplicate"), QSize(451, 125));
    GroupBox1 =
        p.place(Named(new QGroupBox(QStringLiteral("Enter a New Name")), "GroupBox1"), 20, 14, 319, 91);
    Label1 = p.place(Named(new QLabel(QStringLiteral("New Name:")), "Label1"), 28, 40, 100, 20);
    Label2 = p.place(Named(new QLabel(QStringLiteral("Campaign:")), "Label2"), 28, 72, 100, 20);
    NewNameField = p.place(Named(new QLineEdit, "NewNameField"), 140, 39, 150, 22);
    NewCampaignField = p.place(Named(new QLineEdit, "NewCampaignField"), 140, 70, 150, 22);
    DuplicateButton =
        p.place(Named(new QPushButton(QStringLiteral("Duplicate")), "DuplicateButton"), 351, 38, 80, 20);
    CancelButton = p.place(Named(new QPushButton(QStringLiteral("Cancel")), "CancelButton"), 351, 70, 80, 20);
    DuplicateButton->setDefault(true);
    FocusOrder({NewNameField, NewCampaignField, DuplicateButton, CancelButton});

    connect(DuplicateButton, &QPushButton::clicked, this, &DuplicateWindow::DuplicateButton_Action);
    connect(CancelButton, &QPushButton::clicked, this, &DuplicateWindow::CancelButton_Action);
}

void DuplicateWindow::DuplicateButton_Action() {
    const QString newName = NewNameField->text();
    const QString newCampaign = NewCampaignField->text();
    // Nothing happens for an empty name or for the source's own pair. Keeping the name and
    // changing the campaign from "A" to "B" still goes on.
    if (newName.isEmpty() || (newName == chname && newCampaign == campaign))
        return;
    // A failed lookup is reported and stops the copy; true means the new pair is already stored.
    const Result<bool> taken = CoreDataStore().exists({.name = newName, .campaign = newCampaign});
    if (!taken) {
        ReportDatabaseError(taken);
        return;
    }
    if (*taken) {
        ShowMessage(QStringLiteral("This character and campaign already exists. Please choose another."),
                    this);
        return;
    }
    if (!copyCharacter(chname, campaign, newName, newCampaign, this))
        return;
    // `cw` is a QPointer, so it is null once the chooser is gone; the refill makes the copy appear
    // in its list.
    if (cw)
        cw->FilterTheListbox();
    // Every failure returns earlier, leaving the dialog open so the fields can be changed and
    // tried again.
    close();
}

void DuplicateWindow::CancelButton_Action() {
    close();
}
