#include "model/document/EntryPlacement.h"

#include "model/document/CharacterDocument.h"

namespace {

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

// The row in `now` of the entry at `row` of `before`.
Placement locate(const EntryList &before, int row, const EntryList &now, const InstanceTrail *trail) {
    if (row < 0 || row >= before.size() || !before.at(row).isEntry())
        return Placement::refusal(ChangeRefusal::EntryGone);
    const QString &name = before.at(row).name;
    const Placement instance = PlaceInstance(name, before.instanceIndex(row), before.instanceCount(name),
                                             now.instanceCount(name), trail);
    if (instance.refused)
        return instance;
    return {.row = now.instanceRow(name, instance.row)};
}

// Whether the instances of `name` a quick edit counts are the entries of
// that name the data entry window lists, in its order: the history's places
// are the list's.
bool countedAsListed(const XmlDocument &document, const QString &name) {
    QList<XmlNode> listed;
    for (const XmlNode &block : document.xpath(QStringLiteral("//datablock")))
        for (const XmlNode &data : block.childElements(QStringLiteral("data")))
            if (data.attribute(QStringLiteral("name")) == name)
                listed.append(data);
    return listed == DatablockEntries(document, name);
}

} // namespace

Placement PlaceInstance(const QString &name, int index, int countBefore, int countNow,
                        const InstanceTrail *trail) {
    if (index < 0 || index >= countBefore)
        return Placement::refusal(ChangeRefusal::EntryGone);
    if (trail) {
        index = trail->follow(name, index);
        if (index < 0)
            return Placement::refusal(ChangeRefusal::EntryGone);
        if (!trail->cut())
            return index < countNow ? Placement{.row = index} : Placement::refusal(ChangeRefusal::EntryGone);
        // Which of several went where, the write past the record does not
        // tell, nor the name once saves since added or removed one.
        if (trail->changedAfterCut(name))
            return Placement::refusal(ChangeRefusal::Untold, true);
        countBefore = trail->countAfter(name, countBefore);
    }
    if (countNow == 0)
        return Placement::refusal(ChangeRefusal::EntryGone, true);
    // The name's one instance, then and now: nothing to tell it from.
    if (countBefore == 1 && countNow == 1)
        return {.row = 0};
    return Placement::refusal(ChangeRefusal::Untold, true);
}

bool LeavesAsRead(const EntryChange &change, const EntryList &before) {
    return change.kind == EntryChange::Kind::Edit && change.row >= 0 && change.row < before.size() &&
           before.at(change.row).label == change.label && before.at(change.row).value == change.value;
}

InstanceStep StepOf(const EntryChange &change, const EntryList &before, const EntryList &after) {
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

Placement PlaceChange(const EntryChange &change, const EntryList &before, EntryList &now, Carry carry,
                      const InstanceTrail *trail, InstanceStep *step) {
    using Kind = EntryChange::Kind;
    InstanceStep unused;
    InstanceStep &made = step ? *step : unused;
    made = {};
    if (change.kind == Kind::Add) {
        const int added = now.addInstance(change.name);
        if (added < 0)
            return Placement::refusal(ChangeRefusal::NoInstance, !trail || trail->cut());
        made = StepOf(change, before, now);
        return {.row = added};
    }
    const Placement found = locate(before, change.row, now, trail);
    if (carry == Carry::Changed && LeavesAsRead(change, before))
        return {.row = found.row, .changed = false};
    if (found.refused)
        return found;
    const int row = found.row;
    switch (change.kind) {
    case Kind::Edit:
        return {.row = row, .changed = carryInto(now, row, before.at(change.row), change, carry)};
    case Kind::Remove:
        // As the Delete button is offered: never for the last instance.
        if (now.instanceCount(now.at(row).name) <= 1)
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
                                     : locate(before, follows, now, trail);
        if (anchor.refused)
            return anchor;
        if (anchor.row == row || now.blockStart(anchor.row) != start)
            return Placement::refusal(ChangeRefusal::EntryGone, !trail || trail->cut());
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

Placement PlaceValue(const XmlDocument &read, const XmlDocument &stored, const QString &name, int index,
                     const InstanceTrail *trail) {
    const bool listed = trail && countedAsListed(read, name) && countedAsListed(stored, name);
    return PlaceInstance(name, index, int(DatablockEntries(read, name).size()),
                         int(DatablockEntries(stored, name).size()), listed ? trail : nullptr);
}
