/*
 * Replaces entity references and attribute defaults while libxml2 reads a document, within one
 * bound on what they add and a second on the work libxml2 does expanding entities itself.
 * guardHandler installs callbacks that find the EntityGuard in the parser's private data. Lookups
 * refuse undeclared, external, looping or too deep entities and charge the cost of expansion in
 * attribute values beforehand. References in content arrive at insert, which feeds entity text to
 * the parser's text builder and copies other nodes; attribute values are rewritten after parsing
 * by expandAttributes. The first refusal is kept and stops the parser, and parseFailure reports it
 * ahead of libxml2's own errors.
 */
#include "model/xml/XmlEntityGuard.h"

#include "model/xml/XmlInput.h"
#include "model/xml/XmlLibrary.h"

#include <QLocale>
#include <cstring>
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parserInternals.h>

namespace XmlLibrary {

namespace {

// Depth 0 is a reference in the document itself, so resolve allows depths 0 to 40 and refuses 41
// and beyond.
constexpr int MaxEntityDepth = 40;

} // namespace

// Charges the reference's own bytes first: for name "a", "&a;" costs 3, so even references to
// empty entities add to the bound.
void EntityGuard::insert(xmlParserCtxtPtr ctxt, const xmlChar *name, int depth) {
    const xmlEntity *entity = grow(referenceBytes(name)) ? resolve(ctxt->myDoc, name, depth) : nullptr;
    // Stops at the first refusal, including one raised in a nested insert.
    for (xmlNodePtr n = entity ? entity->children : nullptr; n && !m_refusal; n = n->next) {
        if (n->type == XML_ENTITY_REF_NODE) {
            insert(ctxt, n->name, depth + 1);
        } else if (n->type == XML_TEXT_NODE) {
            const int length = xmlStrlen(n->content);
            // Empty texts are skipped uncharged.
            if (length == 0)
                continue;
            // A text too long for one node, or past the bound, ends the walk without being
            // written.
            if (!fitsOneText(ctxt, length) || !grow(textBytes(ctxt, length)))
                break;
            // Going through the parser's characters callback lets libxml2 join this text with the
            // text next to it, as literal text would be.
            ctxt->sax->characters(ctxt, n->content, length);
        } else if (grow(nodeBytes(n)) && ctxt->node) {
            if (xmlNodePtr copy = xmlDocCopyNode(n, ctxt->myDoc, 1))
                xmlAddChild(ctxt->node, copy);
            // The next text starts a node of its own.
            ctxt->nodelen = 0;
            ctxt->nodemem = 0;
        }
    }
    // ctxt may be the parser of an entity's own text, which refuse does not stop, so it is stopped
    // here too.
    if (m_refusal)
        xmlStopParser(ctxt);
}

xmlEntityPtr EntityGuard::lookUp(xmlParserCtxtPtr ctxt, const xmlChar *name) {
    xmlEntityPtr entity = xmlSAX2GetEntity(ctxt, name);
    // Declaring an entity looks it up too.
    if (!entity || entity->etype != XML_INTERNAL_GENERAL_ENTITY || declaring(ctxt))
        return entity;
    // Its markup is read by libxml2 once this returns: counted first.
    if (!m_counted.contains(entity)) {
        // Each entity is scanned for markup once, however often it is referenced.
        m_counted.insert(entity);
        MarkupCount count;
        if (entity->content && xmlStrchr(entity->content, '<') &&
            !count.scan(reinterpret_cast<const char *>(entity->content)))
            refuse(count.refusal()->number, count.refusal()->message);
    }
    // Outside content, in attribute values and defaults, libxml2 expands the entity itself, so its
    // cost is charged as work once per entity before that happens.
    if (!m_refusal && ctxt->instate != XML_PARSER_CONTENT && !m_charged.contains(entity)) {
        m_charged.insert(entity);
        if (const std::optional<Cost> cost = costOf(ctxt->myDoc, entity, 0))
            work(cost->work);
    }
    if (m_refusal) {
        stop(ctxt);
        // A null entity keeps libxml2 from expanding anything after a refusal.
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
            // Clearing checked makes libxml2 parse the text again as on a first reference, which
            // builds the entity's nodes.
            entity->checked = 0;
        } else if (xmlNodePtr nothing = xmlNewDocText(entity->doc, reinterpret_cast<const xmlChar *>(""))) {
            // The empty text hangs under the entity and is owned by it, so later references find
            // children and are not parsed again.
            nothing->parent = reinterpret_cast<xmlNodePtr>(entity);
            entity->children = entity->last = nothing;
            entity->owner = 1;
        }
    }
    return entity;
}

