#include "model/document/DocumentSave.h"

#include "model/store/CharacterDataStore.h"
#include "model/store/CoreDataStore.h"
#include "model/store/InstanceHistory.h"
#include "model/store/WriteTransaction.h"

#include <algorithm>
#include <functional>
#include <variant>

namespace {

using Step = WriteStatus::Step;

QString valueOf(const XmlNode &entry) {
    const XmlNode first = entry.firstChild();
    return first ? first.value() : QString();
}

using Outcome = SaveResult::Outcome;

// The window's document as a save writes it.
struct OwnDocument {
    CharacterKey who;
    std::function<QString()> text;       // made when a write needs it
    std::optional<DocumentVersion> read; // read or stored last; nothing while none was stored
    bool asStored = false;               // unchanged since: nothing to write while that one is stored
};

// What to do for a character without a stored document.
enum class WhenMissing {
    Insert, // store the window's document as its first
    Tell,   // store nothing: NoDocument
};

// What a merge makes of the newer stored document: the text to store (the
// same text again writes nothing), or what comes of a save that stores
// nothing, whose version the write fills in.
using MergeResult = std::variant<QString, SaveResult>;
using Merge = std::function<MergeResult(const StoredDocument &)>;

// The write of a save, as one transaction that takes the write lock first,
// for a character whose core data is stored: the window's document while
// the stored one is the one it read, or what `merge` makes of another.
SaveResult WriteSave(const OwnDocument &own, WhenMissing missing, const Merge &merge, CharacterDB &db) {
    SaveResult out;
    const WriteStatus written = WriteWhole(
        [&]() -> WriteStatus {
            const auto failed = [&](const StoreStatus &status, Step step) {
                out.outcome = Outcome::Failed;
                return WriteStatus(status, step);
            };
            const auto ended = [&](Outcome outcome, DocumentVersion version = {}) {
                out.outcome = outcome;
                out.version = version;
                return WriteStatus();
            };

            // A character deleted meanwhile: what is stored could never be shown.
            const Result<bool> character = CoreDataStore(db).exists(own.who);
            if (!character)
                return failed(character, Step::Lookup);
            if (!*character)
                return ended(Outcome::CharacterGone);
            CharacterDataStore documents(db);
            if (own.read && own.asStored) {
                const Result<std::optional<DocumentVersion>> stored = documents.version(own.who);
                if (!stored)
                    return failed(stored, Step::Lookup);
                if (*stored == own.read)
                    return ended(Outcome::Stored, *own.read);
            } else if (own.read) {
                // Checked in the statement that writes: the usual case costs one.
                const Result<std::optional<DocumentVersion>> updated =
                    documents.updateAt(own.who, own.text, *own.read);
                if (!updated)
                    return failed(updated, Step::Write);
                if (*updated)
                    return ended(Outcome::Stored, **updated);
            }
            const Result<std::optional<StoredDocument>> stored = documents.read(own.who);
            if (!stored)
                return failed(stored, Step::Lookup);
            if (!*stored) {
                if (missing == WhenMissing::Tell)
                    return ended(Outcome::NoDocument);
                if (const StoreStatus inserted = documents.insert(own.who, own.text()); !inserted) {
                    out.inserting = true;
                    return failed(inserted, Step::Write);
                }
                const Result<std::optional<DocumentVersion>> first = documents.version(own.who);
                if (!first)
                    return failed(first, Step::Lookup);
                return ended(Outcome::Stored, first->value_or(DocumentVersion{}));
            }
            const MergeResult merged = merge(**stored);
            if (const auto *nothing = std::get_if<SaveResult>(&merged)) {
                out = *nothing;
                out.version = (*stored)->version();
                return WriteStatus();
            }
            // The same text again is no write: the revision stays.
            const QString &text = std::get<QString>(merged);
            if (text == (*stored)->xml)
                return ended(Outcome::Merged, (*stored)->version());
            // The text differs: the store raises the revision by one.
            const Result<std::optional<DocumentVersion>> updated = documents.updateChanged(own.who, text);
            if (!updated)
                return failed(updated, Step::Write);
            return ended(Outcome::Merged, updated->value_or(DocumentVersion{}));
        },
        db, WriteLock::Now);
    if (!written) {
        out.outcome = Outcome::Failed;
        out.status = written;
    }
    return out;
}

} // namespace

