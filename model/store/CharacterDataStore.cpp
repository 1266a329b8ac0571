#include "model/store/CharacterDataStore.h"

namespace {

const QString kFirstRow =
    QStringLiteral("rowid = (SELECT rowid FROM CharacterData WHERE CharacterName = ?1 AND Campaign = ?2 "
                   "ORDER BY rowid LIMIT 1)");

// The text written and the revision raised, unless the text is the same.
const QString kSetText =
    QStringLiteral("UPDATE CharacterData SET Revision = Revision + (XMLData IS NOT ?3), XMLData = ?3 WHERE ");

// The text written and the revision raised, for a caller that changed it:
// the old text is not read to compare.
const QString kSetChangedText =
    QStringLiteral("UPDATE CharacterData SET Revision = Revision + 1, XMLData = ?3 WHERE ");

// The revision and digest of the row as read.
const QString kVersion = QStringLiteral("Revision, text_digest(XMLData) AS Digest");
const QString kTable = QStringLiteral("CharacterData");
const QString kOfCharacter = QStringLiteral("CharacterName = ?1 AND Campaign = ?2");
const QString kTextHeld = QStringLiteral("XMLData IS ?3");

} // namespace

Result<std::optional<QString>> CharacterDataStore::document(const CharacterKey &who) {
    const Result<std::optional<StoredDocument>> stored = read(who);
    if (!stored.ok())
        return stored.error();
    if (!stored.value())
        return std::optional<QString>();
    return std::optional<QString>(stored.value()->xml);
}

Result<std::optional<StoredDocument>> CharacterDataStore::read(const CharacterKey &who) {
    // The text read once: a digest in the statement would read it again.
    std::optional<StoredDocument> stored;
    const bool ok = m_db.selectUtf8(
        QStringLiteral(
            "SELECT XMLData, Revision FROM CharacterData WHERE CharacterName = ?1 AND Campaign = ?2 "
            "ORDER BY rowid LIMIT 1"),
        {who.name, who.campaign}, [&](const QByteArrayView *cells, int) {
            stored = StoredDocument{
                .xml = cells[0].isNull() ? QString() : QString::fromUtf8(cells[0]),
                .revision = cells[1].toLongLong(),
                .digest = CharacterDB::TextDigest(cells[0]),
            };
        });
    if (!ok)
        return failure();
    return stored;
}

StoreStatus CharacterDataStore::insert(const CharacterKey &who, const QString &xml) {
    const QVariantList values{who.name, who.campaign, xml};
    return written(
        m_db.execute(QStringLiteral(
                         "INSERT INTO CharacterData (CharacterName, Campaign, XMLData) VALUES (?1, ?2, ?3)"),
                     values),
        kTable, RowWrite::Add,
        [&] { return additionKept(kTable, kOfCharacter + QStringLiteral(" AND ") + kTextHeld, values); });
}

StoreStatus CharacterDataStore::update(const CharacterKey &who, const QString &xml) {
    return setText(kSetText, who, xml);
}

Result<std::optional<DocumentVersion>> CharacterDataStore::updateChanged(const CharacterKey &who,
                                                                         const QString &xml) {
    const Utf8Text text{xml.toUtf8()};
    const QVariantList values{who.name, who.campaign, QVariant::fromValue(text)};
    const Result<std::optional<DocumentVersion>> now =
        changeVersion(kSetChangedText + kFirstRow, values, text, std::nullopt,
                      [&](const auto &) { return changeKept(kTable, kFirstRow, kTextHeld, values); });
    if (!now || !*now)
        return now;
    // The revision as the file raised it: read after the write, in the same transaction.
    auto rows = m_db.select(QStringLiteral("SELECT Revision FROM CharacterData WHERE ") + kFirstRow,
                            {who.name, who.campaign});
    if (!rows)
        return failure();
    if (rows->eof())
        return std::optional<DocumentVersion>();
    return std::optional(DocumentVersion{.revision = rows->field(QStringLiteral("Revision")).toLongLong(),
                                         .digest = (*now)->digest});
}

Result<std::optional<DocumentVersion>> CharacterDataStore::changeVersion(
    const QString &statement, const QVariantList &values, const Utf8Text &text,
    std::optional<qint64> revision,
    const std::function<Result<bool>(const std::optional<DocumentVersion> &)> &kept) {
    // Not read back (RETURNING would copy the old text and the new one once
    // more): the digest is of the bytes bound, which the file gives back as
    // they are.
    const bool ran = m_db.execute(statement, values);
    std::optional<DocumentVersion> now;
    if (ran && m_db.lastWriteCount().rows > 0)
        now =
            DocumentVersion{.revision = revision.value_or(0), .digest = CharacterDB::TextDigest(text.bytes)};
    const StoreStatus held = written(
        ran, kTable, RowWrite::Change, [&] { return kept(now); },
        revision ? std::optional<qint64>(now ? 1 : -1) : std::nullopt);
    if (!held)
        return held.error();
    return now;
}

