#pragma once

// XSL style sheets, locked down, and a way to stop one that runs long
// (model/Xslt.cpp).

#include "model/Xml.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

struct _xsltStylesheet;
struct _xsltTransformContext;

// The most memory one transform may hold at a time, its result and its
// serialised text included; the document it reads is not counted. A style
// sheet that asks for more fails, also inside a single call of the library.
inline constexpr std::size_t TransformMemoryLimit = std::size_t(512) * 1024 * 1024;

// Lets one thread stop a transform that runs on another. A stop asked for
// before the transform starts ends it at its first step; one asked for while
// it runs ends it at its next step, or at its next large allocation when a
// single call of the library runs long.
class XslStop {
public:
    void request();
    bool requested() const { return m_requested.load(); }

private:
    friend class XslStylesheet;
    void attach(_xsltTransformContext *running);

    std::atomic<bool> m_requested = false;
    std::mutex m_mutex;                         // guards m_running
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
    // that `stop` ends, or that passes TransformMemoryLimit, throws as a
    // failed one does.
    QByteArray transformBytes(const XmlDocument &doc, XslStop *stop = nullptr) const; // throws XmlException

private:
    std::shared_ptr<_xsltStylesheet> m_sheet;
};
