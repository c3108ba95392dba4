#!/usr/bin/env python3
"""Writes the program's XPM icon as a Windows .ico: xpm2ico.py IN.xpm OUT.ico"""
import re
import struct
import sys


def read_xpm(path):
    rows = re.findall(r'"([^"]*)"', open(path, encoding="ascii").read())
    width, height, colours, per = map(int, rows[0].split()[:4])
    table = {}
    for line in rows[1:1 + colours]:
        key, value = line[:per], line[per:].split()[-1]
        table[key] = None if value.lower() == "none" else int(value.lstrip("#"), 16)
    pixels = [[table[row[x * per:(x + 1) * per]] for x in range(width)]
              for row in rows[1 + colours:1 + colours + height]]
    return width, height, pixels


def ico(width, height, pixels):
    # 32-bit BGRA rows from the bottom up, then the 1-bit mask (unused with alpha, but required).
    colour = b"".join(
        struct.pack("<BBBB", (p or 0) & 0xFF, ((p or 0) >> 8) & 0xFF, ((p or 0) >> 16) & 0xFF,
                    0 if p is None else 255)
        for row in reversed(pixels) for p in row)
    mask_row = ((width + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_row)
        for x, p in enumerate(row):
            if p is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    image = header + colour + bytes(mask)
    return (struct.pack("<HHH", 0, 1, 1) +
            struct.pack("<BBBBHHII", width, height, 0, 0, 1, 32, len(image), 22) + image)


if __name__ == "__main__":
    w, h, px = read_xpm(sys.argv[1])
    open(sys.argv[2], "wb").write(ico(w, h, px))
