/*
 * Parses documents into libxml2 trees, turns the parser's failures into XmlError and XmlException
 * with text for the user, and wraps the tree's nodes in XmlNode handles that share the document
 * through a shared_ptr. Each XmlDocument parse entry point leads into parseMemory, which prepares
 * the library, takes the input through DocumentFront, and parses with an EntityGuard held in the
 * context's _private pointer; it returns the document or throws. XmlNode methods read and change
 * the tree in place: adding a node unlinks it first, and removing one frees it. Serialising goes
 * through libxml2's dump functions as UTF-8.
 */
#include "model/xml/Xml.h"

#include "model/xml/XmlEntityGuard.h"
#include "model/xml/XmlInput.h"
#include "model/xml/XmlLibrary.h"

#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

using namespace XmlLibrary;

namespace {

// `utf8`: the program's own text, UTF-8 whatever it declares; otherwise a
// document from outside, read in the encoding its mark shows or it declares.
std::shared_ptr<xmlDoc> parseMemory(const QByteArray &bytes, bool utf8, XmlDocument::Whitespace ws,
                                    Limits limits = Limits::Library) {
    Xml::initialise();
    // Clears the library's last error so that nothing left by an earlier call is taken for this
    // parse's error.
    xmlResetLastError();
    DocumentFront front;
    front.begin(bytes, utf8);
    const QByteArrayView text = front.next(bytes, true);
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    // A context that cannot be made is reported as running out of memory, before anything else is
    // allocated.
    if (!ctxt)
        throw XmlException({.number = 1, .message = QStringLiteral("Out of memory.")});
    // The guard lives on this stack frame and the context points to it through _private, so the
    // context must be freed (below) before the guard leaves scope.
    EntityGuard entities(ctxt);
    ctxt->_private = &entities;
    guardHandler(*ctxt->sax);
    // The program's own text is read through libxml2's UTF-8 decoder, as it
    // always was: stored text is held to the limits that come with it.
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text.isEmpty() ? "" : text.data(), int(text.size()), nullptr,
                                      utf8 ? "UTF-8" : nullptr, parseOptions(ws, limits));
    // Without a document type no reference can have passed the parser.
    if (doc && ctxt->wellFormed && (doc->intSubset || doc->extSubset))
        entities.expandAttributes(doc, doc->children);
    // A document counts as failed when the guard recorded a refusal, ran out of memory or saw a
    // fatal fault, even if libxml2 itself built a well-formed tree.
    const bool failed =
        !doc || !ctxt->wellFormed || entities.refusal() || entities.outOfMemory || entities.firstFatal;
    // The error is built while the context still exists, because parseFailure reads from it.
    const XmlError err = failed ? parseFailure(ctxt, entities) : XmlError();
    xmlFreeParserCtxt(ctxt);
    if (failed) {
        // A partly built tree is freed before the throw so that it does not leak.
        if (doc)
            xmlFreeDoc(doc);
        throw XmlException(err);
    }
    return own(doc);
}

// The XML 1.0 character ranges. Surrogates and U+FFFE and U+FFFF fall outside them: 0x1 is refused
// and 0xFFFD is accepted.
bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

// ------------------------------------------------------------------ errors

QString XmlError::longText() const {
    return QStringLiteral("XML Error number: %1: %2 at %3, node %4.")
        .arg(number)
        .arg(message)
        .arg(line)
        .arg(node);
}

bool XmlError::outOfMemory() const {
    return number == XML_ERR_NO_MEMORY;
}

QString XmlError::shortText() const {
    // A message that already says where the fault is stands alone, without a number the user would
    // not understand.
    if (toldWhere)
        return message;
    return QStringLiteral("%1: %2").arg(number).arg(message);
}

XmlException::XmlException(XmlError error)
    : m_error(std::move(error))
    , m_what(m_error.longText().toUtf8()) {}

