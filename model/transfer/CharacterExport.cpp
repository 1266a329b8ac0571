/*
 * Builds a character's export element from its stored document, journals and pictures, and writes
 * it alone or as one of many in a group file. BuildExportElement parses the document and appends
 * journal and image elements to its root; copyStored instead copies the stored bytes unchanged
 * where they already read back as themselves. GroupFileWriter gathers elements in m_pending
 * between a declaration and a root element and hands them to a WholeFileWriter in large pieces;
 * finish() closes the root and commits, and the file is replaced only then.
 */
#include "model/transfer/CharacterExport.h"

#include "model/document/PictureText.h"
#include "model/document/StyledText.h"
#include "model/store/CharacterDataStore.h"
#include "model/store/ImageStore.h"
#include "model/store/JournalStore.h"
#include "model/xml/XmlVerbatim.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>

using namespace Transfer;

namespace {

// Appends the character's journals to the root; false when they cannot be
// read, or an unreadable one stops the export (`out.error` says so).
bool appendJournals(XmlDocument &doc, const CharacterKey &who, UnreadableJournal unreadable, CharacterDB &db,
                    ExportElement &out) {
    const Result<QList<StoredJournal>> journals = JournalStore(db).journals(who);
    if (!journals.ok()) {
        out.error = failure(TransferError::JournalsRead, journals.error());
        return false;
    }
    XmlNode root = doc.root();
    for (const StoredJournal &journal : journals.value()) {
        StyledText codec;
        try {
            // Parsing through StyledText both tests the stored text and gives the element appended
            // below.
            codec.LoadJournalXML(journal.xml, QString(), 0);
        } catch (const XmlException &e) {
            if (unreadable == UnreadableJournal::Stop) {
                out.error = xmlFailure(TransferError::JournalXml, e.error());
                return false;
            }
            out.leftOut.append(e.error());
            continue;
        }
        try {
            root.appendChild(doc.importNode(codec.JournalElement(journal.title), true));
        } catch (const XmlException &e) {
            // A journal that parsed but whose element cannot be imported is left out whatever
            // `unreadable` says.
            out.leftOut.append(e.error());
        }
    }
    return true;
}

// Gives a picture's text to `write`: its length and what fills it.
void pictureText(const StoredPicture &picture,
                 const std::function<void(qsizetype, const std::function<void(char *)> &)> &write) {
    const QByteArray stored = picture.png.value_or(QByteArray());
    // Decoding and encoding again would only cost time: the stored PNG is
    // the picture.
    if (IsIntactPNG(stored)) {
        // The length comes first so the caller can make room and have the text written straight
        // into it.
        write(WrappedBase64Size(stored.size()), [&](char *text) { WriteWrappedBase64(stored, text); });
        return;
    }
    // Data that is not an intact PNG is decoded and written again as PNG.
    const QByteArray text = PictureToBase64(QImage::fromData(stored)).toLatin1();
    write(text.size(), [&](char *out) { std::copy(text.cbegin(), text.cend(), out); });
}

StoreStatus appendImages(XmlDocument &doc, const CharacterKey &who, CharacterDB &db) {
    XmlNode root = doc.root();
    return ImageStore(db).forEachPicture(who, [&](const StoredPicture &picture) {
        XmlNode image = root.appendElement(QStringLiteral("image"));
        image.setAttribute(QStringLiteral("title"), picture.title);
        if (picture.portrait)
            image.setAttribute(QStringLiteral("portrait"), QStringLiteral("t"));
        pictureText(picture, [&](qsizetype length, const std::function<void(char *)> &fill) {
            image.appendPlainText(length, fill);
        });
    });
}

enum class Copied { Done, Failed, NotAlike };

// Writes the export element of `who` to `out` from its stored texts as they
// stand, where each is already what parsing and writing it would give;
// NotAlike, with nothing written, where one is not.
Copied copyStored(const CharacterKey &who, CharacterDB &db, QByteArray &out, ExportElement &result) {
    // Its own read transaction, so the document, journals and pictures read below come from one
    // moment.
    const ReadTransaction reading(db);
    const Result<std::optional<QString>> stored = CharacterDataStore(db).document(who);
    if (!stored.ok()) {
        result.error = failure(TransferError::DocumentQuery, stored.error());
        return Copied::Failed;
    }
    if (!stored.value()) {
        result.error = failure(TransferError::NoDocument);
        return Copied::Failed;
    }
    // Elements are added inside the root.
    const std::optional<Xml::VerbatimElement> document = Xml::verbatimRoot(*stored.value());
    // A self-closing root has no content end to insert before, so it goes the parsing way; at
    // every NotAlike return nothing has been appended to out.
    if (!document || document->empty)
        return Copied::NotAlike;
    const Result<QList<StoredJournal>> journals = JournalStore(db).journals(who);
    if (!journals.ok()) {
        result.error = failure(TransferError::JournalsRead, journals.error());
        return Copied::Failed;
    }
    QList<Xml::VerbatimElement> runs;
    runs.reserve(journals.value().size());
    for (const StoredJournal &journal : journals.value()) {
        // Every journal is checked before any byte is appended, so NotAlike leaves out untouched.
        std::optional<Xml::VerbatimElement> alike = VerbatimJournal(journal.xml);
        if (!alike)
            return Copied::NotAlike;
        runs.append(std::move(*alike));
    }
    const qsizetype start = out.size();
    // Copies from the root's start up to its closing tag; that closing part is appended last,
    // after the journals and pictures.
    out.append(document->utf8.constData() + document->begin, document->contentEnd - document->begin);
    for (qsizetype k = 0; k < runs.size(); ++k) {
        out.append("<journal name=\"");
        Xml::appendAttributeValue(out, journals.value().at(k).title);
        // A journal with no content is written self-closing; one with content gets a closing tag.
        out.append(runs.at(k).content().isEmpty() ? QByteArrayView("\"/>") : QByteArrayView("\">"));
        if (!runs.at(k).content().isEmpty())
            out.append(runs.at(k).content()).append("</journal>");
    }
    const StoreStatus pictures = ImageStore(db).forEachPicture(who, [&](const StoredPicture &picture) {
        out.append("<image title=\"");
        Xml::appendAttributeValue(out, picture.title);
        out.append(picture.portrait ? QByteArrayView("\" portrait=\"t\">") : QByteArrayView("\">"));
        pictureText(picture, [&](qsizetype length, const std::function<void(char *)> &fill) {
            const qsizetype at = out.size();
            out.resize(at + length);
            fill(out.data() + at);
        });
        out.append("</image>");
    });
    if (!pictures) {
        // Only the pictures can fail once writing began; truncating to start takes back the
        // document and journals already appended.
        out.truncate(start);
        result.error = failure(TransferError::PicturesRead, pictures.error());
        return Copied::Failed;
    }
    out.append(document->utf8.constData() + document->contentEnd, document->end - document->contentEnd);
    return Copied::Done;
}

} // namespace

