#!/usr/bin/env python3
"""Compares the resources of a PE file, read with pefile, with those of a
compiled resource file (.res, as windres -O res writes it): the same types,
names and languages with the same bytes. Prints every difference and exits
with 1 when there is one.

Usage: compare_resources.py IMAGE RES_FILE"""
import struct
import sys

import pefile


def key(type_, name, lang):
    return (type_, name, lang)


def name_of(entry):
    return str(entry.name) if entry.name is not None else entry.id


def image_resources(path):
    pe = pefile.PE(path)
    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for n in t.directory.entries:
            for l in n.directory.entries:
                d = l.data.struct
                found[key(name_of(t), name_of(n), l.id)] = pe.get_data(d.OffsetToData, d.Size)
    return found


def res_name(data, at):
    """A .res header's type or name: 0xFFFF and an ordinal, or a string."""
    (first,) = struct.unpack_from("<H", data, at)
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, at + 2)[0], at + 4
    end = at
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def res_resources(path):
    data = open(path, "rb").read()
    found = {}
    at = 0
    while at + 8 <= len(data):
        size, header = struct.unpack_from("<II", data, at)
        type_, p = res_name(data, at + 8)
        name, p = res_name(data, p)
        p = (p + 3) & ~3
        _version, _flags, lang = struct.unpack_from("<IHH", data, p)
        body = data[at + header:at + header + size]
        if not (size == 0 and type_ == 0):  # the empty first entry
            found[key(type_, name, lang)] = body
        at = (at + header + size + 3) & ~3
    return found


def main(image, res):
    a, b = image_resources(image), res_resources(res)
    faults = []
    for k in sorted(set(a) | set(b), key=str):
        if k not in b:
            faults.append(f"{k}: only in the image")
        elif k not in a:
            faults.append(f"{k}: only in the compiled script")
        elif a[k] != b[k]:
            faults.append(f"{k}: {len(a[k])} bytes in the image, {len(b[k])} compiled, first difference at "
                          f"{next((i for i in range(min(len(a[k]), len(b[k]))) if a[k][i] != b[k][i]), min(len(a[k]), len(b[k])))}")
    for f in faults:
        print(f)
    print(f"{len(a)} resources in the image, {len(b)} compiled")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
