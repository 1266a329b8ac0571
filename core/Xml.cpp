/*
 * Wraps libxml2 and libxslt behind Qt types. XmlDocument owns its tree through a shared_ptr that
 * frees it with xmlFreeDoc, and each XmlNode pairs a raw node pointer with a share of that same
 * document, so a tree stays alive while any handle into it does. Parse, XPath and XSLT failures
 * surface as XmlException, whose XmlError is built from libxml's last error or from collected
 * libxslt messages. Xml::initialise runs once, from parsing and from building a new document, and
 * installs an entity loader that loads nothing and error handlers that print nothing. Text going
 * into a tree passes through cleanText first; XslStylesheet compiles sheets and applies them with
 * file and network access forbidden.
 */
#include "core/Xml.h"

#include <QFile>
#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <mutex>

namespace {

// Views a UTF-8 byte array as libxml's string type without converting it; the pointer lives only
// as long as the array, so callers pass a temporary that lasts to the end of the full expression.
const xmlChar *X(const QByteArray &bytes) {
    return reinterpret_cast<const xmlChar *>(bytes.constData());
}
// A null libxml string becomes a null QString, which is how attribute() reports an attribute that
// is absent.
QString Q(const xmlChar *s) {
    return s ? QString::fromUtf8(reinterpret_cast<const char *>(s)) : QString();
}

// Characters XML forbids become U+FFFD before encoding, e.g. a NUL inside a value, so the stored
// tree always serialises to well-formed text.
QByteArray utf8(const QString &text) {
    return Xml::cleanText(text).toUtf8();
}

// Installed by initialise as the loader for the whole process, so every parser and stylesheet in
// it gets null for any external entity or DTD.
xmlParserInputPtr refuseEntity(const char *, const char *, xmlParserCtxtPtr) {
    return nullptr; // nothing outside the document is ever loaded
}

// These replace libxml's default printing to stderr; errors are read back later from the parser
// context or xmlGetLastError instead.
void silentStructured(void *, xmlErrorPtr) {}
void silentGeneric(void *, const char *, ...) {}

// A missing error or code 0 gives number 1 with the fallback text, so every XmlException carries a
// nonzero number and a message. When the error points at a named node, node holds that name;
// otherwise it holds the error's int2 number as text.
XmlError fromXmlError(const xmlError *e, const QString &fallback) {
    XmlError err;
    if (!e || e->code == 0) {
        err.number = 1;
        err.message = fallback;
        return err;
    }
    err.number = e->code;
    err.message = QString::fromUtf8(e->message ? e->message : "").trimmed();
    if (err.message.isEmpty())
        err.message = fallback;
    err.line = e->line;
    const auto *node = static_cast<const xmlNode *>(e->node);
    err.node = node && node->name ? Q(node->name) : QString::number(e->int2);
    return err;
}

// Reads the thread's last libxml error; callers reset it just before the call they check, so an
// error left over from earlier work is not reported.
[[noreturn]] void throwLast(const QString &fallback) {
    throw XmlException(fromXmlError(xmlGetLastError(), fallback));
}

std::shared_ptr<xmlDoc> own(xmlDocPtr doc) {
    return std::shared_ptr<xmlDoc>(doc, xmlFreeDoc);
}

// NONET forbids network fetches and NOERROR/NOWARNING stop printing; DropBlankText adds NOBLANKS,
// which drops whitespace-only text between elements such as indentation.
int parseOptions(XmlDocument::Whitespace ws) {
    int opts = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    if (ws == XmlDocument::DropBlankText)
        opts |= XML_PARSE_NOBLANKS;
    return opts;
}

// A null encoding lets libxml take it from the bytes' declaration or byte-order mark; parse()
// passes "UTF-8" because it has just encoded the text that way.
std::shared_ptr<xmlDoc> parseMemory(const QByteArray &bytes, const char *encoding,
                                    XmlDocument::Whitespace ws) {
    Xml::initialise();
    xmlResetLastError();
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        throw XmlException({1, QStringLiteral("Out of memory."), 0, {}});
    xmlDocPtr doc =
        xmlCtxtReadMemory(ctxt, bytes.constData(), int(bytes.size()), nullptr, encoding, parseOptions(ws));
    XmlError err;
    // xmlCtxtReadMemory can hand back a tree while wellFormed is zero, so both are tested and
    // either counts as failure.
    const bool failed = !doc || !ctxt->wellFormed;
    if (failed) {
        const xmlError *e = xmlCtxtGetLastError(ctxt);
        // The context's own error describes this parse; the global one is the fallback when the
        // context recorded none with a code.
        err = fromXmlError(e && e->code ? e : xmlGetLastError(),
                           QStringLiteral("The text is not well-formed XML."));
    }
    // The error was copied into err first because its message belongs to the context being freed
    // here.
    xmlFreeParserCtxt(ctxt);
    if (failed) {
        if (doc)
            xmlFreeDoc(doc);
        throw XmlException(err);
    }
    return own(doc);
}

// True for tab, LF, CR and the ranges XML 1.0 allows; e.g. 0x1F, lone surrogates and 0xFFFE give
// false, 0x20 and 0x1F600 give true.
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

// The same number and message without line and node, for messages where the place would not help.
QString XmlError::shortText() const {
    return QStringLiteral("%1: %2").arg(number).arg(message);
}

// m_what is built from m_error, so this relies on m_error being declared before m_what in the
// class.
XmlException::XmlException(XmlError error)
    : m_error(std::move(error))
    , m_what(m_error.longText().toUtf8()) {}

namespace Xml {

// std::call_once runs the setup exactly once even if several threads reach it together; the loader
// and handlers it installs are process-wide, and exsltRegisterAll makes the EXSLT extension
// functions available to every stylesheet.
void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(refuseEntity);
        xmlSetStructuredErrorFunc(nullptr, silentStructured);
        xmlSetGenericErrorFunc(nullptr, silentGeneric);
        xsltSetGenericErrorFunc(nullptr, silentGeneric);
        exsltRegisterAll();
    });
}

