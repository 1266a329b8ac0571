/*
 * Runs a trial of the program's writes on an open file and, around it, the layout upgrade that
 * start-up makes. A Trial makes up five character keys no row of the file has, then walks the
 * character tables and the two library tables in a fixed order, adding, changing and removing rows
 * through the stores and reading each back. The first write the file refuses or does not keep is
 * recorded and ends the walk. UpgradeAndTryWrites puts the trial under its own savepoint inside
 * the upgrade's transaction, so the trial's rows are always undone, while the upgrade is committed
 * only when it was needed and nothing was refused.
 */
#include "model/store/WriteTrial.h"

#include "model/store/CharacterDataStore.h"
#include "model/store/CoreDataStore.h"
#include "model/store/ImageStore.h"
#include "model/store/JournalStore.h"
#include "model/store/LibraryStores.h"

#include <QRandomGenerator>

namespace {

// One trial: its writes stop at the first that the file refuses or does not
// keep, which it remembers.
class Trial {
public:
    // The mark is a random 64-bit number in base 36, so each trial's keys differ from those of
    // earlier trials. A file whose index or constraint treats two of these keys as one either
    // refuses one of the inserts or lets a later read of one key find the other's row.
    explicit Trial(CharacterDB &db)
        : m_db(db) {
        // Names no character of the file has, so that its rows stay apart.
        const QString mark = QString::number(QRandomGenerator::global()->generate64(), 36);
        const QString name = QStringLiteral("Trial ") + mark;
        const QString campaign = QStringLiteral("Campaign ") + mark;
        // The keys the program keeps apart: each differs from the first in
        // one column, in another text or only in letter case.
        m_people = {{.name = name, .campaign = campaign},
                    {.name = name + QStringLiteral(" 2"), .campaign = campaign},
                    {.name = name.toLower(), .campaign = campaign},
                    {.name = name, .campaign = campaign + QStringLiteral(" 2")},
                    {.name = name, .campaign = campaign.toLower()}};
    }

    // Each step runs while nothing has failed; the first failure ends the trial.
    Result<std::optional<RefusedWrite>> run() {
        // Each step returns false as soon as wrote or holds records something, and && then skips
        // every later table.
        coreData() && documents() && pictures() && journals() && library();
        // Both cannot be set at once, because ok() stops wrote and holds from recording anything
        // after the first outcome.
        if (m_failure)
            return *m_failure;
        // An empty optional here means every write was kept as written.
        return m_refused;
    }

private:
    // Once anything is recorded, every later wrote and holds call returns false without recording,
    // so the first outcome is the one kept.
    bool ok() const { return !m_failure && !m_refused; }

    // A store's write: a failure of the file's is a refusal, any other ends
    // the trial as it is.
    bool wrote(const QString &table, RowWrite write, const StoreStatus &status) {
        if (!ok())
            return false;
        if (status)
            return true;
        // byFile is set by the store's written() when the file refused or altered the write; any
        // other error is reported as the trial's failure.
        if (status.error().byFile)
            m_refused = RefusedWrite{.table = table, .write = write, .error = status.error()};
        else
            m_failure = status.error();
        return false;
    }
    // A read-back: what the file holds is what the writes before left.
    bool holds(const QString &table, RowWrite write, const StoreStatus &read, bool as) {
        if (!ok())
            return false;
        if (!read) {
            // A write the file's parts keep from being read back is theirs too.
            if (RefusedByAPart(read.error()))
                m_refused = RefusedWrite{
                    .table = table, .write = write, .error = RefusedByFile(table, write, read.error())};
            else
                m_failure = read.error();
            return false;
        }
        if (!as)
            m_refused = RefusedWrite{.table = table, .write = write, .error = RefusedByFile(table, write)};
        return as;
    }

    // Every row of the last character removed (a store of titled rows:
    // journals, pictures), and none of its titles read back.
    template <typename TitledStore> bool allRemoved(const QString &table, TitledStore &store) {
        // The last key differs from the first only in the letter case of its campaign. Removing
        // all its rows must leave it with no titles.
        const CharacterKey &gone = m_people.last();
        if (!wrote(table, RowWrite::Remove, store.removeAll(gone)))
            return false;
        const auto none = store.titles(gone);
        // A failed titles() read makes the verdict false, but holds looks at the error first and
        // never reports that case as a missing row.
        return holds(table, RowWrite::Remove, none, none.ok() && none->isEmpty());
    }

    // A removal, and the read that finds whether what it removed is there.
    bool removed(const QString &table, const StoreStatus &status, const std::function<Result<bool>()> &left) {
        if (!wrote(table, RowWrite::Remove, status))
            return false;
        const Result<bool> there = left();
        return holds(table, RowWrite::Remove, there, there.ok() && !*there);
    }

