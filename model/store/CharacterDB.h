#pragma once

// The character database: one SQLite connection with the semantics the rest
// of the program relies on. A write runs only inside the transaction of a
// write operation (WriteWhole, model/store/WriteTransaction.h), which alone begins
// and ends one: anywhere else it fails at once, so that no write waits in a
// transaction that nothing commits. The error flag, code and message always
// describe the last statement. Every value travels as a bound parameter.
// Statements may call text_digest(text): a number that tells a stored text
// from another, the same for the same text throughout a run.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

class InstanceHistory;
struct sqlite3;
struct sqlite3_stmt;

// A statement that failed: the database's code and message, and the
// statement as it ran with its values in place, for showing.
struct DatabaseError {
    int code = 0;
    QString message;
    QString statement;
    // The file refused the program's write, or undid or changed it, by a
    // part of its own (a trigger, a check, an index another program added):
    // no fault of the statement's, nor of the disk's.
    bool byFile = false;
    // Of byFile: the file undid or changed the write rather than refuse it.
    bool undone = false;

    // Whether the statement found the database locked by another connection
    // (another program) past the wait for it.
    bool lockedElsewhere() const;
};

// What a failed statement ran into, as far as the user can do something
// about it.
enum class DatabaseTrouble {
    InUse,    // another connection holds the file
    NoAccess, // the file or its folder may not be read or written
    DiskFull,
    DiskError,     // reading or writing the disk failed
    NotADatabase,  // the file is no database, or a damaged one
    RefusedByFile, // DatabaseError::byFile
    Other,
};
DatabaseTrouble TroubleOf(const DatabaseError &error);
// Whether a statement failed for a table or column of the program's layout
// that the file lacks (a copy restored in part, say): no fault of the
// statement's, and none that trying again mends.
bool LacksLayout(const DatabaseError &error);

// A text in UTF-8, bound as a text where a QByteArray binds as a blob: a
// large text converted once serves its write and its digest both.
struct Utf8Text {
    QByteArray bytes;
};
Q_DECLARE_METATYPE(Utf8Text)

// `sql` with each placeholder replaced by its value as SQL would read it
// (texts quoted, blobs by their size), for messages that show a statement.
QString StatementForDisplay(const QString &sql, const QVariantList &params);

// Dates are stored as text "yyyy-MM-dd HH:mm:ss" in local time.
QString DateToText(const QDateTime &when);
QDateTime DateFromText(const QString &text);

// A fully read result: rows of values addressed by column name (letter case
// ignored). Integers come back as qint64, texts as QString, blobs as
// QByteArray and SQL NULL as an invalid QVariant.
class RecordSet {
public:
    RecordSet(QStringList columns, QVector<QVector<QVariant>> rows);

    bool eof() const { return m_pos >= m_rows.size(); }
    int recordCount() const { return int(m_rows.size()); }
    void moveNext() {
        if (m_pos < m_rows.size())
            ++m_pos;
    }

    QVariant field(const QString &column) const;
    QString text(const QString &column) const { return field(column).toString(); }
    const QStringList &columns() const { return m_columns; }

private:
    int index(const QString &column) const;

    QStringList m_columns;
    QVector<QVector<QVariant>> m_rows;
    int m_pos = 0;
};

class CharacterDB {
public:
    CharacterDB() = default;
    explicit CharacterDB(const QString &path)
        : m_path(path) {}
    ~CharacterDB();
    CharacterDB(const CharacterDB &) = delete;
    CharacterDB &operator=(const CharacterDB &) = delete;

    void setDatabaseFile(const QString &path) { m_path = path; }
    QString databaseFile() const { return m_path; }

    // Connects to an existing file and probes it, so that a file that is not
    // a database, or one that may only be read, fails here rather than at
    // the first statement.
    bool connect();
    // Creates a new file and connects to it; fails when the file exists.
    bool createDatabaseFile();
    void close();
    bool isConnected() const { return m_db != nullptr; }

