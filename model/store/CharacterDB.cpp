#include "model/store/CharacterDB.h"

#include "model/store/InstanceHistory.h"
#include "model/store/Schema.h"
#include "model/text/Text.h"

#include <QFile>
#include <QHashFunctions>
#include <QRegularExpression>
#include <QVarLengthArray>
#include <sqlite3.h>

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// How many prepared statements a connection keeps.
constexpr int KeptStatements = 32;

QString quoteIdentifier(const QString &name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

const QString WriteOutsideTransaction =
    QStringLiteral("A write was refused: it was not part of a write operation's transaction.");
const QString TransactionStatementRefused =
    QStringLiteral("A statement that begins or ends a transaction was refused: only a write operation may.");
const QString TransactionLost =
    QStringLiteral("The write's transaction was rolled back by the database before it ended.");

// Transaction control, and VACUUM, which controls its own.
bool managesTransactionItself(const QString &sql) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*(VACUUM|BEGIN|COMMIT|END|ROLLBACK|SAVEPOINT|RELEASE)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(sql).hasMatch();
}

// An explicit length keeps NUL characters.
int bindUtf8(sqlite3_stmt *stmt, int index, const QByteArray &text) {
    return sqlite3_bind_text64(stmt, index, text.isEmpty() ? "" : text.constData(),
                               sqlite3_uint64(text.size()), SQLITE_STATIC, SQLITE_UTF8);
}

// Texts and blobs are bound without a copy of SQLite's own: their bytes
// stay in `held` until the statement is reset, which a large document's
// save would otherwise copy once more.
int bindValue(sqlite3_stmt *stmt, int index, const QVariant &value, QList<QByteArray> &held) {
    if (!value.isValid())
        return sqlite3_bind_null(stmt, index);
    if (value.metaType() == QMetaType::fromType<Utf8Text>())
        return bindUtf8(stmt, index, held.emplaceBack(value.value<Utf8Text>().bytes));
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return sqlite3_bind_int(stmt, index, value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return sqlite3_bind_int64(stmt, index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray &bytes = held.emplaceBack(value.toByteArray());
        return sqlite3_bind_blob(stmt, index, bytes.isEmpty() ? "" : bytes.constData(), int(bytes.size()),
                                 SQLITE_STATIC);
    }
    case QMetaType::QDateTime:
        return bindValue(stmt, index, DateToText(value.toDateTime()), held);
    default: {
        // In the file's own encoding, converted here: SQLite's own conversion
        // is many times slower on a large document.
        return bindUtf8(stmt, index, held.emplaceBack(value.toString().toUtf8()));
    }
    }
}

QVariant columnValue(sqlite3_stmt *stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_BLOB: {
        const void *data = sqlite3_column_blob(stmt, i);
        const int size = sqlite3_column_bytes(stmt, i);
        return QVariant(QByteArray(static_cast<const char *>(data), size));
    }
    case SQLITE_NULL:
        return QVariant();
    default: {
        // As stored, in UTF-8 (see bindValue).
        const unsigned char *data = sqlite3_column_text(stmt, i);
        const int bytes = sqlite3_column_bytes(stmt, i);
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(data), bytes));
    }
    }
}

std::unique_ptr<CharacterDB> &shared() {
    static std::unique_ptr<CharacterDB> db;
    return db;
}

// text_digest(x): a digest of a text as stored, its UTF-8 bytes read in
// place; NULL as the empty text. A fixed seed keeps it the same for the
// whole run; one not 0, as Qt hashes with the processor's AES instructions
// only then, about four times as fast as without on a large document.
constexpr size_t DigestSeed = 0x9e3779b97f4a7c15u;

void textDigest(sqlite3_context *context, int, sqlite3_value **values) {
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(values[0]));
    const int size = sqlite3_value_bytes(values[0]);
    sqlite3_result_int64(context, CharacterDB::TextDigest(QByteArrayView(bytes, size)));
}

} // namespace

