#include "model/Xml.h"

#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <libexslt/exslt.h>
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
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
#include <optional>

namespace {

const xmlChar *X(const QByteArray &bytes) {
    return reinterpret_cast<const xmlChar *>(bytes.constData());
}
QString Q(const xmlChar *s) {
    return s ? QString::fromUtf8(reinterpret_cast<const char *>(s)) : QString();
}

QByteArray utf8(const QString &text) {
    return Xml::cleanText(text).toUtf8();
}

xmlParserInputPtr refuseEntity(const char *, const char *, xmlParserCtxtPtr) {
    return nullptr; // nothing outside the document is ever loaded
}

void silentStructured(void *, xmlErrorPtr) {}
void silentGeneric(void *, const char *, ...) {}

// libxslt reports through one handler for the whole program, so each
// thread keeps its own sink: sheets on two threads never mix their
// messages or write into the other's.
struct ErrorSink {
    QStringList messages;
};
thread_local ErrorSink *t_sink = nullptr;

void collectForThread(void *, const char *msg, ...) {
    if (!t_sink)
        return;
    va_list args;
    va_start(args, msg);
    char buffer[2048];
    vsnprintf(buffer, sizeof buffer, msg, args);
    va_end(args);
    t_sink->messages.append(QString::fromUtf8(buffer));
}

class SinkScope {
public:
    explicit SinkScope(ErrorSink &sink)
        : m_outer(t_sink) {
        t_sink = &sink;
    }
    ~SinkScope() { t_sink = m_outer; }
    SinkScope(const SinkScope &) = delete;
    SinkScope &operator=(const SinkScope &) = delete;

private:
    ErrorSink *m_outer;
};

// libxml2 and libxslt advise options of their own tools and callers, which
// the user does not have: say what the limit is instead.
QString withoutLibraryAdvice(QString message) {
    static const QList<std::pair<QRegularExpression, QString>> advice{
        {QRegularExpression(QStringLiteral("Excessive depth in document: (\\d+) use XML_PARSE_HUGE option")),
         QStringLiteral("The document is nested deeper than \\1 levels")},
        {QRegularExpression(QStringLiteral(
             "xmlParseElementChildrenContentDecl : depth (\\d+) too deep, use XML_PARSE_HUGE")),
         QStringLiteral("A content model of the document type is nested deeper than \\1 levels")},
        {QRegularExpression(
             QStringLiteral("You can adjust xsltMaxDepth \\(--maxdepth\\) in order to raise the maximum "
                            "number of nested template calls and variables/params \\(currently set "
                            "to (\\d+)\\)\\.")),
         QStringLiteral("The style sheet nests more than \\1 template calls and variables.")},
        {QRegularExpression(
             QStringLiteral("You can adjust maxTemplateVars \\(--maxvars\\) in order to raise the "
                            "maximum number of variables/params \\(currently set to (\\d+)\\)\\.")),
         QStringLiteral("The style sheet holds more than \\1 variables and parameters at a time.")},
        {QRegularExpression(QStringLiteral(",? use XML_PARSE_HUGE( option)?")), QString()},
    };
    for (const auto &[pattern, replacement] : advice)
        message.replace(pattern, replacement);
    return message;
}

XmlError fromXmlError(const xmlError *e, const QString &fallback) {
    XmlError err;
    if (!e || e->code == 0) {
        err.number = 1;
        err.message = fallback;
        return err;
    }
    err.number = e->code;
    err.message = withoutLibraryAdvice(QString::fromUtf8(e->message ? e->message : "").trimmed());
    if (err.message.isEmpty())
        err.message = fallback;
    err.line = e->line;
    const auto *node = static_cast<const xmlNode *>(e->node);
    err.node = node && node->name ? Q(node->name) : QString::number(e->int2);
    return err;
}

[[noreturn]] void throwLast(const QString &fallback) {
    throw XmlException(fromXmlError(xmlGetLastError(), fallback));
}

std::shared_ptr<xmlDoc> own(xmlDocPtr doc) {
    return std::shared_ptr<xmlDoc>(doc, xmlFreeDoc);
}

// What may rightly pass libxml2's limits: only files from outside that
// hold long texts, and only under the entity rule below.
enum class Limits { Library, Lifted };

int parseOptions(XmlDocument::Whitespace ws, Limits limits = Limits::Library) {
    int opts = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    if (ws == XmlDocument::DropBlankText)
        opts |= XML_PARSE_NOBLANKS;
    if (limits == Limits::Lifted)
        opts |= XML_PARSE_HUGE;
    return opts;
}

// Entity references are replaced by their text while a document is read,
// so that nothing stored needs a DTD to be read again. libxml2's own
// substitution (XML_PARSE_NOENT) is not used: it drops an external entity
// it may not load without a word, does not bound references in attribute
// values, and joins many references in one text in quadratic time. Here the
// parser reports each reference and its text goes through the parser's own
// text builder, within a bound on the text that entities add.
constexpr qint64 MinEntityBound = qint64(16) * 1024 * 1024;
constexpr qint64 EntityBoundFactor = 10;
constexpr int MaxEntityDepth = 40;

class EntityGuard {
public:
    EntityGuard(xmlParserCtxtPtr document, qint64 size)
        : m_document(document)
        , m_bound(std::max(EntityBoundFactor * size, MinEntityBound)) {}

