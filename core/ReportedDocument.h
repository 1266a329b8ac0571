#pragma once

// The character-document helpers as windows use them: each tells the user
// what went wrong. The work itself is in model/document/CharacterDocument.h.

#include "model/document/CharacterDocument.h"
#include "model/document/EntryPlacement.h"
#include "model/store/Store.h"

#include <QString>

// `n` as `symbol` repeated |n| times, led by "-" when negative. A symbol that
// itself holds "-" could not be read back, so such a tally is written as the
// plain decimal number. A count beyond TallyLimit is refused with a message:
// the result is then a null text and `ok` (when given) is false.
QString TallyText(qint64 n, const QString &symbol, bool *ok = nullptr);
// Tells the user of an update of `name` to `value` that went wrong; true
// when the value was set.
bool ReportValueUpdate(ValueUpdate update, const QString &name, const QString &value);
// Tells the user why the character's document was not stored: it has none
// (`found` false), or the step of `status` failed.
void ReportDocumentNotSaved(const QString &characterName, const QString &campaign, bool found,
                            const WriteStatus &status = {});
// Why a change of an entry named `name` was stored nowhere, as the words
// after "was not saved: ": who changed the character meanwhile, as far as
// the program knows, and what that left. `moved`: the change was a move,
// placed after another entry.
QString NotPlacedCause(ChangeRefusal why, bool unrecorded, const QString &name, bool moved = false);
