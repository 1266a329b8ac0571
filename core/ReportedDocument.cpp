#include "core/ReportedDocument.h"

#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "model/CharacterDataStore.h"
#include "model/WriteTransaction.h"

bool ReportValueUpdate(ValueUpdate update, const QString &name, const QString &value) {
    if (update == ValueUpdate::TallyTooLarge)
        Dialogs::messageBox(TallyTooLargeText(TypedWholeNumberOf(value)));
    else if (update == ValueUpdate::Failed)
        Dialogs::messageBox(QStringLiteral("XML Error updating the ") + name + QStringLiteral(" data with ") +
                            value + QLatin1Char('.'));
    return update == ValueUpdate::Set;
}

QString TallyText(qint64 n, const QString &symbol, bool *ok) {
    const std::optional<QString> tally = TallyFor(n, symbol);
    if (ok)
        *ok = tally.has_value();
    if (!tally)
        Dialogs::messageBox(TallyTooLargeText(n));
    return tally.value_or(QString());
}

bool UpdateDatablockValue(XmlDocument &document, const QString &entryName, const QString &value) {
    return ReportValueUpdate(SetDatablockValue(document, entryName, value), entryName, value);
}

bool UpdateElementValue(XmlDocument &document, const QString &elementName, const QString &value) {
    return ReportValueUpdate(SetElementValue(document, elementName, value), elementName, value);
}

bool SaveCharacterXML(const XmlDocument &document, const QString &characterName, const QString &campaign) {
    const QString text = document.toString();
    const CharacterKey key{.name = characterName, .campaign = campaign};
    CharacterDataStore documents;
    const Result<bool> stored = documents.exists(key);
    if (!stored) {
        ReportDatabaseError(stored);
        return false;
    }
    if (!*stored) {
        ReportDocumentNotSaved(characterName, campaign, false);
        return false;
    }
    // Editing takes the write lock first, so a database that another writer
    // holds is reported before anything is written.
    const WriteStatus saved =
        WriteWhole([&] { return documents.update(key, text); }, characterDB(), WriteTransaction::Lock::Now);
    if (saved)
        return true;
    ReportDocumentNotSaved(characterName, campaign, true, saved);
    return false;
}

void ReportDocumentNotSaved(const QString &characterName, const QString &campaign, bool found,
                            const WriteStatus &status) {
    const QString who = characterName + QStringLiteral(", ") + campaign;
    if (!found)
        Dialogs::messageBox(QStringLiteral("No record for ") + who + QStringLiteral(" was found!"));
    else if (status.failedStep() == WriteStatus::Step::Begin)
        Dialogs::messageBox(QStringLiteral("Record for ") + who + QStringLiteral(" cannot be edited."));
    else if (status.failedStep() == WriteStatus::Step::Write)
        Dialogs::messageBox(QStringLiteral("Record for ") + who + QStringLiteral(" cannot be updated."));
    else
        ReportDatabaseError(status);
}
