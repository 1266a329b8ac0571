#include "chooser/DuplicateWindow.h"

#include "chooser/ChooserWindow.h"
#include "chooser/SheetDialog.h"
#include "core/CharacterDocument.h"
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "model/CharacterDataStore.h"
#include "model/CoreDataStore.h"
#include "model/ImageStore.h"
#include "model/JournalStore.h"
#include "model/PictureText.h"
#include "model/Xml.h"

#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Reports the failed statement and undoes every row of this copy.
bool abandonCopy() {
    ReportDatabaseError(true);
    return false;
}

} // namespace

bool CopyStoredCharacter(const QString &name, const QString &campaign, const QString &newName,
                         const QString &newCampaign, QWidget *window) {
    const CharacterKey source{name, campaign};
    const CharacterKey copy{newName, newCampaign};
    CoreDataStore coreData;
    const Result<std::optional<CoreDataRow>> core = coreData.find(source);
    if (!core) {
        ReportDatabaseError(false);
        return false;
    }
    if (!*core) {
        Dialogs::messageBox(QStringLiteral("Could not access core record for ") + name +
                            QStringLiteral(", ") + campaign + QStringLiteral("."));
        return false;
    }

    // Game system, type and preferred sheet come along; the dates are the copy's own.
    CoreDataRow row = **core;
    row.name = newName;
    row.campaign = newCampaign;
    row.created = row.modified = DateToText(QDateTime::currentDateTime());
    if (!coreData.insert(row))
        return abandonCopy();

    CharacterDataStore documents;
    const Result<std::optional<QString>> data = documents.document(source);
    if (!data)
        return abandonCopy();
    if (*data) {
        XmlDocument doc;
        try {
            doc = XmlDocument::parse(**data, XmlDocument::KeepWhitespace);
        } catch (const XmlException &e) {
            ShowMessage(QStringLiteral("XML error ") + e.error().shortText(), window);
            characterDB().rollback();
            return false;
        }
        if (!UpdateElementValue(doc, QStringLiteral("name"), newName))
            ShowMessage(
                QStringLiteral("Could not update the \"name\" element of the XML Data for the character."),
                window);
        if (!UpdateElementValue(doc, QStringLiteral("campaign"), newCampaign))
            ShowMessage(QStringLiteral(
                            "Could not update the \"campaign\" element of the XML Data for the character."),
                        window);
        if (!documents.insert(copy, doc.toString()))
            return abandonCopy();
    }

    ImageStore images;
    const Result<QList<StoredPicture>> pictures = images.pictures(source);
    if (!pictures)
        return abandonCopy();
    for (const StoredPicture &picture : *pictures) {
        std::optional<QByteArray> png = picture.png;
        // Intact PNG is copied as it is; other pictures become PNG, and
        // data that is no picture is copied as it stands rather than lost.
        if (png && !IsIntactPNG(*png)) {
            const QByteArray written = StorablePNG(*png);
            if (!written.isEmpty())
                png = written;
        }
        if (!images.insert(copy, picture.title, picture.portrait, png))
            return abandonCopy();
    }

    JournalStore journals;
    const Result<QList<StoredJournal>> stored = journals.journals(source);
    if (!stored)
        return abandonCopy();
    for (const StoredJournal &journal : *stored)
        if (!journals.insert(copy, journal.title, journal.xml))
            return abandonCopy();

    if (!characterDB().commit())
        return abandonCopy();
    return true;
}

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
    if (newName.isEmpty() || (newName == chname && newCampaign == campaign))
        return;
    const Result<bool> taken = CoreDataStore().exists({newName, newCampaign});
    if (!taken) {
        ReportDatabaseError(false);
        return;
    }
    if (*taken) {
        ShowMessage(QStringLiteral("This character and campaign already exists. Please choose another."),
                    this);
        return;
    }
    if (!CopyStoredCharacter(chname, campaign, newName, newCampaign, this))
        return;
    if (cw)
        cw->FilterTheListbox();
    close();
}

void DuplicateWindow::CancelButton_Action() {
    close();
}