    bool coreData() {
        const QString table = QStringLiteral("CoreData");
        CoreDataStore store(m_db);
        // The same timestamp goes into every added row, and the stored lambda compares modified
        // against it.
        const QString now = DateToText(QDateTime::currentDateTime());
        const auto rowOf = [&](const CharacterKey &who) {
            return CoreDataRow{.name = who.name,
                               .campaign = who.campaign,
                               .gameSystem = GenericGameSystem,
                               .type = QStringLiteral("Fighter"),
                               .preferredSheet = GenericGameSystem,
                               .created = now,
                               .modified = now};
        };
        // Only the columns this trial sets differently are compared, along with whether a row was
        // found at all.
        const auto stored = [&](const CharacterKey &who, const CoreDataRow &row, RowWrite write) {
            const auto found = store.find(who);
            return holds(table, write, found,
                         found.ok() && *found && found->value().gameSystem == row.gameSystem &&
                             found->value().type == row.type && found->value().modified == row.modified &&
                             found->value().preferredSheet == row.preferredSheet);
        };
        // All five rows are inserted before any is read back. An insert that overwrote or merged
        // with another key's row therefore shows in a later read, not just its own.
        for (const CharacterKey &who : std::as_const(m_people))
            if (!wrote(table, RowWrite::Add, store.insert(rowOf(who))))
                return false;
        for (const CharacterKey &who : std::as_const(m_people))
            if (!stored(who, rowOf(who), RowWrite::Add))
                return false;
        const CharacterKey &first = m_people.first();
        CoreDataRow changed = rowOf(first);
        changed.type = QStringLiteral("Wizard");
        // Moving modified a day ahead makes it differ from the added row's, so an update the file
        // silently undid fails the comparison.
        changed.modified = DateToText(QDateTime::currentDateTime().addDays(1));
        if (!wrote(table, RowWrite::Change, store.put(changed)) || !stored(first, changed, RowWrite::Change))
            return false;
        changed.preferredSheet = QStringLiteral("Generic-Compact");
        if (!wrote(table, RowWrite::Change, store.setPreferredSheet(first, *changed.preferredSheet)) ||
            !stored(first, changed, RowWrite::Change))
            return false;
        const CharacterKey &gone = m_people.last();
        // removeFirst is checked by asking whether the removed key still exists. A true answer
        // counts as a removal the file did not keep.
        return removed(table, store.removeFirst(gone), [&] { return store.exists(gone); });
    }

    bool documents() {
        const QString table = QStringLiteral("CharacterData");
        CharacterDataStore store(m_db);
        const auto documentOf = [](const CharacterKey &who, const QString &more) {
            return QStringLiteral("<character><name>%1</name><campaign>%2</campaign>%3</character>")
                .arg(who.name, who.campaign, more);
        };
        const auto stored = [&](const CharacterKey &who, const QString &xml, RowWrite write) {
            const auto read = store.document(who);
            return holds(table, write, read, read.ok() && *read == std::optional<QString>(xml));
        };
        for (const CharacterKey &who : std::as_const(m_people))
            if (!wrote(table, RowWrite::Add, store.insert(who, documentOf(who, {}))))
                return false;
        for (const CharacterKey &who : std::as_const(m_people))
            if (!stored(who, documentOf(who, {}), RowWrite::Add))
                return false;
        const CharacterKey &first = m_people.first();
        const QString one = documentOf(first, QStringLiteral("<level>1</level>"));
        const QString two = documentOf(first, QStringLiteral("<level>2</level>"));
        // Each update is read back before the next one runs, so a mismatch is blamed on the write
        // that caused it.
        if (!wrote(table, RowWrite::Change, store.update(first, one)) ||
            !stored(first, one, RowWrite::Change) ||
            !wrote(table, RowWrite::Change, store.updateChanged(first, two)) ||
            !stored(first, two, RowWrite::Change))
            return false;
        const auto version = store.version(first);
        // updateAt below needs the version this read returns. A missing version counts as a change
        // the file did not keep.
        if (!holds(table, RowWrite::Change, version, version.ok() && version->has_value()))
            return false;
        const QString three = documentOf(first, QStringLiteral("<level>3</level>"));
        // Dereferencing is safe here because the holds check above returned early unless the
        // version was present.
        const auto at = store.updateAt(first, three, **version);
        // An `at` that ran without error but holds no value also counts as a change not kept; &&
        // stops before `at` is dereferenced when the write failed.
        if (!wrote(table, RowWrite::Change, at) || !holds(table, RowWrite::Change, at, at->has_value()) ||
            !stored(first, three, RowWrite::Change))
            return false;
        const CharacterKey &gone = m_people.last();
        return removed(table, store.removeFirst(gone), [&] { return store.exists(gone); });
    }

