#pragma once

// Reading a group file: one `root` holding the export elements of several
// characters, read one character at a time without holding the file.

#include "model/transfer/Transfer.h"
#include "model/xml/Xml.h"
#include "model/xml/XmlStream.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

// A group file's characters one after another: each `character` directly
// under the root `root`, in file order. A file of another root, or of a
// root in a namespace, is of another kind: it is refused (NotAGroupFile).
// The file is refused as a character file is (Transfer::checkTransferFile),
// except that it may be of any size: only an element under the root that
// takes more than MaxCharacterFileSize is refused (CharacterTooLarge), so
// memory is bounded by the largest character. A file that turns out not to
// be well-formed after some characters were handed out gives FileXml there.
class GroupFileReader {
public:
    // With `childrenOf`, a character holds only its children of these
    // names, all a listing needs.
    explicit GroupFileReader(const QString &path, const QStringList &childrenOf = {});

    // The next character, valid until the next call; a null node at the end
    // of the file or where it was refused (error()).
    XmlNode next();
    // Of the character next() gave last, from 1.
    int position() const { return m_position; }
    const TransferError &error() const { return m_error; }

private:
    std::unique_ptr<XmlElementStream> m_stream;
    int m_position = 0;
    bool m_rootChecked = false;
    TransferError m_error;
};

struct GroupEntry {
    QString name;
    QString campaign;
};
// The characters of a group file, in file order: entry i stands at position
// i + 1. Nothing nested inside one is taken for another.
TransferResult<QList<GroupEntry>> ListGroupFile(const QString &path);
