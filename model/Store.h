#pragma once

// What every store shares. A store owns the statements on one table of the
// character database: it returns values, or the error of the statement that
// failed, and shows nothing. It never commits: its writes take part in the
// caller's transaction, which the caller commits or rolls back.

#include "model/CharacterDB.h"

#include <QString>
#include <optional>
#include <utility>

// Whether a store's statement ran; when it did not, what failed.
class StoreStatus {
public:
    StoreStatus() = default;
    explicit StoreStatus(DatabaseError error)
        : m_error(std::move(error)) {}

    bool ok() const { return m_error.code == 0; }
    explicit operator bool() const { return ok(); }
    const DatabaseError &error() const { return m_error; }

private:
    DatabaseError m_error;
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

class Store {
public:
    CharacterDB &database() const { return m_db; }

protected:
    explicit Store(CharacterDB &db)
        : m_db(db) {}
    // The outcome of the statement that just ran.
    StoreStatus status(bool ran) const { return ran ? StoreStatus() : StoreStatus(m_db.lastError()); }
    DatabaseError failure() const { return m_db.lastError(); }

    CharacterDB &m_db;
};
