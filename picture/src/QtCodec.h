// Reading and writing through Qt's image plugins, for the formats they serve.
#pragma once

#include "PictureCodecs.h"

#include <QIODevice>

namespace regionlab::detail {

// Reads the first picture (frame, page) of device in Qt's format, EXIF orientation applied and
// its colour profile converted to sRGB. InvalidPicture for content Qt refuses or a size that
// does not fit the memory available.
TBitmap32 DecodeWithQt(QIODevice& device, const QByteArray& format);

// Writes bitmap in Qt's format; quality as QImageWriter takes it, -1 for the plugin's default.
void EncodeWithQt(const TBitmap32& bitmap, QIODevice& device, const char* format, int quality);

} // namespace regionlab::detail
