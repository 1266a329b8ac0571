#include "model/DocumentSave.h"

#include "model/CharacterDataStore.h"
#include "model/CoreDataStore.h"
#include "model/WriteTransaction.h"

#include <QVector>
#include <algorithm>
#include <functional>

namespace {

using Step = WriteStatus::Step;

// Past this many differences between two runs of values, the instances
// are not paired one by one (see MatchInstance).
constexpr int MostDifferences = 1024;

// The pairs (i, j) of a longest run of values kept in order from `a` into
// `b`, in order: the shortest edit between them, found in time that grows
// with their length times the number of differences. Nothing when they
// differ in more than MostDifferences places.
std::optional<QVector<std::pair<int, int>>> keptInOrder(const QVector<int> &a, const QVector<int> &b) {
    const int n = int(a.size());
    const int m = int(b.size());
    const int most = std::min(n + m, MostDifferences);
    // furthest[k + most + 1]: the furthest x reached on the diagonal k = x - y;
    // rounds[d] keeps it for k in -d..d after d differences.
    QVector<int> furthest(2 * most + 3, 0);
    const auto at = [&](int k) -> int & { return furthest[k + most + 1]; };
    QVector<QVector<int>> rounds;
    for (int d = 0; d <= most; ++d) {
        for (int k = -d; k <= d; k += 2) {
            int x = k == -d || (k != d && at(k - 1) < at(k + 1)) ? at(k + 1) : at(k - 1) + 1;
            int y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            at(k) = x;
            if (x < n || y < m)
                continue;
            // Back from the end, each round's move and the run of kept values after it.
            QVector<std::pair<int, int>> pairs;
            for (int round = d; round >= 0; --round) {
                const int diagonal = x - y;
                int fromX = 0;
                int fromY = 0;
                int runX = 0;
                if (round > 0) {
                    const QVector<int> &before = rounds[round - 1];
                    const auto was = [&](int j) { return before[j + round - 1]; };
                    const bool down =
                        diagonal == -round || (diagonal != round && was(diagonal - 1) < was(diagonal + 1));
                    const int fromDiagonal = down ? diagonal + 1 : diagonal - 1;
                    fromX = was(fromDiagonal);
                    fromY = fromX - fromDiagonal;
                    runX = down ? fromX : fromX + 1;
                }
                for (int i = x - 1; i >= runX; --i)
                    pairs.append({i, i - diagonal});
                x = fromX;
                y = fromY;
            }
            std::reverse(pairs.begin(), pairs.end());
            return pairs;
        }
        rounds.append(QVector<int>(furthest.cbegin() + (most + 1 - d), furthest.cbegin() + (most + 2 + d)));
    }
    return std::nullopt;
}

// The start row of the block that holds `row`; -1 when there is none.
int blockStart(const EntryList &list, int row) {
    for (int r = row; r >= 0; --r)
        if (list.at(r).kind == EntryRow::BlockStart)
            return r;
    return -1;
}

// The start row of the block named `name` that has `ordinal` others of that
// name before it; -1 when there is none.
int nthBlock(const EntryList &list, const QString &name, int ordinal) {
    for (int r = 0; r < list.size(); ++r)
        if (list.at(r).kind == EntryRow::BlockStart && list.at(r).label == name && ordinal-- == 0)
            return r;
    return -1;
}

// The rows of the block starting at `start` that hold an entry of the name
// and label of `like`, and their values.
void instancesIn(const EntryList &list, int start, const EntryRow &like, QList<int> &rows,
                 QStringList &values) {
    for (int r = start + 1; r < list.size() && list.at(r).kind != EntryRow::BlockEnd; ++r) {
        const EntryRow &row = list.at(r);
        if (row.isEntry() && row.name == like.name && row.label == like.label) {
            rows.append(r);
            values.append(row.value);
        }
    }
}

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

Placement refused(ChangeRefusal why) {
    return {.row = -1, .refused = why};
}

// What the write of a save came to.
struct SaveWrite {
    enum Kind {
        Own,      // the window's own document, nothing stored since it read it
        Merged,   // what the merge made of a newer stored document
        Missing,  // the character has no stored document
        Gone,     // the character has no core data: nothing is stored
        Declined, // the merge stored nothing
        Failed,   // a statement failed: nothing is stored
    };
    Kind kind = Failed;
    WriteStatus status = {};
    bool inserting = false; // Failed: the failed write was the character's first document
    qint64 revision = 0;    // Own, Merged: the revision now stored
};

// The write of a save, as one transaction that takes the write lock first,
// for a character whose core data is stored: `own` while the stored document is at `revision` (nothing: there
// was none when the window read it), or nothing when `own` is already the one stored there (`ownStored`); or,
// when there is a newer one, what `merge` makes of it (nothing: nothing is stored); or, when there is none,
// `own` as the first when `insertMissing`.
SaveWrite WriteSave(CharacterDB &db, const CharacterKey &who, const QString &own,
                    std::optional<qint64> revision, bool ownStored, bool insertMissing,
                    const std::function<std::optional<QString>(const StoredDocument &)> &merge) {
    SaveWrite outcome;
    const WriteStatus written = WriteWhole(
        [&]() -> WriteStatus {
            const auto failed = [&](const StoreStatus &status, Step step, bool inserting = false) {
                outcome = {.kind = SaveWrite::Failed, .inserting = inserting};
                return WriteStatus(status, step);
            };
            const auto ended = [&](SaveWrite::Kind kind, qint64 stored = 0) {
                outcome = {.kind = kind, .revision = stored};
                return WriteStatus();
            };

            // A character deleted meanwhile: what is stored could never be shown.
            const Result<bool> character = CoreDataStore(db).exists(who);
            if (!character)
                return failed(character, Step::Lookup);
            if (!*character)
                return ended(SaveWrite::Gone);
            CharacterDataStore documents(db);
            if (revision && ownStored) {
                const Result<std::optional<qint64>> stored = documents.revision(who);
                if (!stored)
                    return failed(stored, Step::Lookup);
                if (*stored == revision)
                    return ended(SaveWrite::Own, *revision);
            } else if (revision) {
                // Checked in the statement that writes: the usual case costs one.
                const Result<std::optional<qint64>> updated = documents.updateAt(who, own, *revision);
                if (!updated)
                    return failed(updated, Step::Write);
                if (*updated)
                    return ended(SaveWrite::Own, **updated);
            }
            const Result<std::optional<StoredDocument>> stored = documents.read(who);
            if (!stored)
                return failed(stored, Step::Lookup);
            if (!*stored) {
                if (!insertMissing)
                    return ended(SaveWrite::Missing);
                if (const StoreStatus inserted = documents.insert(who, own); !inserted)
                    return failed(inserted, Step::Write, true);
                return ended(SaveWrite::Own, 0);
            }
            const std::optional<QString> merged = merge(**stored);
            if (!merged)
                return ended(SaveWrite::Declined);
            // The same text again is no write: the revision stays.
            if (*merged == (*stored)->xml)
                return ended(SaveWrite::Merged, (*stored)->revision);
            if (const StoreStatus updated = documents.update(who, *merged); !updated)
                return failed(updated, Step::Write);
            // The store raises the revision by one when the text changes.
            return ended(SaveWrite::Merged, (*stored)->revision + 1);
        },
        db, WriteLock::Now);
    if (!written)
        outcome = {.kind = SaveWrite::Failed, .status = written, .inserting = outcome.inserting};
    return outcome;
}

} // namespace

