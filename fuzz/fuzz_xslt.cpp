// A style sheet from outside, compiled and run on a fixed character: it may
// fail, but it reads, writes and fetches nothing.

#include "FuzzSupport.h"
#include "model/xml/Xml.h"
#include "model/xml/Xslt.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

QTemporaryDir *sandbox = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz::startApplication();
    // Relative paths in a sheet land here; it must stay empty.
    sandbox = new QTemporaryDir;
    QDir::setCurrent(sandbox->path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const XmlDocument character = XmlDocument::parse(
        QStringLiteral("<character><name>Ann</name><gamesystem>Generic</gamesystem><type>Hero</type>"
                       "<campaign>North</campaign><datablock name=\"Stats\"><data name=\"Strength\" "
                       "type=\"number\">12</data></datablock></character>"));
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const XslStylesheet sheet = XslStylesheet::fromText(text);
        sheet.transformBytes(character);
    } catch (const XmlException &) {
    }
    Fuzz::require(QDir(sandbox->path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  "nothing written beside the sheet");
    return 0;
}
