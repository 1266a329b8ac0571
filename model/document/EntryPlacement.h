#pragma once

// Where a window's change lands in the character's document as it is stored
// now, and when it lands nowhere. The window changed the document as it read
// it; other saves may have come between. An instance of an entry is named by
// the entry's name and its place among the instances of that name.
//   - Where every save between is this program's and recorded
//     (InstanceTrail), the instance is followed through them: it lands where
//     they took it, or nowhere when one removed it.
//   - Without that record (another program wrote, or the character was
//     imported over), the instance is followed as far as the record goes;
//     from there only the name decides: the change lands where the name has
//     one instance, there and as stored, and no recorded save since added
//     or removed one; where it has none left the entry is gone, and
//     elsewhere it cannot be placed. Labels and values never decide:
//     another program may have added, removed or relabelled any instance.
// A removal and the entry a move puts it after are placed by the same rules.

#include "model/document/EntryList.h"
#include "model/store/InstanceHistory.h"
#include "model/xml/Xml.h"

#include <optional>

// Why a change has no place in the stored document.
enum class ChangeRefusal {
    EntryGone,    // the entry (or, for a move, the one it was put after) is not there
    LastInstance, // a removal would leave no instance of the entry
    NoInstance,   // an addition finds no instance of the entry to follow
    Untold,       // without a record, its name has several instances, read or stored
};

// Where an entry or instance stands, or why it is not placed.
struct Placement {
    int row = -1; // -1 after a removal, or when refused
    std::optional<ChangeRefusal> refused = {};
    bool changed = true; // a change placed: whether it changed anything
    // Refused by the name alone, past the record: another program wrote,
    // or the character was imported over. Else by this program's saves.
    bool unrecorded = false;

    static Placement refusal(ChangeRefusal why, bool unrecorded = false) {
        return {.row = -1, .refused = why, .unrecorded = unrecorded};
    }
};

// Where the instance `index` of the entry `name`, one of `countBefore` as
// read, stands among the `countNow` stored: its index there, followed
// through `trail` as far as it goes, from there by the name alone.
Placement PlaceInstance(const QString &name, int index, int countBefore, int countNow,
                        const InstanceTrail *trail);

// One change of the data entry window's list.
struct EntryChange {
    enum class Kind {
        Edit,   // an entry's label and value set
        Add,    // an empty instance of an entry after its last one
        Remove, // an entry removed
        Move,   // an entry set and moved within its block
    };
    Kind kind;
    int row = -1;       // the entry's row before the change (all but Add)
    int to = -1;        // Move: its row after the change
    QString name = {};  // Add: the name of the entry added
    QString label = {}; // Edit, Move: the entry's label and value after it
    QString value = {};
};

// What of an edited or moved entry's label and value goes into the stored
// document.
enum class Carry {
    Changed, // only what differs from `before`: the rest stays as stored
    Whole,   // both: `before` holds changes that were never stored
};

// Makes `change`, which was made to `before`, in `now`. A refused change
// leaves `now` as it was; so does an edit that changes nothing, which is
// never refused. `trail`: the saves from `before` to `now`, when recorded.
// `step`, when given, gets what the change did to the instances in `now`.
Placement PlaceChange(const EntryChange &change, const EntryList &before, EntryList &now,
                      Carry carry = Carry::Changed, const InstanceTrail *trail = nullptr,
                      InstanceStep *step = nullptr);

// Whether `change` is an edit that gives its entry the label and value it
// has in `before`: nothing to place, wherever the entry went.
bool LeavesAsRead(const EntryChange &change, const EntryList &before);

// What `change`, made to `before`, did to the instances, as `after` holds it.
InstanceStep StepOf(const EntryChange &change, const EntryList &before, const EntryList &after);

// A quick edit's instance: where the instance `index` of the entry `name`
// in `read` stands in `stored`, as a place among DatablockEntries. The
// trail is followed only where both count the instances as the data entry
// window lists them, as in the program's own documents.
Placement PlaceValue(const XmlDocument &read, const XmlDocument &stored, const QString &name, int index,
                     const InstanceTrail *trail);
