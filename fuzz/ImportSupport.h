#pragma once

// What the two import targets share: one character database for the
// process, emptied after each input, and the checks that an import left
// every character whole or not at all.

#include "FuzzSupport.h"
#include "model/store/CharacterDB.h"
#include "model/store/Schema.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <memory>

namespace Fuzz {

inline const QStringList &characterTables() {
    static const QStringList tables{QStringLiteral("CoreData"), QStringLiteral("CharacterData"),
                                    QStringLiteral("Journals"), QStringLiteral("Images")};
    return tables;
}

// The folder of the process's database and input file.
inline QTemporaryDir &workFolder() {
    static QTemporaryDir folder;
    return folder;
}

inline QString inputPath() {
    return workFolder().filePath(QStringLiteral("input.xml"));
}

inline void startDatabase() {
    startApplication();
    auto db = std::make_unique<CharacterDB>(workFolder().filePath(QStringLiteral("fuzz.rsd")));
    require(
        db->createDatabaseFile() &&
            WriteWhole(
                [&] { return BuildCharacterSchema(*db) ? StoreStatus() : StoreStatus(db->lastError()); }, *db)
                .ok(),
        "a new database");
    // No input needs the disk synced.
    db->execute(QStringLiteral("PRAGMA synchronous = OFF"));
    setCharacterDB(std::move(db));
}

inline void writeInput(const uint8_t *data, size_t size) {
    QFile file(inputPath());
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size),
            "the input file is written");
}

using Pair = std::pair<QString, QString>;

// The (name, campaign) pairs that have a row in `table`.
inline QSet<Pair> pairsIn(const QString &table) {
    QSet<Pair> out;
    characterDB().selectTexts(QStringLiteral("SELECT CharacterName, Campaign FROM ") + table, {},
                              [&](const QStringView *cells, int) {
                                  out.insert({cells[0].toString(), cells[1].toString()});
                              });
    return out;
}

// No journal, picture or document belongs to a character without core data.
inline QSet<Pair> checkWhole() {
    const QSet<Pair> characters = pairsIn(QStringLiteral("CoreData"));
    for (const QString &table : characterTables())
        for (const Pair &pair : pairsIn(table))
            require(characters.contains(pair), "every stored row belongs to a stored character");
    return characters;
}

inline void emptyDatabase() {
    CharacterDB &db = characterDB();
    const WriteStatus emptied = WriteWhole([&] {
        for (const QString &table : characterTables())
            if (!db.execute(QStringLiteral("DELETE FROM ") + table))
                return StoreStatus(db.lastError());
        return StoreStatus();
    });
    require(emptied.ok(), "the database is emptied");
}

} // namespace Fuzz

#define QM_FUZZ_IMPORT_INITIALIZE                                                                            \
    extern "C" int LLVMFuzzerInitialize(int *, char ***) {                                                   \
        Fuzz::startDatabase();                                                                               \
        return 0;                                                                                            \
    }
