#pragma once

// What the files over libxml2 and libxslt share, and nothing else uses: their
// strings as Qt's, their reports as XmlError, the messages libxslt prints
// collected for each thread, and the options every parse runs with. The
// library is set up once, by Xml::initialise (model/XmlLibrary.cpp).

#include "model/Xml.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <memory>

namespace XmlLibrary {

inline const xmlChar *X(const QByteArray &bytes) {
    return reinterpret_cast<const xmlChar *>(bytes.constData());
}
inline QString Q(const xmlChar *s) {
    return s ? QString::fromUtf8(reinterpret_cast<const char *>(s)) : QString();
}

// Text the program sets into a document, cleaned of what XML cannot hold.
inline QByteArray utf8(const QString &text) {
    return Xml::cleanText(text).toUtf8();
}

// libxslt reports through one handler for the whole program, so each
// thread keeps its own sink: sheets on two threads never mix their
// messages or write into the other's.
struct ErrorSink {
    QStringList messages;
};

// Collects this thread's messages into `sink` while it lives.
class SinkScope {
public:
    explicit SinkScope(ErrorSink &sink);
    ~SinkScope();
    SinkScope(const SinkScope &) = delete;
    SinkScope &operator=(const SinkScope &) = delete;

private:
    ErrorSink *m_outer;
};

// libxml2 and libxslt advise options of their own tools and callers, which
// the user does not have: say what the limit is instead.
QString withoutLibraryAdvice(QString message);

// libxml2's report as ours; `fallback` when it has none.
XmlError fromXmlError(const xmlError *e, const QString &fallback);

[[noreturn]] void throwLast(const QString &fallback);

inline std::shared_ptr<xmlDoc> own(xmlDocPtr doc) {
    return std::shared_ptr<xmlDoc>(doc, xmlFreeDoc);
}

// What may rightly pass libxml2's limits: only files from outside that
// hold long texts, and only under the entity rule (model/XmlEntityGuard.h).
enum class Limits { Library, Lifted };

int parseOptions(XmlDocument::Whitespace ws, Limits limits = Limits::Library);

} // namespace XmlLibrary
