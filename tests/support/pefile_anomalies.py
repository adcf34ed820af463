#!/usr/bin/env python3
"""Lists, with pefile (an independent reader), the oddities of a PE file that
the anomaly checks also report, one "FILE<TAB>key" line each, keys as the
checks name them:

    writable-executable-section     a section both written and executed (pefile warns)
    raw-pointer-unaligned           PointerToRawData not a multiple of FileAlignment (pefile warns)
    entry-point-outside-sections    AddressOfEntryPoint in no section (pefile warns)
    checksum-wrong                  CheckSum set and not what pefile computes
    timestamp-zero                  TimeDateStamp 0
    tls-callbacks                   the TLS directory lists callbacks
    overlay                         pefile finds data after the sections (other than
                                    a certificate table that ends the file)

usage: pefile_anomalies.py FILE...
"""
import sys

import pefile


def report(path):
    pe = pefile.PE(path)
    keys = set()
    for w in pe.get_warnings():
        if "Both IMAGE_SCN_MEM_WRITE and IMAGE_SCN_MEM_EXECUTE are set" in w:
            keys.add("writable-executable-section")
        if "PointerToRawData should normally be a multiple of FileAlignment" in w:
            keys.add("raw-pointer-unaligned")
        if "AddressOfEntryPoint lies outside the sections' boundaries" in w:
            keys.add("entry-point-outside-sections")
    if pe.OPTIONAL_HEADER.CheckSum != 0 and not pe.verify_checksum():
        keys.add("checksum-wrong")
    if pe.FILE_HEADER.TimeDateStamp == 0:
        keys.add("timestamp-zero")
    tls = getattr(pe, "DIRECTORY_ENTRY_TLS", None)
    if tls and tls.struct.AddressOfCallBacks:
        rva = tls.struct.AddressOfCallBacks - pe.OPTIONAL_HEADER.ImageBase
        first = pe.get_dword_at_rva(rva)
        if first:
            keys.add("tls-callbacks")
    # pefile counts a certificate table behind the sections as overlay; the
    # anomaly checks name it the certificate table, and report bytes after it.
    overlay = pe.get_overlay_data_start_offset()
    security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
    size = len(pe.__data__)
    if overlay is not None and not (security.VirtualAddress == overlay and security.VirtualAddress + security.Size == size):
        keys.add("overlay")
    for k in sorted(keys):
        print(f"{path}\t{k}")


for path in sys.argv[1:]:
    report(path)