ExportElement BuildExportElement(const CharacterKey &who, UnreadableJournal unreadable, CharacterDB &db) {
    // The document, journals and pictures as they stand at one moment: no
    // other program's write lands between them.
    const ReadTransaction reading(db);
    ExportElement out;
    const Result<std::optional<QString>> stored = CharacterDataStore(db).document(who);
    if (!stored.ok()) {
        out.error = failure(TransferError::DocumentQuery, stored.error());
        return out;
    }
    if (!stored.value()) {
        out.error = failure(TransferError::NoDocument);
        return out;
    }
    XmlDocument doc;
    try {
        doc = XmlDocument::parse(*stored.value(), XmlDocument::KeepWhitespace);
    } catch (const XmlException &e) {
        out.error = xmlFailure(TransferError::DocumentXml, e.error());
        return out;
    }
    if (!appendJournals(doc, who, unreadable, db, out))
        return out;
    if (const StoreStatus pictures = appendImages(doc, who, db); !pictures) {
        out.error = failure(TransferError::PicturesRead, pictures.error());
        return out;
    }
    // The document is set only here, so every error return leaves it empty.
    out.document = doc;
    return out;
}

TransferError WriteTransferFile(const XmlDocument &doc, const QString &path, qint64 characterLimit) {
    const QByteArray bytes = doc.toBytes();
    // Measured in bytes of the whole serialised file, before anything touches path.
    if (bytes.size() > characterLimit)
        return failure(TransferError::CharacterTooLarge);
    TransferError error;
    // On success error is returned as constructed; on failure WriteBytesWhole has filled reason
    // and only kind is set here.
    if (!WriteBytesWhole(path, bytes, &error.reason))
        error.kind = TransferError::FileWrite;
    return error;
}