QString cleanText(const QString &text) {
    QString out;
    out.reserve(text.size());
    bool changed = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The pair test comes before the surrogate test, or both halves of every pair would be
        // replaced.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(c);
            out.append(text[++i]);
            continue;
        }
        if (c.isSurrogate() || !isXmlChar(c.unicode())) {
            out.append(QChar(0xFFFD));
            changed = true;
            continue;
        }
        out.append(c);
    }
    return changed ? out : text;
}

} // namespace Xml

// ----------------------------------------------------------------- XmlNode

bool XmlNode::isElement() const {
    return m_node && m_node->type == XML_ELEMENT_NODE;
}

// CDATA sections count as text, so callers read both the same way.
bool XmlNode::isText() const {
    return m_node && (m_node->type == XML_TEXT_NODE || m_node->type == XML_CDATA_SECTION_NODE);
}

// Text and CDATA nodes report "#text", whatever name libxml stores for them.
QString XmlNode::name() const {
    if (!m_node)
        return {};
    if (isText())
        return QStringLiteral("#text");
    return Q(m_node->name);
}

// xmlGetNoNsProp matches only attributes without a namespace; non-elements and absent attributes
// give a null QString, and freeing the null result is harmless.
QString XmlNode::attribute(const QString &name) const {
    if (!isElement())
        return {};
    xmlChar *v = xmlGetNoNsProp(m_node, X(name.toUtf8()));
    const QString out = Q(v);
    xmlFree(v);
    return out;
}

bool XmlNode::hasAttribute(const QString &name) const {
    return isElement() && xmlHasNsProp(m_node, X(name.toUtf8()), nullptr) != nullptr;
}

// Non-elements are ignored; the value is cleaned, the name is not.
void XmlNode::setAttribute(const QString &name, const QString &value) {
    if (isElement())
        xmlSetProp(m_node, X(name.toUtf8()), X(utf8(value)));
}

