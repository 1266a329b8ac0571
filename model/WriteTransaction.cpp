#include "model/WriteTransaction.h"

namespace {

// One name serves every depth: SQLite ends the latest savepoint of a name.
const QString JoinedWrite = QStringLiteral("joined_write");

} // namespace

WriteTransaction::WriteTransaction(CharacterDB &db, Lock lock)
    : m_db(db)
    , m_joined(db.inWriteTransaction()) {
    bool began = false;
    if (m_joined)
        began = db.savepoint(JoinedWrite);
    else if (lock == Lock::Now)
        began = db.beginWrite();
    else
        began = db.execute(QStringLiteral("BEGIN"));
    m_began = began ? StoreStatus() : StoreStatus(db.lastError());
    // Without its own transaction a write still opens one, which this one
    // then ends; a savepoint that failed leaves nothing of its own to end.
    m_open = began || !m_joined;
}

WriteTransaction::~WriteTransaction() {
    if (m_open)
        rollback();
}

StoreStatus WriteTransaction::commit() {
    Q_ASSERT(m_open || !m_began);
    if (!m_began) {
        m_rollbackFailed = !rollback();
        return m_began;
    }
    if (m_joined ? m_db.release(JoinedWrite) : m_db.commit()) {
        m_open = false;
        return {};
    }
    const StoreStatus failed(m_db.lastError());
    m_rollbackFailed = !rollback();
    return failed;
}

StoreStatus WriteTransaction::rollback() {
    if (!m_open)
        return {};
    m_open = false;
    const bool undone = m_joined ? m_db.rollbackTo(JoinedWrite) : m_db.rollback();
    return undone ? StoreStatus() : StoreStatus(m_db.lastError());
}

void WriteTransaction::finish(WriteStatus &status) {
    if (!status) {
        status.setUndone(rollback().ok());
        return;
    }
    if (const StoreStatus committed = commit(); !committed) {
        status.fail(m_began ? WriteStatus::Step::Commit : WriteStatus::Step::Begin, committed);
        status.setUndone(!m_rollbackFailed);
    }
}

WriteStatus WriteWhole(const std::function<WriteStatus()> &write, CharacterDB &db, WriteLock lock) {
    WriteTransaction transaction(db, lock);
    if (!transaction.began())
        return {transaction.began(), WriteStatus::Step::Begin};
    WriteStatus written = write();
    transaction.finish(written);
    return written;
}
