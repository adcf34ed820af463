#!/usr/bin/python3
"""Prints, one JSON object per line, what python3-pefile and hashlib say of
each file for the fields of a scan record: sha256, format, machine,
subsystem, the file header's timestamp, entry point, sections with their
entropy, import and export counts, imphash and Rich header hash.

Usage: pefile_scan.py FILE..."""
import hashlib
import json
import sys

import pefile


def record(path):
    data = open(path, "rb").read()
    pe = pefile.PE(data=data)
    imports = getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
    exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    return {
        "path": path,
        "sha256": hashlib.sha256(data).hexdigest(),
        "format": "PE32+" if pe.OPTIONAL_HEADER.Magic == 0x20B else "PE32",
        "machine": "%04X" % pe.FILE_HEADER.Machine,
        "subsystem": pe.OPTIONAL_HEADER.Subsystem,
        "fileHeader": pe.FILE_HEADER.TimeDateStamp,
        "entryPoint": pe.OPTIONAL_HEADER.AddressOfEntryPoint,
        "sections": [
            {
                "name": s.Name.rstrip(b"\0").decode("latin-1"),
                "virtualAddress": s.VirtualAddress,
                "virtualSize": s.Misc_VirtualSize,
                "rawAddress": s.PointerToRawData,
                "rawSize": s.SizeOfRawData,
                "characteristics": s.Characteristics,
                "entropy": s.get_entropy(),
            }
            for s in pe.sections
        ],
        "importModules": len(imports),
        "importFunctions": sum(len(i.imports) for i in imports),
        "exportFunctions": exports.struct.NumberOfFunctions if exports else 0,
        "exportNames": exports.struct.NumberOfNames if exports else 0,
        "imphash": pe.get_imphash(),
        "richHash": pe.get_rich_header_hash(),
    }


def main(paths):
    for path in paths:
        print(json.dumps(record(path)))


if __name__ == "__main__":
    main(sys.argv[1:])