DatabaseTrouble TroubleOf(const DatabaseError &error) {
    if (error.byFile)
        return DatabaseTrouble::RefusedByFile;
    switch (error.code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DatabaseTrouble::InUse;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
        return DatabaseTrouble::NoAccess;
    case SQLITE_FULL:
        return DatabaseTrouble::DiskFull;
    case SQLITE_IOERR:
        return DatabaseTrouble::DiskError;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return DatabaseTrouble::NotADatabase;
    default:
        return DatabaseTrouble::Other;
    }
}

bool LacksLayout(const DatabaseError &error) {
    // SQLite tells these by message only, under its general error code; only
    // a table or column of the layout is one the file lacks.
    if ((error.code & 0xff) != SQLITE_ERROR)
        return false;
    static const QRegularExpression missing(QStringLiteral("^no such (table|column): (?:\\w+\\.)?(\\w+)$"));
    const QRegularExpressionMatch found = missing.match(error.message);
    if (!found.hasMatch())
        return false;
    const QString name = QRegularExpression::escape(found.captured(2));
    // The table as it is made, or the column in a table's list of columns.
    const QRegularExpression laidOut(found.captured(1) == QLatin1String("table")
                                         ? QStringLiteral("^create table ") + name + QStringLiteral(" \\(")
                                         : QStringLiteral("^create table .*[(,] *") + name +
                                               QStringLiteral(" "),
                                     QRegularExpression::CaseInsensitiveOption);
    for (const QString &statement : CharacterDatabaseSchema())
        if (laidOut.match(statement).hasMatch())
            return true;
    return false;
}

