#!/usr/bin/env python3
"""Packs the files of a map folder into one input of the mapfolder fuzz target.

    fuzz/mapfolder_bundle.py FOLDER OUT

Each file becomes a record: its name, a NUL byte, its size and the count of
bytes given (both u32 little-endian), then the bytes up to its last non-zero
byte (the target pads the rest with zeros). Files in name order.
"""
import os
import struct
import sys


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: mapfolder_bundle.py FOLDER OUT\n")
        return 2
    folder, out = sys.argv[1], sys.argv[2]
    try:
        names = sorted(n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n)))
        bundle = bytearray()
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            given = len(data.rstrip(b"\0"))
            bundle += name.encode() + b"\0" + struct.pack("<II", len(data), given) + data[:given]
        with open(out, "wb") as f:
            f.write(bundle)
    except OSError as error:
        sys.stderr.write("mapfolder_bundle.py: %s: %s\n" % (error.filename, error.strerror))
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