    const std::optional<XmlError> &refusal() const { return m_refusal; }

    // Whoever reads with this guard, for the parser's callbacks to find.
    void *owner = nullptr;

    // Puts the text of entity `name` where the parser `ctxt` stands.
    void insert(xmlParserCtxtPtr ctxt, const xmlChar *name, int depth) {
        const xmlEntity *entity = grow(referenceBytes(name)) ? resolve(ctxt->myDoc, name, depth) : nullptr;
        for (xmlNodePtr n = entity ? entity->children : nullptr; n && !m_refusal; n = n->next) {
            if (n->type == XML_ENTITY_REF_NODE) {
                insert(ctxt, n->name, depth + 1);
            } else if (n->type == XML_TEXT_NODE) {
                const int length = xmlStrlen(n->content);
                if (length == 0)
                    continue;
                if (!fitsOneText(ctxt, length) || !grow(textBytes(ctxt, length)))
                    break;
                ctxt->sax->characters(ctxt, n->content, length);
            } else if (grow(nodeBytes(n)) && ctxt->node) {
                if (xmlNodePtr copy = xmlDocCopyNode(n, ctxt->myDoc, 1))
                    xmlAddChild(ctxt->node, copy);
                // The next text starts a node of its own.
                ctxt->nodelen = 0;
                ctxt->nodemem = 0;
            }
        }
        if (m_refusal)
            xmlStopParser(ctxt);
    }

    // The parser's lookup of general entity `name` where it is referenced.
    // In attribute values and defaults libxml2 writes out an entity's whole
    // text itself, every level of it once more, before anything of ours
    // sees it, and XML_PARSE_HUGE lifts its own bound on that: so that work
    // is counted here first, for each entity once, and a document whose
    // entities would take more is refused before they are expanded.
    xmlEntityPtr lookUp(xmlParserCtxtPtr ctxt, const xmlChar *name) {
        xmlEntityPtr entity = xmlSAX2GetEntity(ctxt, name);
        // Declaring an entity looks it up too.
        if (!entity || entity->etype != XML_INTERNAL_GENERAL_ENTITY || declaring(ctxt))
            return entity;
        if (ctxt->instate != XML_PARSER_CONTENT && !m_charged.contains(entity)) {
            m_charged.insert(entity);
            if (const std::optional<Cost> cost = costOf(ctxt->myDoc, entity, 0))
                work(cost->work);
        }
        if (m_refusal) {
            stop(ctxt);
            return nullptr;
        }
        // An entity without nodes is read again by libxml2 at each reference
        // in content, with a parser of its own, and one first expanded in
        // an attribute default then gives nothing: its text would be lost.
        // Have it read once as on a first reference; one that holds nothing
        // after that gets an empty text, which is not read again.
        if (ctxt->instate == XML_PARSER_CONTENT && entity->checked != 0 && !entity->children) {
            if (!m_readInContent.contains(entity)) {
                m_readInContent.insert(entity);
                entity->checked = 0;
            } else if (xmlNodePtr nothing =
                           xmlNewDocText(entity->doc, reinterpret_cast<const xmlChar *>(""))) {
                nothing->parent = reinterpret_cast<xmlNodePtr>(entity);
                entity->children = entity->last = nothing;
                entity->owner = 1;
            }
        }
        return entity;
    }

    // The parser's lookup of parameter entity `name`. A reference in the
    // document type's own text is read, its text counted as work; one in
    // the text of another is refused: libxml2 2.9 reads those wrongly and
    // then takes time without bound.
    xmlEntityPtr lookUpParameter(xmlParserCtxtPtr ctxt, const xmlChar *name) {
        xmlEntityPtr entity = xmlSAX2GetParameterEntity(ctxt, name);
        // Declaring one looks it up too; in the document type's own text a
        // reference inside a declaration is refused by the parser.
        if (ctxt->inputNr == 1 && declaring(ctxt))
            return entity;
        if (ctxt->inputNr > 1)
            refuse(XML_ERR_ENTITY_PROCESSING,
                   QStringLiteral(
                       "Parameter entity '%1' is referenced inside another; such references are not read")
                       .arg(Q(name)));
        else if (entity)
            work(xmlStrlen(entity->content));
        if (m_refusal) {
            stop(ctxt);
            return nullptr;
        }
        return entity;
    }