xmlEntityPtr EntityGuard::lookUpParameter(xmlParserCtxtPtr ctxt, const xmlChar *name) {
    xmlEntityPtr entity = xmlSAX2GetParameterEntity(ctxt, name);
    // Declaring one looks it up too; in the document type's own text a
    // reference inside a declaration is refused by the parser.
    if (ctxt->inputNr == 1 && declaring(ctxt))
        return entity;
    // More than one input means the parser is reading the text of another entity: a reference to
    // "%a;" met while reading "%b;" is refused.
    if (ctxt->inputNr > 1)
        refuse(
            XML_ERR_ENTITY_PROCESSING,
            QStringLiteral("Parameter entity '%1' is referenced inside another; such references are not read")
                .arg(Q(name)));
    else if (entity)
        work(xmlStrlen(entity->content));
    if (m_refusal) {
        stop(ctxt);
        return nullptr;
    }
    return entity;
}

void EntityGuard::expandAttributes(xmlDocPtr doc, xmlNodePtr node) {
    // Walks siblings and their descendants depth first, stopping at the first refusal.
    for (; node && !m_refusal; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        for (xmlAttrPtr attr = node->properties; attr && !m_refusal; attr = attr->next)
            expandAttribute(doc, attr);
        expandAttributes(doc, node->children);
    }
}

void EntityGuard::declareAttribute(xmlParserCtxtPtr ctxt, const xmlChar *element) {
    // Counts by element name, so declaring the same attribute twice counts twice.
    if (++m_declared[Q(element)] > Xml::MaxAttributes) {
        refuse(XML_ERR_USER_STOP, QStringLiteral("The document type declares more than %1 attributes of the "
                                                 "element '%2', more than the program reads")
                                      .arg(Xml::MaxAttributes)
                                      .arg(Q(element)));
        stop(ctxt);
    }
}

// `attributes` holds five pointers per attribute, as in libxml2's startElementNs: name, prefix,
// namespace, and the start and end of the value.
bool EntityGuard::addDefaults(const xmlChar **attributes, int count) {
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i)
        bytes += qint64(sizeof(xmlAttr) + sizeof(xmlNode)) + (attributes[5 * i + 4] - attributes[5 * i + 3]);
    // Shares m_added with grow, so defaults and entity text draw on one bound.
    m_added += bytes;
    if (m_added > Xml::MaxEntityBytes)
        refuse(XML_ERR_ENTITY_LOOP,
               QStringLiteral("The document type's attribute defaults add more than %1 bytes to the document")
                   .arg(Xml::MaxEntityBytes));
    return !m_refusal;
}

bool EntityGuard::declaring(xmlParserCtxtPtr ctxt) {
    return ctxt->instate == XML_PARSER_ENTITY_DECL || ctxt->instate == XML_PARSER_ENTITY_VALUE;
}

void EntityGuard::stop(xmlParserCtxtPtr ctxt) {
    // Marking the document not well-formed makes the parse fail even where libxml2 would otherwise
    // report success.
    ctxt->wellFormed = 0;
    xmlStopParser(ctxt);
}

