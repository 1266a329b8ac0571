#pragma once

// The entity rule every reader of a document from outside holds to
// (model/xml/XmlEntityGuard.cpp): entity references replaced by their text
// within a bound on what they add, attribute defaults charged the same, and
// a refusal that says why. Used by the readers of model/xml/Xml.cpp and
// model/xml/XmlStream.cpp alone.

#include "model/xml/Xml.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <libxml/parser.h>
#include <optional>

namespace XmlLibrary {

// Entity references are replaced by their text while a document is read,
// so that nothing stored needs a DTD to be read again. libxml2's own
// substitution (XML_PARSE_NOENT) is not used: it drops an external entity
// it may not load without a word, does not bound references in attribute
// values, and joins many references in one text in quadratic time. Here the
// parser reports each reference and its text goes through the parser's own
// text builder, within a bound on the text that entities add.
class EntityGuard {
public:
    explicit EntityGuard(xmlParserCtxtPtr document)
        : m_document(document) {}

    const std::optional<XmlError> &refusal() const { return m_refusal; }

    // Whoever reads with this guard, for the parser's callbacks to find.
    void *owner = nullptr;

    // Puts the text of entity `name` where the parser `ctxt` stands.
    void insert(xmlParserCtxtPtr ctxt, const xmlChar *name, int depth);

    // The parser's lookup of general entity `name` where it is referenced.
    // In attribute values and defaults libxml2 writes out an entity's whole
    // text itself, every level of it once more, before anything of ours
    // sees it, and XML_PARSE_HUGE lifts its own bound on that: so that work
    // is counted here first, for each entity once, and a document whose
    // entities would take more is refused before they are expanded.
    xmlEntityPtr lookUp(xmlParserCtxtPtr ctxt, const xmlChar *name);

    // The parser's lookup of parameter entity `name`. A reference in the
    // document type's own text is read, its text counted as work; one in
    // the text of another is refused: libxml2 2.9 reads those wrongly and
    // then takes time without bound.
    xmlEntityPtr lookUpParameter(xmlParserCtxtPtr ctxt, const xmlChar *name);

    // Attribute values keep their references as nodes while parsing; each
    // value becomes one text here.
    void expandAttributes(xmlDocPtr doc, xmlNodePtr node);

    // The document type declares one more attribute of `element`.
    void declareAttribute(xmlParserCtxtPtr ctxt, const xmlChar *element);

    // The attributes that the document type's defaults give an element:
    // false when they would add more than the bound allows.
    bool addDefaults(const xmlChar **attributes, int count);

    // A parser of this document ran out of memory.
    bool outOfMemory = false;
    // The first error that stopped a parser of this document: what
    // libxml2 reports after it is often only a consequence.
    std::optional<XmlError> firstFatal;

private:
    // What expanding an entity in an attribute value costs: the length of
    // its text, and the bytes written to get it, each level's included.
    struct Cost {
        qint64 text = 0;
        qint64 work = 0;
    };

    static bool declaring(xmlParserCtxtPtr ctxt);
    void stop(xmlParserCtxtPtr ctxt);

    // Nothing when the entity is refused (a reference that is not
    // declared, is external, or loops) or costs more than the bound.
    std::optional<Cost> costOf(xmlDocPtr doc, const xmlEntity *entity, int depth);

    void work(qint64 bytes);
    static QString boundText();
    const xmlEntity *resolve(xmlDocPtr doc, const xmlChar *name, int depth);
    void expandAttribute(xmlDocPtr doc, xmlAttrPtr attr);

    // An entity in an attribute value holds text and references only.
    void appendEntityText(QByteArray &value, const xmlEntity *entity, xmlDocPtr doc, int depth);

    bool grow(qint64 bytes);
    // Without XML_PARSE_HUGE libxml2 stops at a longer text and then reports
    // something else; say what happened instead.
    bool fitsOneText(xmlParserCtxtPtr ctxt, int length);

    // What a copy of the node adds to the document in memory: the nodes
    // themselves, not only their text, or entities of many empty elements
    // would fill the memory within the bound.
    static qint64 nodeBytes(const xmlNode *node);

    // A text that does not join the one before it is a node of its own.
    static qint64 textBytes(xmlParserCtxtPtr ctxt, int length);

    // A reference costs its own text at least, or references to empty
    // entities would cost time without bound.
    static qint64 referenceBytes(const xmlChar *name) { return xmlStrlen(name) + 2; }

    void refuse(int number, const QString &message);

    xmlParserCtxtPtr m_document; // entity texts are parsed by parsers of their own
    const xmlNode *m_attributeAt = nullptr;
    qint64 m_added = 0; // to the tree
    qint64 m_work = 0;  // by libxml2's own expansion
    QHash<const xmlEntity *, Cost> m_costs;
    QSet<const xmlEntity *> m_charged;
    QSet<const xmlEntity *> m_readInContent;
    QSet<const xmlEntity *> m_open;
    QSet<const xmlEntity *> m_counted;
    QHash<QString, int> m_declared; // attributes declared of each element
    std::optional<XmlError> m_refusal;
};

// The guard's parts of a parser's callbacks, which find the guard in the
// parser's private data. No external subset is read, for defaults or
// anything else.
void guardHandler(xmlSAXHandler &sax);
// The guard's start of an element: attribute defaults cost what they add,
// as entities do.
void startGuardedElement(void *ctx, const xmlChar *localName, const xmlChar *prefix, const xmlChar *uri,
                         int namespaceCount, const xmlChar **namespaces, int attributeCount, int defaulted,
                         const xmlChar **attributes);
// The parser's own error, or what the entity rule refused.
XmlError parseFailure(xmlParserCtxtPtr ctxt, const EntityGuard &entities);

} // namespace XmlLibrary
