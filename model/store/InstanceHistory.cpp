/*
 * Keeps runs of recorded save steps for each character, each run linked by document versions, and
 * maps an instance's place through them. record extends the run whose last version is the save's
 * starting document, or else starts a new run; hold counts a window's revision and opens a run at
 * a document that no run contains. trail looks for the newest run that holds the window's version
 * and returns the steps from there, marked cut when later runs follow or when the run ends
 * elsewhere. prune drops a chain once no holds are left, and otherwise trims the first run below
 * the oldest held revision. RevisionHold ties one hold to an object's lifetime through a weak
 * pointer.
 */
#include "model/store/InstanceHistory.h"

#include "model/store/CharacterDB.h"

#include <algorithm>
#include <utility>

// A removal or move first closes the gap at from, and an insert or move then opens one at to: with
// Moved 0→2, index 0 becomes 2, 1 becomes 0, and 3 drops to 2 and then rises back to 3.
int InstanceTrail::follow(const QString &name, int index) const {
    using Kind = InstanceStep::Kind;
    for (const InstanceStep &step : m_steps) {
        if (step.kind == Kind::Kept || step.name != name)
            continue;
        if (step.kind != Kind::Inserted) {
            if (index == step.from) {
                if (step.kind == Kind::Removed)
                    return -1;
                index = step.to;
                // The moved instance already stands at to, so the gap logic below must not shift
                // it again.
                continue;
            }
            if (index > step.from)
                --index;
        }
        // An insert at 1 pushes index 1 to 2, and an insert at 3 leaves index 1 where it is.
        if (step.kind != Kind::Removed && index >= step.to)
            ++index;
    }
    return index;
}

// Moves and Kept steps leave the count as it is: 3 with one insert and two removals gives 2.
int InstanceTrail::countAfter(const QString &name, int count) const {
    for (const InstanceStep &step : m_steps) {
        if (step.name != name)
            continue;
        if (step.kind == InstanceStep::Kind::Inserted)
            ++count;
        else if (step.kind == InstanceStep::Kind::Removed)
            --count;
    }
    return count;
}

void InstanceHistory::record(const CharacterKey &who, const DocumentVersion &from, const InstanceStep &step,
                             const DocumentVersion &to) {
    const Key key{who.name, who.campaign};
    // A missing chain means no window holds a revision, since only hold creates chains.
    const auto chain = m_chains.find(key);
    // Steps are kept only for revisions a window holds.
    if (chain == m_chains.end())
        return;
    // A step from a document the last run does not end at: another program
    // wrote between, or the document was replaced.
    if (chain->runs.isEmpty() || chain->cut || chain->runs.constLast().versions.constLast() != from) {
        // The new run starts at from, so that later trails beginning there can find it.
        chain->runs.append(Run{.versions = {from}, .steps = {}});
        chain->cut = false;
    }
    Run &run = chain->runs.last();
    run.steps.append(step);
    run.versions.append(to);
    prune(key);
}

std::optional<InstanceTrail> InstanceHistory::trail(const CharacterKey &who, const DocumentVersion &from,
                                                    const DocumentVersion &to) const {
    const auto chain = m_chains.constFind(Key{who.name, who.campaign});
    if (chain == m_chains.cend())
        return std::nullopt;
    // Searching newest first makes a version that appears in several runs resolve to the latest
    // one.
    for (qsizetype r = chain->runs.size() - 1; r >= 0; --r) {
        const Run &run = chain->runs.at(r);
        const qsizetype at = run.versions.indexOf(from);
        if (at < 0)
            continue;
        const QVector<InstanceStep> steps = run.steps.mid(at);
        // The trail is clean only when from lies in the last run, no forget came after it, and
        // that run ends at the stored version; a last run ending elsewhere comes back cut with an
        // empty set.
        if (r == chain->runs.size() - 1 && !chain->cut && run.versions.constLast() == to)
            return InstanceTrail(steps);
        // What the recorded saves after the cut did to the instances' number.
        QSet<QString> changed;
        for (qsizetype later = r + 1; later < chain->runs.size(); ++later)
            for (const InstanceStep &step : chain->runs.at(later).steps)
                if (step.kind == InstanceStep::Kind::Inserted || step.kind == InstanceStep::Kind::Removed)
                    changed.insert(step.name);
        return InstanceTrail(steps, true, changed);
    }
    return std::nullopt;
}