std::optional<EntityGuard::Cost> EntityGuard::costOf(xmlDocPtr doc, const xmlEntity *entity, int depth) {
    // Costs are kept per entity, so an entity referenced many times is walked once.
    if (const auto known = m_costs.constFind(entity); known != m_costs.cend())
        return *known;
    // m_open holds the entities on the current path of references, so meeting one again is a loop.
    if (m_open.contains(entity)) {
        refuse(XML_ERR_ENTITY_LOOP, QStringLiteral("Detected an entity reference loop"));
        return std::nullopt;
    }
    m_open.insert(entity);
    Cost cost;
    // Each byte costs one of text and one of work; for a reference, its '&' is counted and the
    // rest is skipped by jumping to ';'.
    for (const xmlChar *c = entity->content; c && *c && !m_refusal; ++c) {
        ++cost.text;
        ++cost.work;
        // Character references ("&#...") are counted as plain bytes and not resolved.
        const xmlChar *end = *c == '&' && c[1] != '#' ? xmlStrchr(c, ';') : nullptr;
        if (!end)
            continue;
        const QByteArray name(reinterpret_cast<const char *>(c + 1), end - c - 1);
        // Predefined entities such as amp are counted as their raw bytes.
        if (xmlGetPredefinedEntity(X(name)))
            continue;
        const xmlEntity *referenced = resolve(doc, X(name), depth + 1);
        const std::optional<Cost> inner = referenced ? costOf(doc, referenced, depth + 1) : std::nullopt;
        // No inner cost means resolve or the inner costOf refused, so the refusal ends the scan.
        if (!inner)
            break;
        // Its text is written out at its level and copied into ours.
        cost.text = std::min(cost.text + inner->text, Xml::MaxEntityBytes + 1);
        cost.work = std::min(cost.work + inner->work + inner->text, Xml::MaxEntityBytes + 1);
        if (cost.work > Xml::MaxEntityBytes)
            work(cost.work);
        c = end;
    }
    m_open.remove(entity);
    if (m_refusal)
        return std::nullopt;
    m_costs.insert(entity, cost);
    return cost;
}

void EntityGuard::work(qint64 bytes) {
    // m_work is kept apart from m_added: it counts libxml2's own writing, not what reaches the
    // tree.
    m_work += bytes;
    if (m_work > Xml::MaxEntityBytes)
        refuse(XML_ERR_ENTITY_LOOP, boundText());
}

QString EntityGuard::boundText() {
    return QStringLiteral("The document's entities add more than %1 bytes to it").arg(Xml::MaxEntityBytes);
}

const xmlEntity *EntityGuard::resolve(xmlDocPtr doc, const xmlChar *name, int depth) {
    const xmlEntity *entity = xmlGetDocEntity(doc, name);
    if (!entity)
        refuse(XML_ERR_UNDECLARED_ENTITY, QStringLiteral("Entity '%1' not defined").arg(Q(name)));
    else if (entity->etype != XML_INTERNAL_GENERAL_ENTITY)
        refuse(XML_ERR_ENTITY_IS_EXTERNAL,
               QStringLiteral("Entity '%1' is external; nothing outside the document is read").arg(Q(name)));
    else if (depth > MaxEntityDepth)
        refuse(XML_ERR_ENTITY_LOOP,
               QStringLiteral("The document's entities are nested more than %1 levels deep")
                   .arg(MaxEntityDepth));
    // Returns null only after a refusal, so callers that get null need not refuse again.
    return m_refusal ? nullptr : entity;
}

void EntityGuard::expandAttribute(xmlDocPtr doc, xmlAttrPtr attr) {
    // A value without references is left as libxml2 built it.
    bool referenced = false;
    for (xmlNodePtr c = attr->children; c; c = c->next)
        referenced = referenced || c->type == XML_ENTITY_REF_NODE;
    if (!referenced)
        return;
    // While set, refusals report this element and its line and leave the parser running.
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
    // The whole value becomes one text node in place of the old text and reference nodes, which
    // are freed.
    xmlNodePtr text = xmlNewDocTextLen(doc, X(value), int(value.size()));
    xmlFreeNodeList(attr->children);
    text->parent = reinterpret_cast<xmlNodePtr>(attr);
    attr->children = text;
    attr->last = text;
}

