#!/usr/bin/env python3
"""Lists the exports and imports of a PE file with pefile, an independent
reader, in the form the import/export page test compares with:

    EXPORT <ordinal> <function RVA> <name>
    IMPORT <module> <hint> <name or "Ordinal: NNNNNNNN">
"""
import sys

import pefile


def main(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
    ])
    if hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        for sym in sorted(pe.DIRECTORY_ENTRY_EXPORT.symbols, key=lambda s: s.ordinal):
            name = sym.name.decode("latin-1") if sym.name else ""
            print("EXPORT %08X %08X %s" % (sym.ordinal, sym.address, name))
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        module = entry.dll.decode("latin-1")
        for imp in entry.imports:
            if imp.import_by_ordinal:
                print("IMPORT %s N/A Ordinal: %08X" % (module, imp.ordinal))
            else:
                print("IMPORT %s %04X %s" % (module, imp.hint, imp.name.decode("latin-1")))


if __name__ == "__main__":
    main(sys.argv[1])
