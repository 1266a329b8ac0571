/*
 * Reads and writes a character's pictures in the Images table, where each row holds the
 * character's name and campaign, a title, a portrait flag and PNG data. Reads go through the
 * database's select helpers: forEachPicture hands out data viewed in the database's memory, and
 * pictures copies each one before keeping it. Every write runs its statement and hands the outcome
 * to written, together with a check built from additionKept, changeKept or removalKept that reads
 * back whether the change took. Pictures of one MiB or more are first stored as a zero-filled blob
 * of their size and then written into that blob by rowid. Single-title reads, replacements and
 * removals act on the title's row with the smallest rowid.
 */
#include "model/store/ImageStore.h"

namespace {

const QString kTable = QStringLiteral("Images");
// Binds ?1 to the name and ?2 to the campaign; kOfTitle adds ?3 for the title and so matches every
// row of that title.
const QString kOneCharacter = QStringLiteral("CharacterName = ?1 AND Campaign = ?2");
const QString kOfTitle = kOneCharacter + QStringLiteral(" AND Title = ?3");
// A picture's columns in the order its insert takes them.
const QStringList kColumns{QStringLiteral("CharacterName"), QStringLiteral("Campaign"),
                           QStringLiteral("Title"), QStringLiteral("Portrait"), QStringLiteral("ImageData")};
// Among rows that share a title this picks the one with the smallest rowid, so duplicate titles
// are read, replaced or removed one at a time.
const QString kFirstOfTitle =
    QStringLiteral("rowid = (SELECT rowid FROM Images WHERE CharacterName = ?1 AND Campaign = ?2 AND "
                   "Title = ?3 ORDER BY rowid LIMIT 1)");

// The flag is true only when the stored value is 1, so a null or any other number reads as not the
// portrait; png stays nothing when the data field is invalid.
StoredPicture pictureOf(const RecordSet &rows) {
    StoredPicture picture;
    picture.title = rows.text(QStringLiteral("Title"));
    picture.portrait = rows.field(QStringLiteral("Portrait")).toLongLong() == 1;
    const QVariant data = rows.field(QStringLiteral("ImageData"));
    if (data.isValid())
        picture.png = data.toByteArray();
    return picture;
}

} // namespace

// There is no ORDER BY, so the order is whatever the database returns; a failed select gives
// failure() rather than a partial list.
Result<QStringList> ImageStore::titles(const CharacterKey &who) {
    QStringList out;
    if (!m_db.selectTexts(QStringLiteral("SELECT Title FROM Images WHERE ") + kOneCharacter,
                          {who.name, who.campaign},
                          [&](const QStringView *cells, int) { out.append(cells[0].toString()); }))
        return failure();
    return out;
}

Result<QList<StoredPicture>> ImageStore::pictures(const CharacterKey &who) {
    QList<StoredPicture> out;
    // A read error discards whatever was already collected and returns only the error.
    const StoreStatus read = forEachPicture(who, [&](const StoredPicture &picture) {
        out.append(picture);
        if (out.last().png)
            out.last().png->detach(); // the view ends with the call
    });
    if (!read)
        return read.error();
    return out;
}

StoreStatus ImageStore::forEachPicture(const CharacterKey &who,
                                       const std::function<void(const StoredPicture &)> &picture) {
    // Cells come by position in the select's order: 0 Title, 1 Portrait, 2 ImageData, decoded by
    // the same rules as pictureOf.
    return status(m_db.selectViews(QStringLiteral("SELECT Title, Portrait, ImageData FROM Images WHERE ") +
                                       kOneCharacter,
                                   {who.name, who.campaign}, [&](const QVariant *cells, int) {
                                       StoredPicture one;
                                       one.title = cells[0].toString();
                                       one.portrait = cells[1].toLongLong() == 1;
                                       if (cells[2].isValid())
                                           one.png = cells[2].toByteArray();
                                       picture(one);
                                   }));
}

