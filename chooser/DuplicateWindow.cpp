#include "chooser/DuplicateWindow.h"

#include "chooser/ChooserWindow.h"
#include "chooser/SheetDialog.h"
#include "core/CharacterDocument.h"
#include "core/CharacterExport.h"
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "model/CharacterDB.h"
#include "model/PictureText.h"
#include "model/Xml.h"

#include <QDateTime>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString kSameCharacter = QStringLiteral(" WHERE CharacterName = ?1 AND Campaign = ?2");

// Reports the failed statement and undoes every row of this copy.
bool abandonCopy() {
    ReportDatabaseError(true);
    return false;
}

// A nullable column copied as text; no value stays no value.
void copyText(DatabaseRecord &record, const RecordSet &from, const QString &column) {
    const QVariant value = from.field(column);
    if (value.isValid())
        record.text(column, value.toString());
    else
        record.null(column);
}

} // namespace

bool CopyStoredCharacter(const QString &name, const QString &campaign, const QString &newName,
                         const QString &newCampaign, QWidget *window) {
    CharacterDB &db = characterDB();
    const QVariantList source{name, campaign};
    auto core = db.select(QStringLiteral("SELECT * FROM CoreData") + kSameCharacter, source);
    if (!core) {
        ReportDatabaseError(false);
        return false;
    }
    if (core->eof()) {
        Dialogs::messageBox(QStringLiteral("Could not access core record for ") + name +
                            QStringLiteral(", ") + campaign + QStringLiteral("."));
        return false;
    }

    const QDateTime now = QDateTime::currentDateTime();
    DatabaseRecord copy = CharacterRecord(newName, newCampaign);
    copyText(copy, *core, QStringLiteral("GameSystem"));
    copyText(copy, *core, QStringLiteral("CharacterType"));
    copyText(copy, *core, QStringLiteral("PrefChSheet"));
    copy.date(QStringLiteral("CreationDate"), now);
    copy.date(QStringLiteral("ModifiedDate"), now);
    if (!db.insertRecord(QStringLiteral("CoreData"), copy))
        return abandonCopy();

    auto data = db.select(QStringLiteral("SELECT XMLData FROM CharacterData") + kSameCharacter, source);
    if (!data)
        return abandonCopy();
    if (!data->eof()) {
        XmlDocument doc;
        try {
            doc = XmlDocument::parse(data->text(QStringLiteral("XMLData")), XmlDocument::KeepWhitespace);
        } catch (const XmlException &e) {
            ShowMessage(QStringLiteral("XML error ") + e.error().shortText(), window);
            db.rollback();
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
        DatabaseRecord record = CharacterRecord(newName, newCampaign);
        record.text(QStringLiteral("XMLData"), doc.toString());
        if (!db.insertRecord(QStringLiteral("CharacterData"), record))
            return abandonCopy();
    }

    auto images = db.select(
        QStringLiteral("SELECT Rowid,Title, Portrait, ImageData FROM Images") + kSameCharacter, source);
    if (!images)
        return abandonCopy();
    for (; !images->eof(); images->moveNext()) {
        DatabaseRecord record = CharacterRecord(newName, newCampaign);
        record.text(QStringLiteral("Title"), images->text(QStringLiteral("Title")));
        record.integer(QStringLiteral("Portrait"), images->field(QStringLiteral("Portrait")).toLongLong());
        const QVariant stored = images->field(QStringLiteral("ImageData"));
        const QByteArray png = PictureToPNG(QImage::fromData(stored.toByteArray()));
        // Data that is no picture is copied as it stands rather than lost.
        if (!png.isEmpty())
            record.blob(QStringLiteral("ImageData"), png);
        else if (stored.isValid())
            record.blob(QStringLiteral("ImageData"), stored.toByteArray());
        else
            record.null(QStringLiteral("ImageData"));
        if (!db.insertRecord(QStringLiteral("Images"), record))
            return abandonCopy();
    }

    auto journals =
        db.select(QStringLiteral("SELECT Rowid,Title, XMLData FROM Journals") + kSameCharacter, source);
    if (!journals)
        return abandonCopy();
    for (; !journals->eof(); journals->moveNext()) {
        DatabaseRecord record = CharacterRecord(newName, newCampaign);
        record.text(QStringLiteral("Title"), journals->text(QStringLiteral("Title")));
        record.text(QStringLiteral("XMLData"), journals->text(QStringLiteral("XMLData")));
        if (!db.insertRecord(QStringLiteral("Journals"), record))
            return abandonCopy();
    }

    if (!db.commit())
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
    auto taken = characterDB().select(QStringLiteral("SELECT * FROM CoreData") + kSameCharacter,
                                      {newName, newCampaign});
    if (!taken) {
        ReportDatabaseError(false);
        return;
    }
    if (!taken->eof()) {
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
