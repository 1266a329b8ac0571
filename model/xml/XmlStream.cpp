#include "model/xml/XmlStream.h"

#include "model/xml/XmlEntityGuard.h"
#include "model/xml/XmlInput.h"
#include "model/xml/XmlLibrary.h"

#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

using namespace XmlLibrary;

namespace {

// Read in pieces of this size: the parser's buffer, not the file, bounds
// the memory of reading.
constexpr qint64 StreamChunk = qint64(1) << 20;
// No tag, comment, processing instruction or document type that a stored
// document could hold, or whose entities it could use, comes near this.
constexpr qint64 MaxMarkupBytes = qint64(64) << 20;

void dropNode(xmlNodePtr node) {
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

} // namespace

// Bytes that grow as they come. realloc grows a large block in place, where
// a QByteArray's growth holds the old block and the new one at once.
class GrowingBytes {
public:
    GrowingBytes() = default;
    ~GrowingBytes() { std::free(m_data); }
    GrowingBytes(const GrowingBytes &) = delete;
    GrowingBytes &operator=(const GrowingBytes &) = delete;

    void append(QByteArrayView bytes) {
        if (m_size + bytes.size() > m_capacity) {
            const qsizetype capacity = std::max(m_size + bytes.size(), 2 * m_capacity);
            char *grown = static_cast<char *>(std::realloc(m_data, size_t(capacity)));
            if (!grown)
                throw XmlException(
                    {.number = XML_ERR_NO_MEMORY, .message = QStringLiteral("Out of memory.")});
            m_data = grown;
            m_capacity = capacity;
        }
        std::memcpy(m_data + m_size, bytes.data(), size_t(bytes.size()));
        m_size += bytes.size();
    }
    QByteArrayView view() const { return {m_data, m_size}; }
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // Emptied; a large block is given back.
    void clear(qsizetype keep) {
        m_size = 0;
        if (m_capacity > keep) {
            std::free(std::exchange(m_data, nullptr));
            m_capacity = 0;
        }
    }

private:
    char *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};

struct XmlElementStream::Private {
    // The stream whose document `parser` reads; none for a parser of an
    // entity's text, whose nodes are the entity's own.
    static Private *readingFor(xmlParserCtxtPtr parser) {
        auto *entities = static_cast<EntityGuard *>(parser->_private);
        auto *self = entities ? static_cast<Private *>(entities->owner) : nullptr;
        return self && parser == self->ctxt ? self : nullptr;
    }
    // Whether the text the parser stands in is kept: all text, unless
    // keepTextOnlyIn named the elements it is kept in.
    bool keepsText() const {
        if (keptText.isEmpty())
            return true;
        if (ctxt->nodeNr <= keptTextDepth)
            return false;
        const xmlChar *name = ctxt->nodeTab[keptTextDepth]->name;
        return std::any_of(keptText.cbegin(), keptText.cend(),
                           [&](const QByteArray &element) { return xmlStrEqual(name, X(element)); });
    }
    // Whether the text the parser stands in goes to the taker of passTextOf.
    bool passesText() const {
        return passText && ctxt->nodeNr == 2 && ctxt->node == ctxt->nodeTab[1] &&
               xmlStrEqual(ctxt->nodeTab[0]->name, X(passRoot)) &&
               xmlStrEqual(ctxt->nodeTab[1]->name, X(passElement));
    }
    // Whether the parser stands inside a child it does not build
    // (keepOnlyChildren), or at the start of one.
    bool skipsElement(const xmlChar *localName) {
        if (skipping > 0)
            return true;
        if (keptChildren.isEmpty() || ctxt->nodeNr != 2 || (ctxt->myDoc && ctxt->myDoc->intSubset))
            return false;
        return std::none_of(keptChildren.cbegin(), keptChildren.cend(),
                            [&](const QByteArray &element) { return xmlStrEqual(localName, X(element)); });
    }
    static bool skipped(void *ctx) {
        const Private *self = readingFor(static_cast<xmlParserCtxtPtr>(ctx));
        return self && self->skipping > 0;
    }
    static void comment(void *ctx, const xmlChar *text) {
        if (!skipped(ctx))
            xmlSAX2Comment(ctx, text);
    }
    static void processingInstruction(void *ctx, const xmlChar *target, const xmlChar *data) {
        if (!skipped(ctx))
            xmlSAX2ProcessingInstruction(ctx, target, data);
    }
    static void characters(void *ctx, const xmlChar *text, int length) {
        Private *self = readingFor(static_cast<xmlParserCtxtPtr>(ctx));
        if (self && self->skipping > 0)
            return;
        if (self && self->passesText())
            self->passText(self->ctxt->node, QByteArrayView(text, length));
        else if (!self || self->keepsText())
            xmlSAX2Characters(ctx, text, length);
    }
    static void cdata(void *ctx, const xmlChar *text, int length) {
        Private *self = readingFor(static_cast<xmlParserCtxtPtr>(ctx));
        if (self && self->skipping > 0)
            return;
        if (self && self->passesText())
            self->passText(self->ctxt->node, QByteArrayView(text, length));
        else if (!self || self->keepsText())
            xmlSAX2CDataBlock(ctx, text, length);
    }

