#include "model/transfer/CharacterImport.h"

#include "model/document/PictureText.h"
#include "model/store/CharacterDataStore.h"
#include "model/store/CoreDataStore.h"
#include "model/store/ImageStore.h"
#include "model/store/InstanceHistory.h"
#include "model/store/JournalStore.h"
#include "model/store/WriteTransaction.h"
#include "model/text/Text.h"
#include "model/transfer/GroupFile.h"
#include "model/xml/XmlStream.h"

#include <QFile>
#include <algorithm>
#include <unordered_map>

using namespace Transfer;

namespace {

// What the database holds of a character about to be imported.
struct StoredCharacter {
    bool document = false;
    bool coreData = false;
};

void removeRootChildren(XmlDocument &doc, const QString &elementName) {
    for (XmlNode child : doc.root().childElements(elementName))
        child.remove();
}

// The children of that name of the root `character`: what "/character/name"
// finds, without a query.
QList<XmlNode> characterChildren(const XmlDocument &element, const QString &name) {
    const XmlNode root = element.root();
    if (root.isNull() || root.name() != QStringLiteral("character"))
        return {};
    return root.childElements(name);
}

// What an import reads of an export element: the first text of `name`,
// `campaign`, `gamesystem` and `type` under the root `character`, empty
// where there is none.
ImportedCharacter readImportedCharacter(const XmlDocument &element) {
    const XmlNode root = element.root();
    if (root.isNull() || root.name() != QStringLiteral("character"))
        return {};
    ImportedCharacter character;
    for (const HeadingElement &text : HeadingElements)
        character.*text.text = firstChildText(root, text.element.toString());
    return character;
}

// Fails with Lookup.
TransferResult<StoredCharacter> lookUpImport(const CharacterKey &who, CharacterDB &db) {
    const Result<std::optional<QString>> document = CharacterDataStore(db).document(who);
    if (!document.ok())
        return failure(TransferError::Lookup, document.error());
    const Result<bool> core = CoreDataStore(db).exists(who);
    if (!core.ok())
        return failure(TransferError::Lookup, core.error());
    return StoredCharacter{.document = document.value().has_value(), .coreData = core.value()};
}

qsizetype utf8Size(QStringView text) {
    qsizetype bytes = 0;
    for (const QChar c : text)
        bytes += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 || c.isSurrogate() ? 2 : 3;
    return bytes;
}

TransferError beyondLimit(TransferError::Kind kind, Xml::StoredLimit limit, const QString &journal = {}) {
    TransferError error = failure(kind);
    error.limit = limit;
    error.journal = journal;
    return error;
}

// The core data an import gives the character, as `stored` found it.
TransferError storeCoreData(const ImportedCharacter &character, const StoredCharacter &stored,
                            const QDateTime &now, CharacterDB &db) {
    const CharacterKey who = character.key();
    CoreDataStore core(db);
    // A stored character's core data takes the file's game system and type
    // when the file brings its first document. A document stored without
    // core data gets it too, or the character could never be shown.
    if (!stored.document && stored.coreData) {
        const StoreStatus updated = core.updateDescription(who, character.gameSystem, character.type, now);
        if (!updated)
            return failure(TransferError::CoreDataUpdate, updated.error());
    } else if (!stored.coreData) {
        const QString date = DateToText(now);
        const StoreStatus inserted = core.insert({.name = who.name,
                                                  .campaign = who.campaign,
                                                  .gameSystem = character.gameSystem,
                                                  .type = character.type,
                                                  .created = date,
                                                  .modified = date});
        if (!inserted)
            return failure(TransferError::CoreDataInsert, inserted.error());
    }
    return {};
}

// A failed put as the step of the import that failed: the look-up, or the
// insert or update it chose.
TransferError putFailure(const PutStatus &put, TransferError::Kind lookup, TransferError::Kind insert,
                         TransferError::Kind update) {
    if (put)
        return {};
    if (put.failedStep() == WriteStatus::Step::Lookup)
        return failure(lookup, put.error());
    return failure(put.replaces() ? update : insert, put.error());
}

TransferError storeJournal(const XmlNode &journal, const CharacterKey &who, JournalStore &journals) {
    const QString title = journal.attribute(QStringLiteral("name"));
    const QString text = journal.toString();
    if (const Xml::StoredLimit limit = Xml::passedStoredLimit(journal, utf8Size(text));
        limit != Xml::StoredLimit::None)
        return beyondLimit(TransferError::JournalBeyondLimit, limit, title);
    return putFailure(journals.put(who, {.title = title, .xml = text}), TransferError::JournalQuery,
                      TransferError::JournalInsert, TransferError::JournalUpdate);
}

// The picture of an `image` element: the Base64 text directly inside it.
// An intact PNG is stored as it came; another picture as PNG.
StorablePicture storablePicture(const XmlNode &image) {
    PictureTextDecoder decoder;
    for (XmlNode node = image.firstChild(); node; node = node.nextSibling())
        if (node.isText())
            decoder.feed(node.valueView());
    return decoder.storablePNG();
}

// The picture of an `image` element whose text the stream passed to its
// decoder in `pictures`, which lets it go.
StorablePicture streamedPicture(std::unordered_map<const _xmlNode *, PictureTextDecoder> &pictures,
                                const XmlNode &image) {
    auto decoded = pictures.extract(image.raw());
    return decoded.empty() ? StorablePicture() : decoded.mapped().storablePNG();
}

// What an import that failed tells of no picture: nothing of it was stored.
void forgetPassedOverPictures(ImportReport &report) {
    report.skippedPictures.clear();
    report.oversizedPictures.clear();
}

// `picture`: as storablePicture makes it; one passed over is told in
// `report`.
TransferError storeImage(const XmlNode &image, const StorablePicture &picture, const CharacterKey &who,
                         ImportReport &report, ImageStore &images) {
    const QString title = image.attribute(QStringLiteral("title"));
    const QByteArray &png = picture.png;
    // An empty picture is worth nothing and would replace a good one.
    if (png.isEmpty()) {
        if (picture.oversized)
            report.oversizedPictures.append({.title = title, .picture = *picture.oversized});
        else
            report.skippedPictures.append(title);
        return {};
    }
    // No flag is stored for a new picture that is not the portrait; a
    // replaced picture keeps its own.
    const std::optional<bool> portrait = image.attribute(QStringLiteral("portrait")) == QStringLiteral("t")
                                             ? std::optional<bool>(true)
                                             : std::nullopt;
    return putFailure(images.put(who, title, png, portrait), TransferError::ImageQuery,
                      TransferError::ImageInsert, TransferError::ImageUpdate);
}

// The element without its journals and pictures, as the character's
// document: the document type is dropped, since entities are replaced and
// a stored one would be read again each time.
TransferError storeDocument(XmlDocument &element, const CharacterKey &who, bool replace, CharacterDB &db) {
    element.removeDocumentType();
    const QString text = element.toString();
    if (const Xml::StoredLimit limit = Xml::passedStoredLimit(element.root(), utf8Size(text));
        limit != Xml::StoredLimit::None)
        return beyondLimit(TransferError::DocumentBeyondLimit, limit);
    CharacterDataStore documents(db);
    const StoreStatus document = replace ? documents.update(who, text) : documents.insert(who, text);
    if (!document)
        return failure(replace ? TransferError::DocumentUpdate : TransferError::DocumentInsert,
                       document.error());
    // A document replaced whole: no trail of the windows' saves leads
    // through it (rolled back, that only costs a window its trail).
    if (replace)
        db.instanceHistory()->forget(who);
    return {};
}

// The two steps of the import that move the element's `journal` and `image`
// children into their tables, each by title: a stored one of that title is
// replaced (a picture keeps its own portrait flag), another is added. When
// every one is stored they are removed from the element. A failure leaves
// the element as it was. A picture is the Base64 text directly inside its
// element; one that cannot be decoded is not stored, but told in `report`. A journal that the program could
// not read back once stored (Xml::passedStoredLimit) is refused with JournalBeyondLimit.
TransferError storeJournals(XmlDocument &element, const CharacterKey &who, CharacterDB &db) {
    JournalStore journals(db);
    for (const XmlNode &journal : characterChildren(element, QStringLiteral("journal")))
        if (TransferError stored = storeJournal(journal, who, journals); !stored.ok())
            return stored;
    removeRootChildren(element, QStringLiteral("journal"));
    return {};
}

TransferError storeImages(XmlDocument &element, const CharacterKey &who, ImportReport &report,
                          CharacterDB &db) {
    ImageStore images(db);
    for (const XmlNode &image : characterChildren(element, QStringLiteral("image")))
        if (TransferError stored = storeImage(image, storablePicture(image), who, report, images);
            !stored.ok())
            return stored;
    removeRootChildren(element, QStringLiteral("image"));
    return {};
}

// Everything of the import but the rollback of a failure.
TransferError storeCharacter(XmlDocument &element, const ImportedCharacter &character,
                             const StoredCharacter &stored, const QDateTime &now, CharacterDB &db,
                             ImportReport &report) {
    const CharacterKey who = character.key();
    if (TransferError core = storeCoreData(character, stored, now, db); !core.ok())
        return core;
    if (TransferError journals = storeJournals(element, who, db); !journals.ok())
        return journals;
    if (TransferError images = storeImages(element, who, report, db); !images.ok())
        return images;
    return storeDocument(element, who, stored.document, db);
}

// Runs `store` as one write (model/store/WriteTransaction.h), under a savepoint of
// its own when a transaction is open: what it stored stays only when it
// succeeds; on a failure, or whatever it throws, nothing of it stays. A
// begin or commit the database refuses is told as Commit. `undone`: false
// when not even a failure could be undone.
TransferError storeWhole(CharacterDB &db, const std::function<TransferError()> &store,
                         bool *undone = nullptr) {
    TransferError stopped;
    const WriteStatus written = WriteWhole(
        [&] {
            stopped = store();
            return stopped.ok() ? WriteStatus() : WriteStatus::abandoned();
        },
        db, WriteLock::Now);
    if (undone)
        *undone = written.undone();
    if (stopped.ok() && !written)
        stopped = failure(TransferError::Commit, written.error());
    return stopped;
}

// A character export file read through once without holding it: what
// readImportedCharacter reads of its element, refused as a transfer file is
// (Transfer::checkTransferFile) or when not well-formed (FileXml), or with
// DocumentBeyondLimit (naming the character) when one of those texts alone
// is longer than a stored document may be.
TransferResult<ImportedCharacter> readCharacterFile(const QString &path, const TransferProgress &progress) {
    if (const TransferError refused = checkTransferFile(path); !refused.ok())
        return refused;
    if (QFile probe(path); !probe.open(QIODevice::ReadOnly))
        return failure(TransferError::FileUnreadable);
    XmlElementStream stream(path, XmlDocument::KeepWhitespace);
    // The texts readImportedCharacter reads; pictures are only checked.
    QStringList fields;
    for (const HeadingElement &text : HeadingElements)
        fields.append(text.element.toString());
    stream.keepTextOnlyIn(fields, 1);
    QList<std::optional<QString>> found(fields.size());
    bool tooLong = false;
    try {
        for (XmlNode element = stream.next(); element; element = stream.next()) {
            if (progress)
                progress(stream.bytesRead(), stream.size());
            const qsizetype field =
                stream.rootName() == QStringLiteral("character") ? fields.indexOf(element.name()) : -1;
            if (field < 0 || found[field])
                continue;
            // A longer text would make a document the program cannot read
            // back: refused once the file is read through, which names the
            // character, and not held twice over meanwhile. Of a name that
            // long, its beginning is enough to show.
            bool fits = true;
            for (XmlNode node = element.firstChild(); node; node = node.nextSibling())
                fits = fits && !(node.isText() && node.valueView().size() > Xml::MaxStoredBytes);
            if (fits) {
                found[field] = firstText(element);
                continue;
            }
            tooLong = true;
            QByteArray view;
            for (XmlNode node = element.firstChild(); node && view.isNull(); node = node.nextSibling())
                if (node.isText())
                    view = node.valueView();
            found[field] = HeadingElements[field].text == &CharacterHeading::name
                               ? QString::fromUtf8(view.first(std::min<qsizetype>(view.size(), 400)))
                               : QString();
        }
    } catch (const XmlException &e) {
        return xmlFailure(TransferError::FileXml, e.error());
    }
    ImportedCharacter character;
    for (qsizetype field = 0; field < fields.size(); ++field)
        character.*HeadingElements[field].text = found[field].value_or(QString());
    if (tooLong) {
        TransferError refused = beyondLimit(TransferError::DocumentBeyondLimit, Xml::StoredLimit::Size);
        refused.character = character.name;
        return refused;
    }
    return character;
}

// A character import that stored nothing, ending as `end` says.
ImportReport notStored(ImportEnd end, const ImportedCharacter &character, const TransferError &error = {}) {
    return {.end = end, .error = error, .character = character};
}

// Whether to store `character`, as it is stored now, when `replace` says
// whether its stored document may be replaced.
bool storesOver(const StoredCharacter &stored, bool replace) {
    return !stored.document || replace;
}

// Stores the character of the file at `path` as ImportCharacterFile says, as
// the database holds it when the write begins: nothing when its document is
// stored by then and `replace` is false.
ImportReport storeCharacterFile(const QString &path, const ImportedCharacter &character, bool replace,
                                const QDateTime &now, const TransferProgress &progress, CharacterDB &db) {
    if (const TransferError refused = checkTransferFile(path); !refused.ok())
        return notStored(ImportEnd::Failed, character, refused);
    const CharacterKey who = character.key();
    XmlElementStream stream(path, XmlDocument::KeepWhitespace, XmlElementStream::EveryNode);
    // A picture's text is decoded as it is read, so that a large picture is
    // never held as text: only its bytes, until it is stored.
    std::unordered_map<const _xmlNode *, PictureTextDecoder> pictures;
    stream.passTextOf(QStringLiteral("character"), QStringLiteral("image"),
                      [&](const _xmlNode *image, QByteArrayView text) { pictures[image].feed(text); });
    ImportReport report{.character = character};
    bool kept = false;
    report.error = storeWhole(db, [&]() -> TransferError {
        const TransferResult<StoredCharacter> stored = lookUpImport(who, db);
        if (!stored.ok())
            return stored.error;
        if (!storesOver(*stored.value, replace)) {
            kept = true;
            return {};
        }
        try {
            if (TransferError core = storeCoreData(character, *stored.value, now, db); !core.ok())
                return core;
            JournalStore journals(db);
            ImageStore images(db);
            for (XmlNode node = stream.next(); node; node = stream.next()) {
                const bool ofCharacter = node.isElement() && stream.rootName() == QStringLiteral("character");
                TransferError step;
                if (ofCharacter && node.name() == QStringLiteral("journal"))
                    step = storeJournal(node, who, journals);
                else if (ofCharacter && node.name() == QStringLiteral("image"))
                    step = storeImage(node, streamedPicture(pictures, node), who, report, images);
                else
                    stream.keep();
                if (!step.ok())
                    return step;
                if (progress)
                    progress(stream.bytesRead(), stream.size());
            }
            XmlDocument element = stream.document();
            return storeDocument(element, who, stored.value->document, db);
        } catch (const XmlException &e) {
            return xmlFailure(TransferError::FileXml, e.error());
        }
    });
    if (!report.error.ok()) {
        report.end = ImportEnd::Failed;
        forgetPassedOverPictures(report);
    } else if (kept) {
        report.end = ImportEnd::PassedOver;
    }
    return report;
}

// A character handed out by a GroupFileReader as an export element of its own.
XmlDocument CharacterElementDocument(const XmlNode &character) {
    XmlDocument element;
    element.appendChild(element.importNode(character, true));
    return element;
}

} // namespace

