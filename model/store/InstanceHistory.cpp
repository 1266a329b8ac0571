#include "model/store/InstanceHistory.h"

#include "model/store/CharacterDB.h"

#include <algorithm>
#include <utility>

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
                continue;
            }
            if (index > step.from)
                --index;
        }
        if (step.kind != Kind::Removed && index >= step.to)
            ++index;
    }
    return index;
}

void InstanceHistory::record(const CharacterKey &who, qint64 from, const InstanceStep &step) {
    const Key key{who.name, who.campaign};
    const auto chain = m_chains.find(key);
    // Steps are kept only for revisions a window holds.
    if (chain == m_chains.end())
        return;
    // A revision between that no step tells of (another program wrote):
    // the steps before it lead nowhere.
    if (chain->first + chain->steps.size() != from) {
        chain->steps.clear();
        chain->first = from;
    }
    chain->steps.append(step);
    prune(key);
}

std::optional<InstanceTrail> InstanceHistory::trail(const CharacterKey &who, qint64 from, qint64 to) const {
    const auto chain = m_chains.constFind(Key{who.name, who.campaign});
    if (chain == m_chains.cend() || from < chain->first || from > to ||
        chain->first + chain->steps.size() != to)
        return std::nullopt;
    return InstanceTrail(chain->steps.mid(from - chain->first));
}

void InstanceHistory::forget(const CharacterKey &who) {
    const auto chain = m_chains.find(Key{who.name, who.campaign});
    if (chain == m_chains.end())
        return;
    chain->steps.clear();
    chain->first = 0;
}

void InstanceHistory::hold(const CharacterKey &who, qint64 revision) {
    Chain &chain = m_chains[Key{who.name, who.campaign}];
    if (chain.holds.isEmpty() && chain.steps.isEmpty())
        chain.first = revision;
    ++chain.holds[revision];
}

void InstanceHistory::release(const CharacterKey &who, qint64 revision) {
    const Key key{who.name, who.campaign};
    const auto chain = m_chains.find(key);
    if (chain == m_chains.end())
        return;
    const auto held = chain->holds.find(revision);
    if (held != chain->holds.end() && --*held == 0)
        chain->holds.erase(held);
    prune(key);
}

void InstanceHistory::prune(const Key &key) {
    const auto chain = m_chains.find(key);
    if (chain->holds.isEmpty()) {
        m_chains.erase(chain);
        return;
    }
    // No window holds a revision before the oldest held: its steps are done with.
    const qint64 oldest = chain->holds.firstKey();
    const qint64 done = std::clamp<qint64>(oldest - chain->first, 0, chain->steps.size());
    chain->steps.remove(0, done);
    chain->first += done;
}

RevisionHold::RevisionHold(CharacterDB &db, const CharacterKey &who, qint64 revision)
    : m_who(who)
    , m_revision(revision) {
    const std::shared_ptr<InstanceHistory> history = db.instanceHistory();
    history->hold(who, revision);
    m_history = history;
}

RevisionHold::~RevisionHold() {
    if (const std::shared_ptr<InstanceHistory> history = m_history.lock())
        history->release(m_who, m_revision);
}

RevisionHold::RevisionHold(RevisionHold &&other) noexcept
    : m_history(std::exchange(other.m_history, {}))
    , m_who(std::move(other.m_who))
    , m_revision(other.m_revision) {}

RevisionHold &RevisionHold::operator=(RevisionHold &&other) noexcept {
    if (this != &other) {
        RevisionHold old(std::move(*this));
        m_history = std::exchange(other.m_history, {});
        m_who = std::move(other.m_who);
        m_revision = other.m_revision;
    }
    return *this;
}
