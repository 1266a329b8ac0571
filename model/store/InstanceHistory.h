#pragma once

// What this program's own saves did to the instances of a character's
// entries, revision by revision. One copy of the program runs on a
// database, so every save between a window's read and its save was made
// here: a save follows its window's instance through those steps to the
// stored revision, instead of guessing it from values. An instance is named
// by its entry's name and its place among the entries of that name in
// document order. Steps are kept only from the oldest revision a window
// still holds (RevisionHold).

#include "model/store/Store.h"

#include <QHash>
#include <QMap>
#include <QPair>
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

// The steps of the saves from the revision a window read to the one stored.
class InstanceTrail {
public:
    explicit InstanceTrail(QVector<InstanceStep> steps)
        : m_steps(std::move(steps)) {}
    // Where the instance `index` of the entry `name` stands now; -1 when a
    // save removed it.
    int follow(const QString &name, int index) const;

private:
    QVector<InstanceStep> m_steps;
};

class InstanceHistory {
public:
    // A save changed the character's document from revision `from` to the
    // one after it by `step`.
    void record(const CharacterKey &who, qint64 from, const InstanceStep &step);
    // The steps from revision `from` to the stored revision `to`; nothing
    // when one of them was not recorded (another program wrote, or no
    // window held the revision).
    std::optional<InstanceTrail> trail(const CharacterKey &who, qint64 from, qint64 to) const;
    // The character's document went away: its steps tell nothing of a new one.
    void forget(const CharacterKey &who);

private:
    friend class RevisionHold;
    void hold(const CharacterKey &who, qint64 revision);
    void release(const CharacterKey &who, qint64 revision);
    using Key = QPair<QString, QString>; // name, campaign
    void prune(const Key &key);

    struct Chain {
        qint64 first = 0;            // the revision the first step starts from
        QVector<InstanceStep> steps; // step i: from first + i to the revision after it
        QMap<qint64, int> holds;     // held revisions, and by how many windows
    };
    QHash<Key, Chain> m_chains;
};

// A window's hold on the revision of the document it read: the steps from
// it on are kept while the hold lives. Moved, never copied.
class RevisionHold {
public:
    RevisionHold() = default;
    RevisionHold(CharacterDB &db, const CharacterKey &who, qint64 revision);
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