    // Attribute values keep their references as nodes while parsing; each
    // value becomes one text here.
    void expandAttributes(xmlDocPtr doc, xmlNodePtr node) {
        for (; node && !m_refusal; node = node->next) {
            if (node->type != XML_ELEMENT_NODE)
                continue;
            for (xmlAttrPtr attr = node->properties; attr && !m_refusal; attr = attr->next)
                expandAttribute(doc, attr);
            expandAttributes(doc, node->children);
        }
    }

    // A parser of this document ran out of memory.
    bool outOfMemory = false;

private:
    // What expanding an entity in an attribute value costs: the length of
    // its text, and the bytes written to get it, each level's included.
    struct Cost {
        qint64 text = 0;
        qint64 work = 0;
    };

    static bool declaring(xmlParserCtxtPtr ctxt) {
        return ctxt->instate == XML_PARSER_ENTITY_DECL || ctxt->instate == XML_PARSER_ENTITY_VALUE;
    }

    void stop(xmlParserCtxtPtr ctxt) {
        ctxt->wellFormed = 0;
        xmlStopParser(ctxt);
    }

    // Nothing when the entity is refused (a reference that is not
    // declared, is external, or loops) or costs more than the bound.
    std::optional<Cost> costOf(xmlDocPtr doc, const xmlEntity *entity, int depth) {
        if (const auto known = m_costs.constFind(entity); known != m_costs.cend())
            return *known;
        if (m_open.contains(entity)) {
            refuse(XML_ERR_ENTITY_LOOP, QStringLiteral("Detected an entity reference loop"));
            return std::nullopt;
        }
        m_open.insert(entity);
        Cost cost;
        for (const xmlChar *c = entity->content; c && *c && !m_refusal; ++c) {
            ++cost.text;
            ++cost.work;
            const xmlChar *end = *c == '&' && c[1] != '#' ? xmlStrchr(c, ';') : nullptr;
            if (!end)
                continue;
            const QByteArray name(reinterpret_cast<const char *>(c + 1), end - c - 1);
            if (xmlGetPredefinedEntity(X(name)))
                continue;
            const xmlEntity *referenced = resolve(doc, X(name), depth + 1);
            const std::optional<Cost> inner = referenced ? costOf(doc, referenced, depth + 1) : std::nullopt;
            if (!inner)
                break;
            // Its text is written out at its level and copied into ours.
            cost.text = std::min(cost.text + inner->text, m_bound + 1);
            cost.work = std::min(cost.work + inner->work + inner->text, m_bound + 1);
            if (cost.work > m_bound)
                work(cost.work);
            c = end;
        }
        m_open.remove(entity);
        if (m_refusal)
            return std::nullopt;
        m_costs.insert(entity, cost);
        return cost;
    }

    void work(qint64 bytes) {
        m_work += bytes;
        if (m_work > m_bound)
            refuse(XML_ERR_ENTITY_LOOP, boundText());
    }

    QString boundText() const {
        return QStringLiteral("The document's entities add more than %1 bytes to it "
                              "(ten times its size, or 16 MiB when that is more)")
            .arg(m_bound);
    }

    const xmlEntity *resolve(xmlDocPtr doc, const xmlChar *name, int depth) {
        const xmlEntity *entity = xmlGetDocEntity(doc, name);
        if (!entity)
            refuse(XML_ERR_UNDECLARED_ENTITY, QStringLiteral("Entity '%1' not defined").arg(Q(name)));
        else if (entity->etype != XML_INTERNAL_GENERAL_ENTITY)
            refuse(
                XML_ERR_ENTITY_IS_EXTERNAL,
                QStringLiteral("Entity '%1' is external; nothing outside the document is read").arg(Q(name)));
        else if (depth > MaxEntityDepth)
            refuse(XML_ERR_ENTITY_LOOP, QStringLiteral("Detected an entity reference loop"));
        return m_refusal ? nullptr : entity;
    }

    void expandAttribute(xmlDocPtr doc, xmlAttrPtr attr) {
        bool referenced = false;
        for (xmlNodePtr c = attr->children; c; c = c->next)
            referenced = referenced || c->type == XML_ENTITY_REF_NODE;
        if (!referenced)
            return;
        m_attributeAt = attr->parent;
        QByteArray value;
        for (xmlNodePtr c = attr->children; c && !m_refusal; c = c->next) {
            if (c->type == XML_ENTITY_REF_NODE)
                appendEntityText(value, resolve(doc, c->name, 0), doc, 1);
            else if (c->content)
                value.append(reinterpret_cast<const char *>(c->content));
        }
        if (m_refusal)
            return;
        xmlNodePtr text = xmlNewDocTextLen(doc, X(value), int(value.size()));
        xmlFreeNodeList(attr->children);
        text->parent = reinterpret_cast<xmlNodePtr>(attr);
        attr->children = text;
        attr->last = text;
    }

