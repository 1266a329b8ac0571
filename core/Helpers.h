#pragma once

// Small helpers shared by every window.

#include <QString>

class QWidget;

// The platform line end, used wherever the program writes one.
inline const QString LineEnd = QStringLiteral("\n");

// Shows "Database Error: <code>", two line ends and the message of the last
// statement on the character database; then rolls back when asked.
void ReportDatabaseError(bool rollback);
// Doubles every apostrophe, for texts shown inside an SQL string literal.
QString SQLQuote(const QString &text);
// 1-based position of the first apostrophe or quotation mark; -1 when none.
int FirstQuotePos(const QString &text);
// An XPath 1.0 string expression whose value is `text`.
QString XPathLiteral(const QString &text);
// Normalises line ends and drops every line holding both "<!DOCTYPE" and
// "SYSTEM", so that an external document type is never fetched.
QString StripDoctypeSystem(const QString &text);
// A message with one "Okay" button, as a sheet over `window`.
void ShowMessage(const QString &message, QWidget *window);
// Writes `bytes` to `path` whole or not at all: an earlier file there stays
// as it was when the write fails. False with the reason in `error`.
bool WriteBytesWhole(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// Every line end (CR, LF, CRLF) converted to `lineEnd`.
QString NormaliseLineEnds(const QString &text, const QString &lineEnd = LineEnd);
