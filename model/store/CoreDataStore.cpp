/*
 * Reads and writes the CoreData table, which holds one character's description per row under its
 * name and campaign. Reads go through select or selectTexts, and writes through execute, which
 * fails outside a write operation's transaction. Each write then passes to written() with a check
 * (additionKept, changeKept, removalKept) that reads back whether the file kept it. Every value is
 * bound: the character's name and campaign fill the first two placeholders, and any other values
 * follow them.
 */
#include "model/store/CoreDataStore.h"

namespace {

// Picks the matching row with the lowest rowid, so an UPDATE or DELETE built on it touches at most
// one row even when a name and campaign occur more than once.
const QString kFirstRow =
    QStringLiteral("rowid = (SELECT rowid FROM CoreData WHERE CharacterName = ?1 AND Campaign = ?2 "
                   "ORDER BY rowid LIMIT 1)");

// RecordSet gives SQL NULL as an invalid QVariant, which becomes nullopt here, so a NULL column
// and an empty text stay apart.
std::optional<QString> optionalText(const RecordSet &rows, const QString &column) {
    const QVariant value = rows.field(column);
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// The reverse of optionalText: nullopt binds as SQL NULL and an empty text as an empty text.
QVariant variantOf(const std::optional<QString> &text) {
    return text ? QVariant(*text) : QVariant();
}

const QString kTable = QStringLiteral("CoreData");
const QString kOfCharacter = QStringLiteral("CharacterName = ?1 AND Campaign = ?2");
// The columns the chooser's form edits; the creation date and the
// preferred sheet stay.
const QString kDescription = QStringLiteral("GameSystem = ?3, CharacterType = ?4, ModifiedDate = ?5");
// Listed in the order of the placeholders ?3, ?4 and ?5 in kDescription; change() passes them to
// holding() with 3 as the first of those numbers.
const QStringList kDescriptionColumns{QStringLiteral("GameSystem"), QStringLiteral("CharacterType"),
                                      QStringLiteral("ModifiedDate")};
// In the order of insert's placeholders ?1 to ?7, so that holding() pairs each column with its
// bound value.
const QStringList kRowColumns{QStringLiteral("CharacterName"), QStringLiteral("Campaign"),
                              QStringLiteral("GameSystem"),    QStringLiteral("CharacterType"),
                              QStringLiteral("PrefChSheet"),   QStringLiteral("CreationDate"),
                              QStringLiteral("ModifiedDate")};

} // namespace

Result<std::optional<CoreDataRow>> CoreDataStore::find(const CharacterKey &who) {
    // Here the campaign is ?1 and the name ?2, the reverse of kOfCharacter, and the list of values
    // follows that order; ORDER BY rowid LIMIT 1 reads the same row that kFirstRow writes.
    auto rows =
        m_db.select(QStringLiteral("SELECT * FROM CoreData WHERE Campaign = ?1 AND CharacterName = ?2 "
                                   "ORDER BY rowid LIMIT 1"),
                    {who.campaign, who.name});
    if (!rows)
        return failure();
    if (rows->eof())
        return std::optional<CoreDataRow>();
    // The name, campaign and dates go through text(), so a NULL in them comes back as an empty
    // text rather than as no value.
    const CoreDataRow row{.name = rows->text(QStringLiteral("CharacterName")),
                          .campaign = rows->text(QStringLiteral("Campaign")),
                          .gameSystem = optionalText(*rows, QStringLiteral("GameSystem")),
                          .type = optionalText(*rows, QStringLiteral("CharacterType")),
                          .preferredSheet = optionalText(*rows, QStringLiteral("PrefChSheet")),
                          .created = rows->text(QStringLiteral("CreationDate")),
                          .modified = rows->text(QStringLiteral("ModifiedDate"))};
    return std::optional<CoreDataRow>(row);
}

// Any matching row counts, so true does not mean the key is unique.
Result<bool> CoreDataStore::exists(const CharacterKey &who) {
    auto rows =
        m_db.select(QStringLiteral("SELECT 1 FROM CoreData WHERE CharacterName = ?1 AND Campaign = ?2"),
                    {who.name, who.campaign});
    if (!rows)
        return failure();
    return !rows->eof();
}

Result<QStringList> CoreDataStore::campaigns() {
    QStringList out;
    // selectTexts hands a NULL campaign over as an empty view, so it is listed as an empty text.
    if (!m_db.selectTexts(QStringLiteral("SELECT DISTINCT Campaign FROM CoreData"), {},
                          [&](const QStringView *cells, int) { out.append(cells[0].toString()); }))
        return failure();
    return out;
}

StoreStatus CoreDataStore::list(const std::function<void(const CharacterListRow &row)> &row, Column column,
                                const QString &text) {
    QString condition;
    QVariantList params;
    // An empty text adds no condition, and every row is listed.
    if (!text.isEmpty()) {
        // Only a column name of this fixed table enters the statement; the text is bound.
        static const char *const columns[] = {"CharacterName", "Campaign", "CharacterType", "GameSystem"};
        // int(column) indexes the four names above. For example, Campaign with the text "ka" gives
        // " WHERE Campaign LIKE '%' || ?1 || '%'", which matches every campaign that contains
        // "ka".
        condition =
            QStringLiteral(" WHERE %1 LIKE '%' || ?1 || '%'").arg(QLatin1String(columns[int(column)]));
        params = {text};
    }
    return listRows(condition, params, row);
}

StoreStatus CoreDataStore::listCampaign(const QString &campaign,
                                        const std::function<void(const CharacterListRow &row)> &row) {
    return listRows(QStringLiteral(" WHERE Campaign = ?1"), {campaign}, row);
}

StoreStatus CoreDataStore::listRows(const QString &condition, const QVariantList &params,
                                    const std::function<void(const CharacterListRow &row)> &row) {
    // The cells are views that are valid only during selectTexts, so `row` must copy anything it
    // keeps from the row it gets.
    return status(m_db.selectTexts(
        QStringLiteral("SELECT CharacterName, Campaign, CharacterType, GameSystem FROM CoreData") + condition,
        params, [&](const QStringView *cells, int) {
            row({.name = cells[0], .campaign = cells[1], .type = cells[2], .gameSystem = cells[3]});
        }));
}

StoreStatus CoreDataStore::insert(const CoreDataRow &row) {
    const QVariantList values{row.name,
                              row.campaign,
                              variantOf(row.gameSystem),
                              variantOf(row.type),
                              variantOf(row.preferredSheet),
                              row.created,
                              row.modified};
    return written(m_db.execute(QStringLiteral("INSERT INTO CoreData (CharacterName, Campaign, GameSystem, "
                                               "CharacterType, PrefChSheet, CreationDate, ModifiedDate) "
                                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"),
                                values),
                   kTable, RowWrite::Add, [&] { return additionKept(kTable, holding(kRowColumns), values); });
}

StoreStatus CoreDataStore::change(const QString &assignments, const QStringList &columns,
                                  const QVariantList &values) {
    // The assignments number their placeholders from ?3 on, after the name at ?1 and the campaign
    // at ?2 that kFirstRow uses.
    return written(m_db.execute(QStringLiteral("UPDATE CoreData SET ") + assignments +
                                    QStringLiteral(" WHERE ") + kFirstRow,
                                values),
                   kTable, RowWrite::Change,
                   [&] { return changeKept(kTable, kFirstRow, holding(columns, 3), values); });
}

PutStatus CoreDataStore::put(const CoreDataRow &row) {
    // When the look-up fails, putRow receives its error and no update runs. An update rewrites
    // only the description columns, so the stored creation date and preferred sheet stay as they
    // are.
    const Result<bool> found = exists(row.key());
    const auto update = [&] {
        return change(kDescription, kDescriptionColumns,
                      {row.name, row.campaign, variantOf(row.gameSystem), variantOf(row.type), row.modified});
    };
    return putRow(found, found.ok() && found.value(), update, [&] { return insert(row); });
}

StoreStatus CoreDataStore::updateDescription(const CharacterKey &who, const QString &gameSystem,
                                             const QString &type, const QDateTime &modified) {
    // The date is stored as the local-time text that DateToText makes.
    return change(kDescription, kDescriptionColumns,
                  {who.name, who.campaign, gameSystem, type, DateToText(modified)});
}

StoreStatus CoreDataStore::setPreferredSheet(const CharacterKey &who, const QString &sheet) {
    return change(QStringLiteral("PrefChSheet = ?3"), {QStringLiteral("PrefChSheet")},
                  {who.name, who.campaign, sheet});
}

StoreStatus CoreDataStore::removeFirst(const CharacterKey &who) {
    const QVariantList key{who.name, who.campaign};
    // Only the row with the lowest rowid is deleted; any other rows with the same name and
    // campaign stay.
    return written(m_db.execute(QStringLiteral("DELETE FROM CoreData WHERE ") + kFirstRow, key), kTable,
                   RowWrite::Remove, [&] { return removalKept(kTable, kOfCharacter, key); });
}
