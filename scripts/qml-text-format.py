#!/usr/bin/env python3
"""Prints every QML Text, Label or TextEdit that does not set textFormat explicitly.

Their default, AutoText, renders any text that looks like markup as rich text, which lets a reply
or a file name pull images from the network or restyle the window.
"""
import re
import sys

OPENING = re.compile(r"^\s*(Text|Label|TextEdit)\s*\{")


def offenders(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    found = []
    for start, line in enumerate(lines):
        match = OPENING.match(line)
        if not match:
            continue
        depth = 0
        has_format = False
        for inner in lines[start:]:
            code = re.sub(r'"(?:[^"\\]|\\.)*"', '""', inner.split("//")[0])
            if depth == 1 and re.match(r"^\s*textFormat\s*:", code):
                has_format = True
            depth += code.count("{") - code.count("}")
            if depth <= 0:
                break
        if not has_format:
            found.append(f"{path}:{start + 1}: {line.strip()}")
    return found


problems = [p for path in sys.argv[1:] for p in offenders(path)]
print("\n".join(problems))
