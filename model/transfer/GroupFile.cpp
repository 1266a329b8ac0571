#include "model/transfer/GroupFile.h"

#include <QFile>
#include <utility>

using namespace Transfer;

GroupFileReader::GroupFileReader(const QString &path, const QStringList &childrenOf) {
    if (m_error = checkTransferFile(path, FileForm::Group); !m_error.ok())
        return;
    // A file that will not open is told as such, not as a parse error.
    if (QFile probe(path); !probe.open(QIODevice::ReadOnly)) {
        m_error = failure(TransferError::FileUnreadable);
        return;
    }
    m_stream = std::make_unique<XmlElementStream>(path, XmlDocument::KeepWhitespace);
    m_stream->limitElementBytes(MaxCharacterFileSize);
    if (!childrenOf.isEmpty())
        m_stream->keepOnlyChildren(childrenOf);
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
        // The program's group files have a root of this name in no
        // namespace, and no version: a file of another kind is refused by
        // its root, not read as a group.
        if (!std::exchange(m_rootChecked, true) &&
            (m_stream->rootName() != QStringLiteral("root") || !m_stream->rootNamespace().isEmpty())) {
            m_error = failure(TransferError::NotAGroupFile);
            m_error.root = m_stream->rootName();
            m_error.rootNamespace = m_stream->rootNamespace();
            m_error.xml.line = m_stream->rootLine();
            m_stream.reset();
            return {};
        }
        if (!element) {
            m_stream.reset();
            return {};
        }
        if (element.name() != QStringLiteral("character"))
            continue;
        ++m_position;
        return element;
    }
    return {};
}

TransferResult<QList<GroupEntry>> ListGroupFile(const QString &path) {
    // Pictures, journals and the rest of the document are only checked, not built.
    GroupFileReader reader(path, {QStringLiteral("name"), QStringLiteral("campaign")});
    QList<GroupEntry> entries;
    for (XmlNode character = reader.next(); character; character = reader.next())
        entries.append({.name = firstChildText(character, QStringLiteral("name")),
                        .campaign = firstChildText(character, QStringLiteral("campaign"))});
    if (!reader.error().ok())
        return reader.error();
    return entries;
}
