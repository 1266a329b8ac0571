#pragma once

// Saving one change that a window made onto the character's document as it
// is stored now. A window holds the document it read; another window may
// have stored a newer one since. While the stored document is still the one
// the window read (its revision tells, in the statement that writes), the
// window's whole document is stored. Otherwise the stored one is read, the
// same change is made in it (of an entry's label and value only what the
// window changed), and that is stored: what the other window saved stays,
// and of two saves of one entry the later wins. A change whose entry is no
// longer in the stored document (deleted or relabelled meanwhile), or can no
// longer be told apart from others of its name, is stored nowhere.

#include "model/CharacterDocument.h"
#include "model/EntryList.h"
#include "model/Store.h"
#include "model/Xml.h"

#include <optional>

// Why a change could not be made in the stored document.
enum class ChangeRefusal {
    EntryGone,    // the entry (or, for a move, the one it was put after) is not there
    LastInstance, // a removal would leave no instance of the entry
    NoInstance,   // an addition finds no instance of the entry to follow
    Untold,       // instances of the entry changed so that it cannot be told apart from the others
};

// Where an entry or instance stands, or why it is not placed.
struct Placement {
    int row = -1; // -1 after a removal, or when refused
    std::optional<ChangeRefusal> refused = {};
    bool changed = true; // a change placed: whether it changed anything
};

// Where the instance `index` of `before` stands in `now`: both the values of
// the instances of one entry, as a window read them and as they are stored.
// An instance keeps its place among those whose values did not change; one
// whose value changed is taken for the one in its place when as many stand
// between the same unchanged neighbours as before. Refused as gone when
// none can be it, and as untold when more than one can. Time grows with the
// count times the number of values that differ; past 1,024 differences the
// instances between the alike ends are placed by their count alone.
Placement MatchInstance(const QStringList &before, int index, const QStringList &now);

// The row in `now` of the entry at `row` of `before`: in the block of the
// same name (the first, second... of that name as in `before`), among the
// entries of the same name and label.
Placement LocateEntry(const EntryList &before, int row, const EntryList &now);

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
// never refused.
Placement PlaceChange(const EntryChange &change, const EntryList &before, EntryList &now,
                      Carry carry = Carry::Changed);

// A save of the data entry window.
struct EntryEdit {
    CharacterHeading heading; // names the character
    SavedDocument saved;      // the document the window read or stored last, with its revision
    EntryList before;         // the list the change was made to
    EntryList after;          // the list with the change made
    EntryChange change;
};

struct EntrySave {
    enum class Outcome {
        Stored,        // the window's document: nothing else was stored since it read it
        Merged,        // the change made in a newer stored document (or, changing nothing, that taken in)
        NotPlaced,     // the newer stored document does not take the change; nothing was written
        Unreadable,    // the newer stored document is not well-formed; nothing was written
        CharacterGone, // the character's core data is gone; nothing was written
        Failed,        // a statement failed; nothing was written
    };
    Outcome outcome = Outcome::Stored;
    WriteStatus status;                   // Failed: the step and its error
    bool inserting = false;               // Failed: the write was the character's first document
    std::optional<ChangeRefusal> refused; // NotPlaced: why
    std::optional<XmlError> error;        // Unreadable
    // The document the window holds from now on: as stored, or (Failed)
    // the window's own, still at the revision it read.
    SavedDocument saved;
    EntryList entries; // Merged, NotPlaced: the list as stored now
    int row = -1;      // Merged: the changed or added entry's row in `entries` (-1: not found)
};

// Stores the change as one transaction, for a character whose core data is
// stored: nothing is stored for one deleted meanwhile. A change that leaves
// the stored document as it is writes nothing.
EntrySave SaveEntryChange(const EntryEdit &edit, CharacterDB &db = characterDB());

// A quick edit of the sheet window: the value of the first data entry named
// `name`.
struct ValueEdit {
    CharacterKey who;
    qint64 revision = 0;   // of the stored document the window read or stored last
    bool unstored = false; // the window's document holds a change that was never stored
    QString name;
    QString value;
};

struct ValueSave {
    enum class Outcome {
        Stored,        // the window's document: nothing else was stored since it read it
        Merged,        // the value set in a newer stored document (or, changing nothing, that taken in)
        NotSet,        // the window's document does not take the value (`update` tells why)
        NoDocument,    // the character has no stored document
        NotPlaced,     // the newer stored document does not take the value; nothing was written
        Unreadable,    // the newer stored document is not well-formed; nothing was written
        CharacterGone, // the character's core data is gone; nothing was written
        Failed,        // a statement failed; nothing was written
    };
    Outcome outcome = Outcome::Stored;
    ValueUpdate update = ValueUpdate::Set;
    WriteStatus status;
    std::optional<ChangeRefusal> refused; // NotPlaced: why
    std::optional<XmlError> error;
    bool unchanged = false; // the entry held the value already: nothing of it was written
    qint64 revision = 0;    // Stored, Merged, NotPlaced: the stored document's
    XmlDocument document;   // Merged, NotPlaced: the stored document, blank text dropped
};

// Sets the value in `document`, which keeps it also when it is not stored,
// and stores it as SaveEntryChange does.
ValueSave SaveEntryValue(const ValueEdit &edit, XmlDocument &document, CharacterDB &db = characterDB());
