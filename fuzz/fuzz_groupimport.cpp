// A group file imported into an empty database: every character it lists is
// stored whole or not at all, and a refused one leaves no row behind.

#include "ImportSupport.h"
#include "model/CharacterExport.h"

QM_FUZZ_IMPORT_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz::writeInput(data, size);
    const TransferResult<QList<GroupEntry>> listed = ListGroupFile(Fuzz::inputPath());
    const GroupImportReport report =
        ImportGroupFile(Fuzz::inputPath(), {}, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    const auto stored = Fuzz::checkWhole();
    if (!report.error.ok() || report.imported.isEmpty()) {
        // The file cannot change under the import here, so a failure of the
        // import as a whole leaves nothing.
        Fuzz::require(stored.isEmpty(), "an import that stored no character leaves no row");
    } else {
        Fuzz::require(listed.ok(), "a file that imported lists");
        const QList<GroupEntry> &entries = *listed.value;
        QSet<Fuzz::Pair> imported;
        for (int position : report.imported) {
            Fuzz::require(position >= 1 && position <= entries.size(), "an imported position was listed");
            imported.insert({entries[position - 1].name, entries[position - 1].campaign});
        }
        Fuzz::require(stored == imported, "exactly the imported characters are stored");
    }
    Fuzz::emptyDatabase();
    return 0;
}
