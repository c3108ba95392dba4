"""Saves a window of the X display as a PNG: xshot.py WINDOW OUT.png (python3-xlib, no other)."""
import struct
import sys
import zlib

from Xlib import X, display


def main():
    d = display.Display()
    window = d.create_resource_object("window", int(sys.argv[1], 0))
    g = window.get_geometry()
    raw = window.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF).data
    rows = []
    for y in range(g.height):
        line = bytearray(b"\x00")
        for x in range(g.width):
            b, gr, r = raw[(y * g.width + x) * 4:(y * g.width + x) * 4 + 3]
            line += bytes((r, gr, b))
        rows.append(bytes(line))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", g.width, g.height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))
    with open(sys.argv[2], "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