    // An entity in an attribute value holds text and references only.
    void appendEntityText(QByteArray &value, const xmlEntity *entity, xmlDocPtr doc, int depth) {
        if (!entity || !grow(referenceBytes(entity->name)))
            return;
        for (xmlNodePtr n = entity->children; n && !m_refusal; n = n->next) {
            if (n->type == XML_ENTITY_REF_NODE) {
                appendEntityText(value, resolve(doc, n->name, depth), doc, depth + 1);
                continue;
            }
            const qsizetype from = value.size();
            const int length = xmlStrlen(n->content);
            if (!grow(std::max(length, 1)))
                return;
            value.append(reinterpret_cast<const char *>(n->content), length);
            // An entity's white space in an attribute value is read as blanks.
            for (qsizetype i = from; i < value.size(); ++i)
                if (value[i] == '\t' || value[i] == '\n' || value[i] == '\r')
                    value[i] = ' ';
        }
    }

    bool grow(qint64 bytes) {
        m_added += bytes;
        if (m_added > m_bound)
            refuse(XML_ERR_ENTITY_LOOP, boundText());
        return !m_refusal;
    }

    // Without XML_PARSE_HUGE libxml2 stops at a longer text and then reports
    // something else; say what happened instead.
    bool fitsOneText(xmlParserCtxtPtr ctxt, int length) {
        const xmlNode *last = ctxt->node ? ctxt->node->last : nullptr;
        const qint64 joined = (last && last->type == XML_TEXT_NODE && ctxt->nodemem != 0) ? ctxt->nodelen : 0;
        if (joined + length > XML_MAX_TEXT_LENGTH && !(ctxt->options & XML_PARSE_HUGE))
            refuse(XML_ERR_ENTITY_LOOP,
                   QStringLiteral("The document's entities make one of its texts longer than %1 bytes")
                       .arg(XML_MAX_TEXT_LENGTH));
        return !m_refusal;
    }

    // What a copy of the node adds to the document in memory: the nodes
    // themselves, not only their text, or entities of many empty elements
    // would fill the memory within the bound.
    static qint64 nodeBytes(const xmlNode *node) {
        qint64 bytes = qint64(sizeof(xmlNode)) + xmlStrlen(node->content);
        if (node->type != XML_ELEMENT_NODE)
            return bytes;
        for (const xmlAttr *attr = node->properties; attr; attr = attr->next)
            bytes += qint64(sizeof(xmlAttr) + sizeof(xmlNode)) +
                     (attr->children ? xmlStrlen(attr->children->content) : 0);
        for (const xmlNode *child = node->children; child; child = child->next)
            bytes += nodeBytes(child);
        return bytes;
    }

    // A text that does not join the one before it is a node of its own.
    static qint64 textBytes(xmlParserCtxtPtr ctxt, int length) {
        const xmlNode *last = ctxt->node ? ctxt->node->last : nullptr;
        return length + (last && last->type == XML_TEXT_NODE ? 0 : qint64(sizeof(xmlNode)));
    }

    // A reference costs its own text at least, or references to empty
    // entities would cost time without bound.
    static qint64 referenceBytes(const xmlChar *name) { return xmlStrlen(name) + 2; }

    void refuse(int number, const QString &message) {
        if (m_refusal)
            return;
        // Where the parser stands, or the element whose attribute is expanded.
        const xmlNode *at = m_attributeAt ? m_attributeAt : m_document->node;
        const long line =
            m_attributeAt ? xmlGetLineNo(m_attributeAt) : (m_document->input ? m_document->input->line : 0);
        m_refusal = XmlError{
            .number = number, .message = message, .line = int(line), .node = at ? Q(at->name) : QString()};
        if (!m_attributeAt)
            xmlStopParser(m_document);
    }