    // Where the parser stands in the text it is given.
    qint64 textPosition() const {
        return ctxt->input ? qint64(ctxt->input->consumed) + (ctxt->input->cur - ctxt->input->base) : 0;
    }
    // Refuses the element under the root that is open when it takes more
    // than the limit.
    void checkElementBytes() {
        if (elementLimit >= 0 && ctxt->nodeNr >= 2 && elementStart >= 0 &&
            textPosition() - elementStart > elementLimit)
            failTooLarge();
    }
    [[noreturn]] void failTooLarge() {
        tooLarge = true;
        fail({.number = XML_ERR_USER_STOP,
              .message = QStringLiteral("An element of the file is longer than %1 bytes").arg(elementLimit),
              .line = ctxt && ctxt->input ? ctxt->input->line : 0});
    }
    static void startElement(void *ctx, const xmlChar *localName, const xmlChar *prefix, const xmlChar *uri,
                             int namespaceCount, const xmlChar **namespaces, int attributeCount,
                             int defaulted, const xmlChar **attributes) {
        Private *self = readingFor(static_cast<xmlParserCtxtPtr>(ctx));
        if (self && self->skipsElement(localName)) {
            ++self->skipping;
            return;
        }
        if (self && self->ctxt->nodeNr == 1)
            self->elementStart = self->textPosition();
        startGuardedElement(ctx, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                            defaulted, attributes);
    }
    static void endElement(void *ctx, const xmlChar *localName, const xmlChar *prefix, const xmlChar *uri) {
        Private *self = readingFor(static_cast<xmlParserCtxtPtr>(ctx));
        if (self && self->skipping > 0) {
            --self->skipping;
            return;
        }
        if (self && self->ctxt->nodeNr == 2 && self->elementLimit >= 0 &&
            self->textPosition() - self->elementStart > self->elementLimit) {
            // Told once the parser has returned.
            self->endedTooLarge = true;
            xmlStopParser(self->ctxt);
        }
        xmlSAX2EndElementNs(ctx, localName, prefix, uri);
    }

    QFile file;
    XmlDocument::Whitespace whitespace = XmlDocument::KeepWhitespace;
    XmlElementStream::Nodes nodes = XmlElementStream::Elements;
    QByteArray chunk;
    QList<QByteArray> keptText;
    int keptTextDepth = 2;
    QList<QByteArray> keptChildren;
    int skipping = 0; // the depth inside a child not built
    xmlSAXHandler sax;
    xmlParserCtxtPtr ctxt = nullptr;
    std::unique_ptr<EntityGuard> entities;
    // Hands out nodes of the parser's document, which the stream owns.
    std::shared_ptr<xmlDoc> view;
    QList<xmlNodePtr> ready;
    xmlNodePtr handedOut = nullptr;
    QList<xmlNodePtr> keptNodes; // for document(), in file order
    bool finished = false;
    DocumentFront front;
    bool begun = false;
    GrowingBytes held; // the beginning of markup, until it ends
    QByteArray passRoot;
    QByteArray passElement;
    XmlElementStream::TextTaker passText;
    qint64 elementLimit = -1;
    qint64 elementStart = -1; // of the element under the root last begun, in the text
    bool endedTooLarge = false;
    bool tooLarge = false;

    [[noreturn]] void fail(const XmlError &error) {
        finished = true;
        throw XmlException(error);
    }