ImportReport ImportCharacterFile(const QString &path, const QDateTime &now, const ImportUser &user,
                                 CharacterDB &db) {
    const auto told = [&](ImportStage stage, const ImportedCharacter &character) -> TransferProgress {
        if (!user.progress)
            return {};
        return [&user, stage, &character](qint64 done, qint64 total) {
            user.progress(stage, character, done, total);
        };
    };
    const ImportedCharacter unread;
    const TransferResult<ImportedCharacter> read =
        readCharacterFile(path, told(ImportStage::Reading, unread));
    if (!read.ok())
        return notStored(ImportEnd::Unread, {}, read.error);
    const ImportedCharacter &character = *read.value;
    if (character.name.isEmpty())
        return notStored(ImportEnd::PassedOver, character);
    // Whether to ask: the write looks the character up again.
    const TransferResult<StoredCharacter> stored = lookUpImport(character.key(), db);
    if (!stored.ok())
        return notStored(ImportEnd::Failed, character, stored.error);
    const bool asked = stored.value->document && user.replaceStored;
    if (asked && !user.replaceStored(character))
        return notStored(ImportEnd::PassedOver, character);
    return storeCharacterFile(path, character, asked || !user.replaceStored, now,
                              told(ImportStage::Storing, character), db);
}

namespace {

// A character of a group file met by the import, with what the user said of
// replacing its stored document.
struct GroupCharacter {
    int position = 0;
    XmlDocument charxdoc; // the character alone, as a document of its own
    ImportedCharacter character;
    std::optional<bool> replace = {}; // not asked yet
};

// One run of ImportGroupFile. The file is read one character at a time;
// the chosen ones are stored in one transaction until one needs a question,
// which is asked once that transaction is committed, and so on to the end.
class GroupImport {
public:
    GroupImport(const QString &path, const QSet<int> &positions, const ImportUser &user, CharacterDB &db)
        : m_positions(positions)
        , m_user(user)
        , m_db(db)
        , m_reader(path)
        , m_finished(positions.isEmpty()) {}

