#!/usr/bin/env python3
"""Lists the other data directories of a PE file with pefile, an independent
reader, one fact a line, in the form the directory page test compares with
(values upper-case hex, as the pages show them):

    RELOC <page RVA> <SizeOfBlock> <entries>
    FIXUP <type name> <RVA>
    TLS <field> <value>
    TLSCB <callback VA>
    DEBUG <Type> <type name> <SizeOfData> <PointerToRawData>
    CV <signature> <GUID or NB10 signature> <age> <PDB path>
    LOADCONFIG <field> <value>
    DELAY <module> <hint or N/A> <name or "Ordinal: NNNNNNNN">
    BOUND <module> <TimeDateStamp> <forwarder refs>
    BOUNDFWD <module> <TimeDateStamp>
    FUNCTION <begin> <end> <unwind info RVA>
    UNWIND <begin> <version> <flags> <prolog size> <code count> <frame register>
    CERT <dwLength> <wRevision> <wCertificateType>
    RICH <key> <checksum valid|invalid> <entries>
    RICHENTRY <comp.id> <count>
    CHECKSUM <stored> <computed>
    OVERLAY <offset or N/A>
"""
import sys

import pefile

TYPES = {0: "ABSOLUTE", 1: "HIGH", 2: "LOW", 3: "HIGHLOW", 4: "HIGHADJ", 10: "DIR64"}
DEBUG_TYPES = {0: "UNKNOWN", 1: "COFF", 2: "CODEVIEW", 3: "FPO", 4: "MISC", 5: "EXCEPTION", 6: "FIXUP",
               7: "OMAP_TO_SRC", 8: "OMAP_FROM_SRC", 9: "BORLAND", 10: "RESERVED10", 11: "CLSID",
               12: "VC_FEATURE", 13: "POGO", 14: "ILTCG", 15: "MPX", 16: "REPRO", 20: "EX_DLLCHARACTERISTICS"}
# pefile's names of the load configuration fields that newer headers name otherwise.
LOAD_CONFIG_NAMES = {"Reserved1": "DependentLoadFlags"}
CERTIFICATE_FORMAT = ("WIN_CERTIFICATE", ("I,dwLength", "H,wRevision", "H,wCertificateType"))


def hx(v, width=8):
    return "%0*X" % (width, v)


def rich_checksum(data, start, values):
    """The linker's rich header checksum, computed here on its own."""
    def rol(v, n):
        n %= 32
        return ((v << n) | (v >> (32 - n))) & 0xFFFFFFFF if n else v
    csum = start
    for i in range(start):
        if 0x3C <= i < 0x40:
            continue
        csum = (csum + rol(data[i], i)) & 0xFFFFFFFF
    for compid, count in zip(values[0::2], values[1::2]):
        csum = (csum + rol(compid, count)) & 0xFFFFFFFF
    return csum


