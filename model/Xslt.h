#pragma once

// XSL style sheets, locked down, and a way to stop one that runs long
// (model/Xslt.cpp).

#include "model/Xml.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>

struct _xsltStylesheet;
struct _xsltTransformContext;

// Lets one thread stop a transform that runs on another. A stop asked for
// before the transform starts ends it at its first step.
class XslStop {
public:
    void request();
    bool requested() const;

private:
    friend class XslStylesheet;
    void attach(_xsltTransformContext *running);

    mutable std::mutex m_mutex;
    bool m_requested = false;
    _xsltTransformContext *m_running = nullptr; // only while it runs
};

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
    // that `stop` ends throws as a failed one does.
    QByteArray transformBytes(const XmlDocument &doc, XslStop *stop = nullptr) const; // throws XmlException

private:
    std::shared_ptr<_xsltStylesheet> m_sheet;
};
