/*
 * Collects the key fields of a new character and hands them to the chooser's form, whose
 * `SaveCoreData` stores them and refills its list. The constructor lays out the labels from a
 * table and fills the game-system list from the store at once. `cw` must be set before Save;
 * without it, Save only closes the dialog.
 */
#include "chooser/NewEntryWindow.h"

#include "chooser/ChooserWindow.h"
#include "chooser/SheetDialog.h"
#include "model/store/LibraryStores.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

NewEntryWindow::NewEntryWindow(QWidget *parent)
    : QDialog(parent, SheetDialogFlags) {
    ControlPlacer &p =
        *PrepareSheetDialog(this, "NewEntryWindow", QStringLiteral("New Entry"), QSize(409, 207));
    GroupBox1 = p.place(Named(new QGroupBox(QStringLiteral("Key Fields")), "GroupBox1"), 20, 14, 369, 86);
    // The captions and their tops, one per row. Every label shares the object name "Label1" and is
    // told apart by its "index" property, which matches its position in `Label1`.
    const struct {
        const char *caption;
        int top;
    } labels[] = {{"Name", 39}, {"Campaign", 70}, {"Type", 104}, {"Game System", 136}};
    for (int index = 0; index < 4; ++index) {
        QLabel *label = Named(new QLabel(QString::fromLatin1(labels[index].caption)), "Label1");
        label->setProperty("index", index);
        Label1.append(p.place(label, 32, labels[index].top, 115, 20));
    }
    NameField = p.place(Named(new QLineEdit, "NameField"), 159, 38, 220, 22);
    CampaignField = p.place(Named(new QLineEdit, "CampaignField"), 159, 70, 220, 22);
    CharacterTypeField = p.place(Named(new QLineEdit, "CharacterTypeField"), 159, 103, 220, 22);
    GameSystemPopup = p.place(Named(new QComboBox, "GameSystemPopup"), 159, 135, 220, 20);
    SaveButton = p.place(Named(new QPushButton(QStringLiteral("Save")), "SaveButton"), 299, 167, 80, 20);
    CancelButton =
        p.place(Named(new QPushButton(QStringLiteral("Cancel")), "CancelButton"), 207, 167, 80, 20);
    SaveButton->setDefault(true);
    FocusOrder({NameField, CampaignField, CharacterTypeField, GameSystemPopup, SaveButton, CancelButton});

    connect(SaveButton, &QPushButton::clicked, this, &NewEntryWindow::SaveButton_Action);
    connect(CancelButton, &QPushButton::clicked, this, &NewEntryWindow::CancelButton_Action);
    GameSystemPopup_Open();
}

void NewEntryWindow::GameSystemPopup_Open() {
    PopulateGameSystem();
}

void NewEntryWindow::PopulateGameSystem() {
    const Result<QStringList> systems = GameSystemStore().names();
    GameSystemPopup->clear();
    // A failed read leaves the list empty and is not reported.
    if (!systems)
        return;
    GameSystemPopup->addItems(*systems);
    // The shipped system stands chosen, so a save never stores an empty one.
    GameSystemPopup->setCurrentIndex(GameSystemPopup->findText(GenericGameSystem));
}

void NewEntryWindow::SaveButton_Action() {
    if (cw) {
        cw->CNameField->setText(NameField->text());
        cw->CampaignField->setText(CampaignField->text());
        cw->CTypeField->setText(CharacterTypeField->text());
        cw->SystemField->setCurrentText(GameSystemPopup->currentText());
        // The form now holds the typed values. SaveCoreData reports its own failures; its result
        // is ignored and the dialog closes either way.
        cw->SaveCoreData();
    }
    close();
}

void NewEntryWindow::CancelButton_Action() {
    close();
}