// Only text, CDATA, comment and processing-instruction nodes have a value here; an element gives
// empty, and textContent reads its text.
QString XmlNode::value() const {
    if (!m_node || !(isText() || m_node->type == XML_COMMENT_NODE || m_node->type == XML_PI_NODE))
        return {};
    return Q(m_node->content);
}

// For an element the new value becomes its only child text node; for other nodes the content is
// emptied and the raw text added, so "&amp;" stays literal.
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

// For an element this joins the text of all descendants in document order.
QString XmlNode::textContent() const {
    if (!m_node)
        return {};
    xmlChar *v = xmlNodeGetContent(m_node);
    const QString out = Q(v);
    xmlFree(v);
    return out;
}

// The document node is not exposed, so the root element's parent is null.
XmlNode XmlNode::parent() const {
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

// Counts every child node, including text, comments and blank text kept by KeepBlankText.
int XmlNode::childCount() const {
    int n = 0;
    for (xmlNodePtr c = m_node ? m_node->children : nullptr; c; c = c->next)
        ++n;
    return n;
}

// Walks the children in order; a negative or too-large index gives a null node.
XmlNode XmlNode::child(int index) const {
    int n = 0;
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

// Compares the name as stored, without regard to namespace.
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

// Unlinking first moves a node that is already in a tree instead of leaving it linked twice.
XmlNode XmlNode::appendChild(const XmlNode &node) {
    if (!m_node || !node.m_node)
        return {};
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

// Frees the node and its whole subtree; any other handle to it or a descendant must not be used
// afterwards.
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
        // next is read before the node is freed, because freeing it makes c->next unreadable.
        xmlNodePtr next = c->next;
        xmlUnlinkNode(c);
        xmlFreeNode(c);
        c = next;
    }
}

// The context node is this node, so relative paths start here; a result that is not a node set,
// such as a number, gives an empty list.
QList<XmlNode> XmlNode::xpath(const QString &query) const {
    QList<XmlNode> out;
    if (!m_node)
        return out;
    xmlResetLastError();
    xmlXPathContextPtr ctx = xmlXPathNewContext(m_doc.get());
    ctx->node = m_node;
    xmlXPathObjectPtr result = xmlXPathEvalExpression(X(query.toUtf8()), ctx);
    xmlXPathFreeContext(ctx);
    if (!result)
        throwLast(QStringLiteral("Invalid XPath expression: %1").arg(query));
    if (result->type == XPATH_NODESET && result->nodesetval) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            out.append(XmlNode(result->nodesetval->nodeTab[i], m_doc));
    }
    xmlXPathFreeObject(result);
    return out;
}

// Serialises the node and its subtree with no indentation.
QString XmlNode::toString() const {
    if (!m_node)
        return {};
    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, m_doc.get(), m_node, 0, 0);
    const QString out =
        QString::fromUtf8(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return out;
}

XmlDocument XmlNode::document() const {
    return XmlDocument(m_doc);
}

// ------------------------------------------------------------- XmlDocument

XmlDocument::XmlDocument() {
    // A new empty tree with version "1.0" and no root element until one is appended.
    Xml::initialise();
    m_doc = own(xmlNewDoc(BAD_CAST "1.0"));
}

// The text is cleaned and parsed as UTF-8 whatever its declaration says; parseBytes leaves the
// encoding to the bytes themselves.
XmlDocument XmlDocument::parse(const QString &text, Whitespace ws) {
    return XmlDocument(parseMemory(Xml::cleanText(text).toUtf8(), "UTF-8", ws));
}

XmlDocument XmlDocument::parseBytes(const QByteArray &bytes, Whitespace ws) {
    return XmlDocument(parseMemory(bytes, nullptr, ws));
}

// Any failure to open gives XML_IO_EACCES with the file's own error text, whatever the cause was.
XmlDocument XmlDocument::parseFile(const QString &path, Whitespace ws) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw XmlException(
            {XML_IO_EACCES, QStringLiteral("Could not read the file: %1").arg(file.errorString()), 0, {}});
    return parseBytes(file.readAll(), ws);
}

