#include "library/LibraryFiles.h"

#include "core/CharacterExport.h"
#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "model/CharacterDB.h"

#include <QComboBox>
#include <QFile>
#include <QSignalBlocker>
#include <QStringConverter>

std::optional<QByteArray> ReadChosenFile(const QString &path, QWidget *window) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError)
            return bytes;
    }
    ShowMessage(QStringLiteral("Could not load the file.") + LineEnd + file.errorString(), window);
    return std::nullopt;
}

XmlDocument ParseDefinitionFile(const QByteArray &bytes) {
    const auto encoding = QStringConverter::encodingForData(bytes, u'<');
    if (encoding && *encoding != QStringConverter::Utf8) {
        // Wide encodings are decoded first: their line ends are not bytes.
        // What cannot be decoded becomes a NUL, which the parser refuses.
        QStringDecoder decode(*encoding, QStringDecoder::Flag::ConvertInvalidToNull);
        return XmlDocument::parseUtf8(StripDoctypeSystem(decode(bytes)).toUtf8(),
                                      XmlDocument::KeepWhitespace);
    }
    // Latin-1 maps every byte to one character and back, so the lines are
    // dropped without decoding and the parser still reads the declaration.
    const QByteArray kept = StripDoctypeSystem(QString::fromLatin1(bytes)).toLatin1();
    return XmlDocument::parseBytes(kept, XmlDocument::KeepWhitespace);
}

bool WriteExportFile(const QString &path, const QString &text, QWidget *window) {
    QString error;
    if (WriteBytesWhole(path, text.toUtf8(), &error))
        return true;
    ShowMessage(QStringLiteral("Could not write the file.") + LineEnd + error, window);
    return false;
}

bool ExportStoredText(const StoredTexts &where, const QString &name, QWidget *window) {
    const CharacterDB &db = characterDB();
    const QString select =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ").arg(where.textColumn, where.table, where.nameColumn);
    auto found = characterDB().select(select + QStringLiteral("?1"), {name});
    if (!found) {
        // The statement is shown as it reads with the name in place.
        ShowMessage(QStringLiteral("Error running this select: ") + LineEnd + select + QLatin1Char('\'') +
                        SQLQuote(name) + QLatin1Char('\'') + QString::number(db.errorCode()) +
                        QStringLiteral(": ") + db.errorMessage(),
                    window);
        return false;
    }
    if (found->eof()) {
        ShowMessage(name + QStringLiteral(" was not found."), window);
        return true;
    }
    const QString path = Dialogs::saveFile(window, where.fileTypes, ExportFileName(name));
    return path.isEmpty() || WriteExportFile(path, found->text(where.textColumn), window);
}

bool RemoveStoredText(const StoredTexts &where, const QString &name, const QString &doing, QWidget *window) {
    CharacterDB &db = characterDB();
    auto found = db.select(
        QStringLiteral("SELECT Rowid,* FROM %1 WHERE %2 = ?1").arg(where.table, where.nameColumn), {name});
    if (!found) {
        ReportDatabaseError(false);
        return false;
    }
    if (found->eof())
        return false;
    if (!found->deleteRecord(where.table)) {
        ShowMessage(QString::number(db.errorCode()) + QStringLiteral(": ") + db.errorMessage() + LineEnd +
                        doing,
                    window);
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        ReportDatabaseError(true);
        return false;
    }
    return true;
}

void FillPopup(QComboBox *popup, const QString &sql) {
    {
        // Filling is not a choice: the first row added must not run a
        // change handler.
        const QSignalBlocker quiet(popup);
        popup->clear();
        auto rows = characterDB().select(sql);
        if (!rows)
            ReportDatabaseError(false);
        for (; rows && !rows->eof(); rows->moveNext())
            popup->addItem(rows->field(rows->columns().value(0)).toString());
    }
    popup->setCurrentIndex(-1);
}
