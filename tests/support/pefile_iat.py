#!/usr/bin/env python3
"""Lists the import address table slots of a PE file with pefile, an
independent reader, one a line, for the Disassembly page test:

    <slot RVA in hex> <module>!<name>      (or <module>!#<ordinal>)

Slots of the import and the delay-load import directories."""
import sys

import pefile


def main(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"],
    ])
    base = pe.OPTIONAL_HEADER.ImageBase
    entries = list(getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
    entries += list(getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []))
    for entry in entries:
        module = entry.dll.decode("latin-1")
        for imp in entry.imports:
            name = "#%d" % imp.ordinal if imp.import_by_ordinal else imp.name.decode("latin-1")
            print("%08X %s!%s" % (imp.address - base, module, name))


if __name__ == "__main__":
    main(sys.argv[1])
