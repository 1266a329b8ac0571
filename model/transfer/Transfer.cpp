/*
 * Builds the TransferError values that transfer steps return, reads the first text of an element
 * or of its named children, and refuses a transfer file by size and readability before it is
 * parsed.
 */
#include "model/transfer/Transfer.h"

#include <QFileInfo>

namespace Transfer {

TransferError failure(TransferError::Kind kind, const DatabaseError &database) {
    TransferError error;
    error.kind = kind;
    error.database = database;
    return error;
}

TransferError xmlFailure(TransferError::Kind kind, const XmlError &xml) {
    TransferError error = failure(kind);
    error.xml = xml;
    return error;
}

std::optional<QString> firstText(const XmlNode &element) {
    for (XmlNode node = element.firstChild(); node; node = node.nextSibling())
        if (node.isText())
            return node.value();
    return std::nullopt;
}

QString firstChildText(const XmlNode &element, const QString &child) {
    // A child holding no text is skipped, so a later child of that name can still give the result;
    // with none, the result is empty.
    for (const XmlNode &named : element.childElements(child))
        if (std::optional<QString> text = firstText(named))
            return *text;
    return {};
}

TransferError checkTransferFile(const QString &path, FileForm form) {
    const QFileInfo info(path);
    // Only a character file is bounded by size, and the size is checked first: an oversized
    // character file reports FileTooLarge even when it is also unreadable.
    if (form == FileForm::Character && info.isFile() && info.size() > MaxCharacterFileSize)
        return failure(TransferError::FileTooLarge);
    if (!info.isFile() || !info.isReadable())
        return failure(TransferError::FileUnreadable);
    return {};
}

} // namespace Transfer