namespace Xml {

QString whereNotWellFormed(const XmlError &error) {
    // A message that says where already starts with "Line 3" or "The document".
    if (error.toldWhere) {
        QString text = error.message;
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        if (!text.isEmpty())
            text[0] = text[0].toLower();
        return text;
    }
    // A line of 0 means the parser gave no line, so the sentence speaks of the whole file.
    const QString where =
        error.line > 0 ? QStringLiteral("line %1").arg(error.line) : QStringLiteral("the file");
    switch (error.number) {
    case XML_ERR_INVALID_CHAR: {
        // Takes the code point out of the library's message. "Char 0x1f out of allowed range"
        // gives "1F", and padding to four digits makes it "U+001F".
        static const QRegularExpression code(QStringLiteral("^Char 0x([0-9A-Fa-f]+) out of allowed range"));
        const QRegularExpressionMatch found = code.match(error.message);
        if (!found.hasMatch())
            return where + QStringLiteral(" holds a character that XML does not allow");
        return where + QStringLiteral(" holds the character U+%1, which XML does not allow")
                           .arg(found.captured(1).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    case XML_ERR_INVALID_ENCODING:
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
        return where + QStringLiteral(" holds bytes that are no text in the file's encoding");
    case XML_ERR_DOCUMENT_EMPTY:
        return QStringLiteral("the file holds no XML at all");
    case XML_ERR_DOCUMENT_END:
        return where + QStringLiteral(" holds more after the end of the document's root element");
    case XML_ERR_GT_REQUIRED:
        return where + QStringLiteral(" holds a tag that is not closed with \">\"");
    case XML_ERR_TAG_NAME_MISMATCH:
        return where + QStringLiteral(" holds an end tag that does not match the element it closes");
    case XML_ERR_TAG_NOT_FINISHED:
    // Both faults come from input that stops while an element is still open, so they share one
    // sentence.
    case XML_ERR_LTSLASH_REQUIRED:
        return QStringLiteral(
                   "the file ends at %1 before its elements are closed: it may have been cut short")
            .arg(where);
    case XML_ERR_ATTRIBUTE_REDEFINED:
        return where + QStringLiteral(" gives an element the same attribute twice");
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
        return where + QStringLiteral(" names an entity that the file does not declare");
    // Any other fault keeps the parser's own message, in brackets after the place.
    default:
        return where + QStringLiteral(" is not XML that the program can read (") + error.message +
               QLatin1Char(')');
    }
}

QString cleanText(const QString &text) {
    // Most texts hold nothing to replace: find that out without copying.
    qsizetype clean = 0;
    // This scan stops at the first character that may need work: a control character other than
    // tab, line feed or carriage return, any surrogate (a valid pair included), or U+FFFE and
    // U+FFFF.
    for (const qsizetype size = text.size(); clean < size; ++clean) {
        const char16_t c = text[clean].unicode();
        if ((c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE)
            break;
    }
    if (clean == text.size())
        return text;
    QString out;
    out.reserve(text.size());
    out.append(QStringView(text).left(clean));
    bool changed = false;
    for (qsizetype i = clean; i < text.size(); ++i) {
        const QChar c = text[i];
        // A high surrogate followed by a low one is a valid character outside the BMP and is kept
        // whole. Only a surrogate without its partner is replaced.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(c);
            out.append(text[++i]);
            continue;
        }
        // c.unicode() is a single UTF-16 unit, so isXmlChar sees only BMP values here; pairs have
        // already been handled above.
        if (c.isSurrogate() || !isXmlChar(c.unicode())) {
            out.append(QChar(0xFFFD));
            changed = true;
            continue;
        }
        out.append(c);
    }
    // If the slow path met only valid surrogate pairs, nothing was replaced and the original text
    // is returned.
    return changed ? out : text;
}

} // namespace Xml

// ----------------------------------------------------------------- XmlNode

bool XmlNode::isElement() const {
    return m_node && m_node->type == XML_ELEMENT_NODE;
}

bool XmlNode::isText() const {
    return m_node && (m_node->type == XML_TEXT_NODE || m_node->type == XML_CDATA_SECTION_NODE);
}

QString XmlNode::name() const {
    if (!m_node)
        return {};
    // CDATA sections also answer "#text", since isText counts them.
    if (isText())
        return QStringLiteral("#text");
    return Q(m_node->name);
}

QString XmlNode::attribute(const QString &name) const {
    if (!isElement())
        return {};
    // The library returns its own copy of the value, which must be freed once it has been
    // converted.
    xmlChar *v = xmlGetNoNsProp(m_node, X(name.toUtf8()));
    const QString out = Q(v);
    xmlFree(v);
    return out;
}

bool XmlNode::hasAttribute(const QString &name) const {
    return isElement() && xmlHasNsProp(m_node, X(name.toUtf8()), nullptr) != nullptr;
}

void XmlNode::setAttribute(const QString &name, const QString &value) {
    if (isElement())
        xmlSetProp(m_node, X(name.toUtf8()), X(utf8(value)));
}

QString XmlNode::value() const {
    if (!m_node || !(isText() || m_node->type == XML_COMMENT_NODE || m_node->type == XML_PI_NODE))
        return {};
    return Q(m_node->content);
}

QByteArray XmlNode::valueBytes() const {
    // Copies the bytes out of the view, which points into the node's own content.
    const QByteArray view = valueView();
    return QByteArray(view.constData(), view.size());
}

QByteArray XmlNode::valueView() const {
    if (!m_node || !isText() || !m_node->content)
        return {};
    // fromRawData does not copy: the bytes stay valid only while the node's content is unchanged
    // and the document is alive. The length stops at the first NUL.
    return QByteArray::fromRawData(reinterpret_cast<const char *>(m_node->content),
                                   xmlStrlen(m_node->content));
}

void XmlNode::setValue(const QString &value) {
    if (!m_node)
        return;
    if (isElement()) {
        // An element's value lives in its text: replace the children.
        removeChildren();
        appendText(value);
        return;
    }
    xmlNodeSetContentLen(m_node, nullptr, 0); // avoid entity parsing of the new text
    const QByteArray bytes = utf8(value);
    xmlNodeAddContentLen(m_node, X(bytes), int(bytes.size()));
}

QString XmlNode::textContent() const {
    if (!m_node)
        return {};
    xmlChar *v = xmlNodeGetContent(m_node);
    const QString out = Q(v);
    xmlFree(v);
    return out;
}

XmlNode XmlNode::parent() const {
    // The document node is not exposed as a node, so the root element's parent is a null node.
    if (!m_node || !m_node->parent || m_node->parent->type == XML_DOCUMENT_NODE)
        return {};
    return XmlNode(m_node->parent, m_doc);
}

XmlNode XmlNode::firstChild() const {
    return m_node && m_node->children ? XmlNode(m_node->children, m_doc) : XmlNode();
}

XmlNode XmlNode::nextSibling() const {
    return m_node && m_node->next ? XmlNode(m_node->next, m_doc) : XmlNode();
}

int XmlNode::childCount() const {
    int n = 0;
    for (xmlNodePtr c = m_node ? m_node->children : nullptr; c; c = c->next)
        ++n;
    return n;
}

XmlNode XmlNode::child(int index) const {
    int n = 0;
    // Walks the children from the first, so the cost grows with index. A negative or too large
    // index gives a null node.
    for (xmlNodePtr c = m_node ? m_node->children : nullptr; c; c = c->next, ++n)
        if (n == index)
            return XmlNode(c, m_doc);
    return {};
}

QList<XmlNode> XmlNode::childNodes() const {
    QList<XmlNode> out;
    for (xmlNodePtr c = m_node ? m_node->children : nullptr; c; c = c->next)
        out.append(XmlNode(c, m_doc));
    return out;
}

QList<XmlNode> XmlNode::childElements() const {
    QList<XmlNode> out;
    for (xmlNodePtr c = m_node ? m_node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            out.append(XmlNode(c, m_doc));
    return out;
}

QList<XmlNode> XmlNode::childElements(const QString &name) const {
    QList<XmlNode> out;
    const QByteArray n = name.toUtf8();
    for (xmlNodePtr c = m_node ? m_node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X(n)))
            out.append(XmlNode(c, m_doc));
    return out;
}

XmlNode XmlNode::firstChildElement(const QString &name) const {
    const QByteArray n = name.toUtf8();
    for (xmlNodePtr c = m_node ? m_node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X(n)))
            return XmlNode(c, m_doc);
    return {};
}

XmlNode XmlNode::appendChild(const XmlNode &node) {
    if (!m_node || !node.m_node)
        return {};
    // Unlinking first makes appending a node that is already placed move it, rather than link it
    // twice.
    xmlUnlinkNode(node.m_node);
    xmlNodePtr added = xmlAddChild(m_node, node.m_node);
    // xmlAddChild merges adjacent text nodes and may free the given one.
    return added ? XmlNode(added, m_doc) : XmlNode();
}

XmlNode XmlNode::appendElement(const QString &name) {
    return appendChild(document().createElement(name));
}

XmlNode XmlNode::appendText(const QString &text) {
    return appendChild(document().createText(text));
}

XmlNode XmlNode::appendPlainText(qsizetype length, const std::function<void(char *)> &fill) {
    // One byte more than length for the terminating NUL written below. fill must write exactly
    // length bytes.
    auto *content = static_cast<xmlChar *>(xmlMalloc(size_t(length) + 1));
    xmlNodePtr text = content ? xmlNewDocText(m_doc.get(), nullptr) : nullptr;
    if (!text) {
        xmlFree(content);
        return {};
    }
    // The text node is created empty and then given this buffer directly, so the bytes are never
    // copied or scanned.
    fill(reinterpret_cast<char *>(content));
    content[length] = 0;
    text->content = content;
    // The serialiser writes such a text without escaping it.
    text->name = xmlStringTextNoenc;
    return appendChild(XmlNode(text, m_doc));
}

void XmlNode::remove() {
    if (!m_node)
        return;
    xmlUnlinkNode(m_node);
    xmlFreeNode(m_node);
    m_node = nullptr;
}

void XmlNode::removeChildren() {
    if (!m_node)
        return;
    xmlNodePtr c = m_node->children;
    while (c) {
        // next is read before unlinking, because unlinking clears the child's sibling links.
        xmlNodePtr next = c->next;
        xmlUnlinkNode(c);
        xmlFreeNode(c);
        c = next;
    }
}

QList<XmlNode> XmlNode::xpath(const QString &query) const {
    QList<XmlNode> out;
    if (!m_node)
        return out;
    xmlResetLastError();
    xmlXPathContextPtr ctx = xmlXPathNewContext(m_doc.get());
    // Making this node the context node lets a relative path start from it.
    ctx->node = m_node;
    xmlXPathObjectPtr result = xmlXPathEvalExpression(X(query.toUtf8()), ctx);
    xmlXPathFreeContext(ctx);
    if (!result)
        throwLast(QStringLiteral("Invalid XPath expression: %1").arg(query));
    // A result that is not a node set, such as a number or a string, gives an empty list.
    if (result->type == XPATH_NODESET && result->nodesetval) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            out.append(XmlNode(result->nodesetval->nodeTab[i], m_doc));
    }
    xmlXPathFreeObject(result);
    return out;
}