    xmlParserCtxtPtr m_document; // entity texts are parsed by parsers of their own
    const xmlNode *m_attributeAt = nullptr;
    qint64 m_bound;
    qint64 m_added = 0; // to the tree
    qint64 m_work = 0;  // by libxml2's own expansion
    QHash<const xmlEntity *, Cost> m_costs;
    QSet<const xmlEntity *> m_charged;
    QSet<const xmlEntity *> m_readInContent;
    QSet<const xmlEntity *> m_open;
    std::optional<XmlError> m_refusal;
};

// The parser's report of an entity reference in content, in place of the
// tree builder's, which would keep the reference as a node.
void insertEntity(void *ctx, const xmlChar *name) {
    auto *ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    // Parsers of entity texts share the document parser's private data.
    if (auto *guard = static_cast<EntityGuard *>(ctxt->_private))
        guard->insert(ctxt, name, 0);
    else
        xmlSAX2Reference(ctx, name);
}

EntityGuard *guardOf(void *ctx) {
    auto *ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    return ctxt ? static_cast<EntityGuard *>(ctxt->_private) : nullptr;
}

xmlEntityPtr lookUpEntity(void *ctx, const xmlChar *name) {
    EntityGuard *guard = guardOf(ctx);
    return guard ? guard->lookUp(static_cast<xmlParserCtxtPtr>(ctx), name) : xmlSAX2GetEntity(ctx, name);
}

xmlEntityPtr lookUpParameterEntity(void *ctx, const xmlChar *name) {
    EntityGuard *guard = guardOf(ctx);
    return guard ? guard->lookUpParameter(static_cast<xmlParserCtxtPtr>(ctx), name)
                 : xmlSAX2GetParameterEntity(ctx, name);
}

// Whatever the parser reports after running out of memory (a tag not
// closed, say), that is what stopped it.
void noteError(void *ctx, xmlErrorPtr error) {
    if (EntityGuard *guard = guardOf(ctx); guard && error && error->code == XML_ERR_NO_MEMORY)
        guard->outOfMemory = true;
}

// The guard's parts of a parser's callbacks.
void guardHandler(xmlSAXHandler &sax) {
    sax.reference = insertEntity;
    sax.getEntity = lookUpEntity;
    sax.getParameterEntity = lookUpParameterEntity;
    sax.serror = noteError;
}

// The parser's own error, or what the entity rule refused.
XmlError parseFailure(xmlParserCtxtPtr ctxt, const EntityGuard &entities) {
    if (entities.refusal())
        return *entities.refusal();
    const xmlError *e = xmlCtxtGetLastError(ctxt);
    if (!e || !e->code)
        e = xmlGetLastError();
    if (entities.outOfMemory || (e && e->code == XML_ERR_NO_MEMORY))
        return {.number = XML_ERR_NO_MEMORY,
                .message = QStringLiteral("Out of memory."),
                .line = e ? e->line : 0};
    return fromXmlError(e, QStringLiteral("The text is not well-formed XML."));
}

std::shared_ptr<xmlDoc> parseMemory(const QByteArray &bytes, const char *encoding, XmlDocument::Whitespace ws,
                                    Limits limits = Limits::Library) {
    Xml::initialise();
    xmlResetLastError();
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        throw XmlException({.number = 1, .message = QStringLiteral("Out of memory.")});
    EntityGuard entities(ctxt, bytes.size());
    ctxt->_private = &entities;
    guardHandler(*ctxt->sax);
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.constData(), int(bytes.size()), nullptr, encoding,
                                      parseOptions(ws, limits));
    // Without a document type no reference can have passed the parser.
    if (doc && ctxt->wellFormed && (doc->intSubset || doc->extSubset))
        entities.expandAttributes(doc, doc->children);
    const bool failed = !doc || !ctxt->wellFormed || entities.refusal();
    const XmlError err = failed ? parseFailure(ctxt, entities) : XmlError();
    xmlFreeParserCtxt(ctxt);
    if (failed) {
        if (doc)
            xmlFreeDoc(doc);
        throw XmlException(err);
    }
    return own(doc);
}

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

QString XmlError::shortText() const {
    return QStringLiteral("%1: %2").arg(number).arg(message);
}

XmlException::XmlException(XmlError error)
    : m_error(std::move(error))
    , m_what(m_error.longText().toUtf8()) {}

namespace Xml {

void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(refuseEntity);
        // libxml2's handlers belong to each thread: this one's, and the
        // default for threads that have not used the library yet.
        xmlSetStructuredErrorFunc(nullptr, silentStructured);
        xmlSetGenericErrorFunc(nullptr, silentGeneric);
        xmlThrDefSetStructuredErrorFunc(nullptr, silentStructured);
        xmlThrDefSetGenericErrorFunc(nullptr, silentGeneric);
        xsltSetGenericErrorFunc(nullptr, collectForThread);
        exsltRegisterAll();
    });
}

StoredLimit passedStoredLimit(const XmlNode &root, qsizetype bytes) {
    // libxml2 reads a name's prefix and local part each up to the limit.
    const auto tooLong = [](const xmlChar *name, const xmlNs *ns) {
        return xmlStrlen(name) > MaxStoredNameBytes || (ns && xmlStrlen(ns->prefix) > MaxStoredNameBytes);
    };
    const xmlNode *top = root.raw();
    int depth = 1;
    for (const xmlNode *node = top; node;) {
        if (node->type == XML_ELEMENT_NODE) {
            if (depth > MaxStoredDepth)
                return StoredLimit::Depth;
            if (tooLong(node->name, node->ns))
                return StoredLimit::NameLength;
            for (const xmlAttr *attr = node->properties; attr; attr = attr->next)
                if (tooLong(attr->name, attr->ns))
                    return StoredLimit::NameLength;
            for (const xmlNs *ns = node->nsDef; ns; ns = ns->next)
                if (xmlStrlen(ns->prefix) > MaxStoredNameBytes)
                    return StoredLimit::NameLength;
            if (node->children) {
                node = node->children;
                ++depth;
                continue;
            }
        } else if (node->type == XML_PI_NODE && tooLong(node->name, nullptr)) {
            return StoredLimit::NameLength;
        }
        while (node != top && !node->next) {
            node = node->parent;
            --depth;
        }
        node = node == top ? nullptr : node->next;
    }
    return bytes > MaxStoredBytes ? StoredLimit::Size : StoredLimit::None;
}

