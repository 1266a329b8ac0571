// A group file imported into an empty database as its window imports it:
// every character it lists is stored whole or not at all, and a refused one
// leaves no row behind.

#include "ImportSupport.h"
#include "model/transfer/CharacterImport.h"
#include "model/transfer/GroupFile.h"

QM_FUZZ_IMPORT_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz::writeInput(data, size);
    // As the window: a file that does not list is not imported.
    const TransferResult<QList<GroupEntry>> listed = ListGroupFile(Fuzz::inputPath());
    if (listed.ok()) {
        const QList<GroupEntry> &entries = *listed.value;
        QSet<int> every;
        for (int position = 1; position <= entries.size(); ++position)
            every.insert(position);
        const GroupImportReport report = ImportGroupFile(Fuzz::inputPath(), every);
        QSet<Fuzz::Pair> imported;
        for (int position : report.imported) {
            Fuzz::require(position >= 1 && position <= entries.size(), "an imported position was listed");
            imported.insert({entries[position - 1].name, entries[position - 1].campaign});
        }
        Fuzz::require(Fuzz::checkWhole() == imported, "exactly the imported characters are stored");
    }
    Fuzz::require(listed.ok() || Fuzz::checkWhole().isEmpty(), "a file that does not list stores nothing");
    Fuzz::emptyDatabase();
    return 0;
}
