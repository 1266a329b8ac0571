#pragma once

// The owner of every write transaction. A write operation holds one
// WriteTransaction: it begins the transaction, or joins the one open under a
// savepoint of its own, and undoes every write made under it unless it is
// committed. Windows never end a transaction themselves; they call an
// operation (WriteWhole, model/WriteOperations.h) and show the error it
// returns.

#include "model/Store.h"

#include <functional>

class WriteTransaction {
public:
    // Now takes the write lock at once (BEGIN IMMEDIATE), so that a database
    // that another writer holds fails at began(), before anything changes.
    enum class Lock { OnFirstWrite, Now };

    explicit WriteTransaction(CharacterDB &db, Lock lock = Lock::OnFirstWrite);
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

private:
    CharacterDB &m_db;
    bool m_joined;
    bool m_open;
    bool m_rollbackFailed = false;
    StoreStatus m_began;
};

// Runs `write` as one transaction: commits when it succeeds, rolls back
// when it fails, and returns the first failure with the error of the
// statement that failed, which the rollback does not change.
WriteStatus WriteWhole(const std::function<StoreStatus()> &write, CharacterDB &db = characterDB(),
                       WriteTransaction::Lock lock = WriteTransaction::Lock::OnFirstWrite);