QString cleanText(const QString &text) {
    // Most texts hold nothing to replace: find that out without copying.
    qsizetype clean = 0;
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

bool XmlNode::isText() const {
    return m_node && (m_node->type == XML_TEXT_NODE || m_node->type == XML_CDATA_SECTION_NODE);
}

QString XmlNode::name() const {
    if (!m_node)
        return {};
    if (isText())
        return QStringLiteral("#text");
    return Q(m_node->name);
}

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
    const QByteArray view = valueView();
    return QByteArray(view.constData(), view.size());
}

QByteArray XmlNode::valueView() const {
    if (!m_node || !isText() || !m_node->content)
        return {};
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
    auto *content = static_cast<xmlChar *>(xmlMalloc(size_t(length) + 1));
    xmlNodePtr text = content ? xmlNewDocText(m_doc.get(), nullptr) : nullptr;
    if (!text) {
        xmlFree(content);
        return {};
    }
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

namespace {

int writeToDevice(void *device, const char *bytes, int length) {
    auto *out = static_cast<QIODevice *>(device);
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
    xmlOutputBufferPtr out = xmlOutputBufferCreateIO(writeToDevice, nullptr, &device, nullptr);
    if (!out)
        return false;
    // As a whole document is written: attributes keep their UTF-8 rather
    // than becoming character references.
    const xmlChar *encoding = m_doc->encoding;
    m_doc->encoding = reinterpret_cast<const xmlChar *>("UTF-8");
    xmlNodeDumpOutput(out, m_doc.get(), m_node, 0, 0, "UTF-8");
    m_doc->encoding = encoding;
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
    return XmlDocument(parseMemory(Xml::cleanText(text).toUtf8(), "UTF-8", ws));
}

XmlDocument XmlDocument::parseBytes(const QByteArray &bytes, Whitespace ws) {
    return XmlDocument(parseMemory(bytes, nullptr, ws));
}

XmlDocument XmlDocument::parseUtf8(const QByteArray &bytes, Whitespace ws) {
    return XmlDocument(parseMemory(bytes, "UTF-8", ws));
}

XmlDocument XmlDocument::parseLarge(const QByteArray &bytes, Whitespace ws) {
    return XmlDocument(parseMemory(bytes, nullptr, ws, Limits::Lifted));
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
    return wrap(xmlDocCopyNode(node.m_node, m_doc.get(), deep ? 1 : 0));
}

QList<XmlNode> XmlDocument::xpath(const QString &query) const {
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
    xmlChar *s = xmlXPathCastToString(result);
    const QString out = Q(s);
    xmlFree(s);
    xmlXPathFreeObject(result);
    return out;
}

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

XmlDocument XmlDocument::clone() const {
    return XmlDocument(own(xmlCopyDoc(m_doc.get(), 1)));
}

void XmlDocument::removeDocumentType() {
    for (xmlDtdPtr dtd : {m_doc->intSubset, m_doc->extSubset}) {
        if (!dtd)
            continue;
        xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(dtd));
        xmlFreeDtd(dtd);
    }
    m_doc->intSubset = nullptr;
    m_doc->extSubset = nullptr;
}

// -------------------------------------------------------- XmlElementStream

namespace {

// Read in pieces of this size: the parser's buffer, not the file, bounds
// the memory of reading.
constexpr qint64 StreamChunk = qint64(1) << 20;

void dropNode(xmlNodePtr node) {
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

} // namespace

struct XmlElementStream::Private {
    // Whether the text the parser stands in is kept: all text, unless
    // keepTextOnlyIn named the elements it is kept in.
    static bool keepsText(xmlParserCtxtPtr parser) {
        auto *entities = static_cast<EntityGuard *>(parser->_private);
        const auto *self = entities ? static_cast<const Private *>(entities->owner) : nullptr;
        if (!self || self->keptText.isEmpty() || parser != self->ctxt)
            return true;
        if (parser->nodeNr <= self->keptTextDepth)
            return false;
        const xmlChar *name = parser->nodeTab[self->keptTextDepth]->name;
        return std::any_of(self->keptText.cbegin(), self->keptText.cend(),
                           [&](const QByteArray &element) { return xmlStrEqual(name, X(element)); });
    }
    static void characters(void *ctx, const xmlChar *text, int length) {
        if (keepsText(static_cast<xmlParserCtxtPtr>(ctx)))
            xmlSAX2Characters(ctx, text, length);
    }
    static void cdata(void *ctx, const xmlChar *text, int length) {
        if (keepsText(static_cast<xmlParserCtxtPtr>(ctx)))
            xmlSAX2CDataBlock(ctx, text, length);
    }

    QFile file;
    XmlDocument::Whitespace whitespace = XmlDocument::KeepWhitespace;
    XmlElementStream::Nodes nodes = XmlElementStream::Elements;
    QByteArray chunk;
    QList<QByteArray> keptText;
    int keptTextDepth = 2;
    xmlSAXHandler sax;
    xmlParserCtxtPtr ctxt = nullptr;
    std::unique_ptr<EntityGuard> entities;
    // Hands out nodes of the parser's document, which the stream owns.
    std::shared_ptr<xmlDoc> view;
    QList<xmlNodePtr> ready;
    xmlNodePtr handedOut = nullptr;
    QList<xmlNodePtr> keptNodes; // for document(), in file order
    bool finished = false;

    [[noreturn]] void fail(const XmlError &error) {
        finished = true;
        throw XmlException(error);
    }

    void failIfRefused() {
        if (entities->refusal() || !ctxt->wellFormed)
            fail(parseFailure(ctxt, *entities));
    }

    // Moves the nodes under the root that the parser has finished to
    // `ready`, and frees those that are not handed out. An element still
    // open, and a text the parser may still add to, stay.
    void collect(bool all) {
        xmlDocPtr doc = ctxt->myDoc;
        xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
        if (!root)
            return;
        const xmlNode *open = !all && ctxt->nodeNr >= 2 ? ctxt->nodeTab[1] : nullptr;
        for (xmlNodePtr child = root->children; child;) {
            xmlNodePtr next = child->next;
            if (child == open || (!all && !next && child->type != XML_ELEMENT_NODE))
                break;
            if (child->type != XML_ELEMENT_NODE && nodes == XmlElementStream::Elements) {
                dropNode(child);
            } else {
                xmlUnlinkNode(child);
                ready.append(child);
                if (child->type == XML_ELEMENT_NODE && (doc->intSubset || doc->extSubset))
                    entities->expandAttributes(doc, child);
                failIfRefused();
            }
            child = next;
        }
    }

    // The parser is made with the file's first bytes, from which libxml2
    // tells UTF-16 and a byte-order mark; a declared encoding is read as
    // the parser reads it in a whole document.
    void start(const char *bytes, int length, bool last) {
        const int first = std::min(length, 4);
        ctxt = xmlCreatePushParserCtxt(&sax, nullptr, bytes, first, nullptr);
        if (!ctxt)
            fail({.number = XML_ERR_NO_MEMORY, .message = QStringLiteral("Out of memory.")});
        xmlCtxtUseOptions(ctxt, parseOptions(whitespace, Limits::Lifted));
        entities = std::make_unique<EntityGuard>(ctxt, file.size());
        entities->owner = this;
        ctxt->_private = entities.get();
        xmlParseChunk(ctxt, bytes + first, length - first, last ? 1 : 0);
    }

    void readMore() {
        // One buffer for the whole file, no larger than a small file needs.
        if (chunk.isEmpty())
            chunk = QByteArray(qsizetype(std::clamp<qint64>(file.size() + 1, 4096, StreamChunk)),
                               Qt::Uninitialized);
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0)
            fail({.number = XML_IO_EIO,
                  .message = QStringLiteral("Could not read the file: %1").arg(file.errorString())});
        const bool last = read == 0;
        if (!ctxt)
            start(chunk.constData(), int(read), last);
        else
            xmlParseChunk(ctxt, chunk.constData(), int(read), last ? 1 : 0);
        failIfRefused();
        if (last && !xmlDocGetRootElement(ctxt->myDoc))
            fail({.number = XML_ERR_DOCUMENT_EMPTY, .message = QStringLiteral("Document is empty")});
        collect(last);
        finished = last;
    }
};

XmlElementStream::XmlElementStream(const QString &path, XmlDocument::Whitespace ws, Nodes nodes)
    : d(std::make_unique<Private>()) {
    Xml::initialise();
    xmlResetLastError();
    d->whitespace = ws;
    d->nodes = nodes;
    xmlSAXVersion(&d->sax, 2);
    guardHandler(d->sax);
    d->sax.characters = Private::characters;
    d->sax.ignorableWhitespace = Private::characters;
    d->sax.cdataBlock = Private::cdata;
    d->file.setFileName(path);
    if (!d->file.open(QIODevice::ReadOnly)) {
        d->finished = true;
        d->file.setFileName(QString());
    }
}

XmlElementStream::~XmlElementStream() {
    for (xmlNodePtr node : std::as_const(d->ready))
        xmlFreeNode(node);
    for (xmlNodePtr node : std::as_const(d->keptNodes))
        xmlFreeNode(node);
    if (d->handedOut)
        xmlFreeNode(d->handedOut);
    if (d->ctxt) {
        if (d->ctxt->myDoc)
            xmlFreeDoc(d->ctxt->myDoc);
        xmlFreeParserCtxt(d->ctxt);
    }
}

XmlNode XmlElementStream::next() {
    if (d->handedOut) {
        xmlFreeNode(d->handedOut);
        d->handedOut = nullptr;
    }
    if (d->file.fileName().isEmpty())
        throw XmlException({.number = XML_IO_EACCES, .message = QStringLiteral("Could not read the file.")});
    while (d->ready.isEmpty() && !d->finished)
        d->readMore();
    if (d->ready.isEmpty())
        return {};
    if (!d->view)
        d->view = std::shared_ptr<xmlDoc>(d->ctxt->myDoc, [](xmlDocPtr) {});
    d->handedOut = d->ready.takeFirst();
    return XmlNode(d->handedOut, d->view);
}

void XmlElementStream::keep() {
    if (d->handedOut)
        d->keptNodes.append(std::exchange(d->handedOut, nullptr));
}

XmlDocument XmlElementStream::document() {
    if (!d->finished || !d->ready.isEmpty() || !d->ctxt || !d->ctxt->myDoc)
        return {};
    xmlDocPtr doc = std::exchange(d->ctxt->myDoc, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    for (xmlNodePtr node : std::as_const(d->keptNodes))
        xmlAddChild(root, node);
    d->keptNodes.clear();
    XmlDocument whole(own(doc));
    // The root's own attributes, which no node handed out carried.
    if (doc->intSubset)
        d->entities->expandAttributes(doc, root);
    if (d->entities->refusal())
        throw XmlException(*d->entities->refusal());
    return whole;
}

void XmlElementStream::keepTextOnlyIn(const QStringList &elementNames, int depth) {
    d->keptText.clear();
    for (const QString &name : elementNames)
        d->keptText.append(name.toUtf8());
    d->keptTextDepth = depth;
}

QString XmlElementStream::rootName() const {
    const xmlNode *root = d->ctxt && d->ctxt->myDoc ? xmlDocGetRootElement(d->ctxt->myDoc) : nullptr;
    return root ? Q(root->name) : QString();
}

qint64 XmlElementStream::bytesRead() const {
    return d->file.isOpen() ? d->file.pos() : 0;
}

qint64 XmlElementStream::size() const {
    return d->file.isOpen() ? d->file.size() : 0;
}

// ------------------------------------------------------------ XslStylesheet

namespace {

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

XmlError xsltError(const ErrorSink &sink, const QString &fallback) {
    const xmlError *e = xmlGetLastError();
    XmlError err = fromXmlError(e, fallback);
    const QString collected = withoutLibraryAdvice(sink.messages.join(QString()).trimmed());
    if (!collected.isEmpty())
        err.message = collected;
    return err;
}

} // namespace

XslStylesheet XslStylesheet::fromText(const QString &xsl) {
    XmlDocument doc = XmlDocument::parse(xsl);
    lockedDownPrefs();
    ErrorSink sink;
    xmlResetLastError();
    // The sheet takes its own copy of the tree; ours stays with `doc`.
    xmlDocPtr copy = xmlCopyDoc(doc.raw(), 1);
    xsltStylesheetPtr sheet = nullptr;
    {
        const SinkScope scope(sink);
        sheet = xsltParseStylesheetDoc(copy);
    }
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

QByteArray XslStylesheet::transformBytes(const XmlDocument &doc, XslStop *stop) const {
    if (!m_sheet)
        throw XmlException({.number = 1, .message = QStringLiteral("No style sheet.")});
    ErrorSink sink;
    xmlResetLastError();
    xsltTransformContextPtr ctxt = xsltNewTransformContext(m_sheet.get(), doc.raw());
    if (!ctxt)
        throw XmlException({.number = 1, .message = QStringLiteral("Out of memory.")});
    xsltSetCtxtSecurityPrefs(lockedDownPrefs(), ctxt);
    if (stop)
        stop->attach(ctxt);
    xmlDocPtr result = nullptr;
    {
        const SinkScope scope(sink);
        result = xsltApplyStylesheetUser(m_sheet.get(), doc.raw(), nullptr, nullptr, nullptr, ctxt);
    }
    if (stop)
        stop->attach(nullptr);
    const bool failed = !result || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED;
    xsltFreeTransformContext(ctxt);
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

namespace {

// What xsltStopEngine did before libxslt dropped it, and more: the engine
// looks at its state between instructions only, so a single long XPath
// expression is ended through its operation limit.
void stopRunning(xsltTransformContextPtr ctxt) {
    ctxt->state = XSLT_STATE_STOPPED;
    ctxt->opLimit = 1;
    if (ctxt->xpathCtxt)
        ctxt->xpathCtxt->opLimit = 1;
}

} // namespace

void XslStop::request() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_requested = true;
    // Written while the other thread runs: the engine reads these fields
    // again at each step, and the context stays alive while it is attached.
    if (m_running)
        stopRunning(m_running);
}

bool XslStop::requested() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_requested;
}

void XslStop::attach(_xsltTransformContext *running) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_running = running;
    if (m_running && m_requested)
        stopRunning(m_running);
}

QString XslStylesheet::transform(const XmlDocument &doc) const {
    return QString::fromUtf8(transformBytes(doc));
}
