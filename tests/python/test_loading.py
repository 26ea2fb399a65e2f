# SPDX-License-Identifier: MIT
"""Where the module finds the library, what it says when it cannot, its
version, its build backend, and the README's example. Each import runs in
a fresh interpreter, with the environment the case sets and no other
library in reach."""

import os
import platform
import re
import shutil
import struct
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

import viqlib

# The machines the tests may run on, by platform.machine(): their name in
# the module's messages, and their codes in the ELF and PE headers.
MACHINES = {"x86_64": ("x86-64", 62, 0x8664), "aarch64": ("AArch64", 183, 0xAA64)}

SHOW = "import viqlib; print(viqlib._lib.path); print(viqlib.parse(viqlib.build('a', 'b', b'P')))"


@pytest.fixture
def layout(request, tmp_path):
    """Lays out a copy of the module and of the installed libraries under
    tmp_path: `module` is the folder that gets the package, `libraries` the
    one that gets libviqlib.so.1 and libviqc.so.1, or None."""
    source = Path(request.config.getoption("--source-dir"))
    installed = Path(request.config.getoption("--prefix")) / request.config.getoption("--libdir")

    def lay(module, libraries=None):
        shutil.copytree(source / "viqlib", tmp_path / module / "viqlib")
        if libraries is not None:
            (tmp_path / libraries).mkdir(parents=True, exist_ok=True)
            for name in ("libviqlib.so.1", "libviqc.so.1"):
                shutil.copy(installed / name, tmp_path / libraries / name)
        return tmp_path

    return lay


def run(root, module, **environment):
    env = {
        key: value
        for key, value in os.environ.items()
        if key not in ("VIQLIB_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")
    }
    env.update({key: str(root / value) if value else value for key, value in environment.items()})
    env["PYTHONPATH"] = str(root / module)
    return subprocess.run([sys.executable, "-c", SHOW], env=env, capture_output=True, text=True)


@pytest.mark.parametrize(
    "module, libraries, environment, found",
    [
        ("site", "site/viqlib", {}, "site/viqlib/libviqlib.so.1"),
        ("tree/python", "tree/lib", {}, "tree/lib/libviqlib.so.1"),
        ("site", "elsewhere", {"LD_LIBRARY_PATH": "elsewhere"}, "libviqlib.so.1"),
        ("site", "elsewhere", {"VIQLIB_LIBRARY": "elsewhere/libviqlib.so.1"},
         "elsewhere/libviqlib.so.1"),
        # VIQLIB_LIBRARY wins over a library beside the module.
        ("site", "site/viqlib", {"VIQLIB_LIBRARY": "site/viqlib/libviqc.so.1"}, None),
    ],
    ids=["beside the module", "the tree's lib folder", "the system loader", "VIQLIB_LIBRARY",
         "VIQLIB_LIBRARY first"],
)
def test_finds_the_library(layout, module, libraries, environment, found):
    root = layout(module, libraries)
    done = run(root, module, **environment)
    if found is None:
        # libviqc is no viqlib: the one file named is refused, and nothing
        # else is tried.
        assert done.returncode != 0
        assert "VIQLIB_LIBRARY: " in done.stderr and "net_create_authmsg" in done.stderr
        assert "beside the module" not in done.stderr
        return
    assert done.returncode == 0, done.stderr
    path, message = done.stdout.splitlines()
    assert path == (str(root / found) if "/" in found else found)
    assert message == "Message(first=b'a', second=b'b', payload=b'P')"


def test_says_what_it_looked_for(layout):
    root = layout("site")
    done = run(root, "site")
    assert done.returncode != 0
    assert "ImportError: viqlib: cannot load libviqlib.so.1 for this Python on {}; tried:".format(
        MACHINES[platform.machine()][0]) in done.stderr
    for place in ("beside the module", "in the tree's lib folder", "through the system's loader"):
        assert place in done.stderr
    assert str(root / "site" / "viqlib" / "libviqlib.so.1") in done.stderr
    done = run(root, "site", VIQLIB_LIBRARY="missing.so")
    assert "VIQLIB_LIBRARY: " + str(root / "missing.so") in done.stderr
    assert "beside the module" not in done.stderr


