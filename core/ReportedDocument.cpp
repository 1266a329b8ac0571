/*
 * Turns the results of character-document operations into messages shown with Dialogs::messageBox,
 * and builds the cause text for a refused entry change. The Report functions show at most one
 * message per call. NotPlacedCause shows nothing itself and only returns words for the caller to
 * use.
 */
#include "core/ReportedDocument.h"

#include "core/Dialogs.h"
#include "core/Helpers.h"

bool ReportValueUpdate(ValueUpdate update, const QString &name, const QString &value) {
    // Only TallyTooLarge and Failed produce a message; any other update passes silently, and only
    // Set counts as success.
    if (update == ValueUpdate::TallyTooLarge)
        Dialogs::messageBox(TallyTooLargeText(TypedWholeNumberOf(value)));
    else if (update == ValueUpdate::Failed)
        Dialogs::messageBox(QStringLiteral("XML Error updating the ") + name + QStringLiteral(" data with ") +
                            value + QLatin1Char('.'));
    return update == ValueUpdate::Set;
}

// When TallyFor refuses the count, `ok` is set before the message shows, and the result is a null
// QString.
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
    // The checks run in order, so a missing record is reported without looking at `status`. Any
    // failed step other than Begin or Write goes to ReportDatabaseError. For example, a character
    // named "Ann" in campaign "West" gives "No record for Ann, West was found!".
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

// For EntryGone, LastInstance and NoInstance, `unrecorded` chooses between the outside-change
// wording and the other-window wording. Untold always uses the outside wording. `moved` changes
// only the Untold and EntryGone texts.
QString NotPlacedCause(ChangeRefusal why, bool unrecorded, const QString &name, bool moved) {
    // Without the program's own record, another program wrote, or an import replaced the document.
    const QString outside =
        QStringLiteral("another program, or an import, has meanwhile changed this character, and ");
    // Ends in "meanwhile " so that the verb of each case follows directly.
    const QString window = QStringLiteral("another window of Quillmoor has meanwhile ");
    switch (why) {
    case ChangeRefusal::Untold:
        return outside + (moved
                              ? QStringLiteral("Quillmoor cannot tell by their names alone where this entry, "
                                               "or the one it was placed after, is now.")
                              : QStringLiteral("Quillmoor cannot tell by the name alone which of its ") +
                                    name + QStringLiteral(" entries this one is."));
    case ChangeRefusal::EntryGone:
        if (unrecorded)
            return outside +
                   (moved ? QStringLiteral("this entry, or the one it was placed after, is no longer there.")
                          : QStringLiteral("it has no ") + name + QStringLiteral(" entry any more."));
        return window + (moved ? QStringLiteral("deleted this entry, or the one it was placed after.")
                               : QStringLiteral("deleted this entry."));
    case ChangeRefusal::LastInstance:
        return unrecorded ? outside + QStringLiteral("this is the last ") + name +
                                QStringLiteral(" entry, which stays.")
                          : window + QStringLiteral("deleted the other ") + name +
                                QStringLiteral(" entries, and the last one stays.");
    case ChangeRefusal::NoInstance:
        return (unrecorded
                    ? outside + QStringLiteral("it has no ") + name + QStringLiteral(" entry any more.")
                    : window + QStringLiteral("removed every ") + name + QStringLiteral(" entry."));
    }
    // Reached only for a value outside the listed cases, and then gives an empty text.
    return {};
}
