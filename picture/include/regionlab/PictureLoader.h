// Picture files in and out of a TBitmap32. Qt GUI module only: no widgets.
#pragma once

#include "regionlab/unitRegion.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

namespace regionlab {

// A picture that cannot be loaded or saved. what() is the user-facing message (UTF-8), such as
// "Bitmap image is not valid" or "Cannot open file /tmp/x.bmp". reason() says, for logs and
// tests, why a reader refused the content ("BMP: bit count 7 is not supported"); it is empty
// where the message says it all.
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    PictureError(const std::string& message, const std::string& reason)
        : std::runtime_error(message), reason_(reason) {}
    const char* reason() const noexcept { return reason_.what(); }

private:
    std::runtime_error reason_{""}; // copied without throwing, as an exception must be
};

// Reads a whole picture file, chosen by its extension in any letter case (the formats are those
// of the table in PictureLoader.cpp: PictureFormats, PictureFormatList).
// Throws PictureError with the message the user sees, std::bad_alloc without memory.
TBitmap32 ReadPicture(const QString& fileName);

// Reads a picture held in memory (such as a whole standard input) in the format of extension, as
// ReadPicture(fileName) reads a file of that extension.
TBitmap32 ReadPicture(const QByteArray& content, const QString& extension);

// The format of a picture recognised from its first bytes (64 are enough), as the usual
// extension: bmp, png, jpg, gif, tif, webp, ico, emf, wmf (placeable or not), pbm, pgm, ppm; empty
// for anything else. Targa files and SVG drawings have no signature and are not recognised.
QString PictureFormatOfContent(const QByteArray& head);

// Reads fileName completely and only then replaces bitmap with it; on any failure bitmap is
// left exactly as it was (the exception propagates).
void LoadPicture(const QString& fileName, TBitmap32& bitmap);

// Writes bitmap to fileName in format, an extension such as "png" (any letter case; empty: the
// file name's own extension), whatever the name's extension is. The written formats are those of
// PictureFormatList(PictureList::Written): bmp is 32 bits per pixel, jpg/jpeg of quality 0..100
// (90 when -1), webp lossless. A picture whose alpha is 255 everywhere is written without an
// alpha channel where the format has a choice. Atomic: a temporary file renamed over the target,
// so a failure never leaves a half-written file nor destroys an existing one.
// Throws PictureError ("Cannot write file NAME", also for a format that is not written).
void SavePicture(const QString& fileName, const TBitmap32& bitmap, int quality = -1,
                 const QString& format = QString());

// Writes bitmap to device in the format of extension, as SavePicture writes a file of that
// extension. The device may have taken part of the picture when it fails: write to memory first
// where that matters. Throws PictureError ("Cannot write .EXT pictures" for a format that is not
// written, "Cannot write the picture" when the device refuses).
void WritePicture(QIODevice& device, const QString& extension, const TBitmap32& bitmap,
                  int quality = -1);

// The text after the last "." of the file name (not of its folders), as written; empty
// without a dot. Readers and writers are chosen by it, in any letter case.
QString PictureExtension(const QString& fileName);

// Whether SavePicture writes a file of this name's extension.
bool PictureWritable(const QString& fileName);

// Every format the loader reads, in the order of the open dialog's filter: bmp, ico, emf, wmf,
// then the others.
struct PictureFormat {
    QStringList extensions; // lower case; the first is the usual one
    QString description;
    bool writable = false;
};
const std::vector<PictureFormat>& PictureFormats();

// The formats as help texts and manuals list them, all from the one table:
// Read       ".bmp, .ico, .emf, .wmf, .png, .jpg/.jpeg, ... .tga or .svg"
// ReadNoted  the same with notes: ".gif (first frame), .tif/.tiff (first page)"
// Written    ".png, .bmp, .jpg/.jpeg, .tif/.tiff, .webp (lossless) or .ppm" (PNG, proposed
//            when saving, first)
// WrittenExtensions  "png, bmp, jpg, jpeg, tif, tiff, webp, ppm"
enum class PictureList { Read, ReadNoted, Written, WrittenExtensions };
QString PictureFormatList(PictureList list);

// Open-dialog filter entries built from PictureFormats(): "All (*.bmp;*.ico;*.emf;*.wmf;...)",
// "Bitmaps (*.bmp)", "Icons (*.ico)", "Enhanced Metafiles (*.emf)", "Metafiles (*.wmf)", then one
// entry per added format ("PNG images (*.png)", ...).
QStringList PictureFilters();

} // namespace regionlab
