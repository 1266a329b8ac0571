#pragma once

// What libxml2 is given of a document from outside (model/xml/XmlInput.cpp).
// libxml2 reads a document's encoding from its first bytes and from its
// declaration, and where the two disagree it follows the declaration and
// garbles the text. Here the encoding is read first, a contradiction is
// refused, and the text is decoded to UTF-8 before libxml2 sees it, so that
// what the parser reads can be counted (MarkupCount) whatever the file's
// encoding. Used by the readers of model/xml/Xml.cpp and model/xml/XmlStream.cpp
// alone.

#include "model/xml/Xml.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <memory>
#include <optional>

namespace XmlLibrary {

class ToUtf8;

// Counts, in the UTF-8 the parser is about to read, what libxml2 takes time
// over that grows with the square of its number: the attributes and
// namespace declarations of each start tag, and the namespace declarations
// in force. Reads the text in pieces as it comes, and knows no more of XML
// than where tags, comments, processing instructions, CDATA sections and
// the document type begin and end: what is not well-formed the parser
// refuses.
class MarkupCount {
public:
    // False, with refusal() set, once a bound is passed.
    bool scan(QByteArrayView text);
    const std::optional<XmlError> &refusal() const { return m_refusal; }
    // Whether the text read ends outside markup: in content, or in a CDATA
    // section, whose text the parser takes piece by piece.
    bool betweenMarkup() const { return m_state == State::Text || m_state == State::CData; }

private:
    enum class State {
        Text,
        Open,
        Name,
        Tag,
        Value,
        EndTag,
        Bang,
        Comment,
        Pi,
        CData,
        Declaration,
        DeclarationValue,
        Subset
    };

    static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // The line ends from `from` to `to`, eight bytes at a time: most of a
    // large file is passed over here.
    static qint64 lineEnds(const char *from, const char *to);

    void step(char c);

    void back() { m_state = m_inSubset ? State::Subset : State::Text; }

    void countAttribute();
    void endStartTag();
    void refuse(const QString &message);

    struct Declared {
        int depth;
        int count;
    };

    State m_state = State::Text;
    bool m_inSubset = false;
    char m_quote = 0;
    char m_previous = 0;
    int m_matched = 0;
    int m_dashes = 0;
    QByteArray m_name; // of the element whose start tag is read, cut short
    QByteArray m_attribute;
    qsizetype m_attributeLength = 0;
    bool m_attributeDone = true;
    bool m_slash = false;
    int m_attributes = 0;
    int m_namespaces = 0;
    int m_depth = 0;
    int m_namespacesInForce = 0;
    QList<Declared> m_inForce; // only elements that declare any, so at most the bound
    qint64 m_line = 1;
    std::optional<XmlError> m_refusal;
};

// What libxml2 is given of a document from outside: its text as UTF-8,
// piece by piece, each piece counted before the parser reads it.
class DocumentFront {
public:
    DocumentFront();
    ~DocumentFront();
    DocumentFront(const DocumentFront &) = delete;
    DocumentFront &operator=(const DocumentFront &) = delete;

    // For the first piece of the document, or the whole of it; `utf8`:
    // the program's own text, UTF-8 whatever it declares.
    void begin(QByteArrayView head, bool utf8);

    // Whether what next() gave last ends outside markup.
    bool betweenMarkup() const { return m_count.betweenMarkup(); }

    // The UTF-8 of the next piece (a view of `piece` when it is UTF-8
    // already, valid until the next call); throws when it cannot be decoded
    // or passes a bound of MarkupCount.
    QByteArrayView next(QByteArrayView piece, bool last);

private:
    qsizetype m_skip = 0;
    std::unique_ptr<ToUtf8> m_decoder;
    QByteArray m_decoded;
    MarkupCount m_count;
};

} // namespace XmlLibrary