Result<std::optional<StoredPicture>> ImageStore::picture(const CharacterKey &who, const QString &title) {
    auto rows =
        m_db.select(QStringLiteral("SELECT Title, Portrait, ImageData FROM Images WHERE ") + kFirstOfTitle,
                    {who.name, who.campaign, title});
    if (!rows)
        return failure();
    // No row gives an empty optional, which is told apart from a failed read.
    if (rows->eof())
        return std::optional<StoredPicture>();
    return std::optional<StoredPicture>(pictureOf(*rows));
}

Result<bool> ImageStore::hasTitle(const CharacterKey &who, const QString &title) {
    // Any row with the title counts, duplicates included.
    auto rows = m_db.select(QStringLiteral("SELECT 1 FROM Images WHERE ") + kOneCharacter +
                                QStringLiteral(" AND Title = ?3"),
                            {who.name, who.campaign, title});
    if (!rows)
        return failure();
    return !rows->eof();
}

Result<std::optional<QByteArray>> ImageStore::portrait(const CharacterKey &who) {
    // LIMIT 1 has no ORDER BY: when several pictures are flagged, the row returned is the first
    // the database yields.
    auto rows = m_db.select(QStringLiteral("SELECT ImageData FROM Images WHERE ") + kOneCharacter +
                                QStringLiteral(" AND Portrait = 1 LIMIT 1"),
                            {who.name, who.campaign});
    if (!rows)
        return failure();
    if (rows->eof())
        return std::optional<QByteArray>();
    return std::optional<QByteArray>(rows->field(QStringLiteral("ImageData")).toByteArray());
}

// Pictures from this size on are written into their blob in pieces: SQLite
// would hold two more copies of one while it stores it with its statement.
// A smaller one goes in with the statement, which costs less.
constexpr qsizetype StreamedPictureBytes = qsizetype(1) << 20;

// `statement` stores the data where it says %1 (its ?n, the next value).
// `kept` reads back the values it is given: the data among them unless it
// was written in pieces.
StoreStatus ImageStore::writeData(const QString &statement, QVariantList params, const QByteArray &png,
                                  RowWrite write,
                                  const std::function<Result<bool>(const QVariantList &)> &kept) {
    // The data takes the next free placeholder: insert binds four values, so it becomes ?5;
    // replaceData binds three, so ?4.
    const QString value = QStringLiteral("?") + QString::number(params.size() + 1);
    if (png.size() < StreamedPictureBytes) {
        // Below the limit the data is bound like any other value and is also among the values the
        // check compares.
        params.append(png);
        return written(m_db.execute(statement.arg(value), params), kTable, write,
                       [&] { return kept(params); });
    }
    // At or above the limit the size is bound in the data's place; zeroblob reserves that many
    // zero bytes, and RETURNING rowid names the row to fill.
    QVariantList withSize = params;
    withSize.append(qint64(png.size()));
    auto made = m_db.select(statement.arg(QStringLiteral("zeroblob(%1)").arg(value)) +
                                QStringLiteral(" RETURNING rowid"),
                            withSize);
    std::optional<qint64> rowid;
    // An update that matches no row returns no row, so rowid stays nothing.
    if (made && !made->eof())
        rowid = made->field(made->columns().value(0)).toLongLong();
    // The check gets params without the data or its size, so it compares only the other columns;
    // for replaceData that makes its condition "1".
    if (const StoreStatus held = written(made != nullptr, kTable, write, [&] { return kept(params); }); !held)
        return held;
    // No row was made or changed, so there is nothing to fill and the write counts as done.
    if (!rowid)
        return {};
    return status(m_db.writeBlob(kTable, QStringLiteral("ImageData"), *rowid, png));
}

