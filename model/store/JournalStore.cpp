/*
 * Reads and writes a character's journals in the Journals table, each made of a title and XML
 * text. Lists come in ascending rowid order, and single-title reads, updates and removals act on
 * the title's row with the smallest rowid. Each write goes through written with a read-back check,
 * and put reads the record first to choose between update and insert.
 */
#include "model/store/JournalStore.h"

namespace {

// Selects the smallest rowid among the rows of that character and title, so duplicate titles are
// handled one at a time.
const QString kFirstOfTitle =
    QStringLiteral("rowid = (SELECT rowid FROM Journals WHERE CharacterName = ?1 AND Campaign = ?2 AND "
                   "Title = ?3 ORDER BY rowid LIMIT 1)");

// A record's columns as the reads select them, and the record they make.
const QString kRecordColumns = QStringLiteral("Title, XMLData");

StoredJournal recordOf(const QStringView *cells) {
    // The cells follow kRecordColumns: 0 is Title, 1 is XMLData.
    return {.title = cells[0].toString(), .xml = cells[1].toString()};
}

// The values of the writes: the character, the title, then the record's
// other columns from ?4 on, as insert and update name them.
QVariantList valuesOf(const CharacterKey &who, const StoredJournal &journal) {
    // The positions are ?1 name, ?2 campaign, ?3 title and ?4 XML; update uses ?3 only inside
    // kFirstOfTitle and ?4 in its SET.
    return {who.name, who.campaign, journal.title, journal.xml};
}

const QString kTable = QStringLiteral("Journals");
const QString kOfCharacter = QStringLiteral("CharacterName = ?1 AND Campaign = ?2");

} // namespace

Result<QStringList> JournalStore::titles(const CharacterKey &who) {
    QStringList out;
    // ORDER BY rowid gives ascending rowid, the same order journals uses.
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
    if (!m_db.selectTexts(QStringLiteral("SELECT %1 FROM Journals WHERE CharacterName = ?1 AND Campaign = ?2 "
                                         "ORDER BY rowid")
                              .arg(kRecordColumns),
                          {who.name, who.campaign},
                          [&](const QStringView *cells, int) { out.append(recordOf(cells)); }))
        return failure();
    return out;
}

Result<std::optional<StoredJournal>> JournalStore::journal(const CharacterKey &who, const QString &title) {
    // out stays nothing when no row matches, and the LIMIT 1 inside kFirstOfTitle means the
    // callback runs at most once.
    std::optional<StoredJournal> out;
    if (!m_db.selectTexts(
            QStringLiteral("SELECT %1 FROM Journals WHERE ").arg(kRecordColumns) + kFirstOfTitle,
            {who.name, who.campaign, title}, [&](const QStringView *cells, int) { out = recordOf(cells); }))
        return failure();
    return out;
}

StoreStatus JournalStore::insert(const CharacterKey &who, const StoredJournal &journal) {
    const QVariantList values = valuesOf(who, journal);
    return written(
        m_db.execute(
            QStringLiteral(
                "INSERT INTO Journals (CharacterName, Campaign, Title, XMLData) VALUES (?1, ?2, ?3, ?4)"),
            values),
        kTable, RowWrite::Add, [&] {
            // IS is used rather than =, so a null title or XML still matches itself.
            return additionKept(kTable, kOfCharacter + QStringLiteral(" AND Title IS ?3 AND XMLData IS ?4"),
                                values);
        });
}

StoreStatus JournalStore::update(const CharacterKey &who, const StoredJournal &journal) {
    const QVariantList values = valuesOf(who, journal);
    return written(
        m_db.execute(QStringLiteral("UPDATE Journals SET XMLData = ?4 WHERE ") + kFirstOfTitle, values),
        kTable, RowWrite::Change,
        [&] { return changeKept(kTable, kFirstOfTitle, QStringLiteral("XMLData IS ?4"), values); });
}

PutStatus JournalStore::put(const CharacterKey &who, const StoredJournal &journal) {
    // The whole record is read just to learn whether the title exists, and a failed read reaches
    // putRow as found.
    const Result<std::optional<StoredJournal>> found = this->journal(who, journal.title);
    return putRow(
        found, found.ok() && found->has_value(), [&] { return update(who, journal); },
        [&] { return insert(who, journal); });
}

StoreStatus JournalStore::remove(const CharacterKey &who, const QString &title) {
    const QVariantList key{who.name, who.campaign, title};
    return written(m_db.execute(QStringLiteral("DELETE FROM Journals WHERE ") + kFirstOfTitle, key), kTable,
                   RowWrite::Remove, [&] {
                       // Only the first row of the title is deleted, while the check is run over
                       // every row of that title.
                       return removalKept(kTable, kOfCharacter + QStringLiteral(" AND Title = ?3"), key);
                   });
}

StoreStatus JournalStore::removeAll(const CharacterKey &who) {
    const QVariantList key{who.name, who.campaign};
    return written(
        m_db.execute(QStringLiteral("DELETE FROM Journals WHERE ") + kOfCharacter, key), kTable,
        RowWrite::Remove, [&] { return removalKept(kTable, kOfCharacter, key); }, std::nullopt);
}