bool XmlDocument::hasRoot() const {
    return xmlDocGetRootElement(m_doc.get()) != nullptr;
}

XmlNode XmlDocument::root() const {
    return wrap(xmlDocGetRootElement(m_doc.get()));
}

// This can be a comment or processing instruction placed before the root.
XmlNode XmlDocument::firstChild() const {
    return m_doc->children ? wrap(m_doc->children) : XmlNode();
}

// The first element appended becomes the root; any later node, element or not, is added as a
// further child of the document node.
XmlNode XmlDocument::appendChild(const XmlNode &node) {
    if (!node.m_node)
        return {};
    xmlUnlinkNode(node.m_node);
    if (node.m_node->type == XML_ELEMENT_NODE && !xmlDocGetRootElement(m_doc.get())) {
        xmlDocSetRootElement(m_doc.get(), node.m_node);
        return wrap(node.m_node);
    }
    return wrap(xmlAddChild(reinterpret_cast<xmlNodePtr>(m_doc.get()), node.m_node));
}

XmlNode XmlDocument::appendElement(const QString &name) {
    return appendChild(createElement(name));
}

// Created unattached; it joins the tree only when appended somewhere.
XmlNode XmlDocument::createElement(const QString &name) {
    return wrap(xmlNewDocNode(m_doc.get(), nullptr, X(utf8(name)), nullptr));
}

XmlNode XmlDocument::createText(const QString &text) {
    const QByteArray bytes = utf8(text);
    return wrap(xmlNewDocTextLen(m_doc.get(), X(bytes), int(bytes.size())));
}

// Returns an unattached copy in this document; with deep false only the node itself is copied,
// without children.
XmlNode XmlDocument::importNode(const XmlNode &node, bool deep) {
    if (!node.m_node)
        return {};
    return wrap(xmlDocCopyNode(node.m_node, m_doc.get(), deep ? 1 : 0));
}

// Starts from the document node, so paths such as "/journal/sr" resolve from the top.
QList<XmlNode> XmlDocument::xpath(const QString &query) const {
    XmlNode context(reinterpret_cast<xmlNodePtr>(m_doc.get()), m_doc);
    return context.xpath(query);
}

// Any result type is turned into a string as XPath's string() does, e.g. "count(//sr)" over three
// sr elements gives "3".
QString XmlDocument::xpathString(const QString &query) const {
    xmlResetLastError();
    xmlXPathContextPtr ctx = xmlXPathNewContext(m_doc.get());
    xmlXPathObjectPtr result = xmlXPathEvalExpression(X(query.toUtf8()), ctx);
    xmlXPathFreeContext(ctx);
    if (!result)
        throwLast(QStringLiteral("Invalid XPath expression: %1").arg(query));
    xmlChar *s = xmlXPathCastToString(result);
    const QString out = Q(s);
    xmlFree(s);
    xmlXPathFreeObject(result);
    return out;
}

// UTF-8 with an XML declaration and no added indentation.
QByteArray XmlDocument::toBytes() const {
    xmlChar *buf = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(m_doc.get(), &buf, &size, "UTF-8", 0);
    QByteArray out(reinterpret_cast<const char *>(buf), size);
    xmlFree(buf);
    return out;
}

QString XmlDocument::toString() const {
    return QString::fromUtf8(toBytes());
}

// A deep copy with its own tree, so changes to either leave the other alone.
XmlDocument XmlDocument::clone() const {
    return XmlDocument(own(xmlCopyDoc(m_doc.get(), 1)));
}

// ------------------------------------------------------------ XslStylesheet