QString XmlNode::toString() const {
    if (!m_node)
        return {};
    xmlBufferPtr buf = xmlBufferCreate();
    // Level 0 and format 0: no indentation or line breaks are added to the node's text.
    xmlNodeDump(buf, m_doc.get(), m_node, 0, 0);
    const QString out =
        fromLibraryUtf8(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return out;
}

namespace {

int writeToDevice(void *device, const char *bytes, int length) {
    auto *out = static_cast<QIODevice *>(device);
    // The device may take only part of the bytes on each call. The loop continues until all are
    // written, and a write of zero or less reports failure to libxml2 as -1.
    for (int done = 0; done < length;) {
        const qint64 written = out->write(bytes + done, length - done);
        if (written <= 0)
            return -1;
        done += int(written);
    }
    return length;
}

} // namespace

bool XmlNode::writeTo(QIODevice &device) const {
    if (!m_node)
        return false;
    // No close callback is given, so closing the output buffer leaves the device open.
    xmlOutputBufferPtr out = xmlOutputBufferCreateIO(writeToDevice, nullptr, &device, nullptr);
    if (!out)
        return false;
    // As a whole document is written: attributes keep their UTF-8 rather
    // than becoming character references.
    const xmlChar *encoding = m_doc->encoding;
    // The document's encoding is swapped for UTF-8 only while this node is written, and restored
    // right after.
    m_doc->encoding = reinterpret_cast<const xmlChar *>("UTF-8");
    xmlNodeDumpOutput(out, m_doc.get(), m_node, 0, 0, "UTF-8");
    m_doc->encoding = encoding;
    // The error flag is read before closing, because closing frees the buffer.
    const bool failed = out->error != 0;
    return xmlOutputBufferClose(out) >= 0 && !failed;
}

XmlDocument XmlNode::document() const {
    return XmlDocument(m_doc);
}

// ------------------------------------------------------------- XmlDocument

XmlDocument::XmlDocument() {
    Xml::initialise();
    m_doc = own(xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0")));
}

XmlDocument XmlDocument::parse(const QString &text, Whitespace ws) {
    // Cleaning happens before the text becomes UTF-8, so the parser never sees a character XML
    // cannot hold.
    return XmlDocument(parseMemory(Xml::cleanText(text).toUtf8(), true, ws));
}

XmlDocument XmlDocument::parseBytes(const QByteArray &bytes, Whitespace ws) {
    return XmlDocument(parseMemory(bytes, false, ws));
}

XmlDocument XmlDocument::parseUtf8(const QByteArray &bytes, Whitespace ws) {
    return XmlDocument(parseMemory(bytes, true, ws));
}

XmlDocument XmlDocument::parseLarge(const QByteArray &bytes, Whitespace ws) {
    return XmlDocument(parseMemory(bytes, false, ws, Limits::Lifted));
}

XmlDocument XmlDocument::parseToStore(const QByteArray &bytes, Whitespace ws) {
    XmlDocument doc = parseLarge(bytes, ws);
    doc.removeDocumentType();
    // The size is measured after the document type is dropped, so it counts what is actually
    // stored.
    const Xml::StoredLimit limit = Xml::passedStoredLimit(doc.root(), doc.toBytes().size());
    if (limit != Xml::StoredLimit::None)
        throw XmlException(
            {.number = limit == Xml::StoredLimit::NameLength ? XML_ERR_NAME_TOO_LONG : XML_ERR_USER_STOP,
             .message = QStringLiteral("The document %1; the program could not read it back once stored")
                            .arg(Xml::storedLimitText(limit))});
    return doc;
}

XmlDocument XmlDocument::parseFile(const QString &path, Whitespace ws) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw XmlException(
            {.number = XML_IO_EACCES,
             .message = QStringLiteral("Could not read the file: %1").arg(file.errorString())});
    return parseBytes(file.readAll(), ws);
}

bool XmlDocument::hasRoot() const {
    return xmlDocGetRootElement(m_doc.get()) != nullptr;
}

XmlNode XmlDocument::root() const {
    return wrap(xmlDocGetRootElement(m_doc.get()));
}

XmlNode XmlDocument::firstChild() const {
    return m_doc->children ? wrap(m_doc->children) : XmlNode();
}

XmlNode XmlDocument::appendChild(const XmlNode &node) {
    if (!node.m_node)
        return {};
    xmlUnlinkNode(node.m_node);
    // The first element becomes the root. Anything after it is added as a child of the document
    // node, beside the root.
    if (node.m_node->type == XML_ELEMENT_NODE && !xmlDocGetRootElement(m_doc.get())) {
        xmlDocSetRootElement(m_doc.get(), node.m_node);
        return wrap(node.m_node);
    }
    return wrap(xmlAddChild(reinterpret_cast<xmlNodePtr>(m_doc.get()), node.m_node));
}

XmlNode XmlDocument::appendElement(const QString &name) {
    return appendChild(createElement(name));
}

XmlNode XmlDocument::createElement(const QString &name) {
    return wrap(xmlNewDocNode(m_doc.get(), nullptr, X(utf8(name)), nullptr));
}

XmlNode XmlDocument::createText(const QString &text) {
    const QByteArray bytes = utf8(text);
    return wrap(xmlNewDocTextLen(m_doc.get(), X(bytes), int(bytes.size())));
}

XmlNode XmlDocument::importNode(const XmlNode &node, bool deep) {
    if (!node.m_node)
        return {};
    // deep false copies the node alone. Either way the copy belongs to this document and has no
    // parent yet.
    return wrap(xmlDocCopyNode(node.m_node, m_doc.get(), deep ? 1 : 0));
}

QList<XmlNode> XmlDocument::xpath(const QString &query) const {
    // The document node is the context, so relative queries start at the top of the tree.
    XmlNode context(reinterpret_cast<xmlNodePtr>(m_doc.get()), m_doc);
    return context.xpath(query);
}

QString XmlDocument::xpathString(const QString &query) const {
    xmlResetLastError();
    xmlXPathContextPtr ctx = xmlXPathNewContext(m_doc.get());
    xmlXPathObjectPtr result = xmlXPathEvalExpression(X(query.toUtf8()), ctx);
    xmlXPathFreeContext(ctx);
    if (!result)
        throwLast(QStringLiteral("Invalid XPath expression: %1").arg(query));
    // Any result type is cast as XPath's string() casts it: a node set gives its first node's
    // string value, and a number its decimal form.
    xmlChar *s = xmlXPathCastToString(result);
    const QString out = Q(s);
    xmlFree(s);
    xmlXPathFreeObject(result);
    return out;
}

QByteArray XmlDocument::toBytes() const {
    xmlChar *buf = nullptr;
    int size = 0;
    // Format 0 adds no indentation. The output starts with an XML declaration naming UTF-8.
    xmlDocDumpFormatMemoryEnc(m_doc.get(), &buf, &size, "UTF-8", 0);
    QByteArray out(reinterpret_cast<const char *>(buf), size);
    xmlFree(buf);
    return out;
}

QString XmlDocument::toString() const {
    return QString::fromUtf8(toBytes());
}

XmlDocument XmlDocument::clone() const {
    // Recursive copying gives a separate tree that no handle of this document shares.
    return XmlDocument(own(xmlCopyDoc(m_doc.get(), 1)));
}

void XmlDocument::removeDocumentType() {
    for (xmlDtdPtr dtd : {m_doc->intSubset, m_doc->extSubset}) {
        if (!dtd)
            continue;
        // Unlinking removes the DTD from the document's list of children before it is freed.
        xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(dtd));
        xmlFreeDtd(dtd);
    }
    // Both pointers are cleared after the loop, so the document points at no freed DTD.
    m_doc->intSubset = nullptr;
    m_doc->extSubset = nullptr;
}