QString StatementForDisplay(const QString &sql, const QVariantList &params) {
    QString out;
    out.reserve(sql.size());
    int next = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
        } else if (c == QLatin1Char('?') && !quoted) {
            qsizetype end = i + 1;
            while (end < sql.size() && sql[end].isDigit())
                ++end;
            const int index = end > i + 1 ? QStringView(sql).mid(i + 1, end - i - 1).toInt() - 1 : next;
            next = index + 1;
            if (index >= 0 && index < params.size()) {
                const QVariant &value = params[index];
                if (!value.isValid())
                    out += QStringLiteral("NULL");
                else if (value.metaType().id() == QMetaType::QByteArray)
                    out += QStringLiteral("<%1 bytes>").arg(value.toByteArray().size());
                else if (value.metaType().id() == QMetaType::QString)
                    out += QLatin1Char('\'') + SQLQuote(value.toString()) + QLatin1Char('\'');
                else if (value.metaType() == QMetaType::fromType<Utf8Text>())
                    out += QLatin1Char('\'') + SQLQuote(QString::fromUtf8(value.value<Utf8Text>().bytes)) +
                           QLatin1Char('\'');
                else
                    out += value.toString();
                i = end - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

bool DatabaseError::lockedElsewhere() const {
    return TroubleOf(*this) == DatabaseTrouble::InUse;
}

QString DateToText(const QDateTime &when) {
    return when.toLocalTime().toString(kDateFormat);
}

QDateTime DateFromText(const QString &text) {
    return QDateTime::fromString(text, kDateFormat);
}

// ---------------------------------------------------------------- RecordSet

RecordSet::RecordSet(QStringList columns, QVector<QVector<QVariant>> rows)
    : m_columns(std::move(columns))
    , m_rows(std::move(rows)) {}

int RecordSet::index(const QString &column) const {
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(column, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant RecordSet::field(const QString &column) const {
    const int i = index(column);
    if (eof() || i < 0)
        return {};
    return m_rows[m_pos][i];
}

// -------------------------------------------------------------- CharacterDB

CharacterDB::~CharacterDB() {
    close();
}

bool CharacterDB::open(int flags) {
    close();
    const QByteArray path = m_path.toUtf8();
    const int rc = sqlite3_open_v2(path.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message =
            m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        setError(rc, message);
        close();
        return false;
    }
    sqlite3_extended_result_codes(m_db, 0);
    sqlite3_busy_timeout(m_db, 2000);
    // Deleted content is zeroed where its page is written anyway, not in
    // the pages it frees: zeroing those (some SQLite builds do by default)
    // journals and writes again every page a document, journal or picture
    // leaves when its length changes, twice the writes of a save. Clean Up
    // Database leaves no free pages.
    sqlite3_exec(m_db, "PRAGMA secure_delete = FAST", nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "text_digest", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                               nullptr, textDigest, nullptr, nullptr, nullptr);
    clearError();
    return true;
}

bool CharacterDB::connect() {
    if (!open(SQLITE_OPEN_READWRITE))
        return false;
    // Reading the schema fails on a file that is not a database. SQLite
    // opens a file it may not write (a read-only disk, an immutable file, no
    // write permission) read-only without a word; the program writes, so
    // such a file is refused here rather than at its first write.
    bool usable = run(QStringLiteral("SELECT count(*) FROM sqlite_master"), {}, nullptr, nullptr);
    if (usable && sqlite3_db_readonly(m_db, "main") == 1)
        usable = fail(SQLITE_READONLY, QString::fromUtf8(sqlite3_errstr(SQLITE_READONLY)));
    if (!usable) {
        const int code = m_errorCode;
        const QString message = m_errorMessage;
        close();
        setError(code, message);
        return false;
    }
    return true;
}

bool CharacterDB::createDatabaseFile() {
    close();
    // Made exclusively, so no file that was there already is ever taken,
    // and SQLite then reads the empty file as a new database.
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        setError(SQLITE_CANTOPEN, file.errorString());
        return false;
    }
    file.close();
    if (!open(SQLITE_OPEN_READWRITE)) {
        QFile::remove(m_path);
        return false;
    }
    // Pages of 16 KiB: a save that changes a document's length writes its
    // whole text again, in a quarter of the pages (and system calls) of
    // SQLite's 4 KiB. Taken when the first table is made; refused, the
    // file keeps SQLite's own size and works the same.
    sqlite3_exec(m_db, "PRAGMA page_size = 16384", nullptr, nullptr, nullptr);
    return true;
}

sqlite3_stmt *CharacterDB::takePrepared(const QString &sql) {
    sqlite3_stmt *stmt = m_prepared.take(sql);
    if (stmt)
        m_preparedOrder.removeOne(sql);
    return stmt;
}

void CharacterDB::keepPrepared(const QString &sql, sqlite3_stmt *stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // Another run of the same text, nested in this one, may have kept its own.
    if (m_prepared.contains(sql)) {
        sqlite3_finalize(stmt);
        return;
    }
    if (m_preparedOrder.size() >= KeptStatements)
        sqlite3_finalize(m_prepared.take(m_preparedOrder.takeFirst()));
    m_prepared.insert(sql, stmt);
    m_preparedOrder.append(sql);
}

void CharacterDB::dropPrepared() {
    for (sqlite3_stmt *stmt : std::as_const(m_prepared))
        sqlite3_finalize(stmt);
    m_prepared.clear();
    m_preparedOrder.clear();
}

void CharacterDB::close() {
    m_reading = false;
    m_instanceHistory.reset();
    dropPrepared();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

std::shared_ptr<InstanceHistory> CharacterDB::instanceHistory() {
    if (!m_instanceHistory)
        m_instanceHistory = std::make_shared<InstanceHistory>();
    return m_instanceHistory;
}

void CharacterDB::setError(int code, const QString &message) {
    m_errorCode = code;
    m_errorMessage = message;
    m_errorStatement.clear();
}

bool CharacterDB::fail(int code, const QString &message) {
    setError(code, message);
    return false;
}

bool CharacterDB::refuseWrite() {
    // Outside every write operation the write is its caller's mistake;
    // inside one, the database has rolled the operation's transaction back.
    Q_ASSERT_X(m_writeDepth > 0, "CharacterDB", "a write outside WriteWhole");
    return m_writeDepth > 0 ? fail(SQLITE_ABORT, TransactionLost)
                            : fail(SQLITE_MISUSE, WriteOutsideTransaction);
}

bool CharacterDB::begin(bool lockNow) {
    if (m_reading)
        endRead();
    // What a failed rollback left open was to be undone, not kept by this write.
    if (inTransaction() && !rollback())
        return false;
    return control(lockNow ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

bool CharacterDB::compact() {
    if (control(QStringLiteral("VACUUM")))
        return true;
    const DatabaseError failed = lastError();
    rollback();
    m_errorCode = failed.code;
    m_errorMessage = failed.message;
    m_errorStatement = failed.statement;
    return false;
}

bool CharacterDB::writeBlob(const QString &table, const QString &column, qint64 rowid,
                            const QByteArray &bytes) {
    const QString statement = QStringLiteral("writing %1.%2 of row %3").arg(table, column).arg(rowid);
    if (!inWriteTransaction()) {
        refuseWrite();
        m_errorStatement = statement;
        return false;
    }
    m_errorStatement = statement;
    sqlite3_blob *blob = nullptr;
    int rc = sqlite3_blob_open(m_db, "main", table.toUtf8().constData(), column.toUtf8().constData(), rowid,
                               1, &blob);
    constexpr qsizetype Piece = qsizetype(1) << 20;
    for (qsizetype at = 0; rc == SQLITE_OK && at < bytes.size(); at += Piece)
        rc = sqlite3_blob_write(blob, bytes.constData() + at, int(std::min(Piece, bytes.size() - at)),
                                int(at));
    if (rc != SQLITE_OK) {
        setError(rc, QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_blob_close(blob);
        return false;
    }
    if ((rc = sqlite3_blob_close(blob)) != SQLITE_OK) {
        setError(rc, QString::fromUtf8(sqlite3_errmsg(m_db)));
        return false;
    }
    clearError();
    m_errorStatement.clear();
    return true;
}

qint64 CharacterDB::lastInsertRowid() const {
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int CharacterDB::schemaVersion() {
    auto rows = select(QStringLiteral("PRAGMA user_version"));
    return rows && !rows->eof() ? int(rows->field(rows->columns().value(0)).toLongLong()) : -1;
}

bool CharacterDB::setSchemaVersion(int version) {
    // A pragma takes no bound values; the number is ours.
    return execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

bool CharacterDB::run(const QString &sql, const QVariantList &params, QStringList *columns,
                      QVector<QVector<QVariant>> *rows, const std::function<void(sqlite3_stmt *)> *onRow,
                      Origin origin) {
    const bool ok = runStatement(sql, params, columns, rows, onRow, origin);
    m_errorStatement = ok ? QString() : StatementForDisplay(sql.trimmed(), params);
    return ok;
}

bool CharacterDB::runStatement(const QString &sql, const QVariantList &params, QStringList *columns,
                               QVector<QVector<QVariant>> *rows,
                               const std::function<void(sqlite3_stmt *)> *onRow, Origin origin) {
    if (!m_db) {
        setError(SQLITE_MISUSE, QStringLiteral("The database is not connected."));
        return false;
    }
    const QString trimmed = sql.trimmed();
    // The bytes bound, kept until the statement below is reset.
    QList<QByteArray> held;
    // Back to the kept ones however the run ends.
    struct Prepared {
        CharacterDB *db;
        const QString &sql;
        sqlite3_stmt *stmt;
        ~Prepared() {
            if (stmt)
                db->keepPrepared(sql, stmt);
        }
    } st{this, trimmed, takePrepared(trimmed)};
    int rc = SQLITE_OK;
    if (!st.stmt)
        rc = sqlite3_prepare16_v2(m_db, trimmed.utf16(), int(trimmed.size() * sizeof(char16_t)), &st.stmt,
                                  nullptr);
    if (rc != SQLITE_OK || !st.stmt) {
        setError(rc == SQLITE_OK ? SQLITE_MISUSE : sqlite3_errcode(m_db),
                 rc == SQLITE_OK ? QStringLiteral("Empty statement.")
                                 : QString::fromUtf8(sqlite3_errmsg(m_db)));
        return false;
    }
    for (int i = 0; i < params.size(); ++i) {
        rc = bindValue(st.stmt, i + 1, params[i], held);
        if (rc != SQLITE_OK) {
            setError(rc, QString::fromUtf8(sqlite3_errmsg(m_db)));
            return false;
        }
    }
    const bool controlsTransaction = managesTransactionItself(trimmed);
    if (origin == Origin::Caller) {
        if (controlsTransaction)
            return fail(SQLITE_MISUSE, TransactionStatementRefused);
        // Outside a write's transaction a write would either commit on its
        // own or wait for a commit that no operation makes.
        if (!sqlite3_stmt_readonly(st.stmt) && !inWriteTransaction())
            return refuseWrite();
    }
    if (m_reading && (controlsTransaction || !sqlite3_stmt_readonly(st.stmt)))
        endRead();
    if (!m_hookPoint.pattern().isEmpty() && m_hookPoint.match(trimmed).hasMatch() && m_hook)
        m_hook();
    if (!m_faultPoint.pattern().isEmpty() && m_faultPoint.match(trimmed).hasMatch()) {
        ++m_faultsMade;
        if (m_atFault)
            m_atFault();
        if (m_faultEnds == FaultEnds::Transaction && inTransaction())
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        setError(SQLITE_FULL, QString::fromUtf8(sqlite3_errstr(SQLITE_FULL)));
        return false;
    }
    const int count = sqlite3_column_count(st.stmt);
    const sqlite3_int64 allBefore = sqlite3_total_changes64(m_db);
    m_lastWriteCount = {};
    if (columns) {
        columns->clear();
        for (int i = 0; i < count; ++i)
            columns->append(QString::fromUtf8(sqlite3_column_name(st.stmt, i)));
    }
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        if (onRow)
            (*onRow)(st.stmt);
        if (!rows)
            continue;
        QVector<QVariant> row;
        row.reserve(count);
        for (int i = 0; i < count; ++i)
            row.append(columnValue(st.stmt, i));
        rows->append(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        setError(sqlite3_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db)));
        return false;
    }
    // sqlite3_changes keeps the last write's count through reads: only a write counts here.
    if (!sqlite3_stmt_readonly(st.stmt))
        m_lastWriteCount = {.rows = sqlite3_changes64(m_db),
                            .all = sqlite3_total_changes64(m_db) - allBefore};
    clearError();
    return true;
}

bool CharacterDB::execute(const QString &sql, const QVariantList &params) {
    return run(sql, params, nullptr, nullptr);
}

std::unique_ptr<RecordSet> CharacterDB::select(const QString &sql, const QVariantList &params) {
    QStringList columns;
    QVector<QVector<QVariant>> rows;
    if (!run(sql, params, &columns, &rows))
        return nullptr;
    return std::make_unique<RecordSet>(std::move(columns), std::move(rows));
}

template <typename Cell, typename MakeCell>
bool CharacterDB::selectCells(const QString &sql, const QVariantList &params,
                              const std::function<void(const Cell *cells, int count)> &row, MakeCell cell) {
    QVarLengthArray<Cell, 8> cells;
    const std::function<void(sqlite3_stmt *)> onRow = [&](sqlite3_stmt *stmt) {
        const int count = sqlite3_column_count(stmt);
        cells.resize(count);
        for (int i = 0; i < count; ++i)
            cells[i] = cell(stmt, i);
        row(cells.constData(), count);
    };
    return run(sql, params, nullptr, nullptr, &onRow);
}

bool CharacterDB::selectTexts(const QString &sql, const QVariantList &params,
                              const std::function<void(const QStringView *cells, int count)> &row) {
    return selectCells(sql, params, row, [](sqlite3_stmt *stmt, int i) {
        const auto *text = static_cast<const char16_t *>(sqlite3_column_text16(stmt, i));
        return QStringView(text, text ? sqlite3_column_bytes16(stmt, i) / qsizetype(sizeof(char16_t)) : 0);
    });
}

bool CharacterDB::selectUtf8(const QString &sql, const QVariantList &params,
                             const std::function<void(const QByteArrayView *cells, int count)> &row) {
    return selectCells(sql, params, row, [](sqlite3_stmt *stmt, int i) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
        return QByteArrayView(text, text ? sqlite3_column_bytes(stmt, i) : 0);
    });
}

qint64 CharacterDB::TextDigest(QByteArrayView utf8) {
    return qint64(qHashBits(utf8.data(), size_t(utf8.size()), DigestSeed));
}

bool CharacterDB::selectViews(const QString &sql, const QVariantList &params,
                              const std::function<void(const QVariant *cells, int count)> &row) {
    return selectCells(sql, params, row, [](sqlite3_stmt *stmt, int i) {
        if (sqlite3_column_type(stmt, i) != SQLITE_BLOB)
            return columnValue(stmt, i);
        const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, i));
        return QVariant(QByteArray::fromRawData(data ? data : "", sqlite3_column_bytes(stmt, i)));
    });
}

bool CharacterDB::inTransaction() const {
    return m_db && !sqlite3_get_autocommit(m_db);
}

bool CharacterDB::commit() {
    // SQLite rolls a transaction back by itself after some failures (a full
    // disk, say): nothing is left to commit, and the write is lost.
    if (!inTransaction())
        return fail(SQLITE_ABORT, TransactionLost);
    if (!control(QStringLiteral("COMMIT")))
        return false;
    ++m_commitsMade;
    return true;
}

bool CharacterDB::rollback() {
    if (m_reading)
        endRead();
    if (!inTransaction()) {
        if (m_db)
            clearError();
        return m_db != nullptr;
    }
    return control(QStringLiteral("ROLLBACK"));
}

bool CharacterDB::savepoint(const QString &name) {
    // Outside a transaction a savepoint would begin one of its own.
    if (!inTransaction())
        return fail(SQLITE_ABORT, TransactionLost);
    return control(QStringLiteral("SAVEPOINT ") + quoteIdentifier(name));
}

bool CharacterDB::release(const QString &name) {
    return control(QStringLiteral("RELEASE ") + quoteIdentifier(name));
}

bool CharacterDB::rollbackTo(const QString &name) {
    // A transaction that the database rolled back has nothing left to undo.
    if (!inTransaction()) {
        clearError();
        return true;
    }
    return control(QStringLiteral("ROLLBACK TO ") + quoteIdentifier(name)) &&
           control(QStringLiteral("RELEASE ") + quoteIdentifier(name));
}

bool CharacterDB::beginRead() {
    if (inTransaction() || !control(QStringLiteral("BEGIN")))
        return false;
    m_reading = true;
    return true;
}

void CharacterDB::endRead() {
    if (!std::exchange(m_reading, false) || !inTransaction())
        return;
    // Reads alone: ending it keeps or loses nothing, and cannot fail as a
    // commit may.
    char *err = nullptr;
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, &err);
    sqlite3_free(err);
}

ReadTransaction::ReadTransaction(CharacterDB &db)
    : m_db(db)
    , m_began(db.beginRead()) {}

ReadTransaction::~ReadTransaction() {
    if (m_began)
        m_db.endRead();
}

// ------------------------------------------------------------------ shared

CharacterDB &characterDB() {
    Q_ASSERT(shared());
    return *shared();
}

bool hasCharacterDB() {
    return shared() != nullptr;
}

std::unique_ptr<CharacterDB> setCharacterDB(std::unique_ptr<CharacterDB> db) {
    std::swap(shared(), db);
    return db;
}
