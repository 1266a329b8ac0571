#pragma once

// What every store shares. A store owns the statements on one table of the
// character database: it returns values, or the error of the statement that
// failed, and shows nothing. It never commits: its writes take part in the
// transaction of the operation that calls it (model/store/WriteTransaction.h).

#include "model/store/CharacterDB.h"

#include <QString>
#include <functional>
#include <optional>
#include <utility>

// Whether a store's statement ran; when it did not, what failed.
class StoreStatus {
public:
    StoreStatus() = default;
    explicit StoreStatus(DatabaseError error)
        : m_error(std::move(error))
        , m_failed(m_error.code != 0) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    // Empty for a failure that no statement made (WriteStatus::abandoned).
    const DatabaseError &error() const { return m_error; }

protected:
    struct NoStatement {};
    explicit StoreStatus(NoStatement)
        : m_failed(true) {}

private:
    DatabaseError m_error;
    bool m_failed = false;
};

// The outcome of a write made as one transaction (model/store/WriteTransaction.h):
// success, or the step that failed with its error.
class WriteStatus : public StoreStatus {
public:
    enum class Step { Begin, Lookup, Write, Commit };

    WriteStatus() = default;
    WriteStatus(const StoreStatus &status, Step step = Step::Write)
        : StoreStatus(status)
        , m_step(step) {}
    // A write that its operation gives up for a reason of its own, not a
    // statement's (what it was to store turned out unreadable, say): it is
    // undone as a failed one is. The operation tells why.
    static WriteStatus abandoned() { return WriteStatus(NoStatement{}); }

    Step failedStep() const { return m_step; }
    // False only when the failure's rollback failed as well, so that what
    // was written before it may still be pending.
    bool undone() const { return m_undone; }

    void fail(Step step, const StoreStatus &status) {
        StoreStatus::operator=(status);
        m_step = step;
    }
    void setUndone(bool undone) { m_undone = undone; }

private:
    explicit WriteStatus(NoStatement)
        : StoreStatus(NoStatement{}) {}

    Step m_step = Step::Write;
    bool m_undone = true;
};

// The outcome of a put, which looks a row up by its name and then updates
// it, or inserts one when there is none.
class PutStatus : public WriteStatus {
public:
    PutStatus(const StoreStatus &status, Step step, bool replaces)
        : WriteStatus(status, step)
        , m_replaces(replaces) {}
    // The outcome of the transaction a put was written in.
    PutStatus(const WriteStatus &written, bool replaces)
        : WriteStatus(written)
        , m_replaces(replaces) {}

    // Whether a row of that name was there to be updated rather than a new
    // one inserted; false when the look-up failed.
    bool replaces() const { return m_replaces; }

private:
    bool m_replaces = false;
};

// A value read by a store, or the error of the statement that failed.
template <typename T> class Result : public StoreStatus {
public:
    Result(T value)
        : m_value(std::move(value)) {}
    Result(DatabaseError error)
        : StoreStatus(std::move(error)) {}

    const T &value() const { return m_value; }
    T &value() { return m_value; }
    const T &operator*() const { return m_value; }
    const T *operator->() const { return &m_value; }

private:
    T m_value{};
};

// The key of a character in every character table.
struct CharacterKey {
    QString name;
    QString campaign;
};

// What a store's write does to a row.
enum class RowWrite { Add, Change, Remove };
// As a message names it: "adding a row to the table CoreData".
QString RowWriteText(RowWrite write, const QString &table);

// A failure of the file's own (DatabaseError::byFile): `table` refused the
// write or did not keep it as written. `refusal` is SQLite's error where
// the file refused it; without one the file undid or changed the write.
// Whether a statement of a store failed for what the file holds: the
// statements are the program's own and name only its layout, so a refused
// constraint, or an error that is not a part of the layout missing, comes
// from a part another program added (a trigger, a check, an index, a table
// made anew).
bool RefusedByAPart(const DatabaseError &error);
DatabaseError RefusedByFile(const QString &table, RowWrite write, const DatabaseError &refusal = {});

class Store {
public:
    CharacterDB &database() const { return m_db; }

protected:
    explicit Store(CharacterDB &db)
        : m_db(db) {}
    // A put whose look-up had that outcome and found a row of the name, or not.
    static PutStatus putRow(const StoreStatus &lookup, bool found, const std::function<StoreStatus()> &update,
                            const std::function<StoreStatus()> &insert) {
        if (!lookup)
            return {lookup, WriteStatus::Step::Lookup, false};
        return {found ? update() : insert(), WriteStatus::Step::Write, found};
    }
    // The outcome of the statement that just ran.
    StoreStatus status(bool ran) const { return ran ? StoreStatus() : StoreStatus(m_db.lastError()); }
    // The outcome of the write statement on `table` that just ran, which
    // writes `rows` rows itself (nothing: as many as match). A part another
    // program added to the file may refuse it, or undo or change it without
    // a word (a trigger): where the statement wrote another number of rows,
    // or triggers wrote as well, `kept` reads back whether the file holds
    // what was written. Either is told as the file's (DatabaseError::byFile).
    StoreStatus written(bool ran, const QString &table, RowWrite write,
                        const std::function<Result<bool>()> &kept, std::optional<qint64> rows = 1) const;
    // Whether the statement `sql` with `params` finds a row: a read-back.
    Result<bool> readsRow(const QString &sql, const QVariantList &params) const;
    // Read-backs for `written`, each of one table of the program's:
    // whether the row the last INSERT made holds what `holds` says (with
    // `params`), whether the row `where` picks holds it or there is none,
    // and whether no row `where` picks is left.
    Result<bool> additionKept(const QString &table, const QString &holds, QVariantList params) const;
    Result<bool> changeKept(const QString &table, const QString &where, const QString &holds,
                            const QVariantList &params) const;
    Result<bool> removalKept(const QString &table, const QString &where, const QVariantList &params) const;
    // "A IS ?n AND B IS ?n+1 ...": the columns hold the values from ?`first` on.
    static QString holding(const QStringList &columns, int first = 1);
    DatabaseError failure() const { return m_db.lastError(); }

    CharacterDB &m_db;
};
