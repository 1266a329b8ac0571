// The journal XML reader and writer: whatever the reader takes, the writer
// writes back so that the reader gives the same runs again.

#include "FuzzSupport.h"
#include "model/document/StyledText.h"

QM_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    StyledText read;
    try {
        read.LoadJournalXML(text, QStringLiteral("Arial"), 12);
    } catch (const XmlException &) {
        return 0;
    }
    // A run without text is not written: it would come back as a line end.
    QList<styledXMLRunClass> kept;
    for (const styledXMLRunClass &run : read.sr)
        if (!run.Value.isEmpty())
            kept.append(run);
    StyledText again;
    try {
        const QString written = read.JournalElement(QStringLiteral("title")).document().toString();
        again.LoadJournalXML(written, QStringLiteral("Arial"), 12);
    } catch (const XmlException &) {
        Fuzz::broken("the written journal reads back");
    }
    Fuzz::require(again.sr == kept, "the runs read back are the runs written");
    return 0;
}
