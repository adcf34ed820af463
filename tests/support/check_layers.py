#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer, or of another
folder on its own layer. Layers, lowest first: the engine; the page kit; the
tools (the hex editor other pages embed); the subsystems; the node tree, page
factory and main window; the command line. The engine includes no Qt.

The build enforces the same order (each layer is a library that sees only the
folders under it), except for an include by a relative path: a "../" include
is found next to the including file whatever the include folders are, so it
is refused here, in the tests and benchmarks too.

Usage: check_layers.py SOURCE_ROOT"""
import os
import re
import sys

RANK = {
    "engine": 0,
    "kit": 1,
    "tools": 2, "signatures": 2,
    "editors": 3, "imports": 3, "scan": 3, "resources": 3, "dotnet": 3, "directories": 3, "code": 3,
    "triage": 3,
    "app": 4,
    "cli": 5, "fuzz": 5,
}
# Folders above every layer: only their relative includes are checked.
TOP = ("tests", "bench")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def main(root):
    faults = []
    for folder in list(RANK) + list(TOP):
        rank = RANK.get(folder)
        base = os.path.join(root, folder)
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                shown = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(2)
                        if ".." in target.split("/"):
                            faults.append(f"{shown}:{number}: {target} is included by a relative path; "
                                          f"name its folder instead")
                            continue
                        if rank is None:
                            continue
                        top = target.split("/")[0]
                        if folder == "engine" and m.group(1) == "<" and top.startswith("Q"):
                            faults.append(f"{shown}:{number}: the engine includes Qt ({target})")
                        if "/" not in target or top not in RANK or top == folder:
                            continue
                        if RANK[top] >= rank:
                            faults.append(f"{shown}:{number}: {folder}/ includes {target}, "
                                          f"which is not below it")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
