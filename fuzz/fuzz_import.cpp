// A character export file imported into an empty database: stored whole,
// or, on any refusal, nothing at all.

#include "ImportSupport.h"
#include "model/transfer/CharacterImport.h"

QM_FUZZ_IMPORT_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz::writeInput(data, size);
    const ImportReport report =
        ImportCharacterFile(Fuzz::inputPath(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    const auto stored = Fuzz::checkWhole();
    Fuzz::require(stored.size() <= 1, "one character at most");
    if (!report.error.ok())
        Fuzz::require(stored.isEmpty(), "a refused import stores nothing");
    Fuzz::emptyDatabase();
    return 0;
}