    // One statement; `?1`, `?2`... or `?` placeholders take `params` in order.
    // A statement that writes fails unless a write's transaction is open
    // (inWriteTransaction), and one that begins or ends a transaction fails
    // always: that is WriteTransaction's.
    bool execute(const QString &sql, const QVariantList &params = {});
    // Null when the statement fails.
    std::unique_ptr<RecordSet> select(const QString &sql, const QVariantList &params = {});
    // A select for long lists: hands each row's cells as text (NULL as empty)
    // to `row` while it reads, without building a record set. The views are
    // valid only during the call.
    bool selectTexts(const QString &sql, const QVariantList &params,
                     const std::function<void(const QStringView *cells, int count)> &row);
    // The same for rows of any values, as select() gives them, except that
    // blobs are views of the database's memory: valid only during the call,
    // so that large values are not copied.
    bool selectViews(const QString &sql, const QVariantList &params,
                     const std::function<void(const QVariant *cells, int count)> &row);
    // The same with every cell as its text in UTF-8, as SQLite gives it
    // (NULL as a null view): a large text read once, for its digest too.
    bool selectUtf8(const QString &sql, const QVariantList &params,
                    const std::function<void(const QByteArrayView *cells, int count)> &row);
    // What text_digest() gives of a text whose UTF-8 bytes are `utf8`.
    static qint64 TextDigest(QByteArrayView utf8);

    // Whether a transaction is open, a read's (ReadTransaction) included.
    bool inTransaction() const;
    // Whether the transaction of a write operation (WriteWhole) is open: the
    // only one a write runs in.
    bool inWriteTransaction() const { return m_writeDepth > 0 && inTransaction() && !m_reading; }
    // Rebuilds the file without its free pages (VACUUM). That cannot run
    // inside a transaction: one left open is rolled back with the failure,
    // so that nothing stores it later unasked.
    bool compact();
    // What this program's saves did to the instances of each character's
    // entries, while windows need it (model/store/InstanceHistory.h). It goes
    // with the connection: closed, nothing of it tells of the file again.
    std::shared_ptr<InstanceHistory> instanceHistory();
    // Writes `bytes` in pieces into the blob of `column` in the row `rowid`
    // of `table`, which holds a blob of their size (zeroblob): SQLite then
    // builds no copy of them in memory, as it does of a bound value. Table
    // and column are ours, never values.
    bool writeBlob(const QString &table, const QString &column, qint64 rowid, const QByteArray &bytes);
    // The number kept in the file's header (PRAGMA user_version); -1, with
    // error() set, when it cannot be read: a file may hold -1 too.
    int schemaVersion();
    bool setSchemaVersion(int version);

    // What the last statement that ran changed: the rows it wrote itself,
    // and all the rows written while it ran, its triggers' included. Where
    // the two differ the file's own parts wrote as well.
    struct WriteCount {
        qint64 rows = 0;
        qint64 all = 0;
    };
    WriteCount lastWriteCount() const { return m_lastWriteCount; }
    // The row an INSERT made last (a trigger's inserts not counted).
    qint64 lastInsertRowid() const;

    bool error() const { return m_errorCode != 0; }
    int errorCode() const { return m_errorCode; }
    QString errorMessage() const { return m_errorMessage; }
    DatabaseError lastError() const {
        return {.code = m_errorCode, .message = m_errorMessage, .statement = m_errorStatement};
    }

    // Tests only: every later statement whose text matches `pattern` (COMMIT
    // included) fails without running, as a write refused by a full disk
    // would. `atFault` runs first each time, with the files as the program
    // would leave them if it ended there. A default-constructed pattern
    // switches this off. Given FaultEnds::Transaction the open transaction
    // is rolled back with the failure, as the database does after a write
    // that a full disk refused.
    enum class FaultEnds { Statement, Transaction };
    void setFaultPoint(const QRegularExpression &pattern, std::function<void()> atFault = {},
                       FaultEnds ends = FaultEnds::Statement) {
        m_faultPoint = pattern;
        m_atFault = std::move(atFault);
        m_faultEnds = ends;
        m_faultsMade = 0;
    }
    // Tests only: `hook` runs before every later statement whose text
    // matches `pattern`, which then runs as usual. A default-constructed
    // pattern switches this off.
    void setStatementHook(const QRegularExpression &pattern, std::function<void()> hook) {
        m_hookPoint = pattern;
        m_hook = std::move(hook);
    }
    // How many statements the fault point has failed since it was set.
    int faultsMade() const { return m_faultsMade; }
    // How many transactions this connection has committed.
    int commitsMade() const { return m_commitsMade; }

private:
    friend class WriteTransaction;
    friend class ReadTransaction;