void InstanceHistory::forget(const CharacterKey &who) {
    const auto chain = m_chains.find(Key{who.name, who.campaign});
    // forget without a chain does nothing; the flag only makes the next record start a new run.
    if (chain != m_chains.end())
        chain->cut = true;
}

void InstanceHistory::hold(const CharacterKey &who, const DocumentVersion &read) {
    Chain &chain = m_chains[Key{who.name, who.campaign}];
    // Counts are per revision, so two windows on one revision need two releases before it stops
    // being held.
    ++chain.holds[read.revision];
    // A document no run leads to: the saves from it on start a run of their
    // own, so that the window's trail starts there.
    const bool known = std::any_of(chain.runs.cbegin(), chain.runs.cend(),
                                   [&](const Run &run) { return run.versions.contains(read); });
    if (!known) {
        chain.runs.append(Run{.versions = {read}, .steps = {}});
        chain.cut = false;
    }
}

void InstanceHistory::release(const CharacterKey &who, qint64 revision) {
    const Key key{who.name, who.campaign};
    const auto chain = m_chains.find(key);
    if (chain == m_chains.end())
        return;
    const auto held = chain->holds.find(revision);
    // Releasing a revision that is not held leaves the counts unchanged but still prunes.
    if (held != chain->holds.end() && --*held == 0)
        chain->holds.erase(held);
    prune(key);
}

void InstanceHistory::prune(const Key &key) {
    // The key is assumed present: record and release call prune only after finding the chain.
    const auto chain = m_chains.find(key);
    if (chain->holds.isEmpty()) {
        m_chains.erase(chain);
        return;
    }
    // No window holds a revision before the oldest held: the first run's
    // steps from before it are done with. Later runs stay whole: a document
    // made again counts its revisions from 0 again.
    if (chain->runs.isEmpty())
        return;
    // QMap keeps its keys sorted, so firstKey is the oldest held revision.
    const qint64 oldest = chain->holds.firstKey();
    Run &first = chain->runs.first();
    qsizetype done = 0;
    // With first-run revisions 3,4,5,6, three steps and 5 the oldest held, done is 2, leaving
    // versions 5,6 and one step.
    while (done < first.steps.size() && first.versions.at(done).revision < oldest)
        ++done;
    first.steps.remove(0, done);
    first.versions.remove(0, done);
    // An emptied first run that lies wholly before the oldest hold is dropped only when another
    // run follows, so the chain keeps at least one run.
    if (first.steps.isEmpty() && first.versions.constLast().revision < oldest && chain->runs.size() > 1)
        chain->runs.removeFirst();
}

RevisionHold::RevisionHold(CharacterDB &db, const CharacterKey &who, const DocumentVersion &read)
    : m_who(who)
    , m_revision(read.revision) {
    const std::shared_ptr<InstanceHistory> history = db.instanceHistory();
    history->hold(who, read);
    m_history = history;
}

RevisionHold::~RevisionHold() {
    // When the history is already gone, lock fails and there is nothing to release.
    if (const std::shared_ptr<InstanceHistory> history = m_history.lock())
        history->release(m_who, m_revision);
}

// exchange empties the source's pointer, so its destructor releases nothing and the hold stays
// counted once.
RevisionHold::RevisionHold(RevisionHold &&other) noexcept
    : m_history(std::exchange(other.m_history, {}))
    , m_who(std::move(other.m_who))
    , m_revision(other.m_revision) {}

RevisionHold &RevisionHold::operator=(RevisionHold &&other) noexcept {
    // Without the self check, moving *this into old would release the hold this object keeps.
    if (this != &other) {
        // old takes the current hold and releases it when the block ends, after this object has
        // taken other's.
        RevisionHold old(std::move(*this));
        m_history = std::exchange(other.m_history, {});
        m_who = std::move(other.m_who);
        m_revision = other.m_revision;
    }
    return *this;
}
