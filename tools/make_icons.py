#!/usr/bin/env python3
"""Draws the application icon at every size the packaging lists.

The picture: a rounded slate square holding three lines of "script" with the
middle one lit, the reading band of a prompter. Drawn by supersampling, so
the small sizes stay crisp without a graphics library.
"""
import struct
import sys
import zlib
from pathlib import Path

BG = (24, 33, 46)
LINE = (148, 163, 184)
LIT = (250, 204, 21)


def coverage_rounded_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def shade(u, v):
    """Colour and alpha at a point of the unit square."""
    if not coverage_rounded_rect(u, v, 0.03, 0.03, 0.97, 0.97, 0.2):
        return (0, 0, 0, 0)
    bars = [(0.27, 0.62, LINE), (0.44, 0.80, LIT), (0.61, 0.55, LINE)]
    for top, right, colour in bars:
        if coverage_rounded_rect(u, v, 0.2, top, right, top + 0.1, 0.05):
            return (*colour, 255)
    return (*BG, 255)


def render(size, samples=4):
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    r, g, b, a = shade((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if acc[3]:
                row.append(tuple(round(c / acc[3]) for c in acc[:3]) + (round(alpha),))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def png(pixels):
    size = len(pixels)
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def bmp_entry(pixels):
    """A 32-bit DIB as an icon directory entry stores it: bottom-up BGRA plus an AND mask."""
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    body = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(pixels) for p in row)
    mask_row = ((size + 31) // 32) * 4
    return header + body + b"\x00" * (mask_row * size)


def ico(images):
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for size, blob in images:
        dim = 0 if size >= 256 else size
        entries.append(struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs)


def icns(images):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    art = {size: render(size) for size in (16, 32, 128, 256)}
    (out / "32x32.png").write_bytes(png(art[32]))
    (out / "128x128.png").write_bytes(png(art[128]))
    (out / "128x128@2x.png").write_bytes(png(art[256]))
    (out / "icon.png").write_bytes(png(art[256]))
    (out / "icon.ico").write_bytes(
        ico([(16, bmp_entry(art[16])), (32, bmp_entry(art[32])), (128, bmp_entry(art[128])), (256, png(art[256]))]))
    (out / "icon.icns").write_bytes(icns([(b"ic07", png(art[128])), (b"ic08", png(art[256]))]))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "icons")
