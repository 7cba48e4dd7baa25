#!/usr/bin/env python3
"""A folder's includes go down its floors, and no two file pairs lean on each other.

Usage: include_floors.py [--floors-only] SOURCE_DIR FOLDER FLOOR...

FOLDER is a path below SOURCE_DIR (netsdk, player/hevc); the FLOORs are its
subfolders from the bottom up, "." standing for the files at its own root. A
file's floor is the subfolder it lies in, at any depth. Exits non-zero and
names each include that runs to a higher floor, each two units (a .cc with its
.h) that include each other's headers (unless --floors-only), and each file or
subfolder that is on no floor.
"""
import argparse
import pathlib
import re
import sys

SOURCES = {".h", ".cc"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def floor_of(relative: pathlib.PurePosixPath) -> str:
    return relative.parts[0] if len(relative.parts) > 1 else "."


def unit_of(relative: pathlib.PurePosixPath) -> str:
    return str(relative.with_suffix(""))


def folders_off_floors(root: pathlib.Path, floors: list) -> list:
    faults = [f"{p.name}/: on no floor of {floors}"
              for p in sorted(root.iterdir()) if p.is_dir() and p.name not in floors]
    faults += [f"{name}/: a floor without a folder"
               for name in floors if name != "." and not (root / name).is_dir()]
    return faults


def includes(root: pathlib.Path, folder: str):
    """Yields (source, target) for each include of the folder's own files, both relative."""
    prefix = folder.rstrip("/") + "/"
    for path in sorted(p for p in root.rglob("*") if p.suffix in SOURCES):
        source = pathlib.PurePosixPath(path.relative_to(root).as_posix())
        yield source, None
        for include in INCLUDE.findall(path.read_text()):
            if include.startswith(prefix):
                yield source, pathlib.PurePosixPath(include[len(prefix):])


def includes_up(root: pathlib.Path, folder: str, floors: list, uses: dict) -> list:
    """Faults of files off the floors and includes that go up; fills uses (unit: units)."""
    rank = {name: i for i, name in enumerate(floors)}
    faults = []
    for source, target in includes(root, folder):
        here = floor_of(source)
        if here not in rank:
            if target is None and here == ".":
                faults.append(f"{source}: on no floor of {floors}")
            continue
        targets = uses.setdefault(unit_of(source), set())
        if target is None:
            continue
        there = floor_of(target)
        if there not in rank:
            faults.append(f"{source} includes {target}, on no floor")
        elif rank[there] > rank[here]:
            faults.append(f"{source} includes {target}, above its floor {here}")
        if unit_of(target) != unit_of(source):
            targets.add(unit_of(target))
    return faults


def units_leaning(uses: dict) -> list:
    return [f"{unit} and {other} include each other's headers"
            for unit, targets in sorted(uses.items())
            for other in sorted(targets)
            if unit < other and unit in uses.get(other, ())]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--floors-only", action="store_true",
                        help="leave out the check of units that include each other")
    parser.add_argument("source_dir", type=pathlib.Path)
    parser.add_argument("folder")
    parser.add_argument("floors", nargs="+")
    args = parser.parse_args()
    root = args.source_dir / args.folder
    if not root.is_dir():
        print(f"{root}: no such folder")
        return 2
    uses = {}
    faults = folders_off_floors(root, args.floors)
    faults += includes_up(root, args.folder, args.floors, uses)
    if not args.floors_only:
        faults += units_leaning(uses)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
