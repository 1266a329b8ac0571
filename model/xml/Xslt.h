#pragma once

// XSL style sheets, locked down (model/xml/Xslt.cpp).

#include "model/xml/Xml.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>

struct _xsltStylesheet;

// How a style sheet's output writes its result.
enum class OutputMethod : quint8 { Xml, Html, Text };

// A transform's result as UTF-8 text, and what its output declares.
struct TransformedText {
    QByteArray text;
    // The encoding as the sheet names it; empty when it names none.
    QByteArray declared = {};
    // The encoding the text is written in for a file (TextInEncoding,
    // model/xml/TextEncoding.h): `declared` where the library knows it and it
    // is not UTF-8, else empty for UTF-8.
    QByteArray encoding = {};
    OutputMethod method = OutputMethod::Xml;
};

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
    // The same result as UTF-8 text, whatever the output declares, with
    // what the output declares (see TransformedText).
    TransformedText transformText(const XmlDocument &doc) const; // throws XmlException

private:
    QByteArray run(const XmlDocument &doc, TransformedText *told) const;
    std::shared_ptr<_xsltStylesheet> m_sheet;
};
