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

int entriesNamed(const EntryList &list, const QString &name) {
    return int(std::count_if(list.rows().cbegin(), list.rows().cend(),
                             [&](const EntryRow &row) { return row.isEntry() && row.name == name; }));
}

QString valueOf(const XmlNode &entry) {
    const XmlNode first = entry.firstChild();
    return first ? first.value() : QString();
}

QStringList valuesOf(const QList<XmlNode> &entries) {
    QStringList values;
    for (const XmlNode &entry : entries)
        values.append(valueOf(entry));
    return values;
}

using Outcome = SaveResult::Outcome;

// The window's document as a save writes it.
struct OwnDocument {
    CharacterKey who;
    QString text;
    std::optional<qint64> revision; // read or stored last; nothing while none was stored
    bool asStored = false;          // unchanged since: nothing to write while that revision is stored
};

// What to do for a character without a stored document.
enum class WhenMissing {
    Insert, // store the window's document as its first
    Tell,   // store nothing: NoDocument
};

// What a merge makes of the newer stored document: the text to store (the
// same text again writes nothing), or what comes of a save that stores
// nothing, whose revision the write fills in.
using MergeResult = std::variant<QString, SaveResult>;
using Merge = std::function<MergeResult(const StoredDocument &)>;

// The write of a save, as one transaction that takes the write lock first,
// for a character whose core data is stored: the window's document while
// the stored one is at its revision, or what `merge` makes of a newer one.
SaveResult WriteSave(const OwnDocument &own, WhenMissing missing, const Merge &merge, CharacterDB &db) {
    SaveResult out;
    const WriteStatus written = WriteWhole(
        [&]() -> WriteStatus {
            const auto failed = [&](const StoreStatus &status, Step step) {
                out.outcome = Outcome::Failed;
                return WriteStatus(status, step);
            };
            const auto ended = [&](Outcome outcome, qint64 revision = 0) {
                out.outcome = outcome;
                out.revision = revision;
                return WriteStatus();
            };

            // A character deleted meanwhile: what is stored could never be shown.
            const Result<bool> character = CoreDataStore(db).exists(own.who);
            if (!character)
                return failed(character, Step::Lookup);
            if (!*character)
                return ended(Outcome::CharacterGone);
            CharacterDataStore documents(db);
            if (own.revision && own.asStored) {
                const Result<std::optional<qint64>> stored = documents.revision(own.who);
                if (!stored)
                    return failed(stored, Step::Lookup);
                if (*stored == own.revision)
                    return ended(Outcome::Stored, *own.revision);
            } else if (own.revision) {
                // Checked in the statement that writes: the usual case costs one.
                const Result<std::optional<qint64>> updated =
                    documents.updateAt(own.who, own.text, *own.revision);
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
                if (const StoreStatus inserted = documents.insert(own.who, own.text); !inserted) {
                    out.inserting = true;
                    return failed(inserted, Step::Write);
                }
                return ended(Outcome::Stored, 0);
            }
            const MergeResult merged = merge(**stored);
            if (const auto *nothing = std::get_if<SaveResult>(&merged)) {
                out = *nothing;
                out.revision = (*stored)->revision;
                return WriteStatus();
            }
            // The same text again is no write: the revision stays.
            const QString &text = std::get<QString>(merged);
            if (text == (*stored)->xml)
                return ended(Outcome::Merged, (*stored)->revision);
            // The text differs: the store raises the revision by one.
            if (const StoreStatus updated = documents.updateChanged(own.who, text); !updated)
                return failed(updated, Step::Write);
            return ended(Outcome::Merged, (*stored)->revision + 1);
        },
        db, WriteLock::Now);
    if (!written) {
        out.outcome = Outcome::Failed;
        out.status = written;
    }
    return out;
}

