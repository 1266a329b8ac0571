#pragma once

// XML documents as the program holds them: a thin, safe layer over libxml2's
// tree. Documents are shared handles: copying an XmlDocument shares the tree
// (use clone() for a copy). A node handle keeps its document alive. A node
// handle of a removed node must not be used again. Every document from
// outside is read by one rule (see XmlDocument::parse); a file too large to
// hold is read node by node (model/xml/XmlStream.h); style sheets are
// model/xml/Xslt.h's.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>

class QIODevice;

struct _xmlDoc;
struct _xmlNode;

struct XmlError {
    int number = 0;
    QString message = {};
    int line = 0;
    QString node = {}; // the node's name, or the column when no node is known
    // The message is a sentence in the user's words that says where the
    // fault is: the library's number would only confuse it.
    bool toldWhere = false;

    // "XML Error number: N: message at line, node node."
    QString longText() const;
    // "N: message", or the message alone where it tells where.
    QString shortText() const;
    // The library ran out of memory: its bound, or the process's, refused it.
    bool outOfMemory() const;
};

class XmlException : public std::exception {
public:
    explicit XmlException(XmlError error);
    const XmlError &error() const { return m_error; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    XmlError m_error;
    QByteArray m_what;
};

class XmlDocument;

class XmlNode {
public:
    XmlNode() = default;

    bool isNull() const { return m_node == nullptr; }
    explicit operator bool() const { return m_node != nullptr; }
    bool operator==(const XmlNode &other) const { return m_node == other.m_node; }

    bool isElement() const;
    bool isText() const; // text or CDATA
    // Element name; "#text" for text nodes.
    QString name() const;

    // Empty text when the attribute is absent.
    QString attribute(const QString &name) const;
    bool hasAttribute(const QString &name) const;
    void setAttribute(const QString &name, const QString &value);

    // The content of a text node; the empty text for an element.
    QString value() const;
    // The same as UTF-8 bytes, for long texts such as a picture's Base64.
    QByteArray valueBytes() const;
    // The same bytes without a copy, valid while the node is unchanged.
    QByteArray valueView() const;
    // Sets a text node's content.
    void setValue(const QString &value);
    // All text below this node, joined.
    QString textContent() const;

    XmlNode parent() const;
    XmlNode firstChild() const;
    XmlNode nextSibling() const;
    int childCount() const;
    XmlNode child(int index) const;
    QList<XmlNode> childNodes() const;
    QList<XmlNode> childElements() const;
    QList<XmlNode> childElements(const QString &name) const;
    XmlNode firstChildElement(const QString &name) const;

    // `node` must belong to the same document (see XmlDocument::importNode).
    XmlNode appendChild(const XmlNode &node);
    XmlNode appendElement(const QString &name);
    XmlNode appendText(const QString &text);
    // Appends a text of `length` bytes that needs neither cleaning nor
    // escaping, such as Base64: `fill` writes it in place, and it is written
    // out as it is, without a scan.
    XmlNode appendPlainText(qsizetype length, const std::function<void(char *)> &fill);
    // Removes this node from its parent and frees it.
    void remove();
    void removeChildren();

    // Evaluates an XPath 1.0 expression with this node as the context node.
    QList<XmlNode> xpath(const QString &query) const;

    // The serialised node, UTF-8 without declaration.
    QString toString() const;
    // The same bytes written to `device`, as they are made; false when a
    // write fails.
    bool writeTo(QIODevice &device) const;

    XmlDocument document() const;
    _xmlNode *raw() const { return m_node; }

private:
    friend class XmlDocument;
    friend class XmlElementStream;
    XmlNode(_xmlNode *node, std::shared_ptr<_xmlDoc> doc)
        : m_node(node)
        , m_doc(std::move(doc)) {}

    _xmlNode *m_node = nullptr;
    std::shared_ptr<_xmlDoc> m_doc;
};

class XmlDocument {
public:
    enum Whitespace { KeepWhitespace, DropBlankText };

    // A new, empty document without a root element.
    XmlDocument();

