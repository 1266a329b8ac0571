#pragma once

// Pictures as the database and export files hold them: PNG data, and that
// data as Base64 text.

#include <QByteArray>
#include <QImage>
#include <QString>

// A picture as Base64 text of its PNG data in lines of 76 characters; the
// empty text for a null picture.
QString PictureToBase64(const QImage &picture);
// The picture whose Base64 PNG text this is; a null image for anything else.
QImage Base64ToPicture(const QString &text);
// The picture as PNG data; empty for a null picture.
QByteArray PictureToPNG(const QImage &picture);
// The PNG data to store for the bytes of a picture file: the bytes
// themselves when they are a PNG that decodes, any other picture encoded as
// PNG; empty when they do not decode as a picture.
QByteArray PictureFileToPNG(const QByteArray &bytes);
