#!/usr/bin/env python3
"""Checks an image that a layout command wrote, with pefile as an independent
reader: ORIGINAL is the image before the command, RESULT the one after.

It fails (exit status 1, reasons on stdout) unless
- pefile reads RESULT without a warning (other than one about many zero bytes),
- every section's raw data lies inside the file, at a multiple of FileAlignment
  (when there is data), and the headers fit in SizeOfHeaders,
- SizeOfImage covers every section as the loader maps it (VirtualSize, or
  SizeOfRawData when that is 0), rounded to SectionAlignment,
- every section of ORIGINAL that RESULT keeps (same name and virtual address)
  loads with the same bytes as before,
- with --overlay: the bytes behind the last section's raw data are the same
  in both, and a COFF symbol table (with its string table) is where
  PointerToSymbolTable says, unchanged,
- with --unsigned: RESULT has no certificate table entry,
- and the expectations given as options hold.
"""
import argparse
import sys

import pefile


def loaded(pe, section, size):
    """The section's bytes as the loader maps them: raw data, then zeros."""
    data = section.get_data()[: min(section.SizeOfRawData, size)] if section.SizeOfRawData else b""
    return data + b"\0" * (size - len(data))


def overlay(pe):
    """The bytes behind the sections' raw data."""
    ends = [s.PointerToRawData + s.SizeOfRawData for s in pe.sections if s.SizeOfRawData]
    return pe.__data__[max(ends + [pe.OPTIONAL_HEADER.SizeOfHeaders]):]


def symbol_table(pe):
    """The COFF symbol table and the string table behind it; None without one."""
    at = pe.FILE_HEADER.PointerToSymbolTable
    if not at:
        return None
    strings = at + 18 * pe.FILE_HEADER.NumberOfSymbols
    length = int.from_bytes(pe.__data__[strings:strings + 4], "little")
    return bytes(pe.__data__[at:strings + length])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("original")
    ap.add_argument("result")
    ap.add_argument("--sections", type=int)
    ap.add_argument("--file-alignment", type=int)
    ap.add_argument("--no-relocations", action="store_true")
    ap.add_argument("--dropped", action="append", default=[], help="a section name RESULT no longer has")
    ap.add_argument("--added", type=int, help="raw size of a new last section")
    ap.add_argument("--overlay", action="store_true", help="the overlay and symbol table are kept")
    ap.add_argument("--unsigned", action="store_true", help="the certificate table entry is empty")
    args = ap.parse_args()

    errors = []
    orig = pefile.PE(args.original)
    pe = pefile.PE(args.result)
    size = len(pe.__data__)
    for w in pe.get_warnings():
        if not w.startswith("Byte 0x00 makes up"):
            errors.append("pefile: " + w)
    oh = pe.OPTIONAL_HEADER
    table_end = pe.sections[-1].get_file_offset() + 40 if pe.sections else 0
    if table_end > oh.SizeOfHeaders:
        errors.append("section table ends at %#x, behind SizeOfHeaders %#x" % (table_end, oh.SizeOfHeaders))
    top = oh.SizeOfHeaders
    for s in pe.sections:
        name = s.Name.rstrip(b"\0").decode("latin-1")
        if s.SizeOfRawData:
            if s.PointerToRawData + s.SizeOfRawData > size:
                errors.append("%s: raw data %#x+%#x behind the end %#x" % (name, s.PointerToRawData, s.SizeOfRawData, size))
            if s.PointerToRawData % oh.FileAlignment:
                errors.append("%s: raw pointer %#x not a multiple of %#x" % (name, s.PointerToRawData, oh.FileAlignment))
        # The loader maps VirtualSize bytes; SizeOfRawData only when that is 0.
        span = s.Misc_VirtualSize or s.SizeOfRawData
        top = max(top, s.VirtualAddress + -(-span // oh.SectionAlignment) * oh.SectionAlignment)
    if oh.SizeOfImage < top:
        errors.append("SizeOfImage %#x below the sections' end %#x" % (oh.SizeOfImage, top))

    kept = {(s.Name, s.VirtualAddress): s for s in pe.sections}
    for s in orig.sections:
        name = s.Name.rstrip(b"\0").decode("latin-1")
        if name in args.dropped:
            if any(k[0] == s.Name for k in kept):
                errors.append("%s: still there" % name)
            continue
        t = kept.get((s.Name, s.VirtualAddress))
        if t is None:
            errors.append("%s: missing" % name)
        elif loaded(orig, s, s.Misc_VirtualSize) != loaded(pe, t, s.Misc_VirtualSize):
            errors.append("%s: loads with other bytes than before" % name)

    if args.sections is not None and len(pe.sections) != args.sections:
        errors.append("%d sections, expected %d" % (len(pe.sections), args.sections))
    if args.file_alignment is not None and oh.FileAlignment != args.file_alignment:
        errors.append("FileAlignment %#x, expected %#x" % (oh.FileAlignment, args.file_alignment))
    reloc = oh.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    if args.no_relocations and (reloc.VirtualAddress or reloc.Size):
        errors.append("relocation directory still set")
    if args.added is not None:
        last = pe.sections[-1]
        if last.SizeOfRawData != args.added or last.Characteristics != 0xC0000000:
            errors.append("new section: raw size %#x, characteristics %#x" % (last.SizeOfRawData, last.Characteristics))

    if args.overlay:
        if bytes(overlay(orig)) != bytes(overlay(pe)):
            errors.append("the bytes behind the sections differ (%d before, %d after)" % (len(overlay(orig)), len(overlay(pe))))
        if symbol_table(orig) != symbol_table(pe):
            errors.append("the COFF symbol table is not where PointerToSymbolTable says, or differs")

    if args.unsigned:
        security = oh.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
        if security.VirtualAddress or security.Size:
            errors.append("certificate table entry still set: %#x+%#x" % (security.VirtualAddress, security.Size))

    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