    // Parse failures throw XmlException. Nothing is fetched from the
    // network and no external entity is loaded: a reference to one, or to
    // an entity the document does not declare, is refused. References to
    // the document's own entities are replaced by their text and attribute
    // defaults of its document type are set, so the tree holds no reference
    // and reads the same without its DTD. Entities and defaults may add at
    // most Xml::MaxEntityBytes, whatever the document's size; a document
    // whose entities add more is refused, and so is one whose entities in
    // attribute values would cost libxml2 more than that to expand, or that
    // refers to a parameter entity. An element may hold at most
    // Xml::MaxAttributes attributes and namespace declarations.
    //
    // Text the program wrote itself: characters XML cannot hold are
    // replaced first (see Xml::cleanText).
    static XmlDocument parse(const QString &text, Whitespace ws = KeepWhitespace);
    // Documents from outside, taken as they are: a character XML cannot
    // hold fails the parse. The encoding is the one the document's
    // byte-order mark shows or it declares; a mark and a declaration that
    // disagree are refused. parseUtf8 reads UTF-8 whatever it declares.
    static XmlDocument parseBytes(const QByteArray &bytes, Whitespace ws = KeepWhitespace);
    static XmlDocument parseUtf8(const QByteArray &bytes, Whitespace ws = KeepWhitespace);
    // The same as parseBytes for a file that may rightly pass libxml2's
    // limits on input and text length (a transfer file of many pictures);
    // the entity rule holds all the same.
    static XmlDocument parseLarge(const QByteArray &bytes, Whitespace ws = KeepWhitespace);
    // A document from outside that the program stores whole (a game-system
    // definition, a style sheet): read as parseLarge reads a transfer file,
    // its document type dropped, since its entities and defaults are in
    // place. Refused when the program could not read the stored text back
    // (Xml::passedStoredLimit), with a message that says why.
    static XmlDocument parseToStore(const QByteArray &bytes, Whitespace ws = KeepWhitespace);
    static XmlDocument parseFile(const QString &path, Whitespace ws = KeepWhitespace);

    bool hasRoot() const;
    XmlNode root() const;
    XmlNode firstChild() const;
    // Appends a top-level node; the first element becomes the root.
    XmlNode appendChild(const XmlNode &node);
    XmlNode appendElement(const QString &name);

    XmlNode createElement(const QString &name);
    XmlNode createText(const QString &text);
    // A copy of a node of any document, owned by this one, not yet placed.
    XmlNode importNode(const XmlNode &node, bool deep = true);

    QList<XmlNode> xpath(const QString &query) const;
    // The string value of an XPath expression (string(...)).
    QString xpathString(const QString &query) const;

    // UTF-8 text with an XML declaration.
    QString toString() const;
    QByteArray toBytes() const;
    XmlDocument clone() const;
    // Drops the document type, which a document read with its entities
    // replaced no longer needs.
    void removeDocumentType();

    _xmlDoc *raw() const { return m_doc.get(); }

private:
    friend class XmlNode;
    friend class XmlElementStream;
    explicit XmlDocument(std::shared_ptr<_xmlDoc> doc)
        : m_doc(std::move(doc)) {}
    XmlNode wrap(_xmlNode *node) const { return XmlNode(node, m_doc); }

    std::shared_ptr<_xmlDoc> m_doc;
};

namespace Xml {
// What every reader of a stored document takes: the program reads stored
// text with libxml2's usual limits, under which a longer text, a deeper
// document or a longer name does not parse.
inline constexpr qsizetype MaxStoredBytes = 10'000'000;
inline constexpr int MaxStoredDepth = 256;
inline constexpr qsizetype MaxStoredNameBytes = 50'000;
enum class StoredLimit { None, Size, Depth, NameLength };
// The first of those limits that `root`'s element, written as `bytes` bytes
// of UTF-8, passes.
StoredLimit passedStoredLimit(const XmlNode &root, qsizetype bytes);
// What a stored document that passes `limit` does, in the user's words:
// "is nested deeper than 256 levels", ...
QString storedLimitText(StoredLimit limit);

// What every reader takes of one element: libxml2 checks each attribute and
// namespace declaration against every one before it, and each namespace
// declaration against those in force, in time that grows with the square of
// their number. Real documents hold a few dozen at most; a thousand keeps
// the largest document the program stores readable in a few seconds.
inline constexpr int MaxAttributes = 1000;
inline constexpr int MaxNamespacesInForce = 1000;
// What a document type's entities and attribute defaults may add to a
// document, whatever its size: more than any stored document holds
// (MaxStoredBytes), little beside the memory of an import.
inline constexpr qint64 MaxEntityBytes = qint64(16) * 1024 * 1024;

// Installs the refusing entity loader and silences libxml2's own printing.
// Runs once; every parse calls it.
void initialise();
// Replaces characters that XML 1.0 cannot hold with U+FFFD.
QString cleanText(const QString &text);
// Where a file from outside is not well-formed and why, in the user's
// words, for a sentence that names the file first: "line 9 holds the
// character U+0000, which XML does not allow". Where the parser's fault
// has no words of the program's own, the line and the parser's message.
QString whereNotWellFormed(const XmlError &error);
} // namespace Xml