    bool pictures() {
        const QString table = QStringLiteral("Images");
        ImageStore store(m_db);
        // Two different byte arrays, the second longer, so a change of data shows on read-back.
        const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        const QByteArray other = png + "more";
        const QStringList titles{QStringLiteral("Face"), QStringLiteral("Face 2"), QStringLiteral("face")};
        // Every title of the first character, the first title of the others.
        const auto stored = [&](const CharacterKey &who, const QString &title, const QByteArray &data,
                                bool portrait, RowWrite write) {
            const auto read = store.picture(who, title);
            return holds(table, write, read,
                         read.ok() && *read && (*read)->png == data && (*read)->portrait == portrait);
        };
        // The first character gets all three titles; the last two differ from "Face" by a suffix
        // and by letter case only.
        for (const QString &title : titles)
            if (!wrote(table, RowWrite::Add, store.insert(m_people.first(), title, false, png)))
                return false;
        for (const CharacterKey &who : m_people.mid(1))
            if (!wrote(table, RowWrite::Add, store.insert(who, titles.first(), false, png)))
                return false;
        for (const QString &title : titles)
            if (!stored(m_people.first(), title, png, false, RowWrite::Add))
                return false;
        for (const CharacterKey &who : m_people.mid(1))
            if (!stored(who, titles.first(), png, false, RowWrite::Add))
                return false;
        const CharacterKey &first = m_people.first();
        // After the first title's data and portrait flag change, the last title ("face") must
        // still hold the old data unflagged. This catches a write that reached a title differing
        // only in case.
        if (!wrote(table, RowWrite::Change, store.replaceData(first, titles.first(), other)) ||
            !wrote(table, RowWrite::Change, store.setPortrait(first, titles.first())) ||
            !stored(first, titles.first(), other, true, RowWrite::Change) ||
            !stored(first, titles.last(), png, false, RowWrite::Change) ||
            !wrote(table, RowWrite::Change, store.clearPortrait(first, titles.first())) ||
            !stored(first, titles.first(), other, false, RowWrite::Change) ||
            !removed(table, store.remove(first, titles.last()),
                     [&] { return store.hasTitle(first, titles.last()); }))
            return false;
        // The pictures of the first key stay and are undone with the trial's savepoint; only the
        // last key's are removed here.
        return allRemoved(table, store);
    }

    bool journals() {
        const QString table = QStringLiteral("Journals");
        JournalStore store(m_db);
        // The same three kinds of title as pictures(): the first, one with a suffix, and one in
        // lower case.
        const QStringList titles{QStringLiteral("Notes"), QStringLiteral("Notes 2"), QStringLiteral("notes")};
        const auto journalOf = [](const QString &title, const QString &text) {
            return StoredJournal{.title = title,
                                 .xml = QStringLiteral("<journal><p>%1</p></journal>").arg(text)};
        };
        const auto stored = [&](const CharacterKey &who, const StoredJournal &journal, RowWrite write) {
            const auto read = store.journal(who, journal.title);
            return holds(table, write, read, read.ok() && *read && (*read)->xml == journal.xml);
        };
        const CharacterKey &first = m_people.first();
        for (const QString &title : titles)
            if (!wrote(table, RowWrite::Add, store.insert(first, journalOf(title, title))))
                return false;
        // Each other character's journal carries that character's own name as its text, so a read
        // that returns a neighbour's row fails the comparison.
        for (const CharacterKey &who : m_people.mid(1))
            if (!wrote(table, RowWrite::Add, store.insert(who, journalOf(titles.first(), who.name))))
                return false;
        for (const QString &title : titles)
            if (!stored(first, journalOf(title, title), RowWrite::Add))
                return false;
        for (const CharacterKey &who : m_people.mid(1))
            if (!stored(who, journalOf(titles.first(), who.name), RowWrite::Add))
                return false;
        const StoredJournal changed = journalOf(titles.first(), QStringLiteral("more"));
        if (!wrote(table, RowWrite::Change, store.put(first, changed)) ||
            !stored(first, changed, RowWrite::Change) ||
            !wrote(table, RowWrite::Remove, store.remove(first, titles.last())))
            return false;
        // remove() has no read-back of its own in the store call, so the removed title is read
        // here and must come back empty.
        const auto left = store.journal(first, titles.last());
        if (!holds(table, RowWrite::Remove, left, left.ok() && !left->has_value()))
            return false;
        return allRemoved(table, store);
    }

