#!/usr/bin/env python3
"""The network library's folders include only the folders below them.

Usage: layers_test.py NETSDK_DIR. Exits non-zero and names each include that
runs back up, or a folder that has no place in the order.
"""
import pathlib
import re
import sys

ORDER = ["wire", "session", "stream", "discovery", "exports"]
INCLUDE = re.compile(r'^#include "netsdk/([a-z_]+)/', re.MULTILINE)


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    faults = []
    folders = [p for p in root.iterdir() if p.is_dir()]
    for folder in folders:
        if folder.name not in ORDER:
            faults.append(f"{folder.name}/: not a layer of {ORDER}")
            continue
        rank = ORDER.index(folder.name)
        for source in sorted(folder.iterdir()):
            for target in INCLUDE.findall(source.read_text()):
                if target not in ORDER or ORDER.index(target) > rank:
                    faults.append(f"{folder.name}/{source.name} includes {target}/")
    if len(folders) != len(ORDER):
        faults.append(f"expected the folders {ORDER}, found {sorted(p.name for p in folders)}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