    void failIfRefused() {
        if (endedTooLarge)
            failTooLarge();
        if (entities->refusal() || !ctxt->wellFormed || entities->outOfMemory) {
            XmlError failure = parseFailure(ctxt, *entities);
            // Read in pieces, a file that ends inside an element is told as
            // more after the document's end; it is cut short, as the parser
            // of a whole document says.
            if (failure.number == XML_ERR_DOCUMENT_END && ctxt->nameNr > 0 && ctxt->name)
                failure = {.number = XML_ERR_TAG_NOT_FINISHED,
                           .message = QStringLiteral("Premature end of data in tag ") + Q(ctxt->name),
                           .line = failure.line,
                           .node = failure.node};
            fail(failure);
        }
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

    // The encoding is read from the file's first piece (DocumentFront);
    // the parser is given UTF-8.
    void start(QByteArrayView text, bool last) {
        const int first = int(std::min<qsizetype>(text.size(), 4));
        ctxt = xmlCreatePushParserCtxt(&sax, nullptr, text.data(), first, nullptr);
        if (!ctxt)
            fail({.number = XML_ERR_NO_MEMORY, .message = QStringLiteral("Out of memory.")});
        xmlCtxtUseOptions(ctxt, parseOptions(whitespace, Limits::Lifted));
        entities = std::make_unique<EntityGuard>(ctxt);
        entities->owner = this;
        ctxt->_private = entities.get();
        xmlParseChunk(ctxt, text.data() + first, int(text.size()) - first, last ? 1 : 0);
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
        const QByteArrayView piece(chunk.constData(), read);
        QByteArrayView text;
        try {
            if (!begun)
                front.begin(piece, false);
            begun = true;
            text = front.next(piece, last);
        } catch (const XmlException &e) {
            fail(e.error());
        }
        // libxml2 looks for the end of a tag, comment, processing
        // instruction or document type from its start again at each piece
        // it is given, in time that grows with the square of its length:
        // such markup is given whole.
        try {
            if (!last && !front.betweenMarkup()) {
                held.append(text);
                if (held.size() > MaxMarkupBytes)
                    fail(
                        {.number = XML_ERR_USER_STOP,
                         .message = QStringLiteral("A tag, comment, processing instruction or document type "
                                                   "in the file is longer than %1 MiB, more than the program "
                                                   "reads")
                                        .arg(MaxMarkupBytes >> 20)});
                return;
            }
            if (!held.isEmpty()) {
                held.append(text);
                text = held.view();
            }
        } catch (const XmlException &e) {
            fail(e.error());
        }
        if (!ctxt)
            start(text, last);
        else
            xmlParseChunk(ctxt, text.data(), int(text.size()), last ? 1 : 0);
        held.clear(4 * StreamChunk);
        failIfRefused();
        checkElementBytes();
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
    d->sax.startElementNs = Private::startElement;
    d->sax.endElementNs = Private::endElement;
    d->sax.characters = Private::characters;
    d->sax.ignorableWhitespace = Private::characters;
    d->sax.cdataBlock = Private::cdata;
    d->sax.comment = Private::comment;
    d->sax.processingInstruction = Private::processingInstruction;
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

void XmlElementStream::passTextOf(const QString &rootName, const QString &elementName, TextTaker take) {
    d->passRoot = rootName.toUtf8();
    d->passElement = elementName.toUtf8();
    d->passText = std::move(take);
}

void XmlElementStream::limitElementBytes(qint64 bytes) {
    d->elementLimit = bytes;
}

bool XmlElementStream::elementTooLarge() const {
    return d->tooLarge;
}

void XmlElementStream::keepTextOnlyIn(const QStringList &elementNames, int depth) {
    d->keptText.clear();
    for (const QString &name : elementNames)
        d->keptText.append(name.toUtf8());
    d->keptTextDepth = depth;
}

void XmlElementStream::keepOnlyChildren(const QStringList &elementNames) {
    keepTextOnlyIn(elementNames);
    d->keptChildren = d->keptText;
}

QString XmlElementStream::rootName() const {
    const xmlNode *root = d->ctxt && d->ctxt->myDoc ? xmlDocGetRootElement(d->ctxt->myDoc) : nullptr;
    return root ? Q(root->name) : QString();
}

QString XmlElementStream::rootNamespace() const {
    const xmlNode *root = d->ctxt && d->ctxt->myDoc ? xmlDocGetRootElement(d->ctxt->myDoc) : nullptr;
    return root && root->ns && root->ns->href ? Q(root->ns->href) : QString();
}

int XmlElementStream::rootLine() const {
    const xmlNode *root = d->ctxt && d->ctxt->myDoc ? xmlDocGetRootElement(d->ctxt->myDoc) : nullptr;
    return root ? int(xmlGetLineNo(root)) : 0;
}

qint64 XmlElementStream::bytesRead() const {
    return d->file.isOpen() ? d->file.pos() : 0;
}

qint64 XmlElementStream::size() const {
    return d->file.isOpen() ? d->file.size() : 0;
}
