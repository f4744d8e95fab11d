#!/usr/bin/env python3
"""Writes good/emf_plus_only.emf: a GDI+ metafile of EMF+ records alone (marked dual, as GDI+
marks them, with no GDI drawing), 200 x 100 pixels at 96 dpi."""
import struct
import zlib

def f(v):
    return struct.pack('<f', v)

def rec(kind, flags, data):
    return struct.pack('<HHII', kind, flags, 12 + len(data), len(data)) + data

def png(width, height, rgb):
    raw = b''.join(b'\0' + bytes(rgb) * width for _ in range(height))
    def chunk(tag, body):
        return struct.pack('>I', len(body)) + tag + body + struct.pack('>I', zlib.crc32(tag + body))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))

V = 0xDBC01002
plus = b''
plus += rec(0x4001, 1, struct.pack('<IIII', V, 1, 96, 96))            # header
plus += rec(0x4030, 2, f(1))                                           # page unit: pixels
plus += rec(0x4008, 0x0100, struct.pack('<III', V, 0, 0xFF3060C0))    # brush 0: solid
plus += rec(0x4008, 0x0201, struct.pack('<IIII', V, 0, 0x22, 0) + f(3)  # pen 1: dotted, 3 wide
            + struct.pack('<II', 1, 2) + struct.pack('<III', V, 0, 0xFFC00000))
# path 2: a triangle and an open bezier
pts = [(10, 90), (60, 10), (110, 90), (120, 90), (140, 40), (160, 140), (190, 60)]
types = bytes([0, 1, 0x81, 0, 3, 3, 3])
plus += rec(0x4008, 0x0302, struct.pack('<III', V, len(pts), 0)
            + b''.join(f(x) + f(y) for x, y in pts) + types + b'\0')
plus += rec(0x4014, 2, struct.pack('<I', 0))                           # fill path 2, brush 0
plus += rec(0x4015, 2, struct.pack('<I', 1))                           # draw path 2, pen 1
plus += rec(0x4025, 0, struct.pack('<I', 1))                           # save
plus += rec(0x4032, 0, f(0) + f(0) + f(150) + f(100))                  # clip
plus += rec(0x402F, 0, f(15))                                          # rotate
plus += rec(0x4010, 0x8000, struct.pack('<I', 0xFF20A020) + f(0) + f(270) + f(120) + f(0) + f(60) + f(60))
plus += rec(0x4026, 0, struct.pack('<I', 1))                           # restore
family = 'DejaVu Sans'.encode('utf-16-le')
plus += rec(0x4008, 0x0603, struct.pack('<I', V) + f(14) + struct.pack('<IIII', 2, 1, 0, 11) + family
            + b'\0\0')
plus += rec(0x401C, 0x8003, struct.pack('<III', 0xFF000000, 0xFFFFFFFF, 4) + f(5) + f(5) + f(100)
            + f(20) + 'EMF+'.encode('utf-16-le'))
image = png(4, 4, (255, 200, 0))
plus += rec(0x4008, 0x0504, struct.pack('<IIiiIII', V, 1, 4, 4, 0, 0, 1) + image
            + b'\0' * (-len(image) % 4))
plus += rec(0x401A, 4, struct.pack('<II', 0xFFFFFFFF, 2) + f(0) + f(0) + f(4) + f(4)
            + f(160) + f(5) + f(30) + f(30))
plus += rec(0x4018, 1, f(0.5) + struct.pack('<III', 0, 3, 4)
            + f(10) + f(10) + f(40) + f(40) + f(70) + f(10) + f(100) + f(40))
plus += rec(0x4002, 0, b'')                                            # end of file
comment = struct.pack('<I', 4 + len(plus)) + b'EMF+' + plus
records = struct.pack('<II', 70, 8 + len(comment)) + comment
eof = struct.pack('<IIIII', 14, 20, 0, 16, 20)
frame = (0, 0, 200 * 2540 // 96, 100 * 2540 // 96)
header_body = struct.pack('<iiii', 0, 0, 199, 99) + struct.pack('<iiii', *frame) + struct.pack(
    '<IIIIHHIIIiiii', 0x464D4520, 0x10000, 0, 3, 0, 0, 0, 0, 0, 960, 960, 254, 254)
header = struct.pack('<II', 1, 8 + len(header_body)) + header_body
total = len(header) + len(records) + len(eof)
header = header[:48] + struct.pack('<I', total) + header[52:]
open('good/emf_plus_only.emf', 'wb').write(header + records + eof)
