#!/usr/bin/env python3
"""Checks that the layers under src/ depend only downwards.

A source may include a header of its own floor or of a lower one, and a
library may link only libraries built on those floors. Every include names
its folder ("engine/radio_link.h"), so that this check sees it: a folder's
CMake file may add no include folder inside another folder of src/, where
bare names would reach past the check. Of the voice library only its C
header, voicelib/voice_lib.h, may be included from outside it. Prints each
fault and exits 1 when there is one.

Usage: tools/check_layers.py [PROJECT_ROOT]
"""
import pathlib
import re
import sys

# Floors from the bottom up; folders on one floor may use each other.
FLOORS = [
    ["platform"],
    ["settings", "log"],
    ["voicelib"],
    ["radiofx", "sidetone", "simlink", "sticks"],
    ["engine"],
    ["ui"],
    ["app", "bridge"],
]
FLOOR_OF = {folder: level for level, folders in enumerate(FLOORS) for folder in folders}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"', re.MULTILINE)
INCLUDE_FOLDERS = re.compile(r"\b(?:target_)?include_directories\(([^)]*)\)", re.DOTALL)
# A folder of src/ named in an include folder: ${PROJECT_SOURCE_DIR}/src/NAME,
# ${CMAKE_SOURCE_DIR}/src/NAME or ../NAME beside the CMake file.
SRC_FOLDER = re.compile(r"(?:/src/|\.\./)([a-z_]+)")
VOICE_LIB_FACE = "voice_lib.h"
LIBRARY = re.compile(r"add_library\((zelm_\w+)")
LINKS = re.compile(r"target_link_libraries\((zelm_\w+)\s+(?:PUBLIC|PRIVATE|INTERFACE)?([^)]*)\)", re.DOTALL)


def library_floors(src):
    floors = {}
    for cmake in src.glob("*/CMakeLists.txt"):
        for name in LIBRARY.findall(cmake.read_text()):
            floors[name] = FLOOR_OF[cmake.parent.name]
    return floors


def upward_includes(src):
    for path in sorted(src.rglob("*")):
        # A source in a subfolder (platform/win32/) is on its folder's floor.
        home = path.relative_to(src).parts[0]
        if path.suffix not in (".h", ".cpp") or home not in FLOOR_OF:
            continue
        own = FLOOR_OF[home]
        for folder, header in INCLUDE.findall(path.read_text(errors="replace")):
            if FLOOR_OF.get(folder, -1) > own:
                yield f"{path.relative_to(src.parent)} includes {folder}/"
            elif folder == "voicelib" != home and header != VOICE_LIB_FACE:
                yield f"{path.relative_to(src.parent)} includes voicelib/{header}, not the library's C header"


def foreign_include_folders(src):
    for cmake in sorted(src.glob("*/CMakeLists.txt")):
        own = cmake.parent.name
        for folders in INCLUDE_FOLDERS.findall(cmake.read_text()):
            for folder in SRC_FOLDER.findall(folders):
                if folder != own:
                    yield f"{cmake.relative_to(src.parent)} adds include folder src/{folder}"


def upward_links(src):
    floors = library_floors(src)
    for cmake in sorted(src.glob("*/CMakeLists.txt")):
        for library, linked in LINKS.findall(cmake.read_text()):
            for other in linked.split():
                if floors.get(other, -1) > floors.get(library, len(FLOORS)):
                    yield f"{library} ({cmake.parent.name}) links {other}"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    src = root / "src"
    unknown = sorted(p.name for p in src.iterdir() if p.is_dir() and p.name not in FLOOR_OF)
    faults = list(upward_includes(src)) + list(foreign_include_folders(src)) + list(upward_links(src))
    faults += [f"src/{name} is on no floor: add it to {pathlib.Path(__file__).name}" for name in unknown]
    for fault in faults:
        print("layers:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
