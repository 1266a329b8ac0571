/*
 * Each multi-statement write is handed to WriteWhole together with the database, and the stores
 * are built over that same database inside the callback, so every statement joins one transaction.
 * PutWhole wraps the single puts and carries their replaces() flag past the commit. copyRows reads
 * and checks the whole source before its first insert. DeleteStoredCharacter removes the tables in
 * a fixed order and forgets the name's instance history only after a successful write.
 */
#include "model/document/WriteOperations.h"

#include "model/document/PictureText.h"
#include "model/store/CharacterDataStore.h"
#include "model/store/CoreDataStore.h"
#include "model/store/ImageStore.h"
#include "model/store/InstanceHistory.h"
#include "model/store/JournalStore.h"
#include "model/store/LibraryStores.h"
#include "model/store/WriteTransaction.h"

#include <functional>

namespace {

// A put and its commit, as one transaction.
PutStatus PutWhole(CharacterDB &db, const std::function<PutStatus()> &put) {
    // Set inside the callback, so the result keeps the put's replaces() even when WriteWhole's
    // commit then fails.
    bool replaces = false;
    const WriteStatus written = WriteWhole(
        [&]() -> WriteStatus {
            const PutStatus status = put();
            replaces = status.replaces();
            return status;
        },
        db);
    return {written, replaces};
}

// The copy's rows, written in the transaction of CopyStoredCharacter. A
// source without core data or with an unreadable document is found before
// anything is written, so that such a copy stops with nothing to undo.
WriteStatus copyRows(const CharacterKey &source, const CharacterKey &copy, const QDateTime &now,
                     CharacterDB &db, CharacterCopy &out) {
    using Step = WriteStatus::Step;
    CoreDataStore coreData(db);
    const Result<std::optional<CoreDataRow>> core = coreData.find(source);
    // A failed query returns its error marked as a look-up step; a source with no core row only
    // sets sourceMissing and returns before any insert.
    if (!core)
        return {core, Step::Lookup};
    if (!*core) {
        out.sourceMissing = true;
        return {};
    }
    CharacterDataStore documents(db);
    const Result<std::optional<QString>> data = documents.document(source);
    if (!data)
        return {data, Step::Lookup};
    // The document is parsed before the core row is inserted, so an unreadable one stops the copy
    // with nothing written; a source without a document leaves doc empty.
    std::optional<XmlDocument> doc;
    if (*data) {
        try {
            doc = XmlDocument::parse(**data, XmlDocument::KeepWhitespace);
        } catch (const XmlException &e) {
            out.unreadableDocument = e.error();
            return {};
        }
    }

    // Game system, type and preferred sheet come along; the dates are the copy's own.
    CoreDataRow row = **core;
    // Every other column is copied from the source row; created and modified both take the text of
    // `now`.
    row.name = copy.name;
    row.campaign = copy.campaign;
    row.created = row.modified = DateToText(now);
    if (const StoreStatus inserted = coreData.insert(row); !inserted)
        return inserted;
    if (doc) {
        // The outcomes are kept for the caller; the document is inserted whether or not the name
        // and campaign could be set.
        out.nameSet = SetElementValue(*doc, QStringLiteral("name"), copy.name);
        out.campaignSet = SetElementValue(*doc, QStringLiteral("campaign"), copy.campaign);
        if (const StoreStatus inserted = documents.insert(copy, doc->toString()); !inserted)
            return inserted;
    }

    ImageStore images(db);
    const Result<QList<StoredPicture>> pictures = images.pictures(source);
    if (!pictures)
        return {pictures, Step::Lookup};
    for (const StoredPicture &picture : *pictures) {
        // A picture with no data stays without data. Non-PNG data goes through StorablePNG, and an
        // empty result there keeps the original bytes.
        std::optional<QByteArray> png = picture.png;
        // Intact PNG is copied as it is; other pictures become PNG, and
        // data that is no picture is copied as it stands rather than lost.
        if (png && !IsIntactPNG(*png)) {
            const QByteArray written = StorablePNG(*png);
            if (!written.isEmpty())
                png = written;
        }
        if (const StoreStatus inserted = images.insert(copy, picture.title, picture.portrait, png); !inserted)
            return inserted;
    }

    JournalStore journals(db);
    const Result<QList<StoredJournal>> stored = journals.journals(source);
    if (!stored)
        return {stored, Step::Lookup};
    // The first failed insert returns at once, so the transaction keeps no journals of the copy.
    for (const StoredJournal &journal : *stored)
        if (const StoreStatus inserted = journals.insert(copy, journal); !inserted)
            return inserted;
    return {};
}

} // namespace

CharacterDeletion DeleteStoredCharacter(const CharacterKey &who, CharacterDB &db) {
    // Steps run in this order and stop at the first failure, whose table name is recorded. A
    // commit failure leaves `table` empty.
    const struct {
        const char *table;
        std::function<StoreStatus()> remove;
    } steps[] = {
        {"CoreData", [&] { return CoreDataStore(db).removeFirst(who); }},
        {"CharacterData", [&] { return CharacterDataStore(db).removeFirst(who); }},
        {"Images", [&] { return ImageStore(db).removeAll(who); }},
        {"Journals", [&] { return JournalStore(db).removeAll(who); }},
    };
    CharacterDeletion out;
    out.status = WriteWhole(
        [&] {
            for (const auto &step : steps) {
                if (StoreStatus removed = step.remove(); !removed) {
                    out.table = QLatin1String(step.table);
                    return removed;
                }
            }
            return StoreStatus();
        },
        db);
    // A character made again under the name starts a history of its own.
    if (out.status)
        db.instanceHistory()->forget(who);
    return out;
}

CharacterCopy CopyStoredCharacter(const CharacterKey &source, const CharacterKey &copy, const QDateTime &now,
                                  CharacterDB &db) {
    CharacterCopy out;
    // `out` is captured by reference, so the flags copyRows sets survive next to the write's
    // status.
    out.status = WriteWhole([&] { return copyRows(source, copy, now, db, out); }, db);
    return out;
}

PutStatus StoreCoreData(const CoreDataRow &row, CharacterDB &db) {
    return PutWhole(db, [&] { return CoreDataStore(db).put(row); });
}

PutStatus StoreJournal(const CharacterKey &who, const StoredJournal &journal, CharacterDB &db) {
    return PutWhole(db, [&] { return JournalStore(db).put(who, journal); });
}

PutStatus StoreStyleSheet(const QString &gameSystem, const QString &name, const QString &xsl,
                          CharacterDB &db) {
    return PutWhole(db, [&] { return StyleSheetStore(db).put(gameSystem, name, xsl); });
}

PutStatus StorePicture(const CharacterKey &who, const QString &title, const QByteArray &png,
                       CharacterDB &db) {
    return PutWhole(db, [&] { return ImageStore(db).put(who, title, png, false); });
}

WriteStatus StoreGameSystem(const QString &name, const QString &xml, bool replacing, CharacterDB &db) {
    return WriteWhole(
        [&] {
            GameSystemStore definitions(db);
            // The removal and the insert share one transaction, so a failed insert also undoes the
            // removal.
            if (replacing)
                if (const StoreStatus removed = definitions.remove(name); !removed)
                    return removed;
            return definitions.insert(name, xml);
        },
        db);
}

StoreStatus CompactDatabase(CharacterDB &db) {
    // Not wrapped in WriteWhole; a failure reports the database's last error.
    return db.compact() ? StoreStatus() : StoreStatus(db.lastError());
}
