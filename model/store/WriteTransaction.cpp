#include "model/store/WriteTransaction.h"

namespace {

// One name serves every depth: SQLite ends the latest savepoint of a name.
const QString JoinedWrite = QStringLiteral("joined_write");

} // namespace

WriteTransaction::WriteTransaction(CharacterDB &db, Lock lock)
    : m_db(db)
    // Only a transaction that a write operation began is joined: one open
    // otherwise is a read's, or what a failed rollback left, and begin ends it.
    , m_joined(db.m_writeDepth > 0) {
    const bool began = m_joined ? db.savepoint(JoinedWrite) : db.begin(lock == Lock::Now);
    m_began = began ? StoreStatus() : StoreStatus(db.lastError());
    m_open = began;
    if (began)
        ++db.m_writeDepth;
}

WriteTransaction::~WriteTransaction() {
    if (m_open)
        rollback();
    if (m_began)
        --m_db.m_writeDepth;
}

StoreStatus WriteTransaction::commit() {
    Q_ASSERT(m_open);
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
        status.fail(WriteStatus::Step::Commit, committed);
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
