#!/usr/bin/env python3
"""Prints every include in src/ that runs up the layer order, and every src/ folder with no layer.

Usage: include-layers.py ROOT LAYER... -- FILE...
Each LAYER is one argument holding its folders separated by spaces, lowest layer first. A file
under src/<folder>/ may include a header from its own folder, from a folder of its own layer or
from a lower one. Files outside src/ (tests, benchmarks, tools) may include anything.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]*"', re.MULTILINE)


def main(argv):
    root = argv[0]
    split = argv.index("--")
    layers = {}
    for rank, layer in enumerate(argv[1:split]):
        for folder in layer.split():
            layers[folder] = rank
    found = []
    src = os.path.join(root, "src")
    for folder in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, folder)) and folder not in layers:
            found.append(f"src/{folder}: folder has no layer in scripts/lint")
    for path in argv[split + 1:]:
        relative = os.path.relpath(os.path.abspath(path), root)
        parts = relative.split(os.sep)
        if len(parts) < 3 or parts[0] != "src" or parts[1] not in layers:
            continue
        here = parts[1]
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for match in INCLUDE.finditer(text):
            there = match.group(1)
            if there in layers and layers[there] > layers[here]:
                line = 1 + text.count("\n", 0, match.start(1))
                found.append(f'{relative}:{line}: {here} includes "{match.group(1)}/..." from a layer above it')
    print("\n".join(found))


if __name__ == "__main__":
    main(sys.argv[1:])