void EntityGuard::appendEntityText(QByteArray &value, const xmlEntity *entity, xmlDocPtr doc, int depth) {
    // A null entity means resolve refused; each reference also costs its own bytes, as in insert.
    if (!entity || !grow(referenceBytes(entity->name)))
        return;
    for (xmlNodePtr n = entity->children; n && !m_refusal; n = n->next) {
        if (n->type == XML_ENTITY_REF_NODE) {
            appendEntityText(value, resolve(doc, n->name, depth), doc, depth + 1);
            continue;
        }
        const qsizetype from = value.size();
        const int length = xmlStrlen(n->content);
        // Each text costs at least one byte, so empty texts still count toward the bound.
        if (!grow(std::max(length, 1)))
            return;
        value.append(reinterpret_cast<const char *>(n->content), length);
        // An entity's white space in an attribute value is read as blanks.
        for (qsizetype i = from; i < value.size(); ++i)
            if (value[i] == '\t' || value[i] == '\n' || value[i] == '\r')
                value[i] = ' ';
    }
}

bool EntityGuard::grow(qint64 bytes) {
    // All tree growth from entities and defaults is charged here; once refused, it returns false
    // for every later call.
    m_added += bytes;
    if (m_added > Xml::MaxEntityBytes)
        refuse(XML_ERR_ENTITY_LOOP, boundText());
    return !m_refusal;
}

bool EntityGuard::fitsOneText(xmlParserCtxtPtr ctxt, int length) {
    const xmlNode *last = ctxt->node ? ctxt->node->last : nullptr;
    // The earlier text counts only while the parser is still appending to it, that is, the current
    // node's last child is text and nodemem is not zero.
    const qint64 joined = (last && last->type == XML_TEXT_NODE && ctxt->nodemem != 0) ? ctxt->nodelen : 0;
    // XML_PARSE_HUGE lifts libxml2's limit, and then no check is made here.
    if (joined + length > XML_MAX_TEXT_LENGTH && !(ctxt->options & XML_PARSE_HUGE))
        refuse(XML_ERR_ENTITY_LOOP,
               QStringLiteral("The document's entities make one of its texts longer than %1 bytes")
                   .arg(XML_MAX_TEXT_LENGTH));
    return !m_refusal;
}

