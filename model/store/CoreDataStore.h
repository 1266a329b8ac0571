#pragma once

// The CoreData table: one row per character, its core data.

#include "model/store/Store.h"

#include <QDateTime>
#include <QStringList>
#include <QStringView>
#include <functional>

// A row is filled by field name wherever it is made (find, the chooser's
// save, the import, the copy): a field without a default must be given in
// each of them.
struct CoreDataRow {
    QString name;
    QString campaign;
    std::optional<QString> gameSystem = {}; // nothing: no value stored
    std::optional<QString> type = {};
    std::optional<QString> preferredSheet = {};
    QString created; // as stored, see DateToText
    QString modified;

    CharacterKey key() const { return {.name = name, .campaign = campaign}; }
};

// A row of a character list, each text as stored (no value as the empty
// text). The views are of the database's memory: valid only during the call
// that hands them out.
struct CharacterListRow {
    QStringView name;
    QStringView campaign;
    QStringView type;
    QStringView gameSystem;
};

class CoreDataStore : public Store {
public:
    explicit CoreDataStore(CharacterDB &db = characterDB())
        : Store(db) {}

    // The columns a character list can be searched by.
    enum class Column { Name, Campaign, Type, GameSystem };

    // The first row of the character; nothing when there is none.
    Result<std::optional<CoreDataRow>> find(const CharacterKey &who);
    Result<bool> exists(const CharacterKey &who);
    // Every campaign that a row names, once each.
    Result<QStringList> campaigns();
    // Hands each row to `row`, in the table's order: every row, or those
    // whose `column` contains `text` (SQL LIKE, so "%" and "_" are
    // wildcards).
    StoreStatus list(const std::function<void(const CharacterListRow &row)> &row,
                     Column column = Column::Name, const QString &text = {});
    // The same of the rows of one campaign.
    StoreStatus listCampaign(const QString &campaign,
                             const std::function<void(const CharacterListRow &row)> &row);

    StoreStatus insert(const CoreDataRow &row);
    // Updates the description of the character's first row (game system,
    // type and modification date, as `row` gives them; its creation date and
    // preferred sheet stay), or inserts `row` when the character has none.
    PutStatus put(const CoreDataRow &row);
    // Game system, type and modification date of the character's first row.
    StoreStatus updateDescription(const CharacterKey &who, const QString &gameSystem, const QString &type,
                                  const QDateTime &modified);
    // The preferred sheet of the character's first row; the dates stay.
    StoreStatus setPreferredSheet(const CharacterKey &who, const QString &sheet);
    // Removes the character's first row.
    StoreStatus removeFirst(const CharacterKey &who);

private:
    // Sets the character's first row as `assignments` say, with the values
    // from ?3 on, which `columns` hold afterwards.
    StoreStatus change(const QString &assignments, const QStringList &columns, const QVariantList &values);
    // The rows of the list that `condition` (with `params`) keeps.
    StoreStatus listRows(const QString &condition, const QVariantList &params,
                         const std::function<void(const CharacterListRow &row)> &row);
};
