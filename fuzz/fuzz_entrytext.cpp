// A stored character document read straight into the data entry rows, and
// the same text through the XML parser: whatever the reader takes gives the
// parser's rows, and says rightly whether they are every "data" element.
// The whole read gives the parser's rows, or its refusal; so does a read of
// only the elements where the text differs from the one its rows give.

#include "FuzzSupport.h"
#include "model/document/EntryList.h"

QM_FUZZ_INITIALIZE

namespace {

bool sameRows(const EntryList &a, const EntryList &b) {
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const EntryRow &x = a.at(i);
        const EntryRow &y = b.at(i);
        if (x.kind != y.kind || x.label != y.label || x.value != y.value || x.name != y.name ||
            x.type != y.type || x.symbol != y.symbol || x.block != y.block || x.renamable != y.renamable ||
            x.repeatable != y.repeatable || x.quickEdit != y.quickEdit || x.summary != y.summary)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // As the store gives the text.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    std::optional<XmlDocument> document;
    std::optional<EntryList> parsed;
    try {
        document = XmlDocument::parse(text, XmlDocument::KeepWhitespace);
        parsed = EntryList::fromCharacter(*document);
    } catch (const XmlException &) {
    }

    bool everyData = false;
    const std::optional<EntryList> read = EntryList::fromPlainCharacterText(text, &everyData);
    if (read) {
        Fuzz::require(parsed.has_value(), "a text the reader takes, the parser takes");
        Fuzz::require(sameRows(*read, *parsed), "the reader's rows are the parser's");
        qsizetype entries = 0;
        for (const EntryRow &row : *read)
            entries += row.isEntry() ? 1 : 0;
        const bool allNamed = document->xpath(QStringLiteral("//data")).size() == entries &&
                              document->xpath(QStringLiteral("//data[@name]")).size() == entries;
        Fuzz::require(everyData == allNamed, "every data element told rightly");
        // Read again sharing the texts of the first read: the same rows.
        const std::optional<EntryList> again = EntryList::fromPlainCharacterText(text, nullptr, &*read);
        Fuzz::require(again && sameRows(*again, *read), "a read like another gives the same rows");
        // Read against the text the rows give, as a merge reads a newer
        // document: the same rows, where it reads only some elements.
        QVector<qsizetype> spans;
        const QString written = read->documentText(CharacterHeading{}, &spans);
        const std::optional<EntryList> edited = EntryList::fromEditedText(text, written, *read, spans);
        Fuzz::require(!edited || sameRows(*edited, *read), "a text read by its elements gives the same rows");
    }

    try {
        const EntryList whole = EntryList::fromCharacterText(text);
        Fuzz::require(text.isEmpty() || (parsed && sameRows(whole, *parsed)),
                      "the whole read gives the parser's rows");
    } catch (const XmlException &) {
        Fuzz::require(!parsed, "the whole read refuses only what the parser refuses");
    }
    return 0;
}
