#include "core/ReportedDocument.h"

#include "core/Dialogs.h"
#include "core/Helpers.h"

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

void ReportDocumentNotSaved(const QString &characterName, const QString &campaign, bool found,
                            const WriteStatus &status) {
    const QString who = characterName + QStringLiteral(", ") + campaign;
    if (!found)
        Dialogs::messageBox(QStringLiteral("No record for ") + who + QStringLiteral(" was found!"));
    else if (status.failedStep() == WriteStatus::Step::Begin)
        Dialogs::messageBox(WithDatabaseCause(
            QStringLiteral("Record for ") + who + QStringLiteral(" cannot be edited."), status.error()));
    else if (status.failedStep() == WriteStatus::Step::Write)
        Dialogs::messageBox(WithDatabaseCause(
            QStringLiteral("Record for ") + who + QStringLiteral(" cannot be updated."), status.error()));
    else
        ReportDatabaseError(status);
}
