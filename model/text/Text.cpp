/*
 * Text helpers: escaping for SQL and XPath literals, line-end conversion, bounded reading of a
 * device, and all-or-nothing file writes through QSaveFile. XPathLiteral cuts its input at each
 * quote FirstQuotePos finds, and WriteBytesWhole is one WholeFileWriter write followed by its
 * commit, the order any writer needs.
 */
#include "model/text/Text.h"

#include <QSaveFile>
#include <algorithm>

QString SQLQuote(const QString &text) {
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return out;
}

int FirstQuotePos(const QString &text) {
    for (int i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char('\'') || text[i] == QLatin1Char('"'))
            return i + 1;
    return -1;
}

QString XPathLiteral(const QString &text) {
    int p = FirstQuotePos(text);
    if (p == -1)
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    QString rest = text;
    QString out = QStringLiteral("concat(");
    // For it's, p is 3: the loop adds 'it', then "'" for the apostrophe, and rest becomes s with
    // no quote left, giving concat('it', "'", 's'). A trailing quote leaves rest empty and ends
    // the expression with ''.
    while (p != -1) {
        out += QLatin1Char('\'') + rest.left(p - 1) + QStringLiteral("', ");
        const QChar quote = rest[p - 1];
        out += quote == QLatin1Char('\'') ? QStringLiteral("\"'\"") : QStringLiteral("'\"'");
        out += QStringLiteral(", ");
        rest = rest.mid(p);
        p = FirstQuotePos(rest);
    }
    out += QLatin1Char('\'') + rest + QStringLiteral("')");
    return out;
}

QString NormaliseLineEnds(const QString &text, const QString &lineEnd) {
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r')) {
            // CR followed by LF counts as one line end: "a\r\nb\rc" with LF gives "a\nb\nc".
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            out += lineEnd;
        } else if (c == QLatin1Char('\n')) {
            out += lineEnd;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<QByteArray> ReadAtMost(QIODevice &device, qint64 limit) {
    constexpr qint64 Piece = qint64(1) << 20;
    QByteArray bytes;
    // The size it has now is a good first guess, not a promise: the first
    // read asks one byte more to see the end.
    const qint64 expected = device.isSequential() ? 0 : device.size() - device.pos();
    // With 10 bytes left and limit 100, want is 11; the read gives 10 and the loop stops. A
    // 200-byte file gives 101 bytes, then want becomes 0. A sequential device starts with 1 byte
    // and then reads pieces of at most Piece.
    qint64 want = std::clamp<qint64>(expected + 1, 1, limit + 1);
    bytes.reserve(qsizetype(want));
    while (want > 0) {
        const qsizetype before = bytes.size();
        bytes.resize(before + qsizetype(want));
        const qint64 got = device.read(bytes.data() + before, want);
        if (got < 0)
            return std::nullopt;
        bytes.resize(before + qsizetype(got));
        // A file gives less than asked only at its end.
        if (got == 0 || (got < want && !device.isSequential()))
            break;
        want = std::min(Piece, limit + 1 - bytes.size());
    }
    // Spare room is dropped only when more than one Piece of it would stay held.
    if (bytes.capacity() - bytes.size() > Piece)
        bytes.squeeze();
    return bytes;
}

bool WriteBytesWhole(const QString &path, const QByteArray &bytes, QString *error) {
    WholeFileWriter file(path);
    file.write(bytes);
    return file.commit(error);
}

WholeFileWriter::WholeFileWriter(const QString &path)
    : m_file(path)
    // Unbuffered, so that a short write shows here: a buffered one can be
    // cut short at commit and still be reported as saved.
    , m_ok(m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {}

bool WholeFileWriter::write(const QByteArray &bytes) {
    for (qint64 done = 0; m_ok && done < bytes.size();) {
        const qint64 written = m_file.write(bytes.constData() + done, bytes.size() - done);
        // A failed or zero write stops the loop; m_ok then stays false, so commit cancels instead
        // of replacing the file.
        m_ok = written > 0;
        done += written;
    }
    return m_ok;
}

bool WholeFileWriter::commit(QString *error) {
    if (m_ok && m_file.commit())
        return true;
    if (error)
        *error = m_file.errorString();
    // Discards the temporary file, so nothing at path is replaced.
    m_file.cancelWriting();
    return false;
}
