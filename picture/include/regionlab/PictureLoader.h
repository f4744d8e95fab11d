// Picture files in and out of a TBitmap32. Qt GUI module only: no widgets.
#pragma once

#include "regionlab/unitRegion.h"

#include <QString>
#include <QStringList>
#include <stdexcept>

namespace regionlab {

// A picture that cannot be loaded or saved. what() is the user-facing message (UTF-8), such as
// "Bitmap image is not valid" or "Cannot open file /tmp/x.bmp".
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a whole picture file (bmp, ico, emf, wmf by extension, any letter case).
// Throws PictureError with the message the user sees, std::bad_alloc without memory.
TBitmap32 ReadPicture(const QString& fileName);

// Reads fileName completely and only then replaces bitmap with it; on any failure bitmap is
// left exactly as it was (the exception propagates).
void LoadPicture(const QString& fileName, TBitmap32& bitmap);

// Writes bitmap to fileName by extension: .png (32-bit ARGB, not premultiplied) or .bmp
// (32 bits per pixel, alpha kept). Atomic: a temporary file renamed over the target, so a
// failure never leaves a half-written file nor destroys an existing one. Throws PictureError.
void SavePicture(const QString& fileName, const TBitmap32& bitmap);

// The text after the last "." of the file name (not of its folders), as written; empty
// without a dot. Readers and writers are chosen by it, in any letter case.
QString PictureExtension(const QString& fileName);

// Whether SavePicture writes a file of this name's extension.
bool PictureWritable(const QString& fileName);

// The formats the loader reads, in the order of the open dialog's filter: bmp, ico, emf, wmf.
struct PictureFormat {
    const char* extension;
    const char* description;
};
const std::vector<PictureFormat>& PictureFormats();

// Open-dialog filter entries built from PictureFormats(): "All (*.bmp;*.ico;*.emf;*.wmf)",
// "Bitmaps (*.bmp)", "Icons (*.ico)", "Enhanced Metafiles (*.emf)", "Metafiles (*.wmf)".
QStringList PictureFilters();

} // namespace regionlab
