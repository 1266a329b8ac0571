#pragma once

// Stored XML whose bytes are already what the serialiser writes of it, so
// that a writer may copy them instead of parsing and writing them again
// (model/xml/XmlVerbatim.cpp). The test is deliberately narrow: only the
// plainest form of XML passes, and everything else is left to the parser.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <functional>
#include <optional>

namespace Xml {

struct VerbatimAttribute {
    QByteArrayView name;
    QByteArrayView value; // as written, escapes and all
};
using VerbatimAttributes = QVarLengthArray<VerbatimAttribute, 8>;

// What a caller may refuse as the text is read. `depth`: 0 for the root
// element, 1 for its children, ...; a text's is that of the element holding
// it. `empty`: written as an empty-element tag.
struct VerbatimCheck {
    std::function<bool(int depth, QByteArrayView name, const VerbatimAttributes &attributes, bool empty)>
        element;
    std::function<bool(int depth)> text;
};

// The text of a stored document, whose root element, written alone, gives
// the bytes from `begin` to `end` of `utf8`.
struct VerbatimElement {
    QByteArray utf8; // the text as the parser reads it
    qsizetype begin = 0;
    qsizetype end = 0;
    // Between the root's start and end tags; for an empty-element tag both
    // stand before its "/>".
    qsizetype contentBegin = 0;
    qsizetype contentEnd = 0;
    bool empty = false;
    qsizetype nameSize = 0;

    QByteArrayView name() const { return QByteArrayView(utf8).sliced(begin + 1, nameSize); }
    QByteArrayView element() const { return QByteArrayView(utf8).sliced(begin, end - begin); }
    QByteArrayView content() const {
        return QByteArrayView(utf8).sliced(contentBegin, contentEnd - contentBegin);
    }
};

// `text` as XmlDocument::parse reads it, when writing its root element
// (XmlNode::writeTo) is sure to give back the root's very bytes: an XML
// declaration of version 1.0 in UTF-8 at most, then one element of plain
// names (no namespace), attributes in double quotes one space apart, text,
// and only the escapes the serialiser writes itself; no comment, processing
// instruction, CDATA section, document type or character reference, no
// empty element written with an end tag. Nothing for any other text, well
// formed or not, and for one that `check` refuses.
std::optional<VerbatimElement> verbatimRoot(const QString &text, const VerbatimCheck &check = {});

// Appends `value` to `out` as the serialiser writes an attribute's value
// that the program set (XmlNode::setAttribute), between its quotes.
void appendAttributeValue(QByteArray &out, QStringView value);

} // namespace Xml