StoreStatus CharacterDataStore::setText(const QString &statement, const CharacterKey &who,
                                        const QString &xml) {
    const QVariantList values{who.name, who.campaign, xml};
    return written(m_db.execute(statement + kFirstRow, values), kTable, RowWrite::Change,
                   [&] { return changeKept(kTable, kFirstRow, kTextHeld, values); });
}

Result<std::optional<DocumentVersion>>
CharacterDataStore::updateAt(const CharacterKey &who, const QString &xml, const DocumentVersion &read) {
    return updateAt(
        who, [&] { return xml; }, read);
}

Result<std::optional<DocumentVersion>> CharacterDataStore::updateAt(const CharacterKey &who,
                                                                    const std::function<QString()> &xml,
                                                                    const DocumentVersion &read) {
    // Asked first without the text: binding a large text costs its
    // conversion, thrown away when another save came first. The text is
    // digested only at the revision read: another tells most later saves.
    auto rows =
        m_db.select(QStringLiteral("SELECT Revision, CASE WHEN Revision = ?3 THEN text_digest(XMLData) "
                                   "END AS Digest FROM CharacterData WHERE ") +
                        kOfCharacter + QStringLiteral(" ORDER BY rowid LIMIT 1"),
                    {who.name, who.campaign, read.revision});
    const Result<std::optional<DocumentVersion>> stored = firstVersion(rows.get());
    if (!stored)
        return stored;
    if (!*stored || !(**stored == read))
        return std::optional<DocumentVersion>();
    // Written in the same transaction, which holds the write lock from its
    // start (or, begun by a read, cannot write once another write came):
    // nothing can come between, and the text is not read and digested again.
    const QString atRevision = QStringLiteral(" AND Revision = ?4");
    const Utf8Text text{xml().toUtf8()};
    const QVariantList values{who.name, who.campaign, QVariant::fromValue(text), read.revision};
    // Nothing written is read back always: a trigger that drops the write
    // looks like a later write come first, but leaves the document as read.
    // (The numbers are made QVariants in so many words: clang takes a braced
    // number alone for the size of the list.)
    return changeVersion(
        kSetChangedText + kFirstRow + atRevision, values, text, read.revision + 1, [&](const auto &now) {
            return now ? changeKept(kTable, kFirstRow, kTextHeld + QStringLiteral(" AND Revision IS ?5"),
                                    values + QVariantList{QVariant(now->revision)})
                       : removalKept(kTable,
                                     kFirstRow + atRevision +
                                         QStringLiteral(" AND text_digest(XMLData) = ?5"),
                                     values + QVariantList{QVariant(read.digest)});
        });
}

Result<std::optional<DocumentVersion>> CharacterDataStore::version(const CharacterKey &who) {
    auto rows = m_db.select(QStringLiteral("SELECT ") + kVersion +
                                QStringLiteral(" FROM CharacterData WHERE CharacterName = ?1 AND "
                                               "Campaign = ?2 ORDER BY rowid LIMIT 1"),
                            {who.name, who.campaign});
    return firstVersion(rows.get());
}

Result<std::optional<DocumentVersion>> CharacterDataStore::firstVersion(const RecordSet *rows) const {
    if (!rows)
        return failure();
    if (rows->eof())
        return std::optional<DocumentVersion>();
    return std::optional<DocumentVersion>(DocumentVersion{
        .revision = rows->field(QStringLiteral("Revision")).toLongLong(),
        .digest = rows->field(QStringLiteral("Digest")).toLongLong(),
    });
}

StoreStatus CharacterDataStore::removeFirst(const CharacterKey &who) {
    const QVariantList key{who.name, who.campaign};
    return written(m_db.execute(QStringLiteral("DELETE FROM CharacterData WHERE ") + kFirstRow, key), kTable,
                   RowWrite::Remove, [&] { return removalKept(kTable, kOfCharacter, key); });
}

Result<bool> CharacterDataStore::exists(const CharacterKey &who) {
    auto rows =
        m_db.select(QStringLiteral("SELECT 1 FROM CharacterData WHERE CharacterName = ?1 AND Campaign = ?2"),
                    {who.name, who.campaign});
    if (!rows)
        return failure();
    return !rows->eof();
}

QString CharacterDataStore::documentLookupText(const CharacterKey &who) {
    return StatementForDisplay(
        QStringLiteral("SELECT XMLData FROM CharacterData WHERE CharacterName = ?1 AND Campaign = ?2"),
        {who.name, who.campaign});
}
