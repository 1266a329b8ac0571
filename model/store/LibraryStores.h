#pragma once

// The two library tables: game-system definitions (GSDefinition) and
// character-sheet style sheets (ExportXSL). Both keep texts under a name,
// which the library windows list, export and remove alike.

#include "model/store/Store.h"

#include <QStringList>

// The game system whose definition a new database holds, and whose sheets
// serve every game system.
inline const QString GenericGameSystem = QStringLiteral("Generic");

class NamedTextStore : public Store {
public:
    // Every name, in ascending order.
    Result<QStringList> names();
    // The text of the first row of that name; nothing when there is none.
    Result<std::optional<QString>> text(const QString &name);
    // Removes the first row of that name.
    StoreStatus remove(const QString &name);

protected:
    NamedTextStore(CharacterDB &db, QString table, QString nameColumn, QString textColumn)
        : Store(db)
        , m_table(std::move(table))
        , m_nameColumn(std::move(nameColumn))
        , m_textColumn(std::move(textColumn)) {}

private:
    QString m_table;
    QString m_nameColumn;
    QString m_textColumn;
};

class GameSystemStore : public NamedTextStore {
public:
    explicit GameSystemStore(CharacterDB &db = characterDB())
        : NamedTextStore(db, QStringLiteral("GSDefinition"), QStringLiteral("GameSystem"),
                         QStringLiteral("XMLData")) {}

    StoreStatus insert(const QString &gameSystem, const QString &xml);
};

// Every method that takes both takes the game system first, then the sheet's name.
class StyleSheetStore : public NamedTextStore {
public:
    explicit StyleSheetStore(CharacterDB &db = characterDB())
        : NamedTextStore(db, QStringLiteral("ExportXSL"), QStringLiteral("SheetName"),
                         QStringLiteral("XSLData")) {}

    // The names of the sheets for `gameSystem` and, when `withGeneric`, of
    // the game system "Generic", sorted by name or as the database gives them.
    Result<QStringList> namesFor(const QString &gameSystem, bool withGeneric, bool sorted);
    // The text of the first sheet of that game system and name.
    Result<std::optional<QString>> sheet(const QString &gameSystem, const QString &name);

    StoreStatus insert(const QString &gameSystem, const QString &name, const QString &xsl);
    // Replaces the text of the first sheet of that game system and name.
    StoreStatus update(const QString &gameSystem, const QString &name, const QString &xsl);
    // Updates that first sheet, or inserts one when there is none.
    PutStatus put(const QString &gameSystem, const QString &name, const QString &xsl);
};