StoreStatus ImageStore::insert(const CharacterKey &who, const QString &title, std::optional<bool> portrait,
                               const std::optional<QByteArray> &png) {
    const QString statement = QStringLiteral("INSERT INTO Images (CharacterName, Campaign, Title, Portrait, "
                                             "ImageData) VALUES (?1, ?2, ?3, ?4, %1)");
    // A portrait of nothing binds an invalid QVariant, while true and false are stored as 1 and 0.
    const QVariantList row{who.name, who.campaign, title,
                           portrait ? QVariant(qint64(*portrait)) : QVariant()};
    const auto kept = [this](const QVariantList &values) {
        // The check compares as many leading columns of kColumns as it is given values: five when
        // the data was bound, four when it was streamed.
        return additionKept(kTable, holding(kColumns.mid(0, values.size())), values);
    };
    if (!png)
        return written(m_db.execute(statement.arg(QStringLiteral("NULL")), row), kTable, RowWrite::Add,
                       [&] { return kept(row + QVariantList{QVariant()}); });
    return writeData(statement, row, *png, RowWrite::Add, kept);
}

StoreStatus ImageStore::replaceData(const CharacterKey &who, const QString &title, const QByteArray &png) {
    return writeData(
        QStringLiteral("UPDATE Images SET ImageData = %1 WHERE ") + kFirstOfTitle,
        {who.name, who.campaign, title}, png, RowWrite::Change, [this](const QVariantList &values) {
            return changeKept(kTable, kFirstOfTitle,
                              values.size() > 3 ? QStringLiteral("ImageData IS ?4") : QStringLiteral("1"),
                              values);
        });
}

PutStatus ImageStore::put(const CharacterKey &who, const QString &title, const QByteArray &png,
                          std::optional<bool> portrait) {
    const Result<bool> found = hasTitle(who, title);
    // A failed lookup is passed on to putRow as found; replace runs only when the lookup succeeded
    // and the title exists.
    return putRow(
        found, found.ok() && *found, [&] { return replaceData(who, title, png); },
        [&] { return insert(who, title, portrait, png); });
}

StoreStatus ImageStore::setPortrait(const CharacterKey &who, const QString &title) {
    // The WHERE covers every picture of the character and the CASE gives 1 to the rows titled ?3
    // and 0 to the rest: with A flagged, setting B leaves A 0 and B 1.
    return flag(QStringLiteral("CASE WHEN Title = ?3 THEN 1 ELSE 0 END"), kOneCharacter,
                {who.name, who.campaign, title});
}

StoreStatus ImageStore::clearPortrait(const CharacterKey &who, const QString &title) {
    return flag(QStringLiteral("0"), kOfTitle, {who.name, who.campaign, title});
}

StoreStatus ImageStore::flag(const QString &portrait, const QString &where, const QVariantList &params) {
    // Kept when no picture it set is left with another flag.
    return written(
        m_db.execute(QStringLiteral("UPDATE Images SET Portrait = %1 WHERE %2").arg(portrait, where), params),
        kTable, RowWrite::Change,
        [&] {
            // IS NOT compares nulls as values, so a picked row whose flag is still null also
            // counts as left unset.
            return removalKept(kTable, QStringLiteral("%1 AND Portrait IS NOT (%2)").arg(where, portrait),
                               params);
        },
        std::nullopt);
}

StoreStatus ImageStore::remove(const CharacterKey &who, const QString &title) {
    const QVariantList key{who.name, who.campaign, title};
    return written(m_db.execute(QStringLiteral("DELETE FROM Images WHERE ") + kFirstOfTitle, key), kTable,
                   RowWrite::Remove, [&] { return removalKept(kTable, kOfTitle, key); });
}

StoreStatus ImageStore::removeAll(const CharacterKey &who) {
    const QVariantList key{who.name, who.campaign};
    return written(
        m_db.execute(QStringLiteral("DELETE FROM Images WHERE ") + kOneCharacter, key), kTable,
        RowWrite::Remove, [&] { return removalKept(kTable, kOneCharacter, key); }, std::nullopt);
}

Result<QString> ImageStore::freeNumberedTitle(const CharacterKey &who, const QString &stem) {
    // Each try costs one query: with "Dropped 1" and "Dropped 2" taken, "Dropped 3" is returned
    // after three lookups, and a failed lookup ends the search with its error.
    for (qint64 n = 1;; ++n) {
        const QString title = stem + QLatin1Char(' ') + QString::number(n);
        const Result<bool> taken = hasTitle(who, title);
        if (!taken)
            return taken.error();
        if (!taken.value())
            return title;
    }
}