qint64 EntityGuard::nodeBytes(const xmlNode *node) {
    // Counts the node itself and its content; an element adds its attributes and children
    // recursively.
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

qint64 EntityGuard::textBytes(xmlParserCtxtPtr ctxt, int length) {
    const xmlNode *last = ctxt->node ? ctxt->node->last : nullptr;
    // A length of 5 that joins the previous text costs 5; otherwise it costs 5 plus one node.
    return length + (last && last->type == XML_TEXT_NODE ? 0 : qint64(sizeof(xmlNode)));
}

void EntityGuard::refuse(int number, const QString &message) {
    // Only the first refusal is kept; later ones are dropped.
    if (m_refusal)
        return;
    // Where the parser stands, or the element whose attribute is expanded.
    const xmlNode *at = m_attributeAt ? m_attributeAt : m_document->node;
    const long line =
        m_attributeAt ? xmlGetLineNo(m_attributeAt) : (m_document->input ? m_document->input->line : 0);
    m_refusal = XmlError{
        .number = number, .message = message, .line = int(line), .node = at ? Q(at->name) : QString()};
    // During attribute expansion the parser is not stopped here.
    if (!m_attributeAt)
        xmlStopParser(m_document);
}

namespace {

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
    // A null context gives no guard, so callers fall back to libxml2's own handlers.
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
// closed, say), that is what stopped it. A text past libxml2's limit is
// told as memory that ran out, and the parser then goes on as if the
// document were whole: it is a limit, and a failure.
void noteError(void *ctx, xmlErrorPtr error) {
    EntityGuard *guard = guardOf(ctx);
    if (!guard || !error)
        return;
    // The oversize-text case is recognised only by its message text.
    const bool hugeText =
        error->code == XML_ERR_NO_MEMORY && error->message && std::strstr(error->message, "huge text node");
    // Running out of memory is only flagged; parseFailure reports it ahead of any fatal error.
    if (error->code == XML_ERR_NO_MEMORY && !hugeText)
        guard->outOfMemory = true;
    else if (!guard->firstFatal && (error->level == XML_ERR_FATAL || hugeText))
        guard->firstFatal = fromXmlError(error, QStringLiteral("The text is not well-formed XML."));
}

void declareAttribute(void *ctx, const xmlChar *element, const xmlChar *name, int type, int def,
                      const xmlChar *defaultValue, xmlEnumerationPtr tree) {
    // The declaration is recorded by libxml2 first and counted afterwards.
    xmlSAX2AttributeDecl(ctx, element, name, type, def, defaultValue, tree);
    if (EntityGuard *guard = guardOf(ctx))
        guard->declareAttribute(static_cast<xmlParserCtxtPtr>(ctx), element);
}

} // namespace

void startGuardedElement(void *ctx, const xmlChar *localName, const xmlChar *prefix, const xmlChar *uri,
                         int namespaceCount, const xmlChar **namespaces, int attributeCount, int defaulted,
                         const xmlChar **attributes) {
    EntityGuard *guard = guardOf(ctx);
    // libxml2 puts the defaulted attributes last, so they start five pointers times the number
    // given explicitly into the array.
    if (defaulted > 0 && guard &&
        !guard->addDefaults(attributes + 5 * (attributeCount - defaulted), defaulted)) {
        // The element stays, for the tree to stay whole, without them.
        attributeCount -= defaulted;
        defaulted = 0;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
    }
    xmlSAX2StartElementNs(ctx, localName, prefix, uri, namespaceCount, namespaces, attributeCount, defaulted,
                          attributes);
}

// Only these callbacks are replaced; the rest of `sax` is left as the caller set it.
void guardHandler(xmlSAXHandler &sax) {
    sax.reference = insertEntity;
    sax.getEntity = lookUpEntity;
    sax.getParameterEntity = lookUpParameterEntity;
    sax.attributeDecl = declareAttribute;
    sax.startElementNs = startGuardedElement;
    sax.externalSubset = nullptr;
    sax.serror = noteError;
}

XmlError parseFailure(xmlParserCtxtPtr ctxt, const EntityGuard &entities) {
    // Order: a refusal, then running out of memory, then the first fatal error, then libxml2's
    // last error.
    if (entities.refusal())
        return *entities.refusal();
    const xmlError *e = xmlCtxtGetLastError(ctxt);
    // A context error with code 0 is treated as none and the global last error is used.
    if (!e || !e->code)
        e = xmlGetLastError();
    if (entities.outOfMemory)
        return {.number = XML_ERR_NO_MEMORY,
                .message = QStringLiteral("Out of memory."),
                .line = e ? e->line : 0};
    if (entities.firstFatal)
        return *entities.firstFatal;
    return fromXmlError(e, QStringLiteral("The text is not well-formed XML."));
}

} // namespace XmlLibrary

namespace Xml {

StoredLimit passedStoredLimit(const XmlNode &root, qsizetype bytes) {
    // libxml2 reads a name's prefix and local part each up to the limit.
    const auto tooLong = [](const xmlChar *name, const xmlNs *ns) {
        return xmlStrlen(name) > MaxStoredNameBytes || (ns && xmlStrlen(ns->prefix) > MaxStoredNameBytes);
    };
    const xmlNode *top = root.raw();
    // The top element is at depth 1; depth rises only on descending into an element's children.
    int depth = 1;
    // Walks the tree in document order without recursion; the top's own siblings are not visited.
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
        // Climbs until a node has a next sibling or the top is reached.
        while (node != top && !node->next) {
            node = node->parent;
            --depth;
        }
        node = node == top ? nullptr : node->next;
    }
    // Size is checked only after the walk, so depth and name limits are reported before it.
    return bytes > MaxStoredBytes ? StoredLimit::Size : StoredLimit::None;
}

QString storedLimitText(StoredLimit limit) {
    // The English locale groups digits in the byte counts; the depth is written without grouping.
    const QLocale numbers(QLocale::English);
    switch (limit) {
    case StoredLimit::Depth:
        return QStringLiteral("is nested deeper than %1 levels").arg(MaxStoredDepth);
    case StoredLimit::NameLength:
        return QStringLiteral("holds a name longer than %1 bytes").arg(numbers.toString(MaxStoredNameBytes));
    // Size, and also None, take this text.
    default:
        return QStringLiteral("is longer than %1 bytes").arg(numbers.toString(MaxStoredBytes));
    }
}

} // namespace Xml
