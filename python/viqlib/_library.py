# SPDX-License-Identifier: MIT
"""Finds libviqlib and its companion and declares their calls for ctypes.

The search, first hit wins:

1. ``VIQLIB_LIBRARY``, when set, names the one file to load; nothing else is
   tried.
2. The library beside this package's files (``libviqlib.so.1``; on Windows
   ``viqlib.dll``).
3. The library in the ``lib/`` folder (``bin\\`` on Windows) of the tree that
   holds this package two levels down, as in the unpacked release archives,
   where the package sits in ``python/viqlib/``.
4. The system's loader by name: ``LD_LIBRARY_PATH``, the loader's cache and
   ``/usr/lib``; on Windows the DLL search path (the folders given to
   ``os.add_dll_directory`` among them) and then ``PATH``.

The companion's calls are taken from the library's own file when it has
them (the loader on Linux finds them through the library's dependencies,
and a test build may link a companion in); otherwise, on Windows, from
``viqc.dll`` beside the library, else by name.
"""

import ctypes
import ctypes.util
import os
import sys
from typing import List, NamedTuple, Optional, Tuple

# The result codes of viqlib.h.
NET_ERR_NOMEM = 0x80000005
NET_ERR_TOOLONG = 0x80000006
NET_ERR_NOLINE = 0x80000009

# NET_AUTHMSG_HEADER_MAX and NET_AUTHMSG_HEADER_OVERHEAD: the longest header
# the builder writes, line feed included, and its bytes besides the fields.
HEADER_MAX = 2047
HEADER_OVERHEAD = 6
# The longest message the builder's 32-bit length counts, and the longest
# that the parser's signed 32-bit length can pass.
MESSAGE_MAX = 0xFFFFFFFF
PARSE_MAX = 0x7FFFFFFF

_WINDOWS = sys.platform == "win32"
LIBRARY_NAME = "viqlib.dll" if _WINDOWS else "libviqlib.so.1"
COMPANION_NAME = "viqc.dll" if _WINDOWS else "libviqc.so.1"


class Package(ctypes.Structure):
    """viqc_package: contents, mode, size, in the order of the C record."""

    _fields_ = [
        ("contents", ctypes.c_void_p),
        ("mode", ctypes.c_uint32),
        ("size", ctypes.c_uint32),
    ]


def candidates(here: str) -> List[Tuple[str, str]]:
    """The places to try, in order, as (what, path or name) pairs."""
    named = os.environ.get("VIQLIB_LIBRARY")
    if named:
        return [("VIQLIB_LIBRARY", named)]
    folder = "bin" if _WINDOWS else "lib"
    tree = os.path.join(os.path.dirname(os.path.dirname(here)), folder)
    found = [
        ("beside the module", os.path.join(here, LIBRARY_NAME)),
        ("in the tree's {} folder".format(folder), os.path.join(tree, LIBRARY_NAME)),
        ("through the system's loader", LIBRARY_NAME),
    ]
    if _WINDOWS:
        on_path = ctypes.util.find_library("viqlib")
        if on_path:
            found.append(("on PATH", on_path))
    return found


def _load(path: str) -> ctypes.CDLL:
    # Every export is __cdecl on 32-bit Windows too: CDLL, never WinDLL.
    return ctypes.CDLL(path)


def _companion_beside(path: str) -> str:
    """The companion's file in the folder of the library's `path`, or ""
    when `path` is a bare name or the folder has none."""
    folder = os.path.dirname(path)
    beside = os.path.join(folder, COMPANION_NAME) if folder else ""
    return beside if beside and os.path.exists(beside) else ""


def _load_library(path: str) -> ctypes.CDLL:
    # A library found by its file may have its companion beside it and no run
    # path that leads there (a distribution's libraries have none): loaded
    # first, the companion is the one the loader then gives the library for
    # its dependency, which it matches by name.
    beside = _companion_beside(path)
    if beside:
        _load(beside)
    return _load(path)


def _companion_of(library: ctypes.CDLL, path: str) -> ctypes.CDLL:
    try:
        library.viqc_rtfree
        return library
    except AttributeError:
        pass
    return _load(_companion_beside(path) or COMPANION_NAME)


class Target(NamedTuple):
    """What a program or library file is built for."""

    system: str  # "Linux" for ELF, "Windows" for PE
    bits: int
    order: str  # "little" or "big", the byte order
    machine: str  # as the messages name it


# e_machine of the ELF header and Machine of the PE header, as the messages
# name them.
_ELF_MACHINES = {
    3: "x86",
    8: "MIPS",
    20: "PowerPC",
    21: "PowerPC64",
    22: "IBM Z",
    40: "ARM",
    62: "x86-64",
    183: "AArch64",
    243: "RISC-V",
    258: "LoongArch",
}
_PE_MACHINES = {0x14C: "x86", 0x8664: "x86-64", 0x1C0: "ARM", 0x1C4: "ARM", 0xAA64: "AArch64"}


