#pragma once

// XSL style sheets, locked down (model/xml/Xslt.cpp).

#include "model/xml/Xml.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>

struct _xsltStylesheet;

// The most memory one transform may hold at a time, its result and its
// serialised text included; the document it reads is not counted. A style
// sheet that asks for more fails, also inside a single call of the library.
inline constexpr std::size_t TransformMemoryLimit = std::size_t(512) * 1024 * 1024;

// An XSL style sheet loaded from text. Transforms may not read or write
// files, create folders or use the network. A sheet, and the documents it
// transforms, belong to one thread at a time; sheets on different threads
// run side by side.
class XslStylesheet {
public:
    static XslStylesheet fromText(const QString &xsl); // throws XmlException
    // The serialised result of transforming `doc`.
    QString transform(const XmlDocument &doc) const; // throws XmlException
    // The same result as bytes in the encoding the sheet's output declares,
    // for writing a page file whose declared charset must match. A transform
    // that passes TransformMemoryLimit throws as a failed one does.
    QByteArray transformBytes(const XmlDocument &doc) const; // throws XmlException
    // The same result as UTF-8 text, whatever the output declares, and the
    // encoding it declares in `encoding` (empty for UTF-8, or for one that
    // is not known): TextInEncoding turns the text into transformBytes'.
    QByteArray transformText(const XmlDocument &doc, QByteArray *encoding) const; // throws XmlException

private:
    QByteArray run(const XmlDocument &doc, QByteArray *encoding) const;
    std::shared_ptr<_xsltStylesheet> m_sheet;
};

// UTF-8 `text` in `encoding` as a style sheet's output writes it (a
// character the encoding lacks as a character reference); `text` itself
// for an empty or unknown encoding.
QByteArray TextInEncoding(const QByteArray &text, const QByteArray &encoding);