def main(path):
    pe = pefile.PE(path)
    pe64 = pe.PE_TYPE == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
    w = 16 if pe64 else 8

    for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []):
        print("RELOC %s %s %d" % (hx(block.struct.VirtualAddress), hx(block.struct.SizeOfBlock), len(block.entries)))
        for e in block.entries:
            print("FIXUP %s %s" % (TYPES.get(e.type, ""), hx(e.rva)))

    if hasattr(pe, "DIRECTORY_ENTRY_TLS"):
        s = pe.DIRECTORY_ENTRY_TLS.struct
        for f in ("StartAddressOfRawData", "EndAddressOfRawData", "AddressOfIndex", "AddressOfCallBacks"):
            print("TLS %s %s" % (f, hx(getattr(s, f), w)))
        print("TLS SizeOfZeroFill %s" % hx(s.SizeOfZeroFill))
        print("TLS Characteristics %s" % hx(s.Characteristics))
        if s.AddressOfCallBacks:
            rva = s.AddressOfCallBacks - pe.OPTIONAL_HEADER.ImageBase
            while True:
                va = pe.get_qword_at_rva(rva) if pe64 else pe.get_dword_at_rva(rva)
                if not va:
                    break
                print("TLSCB %s" % hx(va, w))
                rva += w // 2

    for d in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
        s = d.struct
        print("DEBUG %s %s %s %s" % (hx(s.Type), DEBUG_TYPES.get(s.Type, ""), hx(s.SizeOfData), hx(s.PointerToRawData)))
        e = d.entry
        if e is not None and hasattr(e, "CvSignature"):
            if e.CvSignature == b"RSDS":
                print("CV RSDS %s %s %s" % (rsds_guid(e), hx(e.Age), e.PdbFileName.rstrip(b"\0").decode("latin-1")))
            else:
                print("CV NB10 %s %s %s" % (hx(e.Signature), hx(e.Age), e.PdbFileName.rstrip(b"\0").decode("latin-1")))

    if hasattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG"):
        s = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct
        for name, fmt in zip(s.__keys__, s.__format_str__.lstrip("<")):
            name = name[0]
            width = {"I": 8, "H": 4, "Q": 16, "B": 2}[fmt]
            print("LOADCONFIG %s %s" % (LOAD_CONFIG_NAMES.get(name, name), hx(getattr(s, name), width)))

    for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []):
        module = entry.dll.decode("latin-1")
        for imp in entry.imports:
            if imp.import_by_ordinal:
                print("DELAY %s N/A Ordinal: %08X" % (module, imp.ordinal))
            else:
                print("DELAY %s %04X %s" % (module, imp.hint, imp.name.decode("latin-1")))

    for b in getattr(pe, "DIRECTORY_ENTRY_BOUND_IMPORT", []):
        print("BOUND %s %s %s" % (b.name.decode("latin-1"), hx(b.struct.TimeDateStamp),
                                  hx(b.struct.NumberOfModuleForwarderRefs, 4)))
        for r in b.entries:
            print("BOUNDFWD %s %s" % (r.name.decode("latin-1"), hx(r.struct.TimeDateStamp)))

    for f in getattr(pe, "DIRECTORY_ENTRY_EXCEPTION", []):
        s = f.struct
        print("FUNCTION %s %s %s" % (hx(s.BeginAddress), hx(s.EndAddress), hx(s.UnwindData)))
        u = f.unwindinfo
        if u is not None:
            print("UNWIND %s %d %d %s %s %s" % (hx(s.BeginAddress), u.Version, u.Flags, hx(u.SizeOfProlog, 2),
                                               hx(u.CountOfCodes, 2), hx(u.FrameRegister, 1)))

    # This pefile does not walk the certificate table; its structure reader does.
    security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
    offset, end = security.VirtualAddress, security.VirtualAddress + security.Size
    while security.VirtualAddress and offset + 8 <= min(end, len(pe.__data__)):
        c = pe.__unpack_data__(CERTIFICATE_FORMAT, pe.__data__[offset:offset + 8], offset)
        print("CERT %s %s %s" % (hx(c.dwLength), hx(c.wRevision, 4), hx(c.wCertificateType, 4)))
        if c.dwLength < 8:
            break
        offset += (c.dwLength + 7) & ~7

    if pe.RICH_HEADER is not None:
        rh = pe.RICH_HEADER
        key = int.from_bytes(rh.key, "little")
        start = pe.__data__.find(b"Rich") - 16 - 4 * len(rh.values)
        valid = rich_checksum(pe.__data__, start, rh.values) == key
        print("RICH %s %s %d" % (hx(key), "valid" if valid else "invalid", len(rh.values) // 2))
        for compid, count in zip(rh.values[0::2], rh.values[1::2]):
            print("RICHENTRY %s %s" % (hx(compid), hx(count)))

    print("CHECKSUM %s %s" % (hx(pe.OPTIONAL_HEADER.CheckSum), hx(pe.generate_checksum())))
    start = pe.get_overlay_data_start_offset()
    # pefile counts the certificate table as overlay; the page puts the overlay
    # behind it.
    if start is not None and security.VirtualAddress >= start:
        start = security.VirtualAddress + security.Size
        if start >= len(pe.__data__):
            start = None
    print("OVERLAY %s" % (hx(start) if start is not None else "N/A"))


def rsds_guid(e):
    tail = bytes([e.Signature_Data4, e.Signature_Data5]) + e.Signature_Data6
    return "{%08X-%04X-%04X-%s-%s}" % (e.Signature_Data1, e.Signature_Data2, e.Signature_Data3,
                                       tail[:2].hex().upper(), tail[2:].hex().upper())


if __name__ == "__main__":
    main(sys.argv[1])