// Whether `change` is an edit that gives its entry the label and value it
// has in `before`.
bool leavesAsRead(const EntryChange &change, const EntryList &before) {
    return change.kind == EntryChange::Kind::Edit && change.row >= 0 && change.row < before.size() &&
           before.at(change.row).label == change.label && before.at(change.row).value == change.value;
}

// Sets in `now` the label and value that `change` gives the entry at `row`,
// which `was` the entry in `before`; whether that changed it.
bool carryInto(EntryList &now, int row, const EntryRow &was, const EntryChange &change, Carry carry) {
    const EntryRow &is = now.at(row);
    const bool whole = carry == Carry::Whole;
    const QString label = whole || change.label != was.label ? change.label : is.label;
    const QString value = whole || change.value != was.value ? change.value : is.value;
    if (label == is.label && value == is.value)
        return false;
    now.setEntry(row, label, value);
    return true;
}

// The row in `now` of the entry at `row` of `before`: followed through the
// saves between when they are recorded, else found by its values.
Placement locate(const EntryList &before, int row, const EntryList &now, const InstanceTrail *trail,
                 bool labelKept) {
    if (!trail)
        return now.locateEntry(before, row, labelKept);
    if (row < 0 || row >= before.size() || !before.at(row).isEntry())
        return Placement::refusal(ChangeRefusal::EntryGone);
    const QString &name = before.at(row).name;
    const int at = now.instanceRow(name, trail->follow(name, before.instanceIndex(row)));
    return at < 0 ? Placement::refusal(ChangeRefusal::EntryGone) : Placement{.row = at};
}

// What `change`, made to `before`, did to the instances, as `after` holds it.
InstanceStep stepOf(const EntryChange &change, const EntryList &before, const EntryList &after) {
    using Kind = InstanceStep::Kind;
    switch (change.kind) {
    case EntryChange::Kind::Add: {
        const int added = after.lastInstance(change.name);
        return {.kind = Kind::Inserted, .name = change.name, .to = after.instanceIndex(added)};
    }
    case EntryChange::Kind::Remove:
        return {.kind = Kind::Removed,
                .name = before.at(change.row).name,
                .from = before.instanceIndex(change.row)};
    case EntryChange::Kind::Move:
        return {.kind = Kind::Moved,
                .name = before.at(change.row).name,
                .from = before.instanceIndex(change.row),
                .to = after.instanceIndex(change.to)};
    case EntryChange::Kind::Edit:
        break;
    }
    return {};
}

// Whether the instances of `name` a quick edit counts are the entries of
// that name the data entry window lists, in its order, as in the program's
// own documents: the history's places are the list's.
bool countedAsListed(const XmlDocument &document, const QString &name) {
    QList<XmlNode> listed;
    for (const XmlNode &block : document.xpath(QStringLiteral("//datablock")))
        for (const XmlNode &data : block.childElements(QStringLiteral("data")))
            if (data.attribute(QStringLiteral("name")) == name)
                listed.append(data);
    return listed == DatablockEntries(document, name);
}

} // namespace