namespace {

struct ErrorSink {
    QStringList messages;
};

// Messages longer than the 2048-byte buffer are cut short by vsnprintf.
void collect(void *ctx, const char *msg, ...) {
    va_list args;
    va_start(args, msg);
    char buffer[2048];
    vsnprintf(buffer, sizeof buffer, msg, args);
    va_end(args);
    static_cast<ErrorSink *>(ctx)->messages.append(QString::fromUtf8(buffer));
}

// Built on the first call and kept for the process; it forbids reading and writing files, creating
// directories and network reads and writes, and is also made the default for libxslt.
xsltSecurityPrefsPtr lockedDownPrefs() {
    static xsltSecurityPrefsPtr prefs = [] {
        xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
        xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
        xsltSetDefaultSecurityPrefs(p);
        return p;
    }();
    return prefs;
}

// Collected libxslt messages replace libxml's message when there are any; number and line still
// come from libxml's last error, or 1 and 0.
XmlError xsltError(const ErrorSink &sink, const QString &fallback) {
    const xmlError *e = xmlGetLastError();
    XmlError err = fromXmlError(e, fallback);
    const QString collected = sink.messages.join(QString()).trimmed();
    if (!collected.isEmpty())
        err.message = collected;
    return err;
}

} // namespace

// Text that is not well-formed XML throws from parse before any XSLT work; lockedDownPrefs runs
// first so the default preferences are in place before the sheet is compiled.
XslStylesheet XslStylesheet::fromText(const QString &xsl) {
    XmlDocument doc = XmlDocument::parse(xsl);
    lockedDownPrefs();
    ErrorSink sink;
    // The handler points at the local sink, so it is set back to the silent one before returning.
    xsltSetGenericErrorFunc(&sink, collect);
    xmlResetLastError();
    // The sheet takes its own copy of the tree; ours stays with `doc`.
    xmlDocPtr copy = xmlCopyDoc(doc.raw(), 1);
    xsltStylesheetPtr sheet = xsltParseStylesheetDoc(copy);
    xsltSetGenericErrorFunc(nullptr, silentGeneric);
    // A sheet that compiled with errors counts as failure too. Once a sheet exists it owns copy
    // and frees it with itself; only when none was made is copy freed here.
    if (!sheet || sheet->errors > 0) {
        if (sheet)
            xsltFreeStylesheet(sheet);
        else
            xmlFreeDoc(copy);
        throw XmlException(xsltError(sink, QStringLiteral("The style sheet is not valid XSLT.")));
    }
    XslStylesheet out;
    out.m_sheet = std::shared_ptr<xsltStylesheet>(sheet, xsltFreeStylesheet);
    return out;
}

// Each call gets its own transform context with the restricted preferences. A null result or a
// context left in the error or stopped state, as after xsl:message with terminate="yes", counts as
// failure; output is serialised as the sheet's xsl:output asks.
QByteArray XslStylesheet::transformBytes(const XmlDocument &doc) const {
    if (!m_sheet)
        throw XmlException({1, QStringLiteral("No style sheet."), 0, {}});
    ErrorSink sink;
    xsltSetGenericErrorFunc(&sink, collect);
    xmlResetLastError();
    xsltTransformContextPtr ctxt = xsltNewTransformContext(m_sheet.get(), doc.raw());
    xsltSetCtxtSecurityPrefs(lockedDownPrefs(), ctxt);
    xmlDocPtr result = xsltApplyStylesheetUser(m_sheet.get(), doc.raw(), nullptr, nullptr, nullptr, ctxt);
    const bool failed = !result || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED;
    xsltFreeTransformContext(ctxt);
    xsltSetGenericErrorFunc(nullptr, silentGeneric);
    if (failed) {
        if (result)
            xmlFreeDoc(result);
        throw XmlException(xsltError(sink, QStringLiteral("The transformation failed.")));
    }
    xmlChar *buf = nullptr;
    int size = 0;
    xsltSaveResultToString(&buf, &size, result, m_sheet.get());
    QByteArray out(reinterpret_cast<const char *>(buf), size);
    xmlFree(buf);
    xmlFreeDoc(result);
    return out;
}

// The bytes are decoded as UTF-8.
QString XslStylesheet::transform(const XmlDocument &doc) const {
    return QString::fromUtf8(transformBytes(doc));
}
