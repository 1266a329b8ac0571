#include "core/CharacterExport.h"

#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "core/Pictures.h"
#include "core/StyledXML.h"
#include "model/CharacterDB.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kSameCharacter = QStringLiteral("CharacterName = ?1 AND Campaign = ?2");

// The first text node that `path` selects; empty when there is none.
QString firstText(const XmlDocument &doc, const QString &path) {
    const QList<XmlNode> found = doc.xpath(path + QStringLiteral("/text()"));
    return found.isEmpty() ? QString() : found.first().value();
}

// Undoes everything the import wrote and tells the user, after the message
// that named the failure.
ImportOutcome abandonImport(const QString &name, QWidget *window) {
    characterDB().rollback();
    ShowMessage(QStringLiteral("Nothing of ") + name + QStringLiteral(" was imported."), window);
    return ImportOutcome::Failed;
}

void removeRootChildren(XmlDocument &doc, const QString &elementName) {
    for (XmlNode child : doc.root().childElements(elementName))
        child.remove();
}

using Columns = QList<QPair<QString, QVariant>>;

struct TitledRowFailures {
    const char *query;
    const char *insert;
    const char *update;
};

// Writes `values` into the character's row of that title in `table`, or
// inserts a new row with them and `newOnly`. A failure is reported.
bool storeTitledRow(const QString &table, const QStringList &nameCampaignTitle, const Columns &values,
                    const Columns &newOnly, const TitledRowFailures &failures, QWidget *window) {
    CharacterDB &db = characterDB();
    auto found = db.select(QStringLiteral("SELECT Rowid,* FROM %1 WHERE ").arg(table) + kSameCharacter +
                               QStringLiteral(" AND Title = ?3"),
                           {nameCampaignTitle[0], nameCampaignTitle[1], nameCampaignTitle[2]});
    const char *failure = nullptr;
    if (!found) {
        failure = failures.query;
    } else if (found->eof()) {
        DatabaseRecord record = CharacterRecord(nameCampaignTitle[0], nameCampaignTitle[1]);
        record.text(QStringLiteral("Title"), nameCampaignTitle[2]);
        for (const auto &[column, value] : newOnly + values) {
            if (value.metaType().id() == QMetaType::QByteArray)
                record.blob(column, value.toByteArray());
            else if (value.metaType().id() == QMetaType::LongLong)
                record.integer(column, value.toLongLong());
            else
                record.text(column, value.toString());
        }
        if (!db.insertRecord(table, record))
            failure = failures.insert;
    } else if (!found->update(table, values)) {
        failure = failures.update;
    }
    if (failure)
        ShowMessage(QString::fromUtf8(failure), window);
    return !failure;
}

} // namespace

DatabaseRecord CharacterRecord(const QString &name, const QString &campaign) {
    DatabaseRecord record;
    record.text(QStringLiteral("CharacterName"), name);
    record.text(QStringLiteral("Campaign"), campaign);
    return record;
}

QString ExportFileName(const QString &name) {
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString out;
    out.reserve(name.size());
    for (const QChar c : name)
        out += (c.unicode() < 0x20 || c.unicode() == 0x7f || refused.contains(c)) ? QChar(u'_') : c;
    for (int i = 0; i < out.size() && out[i] == u'.'; ++i)
        out[i] = u'_';
    // File names hold at most 255 bytes.
    while (out.toUtf8().size() > 255)
        out.chop(out.size() > 1 && out.at(out.size() - 1).isLowSurrogate() ? 2 : 1);
    return out;
}

bool AppendJournalsAndImages(XmlDocument &doc, const QString &name, const QString &campaign,
                             TransferForm form, QWidget *window) {
    CharacterDB &db = characterDB();
    XmlNode root = doc.root();
    if (auto journals =
            db.select(QStringLiteral("SELECT Title, XMLData FROM Journals WHERE ") + kSameCharacter,
                      {name, campaign})) {
        for (; !journals->eof(); journals->moveNext()) {
            const QString stored = journals->text(QStringLiteral("XMLData"));
            if (form == TransferForm::Group) {
                // Read once here so that the failure is told in the group's words.
                try {
                    XmlDocument::parse(stored, XmlDocument::DropBlankText);
                } catch (const XmlException &e) {
                    ShowMessage(e.error().shortText(), window);
                    return false;
                }
            }
            styledXMLClass codec;
            // An unreadable journal exported as an empty one would, imported
            // again, overwrite the stored text: leave it out instead.
            if (!codec.StoreXMLtoSR(stored, QString(), 0))
                continue;
            const XmlNode journal = codec.RetrieveSTasXMLNode(journals->text(QStringLiteral("Title")));
            if (!journal.isNull())
                root.appendChild(doc.importNode(journal, true));
        }
    }
    if (auto images =
            db.select(QStringLiteral("SELECT Title, Portrait, ImageData FROM Images WHERE ") + kSameCharacter,
                      {name, campaign})) {
        for (; !images->eof(); images->moveNext()) {
            XmlNode image = root.appendElement(QStringLiteral("image"));
            image.setAttribute(QStringLiteral("title"), images->text(QStringLiteral("Title")));
            if (images->field(QStringLiteral("Portrait")).toLongLong() == 1)
                image.setAttribute(QStringLiteral("portrait"), QStringLiteral("t"));
            const QImage picture = QImage::fromData(images->field(QStringLiteral("ImageData")).toByteArray());
            image.appendText(PictureToBase64(picture));
        }
    }
    return true;
}

