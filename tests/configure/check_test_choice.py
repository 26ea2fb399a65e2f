#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The suite's configure on a machine that lacks its tools.

The source tree is configured into a scratch folder with an interpreter that
has no pytest and no hypothesis (the real one with -S, which hides its
site-packages) and a path without tshark and text2pcap. With
VIQ_BUILD_TESTS=AUTO the configure succeeds with the suite off and one
status line that names what is missing and the Debian packages that bring
it; with VIQ_BUILD_TESTS=ON it fails with that same list.

With --control, the configure is given nothing at all that the suite looks
for (no GoogleTest, pkg-config or Python 3 packages, an interpreter that
has no module), and every Debian package that it then names must be a
build dependency in that debian/control, so that the package builds with
its tests wherever its Build-Depends are installed.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

HIDDEN = {"tshark", "text2pcap"}
MISSING = ["python3-pytest", "python3-hypothesis", "tshark"]


def path_without(hidden, farm):
    """A folder of links to every program on PATH but the hidden ones."""
    farm.mkdir()
    seen = set()
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        if not os.path.isdir(folder):
            continue
        for name in os.listdir(folder):
            if name in hidden or name in seen:
                continue
            seen.add(name)
            (farm / name).symlink_to(os.path.join(folder, name))
    return str(farm)


def configure(args, work, choice, python, path, *options):
    build = work / choice.lower()
    return build, subprocess.run(
        [args.cmake, "-S", args.source, "-B", str(build), "-G", args.generator,
         f"-DCMAKE_C_COMPILER={args.c_compiler}", f"-DCMAKE_CXX_COMPILER={args.cxx_compiler}",
         f"-DVIQ_BUILD_TESTS={choice}", f"-DVIQ_TEST_PYTHON={python}", *options],
        env=dict(os.environ, PATH=path), capture_output=True, text=True, check=False)


def build_depends(control):
    """The packages that the source stanza of a debian/control names."""
    source = Path(control).read_text().split("\n\n")[0]
    fields = re.findall(r"^Build-Depends(?:-Indep|-Arch)?:((?:\n?[ \t].*|.*)(?:\n[ \t].*)*)",
                        source, re.MULTILINE)
    names = set()
    for field in fields:
        for item in field.split(","):
            item = re.sub(r"#.*", "", item).strip()
            if item:
                names.add(re.split(r"[\s(<\[:]", item, maxsplit=1)[0])
    return names


def check_control(args, work, path):
    """Every package that a configure without anything names is a build dependency."""
    python = work / "python3-without-modules"
    python.write_text("#!/bin/sh\necho 64\n")
    python.chmod(0o755)
    _, auto = configure(args, work, "AUTO", python, path,
                        "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                        "-DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON",
                        "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON")
    assert auto.returncode == 0, f"the AUTO configure failed:\n{auto.stdout}{auto.stderr}"
    named = re.findall(r"\(Debian package ([^)]+)\)", missing_list(auto.stdout, "-- Tests are off: "))
    assert len(named) >= 6, f"the configure names only {named}"
    depends = build_depends(args.control)
    lacking = sorted(set(named) - depends)
    assert not lacking, f"{args.control} does not name {', '.join(lacking)} in Build-Depends"
    print(f"{args.control} names every package that the suite looks for: {', '.join(named)}")


def missing_list(text, prefix):
    """What the line that starts with prefix says is missing."""
    lines = [line for line in text.splitlines() if "(Debian package " in line]
    assert len(lines) == 1, f"expected one line naming Debian packages, got {lines!r}"
    match = re.search(re.escape(prefix) + r"(.*?); -DVIQ_BUILD_TESTS=", lines[0])
    assert match, f"no '{prefix}...' in {lines[0]!r}"
    return match.group(1)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--source", "--work", "--cmake", "--generator", "--c-compiler",
                   "--cxx-compiler", "--python"):
        parser.add_argument(option, required=True)
    parser.add_argument("--control")
    args = parser.parse_args()

    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    python = work / "python3-without-site-packages"
    python.write_text(f'#!/bin/sh\nexec {args.python} -S "$@"\n')
    python.chmod(0o755)
    path = path_without(HIDDEN, work / "bin")
    if args.control:
        check_control(args, work, path)
        return

    build, auto = configure(args, work, "AUTO", python, path)
    assert auto.returncode == 0, f"the AUTO configure failed:\n{auto.stdout}{auto.stderr}"
    said = missing_list(auto.stdout, "-- Tests are off: ")
    for package in MISSING:
        assert f"(Debian package {package})" in said, f"{package} is not named in {said!r}"
    assert "(Debian package python3-venv)" not in said, said
    assert not (build / "tests").exists(), "the suite was configured all the same"

    _, on = configure(args, work, "ON", python, path)
    assert on.returncode != 0, "the ON configure succeeded without the suite's tools"
    refused = missing_list(on.stderr.replace("\n  ", " "), "The tests cannot be built: ")
    assert refused == said, f"ON says {refused!r}, AUTO {said!r}"
    print(f"AUTO: tests off, and says: {said}")
    print("ON: stops with the same list")


if __name__ == "__main__":
    try:
        main()
    except AssertionError as error:
        sys.exit(f"check_test_choice: {error}")
