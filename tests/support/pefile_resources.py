#!/usr/bin/env python3
"""Prints what pefile, an independent reader, finds in an image's resources,
as JSON: the fixed file and product versions, every StringFileInfo table's
strings, the strings of every string table (by ID and language), and whether
pefile warned about the file.

Usage: pefile_resources.py IMAGE"""
import json
import sys

import pefile


def version(pe):
    out = {"tables": {}, "fileVersion": None, "productVersion": None}
    if hasattr(pe, "VS_FIXEDFILEINFO") and pe.VS_FIXEDFILEINFO:
        f = pe.VS_FIXEDFILEINFO[0]
        out["fileVersion"] = "%d.%d.%d.%d" % (f.FileVersionMS >> 16, f.FileVersionMS & 0xFFFF,
                                              f.FileVersionLS >> 16, f.FileVersionLS & 0xFFFF)
        out["productVersion"] = "%d.%d.%d.%d" % (f.ProductVersionMS >> 16, f.ProductVersionMS & 0xFFFF,
                                                 f.ProductVersionLS >> 16, f.ProductVersionLS & 0xFFFF)
    for info in getattr(pe, "FileInfo", None) or []:
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                out["tables"][table.LangID.decode().upper()] = {
                    k.decode("utf-8", "replace"): v.decode("utf-8", "replace") for k, v in table.entries.items()}
    return out


def strings(pe):
    out = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return out
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id != 6:
            continue
        for block in t.directory.entries:
            for lang in block.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                at = 0
                for i in range(16):
                    n = int.from_bytes(data[at:at + 2], "little")
                    text = data[at + 2:at + 2 + 2 * n].decode("utf-16-le")
                    at += 2 + 2 * n
                    if text:
                        out["%d/%04X" % ((block.id - 1) * 16 + i, lang.id)] = text
    return out


def main(path):
    pe = pefile.PE(path)
    warnings = [w for w in pe.get_warnings() if "makes up" not in w]
    print(json.dumps({"version": version(pe), "strings": strings(pe), "warnings": warnings,
                      "security": pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].VirtualAddress}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
