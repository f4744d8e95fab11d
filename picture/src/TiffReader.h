// TIFF pictures that Qt's plugin reads wrong or not at all, read with libtiff directly.
#pragma once

#include "PictureCodecs.h"

#include <QIODevice>
#include <QImage>

namespace regionlab::detail {

// 16-bit RGB in planes of their own (Qt's plugin read the first plane only), in the image Qt
// makes of the same samples stored together. A null image for any other TIFF.
QImage ReadSeparatePlanes16(QIODevice& device);

// Whether the first page is of a kind Qt's plugin reads wrong (Lab colours, samples of other than
// 1, 8 or 16 bits, ink other than 8-bit CMYK): ReadTiffWithLibtiff reads it.
bool TiffNeedsLibtiff(QIODevice& device);

// The first page through libtiff's RGBA interface (every photometric, planes, tiles, JPEG and
// the other compressions), or for samples of 12 or 16 bits of grey, RGB or CMYK, our own
// unpacking; its ICC profile as the image's colour space, orientation applied. InvalidPicture when
// libtiff refuses it or its data ends early.
QImage ReadTiffWithLibtiff(QIODevice& device);

} // namespace regionlab::detail
