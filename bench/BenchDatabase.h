#pragma once

// A character database of many characters for the benchmarks.

#include "model/store/CharacterDB.h"
#include "model/store/CoreDataStore.h"
#include "model/store/LibraryStores.h"
#include "model/store/Schema.h"
#include "model/store/WriteTransaction.h"

#include <QDateTime>
#include <functional>
#include <memory>

// Statements of the benchmark's own on `db`, run as one write operation,
// as the program runs every write; whether they were stored.
inline bool BenchWrite(CharacterDB &db, const std::function<bool()> &statements) {
    return WriteWhole([&] { return statements() ? StoreStatus() : StoreStatus(db.lastError()); }, db).ok();
}

// A new file at `path`, which must not exist, with the schema; null when
// that fails.
inline std::unique_ptr<CharacterDB> NewBenchDatabase(const QString &path) {
    auto db = std::make_unique<CharacterDB>(path);
    if (!db->createDatabaseFile() || !BenchWrite(*db, [&] { return BuildCharacterSchema(*db); }))
        return nullptr;
    return db;
}

// Creates the file of `db` with the schema, the generic game system and
// `characters` characters spread over 50 campaigns; false on any failure.
inline bool FillBenchDatabase(CharacterDB &db, int characters) {
    if (!db.createDatabaseFile())
        return false;
    return BenchWrite(db, [&] {
        if (!BuildCharacterSchema(db))
            return false;
        if (!GameSystemStore(db).insert(QStringLiteral("Generic"),
                                        QStringLiteral("<gsystem name=\"Generic\"/>")))
            return false;
        const QString now = DateToText(QDateTime::currentDateTime());
        CoreDataStore store(db);
        for (int i = 0; i < characters; ++i) {
            const CoreDataRow row{.name = QStringLiteral("Hero %1").arg(i, 6, 10, QLatin1Char('0')),
                                  .campaign = QStringLiteral("Campaign %1").arg(i % 50),
                                  .gameSystem = i % 3 ? QStringLiteral("Generic") : QStringLiteral("Fate"),
                                  .type = i % 2 ? QStringLiteral("Fighter") : QStringLiteral("Mage"),
                                  .created = now,
                                  .modified = now};
            if (!store.insert(row))
                return false;
        }
        return true;
    });
}