EntrySave SaveEntryChange(const EntryEdit &edit, CharacterDB &db) {
    EntrySave out;
    // The window's document with the change, written when it is needed: a
    // merge writes the stored one instead.
    std::optional<SavedDocument> written;
    const auto own = [&]() -> const SavedDocument & {
        if (!written)
            written = edit.saved.rewritten(edit.after, edit.heading);
        return *written;
    };
    const Carry carry = edit.saved.hasUnstoredChanges() ? Carry::Whole : Carry::Changed;
    // What the window holds once the save is stored, when not its own: the merge's.
    std::optional<SavedDocument> stored;
    const CharacterKey who{.name = edit.heading.name, .campaign = edit.heading.campaign};
    const std::shared_ptr<InstanceHistory> history = db.instanceHistory();
    // The document the merge changed, and what it did to the instances.
    std::optional<DocumentVersion> merged;
    InstanceStep step;
    const Merge merge = [&](const StoredDocument &theirs) -> MergeResult {
        EntryList now;
        bool everyData = false;
        try {
            // Mostly what the window shows: its texts are shared, not made again.
            now = edit.saved.readNewer(theirs.xml, &everyData, &edit.before);
        } catch (const XmlException &e) {
            return SaveResult{.outcome = Outcome::Unreadable, .error = e.error()};
        }
        // The entry followed through the saves since the window read it,
        // when `before` is the document it read.
        const std::optional<InstanceTrail> trail =
            edit.saved.version() && !edit.saved.hasUnstoredChanges()
                ? history->trail(who, *edit.saved.version(), theirs.version())
                : std::nullopt;
        // A change refused, or one that changes nothing, leaves `now` as read.
        const Placement placed =
            PlaceChange(edit.change, edit.before, now, carry, trail ? &*trail : nullptr, &step);
        out.entries = now;
        out.row = placed.row;
        if (placed.refused || !placed.changed) {
            // Nothing of this window's to store: it takes in the stored document.
            stored = SavedDocument::ofText(theirs.xml, everyData ? std::optional(now) : std::nullopt);
            return SaveResult{.outcome = placed.refused ? Outcome::NotPlaced : Outcome::Merged,
                              .refused = placed.refused,
                              .unrecorded = placed.unrecorded};
        }
        // Written from the text the window read where the rows are alike:
        // of a newer save of a few values, only those elements are new.
        stored = edit.saved.rewritten(now, edit.heading);
        merged = theirs.version();
        return stored->toString();
    };
    // Nothing changed since it was read or stored: nothing to write.
    const bool asStored = (edit.saved.isStored() && edit.saved.writtenFrom(edit.after, edit.heading)) ||
                          (carry == Carry::Changed && LeavesAsRead(edit.change, edit.before));
    static_cast<SaveResult &>(out) = WriteSave({.who = who,
                                                .text = [&] { return own().toString(); },
                                                .read = edit.saved.version(),
                                                .asStored = asStored},
                                               WhenMissing::Insert, merge, db);
    // What the save wrote is recorded for the windows that read before it.
    // Of a window's document with changes never stored, what it did to the
    // instances is not known: nothing is recorded, and no trail leads past it.
    const std::optional<DocumentVersion> read = edit.saved.version();
    if (out.outcome == Outcome::Stored && read && out.version.revision == read->revision + 1 &&
        !edit.saved.hasUnstoredChanges())
        history->record(who, *read, StepOf(edit.change, edit.before, edit.after), out.version);
    else if (out.outcome == Outcome::Merged && merged && out.version.revision == merged->revision + 1)
        history->record(who, *merged, step, out.version);
    switch (out.outcome) {
    case Outcome::Stored:
    case Outcome::Merged:
    case Outcome::NotPlaced:
        out.saved = stored ? *stored : own();
        out.saved.setStored(out.version);
        break;
    default:
        // Nothing stored: the window keeps its own, as the stored one it read.
        out.saved = own();
        out.entries = EntryList();
        out.row = -1;
        break;
    }
    return out;
}

ValueSave SaveEntryValue(const ValueEdit &edit, XmlDocument &document, CharacterDB &db) {
    ValueSave out;
    const QList<XmlNode> entries = DatablockEntries(document, edit.name);
    const QString was = entries.size() > edit.instance ? valueOf(entries.at(edit.instance)) : QString();
    out.update = SetDatablockValue(document, edit.name, edit.value, edit.instance);
    if (out.update != ValueUpdate::Set) {
        out.outcome = Outcome::NotSet;
        return out;
    }
    // The value the entry held as read or stored: nothing of it to write.
    out.unchanged = !edit.unstored && valueOf(entries.at(edit.instance)) == was;
    XmlDocument stored;
    const std::shared_ptr<InstanceHistory> history = db.instanceHistory();
    std::optional<DocumentVersion> merged; // the document the merge changed
    Placement instance;                    // the instance in the newer stored document
    const Merge merge = [&](const StoredDocument &theirs) -> MergeResult {
        try {
            stored = XmlDocument::parse(theirs.xml, XmlDocument::DropBlankText);
        } catch (const XmlException &e) {
            return SaveResult{.outcome = Outcome::Unreadable, .error = e.error()};
        }
        // The instance followed through the saves since the window read it.
        const std::optional<InstanceTrail> trail = history->trail(edit.who, edit.read, theirs.version());
        instance = PlaceValue(document, stored, edit.name, edit.instance, trail ? &*trail : nullptr);
        if (out.unchanged)
            return SaveResult{.outcome = Outcome::Merged}; // the stored document taken in
        if (instance.refused)
            return SaveResult{.outcome = Outcome::NotPlaced,
                              .refused = instance.refused,
                              .unrecorded = instance.unrecorded};
        out.update = SetDatablockValue(stored, edit.name, edit.value, instance.row);
        if (out.update != ValueUpdate::Set)
            return SaveResult{.outcome = Outcome::NotSet};
        merged = theirs.version();
        return stored.toString();
    };
    static_cast<SaveResult &>(out) = WriteSave({.who = edit.who,
                                                .text = [&] { return document.toString(); },
                                                .read = edit.read,
                                                .asStored = out.unchanged},
                                               WhenMissing::Tell, merge, db);
    // A value set moves no instance.
    if (out.outcome == Outcome::Stored && out.version.revision == edit.read.revision + 1)
        history->record(edit.who, edit.read, {}, out.version);
    else if (out.outcome == Outcome::Merged && merged && out.version.revision == merged->revision + 1)
        history->record(edit.who, *merged, {}, out.version);
    if (out.outcome == Outcome::Stored)
        out.instance = edit.instance;
    else if (out.outcome == Outcome::Merged)
        out.instance = instance.row;
    if (out.outcome == Outcome::Merged || out.outcome == Outcome::NotPlaced)
        out.document = stored;
    return out;
}