Placement PlaceChange(const EntryChange &change, const EntryList &before, EntryList &now, Carry carry,
                      const InstanceTrail *trail, InstanceStep *step) {
    using Kind = EntryChange::Kind;
    InstanceStep unused;
    InstanceStep &made = step ? *step : unused;
    made = {};
    if (change.kind == Kind::Add) {
        const int added = now.addInstance(change.name);
        if (added < 0)
            return Placement::refusal(ChangeRefusal::NoInstance);
        made = stepOf(change, before, now);
        return {.row = added};
    }
    // An entry whose label this window left alone is found under the label
    // another window gave it; the change then keeps that label.
    const bool labelKept = change.kind == Kind::Remove ||
                           (carry == Carry::Changed && change.row >= 0 && change.row < before.size() &&
                            before.at(change.row).label == change.label);
    const Placement found = locate(before, change.row, now, trail, labelKept);
    // An edit that leaves the entry as the window read it has nothing to
    // place, wherever the entry went.
    if (carry == Carry::Changed && leavesAsRead(change, before))
        return {.row = found.row, .changed = false};
    if (found.refused)
        return found;
    const int row = found.row;
    switch (change.kind) {
    case Kind::Edit:
        return {.row = row, .changed = carryInto(now, row, before.at(change.row), change, carry)};
    case Kind::Remove:
        // As the Delete button is offered: never for the last instance.
        if (entriesNamed(now, now.at(row).name) <= 1)
            return Placement::refusal(ChangeRefusal::LastInstance);
        made = {
            .kind = InstanceStep::Kind::Removed, .name = now.at(row).name, .from = now.instanceIndex(row)};
        now.removeEntry(row);
        return {};
    case Kind::Move: {
        // What the entry follows after the move, as `before` has it: the
        // row after its new place when it moved down, else the one before.
        const int follows = change.to > change.row ? change.to : change.to - 1;
        if (change.to == change.row || follows < 0 || follows >= before.size())
            return Placement::refusal(ChangeRefusal::EntryGone);
        const int start = now.blockStart(row);
        const Placement anchor = before.at(follows).kind == EntryRow::BlockStart
                                     ? Placement{.row = start}
                                     : locate(before, follows, now, trail, true);
        if (anchor.refused)
            return anchor;
        if (anchor.row == row || now.blockStart(anchor.row) != start)
            return Placement::refusal(ChangeRefusal::EntryGone);
        const bool carried = carryInto(now, row, before.at(change.row), change, carry);
        const int to = anchor.row < row ? anchor.row + 1 : anchor.row;
        const int from = now.instanceIndex(row);
        now.move(row, to);
        made = {.kind = InstanceStep::Kind::Moved,
                .name = now.at(to).name,
                .from = from,
                .to = now.instanceIndex(to)};
        return {.row = to, .changed = carried || to != row};
    }
    case Kind::Add:
        break;
    }
    return Placement::refusal(ChangeRefusal::EntryGone);
}

EntrySave SaveEntryChange(const EntryEdit &edit, CharacterDB &db) {
    EntrySave out;
    const SavedDocument own = edit.saved.rewritten(edit.after, edit.heading);
    const Carry carry = edit.saved.hasUnstoredChanges() ? Carry::Whole : Carry::Changed;
    // What the window holds once the save is stored: its own, or the merge's.
    SavedDocument stored = own;
    const CharacterKey who{.name = edit.heading.name, .campaign = edit.heading.campaign};
    const std::shared_ptr<InstanceHistory> history = db.instanceHistory();
    // The revision the merge changed, and what it did to the instances.
    std::optional<qint64> merged;
    InstanceStep step;
    const Merge merge = [&](const StoredDocument &theirs) -> MergeResult {
        EntryList now;
        bool everyData = false;
        try {
            // Mostly what the window shows: its texts are shared, not made again.
            now = EntryList::fromCharacterText(theirs.xml, &everyData, &edit.before);
        } catch (const XmlException &e) {
            return SaveResult{.outcome = Outcome::Unreadable, .error = e.error()};
        }
        // The entry followed through the saves since the window read it,
        // when `before` is the document it read.
        const std::optional<InstanceTrail> trail =
            edit.saved.revision() && !edit.saved.hasUnstoredChanges()
                ? history->trail(who, *edit.saved.revision(), theirs.revision)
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
                              .refused = placed.refused};
        }
        // Written from the window's own text where the rows are alike: of
        // a newer save of a few values, only those elements are new.
        stored = own.rewritten(now, edit.heading);
        merged = theirs.revision;
        return stored.toString();
    };
    // Nothing changed since it was read or stored: nothing to write.
    const bool asStored =
        own.isStored() || (carry == Carry::Changed && leavesAsRead(edit.change, edit.before));
    static_cast<SaveResult &>(out) = WriteSave(
        {.who = who, .text = own.toString(), .revision = edit.saved.revision(), .asStored = asStored},
        WhenMissing::Insert, merge, db);
    // What the save wrote is recorded for the windows that read before it.
    // Of a window's document with changes never stored, what it did to the
    // instances is not known: nothing is recorded, and no trail leads past it.
    const std::optional<qint64> read = edit.saved.revision();
    if (out.outcome == Outcome::Stored && read && out.revision == *read + 1 &&
        !edit.saved.hasUnstoredChanges())
        history->record(who, *read, stepOf(edit.change, edit.before, edit.after));
    else if (out.outcome == Outcome::Merged && merged && out.revision == *merged + 1)
        history->record(who, *merged, step);
    switch (out.outcome) {
    case Outcome::Stored:
    case Outcome::Merged:
    case Outcome::NotPlaced:
        out.saved = stored;
        out.saved.setStored(out.revision);
        break;
    default:
        // Nothing stored: the window keeps its own, at the revision it read.
        out.saved = own;
        out.entries = EntryList();
        out.row = -1;
        break;
    }
    return out;
}

