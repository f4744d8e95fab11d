#!/usr/bin/python3
"""Makes the conformance pictures and their reference pixels.

good/      pictures every reader should take, each with reference/NAME.pam (NAME with its extension): the pixels ImageMagick
           gives for it (first frame, orientation applied, colours in sRGB, 8 bits a channel, RGBA).
damaged/   pictures cut short or failing a checksum, which must be refused.
Run from anywhere with Debian's python3 (Pillow), ImageMagick and libtiff's tools installed:
    /usr/bin/python3 picture/tests/conformance/make.py
The files are committed; the tests need none of these tools.
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image, ImageCms

HERE = os.path.dirname(os.path.abspath(__file__))
GOOD = os.path.join(HERE, "good")
DAMAGED = os.path.join(HERE, "damaged")
REFERENCE = os.path.join(HERE, "reference")
W, H = 24, 16


def base(alpha=False):
    """Smooth ramps and a dark corner block: any turn or mirror shows."""
    im = Image.new("RGBA" if alpha else "RGB", (W, H))
    for y in range(H):
        for x in range(W):
            r, g, b = x * 255 // (W - 1), y * 255 // (H - 1), 128 + (x - y) * 3
            if x < 5 and y < 4:
                r, g, b = 20, 30, 200
            px = (r, g, b, (x * 11 + y * 5) % 256) if alpha else (r, g, b)
            im.putpixel((x, y), px)
    return im


def save(name, data, damaged=False):
    with open(os.path.join(DAMAGED if damaged else GOOD, name), "wb") as f:
        f.write(data)


def pil_bytes(im, fmt, **kw):
    out = io.BytesIO()
    im.save(out, fmt, **kw)
    return out.getvalue()


# ---- PNG, written here so that every colour type, depth and interlace can be had --------------
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def pack_row(samples, depth):
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out, acc, n = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        n += depth
        if n == 8:
            out.append(acc)
            acc, n = 0, 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


def png(width, height, colour_type, depth, pixel, interlace=False, palette=None, extra=b""):
    """pixel(x, y) gives the samples of a pixel (a palette index for colour type 3)."""
    raw = bytearray()
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        xs = range(x0, width, dx)
        if not xs:
            continue
        for y in range(y0, height, dy):
            row = []
            for x in xs:
                row.extend(pixel(x, y))
            raw += b"\0" + pack_row(row, depth)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, int(interlace))
    body = chunk(b"IHDR", ihdr) + extra
    if palette:
        body += chunk(b"PLTE", bytes(c for rgb in palette for c in rgb))
    return b"\x89PNG\r\n\x1a\n" + body + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + \
        chunk(b"IEND", b"")


def make_png():
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
    depths = {0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16]}
    for ct, ds in depths.items():
        for d in ds:
            top = (1 << d) - 1
            palette = [((i * 53) % 256, (i * 97) % 256, (i * 31) % 256) for i in range(1 << d)] \
                if ct == 3 else None

            def pixel(x, y, ct=ct, top=top):
                v = (x * 7 + y * 3) % (top + 1) if top < 255 else min(top, (x * 9 + y * 13) * top // 402)
                return {0: [v], 2: [v, top - v, (x * top) // W], 3: [v],
                        4: [v, (y * top) // H], 6: [v, top - v, (y * top) // H, (x * top) // W]}[ct]
            for inter in (False, True):
                name = "png-ct%d-%dbit%s.png" % (ct, d, "-adam7" if inter else "")
                save(name, png(W, H, ct, d, pixel, inter, palette))
            # the tiniest interlaced pictures leave some of the seven passes empty
            for size in range(1, 9):
                save("png-ct%d-%dbit-adam7-%dx%d.png" % (ct, d, size, size),
                     png(size, size, ct, d, pixel, True, palette))
    grey = lambda x, y: [(x * 10 + y * 5) % 256]
    # transparency chunks, a gamma chunk (read as browsers do: ignored) and text
    save("png-ct0-8bit-trns.png", png(W, H, 0, 8, grey, extra=chunk(b"tRNS", b"\0\x32")))
    save("png-ct3-8bit-trns.png", png(W, H, 3, 8, grey, palette=[(i, 255 - i, i // 2)
         for i in range(256)], extra=b""))
    save("png-ct2-8bit-gamma.png", png(W, H, 2, 8, lambda x, y: [x * 10, y * 15, 99],
         extra=chunk(b"gAMA", struct.pack(">I", 45455))))
    save("png-ct2-8bit-text.png", png(W, H, 2, 8, lambda x, y: [x * 10, y * 15, 99],
         extra=chunk(b"tEXt", b"Comment\0made here")))
    # damaged: cut in its data, cut before its end, data failing the chunk's CRC, data failing
    # the zlib stream's Adler-32
    whole = png(W, H, 2, 8, lambda x, y: [x * 10, y * 15, 99])
    idat = whole.index(b"IDAT")
    length = struct.unpack(">I", whole[idat - 4:idat])[0]
    save("png-cut-in-data.png", whole[:idat + 4 + length // 2], True)
    save("png-cut-in-checksum.png", whole[:idat + 4 + length - 2], True)
    # whole data, then the end chunk missing: the picture is all there
    save("png-no-end-chunk.png", whole[:idat + 4 + length + 4])
    bad = bytearray(whole)
    bad[idat + 4 + length // 2] ^= 0x55
    save("png-data-crc.png", bytes(bad), True)
    raw = zlib.decompress(whole[idat + 4:idat + 4 + length])
    stream = bytearray(zlib.compress(raw, 9))
    stream[-1] ^= 1  # the Adler-32 only
    save("png-data-adler.png", whole[:idat - 4] + chunk(b"IDAT", bytes(stream)) +
         chunk(b"IEND", b""), True)
    # damaged metadata around whole data: a text chunk failing its CRC is skipped
    text = bytearray(chunk(b"tEXt", b"Comment\0made here"))
    text[-1] ^= 1
    save("png-text-crc.png", whole[:idat - 4] + bytes(text) + whole[idat - 4:])


# ---- JPEG ------------------------------------------------------------------------------------
def exif(orientation):
    return b"II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0" + struct.pack("<H", orientation) + \
        b"\0\0\0\0\0\0"


def oriented_store(im, orientation):
    """The stored picture that shows as im under the orientation."""
    undo = {2: [Image.FLIP_LEFT_RIGHT], 3: [Image.ROTATE_180], 4: [Image.FLIP_TOP_BOTTOM],
            5: [Image.TRANSPOSE], 6: [Image.ROTATE_90], 7: [Image.TRANSVERSE],
            8: [Image.ROTATE_270]}.get(orientation, [])
    for t in undo:
        im = im.transpose(t)
    return im


def icc_profile(curve_points):
    """A display profile of wide primaries (Display P3's) and tabulated tone curves of
    curve_points entries each (a gamma of 1.8): with many points it is larger than one JPEG
    marker holds."""
    def s15(v):
        return struct.pack(">i", int(round(v * 65536)))

    def xyz(x, y, z):
        return b"XYZ \0\0\0\0" + s15(x) + s15(y) + s15(z)
    curve = b"curv\0\0\0\0" + struct.pack(">I", curve_points) + b"".join(
        struct.pack(">H", int(round(65535 * (i / (curve_points - 1)) ** 1.8)))
        for i in range(curve_points))
    desc = b"desc\0\0\0\0" + struct.pack(">I", 5) + b"wide\0" + b"\0" * 79
    tags = [(b"desc", desc), (b"wtpt", xyz(0.9642, 1.0, 0.8249)),
            (b"rXYZ", xyz(0.5151, 0.2412, -0.0011)), (b"gXYZ", xyz(0.2920, 0.6922, 0.0419)),
            (b"bXYZ", xyz(0.1571, 0.0666, 0.7841)), (b"rTRC", curve), (b"gTRC", curve),
            (b"bTRC", curve)]
    at = 128 + 4 + 12 * len(tags)
    table, data = b"", b""
    for sig, body in tags:
        body += b"\0" * (-len(body) % 4)
        table += sig + struct.pack(">II", at + len(data), len(body))
        data += body
    size = at + len(data)
    header = struct.pack(">I", size) + b"none" + b"\x04\x30\0\0" + b"mntrRGB XYZ " + \
        b"\0" * 12 + b"acsp" + b"\0" * 28 + s15(0.9642) + s15(1.0) + s15(0.8249) + b"\0" * 48
    assert len(header) == 128
    return header + struct.pack(">I", len(tags)) + table + data


YCCK_WRITER = r"""
#include <stdio.h>
#include <jpeglib.h>
int main(int argc, char** argv) {
    int w = atoi(argv[1]), h = atoi(argv[2]);
    static unsigned char pixels[1 << 20];
    fread(pixels, 1, (size_t)w * h * 4, stdin);
    struct jpeg_compress_struct c;
    struct jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, stdout);
    c.image_width = w, c.image_height = h, c.input_components = 4, c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_YCCK);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = pixels + (size_t)c.next_scanline * w * 4;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    return 0;
}
"""


def ycck_jpeg(im):
    """A YCCK JPEG (libjpeg writes Adobe's marker, transform 2), its ink stored inverted as
    Adobe's writers store it; written by a few lines on libjpeg, which Pillow cannot."""
    tmp = tempfile.mkdtemp()
    source, program = os.path.join(tmp, "ycck.c"), os.path.join(tmp, "ycck")
    with open(source, "w") as f:
        f.write("#include <stdlib.h>\n" + YCCK_WRITER)
    subprocess.run(["gcc", source, "-o", program, "-ljpeg"], check=True)
    ink = bytes(255 - v for v in im.convert("CMYK").tobytes())
    out = subprocess.run([program, str(im.width), str(im.height)], input=ink, check=True,
                         capture_output=True).stdout
    shutil.rmtree(tmp)
    return out


def make_jpeg():
    im = base()
    save("jpeg-420.jpg", pil_bytes(im, "JPEG", quality=95))
    save("jpeg-444.jpg", pil_bytes(im, "JPEG", quality=95, subsampling=0))
    save("jpeg-progressive.jpg", pil_bytes(im, "JPEG", quality=95, progressive=True))
    save("jpeg-grey.jpg", pil_bytes(im.convert("L"), "JPEG", quality=95))
    save("jpeg-cmyk.jpg", pil_bytes(im.convert("CMYK"), "JPEG", quality=95))
    for o in range(1, 9):
        save("jpeg-exif-orientation-%d.jpg" % o,
             pil_bytes(oriented_store(im, o), "JPEG", quality=95, exif=b"Exif\0\0" + exif(o)))
    save("jpeg-ycck.jpg", ycck_jpeg(im))
    wide = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB"))
    save("jpeg-icc-srgb.jpg", pil_bytes(im, "JPEG", quality=95, icc_profile=wide.tobytes()))
    save("jpeg-icc-wide.jpg", pil_bytes(im, "JPEG", quality=95, icc_profile=icc_profile(256)))
    # split over two markers
    save("jpeg-icc-large.jpg", pil_bytes(im, "JPEG", quality=95, icc_profile=icc_profile(12000)))
    whole = pil_bytes(im, "JPEG", quality=95)
    # junk bytes before a marker: other readers warn and go on
    sos = whole.index(b"\xff\xda")
    save("jpeg-junk-before-marker.jpg", whole[:sos] + b"\0" + whole[sos:])
    eoi = whole.rindex(b"\xff\xd9")
    save("jpeg-junk-before-end.jpg", whole[:eoi] + b"\x12\x34" + whole[eoi:])
    save("jpeg-no-end-marker.jpg", whole[:eoi])
    save("jpeg-cut-half.jpg", whole[:len(whole) // 2], True)
    save("jpeg-cut-before-end.jpg", whole[:eoi - 40], True)
    prog = pil_bytes(im, "JPEG", quality=95, progressive=True)
    save("jpeg-progressive-cut.jpg", prog[:len(prog) * 2 // 3], True)


# ---- Targa, anymaps, GIF, WebP ---------------------------------------------------------------
def tga(width, height, kind, depth, descriptor, pixels, rle):
    head = struct.pack("<BBBHHBHHHHBB", 0, 0, kind | (8 if rle else 0), 0, 0, 0, 0, 0, width,
                       height, depth, descriptor)
    n = depth // 8
    if not rle:
        return head + b"".join(pixels)
    out, i = bytearray(), 0
    while i < len(pixels):  # runs of equal pixels, else literal packets
        j = i
        while j + 1 < len(pixels) and pixels[j + 1] == pixels[i] and j - i < 127:
            j += 1
        if j > i:
            out += bytes([0x80 | (j - i)]) + pixels[i]
            i = j + 1
            continue
        j = i
        while j + 1 < len(pixels) and pixels[j + 1] != pixels[j] and j - i < 127:
            j += 1
        out += bytes([j - i]) + b"".join(pixels[i:j + 1])
        i = j + 1
    assert all(len(p) == n for p in pixels)
    return head + bytes(out)


def make_tga():
    im = base(alpha=True)
    rows = [(x, y) for y in range(H - 1, -1, -1) for x in range(W)]  # bottom-up
    # runs as well as literals
    def rgba(x, y):
        r, g, b, a = im.getpixel((x - x % 3, y))
        return bytes([b, g, r, a])
    for rle in (False, True):
        tag = "-rle" if rle else ""
        save("tga-rgba32%s.tga" % tag, tga(W, H, 2, 32, 8, [rgba(x, y) for x, y in rows], rle))
        save("tga-rgb24%s.tga" % tag,
             tga(W, H, 2, 24, 0, [rgba(x, y)[:3] for x, y in rows], rle))
        save("tga-grey8%s.tga" % tag,
             tga(W, H, 3, 8, 0, [bytes([rgba(x, y)[1]]) for x, y in rows], rle))
        # 32 bits whose descriptor gives the alpha no bits
        save("tga-rgbx32%s.tga" % tag, tga(W, H, 2, 32, 0, [rgba(x, y) for x, y in rows], rle))
        save("tga-grey-alpha16%s.tga" % tag,
             tga(W, H, 3, 16, 8, [bytes([rgba(x, y)[1], rgba(x, y)[3]]) for x, y in rows], rle))


def make_pnm():
    im = base()
    for kind, mode in (("pbm", "1"), ("pgm", "L"), ("ppm", "RGB")):
        # Pillow writes the binary forms; ImageMagick the plain-text ones
        save("pnm-binary.%s" % kind, pil_bytes(im.convert(mode), "PPM"))
        tmp = os.path.join(tempfile.gettempdir(), "conformance." + kind)
        im.convert(mode).save(tmp + ".png")
        subprocess.run(["convert", tmp + ".png", "-compress", "none", tmp], check=True)
        shutil.copy(tmp, os.path.join(GOOD, "pnm-plain.%s" % kind))
    # plain bits need no space between them, and comments may come anywhere in the header
    bits = base().convert("1")
    save("pnm-plain-packed.pbm", b"P1\n# packed\n%d # width\n%d\n" % (W, H) + b"\n".join(
        b"".join(b"0" if bits.getpixel((x, y)) else b"1" for x in range(W)) for y in range(H)))
    packed = open(os.path.join(GOOD, "pnm-plain-packed.pbm"), "rb").read()
    save("pnm-plain-cut.pbm", packed[:len(packed) // 2], True)
    binary = open(os.path.join(GOOD, "pnm-binary.ppm"), "rb").read()
    save("pnm-binary-cut.ppm", binary[:len(binary) // 2], True)
    # 16 bits a sample (maxval above 255), and an odd maxval
    grey16 = b"P5\n%d %d\n65535\n" % (W, H) + b"".join(
        struct.pack(">H", (x * 2700 + y * 300) % 65536) for y in range(H) for x in range(W))
    save("pnm-grey16.pgm", grey16)
    rgb16 = b"P6\n%d %d\n4095\n" % (W, H) + b"".join(
        struct.pack(">HHH", x * 170, y * 250, 4095 - x * 100) for y in range(H) for x in range(W))
    save("pnm-rgb12.ppm", rgb16)
    save("pnm-plain-maxval1000.pgm", b"P2\n# comment\n%d %d\n1000\n" % (W, H) + b" ".join(
        b"%d" % ((x * 40 + y * 20) % 1001) for y in range(H) for x in range(W)) + b"\n")


def make_gif_webp():
    im = base()
    frames = [im, im.transpose(Image.ROTATE_180)]
    save("gif-animated.gif", pil_bytes(frames[0].convert("P"), "GIF", save_all=True,
                                         append_images=[frames[1].convert("P")], duration=100))
    save("webp-lossy.webp", pil_bytes(im, "WEBP", quality=95))
    save("webp-lossless-alpha.webp", pil_bytes(base(alpha=True), "WEBP", lossless=True))
    save("webp-animated.webp", pil_bytes(frames[0], "WEBP", save_all=True,
                                           append_images=[frames[1]], lossless=True))
    for o in range(1, 9):
        e = Image.Exif()
        e[0x0112] = o
        save("webp-exif-orientation-%d.webp" % o,
             pil_bytes(oriented_store(im, o), "WEBP", lossless=True, exif=e.tobytes()))


# ---- TIFF ------------------------------------------------------------------------------------
def make_tiff():
    tmp = tempfile.mkdtemp()
    src = os.path.join(tmp, "src.tif")
    base().save(src)
    srca = os.path.join(tmp, "srca.tif")
    base(alpha=True).save(srca)

    def im(name, *args, source=src):
        subprocess.run(["convert", source] + list(args) + [os.path.join(GOOD, name)], check=True)

    im("tiff-rgb8.tif")
    im("tiff-rgb16.tif", "-depth", "16")
    im("tiff-rgba16.tif", "-depth", "16", source=srca)
    im("tiff-rgb8-planar.tif", "-interlace", "plane")
    im("tiff-rgba8-planar.tif", "-interlace", "plane", source=srca)
    im("tiff-rgb16-planar.tif", "-depth", "16", "-interlace", "plane")

    im("tiff-cmyk8.tif", "-colorspace", "CMYK")
    im("tiff-cmyk16.tif", "-colorspace", "CMYK", "-depth", "16")
    im("tiff-lab8.tif", "-colorspace", "Lab")
    im("tiff-grey16.tif", "-colorspace", "Gray", "-depth", "16")
    im("tiff-lzw.tif", "-compress", "lzw")
    im("tiff-zip-predictor.tif", "-compress", "zip", "-define", "tiff:predictor=2")
    im("tiff-jpeg.tif", "-compress", "jpeg", "-quality", "95")
    im("tiff-multipage.tif", src, "-rotate", "180")
    # tiles by libtiff's own tools (ImageMagick's tiles say they hold more bytes than they do)
    for name in ("rgb8", "rgba16", "rgb16-planar", "rgba8-planar", "cmyk8"):
        subprocess.run(["tiffcp", "-t", "-w", "16", "-l", "16",
                        os.path.join(GOOD, "tiff-%s.tif" % name),
                        os.path.join(GOOD, "tiff-%s-tiled.tif" % name)], check=True)
    # 12 bits and JPEG-compressed CMYK through libtiff's own tools
    subprocess.run(["tiffcp", "-c", "jpeg:95", os.path.join(GOOD, "tiff-cmyk8.tif"),
                    os.path.join(GOOD, "tiff-cmyk8-jpeg.tif")], check=True)
    twelve = os.path.join(GOOD, "tiff-rgb12.tif")
    write_tiff_12bit(twelve)
    # damaged: the picture data cut short (the directory comes first in ImageMagick's files)
    for name, source in (("tiff-cut.tif", "tiff-rgb8.tif"), ("tiff-lzw-cut.tif", "tiff-lzw.tif"),
                         ("tiff-cmyk16-cut.tif", "tiff-cmyk16.tif")):
        data = open(os.path.join(GOOD, source), "rb").read()
        save(name, data[:len(data) * 2 // 3], True)
    # ImageMagick's directory follows the data, so the cuts above take it too; these cut the data
    write_tiff_12bit(os.path.join(GOOD, "tiff-rgb8-directory-first.tif"), 8)
    for name in ("rgb8-directory-first", "rgb12"):
        data = open(os.path.join(GOOD, "tiff-%s.tif" % name), "rb").read()
        save("tiff-%s-data-cut.tif" % name, data[:len(data) * 3 // 4], True)
    # tiles written by libtiff lie before their directory: the second tile cut
    tiled = open(os.path.join(GOOD, "tiff-rgb8-tiled.tif"), "rb").read()
    save("tiff-rgb8-tiled-cut.tif", tiled[:8 + 768 + 300] + b"\0" * (len(tiled) - 1076), True)
    zipped = bytearray(open(os.path.join(GOOD, "tiff-zip-predictor.tif"), "rb").read())
    zipped[20] ^= 0xFF
    zipped[30] ^= 0xFF
    save("tiff-zip-damaged.tif", bytes(zipped), True)
    shutil.rmtree(tmp)


def write_tiff_12bit(path, depth=12):
    """An RGB TIFF of 12-bit (or 8-bit) samples, uncompressed, one strip, written by hand: its
    directory first, then its data."""
    if depth == 12:
        bits = "".join(format(v, "012b") for y in range(H) for x in range(W)
                       for v in (x * 170, y * 250, 4095 - x * 100))
        data = int(bits, 2).to_bytes(len(bits) // 8, "big")
    else:
        data = bytes(v for y in range(H) for x in range(W) for v in (x * 10, y * 15, 250 - x * 6))
    entries = [(256, 3, 1, W), (257, 3, 1, H), (258, 3, 3, None), (259, 3, 1, 1), (262, 3, 1, 2),
               (273, 4, 1, None), (277, 3, 1, 3), (278, 3, 1, H), (279, 4, 1, len(data)),
               (284, 3, 1, 1)]
    ifd_at = 8
    ifd_size = 2 + 12 * len(entries) + 4
    bps_at = ifd_at + ifd_size
    data_at = bps_at + 6
    out = b"II*\0" + struct.pack("<I", ifd_at) + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 258:
            value = bps_at
            out += struct.pack("<HHII", tag, kind, count, value)
            continue
        if tag == 273:
            value = data_at
        out += struct.pack("<HHI", tag, kind, count) + (
            struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
    out += b"\0\0\0\0" + struct.pack("<HHH", depth, depth, depth) + data
    open(path, "wb").write(out)


# ---- SVG -------------------------------------------------------------------------------------
SVGS = {
    "svg-clip-path.svg": '<clipPath id="c"><circle cx="12" cy="8" r="7"/></clipPath>'
                         '<rect width="24" height="16" fill="#2a6" clip-path="url(#c)"/>',
    "svg-mask.svg": '<mask id="m"><rect width="24" height="16" fill="white"/>'
                    '<rect x="6" y="4" width="12" height="8" fill="black"/></mask>'
                    '<rect width="24" height="16" fill="#c33" mask="url(#m)"/>',
    "svg-pattern.svg": '<pattern id="p" width="4" height="4" patternUnits="userSpaceOnUse">'
                       '<rect width="2" height="4" fill="#00f"/></pattern>'
                       '<rect width="24" height="16" fill="url(#p)"/>',
    "svg-radial-gradient.svg": '<radialGradient id="g"><stop offset="0" stop-color="#fff"/>'
                               '<stop offset="1" stop-color="#06c"/></radialGradient>'
                               '<rect width="24" height="16" fill="url(#g)"/>',
    "svg-linear-gradient.svg": '<linearGradient id="g"><stop offset="0" stop-color="red"/>'
                               '<stop offset="1" stop-color="blue"/></linearGradient>'
                               '<rect width="24" height="16" fill="url(#g)"/>',
}


def make_svg():
    tmp = tempfile.mkdtemp()
    for name, body in SVGS.items():
        save(name, ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
                    'viewBox="0 0 24 16">%s</svg>\n' % (W, H, body)).encode())
    # millimetres: 8 x 6 mm at 96 pixels an inch is 30 x 23 pixels (22.68, rounded up)
    save("svg-mm-units.svg", b'<svg xmlns="http://www.w3.org/2000/svg" width="8mm" '
         b'height="6mm" viewBox="0 0 8 6"><rect x="1" y="1" width="6" height="4" '
         b'fill="#3a3"/></svg>\n')
    whole = open(os.path.join(GOOD, "svg-pattern.svg"), "rb").read()
    save("svg-cut.svg", whole[:len(whole) // 2], True)
    save("svg-huge.svg", b'<svg xmlns="http://www.w3.org/2000/svg" width="90000" '
         b'height="90000"><rect width="10" height="10"/></svg>\n', True)
    save("svg-not-xml.svg", b"<svg <<<\n", True)
    shutil.rmtree(tmp)


# ---- references ------------------------------------------------------------------------------
def write_pam(path, width, height, rgba):
    with open(path, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" %
                (width, height) + rgba)


# Files ImageMagick refuses although their picture is whole, and the file of the same pixels
SAME_AS = {"png-no-end-chunk.png": "png-ct2-8bit-text.png", "jpeg-no-end-marker.jpg": "jpeg-420.jpg"}


# Files ImageMagick (6.9.11) reads wrong, whose reference is Pillow's: grey-with-alpha Targa it
# takes for a grey picture of 16-bit samples.
PILLOW_REFERENCE = {"tga-grey-alpha16.tga", "tga-grey-alpha16-rle.tga"}


def reference(name):
    path = os.path.join(GOOD, SAME_AS.get(name, name))
    if name in PILLOW_REFERENCE:
        im = Image.open(path).convert("RGBA")
        write_pam(os.path.join(REFERENCE, name + ".pam"), im.width, im.height, im.tobytes())
        return
    out = os.path.join(REFERENCE, name + ".pam")
    if name.endswith(".svg"):
        # ImageMagick hands SVG to a delegate this machine lacks; Inkscape draws it instead
        png_out = os.path.join(tempfile.gettempdir(), "conformance-svg.png")
        subprocess.run(["inkscape", path, "--export-type=png", "--export-filename=" + png_out],
                       check=True, capture_output=True)
        path = png_out
    srgb = os.path.join(tempfile.gettempdir(), "conformance-srgb.icc")
    with open(srgb, "wb") as f:
        f.write(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
    has_profile = subprocess.run(["identify", "-format", "%[profiles]", path + "[0]"],
                                 capture_output=True, text=True).stdout
    colour = ["-profile", srgb] if "icc" in has_profile else ["-colorspace", "sRGB"]
    # ImageMagick applies the EXIF orientation of JPEG and TIFF but not of WebP: it is told it
    orient = []
    if name.endswith(".webp"):
        tag = Image.open(path).getexif().get(0x0112)
        if tag:
            orient = ["-orient", ["TopLeft", "TopRight", "BottomRight", "BottomLeft", "LeftTop",
                                  "RightTop", "RightBottom", "LeftBottom"][tag - 1]]
    args = ["convert", path + "[0]"] + orient + ["-auto-orient"] + colour + ["-alpha", "on", "-depth", "8"]
    size = subprocess.run(args + ["-format", "%w %h", "info:"], check=True, capture_output=True,
                          text=True).stdout.split()
    rgba = subprocess.run(args + ["rgba:-"], check=True, capture_output=True).stdout
    width, height = int(size[0]), int(size[1])
    assert len(rgba) == width * height * 4, name
    write_pam(out, width, height, rgba)


def main():
    for d in (GOOD, DAMAGED, REFERENCE):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    for make in (make_png, make_jpeg, make_tga, make_pnm, make_gif_webp, make_tiff, make_svg):
        make()
    for name in sorted(os.listdir(GOOD)):
        reference(name)
    print("%d good, %d damaged" % (len(os.listdir(GOOD)), len(os.listdir(DAMAGED))))


if __name__ == "__main__":
    sys.exit(main())
