#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every copy of the version agrees with <viq/viqlib.h>, and one that does
not fails scripts/set-version --check with the file's name.

    check_version_copies.py SOURCE_DIR

The tree itself must pass. Then, one at a time, each kind of copy is changed
in a scratch copy of the files that hold them, and the check must fail
naming that file.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# file, what is changed in it (a pattern and its replacement), each a copy
# that scripts/set-version writes and --check reads.
CASES = [
    ("include/viq/viqlib.h", r'(#define VIQLIB_VERSION ")[^"]*"', r'\g<1>9.9.9"'),
    ("python/viqlib/__init__.py", r'(__version__ = ")[^"]*"', r'\g<1>9.9.9"'),
    ("docs/man/viqlib.3", r'"viqlib [^"]*"', '"viqlib 9.9.9"'),
    ("docs/man/viqlib.3", r'(\.TH \S+ \S+ )\S+', r'\g<1>1999-01-01'),
    ("tools/viqmsg/viqmsg.1", r'"viqlib [^"]*"', '"viqlib 9.9.9"'),
    ("README.md", r'viqlib-\d+\.\d+\.\d+-win32\.zip', 'viqlib-9.9.9-win32.zip'),
    ("debian/changelog", r'^viqlib \([^)]*\)', 'viqlib (9.9.9)'),
    ("CHANGELOG.md", r'^## \[\d+\.\d+\.\d+\]', '## [9.9.9]'),
]
FILES = ["include/viq/viqlib.h", "python/viqlib/__init__.py", "README.md",
         "docs/windows.md", "debian/changelog", "CHANGELOG.md", "tools/viqmsg/viqmsg.1",
         "docs/man"]


def run_check(source, root):
    return subprocess.run([sys.executable, os.path.join(source, "scripts/set-version"),
                           "--check", "--root", root],
                          capture_output=True, text=True, check=False)


def main():
    source = os.path.abspath(sys.argv[1])
    failures = []
    tree = run_check(source, source)
    if tree.returncode != 0:
        failures.append(f"the tree itself:\n{tree.stderr}")
    with tempfile.TemporaryDirectory() as scratch:
        for name, pattern, replacement in CASES:
            root = os.path.join(scratch, "tree")
            shutil.rmtree(root, ignore_errors=True)
            for item in FILES:
                src, dest = os.path.join(source, item), os.path.join(root, item)
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                (shutil.copytree if os.path.isdir(src) else shutil.copy)(src, dest)
            target = os.path.join(root, name)
            with open(target, encoding="utf-8") as f:
                text = f.read()
            changed, count = re.subn(pattern, replacement, text, count=1, flags=re.M)
            if count != 1 or changed == text:
                failures.append(f"{name}: no {pattern!r} to change")
                continue
            with open(target, "w", encoding="utf-8") as f:
                f.write(changed)
            result = run_check(source, root)
            if result.returncode == 0 or f"set-version --check: {name}:" not in result.stderr:
                failures.append(f"{name} changed by {pattern!r}: the check said "
                                f"{result.returncode}, {result.stderr.strip()!r}")
    for failure in failures:
        print(f"check_version_copies: {failure}", file=sys.stderr)
    if not failures:
        print(f"every copy of the version agrees, and each of {len(CASES)} changed copies is named")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