    bool library() {
        const QString systems = QStringLiteral("GSDefinition");
        const QString sheets = QStringLiteral("ExportXSL");
        GameSystemStore definitions(m_db);
        StyleSheetStore styles(m_db);
        // The game-system names reuse the trial's random character name, so they match no
        // definition the file already holds.
        const QString system = m_people.first().name;
        const QStringList names{system, system + QStringLiteral(" 2"), system.toLower()};
        const QString definition = QStringLiteral("<gsystem name=\"%1\"/>");
        const QString sheet = QStringLiteral("<xsl:stylesheet version=\"1.0\"/>");
        // Sheets of one game system under three names, and one of another
        // game system under the first name.
        const QList<std::pair<QString, QString>> keys{
            {system, names[0]}, {system, names[1]}, {system, names[2]}, {names[1], names[0]}};
        for (const QString &name : names)
            if (!wrote(systems, RowWrite::Add, definitions.insert(name, definition.arg(name))))
                return false;
        for (const auto &[gameSystem, name] : keys)
            if (!wrote(sheets, RowWrite::Add, styles.insert(gameSystem, name, sheet)))
                return false;
        for (const QString &name : names) {
            const auto text = definitions.text(name);
            if (!holds(systems, RowWrite::Add, text,
                       text.ok() && *text == std::optional(definition.arg(name))))
                return false;
        }
        for (const auto &[gameSystem, name] : keys) {
            const auto style = styles.sheet(gameSystem, name);
            if (!holds(sheets, RowWrite::Add, style, style.ok() && *style == std::optional(sheet)))
                return false;
        }
        const QString changed =
            QStringLiteral("<xsl:stylesheet version=\"1.0\"><!-- more --></xsl:stylesheet>");
        if (!wrote(sheets, RowWrite::Change, styles.put(system, names.first(), changed)))
            return false;
        const auto style = styles.sheet(system, names.first());
        // The read-back below expects neither the definition nor the sheet (system, names.last())
        // to be left.
        if (!holds(sheets, RowWrite::Change, style, style.ok() && *style == std::optional(changed)) ||
            !wrote(systems, RowWrite::Remove, definitions.remove(names.last())) ||
            !wrote(sheets, RowWrite::Remove, styles.remove(names.last())))
            return false;
        const auto gone = definitions.text(names.last());
        const auto goneSheet = styles.sheet(system, names.last());
        return holds(systems, RowWrite::Remove, gone, gone.ok() && !gone->has_value()) &&
               holds(sheets, RowWrite::Remove, goneSheet, goneSheet.ok() && !goneSheet->has_value());
    }

    CharacterDB &m_db;
    QList<CharacterKey> m_people;
    std::optional<RefusedWrite> m_refused;
    std::optional<DatabaseError> m_failure;
};

} // namespace

// Each call builds a new Trial with fresh keys. The rows stay in whatever transaction is open, and
// the caller rolls them back.
Result<std::optional<RefusedWrite>> TryProgramWrites(CharacterDB &db) {
    return Trial(db).run();
}

WriteTrialOutcome UpgradeAndTryWrites(CharacterDB &db, int fileVersion, const QList<SchemaChange> &missing) {
    WriteTrialOutcome outcome;
    // For example, with three migrations, a file of version 0 or 1 gives 1 < 4, so it needs the
    // upgrade. A file of version 4 needs it only when `missing` is not empty.
    const bool upgrade =
        std::max(fileVersion, 1) < 1 + int(CharacterSchemaMigrations().size()) || !missing.isEmpty();
    // Set only when the trial reached a verdict. It separates the trial's own rollback from a
    // failure.
    bool tried = false;
    outcome.status = WriteWhole(
        [&]() -> WriteStatus {
            // The version as it is: the first write needs the journal beside the file.
            if (!db.setSchemaVersion(fileVersion))
                return StoreStatus(db.lastError());
            // A failed migration returns its status as it is, and the outer WriteWhole rolls back
            // everything, including the version write.
            if (const WriteStatus migrated =
                    MigrateCharacterSchema(db, fileVersion, CharacterSchemaMigrations(), missing);
                !migrated)
                return migrated;
            // The trial's rows go with a savepoint of their own.
            const WriteStatus trial = WriteWhole(
                [&]() -> WriteStatus {
                    // An error that is not the file's parts' leaves tried false, so the outer
                    // lambda returns that error and the whole transaction is undone.
                    const Result<std::optional<RefusedWrite>> found = TryProgramWrites(db);
                    if (!found)
                        return StoreStatus(found.error());
                    outcome.refused = *found;
                    tried = true;
                    // Abandoning always rolls the savepoint back, which removes the trial's rows
                    // but keeps the migration in the outer transaction.
                    return WriteStatus::abandoned();
                },
                db);
            if (!tried)
                return trial;
            // Committing happens only for an upgrade the file took in full. A refusal, or a file
            // that needed nothing, is abandoned, and that rolls the migration back too.
            return outcome.refused || !upgrade ? WriteStatus::abandoned() : WriteStatus();
        },
        db, WriteLock::Now);
    // Rolled back on purpose: the file is as it was.
    if (tried && !outcome.status && outcome.status.error().code == 0 && outcome.status.undone())
        outcome.status = {};
    return outcome;
}