ValueSave SaveEntryValue(const ValueEdit &edit, XmlDocument &document, CharacterDB &db) {
    ValueSave out;
    // The instances as the window read them: the change is to the first.
    const QStringList before = valuesOf(DatablockEntries(document, edit.name));
    out.update = SetDatablockValue(document, edit.name, edit.value);
    if (out.update != ValueUpdate::Set) {
        out.outcome = Outcome::NotSet;
        return out;
    }
    // The value the entry held as read or stored: nothing of it to write.
    out.unchanged =
        !edit.unstored && valueOf(DatablockEntries(document, edit.name).constFirst()) == before.constFirst();
    XmlDocument stored;
    const std::shared_ptr<InstanceHistory> history = db.instanceHistory();
    std::optional<qint64> merged; // the revision the merge changed
    const Merge merge = [&](const StoredDocument &theirs) -> MergeResult {
        try {
            stored = XmlDocument::parse(theirs.xml, XmlDocument::DropBlankText);
        } catch (const XmlException &e) {
            return SaveResult{.outcome = Outcome::Unreadable, .error = e.error()};
        }
        if (out.unchanged)
            return SaveResult{.outcome = Outcome::Merged}; // the stored document taken in
        // The first instance followed through the saves since the window read
        // it; without their record, found by its values.
        const std::optional<InstanceTrail> trail = history->trail(edit.who, edit.revision, theirs.revision);
        Placement instance;
        if (trail && countedAsListed(document, edit.name) && countedAsListed(stored, edit.name)) {
            const int index = trail->follow(edit.name, 0);
            instance = index < 0 ? Placement::refusal(ChangeRefusal::EntryGone) : Placement{.row = index};
        } else {
            instance = MatchInstance(before, 0, valuesOf(DatablockEntries(stored, edit.name)));
        }
        if (instance.refused)
            return SaveResult{.outcome = Outcome::NotPlaced, .refused = instance.refused};
        out.update = SetDatablockValue(stored, edit.name, edit.value, instance.row);
        if (out.update != ValueUpdate::Set)
            return SaveResult{.outcome = Outcome::NotSet};
        merged = theirs.revision;
        return stored.toString();
    };
    static_cast<SaveResult &>(out) = WriteSave(
        {.who = edit.who, .text = document.toString(), .revision = edit.revision, .asStored = out.unchanged},
        WhenMissing::Tell, merge, db);
    // A value set moves no instance.
    if ((out.outcome == Outcome::Stored && out.revision == edit.revision + 1) ||
        (out.outcome == Outcome::Merged && merged && out.revision == *merged + 1))
        history->record(edit.who, out.revision - 1, {});
    if (out.outcome == Outcome::Merged || out.outcome == Outcome::NotPlaced)
        out.document = stored;
    return out;
}
