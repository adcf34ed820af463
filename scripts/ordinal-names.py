#!/usr/bin/python3
"""Writes engine/OrdinalNames.inc: the names that imports by ordinal from
ws2_32.dll, wsock32.dll and oleaut32.dll stand for, as python3-pefile's
ordinal tables give them, so that the imphash Vorlith computes is the one
pefile computes. Run again when those tables change:

    scripts/ordinal-names.py > engine/OrdinalNames.inc
"""
import ordlookup

print("// Made by scripts/ordinal-names.py from python3-pefile's ordinal tables; do not edit.")
for module, table in (("Ws2_32", ordlookup.ws2_32.ord_names), ("Oleaut32", ordlookup.oleaut32.ord_names)):
    print(f"constexpr OrdinalName k{module}Ordinals[] = {{")
    for ordinal in sorted(table):
        print(f'    {{{ordinal}, "{table[ordinal].decode()}"}},')
    print("};")
