#include "core/CharacterDocument.h"

#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "model/CharacterDataStore.h"

namespace {

// Tells the user of an update that went wrong; true when it was set.
bool Reported(ValueUpdate update, const QString &name, const QString &value) {
    if (update == ValueUpdate::TallyTooLarge)
        Dialogs::messageBox(TallyTooLargeText(TypedWholeNumberOf(value)));
    else if (update == ValueUpdate::Failed)
        Dialogs::messageBox(QStringLiteral("XML Error updating the ") + name + QStringLiteral(" data with ") +
                            value + QLatin1Char('.'));
    return update == ValueUpdate::Set;
}

} // namespace

QString TallyText(qint64 n, const QString &symbol, bool *ok) {
    const std::optional<QString> tally = TallyFor(n, symbol);
    if (ok)
        *ok = tally.has_value();
    if (!tally)
        Dialogs::messageBox(TallyTooLargeText(n));
    return tally.value_or(QString());
}

bool UpdateDatablockValue(XmlDocument &document, const QString &entryName, const QString &value) {
    return Reported(SetDatablockValue(document, entryName, value), entryName, value);
}

bool UpdateElementValue(XmlDocument &document, const QString &elementName, const QString &value) {
    return Reported(SetElementValue(document, elementName, value), elementName, value);
}

bool SaveCharacterXML(const XmlDocument &document, const QString &characterName, const QString &campaign) {
    const QString text = document.toString();
    const CharacterKey key{characterName, campaign};
    CharacterDataStore documents;
    const Result<std::optional<QString>> stored = documents.document(key);
    if (!stored) {
        ReportDatabaseError(false);
        return false;
    }
    const QString who = characterName + QStringLiteral(", ") + campaign;
    if (!*stored) {
        Dialogs::messageBox(QStringLiteral("No record for ") + who + QStringLiteral(" was found!"));
        return false;
    }
    // Editing takes the write lock first, so a database that another writer
    // holds is reported here and nothing is half written.
    CharacterDB &db = characterDB();
    if (!db.beginWrite()) {
        Dialogs::messageBox(QStringLiteral("Record for ") + who + QStringLiteral(" cannot be edited."));
        return false;
    }
    // A failed save is rolled back at once: left pending, it would be
    // stored by whatever commits next, after the user was told it failed.
    if (!documents.update(key, text)) {
        Dialogs::messageBox(QStringLiteral("Record for ") + who + QStringLiteral(" cannot be updated."));
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        ReportDatabaseError(true);
        return false;
    }
    return true;
}
