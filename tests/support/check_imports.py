#!/usr/bin/env python3
"""Checks an image that `imports ... add` wrote, with pefile as an independent
reader: ORIGINAL is the image before, RESULT the one after. It fails (exit
status 1, reasons on stdout) unless pefile reads RESULT without a warning,
every import of ORIGINAL is still there with its import address table slot at
the same address, and RESULT imports each --function (a name) and --ordinal
(a number) from --dll."""
import argparse
import sys

import pefile


def imports(pe):
    found = {}
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        for imp in entry.imports:
            key = (entry.dll.decode("latin-1").lower(), imp.name.decode("latin-1") if imp.name else imp.ordinal)
            found.setdefault(key, set()).add(imp.address)
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("original")
    ap.add_argument("result")
    ap.add_argument("--dll", required=True)
    ap.add_argument("--function", action="append", default=[])
    ap.add_argument("--ordinal", type=int, action="append", default=[])
    args = ap.parse_args()

    errors = []
    pe = pefile.PE(args.result)
    for w in pe.get_warnings():
        if not w.startswith("Byte 0x00 makes up"):
            errors.append("pefile: " + w)
    before, after = imports(pefile.PE(args.original)), imports(pe)
    for key, addresses in before.items():
        if not addresses <= after.get(key, set()):
            errors.append("%s!%s: slot %s moved to %s" % (key[0], key[1], sorted(map(hex, addresses)),
                                                         sorted(map(hex, after.get(key, set())))))
    for wanted in args.function + args.ordinal:
        if (args.dll.lower(), wanted) not in after:
            errors.append("%s!%s is not imported" % (args.dll, wanted))
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