namespace {

// The group file is written in pieces of about this size.
constexpr qsizetype GroupFilePiece = qsizetype(1) << 20;

} // namespace

GroupFileWriter::GroupFileWriter(const QString &path, qint64 characterLimit)
    : m_characterLimit(characterLimit) {
    // With no path m_file stays null: append returns at once, appendWith still runs its writer so
    // its failures are told, and finish returns no error.
    if (path.isEmpty())
        return;
    m_file = std::make_unique<WholeFileWriter>(path);
    // Two pieces: flushing starts at one Piece, and an element can push past it before the flush.
    m_pending.reserve(2 * GroupFilePiece);
    // What the group document written whole begins with.
    m_pending.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
}

namespace {

bool writeElement(const XmlDocument &element, QByteArray &out) {
    QBuffer buffer(&out);
    // Append mode puts the element after the bytes out already holds.
    buffer.open(QIODevice::Append);
    const bool written = element.hasRoot() && element.root().writeTo(buffer);
    buffer.close();
    return written;
}

} // namespace

TransferError GroupFileWriter::append(const XmlDocument &element) {
    if (!m_file)
        return {};
    return appendWith([&](QByteArray &out) { return writeElement(element, out); });
}

ExportElement GroupFileWriter::appendStored(const CharacterKey &who, UnreadableJournal unreadable,
                                            CharacterDB &db, StoredText stored) {
    ExportElement result;
    const TransferError appended = appendWith([&](QByteArray &out) {
        // Copied ends the matter whether it wrote or failed; only NotAlike falls through to
        // parsing and writing again, which reads the character anew under its own read
        // transaction.
        if (stored == StoredText::CopiedWhereAlike) {
            const Copied copied = copyStored(who, db, out, result);
            if (copied != Copied::NotAlike)
                return copied == Copied::Done;
        }
        result = BuildExportElement(who, unreadable, db);
        const bool written = result.document && writeElement(*result.document, out);
        // The element is already in the file's bytes; the caller gets only the error and the
        // journals left out.
        result.document.reset();
        return written;
    });
    // An error from reading or building wins over the write's own, which is only CharacterTooLarge
    // or FileWrite.
    if (result.error.ok())
        result.error = appended;
    return result;
}

TransferError GroupFileWriter::appendWith(const std::function<bool(QByteArray &)> &write) {
    if (!m_file) {
        // Written nowhere, but made all the same: its failures are told.
        QByteArray nowhere;
        write(nowhere);
        return {};
    }
    // On the first append before is 39, the declaration's length, and begins is 45 after "<root>";
    // a 500-byte element is checked as 500 against the limit. On failure truncating to 39 also
    // takes back "<root>", and m_empty stays true so the next element adds it again.
    const qsizetype before = m_pending.size();
    if (m_empty)
        m_pending.append("<root>");
    const qsizetype begins = m_pending.size();
    const bool copied = write(m_pending);
    const bool tooLarge = m_pending.size() - begins > m_characterLimit;
    if (!copied || tooLarge) {
        // Nothing of it stays in the file, and the memory it took goes.
        m_pending.truncate(before);
        if (m_pending.capacity() > 2 * GroupFilePiece)
            m_pending.squeeze();
        return failure(tooLarge ? TransferError::CharacterTooLarge : TransferError::FileWrite);
    }
    m_empty = false;
    if (m_pending.size() >= GroupFilePiece) {
        // The write's result is not looked at: WholeFileWriter keeps its failure, and the commit
        // in finish then fails.
        m_file->write(m_pending);
        // resize(0) keeps the capacity for the next piece.
        m_pending.resize(0);
    }
    return {};
}

TransferError GroupFileWriter::finish() {
    TransferError error;
    if (!m_file)
        return error;
    // An empty root is written as the serialiser writes one.
    m_pending.append(m_empty ? "<root/>\n" : "</root>\n");
    m_file->write(m_pending);
    if (!m_file->commit(&error.reason))
        error.kind = TransferError::FileWrite;
    // Dropping the writer means a second finish writes nothing and returns no error.
    m_file.reset();
    m_pending.clear();
    return error;
}
