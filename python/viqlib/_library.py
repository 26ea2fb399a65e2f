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
from typing import List, Tuple

# The result codes of viqlib.h.
NET_ERR_NOMEM = 0x80000005
NET_ERR_TOOLONG = 0x80000006
NET_ERR_NOLINE = 0x80000009

# The largest payload a package counts, and the longest message that the
# parser's signed 32-bit length can pass.
PACKAGE_MAX = 0xFFFFFFFF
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


def _load_library(path: str) -> ctypes.CDLL:
    # A library found by its file may have its companion beside it and no run
    # path that leads there (a distribution's libraries have none): loaded
    # first, the companion is the one the loader then gives the library for
    # its dependency, which it matches by name.
    folder = os.path.dirname(path)
    beside = os.path.join(folder, COMPANION_NAME) if folder else ""
    if beside and os.path.exists(beside):
        _load(beside)
    return _load(path)


def _companion_of(library: ctypes.CDLL, path: str) -> ctypes.CDLL:
    try:
        library.viqc_rtfree
        return library
    except AttributeError:
        pass
    folder = os.path.dirname(path)
    beside = os.path.join(folder, COMPANION_NAME) if folder else ""
    return _load(beside if beside and os.path.exists(beside) else COMPANION_NAME)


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


def _naming(path: str, error: Exception) -> str:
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
            tried.append("{}: {}".format(what, _naming(path, error)))
            continue
        try:
            return Library(library, _companion_of(library, path), path)
        except (OSError, AttributeError) as error:
            # A file of the right name that is not viqlib, or a companion
            # that cannot be had: keep looking, and say so if nothing fits.
            tried.append("{}: {} loaded, but {}".format(what, path, error))
    bits = "64" if sys.maxsize > 2**32 else "32"
    raise ImportError(
        "viqlib: cannot load {} for this {}-bit Python; tried:\n  {}\n"
        "Set VIQLIB_LIBRARY to the library's file, or put it where the loader "
        "finds it.".format(LIBRARY_NAME, bits, "\n  ".join(tried)),
        name="viqlib",
    )
