// A game-system definition as the library reads it, and the data entry
// window's rows built from it: the document written from the rows is the
// one the XML layer writes, and it reads back as the same rows.

#include "FuzzSupport.h"
#include "model/document/EntryList.h"

QM_FUZZ_INITIALIZE

namespace {

void check(const EntryList &rows) {
    const CharacterHeading heading{.name = QStringLiteral("Ann"),
                                   .gameSystem = QStringLiteral("Generic"),
                                   .type = QStringLiteral("Hero"),
                                   .campaign = QStringLiteral("North")};
    XmlDocument written;
    rows.writeDocument(written, heading);
    const QString text = rows.documentText(heading);
    Fuzz::require(text == written.toString(), "the rows' text is what the XML layer writes");
    const EntryList again = EntryList::fromCharacter(XmlDocument::parse(text));
    Fuzz::require(again.size() == rows.size(), "the saved document gives back as many rows");
    for (int i = 0; i < rows.size(); ++i)
        Fuzz::require(again.at(i).kind == rows.at(i).kind && again.at(i).name == rows.at(i).name &&
                          again.at(i).value == rows.at(i).value && again.at(i).block == rows.at(i).block,
                      "the same rows");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        // As the library reads a definition file.
        const XmlDocument document = XmlDocument::parseToStore(bytes, XmlDocument::KeepWhitespace);
        check(EntryList::fromDefinition(document));
        check(EntryList::fromCharacter(document));
    } catch (const XmlException &) {
    }
    return 0;
}
