#pragma once

// A start tries the writes the program makes before it takes a file: a
// part another program added (a trigger, a check, a generated column, an
// index, a table made anew) may refuse them, or undo or change them
// without a word, whatever its text seems to say.

#include "model/store/Schema.h"
#include "model/store/Store.h"

#include <optional>

// A write of the program's that the file refused, or did not keep as
// written: the table, the kind of write, and SQLite's words (or ours,
// where the file undid or changed it).
struct RefusedWrite {
    QString table;
    RowWrite write;
    DatabaseError error;
};

// Tries, in the open write transaction, the kinds of write the program
// makes on each of its tables, through its stores' own statements: a
// character's rows added, changed and removed as its windows, its copy and
// its import do, and the library's rows, each read back. The first write
// refused or not kept as written; nothing when the file takes all. The rows
// stay in the transaction, which the caller rolls back. A failure that is
// not the file's parts' (the disk, a lock) is the error.
Result<std::optional<RefusedWrite>> TryProgramWrites(CharacterDB &db);

// What a start found on trying the file's writes.
struct WriteTrialOutcome {
    // A failure that is not the file's parts': access, the disk, the lock.
    WriteStatus status;
    std::optional<RefusedWrite> refused;
};

// Brings the open file of layout `fileVersion` up to this one with the
// parts it lacks (`missing`, as MigrateCharacterSchema takes them) and tries
// the program's writes on it, as one transaction: the file's version is
// written first as it is, which needs the journal beside the file. It is
// committed only when the file needed the upgrade and takes every write, and
// rolled back otherwise, so that a file refused, or one that needed nothing,
// is left as it was.
WriteTrialOutcome UpgradeAndTryWrites(CharacterDB &db, int fileVersion,
                                      const QList<SchemaChange> &missing = {});