def target_of(path: str) -> Optional[Target]:
    """What the ELF or PE file at `path` is built for, from its header, or
    None when it is neither, or cannot be read."""
    try:
        with open(path, "rb") as file:
            head = file.read(64)
            if head[:4] == b"\x7fELF" and len(head) >= 20:
                order = "big" if head[5] == 2 else "little"
                code = int.from_bytes(head[18:20], order)
                machine = _ELF_MACHINES.get(code, "ELF machine {}".format(code))
                return Target("Linux", 64 if head[4] == 2 else 32, order, machine)
            if head[:2] == b"MZ" and len(head) == 64:
                # The DOS header's last field is where the PE header starts.
                file.seek(int.from_bytes(head[60:64], "little"))
                pe = file.read(6)
                if pe[:4] == b"PE\0\0" and len(pe) == 6:
                    code = int.from_bytes(pe[4:6], "little")
                    machine = _PE_MACHINES.get(code, "PE machine 0x{:04X}".format(code))
                    bits = 64 if code in (0x8664, 0xAA64) else 32
                    return Target("Windows", bits, "little", machine)
    except OSError:
        pass
    return None


def _naming(target: Target, other: Target) -> str:
    """How `target` is named beside `other`: by its machine, and by what
    else of it differs when the machine does not tell them apart."""
    name = target.machine
    if target.system != other.system:
        name = "{} {}".format(target.system, name)
    if target.machine == other.machine and target.bits != other.bits:
        name = "{}-bit {}".format(target.bits, name)
    if target.machine == other.machine and target.order != other.order:
        name = "{}-endian {}".format(target.order, name)
    return name


def this_python() -> Optional[Target]:
    """What this Python runs on, from the interpreter's own file."""
    return target_of(sys.executable) if sys.executable else None


def foreign(path: str, ours: Optional[Target]) -> str:
    """Why the file at `path` cannot be loaded by this Python, built for
    `ours`, when it is built for another machine; otherwise ""."""
    theirs = target_of(path)
    if theirs is None or ours is None or theirs == ours:
        return ""
    name = _naming(theirs, ours)
    article = "an" if name[0] in "AEIOx" else "a"
    return "{} is {} {} library; this Python runs on {}".format(
        path, article, name, _naming(ours, theirs)
    )


def _declare(library: ctypes.CDLL, companion: ctypes.CDLL) -> None:
    u32 = ctypes.c_uint32
    create = library.net_create_authmsg
    create.restype = u32
    create.argtypes = [
        ctypes.c_char_p,
        ctypes.c_char_p,
        ctypes.POINTER(Package),
        ctypes.POINTER(ctypes.c_void_p),
        ctypes.POINTER(u32),
    ]
    parse = library.net_parse_authmsg
    parse.restype = u32
    # The outputs as plain addresses: a c_char_p result would be turned into
    # bytes and its address lost, and the block could not be released.
    parse.argtypes = [
        ctypes.c_void_p,
        ctypes.c_int32,
        ctypes.POINTER(ctypes.c_void_p),
        ctypes.POINTER(Package),
        ctypes.POINTER(ctypes.c_void_p),
    ]
    rtfree = companion.viqc_rtfree
    rtfree.restype = None
    rtfree.argtypes = [ctypes.c_void_p]
    release = companion.viqc_release_package
    release.restype = None
    release.argtypes = [ctypes.POINTER(Package)]


class Library:
    """The four calls the module makes, bound to one loaded library."""

    def __init__(self, library: ctypes.CDLL, companion: ctypes.CDLL, path: str) -> None:
        _declare(library, companion)
        self.path = path
        self.create = library.net_create_authmsg
        self.parse = library.net_parse_authmsg
        self.rtfree = companion.viqc_rtfree
        self.release_package = companion.viqc_release_package


def _why(path: str, error: Exception) -> str:
    """What went wrong with the library's `path`, or the companion beside it:
    built for another machine, which the loader cannot say (glibc reports
    such a file as missing), or else what the loader said."""
    if os.path.dirname(path):
        for file in (path, _companion_beside(path)):
            mismatch = foreign(file, this_python()) if file else ""
            if mismatch:
                return mismatch
    text = str(error)
    return text if path in text else "{}: {}".format(path, text)


def load() -> Library:
    """Loads the library from the first place that has it, or raises
    ImportError naming every place tried and why each failed."""
    here = os.path.dirname(os.path.abspath(__file__))
    tried = []
    for what, path in candidates(here):
        try:
            library = _load_library(path)
        except OSError as error:
            tried.append("{}: {}".format(what, _why(path, error)))
            continue
        try:
            return Library(library, _companion_of(library, path), path)
        except (OSError, AttributeError) as error:
            # A file of the right name that is not viqlib, or a companion
            # that cannot be had: keep looking, and say so if nothing fits.
            tried.append("{}: {} loaded, but {}".format(what, path, error))
    ours = this_python()
    runs = " on {}".format(ours.machine) if ours is not None else ""
    raise ImportError(
        "viqlib: cannot load {} for this Python{}; tried:\n  {}\n"
        "Set VIQLIB_LIBRARY to the library's file, or put it where the loader "
        "finds it.".format(LIBRARY_NAME, runs, "\n  ".join(tried)),
        name="viqlib",
    )
