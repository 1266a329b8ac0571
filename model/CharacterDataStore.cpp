/*
 * Reads and writes CharacterData rows keyed by character name and campaign. When a key has several
 * rows, reads, updates and deletes act on the one with the lowest rowid. kFirstRow picks that row
 * for update and removeFirst, so they touch the same row that document reads. put checks whether a
 * row exists, then updates or inserts. Every failure comes back as a status or result rather than
 * a message.
 */
#include "model/CharacterDataStore.h"

namespace {

// In each statement that uses this, ?1 is bound to the name and ?2 to the campaign; in update, ?3
// is the new text.
const QString kFirstRow =
    QStringLiteral("rowid = (SELECT rowid FROM CharacterData WHERE CharacterName = ?1 AND Campaign = ?2 "
                   "ORDER BY rowid LIMIT 1)");

} // namespace

Result<std::optional<QString>> CharacterDataStore::document(const CharacterKey &who) {
    auto rows = m_db.select(QStringLiteral("SELECT XMLData FROM CharacterData WHERE CharacterName = ?1 AND "
                                           "Campaign = ?2 ORDER BY rowid LIMIT 1"),
                            {who.name, who.campaign});
    if (!rows)
        return failure();
    // No matching row is a success with no value, which keeps it apart from a failed query.
    if (rows->eof())
        return std::optional<QString>();
    return std::optional<QString>(rows->text(QStringLiteral("XMLData")));
}

StoreStatus CharacterDataStore::insert(const CharacterKey &who, const QString &xml) {
    return status(m_db.execute(
        QStringLiteral("INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES (?1, ?2, ?3)"),
        {who.name, who.campaign, xml}));
}

StoreStatus CharacterDataStore::update(const CharacterKey &who, const QString &xml) {
    return status(m_db.execute(QStringLiteral("UPDATE CharacterData SET XMLData = ?3 WHERE ") + kFirstRow,
                               {who.name, who.campaign, xml}));
}

PutStatus CharacterDataStore::put(const CharacterKey &who, const QString &xml) {
    // The second argument is false when the look-up failed; putRow also receives the look-up
    // result itself.
    const Result<bool> found = exists(who);
    return putRow(
        found, found.ok() && *found, [&] { return update(who, xml); }, [&] { return insert(who, xml); });
}

StoreStatus CharacterDataStore::removeFirst(const CharacterKey &who) {
    return status(m_db.execute(QStringLiteral("DELETE FROM CharacterData WHERE ") + kFirstRow,
                               {who.name, who.campaign}));
}

Result<bool> CharacterDataStore::exists(const CharacterKey &who) {
    auto rows =
        m_db.select(QStringLiteral("SELECT 1 FROM CharacterData WHERE CharacterName = ?1 AND Campaign = ?2"),
                    {who.name, who.campaign});
    if (!rows)
        return failure();
    // Any matching row counts. The select has no limit, and only whether it returned a first row
    // is checked.
    return !rows->eof();
}

QString CharacterDataStore::documentLookupText(const CharacterKey &who) {
    // This is the same select as document but without ORDER BY and LIMIT, with the values shown in
    // place for a message.
    return StatementForDisplay(
        QStringLiteral("SELECT XMLData FROM CharacterData WHERE CharacterName = ?1 AND Campaign = ?2"),
        {who.name, who.campaign});
}
