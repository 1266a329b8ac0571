#pragma once

// A character database of many characters for the benchmarks.

#include "model/CharacterDB.h"
#include "model/Schema.h"

#include <QDateTime>

// Creates the file of `db` with the schema, the generic game system and
// `characters` characters spread over 50 campaigns; false on any failure.
inline bool FillBenchDatabase(CharacterDB &db, int characters) {
    if (!db.createDatabaseFile())
        return false;
    if (!BuildCharacterSchema(db))
        return false;
    db.execute(QStringLiteral("INSERT INTO GSDefinition VALUES ('Generic', '<gsystem name=\"Generic\"/>')"));
    const QString now = DateToText(QDateTime::currentDateTime());
    for (int i = 0; i < characters; ++i) {
        DatabaseRecord r;
        r.text(QStringLiteral("Campaign"), QStringLiteral("Campaign %1").arg(i % 50));
        r.text(QStringLiteral("CharacterName"), QStringLiteral("Hero %1").arg(i, 6, 10, QLatin1Char('0')));
        r.text(QStringLiteral("GameSystem"), i % 3 ? QStringLiteral("Generic") : QStringLiteral("Fate"));
        r.text(QStringLiteral("CharacterType"), i % 2 ? QStringLiteral("Fighter") : QStringLiteral("Mage"));
        r.text(QStringLiteral("CreationDate"), now);
        r.text(QStringLiteral("ModifiedDate"), now);
        if (!db.insertRecord(QStringLiteral("CoreData"), r))
            return false;
    }
    return db.commit();
}