std::optional<XmlDocument> BuildCharacterExport(const QString &name, const QString &campaign, QWidget *window,
                                                TransferForm form) {
    const bool group = form == TransferForm::Group;
    auto rows = characterDB().select(
        QStringLiteral("SELECT XMLData FROM CharacterData WHERE ") + kSameCharacter, {name, campaign});
    if (!rows) {
        if (group) {
            // Shown with its values in place; it ran with them bound.
            ShowMessage(QStringLiteral("There is an error in this SQL Statement: SELECT XMLData FROM "
                                       "CharacterData WHERE CharacterName = '") +
                            SQLQuote(name) + QStringLiteral("' AND Campaign = '") + SQLQuote(campaign) +
                            QStringLiteral("'"),
                        window);
        } else {
            ReportDatabaseError(false);
        }
        return std::nullopt;
    }
    if (rows->eof()) {
        ShowMessage(QStringLiteral("You must enter data for ") + name + QStringLiteral(" first.") +
                        (group ? QStringLiteral(" Data Export Failed.") : QString()),
                    window);
        return std::nullopt;
    }
    XmlDocument doc;
    try {
        doc = XmlDocument::parse(rows->text(QStringLiteral("XMLData")), XmlDocument::KeepWhitespace);
    } catch (const XmlException &e) {
        ShowMessage((group ? QString() : QStringLiteral("XML error ")) + e.error().shortText(), window);
        return std::nullopt;
    }
    if (!AppendJournalsAndImages(doc, name, campaign, form, window))
        return std::nullopt;
    return doc;
}

bool WriteCharacterExportFile(const XmlDocument &doc, const QString &path, QWidget *window) {
    QString error;
    if (WriteBytesWhole(path, doc.toBytes(), &error))
        return true;
    ShowMessage(QStringLiteral("Error saving the entry.") + LineEnd + error, window);
    return false;
}

std::optional<XmlDocument> ReadCharacterExportFile(const QString &path, QWidget *window) {
    const QFileInfo info(path);
    const QString tooLarge = QStringLiteral("The file is too large to be a character export.");
    if (info.isFile() && info.size() > MaxCharacterFileSize) {
        ShowMessage(tooLarge, window);
        return std::nullopt;
    }
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        ShowMessage(QStringLiteral("Could not load the file."), window);
        return std::nullopt;
    }
    const QByteArray bytes = file.read(MaxCharacterFileSize + 1);
    const bool failed = file.error() != QFileDevice::NoError;
    file.close();
    if (failed) {
        ShowMessage(QStringLiteral("Could not load the file."), window);
        return std::nullopt;
    }
    if (bytes.size() > MaxCharacterFileSize) {
        ShowMessage(tooLarge, window);
        return std::nullopt;
    }
    // Taken as it is: a file that is not well-formed is refused, not mended.
    try {
        return XmlDocument::parseUtf8(bytes, XmlDocument::KeepWhitespace);
    } catch (const XmlException &e) {
        ShowMessage(e.error().shortText(), window);
        return std::nullopt;
    }
}

bool StoreJournals(XmlDocument &doc, const QString &name, const QString &campaign, QWidget *window) {
    for (const XmlNode &journal : doc.xpath(QStringLiteral("/character/journal"))) {
        if (!storeTitledRow(QStringLiteral("Journals"),
                            {name, campaign, journal.attribute(QStringLiteral("name"))},
                            {{QStringLiteral("XMLData"), journal.toString()}}, {},
                            {"Could not query the Journals table of the database.",
                             "Could not insert a new journal record.", "Can't update the Journals table."},
                            window))
            return false;
    }
    removeRootChildren(doc, QStringLiteral("journal"));
    return true;
}