Placement MatchInstance(const QStringList &before, int index, const QStringList &now) {
    const int n = int(before.size());
    const int m = int(now.size());
    if (index < 0 || index >= n)
        return refused(ChangeRefusal::EntryGone);
    // Alike at the start and at the end, the instances stand as they did.
    int head = 0;
    while (head < n && head < m && before[head] == now[head])
        ++head;
    if (index < head)
        return {.row = index};
    int tail = 0;
    while (tail < n - head && tail < m - head && before[n - 1 - tail] == now[m - 1 - tail])
        ++tail;
    if (index >= n - tail)
        return {.row = index - n + m};
    // A value held once before and once now is that instance, wherever it went.
    const QString &value = before[index];
    if (before.count(value) == 1 && now.count(value) == 1)
        return {.row = int(now.indexOf(value))};

    // Between them, the longest run of values kept in order pairs instances;
    // the instance is in the gap between two pairs (or the ends).
    int lastI = head - 1;
    int lastJ = head - 1;
    int nextI = n - tail;
    int nextJ = m - tail;
    QHash<QString, int> ids;
    const auto idsOf = [&](const QStringList &values, int from, int to) {
        QVector<int> out;
        out.reserve(to - from);
        for (int i = from; i < to; ++i) {
            auto id = ids.constFind(values[i]);
            if (id == ids.cend())
                id = ids.insert(values[i], int(ids.size()));
            out.append(*id);
        }
        return out;
    };
    // Too many differences to pair: the whole middle is one gap.
    if (const auto pairs = keptInOrder(idsOf(before, head, n - tail), idsOf(now, head, m - tail))) {
        for (auto [i, j] : *pairs) {
            i += head;
            j += head;
            if (i == index)
                return {.row = j};
            if (i > index) {
                nextI = i;
                nextJ = j;
                break;
            }
            lastI = i;
            lastJ = j;
        }
    }
    // Not kept: taken for the one in its place when as many stand in its gap now.
    if (nextI - lastI == nextJ - lastJ)
        return {.row = lastJ + (index - lastI)};
    // An empty gap lost it, unless an equal value beside the gap may be it.
    const bool besideIsAlike = (lastJ >= 0 && now[lastJ] == value) || (nextJ < m && now[nextJ] == value);
    return refused(nextJ - lastJ == 1 && !besideIsAlike ? ChangeRefusal::EntryGone : ChangeRefusal::Untold);
}

