#include "support/TestMain.h"

#include "core/Paths.h"

namespace QmTest {

void afterApplication() {
    SetApplicationFolder(QStringLiteral(QM_RESOURCES_DIR));
}

} // namespace QmTest