def elf_header(machine):
    """The 64 bytes of a little-endian 64-bit ELF shared object's header."""
    ident = b"\x7fELF" + bytes([2, 1, 1]) + bytes(9)
    return ident + struct.pack("<HHI", 3, machine, 1) + bytes(40)


def pe_header(machine):
    """A DOS header that points at a PE header right behind it."""
    return b"MZ" + bytes(58) + struct.pack("<I", 64) + b"PE\0\0" + struct.pack("<H", machine)


@pytest.mark.parametrize(
    "files, expected",
    [
        ({"libviqlib.so.1": "foreign ELF", "libviqc.so.1": "foreign ELF"},
         "libviqlib.so.1 is an {foreign} library; this Python runs on {host}"),
        # The library is right, its companion is not: the loader names the
        # companion, as missing.
        ({"libviqlib.so.1": "installed", "libviqc.so.1": "foreign ELF"},
         "libviqc.so.1 is an {foreign} library; this Python runs on {host}"),
        ({"libviqlib.so.1": "PE"},
         "libviqlib.so.1 is a Windows {host} library; this Python runs on Linux {host}"),
        # Of the right machine, or not a program at all: the loader knows best.
        ({"libviqlib.so.1": "text"}, "libviqlib.so.1: invalid ELF header"),
    ],
    ids=["library of another machine", "companion of another machine", "Windows DLL",
         "not a library"],
)
def test_says_what_is_wrong_with_a_file(request, layout, files, expected):
    """A file beside the module that this Python cannot load is named for
    what it is, and the places tried are all listed still."""
    host, elf, pe = MACHINES[platform.machine()]
    foreign, foreign_elf, _ = next(
        machine for name, machine in MACHINES.items() if name != platform.machine())
    root = layout("site")
    installed = Path(request.config.getoption("--prefix")) / request.config.getoption("--libdir")
    contents = {
        "foreign ELF": elf_header(foreign_elf),
        "installed": (installed / "libviqlib.so.1").read_bytes(),
        "PE": pe_header(pe),
        "text": b"not a library\n" * 8,
    }
    folder = root / "site" / "viqlib"
    for name, content in files.items():
        (folder / name).write_bytes(contents[content])
    done = run(root, "site")
    assert done.returncode != 0
    assert "beside the module: {}/{}".format(
        folder, expected.format(foreign=foreign, host=host)) in done.stderr
    for place in ("in the tree's lib folder", "through the system's loader"):
        assert place in done.stderr


def test_version_is_the_projects(request):
    assert viqlib.__version__ == request.config.getoption("--expect-version")


def test_readme_example(request, tmp_path):
    """The README's Python section runs as it is and prints what it says."""
    readme = Path(request.config.getoption("--readme")).read_text(encoding="utf-8")
    section = re.search(r"^## Python\n(.*?)^## ", readme, re.M | re.S).group(1)
    code, shown = re.search(r"```python\n(.*?)```\n.*?```\n(.*?)```", section, re.S).groups()
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout == shown


def test_backend(request, tmp_path, monkeypatch):
    """The wheel holds the package and the metadata that pyproject.toml and
    the package say; built twice, it is the same bytes."""
    source = Path(request.config.getoption("--source-dir"))
    monkeypatch.syspath_prepend(str(source / "backend"))
    import viqlib_backend

    if sys.version_info >= (3, 11):
        import tomllib

        table = tomllib.loads((source / "pyproject.toml").read_text())["project"]
        for key in ("name", "description", "requires-python"):
            assert viqlib_backend.project()[key] == table[key]
    names = []
    for folder in ("a", "b"):
        (tmp_path / folder).mkdir()
        names.append(tmp_path / folder / viqlib_backend.build_wheel(str(tmp_path / folder)))
    assert names[0].read_bytes() == names[1].read_bytes()
    version = request.config.getoption("--expect-version")
    assert names[0].name == "viqlib-{}-py3-none-any.whl".format(version)
    with zipfile.ZipFile(names[0]) as wheel:
        dist_info = "viqlib-{}.dist-info/".format(version)
        assert sorted(wheel.namelist()) == sorted(
            ["viqlib/__init__.py", "viqlib/_library.py", "viqlib/py.typed"]
            + [dist_info + name for name in ("METADATA", "WHEEL", "RECORD")]
        )
        assert "Version: {}\n".format(version) in wheel.read(dist_info + "METADATA").decode()