Placement LocateEntry(const EntryList &before, int row, const EntryList &now) {
    if (row < 0 || row >= before.size() || !before.at(row).isEntry())
        return refused(ChangeRefusal::EntryGone);
    const int start = blockStart(before, row);
    if (start < 0)
        return refused(ChangeRefusal::EntryGone);
    const QString &block = before.at(start).label;
    int ordinal = 0;
    for (int r = 0; r < start; ++r)
        if (before.at(r).kind == EntryRow::BlockStart && before.at(r).label == block)
            ++ordinal;
    const int nowStart = nthBlock(now, block, ordinal);
    if (nowStart < 0)
        return refused(ChangeRefusal::EntryGone);
    QList<int> wasRows, isRows;
    QStringList wasValues, isValues;
    instancesIn(before, start, before.at(row), wasRows, wasValues);
    instancesIn(now, nowStart, before.at(row), isRows, isValues);
    Placement match = MatchInstance(wasValues, int(wasRows.indexOf(row)), isValues);
    if (!match.refused)
        match.row = isRows.at(match.row);
    return match;
}

namespace {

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

} // namespace

Placement PlaceChange(const EntryChange &change, const EntryList &before, EntryList &now, Carry carry) {
    using Kind = EntryChange::Kind;
    if (change.kind == Kind::Add) {
        const int added = now.addInstance(change.name);
        return added < 0 ? refused(ChangeRefusal::NoInstance) : Placement{.row = added};
    }
    const Placement found = LocateEntry(before, change.row, now);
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
            return refused(ChangeRefusal::LastInstance);
        now.removeEntry(row);
        return {};
    case Kind::Move: {
        // What the entry follows after the move, as `before` has it: the
        // row after its new place when it moved down, else the one before.
        const int follows = change.to > change.row ? change.to : change.to - 1;
        if (change.to == change.row || follows < 0 || follows >= before.size())
            return refused(ChangeRefusal::EntryGone);
        const int start = blockStart(now, row);
        const Placement anchor = before.at(follows).kind == EntryRow::BlockStart
                                     ? Placement{.row = start}
                                     : LocateEntry(before, follows, now);
        if (anchor.refused)
            return anchor;
        if (anchor.row == row || blockStart(now, anchor.row) != start)
            return refused(ChangeRefusal::EntryGone);
        const bool carried = carryInto(now, row, before.at(change.row), change, carry);
        const int to = anchor.row < row ? anchor.row + 1 : anchor.row;
        now.move(row, to);
        return {.row = to, .changed = carried || to != row};
    }
    case Kind::Add:
        break;
    }
    return refused(ChangeRefusal::EntryGone);
}

