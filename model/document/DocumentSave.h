#pragma once

// Saving one change that a window made onto the character's document as it
// is stored now. A window holds the document it read; another window, or
// another program, may have stored a newer one since. While the stored
// document is still the very one the window read (its revision and the
// digest of its text tell, in the statement that writes), the window's
// whole document is stored. Otherwise the stored one is read, the same
// change is made in it (of an entry's label and value only what the window
// changed) where EntryPlacement.h places it, and that is stored: what the
// others saved stays, and of two saves of one entry the later wins. A change
// that has no place is stored nowhere.

#include "model/document/CharacterDocument.h"
#include "model/document/EntryList.h"
#include "model/document/EntryPlacement.h"
#include "model/store/CharacterDataStore.h"
#include "model/store/Store.h"
#include "model/xml/Xml.h"

#include <optional>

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
    // NotPlaced: no record tells what came between (another program wrote,
    // or the character was imported over); else other windows' saves did.
    bool unrecorded = false;
    std::optional<XmlError> error = {}; // Unreadable
    DocumentVersion version = {};       // Stored, Merged, NotPlaced: the stored document's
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
    DocumentVersion read;  // the stored document the window read or stored last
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
