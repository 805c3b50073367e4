#!/usr/bin/env python3
"""Keeps editor/library_internals.h the editor's one door into the private headers of the particle
library and the renderer: no other file of the editor, its tests or its benchmarks includes a
gmr_*_internal.h or kiln_*_internal.h, and every header the door includes is named in its own
comment, where it says what the editor takes from it.

    python3 include_door_test.py CHECKOUT
"""
import glob
import os
import re
import sys

DOOR = "editor/library_internals.h"
PRIVATE = re.compile(r'^\s*#\s*include\s*[<"](?:.*/)?((?:gmr|kiln)_\w*internal\.h)[>"]', re.M)
EDITOR_FILES = ("GmrEditor.cpp", "editor/**/*", "render/**/*", "tests/editor/**/*", "bench/editor/**/*")


def main(root):
    failures = []
    for pattern in EDITOR_FILES:
        for path in sorted(glob.glob(os.path.join(root, pattern), recursive=True)):
            rel = os.path.relpath(path, root)
            if rel == DOOR or not rel.endswith((".cpp", ".h")):
                continue
            with open(path, encoding="utf-8") as f:
                for header in PRIVATE.findall(f.read()):
                    failures.append(f"{rel} includes {header} itself: include {DOOR} instead")
    with open(os.path.join(root, DOOR), encoding="utf-8") as f:
        door = f.read()
    comment = "\n".join(line for line in door.splitlines() if line.startswith("//"))
    for header in PRIVATE.findall(door):
        if header not in comment:
            failures.append(f"{DOOR} includes {header} without saying what the editor takes from it")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
