#!/usr/bin/env python3
"""Runs qmllint over the QML module of a build and fails on every warning it is not allowed.

Usage: qmllint-check.py BUILD_FOLDER
The allowed warnings are listed in scripts/qmllint-allowed.txt, the one place for them.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WARNING = re.compile(r"^Warning: (\S+?):(?: ?\d+:\d+:)? (.*)$")


def allowed_rules():
    categories, single = [], set()
    with open(os.path.join(ROOT, "scripts", "qmllint-allowed.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("category: "):
                categories.append(line[len("category: "):])
            else:
                single.add(line)
    return categories, single


def main(build):
    run = subprocess.run(["cmake", "--build", build, "--target", "vantry_ui_qmllint"],
                         capture_output=True, text=True)
    output = run.stdout + run.stderr
    categories, single = allowed_rules()
    found, unexpected = 0, []
    for line in output.splitlines():
        match = WARNING.match(line)
        if not match:
            continue
        found += 1
        path = os.path.relpath(match.group(1), ROOT)
        message = match.group(2)
        if any(message.startswith(c) for c in categories) or f"{path}: {message}" in single:
            continue
        unexpected.append(f"{path}: {message}")
    if run.returncode != 0 and found == 0:
        print("[qmllint] the lint target failed without a warning to read:")
        print(output)
        return 1
    if unexpected:
        print("[qmllint] warnings that scripts/qmllint-allowed.txt does not allow (fix them, or allow one there and say why):")
        for line in unexpected:
            print("    " + line)
        return 1
    print(f"[qmllint] {found} warnings, each allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
