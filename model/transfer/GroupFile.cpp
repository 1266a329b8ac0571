#include "model/transfer/GroupFile.h"

#include <QFile>

using namespace Transfer;

GroupFileReader::GroupFileReader(const QString &path, const QStringList &textsOf) {
    if (m_error = checkTransferFile(path, FileForm::Group); !m_error.ok())
        return;
    // A file that will not open is told as such, not as a parse error.
    if (QFile probe(path); !probe.open(QIODevice::ReadOnly)) {
        m_error = failure(TransferError::FileUnreadable);
        return;
    }
    m_stream = std::make_unique<XmlElementStream>(path, XmlDocument::KeepWhitespace);
    m_stream->limitElementBytes(MaxCharacterFileSize);
    if (!textsOf.isEmpty())
        m_stream->keepTextOnlyIn(textsOf);
}

XmlNode GroupFileReader::next() {
    while (m_stream) {
        XmlNode element;
        try {
            element = m_stream->next();
        } catch (const XmlException &e) {
            m_error = m_stream->elementTooLarge() ? failure(TransferError::CharacterTooLarge)
                                                  : xmlFailure(TransferError::FileXml, e.error());
            m_stream.reset();
            return {};
        }
        if (!element) {
            m_stream.reset();
            return {};
        }
        // Another root holds no group; it is still read to the end, so
        // that a file that is not well-formed is refused all the same.
        if (m_stream->rootName() != QStringLiteral("root") || element.name() != QStringLiteral("character"))
            continue;
        ++m_position;
        return element;
    }
    return {};
}

TransferResult<QList<GroupEntry>> ListGroupFile(const QString &path) {
    // Pictures and journals are only checked, not kept.
    GroupFileReader reader(path, {QStringLiteral("name"), QStringLiteral("campaign")});
    QList<GroupEntry> entries;
    for (XmlNode character = reader.next(); character; character = reader.next())
        entries.append({.name = firstChildText(character, QStringLiteral("name")),
                        .campaign = firstChildText(character, QStringLiteral("campaign"))});
    if (!reader.error().ok())
        return reader.error();
    return entries;
}
