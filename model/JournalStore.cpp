/*
 * Reads and writes rows of the Journals table, which are keyed by character name and campaign and
 * named by title. Reads return values or the database's last error, and writes return a
 * StoreStatus for the statement they ran.
 */
#include "model/JournalStore.h"

namespace {

// Picks the row with the lowest rowid among those with the same name, campaign and title, so
// journal, update and remove only touch the first of any journals that share a title.
const QString kFirstOfTitle =
    QStringLiteral("rowid = (SELECT rowid FROM Journals WHERE CharacterName = ?1 AND Campaign = ?2 AND "
                   "Title = ?3 ORDER BY rowid LIMIT 1)");

} // namespace

// Titles come back in rowid order, with duplicate titles kept.
Result<QStringList> JournalStore::titles(const CharacterKey &who) {
    QStringList out;
    if (!m_db.selectTexts(
            QStringLiteral("SELECT Title FROM Journals WHERE CharacterName = ?1 AND Campaign = ?2 "
                           "ORDER BY rowid"),
            {who.name, who.campaign},
            [&](const QStringView *cells, int) { out.append(cells[0].toString()); }))
        return failure();
    return out;
}

Result<QList<StoredJournal>> JournalStore::journals(const CharacterKey &who) {
    QList<StoredJournal> out;
    if (!m_db.selectTexts(QStringLiteral("SELECT Title, XMLData FROM Journals WHERE CharacterName = ?1 AND "
                                         "Campaign = ?2 ORDER BY rowid"),
                          {who.name, who.campaign}, [&](const QStringView *cells, int) {
                              out.append({.title = cells[0].toString(), .xml = cells[1].toString()});
                          }))
        return failure();
    return out;
}

// A missing journal gives an empty optional, which is kept apart from a failed query.
Result<std::optional<QString>> JournalStore::journal(const CharacterKey &who, const QString &title) {
    auto rows = m_db.select(QStringLiteral("SELECT XMLData FROM Journals WHERE ") + kFirstOfTitle,
                            {who.name, who.campaign, title});
    if (!rows)
        return failure();
    if (rows->eof())
        return std::optional<QString>();
    return std::optional<QString>(rows->text(QStringLiteral("XMLData")));
}

StoreStatus JournalStore::insert(const CharacterKey &who, const QString &title, const QString &xml) {
    return status(m_db.execute(
        QStringLiteral(
            "INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, ?3, ?4)"),
        {who.name, who.campaign, title, xml}));
}

StoreStatus JournalStore::update(const CharacterKey &who, const QString &title, const QString &xml) {
    // ?4 carries the new XML, while ?1 to ?3 fill the row filter from kFirstOfTitle.
    return status(m_db.execute(QStringLiteral("UPDATE Journals SET XMLData = ?4 WHERE ") + kFirstOfTitle,
                               {who.name, who.campaign, title, xml}));
}

// The lookup's outcome and whether a row exists go to putRow together with the update and insert
// actions to choose from.
PutStatus JournalStore::put(const CharacterKey &who, const QString &title, const QString &xml) {
    const Result<std::optional<QString>> found = journal(who, title);
    return putRow(
        found, found.ok() && found->has_value(), [&] { return update(who, title, xml); },
        [&] { return insert(who, title, xml); });
}

StoreStatus JournalStore::remove(const CharacterKey &who, const QString &title) {
    return status(m_db.execute(QStringLiteral("DELETE FROM Journals WHERE ") + kFirstOfTitle,
                               {who.name, who.campaign, title}));
}

// Deletes every journal of the character, whatever its title.
StoreStatus JournalStore::removeAll(const CharacterKey &who) {
    return status(
        m_db.execute(QStringLiteral("DELETE FROM Journals WHERE CharacterName = ?1 AND Campaign = ?2"),
                     {who.name, who.campaign}));
}