    GroupImportReport run() {
        while (!m_finished) {
            storeUntilQuestion();
            tellEnded();
            if (m_asking && !m_finished)
                m_asking->replace = m_user.replaceStored(m_asking->character);
            else
                m_asking.reset();
        }
        if (!m_report.error.ok())
            for (const int position : m_positions)
                if (!m_accounted.contains(position))
                    m_report.notReached.append(position);
        std::sort(m_report.notReached.begin(), m_report.notReached.end());
        return m_report;
    }

private:
    // One transaction: stores characters until one needs a question (kept
    // in m_asking), the chosen ones are done or the file ends.
    void storeUntilQuestion() {
        m_ended.clear();
        m_lost = false;
        const TransferError written = storeWhole(m_db, [&]() -> TransferError {
            while (std::optional<GroupCharacter> met = nextCharacter()) {
                const TransferResult<StoredCharacter> stored = lookUpImport(met->character.key(), m_db);
                if (!stored.ok()) {
                    ended(met->position, notStored(ImportEnd::Failed, met->character, stored.error));
                    if (transactionLost())
                        return stored.error;
                    continue;
                }
                if (stored.value->document && !met->replace && m_user.replaceStored) {
                    m_asking = std::move(met);
                    return {};
                }
                if (std::optional<TransferError> ends = storeMet(*met, *stored.value))
                    return *ends;
            }
            return {};
        });
        if (!written.ok()) {
            // Rolled back: what it stored is gone, what failed in it is still told.
            m_report.error = m_lost ? failure(TransferError::Commit, written.database) : written;
            // What this transaction stored is gone with it.
            for (const Ended &one : std::as_const(m_ended))
                if (one.report.end == ImportEnd::Stored)
                    m_report.undone.append({.position = one.position, .reload = one.reload});
            m_ended.removeIf([](const Ended &one) { return one.report.end == ImportEnd::Stored; });
            m_finished = true;
        }
    }

