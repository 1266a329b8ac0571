#pragma once

// Text helpers that every layer shares: line ends, quoting for SQL texts
// that are shown and for XPath, and the clean-up of documents from outside.

#include <QSaveFile>
#include <QString>
#include <optional>

// The platform line end, used wherever the program writes one.
inline const QString LineEnd = QStringLiteral("\n");

// Doubles every apostrophe, for texts shown inside an SQL string literal.
QString SQLQuote(const QString &text);
// 1-based position of the first apostrophe or quotation mark; -1 when none.
int FirstQuotePos(const QString &text);
// An XPath 1.0 string expression whose value is `text`.
QString XPathLiteral(const QString &text);
// Every line end (CR, LF, CRLF) converted to `lineEnd`.
QString NormaliseLineEnds(const QString &text, const QString &lineEnd = LineEnd);
// Reads what `device` holds, at most `limit` + 1 bytes: one byte past the
// bound tells a file that grew past it. The buffer grows with the data, so a
// small file costs little whatever the bound. Empty on a read error.
std::optional<QByteArray> ReadAtMost(QIODevice &device, qint64 limit);
// Writes `bytes` to `path` whole or not at all: an earlier file there stays
// as it was when the write fails. False with the reason in `error`.
bool WriteBytesWhole(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// The same for a file written piece by piece: nothing replaces an earlier
// file at `path` before commit() succeeds, and a writer dropped without it
// leaves that file as it was.
class WholeFileWriter {
public:
    explicit WholeFileWriter(const QString &path);
    // False from the first failure on; the file is then not committed.
    bool write(const QByteArray &bytes);
    // False with the reason in `error`.
    bool commit(QString *error = nullptr);

private:
    QSaveFile m_file;
    bool m_ok;
};
