#!/usr/bin/env python3
"""Lists, with pefile (an independent reader), the oddities of a PE file that
the anomaly checks also report, one key a line, as the checks name them:

    writable-executable-section     a section both written and executed (pefile warns)
    raw-pointer-unaligned           PointerToRawData not a multiple of FileAlignment (pefile warns)
    entry-point-outside-sections    AddressOfEntryPoint in no section (pefile warns)
    checksum-wrong                  CheckSum set and not what pefile computes
    timestamp-zero                  TimeDateStamp 0
    tls-callbacks                   the TLS directory lists callbacks
    overlay                         pefile finds data after the sections

usage: pefile_anomalies.py FILE
"""
import sys

import pefile

pe = pefile.PE(sys.argv[1])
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
if pe.get_overlay_data_start_offset() is not None:
    keys.add("overlay")
for k in sorted(keys):
    print(k)
