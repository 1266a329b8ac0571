#include "model/xml/Xslt.h"

#include "model/xml/XmlLibrary.h"

#include <libxml/xpathInternals.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

using namespace XmlLibrary;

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

// What xsltStopEngine did before libxslt dropped it, and more: the engine
// looks at its state between instructions only, so a single long XPath
// expression is ended through its operation limit. Called on the thread of
// the transform, when its bound refuses an allocation.
void stopRunning(xsltTransformContextPtr ctxt) {
    ctxt->state = XSLT_STATE_STOPPED;
    ctxt->opLimit = 1;
    if (ctxt->xpathCtxt)
        ctxt->xpathCtxt->opLimit = 1;
}

XmlError xsltError(const ErrorSink &sink, const QString &fallback) {
    const xmlError *e = xmlGetLastError();
    XmlError err = fromXmlError(e, fallback);
    const QString collected = withoutLibraryAdvice(sink.messages.join(QString()).trimmed());
    if (!collected.isEmpty()) {
        err.message = collected;
        err.toldWhere = false;
    }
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

QByteArray XslStylesheet::transformBytes(const XmlDocument &doc) const {
    if (!m_sheet)
        throw XmlException({.number = 1, .message = QStringLiteral("No style sheet.")});
    ErrorSink sink;
    xmlResetLastError();
    xsltTransformContextPtr ctxt = xsltNewTransformContext(m_sheet.get(), doc.raw());
    if (!ctxt)
        throw XmlException({.number = 1, .message = QStringLiteral("Out of memory.")});
    xsltSetCtxtSecurityPrefs(lockedDownPrefs(), ctxt);
    xmlDocPtr result = nullptr;
    xmlChar *buf = nullptr;
    int size = 0;
    bool failed = false;
    bool tooLarge = false;
    {
        // A refused allocation also ends the steps after the call it failed.
        const AllocationBound bound(TransformMemoryLimit, [ctxt] { stopRunning(ctxt); });
        {
            const SinkScope scope(sink);
            result = xsltApplyStylesheetUser(m_sheet.get(), doc.raw(), nullptr, nullptr, nullptr, ctxt);
        }
        failed = !result || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED;
        if (!failed && xsltSaveResultToString(&buf, &size, result, m_sheet.get()) != 0)
            failed = true;
        tooLarge = bound.passedLimit();
    }
    xsltFreeTransformContext(ctxt);
    if (result)
        xmlFreeDoc(result);
    if (tooLarge || failed) {
        xmlFree(buf);
        if (tooLarge)
            throw XmlException({.number = XML_ERR_NO_MEMORY,
                                .message = QStringLiteral("The style sheet used more than %1 MB of memory "
                                                          "and was stopped.")
                                               .arg(TransformMemoryLimit / (1024 * 1024))});
        throw XmlException(xsltError(sink, QStringLiteral("The transformation failed.")));
    }
    QByteArray out(reinterpret_cast<const char *>(buf), size);
    xmlFree(buf);
    return out;
}

QString XslStylesheet::transform(const XmlDocument &doc) const {
    return QString::fromUtf8(transformBytes(doc));
}
