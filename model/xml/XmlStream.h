#pragma once

// A file from outside read node by node, so that its size does not bound
// what the program can read (model/xml/XmlStream.cpp).

#include "model/xml/Xml.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

struct _xmlNode;

// Reads a file from outside node by node: each element directly under the
// root (or each node, with EveryNode) is handed out once it is complete and
// freed at the next call, so a file of any length is read in the memory of
// one element. The rules of XmlDocument::parseLarge hold, the entity bound
// counted over the whole file: the encoding is the one the file's
// byte-order mark shows or it declares, entities are replaced under the
// bound or refused, libxml2's length limits are lifted.
class XmlElementStream {
public:
    enum Nodes { Elements, EveryNode };
    // Given the text directly inside an element as it is read.
    using TextTaker = std::function<void(const _xmlNode *element, QByteArrayView text)>;

    XmlElementStream(const QString &path, XmlDocument::Whitespace ws = XmlDocument::KeepWhitespace,
                     Nodes nodes = Elements);
    ~XmlElementStream();
    XmlElementStream(const XmlElementStream &) = delete;
    XmlElementStream &operator=(const XmlElementStream &) = delete;

    // The next element under the root, in document order; a null node at
    // the end of the document. Valid until the next call. Throws
    // XmlException when the file cannot be read, is not well-formed or
    // its entities are refused; the stream ends there.
    XmlNode next();
    // The root element's name, once the first call has read it.
    QString rootName() const;
    // The namespace the root element lies in; empty for none.
    QString rootNamespace() const;
    // The line the root element begins on; 0 before it is read.
    int rootLine() const;
    // For a reader that needs no more: from now on only the text inside
    // elements of these names at `depth` below the root (1: the elements
    // handed out, 2: their children) is kept; other text is checked as
    // ever, but not kept.
    void keepTextOnlyIn(const QStringList &elementNames, int depth = 2);
    // For a reader that needs less still: the elements handed out hold only
    // their children of these names, each with all it holds, and no text
    // of their own. Nothing of the other children is built, but all is
    // checked as ever. A file with a document type is read whole, as its
    // entities may build anything anywhere.
    void keepOnlyChildren(const QStringList &elementNames);
    // Under a root of `rootName`, the text directly inside the elements of
    // `elementName` handed out is given to `take` as it is read, piece by
    // piece, and not kept: such an element is handed out without it. So a
    // long text, a picture's, is never held whole.
    void passTextOf(const QString &rootName, const QString &elementName, TextTaker take);
    // An element under the root that takes more than `bytes` bytes of the
    // file is refused while it is read: the stream ends there, and
    // elementTooLarge() tells why.
    void limitElementBytes(qint64 bytes);
    bool elementTooLarge() const;
    // The node handed out last stays, for document(), instead of being freed.
    void keep();
    // Once next() has returned a null node: the document read, whose root
    // holds the nodes kept, in file order, and nothing else. Empty before.
    // Throws as next() does.
    XmlDocument document();
    // How far the reading is, in bytes of the file.
    qint64 bytesRead() const;
    qint64 size() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
