#pragma once

// Small helpers shared by every window.

#include "model/text/Text.h"

#include <QList>
#include <QString>

class QSize;
class QWidget;
class StoreStatus;
struct DatabaseError;
struct OversizedPicture;

// "Database Error: <code>", two line ends and the message of the
// statement that failed.
QString DatabaseErrorText(const DatabaseError &error);
// Why a statement of the character database failed, in words, and what the
// user can do about it (close the other program, free disk space, ...), by
// TroubleOf; empty when nothing more than the database's own message can be
// said.
QString DatabaseCauseText(const DatabaseError &error);
// `text`, then that cause after an empty line when there is one.
QString WithDatabaseCause(const QString &text, const DatabaseError &error);
// Shows that text for the error an operation returned, with its cause.
void ReportDatabaseError(const DatabaseError &error);
void ReportDatabaseError(const StoreStatus &status);
// The same for the last statement on the character database, for a step
// that returns no error of its own (connecting to the file).
void ReportDatabaseError();
// What the user is told when another program holds the character
// database's lock (DatabaseError::lockedElsewhere), and what to do.
QString DatabaseInUseText();
// "Could not update record.", then the error's number and message on lines
// of their own: a style sheet that could not be stored.
QString UpdateErrorText(const DatabaseError &error);
// A message with one "Okay" button, as a sheet over `window`.
void ShowMessage(const QString &message, QWidget *window);

// The most the program reads of a file that the user chose (a picture, say).
inline constexpr qint64 MaxChosenFileBytes = qint64(256) * 1024 * 1024;
// The same for style sheets and game-system definitions, which are text.
inline constexpr qint64 MaxChosenTextFileBytes = qint64(16) * 1024 * 1024;
// Whether a file that the user chose may be read: only an ordinary file (or
// a link to one) of at most `limit` bytes is. Otherwise a message naming the
// file appears over `window` before anything of it is read. A missing file
// passes, so that its reader reports it as it always has.
bool MayReadChosenFile(const QString &path, qint64 limit, QWidget *window);
// The message of a chosen file larger than `limit` bytes (one that grew
// while it was read, say).
void ReportChosenFileTooLarge(const QString &path, qint64 limit, QWidget *window);

// Pictures refused for their size, as every message tells it: a size is
// "5,800 × 5,800 pixels"; what the program takes, "larger than the program
// takes: up to 33,554,432 pixels, as 5,792 × 5,792" (with the bound of a
// deeper picture after it, where `pictures` hold both); one picture, its
// size, a comma and what the program takes.
QString PictureSizeText(const QSize &size);
QString LargerThanTakenText(const QList<OversizedPicture> &pictures);
QString OversizedPictureText(const OversizedPicture &picture);
