#include "model/DocumentSave.h"

#include "model/CharacterDataStore.h"
#include "model/CoreDataStore.h"
#include "model/WriteTransaction.h"

#include <QVector>
#include <algorithm>
#include <functional>

namespace {

using Step = WriteStatus::Step;

// The pairs of instances the longest run of kept values makes are told
// apart in a table of this many cells at most; a larger middle is not told.
constexpr qsizetype MatchCells = qsizetype(4) * 1024 * 1024;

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

QStringList valuesOf(const QList<XmlNode> &entries) {
    QStringList values;
    for (const XmlNode &entry : entries) {
        const XmlNode first = entry.firstChild();
        values.append(first ? first.value() : QString());
    }
    return values;
}

ChangePlacement refused(ChangeRefusal why) {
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
            if (const StoreStatus updated = documents.update(who, *merged); !updated)
                return failed(updated, Step::Write);
            // The store raises the revision by one when the text changes.
            return ended(SaveWrite::Merged, (*stored)->revision + (*merged == (*stored)->xml ? 0 : 1));
        },
        db, WriteLock::Now);
    if (!written)
        outcome = {.kind = SaveWrite::Failed, .status = written, .inserting = outcome.inserting};
    return outcome;
}

} // namespace

std::optional<int> MatchInstance(const QStringList &before, int index, const QStringList &now) {
    const qsizetype n = before.size();
    const qsizetype m = now.size();
    if (index < 0 || index >= n)
        return std::nullopt;
    // Alike at the start and at the end, the instances stand as they did.
    qsizetype head = 0;
    while (head < n && head < m && before[head] == now[head])
        ++head;
    if (index < head)
        return index;
    qsizetype tail = 0;
    while (tail < n - head && tail < m - head && before[n - 1 - tail] == now[m - 1 - tail])
        ++tail;
    if (index >= n - tail)
        return int(index - n + m);
    // A value held once before and once now is that instance, wherever it went.
    const QString &value = before[index];
    if (before.count(value) == 1 && now.count(value) == 1)
        return int(now.indexOf(value));

    // Between them, the longest run of values kept in order pairs instances.
    const qsizetype rows = n - head - tail;
    const qsizetype columns = m - head - tail;
    if ((rows + 1) * (columns + 1) > MatchCells)
        return std::nullopt;
    const auto same = [&](qsizetype i, qsizetype j) { return before[head + i] == now[head + j]; };
    // kept[i][j]: how many values of before[i..] are kept in order in now[j..].
    QVector<int> kept((rows + 1) * (columns + 1), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> int & { return kept[i * (columns + 1) + j]; };
    for (qsizetype i = rows - 1; i >= 0; --i)
        for (qsizetype j = columns - 1; j >= 0; --j)
            at(i, j) = same(i, j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    const qsizetype target = index - head;
    qsizetype lastI = -1, lastJ = -1; // the pair before the target
    qsizetype i = 0, j = 0;
    while (i < rows && j < columns) {
        if (same(i, j)) {
            if (i == target)
                return int(head + j);
            if (i > target)
                break;
            lastI = i++;
            lastJ = j++;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    // Not kept: taken for the one in its place when as many stand in its gap now.
    const qsizetype nextI = i < rows && j < columns ? i : rows;
    const qsizetype nextJ = i < rows && j < columns ? j : columns;
    if (nextI - lastI != nextJ - lastJ)
        return std::nullopt;
    return int(head + lastJ + (target - lastI));
}

int LocateEntry(const EntryList &before, int row, const EntryList &now) {
    if (row < 0 || row >= before.size() || !before.at(row).isEntry())
        return -1;
    const int start = blockStart(before, row);
    if (start < 0)
        return -1;
    const QString &block = before.at(start).label;
    int ordinal = 0;
    for (int r = 0; r < start; ++r)
        if (before.at(r).kind == EntryRow::BlockStart && before.at(r).label == block)
            ++ordinal;
    const int nowStart = nthBlock(now, block, ordinal);
    if (nowStart < 0)
        return -1;
    QList<int> wasRows, isRows;
    QStringList wasValues, isValues;
    instancesIn(before, start, before.at(row), wasRows, wasValues);
    instancesIn(now, nowStart, before.at(row), isRows, isValues);
    const std::optional<int> match = MatchInstance(wasValues, int(wasRows.indexOf(row)), isValues);
    return match ? isRows.at(*match) : -1;
}

ChangePlacement PlaceChange(const EntryChange &change, const EntryList &before, EntryList &now) {
    using Kind = EntryChange::Kind;
    if (change.kind == Kind::Add) {
        const int added = now.addInstance(change.name);
        return added < 0 ? refused(ChangeRefusal::NoInstance) : ChangePlacement{.row = added};
    }
    const int row = LocateEntry(before, change.row, now);
    if (row < 0)
        return refused(ChangeRefusal::EntryGone);
    switch (change.kind) {
    case Kind::Edit:
        now.setEntry(row, change.label, change.value);
        return {.row = row};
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
        const int anchor =
            before.at(follows).kind == EntryRow::BlockStart ? start : LocateEntry(before, follows, now);
        if (anchor < 0 || anchor == row || blockStart(now, anchor) != start)
            return refused(ChangeRefusal::EntryGone);
        now.setEntry(row, change.label, change.value);
        const int to = anchor < row ? anchor + 1 : anchor;
        now.move(row, to);
        return {.row = to};
    }
    case Kind::Add:
        break;
    }
    return refused(ChangeRefusal::EntryGone);
}

EntrySave SaveEntryChange(const EntryEdit &edit, CharacterDB &db) {
    EntrySave out;
    out.saved = edit.saved.rewritten(edit.after, edit.heading);
    SavedDocument merged;
    const SaveWrite written =
        WriteSave(db, {.name = edit.heading.name, .campaign = edit.heading.campaign}, out.saved.toString(),
                  edit.saved.revision(), out.saved.isStored(), true,
                  [&](const StoredDocument &theirs) -> std::optional<QString> {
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
                      const ChangePlacement placed = PlaceChange(edit.change, edit.before, changed);
                      if (placed.refused) {
                          out.outcome = EntrySave::Outcome::NotPlaced;
                          out.refused = placed.refused;
                          out.saved = SavedDocument(document);
                          out.saved.setStored(theirs.revision);
                          out.entries = std::move(now);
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

ValueSave SaveEntryValue(const CharacterKey &who, XmlDocument &document, qint64 revision, const QString &name,
                         const QString &value, CharacterDB &db) {
    ValueSave out;
    // The instances as the window read them: the change is to the first.
    const QStringList before = valuesOf(DatablockEntries(document, name));
    out.update = SetDatablockValue(document, name, value);
    if (out.update != ValueUpdate::Set) {
        out.outcome = ValueSave::Outcome::NotSet;
        return out;
    }
    const SaveWrite written =
        WriteSave(db, who, document.toString(), revision, false, false,
                  [&](const StoredDocument &theirs) -> std::optional<QString> {
                      try {
                          out.document = XmlDocument::parse(theirs.xml, XmlDocument::DropBlankText);
                      } catch (const XmlException &e) {
                          out.outcome = ValueSave::Outcome::Unreadable;
                          out.error = e.error();
                          return std::nullopt;
                      }
                      const std::optional<int> instance =
                          MatchInstance(before, 0, valuesOf(DatablockEntries(out.document, name)));
                      if (!instance) {
                          out.outcome = ValueSave::Outcome::NotPlaced;
                          out.revision = theirs.revision;
                          return std::nullopt;
                      }
                      out.update = SetDatablockValue(out.document, name, value, *instance);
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