bool StoreImages(XmlDocument &doc, const QString &name, const QString &campaign, QWidget *window,
                 QStringList &skipped) {
    for (const XmlNode &image : doc.xpath(QStringLiteral("/character/image"))) {
        const QString title = image.attribute(QStringLiteral("title"));
        const XmlNode text = image.firstChild();
        const QByteArray png = PictureToPNG(text.isNull() ? QImage() : Base64ToPicture(text.value()));
        // An empty picture is worth nothing and would replace a good one.
        if (png.isEmpty()) {
            skipped.append(title);
            continue;
        }
        // A replaced picture keeps its own portrait flag.
        Columns newOnly;
        if (image.attribute(QStringLiteral("portrait")) == QStringLiteral("t"))
            newOnly.append({QStringLiteral("Portrait"), qint64(1)});
        if (!storeTitledRow(QStringLiteral("Images"), {name, campaign, title},
                            {{QStringLiteral("ImageData"), png}}, newOnly,
                            {"Could not query the Images table of the database.",
                             "Error inserting a record into the Images table. Rolling back.",
                             "Error updating the Images table."},
                            window))
            return false;
    }
    removeRootChildren(doc, QStringLiteral("image"));
    return true;
}

ImportOutcome ImportCharacterDocument(XmlDocument &doc, QWidget *window, TransferForm form) {
    const QString name = firstText(doc, QStringLiteral("/character/name"));
    const QString campaign = firstText(doc, QStringLiteral("/character/campaign"));
    const QString gameSystem = firstText(doc, QStringLiteral("/character/gamesystem"));
    const QString type = firstText(doc, QStringLiteral("/character/type"));
    if (name.isEmpty())
        return ImportOutcome::NothingDone;

    const QDateTime now = QDateTime::currentDateTime();
    CharacterDB &db = characterDB();
    QStringList skipped;
    // Names the row that could not be written, then undoes the import.
    const auto failed = [&](QString message) {
        if (form == TransferForm::Group)
            message += QStringLiteral(" Database Error: ") + QString::number(db.errorCode()) + LineEnd +
                       LineEnd + db.errorMessage();
        ShowMessage(message, window);
        return abandonImport(name, window);
    };
    auto data = db.select(QStringLiteral("SELECT Rowid,XMLData FROM CharacterData WHERE ") + kSameCharacter,
                          {name, campaign});
    auto core =
        db.select(QStringLiteral("SELECT Rowid,* FROM CoreData WHERE ") + kSameCharacter, {name, campaign});
    if (!data || !core) {
        ReportDatabaseError(false);
        return ImportOutcome::Failed;
    }
    const bool reload = !data->eof();
    if (reload) {
        const QString answer = Dialogs::confirm(
            window,
            name + QStringLiteral("'s character data is already loaded into the database. Do you wish to "
                                  "reload this?"),
            QStringLiteral("Clicking 'No' will cancel out of this function."),
            {QStringLiteral("Yes"), QStringLiteral("No")}, Dialogs::Icon::Question);
        if (answer != QStringLiteral("Yes"))
            return ImportOutcome::NothingDone;
    }
    // A stored character's core data takes the file's game system and type
    // when the file brings its first document. A document stored without
    // core data gets it too, or the character could never be shown.
    if (!reload && !core->eof()) {
        if (!core->update(QStringLiteral("CoreData"), {{QStringLiteral("GameSystem"), gameSystem},
                                                       {QStringLiteral("CharacterType"), type},
                                                       {QStringLiteral("ModifiedDate"), DateToText(now)}})) {
            return failed(QStringLiteral("Could not update the character data."));
        }
    } else if (core->eof()) {
        DatabaseRecord record = CharacterRecord(name, campaign);
        record.text(QStringLiteral("GameSystem"), gameSystem);
        record.text(QStringLiteral("CharacterType"), type);
        record.date(QStringLiteral("CreationDate"), now);
        record.date(QStringLiteral("ModifiedDate"), now);
        if (!db.insertRecord(QStringLiteral("CoreData"), record)) {
            return failed(QStringLiteral("Could not insert a core data record for ") + name +
                          QStringLiteral("."));
        }
    }
    if (!StoreJournals(doc, name, campaign, window) || !StoreImages(doc, name, campaign, window, skipped))
        return abandonImport(name, window);
    if (reload) {
        if (!data->update(QStringLiteral("CharacterData"), {{QStringLiteral("XMLData"), doc.toString()}}))
            return failed(QStringLiteral("Could not update the character data."));
    } else {
        DatabaseRecord record = CharacterRecord(name, campaign);
        record.text(QStringLiteral("XMLData"), doc.toString());
        if (!db.insertRecord(QStringLiteral("CharacterData"), record)) {
            return failed(QStringLiteral("Could not insert character data for ") + name +
                          QStringLiteral("."));
        }
    }
    if (!db.commit()) {
        ReportDatabaseError(true);
        return abandonImport(name, window);
    }
    if (!skipped.isEmpty()) {
        ShowMessage(QStringLiteral("These pictures could not be read and were not imported: \"") +
                        skipped.join(QStringLiteral("\", \"")) + QStringLiteral("\"."),
                    window);
    }
    return ImportOutcome::Imported;
}
