#!/usr/bin/env python3
"""Writes a tiny TrueType font, a seed of the font fuzz target.

    fuzz/tinyfont.py OUT.ttf

Family "Fuzz Tiny", 1000 units per em, four glyphs: .notdef (an empty box),
space, "A" (a triangle) and "o" (a square with a square hole); a format-4
Unicode character map, a name table and a version-2 glyph-name-less post table.
"""
import struct
import sys


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def glyph(contours):
    """A simple glyph from contours of on-curve points."""
    points = [p for c in contours for p in c]
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    out = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for c in contours:
        end += len(c)
        out += struct.pack(">H", end)
    out += struct.pack(">H", 0)  # no instructions
    out += bytes([1]) * len(points)  # on curve, long coordinates
    last = 0
    for x, _ in points:
        out += struct.pack(">h", x - last)
        last = x
    last = 0
    for _, y in points:
        out += struct.pack(">h", y - last)
        last = y
    return out + b"\0" * (-len(out) % 2)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: tinyfont.py OUT.ttf\n")
        return 2
    glyphs = [
        glyph([[(50, 0), (50, 700), (450, 700), (450, 0)], [(100, 50), (400, 50), (400, 650), (100, 650)]]),
        b"",
        glyph([[(0, 0), (300, 700), (600, 0)]]),
        glyph([[(50, 0), (50, 500), (450, 500), (450, 0)], [(150, 100), (350, 100), (350, 400), (150, 400)]]),
    ]
    advances = [500, 300, 600, 500]
    glyf = b"".join(glyphs)
    offsets = [0]
    for g in glyphs:
        offsets.append(offsets[-1] + len(g))
    loca = struct.pack(">%dH" % len(offsets), *[o // 2 for o in offsets])
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, 1000, 0, 0,
                       0, 0, 600, 700, 0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 600, 0, 0, 600, 1, 0, 0, 0, 0, 0, 0,
                       0, len(glyphs))
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, len(glyphs), 8, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    hmtx = b"".join(struct.pack(">Hh", a, 0) for a in advances)
    # Format 4: segments for " " (glyph 1), "A" (2), "o" (3) and the end.
    ends, starts, deltas = [0x20, 0x41, 0x6F, 0xFFFF], [0x20, 0x41, 0x6F, 0xFFFF], [1 - 0x20, 2 - 0x41, 3 - 0x6F, 1]
    segments = len(ends)
    sub = struct.pack(">HHHHHHH", 4, 16 + 8 * segments, 0, 2 * segments, 4, 1, 0)
    sub += struct.pack(">%dH" % segments, *ends) + b"\0\0" + struct.pack(">%dH" % segments, *starts)
    sub += struct.pack(">%dh" % segments, *deltas) + struct.pack(">%dH" % segments, *([0] * segments))
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
    names = [(1, "Fuzz Tiny"), (2, "Regular"), (4, "Fuzz Tiny"), (6, "FuzzTiny")]
    strings = b""
    records = b""
    for name_id, text in names:
        encoded = text.encode("utf-16-be")
        records += struct.pack(">HHHHHH", 3, 1, 0x409, name_id, len(encoded), len(strings))
        strings += encoded
    name = struct.pack(">HHH", 0, len(names), 6 + 12 * len(names)) + records + strings
    post = struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)
    tables = {b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx, b"loca": loca,
              b"maxp": maxp, b"name": name, b"post": post}
    count = len(tables)
    out = struct.pack(">IHHHH", 0x00010000, count, 128, 3, count * 16 - 128)
    offset = 12 + 16 * count
    body = b""
    for tag in sorted(tables):
        data = tables[tag]
        out += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    font = bytearray(out + body)
    head_at = offset + sum(len(tables[t]) + (-len(tables[t]) % 4) for t in sorted(tables) if t < b"head")
    struct.pack_into(">I", font, head_at + 8, (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF)
    with open(sys.argv[1], "wb") as f:
        f.write(font)
    return 0


if __name__ == "__main__":
    sys.exit(main())