    // The transaction of a write operation, begun and ended by its
    // WriteTransaction alone. begin takes the write lock at once when asked
    // (BEGIN IMMEDIATE), so that a database another writer holds fails
    // there, before any change; a read's transaction is ended first, and one
    // that a failed rollback left open is rolled back.
    bool begin(bool lockNow);
    bool commit();
    bool rollback();
    // A savepoint inside the open transaction, so that part of it can be
    // undone: rollbackTo undoes the writes since `name` and ends the
    // savepoint, release ends it keeping them. `name` is ours, never a value.
    bool savepoint(const QString &name);
    bool release(const QString &name);
    bool rollbackTo(const QString &name);

    // A transaction of reads only. A write never joins it: a write
    // operation's begin ends it first, so that it holds nothing to keep or
    // to lose when it ends.
    bool beginRead();
    void endRead();

    bool open(int flags);
    // Who runs a statement: a caller, held to the rule on writes, or this
    // connection itself (its transactions, VACUUM).
    enum class Origin { Caller, Connection };
    bool run(const QString &sql, const QVariantList &params, QStringList *columns,
             QVector<QVector<QVariant>> *rows, const std::function<void(sqlite3_stmt *)> *onRow = nullptr,
             Origin origin = Origin::Caller);
    bool runStatement(const QString &sql, const QVariantList &params, QStringList *columns,
                      QVector<QVector<QVariant>> *rows, const std::function<void(sqlite3_stmt *)> *onRow,
                      Origin origin);
    // A select that hands each row's cells, each made by `cell` from the
    // statement and the column's index, to `row`.
    template <typename Cell, typename MakeCell>
    bool selectCells(const QString &sql, const QVariantList &params,
                     const std::function<void(const Cell *cells, int count)> &row, MakeCell cell);
    // A statement of this connection's own.
    bool control(const QString &sql) { return run(sql, {}, nullptr, nullptr, nullptr, Origin::Connection); }
    // Fails as a statement would, without one.
    bool fail(int code, const QString &message);
    // Fails a write made outside a write operation's transaction.
    bool refuseWrite();
    void setError(int code, const QString &message);
    void clearError() { setError(0, {}); }

    // Prepared statements kept by their text for the next run of the same
    // text: preparing costs more than running most of them.
    sqlite3_stmt *takePrepared(const QString &sql);
    void keepPrepared(const QString &sql, sqlite3_stmt *stmt);
    void dropPrepared();

    QString m_path;
    sqlite3 *m_db = nullptr;
    QHash<QString, sqlite3_stmt *> m_prepared;
    QStringList m_preparedOrder; // oldest first
    int m_errorCode = 0;
    QString m_errorMessage;
    QString m_errorStatement;
    QRegularExpression m_faultPoint;
    std::function<void()> m_atFault;
    FaultEnds m_faultEnds = FaultEnds::Statement;
    QRegularExpression m_hookPoint;
    std::function<void()> m_hook;
    int m_faultsMade = 0;
    int m_commitsMade = 0;
    WriteCount m_lastWriteCount;
    bool m_reading = false; // the open transaction is beginRead's
    int m_writeDepth = 0;   // WriteTransactions begun and not yet ended
    std::shared_ptr<InstanceHistory> m_instanceHistory;
};

// Many reads that take the database's read lock once instead of once for
// each statement, as long as nothing writes. It ends no write: a write made
// meanwhile (another window's save) ends it first and runs in a transaction
// of its own, and the reads after it take their locks one by one again.
// Within an open transaction it does nothing.
class ReadTransaction {
public:
    explicit ReadTransaction(CharacterDB &db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    CharacterDB &m_db;
    bool m_began;
};

// The one character database of the running program, opened at start.
CharacterDB &characterDB();
bool hasCharacterDB();
// Replaces the shared connection (start-up, tests); returns the previous one.
std::unique_ptr<CharacterDB> setCharacterDB(std::unique_ptr<CharacterDB> db);