    // The character asked about, or the next chosen one of the file with a
    // name (one without is passed over); nothing when every chosen one is
    // done or the file ends or stops being readable, which ends the import.
    std::optional<GroupCharacter> nextCharacter() {
        if (m_asking)
            return std::exchange(m_asking, std::nullopt);
        while (m_done != m_positions.size()) {
            const XmlNode node = m_reader.next();
            if (!node)
                return stop(m_reader.error());
            if (!m_positions.contains(m_reader.position()))
                continue;
            GroupCharacter met;
            met.position = m_reader.position();
            try {
                met.charxdoc = CharacterElementDocument(node);
            } catch (const XmlException &e) {
                return stop(xmlFailure(TransferError::FileXml, e.error()));
            }
            met.character = readImportedCharacter(met.charxdoc);
            if (!met.character.name.isEmpty())
                return met;
            m_accounted.insert(met.position);
            advance();
        }
        m_finished = true;
        return std::nullopt;
    }

    // Stores `met` as `stored` finds it, under a savepoint of its own.
    // Nothing when the import goes on; otherwise what ends the transaction:
    // a file no longer readable keeps what was stored before it, a
    // character that could not even be undone keeps nothing.
    std::optional<TransferError> storeMet(GroupCharacter &met, const StoredCharacter &stored) {
        ImportReport one{.character = met.character};
        if (!storesOver(stored, met.replace.value_or(true))) {
            one.end = ImportEnd::PassedOver;
            ended(met.position, one);
            return std::nullopt;
        }
        const bool reload = stored.document;
        bool undone = true;
        try {
            one.error = storeWhole(
                m_db,
                [&] {
                    return storeCharacter(met.charxdoc, met.character, stored, QDateTime::currentDateTime(),
                                          m_db, one);
                },
                &undone);
        } catch (const XmlException &e) {
            // Undone by now; the import ends here.
            stop(xmlFailure(TransferError::FileXml, e.error()));
            return TransferError();
        }
        if (!one.error.ok()) {
            one.end = ImportEnd::Failed;
            forgetPassedOverPictures(one);
        }
        if (!undone || (!one.error.ok() && transactionLost())) {
            // Nothing of this transaction can be trusted now, or nothing of
            // it is left.
            m_ended.append({met.position, one, reload});
            m_accounted.insert(met.position);
            m_lost = true;
            return one.error.ok() ? failure(TransferError::Commit) : one.error;
        }
        ended(met.position, one, reload);
        return std::nullopt;
    }

