// Pictures that Qt draws (icons, metafiles) are drawn on an opaque white canvas and then copied
// into a TBitmap32, alpha 255 everywhere.
#pragma once

#include "PictureCodecs.h"

#include <QImage>
#include <QPainter>
#include <new>

namespace regionlab::detail {

// Calls draw(QPainter&) on a white width x height canvas and returns the result.
template <typename Draw> TBitmap32 DrawOnWhite(int width, int height, Draw&& draw) {
    QImage canvas(width, height, QImage::Format_RGB32);
    if (canvas.isNull())
        throw std::bad_alloc();
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    draw(painter);
    painter.end();

    TBitmap32 out;
    out.SetSizeForOverwrite(width, height);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const TColor32*>(canvas.constScanLine(y));
        for (int x = 0; x < width; ++x)
            out.ScanLine(y)[x] = line[x] | 0xFF000000u;
    }
    return out;
}

} // namespace regionlab::detail
