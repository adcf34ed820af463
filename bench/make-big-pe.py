#!/usr/bin/env python3
"""Writes a PE32+ image with one big initialised section, for benchmarks.

usage: make-big-pe.py OUT SIZE_MIB
The section's raw data fills the file from 0x400 to SIZE_MIB MiB with a
non-zero pattern, so the file occupies real pages like any large binary.
"""
import struct
import sys

out, mib = sys.argv[1], int(sys.argv[2])
total = mib << 20
raw_ptr, raw_size = 0x400, total - 0x400
lfanew = 0x80

dos = bytearray(0x40)
dos[0:2] = b"MZ"
struct.pack_into("<I", dos, 0x3C, lfanew)

# File header: AMD64, one section, optional header of 112 + 16 * 8 bytes.
file_header = struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, 240, 0x22)
optional = bytearray(240)
struct.pack_into("<HBBIIIII", optional, 0, 0x20B, 14, 0, 0, raw_size, 0, 0x1000, 0x1000)
struct.pack_into("<QII", optional, 24, 0x140000000, 0x1000, 0x200)
struct.pack_into("<HHHHHHI", optional, 40, 6, 0, 0, 0, 6, 0, 0)
struct.pack_into("<III", optional, 56, 0x1000 + ((raw_size + 0xFFF) & ~0xFFF), 0x400, 0)
struct.pack_into("<HHQQQQII", optional, 68, 3, 0x8160, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
section = struct.pack("<8sIIIIIIHHI", b".data", raw_size, 0x1000, raw_size, raw_ptr, 0, 0, 0, 0, 0xC0000040)

headers = bytearray(raw_ptr)
headers[0:0x40] = dos
pos = lfanew
for part in (b"PE\0\0", file_header, optional, section):
    headers[pos : pos + len(part)] = part
    pos += len(part)

block = bytes((i * 131 + 7) & 0xFF or 1 for i in range(1 << 20))
with open(out, "wb") as f:
    f.write(headers)
    left = raw_size
    while left:
        n = min(left, len(block))
        f.write(block[:n])
        left -= n
