#pragma once

// The owner of every write transaction. WriteWhole runs a write as one: it
// begins the transaction, or joins the one that another WriteWhole began
// under a savepoint of its own, commits once at the end, and undoes every
// write made under it on a failure, an early return or an exception.
// Nothing else begins or ends one: the connection runs a write only inside
// it and keeps its commit, rollback and savepoints for WriteTransaction, so
// the model's operations (model/document/WriteOperations.h) and the windows' own
// store calls all go through WriteWhole.

#include "model/store/Store.h"

#include <functional>

// Now takes the write lock at once (BEGIN IMMEDIATE), so that a database
// that another writer holds fails before anything changes.
enum class WriteLock { OnFirstWrite, Now };

// Runs `write` as one transaction: commits when it succeeds, rolls back
// when it fails, and returns the first failure with the error of the
// statement that failed, which the rollback does not change.
WriteStatus WriteWhole(const std::function<WriteStatus()> &write, CharacterDB &db = characterDB(),
                       WriteLock lock = WriteLock::OnFirstWrite);

class WriteTransaction {
public:
    using Lock = WriteLock;

private:
    friend WriteStatus WriteWhole(const std::function<WriteStatus()> &write, CharacterDB &db, WriteLock lock);

    WriteTransaction(CharacterDB &db, Lock lock);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    const StoreStatus &began() const { return m_began; }
    // Keeps the writes: commits the transaction, or ends the savepoint and
    // leaves them to the transaction it joined. A failed commit rolls back
    // and returns the commit's own error.
    StoreStatus commit();
    // Undoes the writes; the rollback's own outcome.
    StoreStatus rollback();
    // Ends as `status` says: commits after a success, rolls back after a
    // failure. A failed commit, or a rollback that failed too, is told in
    // `status`.
    void finish(WriteStatus &status);

    CharacterDB &m_db;
    bool m_joined;
    bool m_open;
    bool m_rollbackFailed = false;
    StoreStatus m_began;
};
