#include "support/TestMain.h"

#include "core/FileTypes.h"
#include "core/Paths.h"

namespace QmTest {

void afterApplication() {
    SetApplicationFolder(QStringLiteral(QM_RESOURCES_DIR));
    // As the program does at start: dialogs and drops filter by these.
    DocumentFileTypes();
    ImageFileTypes();
}

} // namespace QmTest
