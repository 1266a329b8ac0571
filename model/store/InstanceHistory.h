#pragma once

// What this program's own saves did to the instances of a character's
// entries, version by version. A save follows its window's instance through
// those steps to the stored version, instead of guessing it from values.
// The steps make one chain only where each starts at the very document
// (revision and digest) the one before left: a write that no step tells of
// (another program's, an import's) cuts it, and no trail leads through it.
// An instance is named by its entry's name and its place among the entries
// of that name in document order. Steps are kept only from the oldest
// revision a window still holds (RevisionHold).

#include "model/store/CharacterDataStore.h"
#include "model/store/Store.h"

#include <QHash>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>
#include <memory>
#include <optional>

class CharacterDB;

// What one save did to the instances of one entry; the others kept their
// places.
struct InstanceStep {
    enum class Kind {
        Kept,     // no instance added, removed or moved (values and labels set)
        Inserted, // an instance added at `to`
        Removed,  // the instance at `from` removed
        Moved,    // the instance at `from` moved to `to`
    };
    Kind kind = Kind::Kept;
    QString name = {}; // the entry's name
    int from = -1;
    int to = -1;
};

// The steps of the saves from the document a window read on. Where a write
// that no step tells of came after them (cut), the steps end there.
class InstanceTrail {
public:
    explicit InstanceTrail(QVector<InstanceStep> steps, bool cut = false, QSet<QString> changedAfterCut = {})
        : m_steps(std::move(steps))
        , m_cut(cut)
        , m_changedAfterCut(std::move(changedAfterCut)) {}
    // Where the instance `index` of the entry `name` stands after the
    // steps; -1 when a save removed it.
    int follow(const QString &name, int index) const;
    // How many instances of `name` the steps leave of `count`.
    int countAfter(const QString &name, int count) const;
    // Whether an unrecorded write came after the steps.
    bool cut() const { return m_cut; }
    // Whether saves after that write added or removed instances of `name`.
    bool changedAfterCut(const QString &name) const { return m_changedAfterCut.contains(name); }

private:
    QVector<InstanceStep> m_steps;
    bool m_cut = false;
    QSet<QString> m_changedAfterCut;
};

class InstanceHistory {
public:
    // A save changed the character's document from `from` to `to` by `step`.
    void record(const CharacterKey &who, const DocumentVersion &from, const InstanceStep &step,
                const DocumentVersion &to);
    // The steps from the document `from` to the stored one, `to`: all of
    // them where every save between is recorded, each from the document the
    // one before it wrote; else those up to the first write that none tells
    // of (cut). Nothing when no recorded save started from `from`.
    std::optional<InstanceTrail> trail(const CharacterKey &who, const DocumentVersion &from,
                                       const DocumentVersion &to) const;
    // The character's document was replaced whole (imported over, deleted):
    // the steps before lead to no document after.
    void forget(const CharacterKey &who);

private:
    friend class RevisionHold;
    void hold(const CharacterKey &who, const DocumentVersion &read);
    void release(const CharacterKey &who, qint64 revision);
    using Key = QPair<QString, QString>; // name, campaign
    void prune(const Key &key);

    // Steps that follow each other, step i from versions[i] to versions[i + 1].
    struct Run {
        QVector<DocumentVersion> versions;
        QVector<InstanceStep> steps;
    };
    struct Chain {
        QVector<Run> runs;       // oldest first; an unrecorded write between each two
        bool cut = false;        // forgotten: the next step starts a run of its own
        QMap<qint64, int> holds; // held revisions, and by how many windows
    };
    QHash<Key, Chain> m_chains;
};

// A window's hold on the revision of the document it read: the steps from
// it on are kept while the hold lives. Moved, never copied.
class RevisionHold {
public:
    RevisionHold() = default;
    // Held on the document `read`: a read of one that no recorded save
    // wrote (another program's) marks where the window's trail starts.
    RevisionHold(CharacterDB &db, const CharacterKey &who, const DocumentVersion &read);
    ~RevisionHold();
    RevisionHold(RevisionHold &&other) noexcept;
    RevisionHold &operator=(RevisionHold &&other) noexcept;
    RevisionHold(const RevisionHold &) = delete;
    RevisionHold &operator=(const RevisionHold &) = delete;

private:
    // A connection closed or replaced takes its history along.
    std::weak_ptr<InstanceHistory> m_history;
    CharacterKey m_who;
    qint64 m_revision = 0;
};