    // Tells how each character of the transaction just ended went, now that
    // no transaction is open.
    void tellEnded() {
        for (const Ended &one : std::as_const(m_ended)) {
            if (one.report.end == ImportEnd::Stored)
                m_report.imported.append(one.position);
            else if (one.report.end == ImportEnd::Failed)
                m_report.refused.append({.position = one.position, .error = one.report.error});
            if (m_user.ended && one.report.end != ImportEnd::PassedOver)
                m_user.ended(one.position, one.report);
        }
    }

    // The character at `position` is done, as `report` says; `reload`
    // when it replaced a stored document.
    void ended(int position, const ImportReport &report, bool reload = false) {
        m_ended.append({position, report, reload});
        m_accounted.insert(position);
        advance();
    }

    // Whether the database rolled the whole transaction back by itself
    // after a failed statement (a full disk, say): what it stored is gone,
    // and nothing more can be stored in it.
    bool transactionLost() {
        if (m_db.inTransaction())
            return false;
        m_lost = true;
        return true;
    }

    void advance() {
        ++m_done;
        if (m_user.charactersDone)
            m_user.charactersDone(m_done);
    }

    // Ends the import with `error` (none when the file just ended).
    std::nullopt_t stop(const TransferError &error) {
        m_report.error = error;
        m_finished = true;
        return std::nullopt;
    }

    struct Ended {
        int position;
        ImportReport report;
        bool reload = false;
    };

    const QSet<int> &m_positions;
    const ImportUser &m_user;
    CharacterDB &m_db;
    GroupFileReader m_reader;
    GroupImportReport m_report;
    int m_done = 0;                         // chosen characters done, passed over included
    std::optional<GroupCharacter> m_asking; // to ask about once the transaction is committed
    bool m_finished;
    QList<Ended> m_ended;  // in the open transaction, told once it ends
    bool m_lost = false;   // a character of it could not be undone, or the database undid it all
    QSet<int> m_accounted; // chosen positions met and told of, or passed over for having no name
};

} // namespace

GroupImportReport ImportGroupFile(const QString &path, const QSet<int> &positions, const ImportUser &user,
                                  CharacterDB &db) {
    return GroupImport(path, positions, user, db).run();
}
