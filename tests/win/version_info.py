"""Prints what a Windows executable says of itself, one NAME=VALUE line each: its version
strings, the numbers of its fixed version (Fixed=A.B.C.D) and the count of its symbols
(Symbols=N: 0 once stripped). Reads the file itself; the version resource as wrestool gives it.
Usage: version_info.py FILE.exe"""
import struct
import subprocess
import sys


def nodes(data, start, end):
    """The VS_VERSIONINFO-style nodes from start to end: (key, value bytes, children's start, end)."""
    while start + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, start)
        if length == 0:
            break
        at = start + 6
        while data[at:at + 2] != b"\0\0":
            at += 2
        key = data[start + 6:at].decode("utf-16-le")
        value_at = (at + 2 + 3) & ~3
        size = value_length * 2 if kind == 1 else value_length
        yield key, data[value_at:value_at + size], (value_at + size + 3) & ~3, start + length
        start = (start + length + 3) & ~3


def main():
    path = sys.argv[1]
    image = open(path, "rb").read()
    header = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[header:header + 4] == b"PE\0\0", "not a PE file"
    symbols = struct.unpack_from("<I", image, header + 4 + 12)[0]
    print(f"Symbols={symbols}")
    data = subprocess.run(["wrestool", "-x", "--raw", "-t16", path], check=True,
                          stdout=subprocess.PIPE).stdout
    for key, value, children, end in nodes(data, 0, len(data)):
        assert key == "VS_VERSION_INFO", key
        ms, ls = struct.unpack_from("<II", value, 8)
        print(f"Fixed={ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}")
        for block, _, block_children, block_end in nodes(data, children, end):
            if block != "StringFileInfo":
                continue
            for _, _, table_children, table_end in nodes(data, block_children, block_end):
                for name, text, _, _ in nodes(data, table_children, table_end):
                    print(f"{name}={text.decode('utf-16-le').rstrip(chr(0))}")


if __name__ == "__main__":
    main()
