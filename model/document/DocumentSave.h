#pragma once

// Saving one change that a window made onto the character's document as it
// is stored now. A window holds the document it read; another window may
// have stored a newer one since. While the stored document is still the one
// the window read (its revision tells, in the statement that writes), the
// window's whole document is stored. Otherwise the stored one is read, the
// same change is made in it (of an entry's label and value only what the
// window changed), and that is stored: what the other window saved stays,
// and of two saves of one entry the later wins. The entry is followed
// through what the saves between did (InstanceHistory; the window holds the
// revision it read with a RevisionHold); where they are not recorded, it is
// found only where the values prove it. A change whose entry is no longer
// in the stored document (deleted meanwhile), or cannot be told apart from
// others of its name, is stored nowhere.

#include "model/document/CharacterDocument.h"
#include "model/document/EntryList.h"
#include "model/store/InstanceHistory.h"
#include "model/store/Store.h"
#include "model/xml/Xml.h"

#include <optional>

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
// never refused. `trail`: the saves from `before` to `now`, which the entry
// is followed through; without it, the entry is found by its values.
// `step`, when given, gets what the change did to the instances in `now`.
Placement PlaceChange(const EntryChange &change, const EntryList &before, EntryList &now,
                      Carry carry = Carry::Changed, const InstanceTrail *trail = nullptr,
                      InstanceStep *step = nullptr);

// A save of the data entry window.
struct EntryEdit {
    CharacterHeading heading; // names the character
    SavedDocument saved;      // the document the window read or stored last, with its revision
    EntryList before;         // the list the change was made to
    EntryList after;          // the list with the change made
    EntryChange change;
};

// What came of a save, of the data entry window's or of a quick edit.
struct SaveResult {
    enum class Outcome {
        Stored,        // the window's document: nothing else was stored since it read it
        Merged,        // the change made in a newer stored document (or, changing nothing, that taken in)
        NotSet,        // a quick edit the document does not take (`update` tells why); nothing was written
        NoDocument,    // a quick edit of a character without a stored document
        NotPlaced,     // the newer stored document does not take the change; nothing was written
        Unreadable,    // the newer stored document is not well-formed; nothing was written
        CharacterGone, // the character's core data is gone; nothing was written
        Failed,        // a statement failed; nothing was written
    };
    Outcome outcome = Outcome::Failed;
    WriteStatus status = {};                   // Failed: the step and its error
    bool inserting = false;                    // Failed: the write was the character's first document
    std::optional<ChangeRefusal> refused = {}; // NotPlaced: why
    std::optional<XmlError> error = {};        // Unreadable
    qint64 revision = 0;                       // Stored, Merged, NotPlaced: the stored document's
};

struct EntrySave : SaveResult {
    // The document the window holds from now on: as stored, or (nothing
    // stored) the window's own, still at the revision it read.
    SavedDocument saved;
    EntryList entries; // Merged, NotPlaced: the list as stored now
    int row = -1;      // Merged: the changed or added entry's row in `entries` (-1: not found)
};

// Stores the change as one transaction, for a character whose core data is
// stored: nothing is stored for one deleted meanwhile. A change that leaves
// the stored document as it is writes nothing.
EntrySave SaveEntryChange(const EntryEdit &edit, CharacterDB &db = characterDB());

// A quick edit of the sheet window: the value of an instance of the data
// entry named `name`.
struct ValueEdit {
    CharacterKey who;
    qint64 revision = 0;   // of the stored document the window read or stored last
    bool unstored = false; // the window's document holds a change that was never stored
    QString name;
    QString value;
    int instance = 0; // of the entries named `name` in the window's document, in document order
};

struct ValueSave : SaveResult {
    ValueUpdate update = ValueUpdate::Set;
    bool unchanged = false; // the entry held the value already: nothing of it was written
    XmlDocument document;   // Merged, NotPlaced: the stored document, blank text dropped
    int instance = -1;      // Stored, Merged: the instance's place in the stored document (-1: not found)
};

// Sets the value in `document`, which keeps it also when it is not stored,
// and stores it as SaveEntryChange does.
ValueSave SaveEntryValue(const ValueEdit &edit, XmlDocument &document, CharacterDB &db = characterDB());