EntrySave SaveEntryChange(const EntryEdit &edit, CharacterDB &db) {
    EntrySave out;
    out.saved = edit.saved.rewritten(edit.after, edit.heading);
    const Carry carry = edit.saved.hasUnstoredChanges() ? Carry::Whole : Carry::Changed;
    // Nothing changed since it was read or stored: nothing to write.
    const bool asStored =
        out.saved.isStored() || (carry == Carry::Changed && leavesAsRead(edit.change, edit.before));
    SavedDocument merged;
    const SaveWrite written = WriteSave(
        db, {.name = edit.heading.name, .campaign = edit.heading.campaign}, out.saved.toString(),
        edit.saved.revision(), asStored, true, [&](const StoredDocument &theirs) -> std::optional<QString> {
            XmlDocument document;
            EntryList now;
            try {
                if (!theirs.xml.isEmpty())
                    document = XmlDocument::parse(theirs.xml, XmlDocument::KeepWhitespace);
                now = EntryList::fromCharacter(document);
            } catch (const XmlException &e) {
                out.outcome = EntrySave::Outcome::Unreadable;
                out.error = e.error();
                return std::nullopt;
            }
            EntryList changed = now;
            const Placement placed = PlaceChange(edit.change, edit.before, changed, carry);
            if (placed.refused || !placed.changed) {
                // Nothing of this window's to store: it takes in the stored document.
                out.outcome = placed.refused ? EntrySave::Outcome::NotPlaced : EntrySave::Outcome::Merged;
                out.refused = placed.refused;
                out.saved = SavedDocument(document);
                out.saved.setStored(theirs.revision);
                out.entries = std::move(now);
                out.row = placed.row;
                return std::nullopt;
            }
            merged = SavedDocument().rewritten(changed, edit.heading);
            out.entries = std::move(changed);
            out.row = placed.row;
            return merged.toString();
        });
    switch (written.kind) {
    case SaveWrite::Own:
        out.outcome = EntrySave::Outcome::Stored;
        out.saved.setStored(written.revision);
        break;
    case SaveWrite::Merged:
        out.outcome = EntrySave::Outcome::Merged;
        out.saved = merged;
        out.saved.setStored(written.revision);
        break;
    case SaveWrite::Failed:
    case SaveWrite::Missing:
        out.outcome = EntrySave::Outcome::Failed;
        out.status = written.status;
        out.inserting = written.inserting;
        out.entries = EntryList();
        out.row = -1;
        break;
    case SaveWrite::Gone:
        out.outcome = EntrySave::Outcome::CharacterGone;
        break;
    case SaveWrite::Declined:
        break; // as the merge found
    }
    return out;
}

ValueSave SaveEntryValue(const ValueEdit &edit, XmlDocument &document, CharacterDB &db) {
    ValueSave out;
    // The instances as the window read them: the change is to the first.
    const QStringList before = valuesOf(DatablockEntries(document, edit.name));
    out.update = SetDatablockValue(document, edit.name, edit.value);
    if (out.update != ValueUpdate::Set) {
        out.outcome = ValueSave::Outcome::NotSet;
        return out;
    }
    // The value the entry held as read or stored: nothing of it to write.
    out.unchanged =
        !edit.unstored && valueOf(DatablockEntries(document, edit.name).constFirst()) == before.constFirst();
    const SaveWrite written =
        WriteSave(db, edit.who, document.toString(), edit.revision, out.unchanged, false,
                  [&](const StoredDocument &theirs) -> std::optional<QString> {
                      try {
                          out.document = XmlDocument::parse(theirs.xml, XmlDocument::DropBlankText);
                      } catch (const XmlException &e) {
                          out.outcome = ValueSave::Outcome::Unreadable;
                          out.error = e.error();
                          return std::nullopt;
                      }
                      out.revision = theirs.revision;
                      if (out.unchanged) {
                          out.outcome = ValueSave::Outcome::Merged; // the stored document taken in
                          return std::nullopt;
                      }
                      const Placement instance =
                          MatchInstance(before, 0, valuesOf(DatablockEntries(out.document, edit.name)));
                      if (instance.refused) {
                          out.outcome = ValueSave::Outcome::NotPlaced;
                          out.refused = instance.refused;
                          return std::nullopt;
                      }
                      out.update = SetDatablockValue(out.document, edit.name, edit.value, instance.row);
                      if (out.update != ValueUpdate::Set) {
                          out.outcome = ValueSave::Outcome::NotSet;
                          out.document = XmlDocument();
                          return std::nullopt;
                      }
                      return out.document.toString();
                  });
    switch (written.kind) {
    case SaveWrite::Own:
    case SaveWrite::Merged:
        out.outcome =
            written.kind == SaveWrite::Own ? ValueSave::Outcome::Stored : ValueSave::Outcome::Merged;
        out.revision = written.revision;
        break;
    case SaveWrite::Missing:
        out.outcome = ValueSave::Outcome::NoDocument;
        break;
    case SaveWrite::Gone:
        out.outcome = ValueSave::Outcome::CharacterGone;
        break;
    case SaveWrite::Failed:
        out.outcome = ValueSave::Outcome::Failed;
        out.status = written.status;
        out.document = XmlDocument();
        break;
    case SaveWrite::Declined:
        break; // as the merge found
    }
    return out;
}
