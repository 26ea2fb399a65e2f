# SPDX-License-Identifier: MIT
"""Builds and parses the VIQ authentication message through libviqlib.

A message is one header line and payload bytes::

    b"VIQ " + first + b" " + second + b"\\n" + payload

>>> import viqlib
>>> message = viqlib.build("alpha", "beta", b"\\x01\\x02\\x03")
>>> message
b'VIQ alpha beta\\n\\x01\\x02\\x03'
>>> viqlib.parse(message)
Message(first=b'alpha', second=b'beta', payload=b'\\x01\\x02\\x03')

Both calls are the C library's: the module adds no rule of its own, and
every block the library hands out goes back through its companion before
the call returns, on failure too. See viqlib.h for the reader's rules.
"""

from __future__ import annotations

import ctypes
from typing import TYPE_CHECKING, NamedTuple, Optional, Union

from . import _library

if TYPE_CHECKING:
    # Any object with the buffer protocol, as the type checkers name it.
    from _typeshed import ReadableBuffer

__all__ = ["Error", "Message", "NoLine", "NoMemory", "TooLong", "build", "parse"]

# The C library's version, set with it in the project's CMakeLists.txt; the
# tests check that the two agree.
__version__ = "1.0.0"

Field = Union[str, bytes]


class Error(Exception):
    """A result code of the C library other than 0, as ``code``."""

    def __init__(self, code: int, message: str) -> None:
        super().__init__("{} (0x{:08X})".format(message, code))
        self.code = code


class NoMemory(Error):
    """NET_ERR_NOMEM: the companion refused an allocation."""


class TooLong(Error):
    """NET_ERR_TOOLONG: the header would be longer than 2047 bytes, or the
    message longer than the C interface can count."""


class NoLine(Error):
    """NET_ERR_NOLINE: none of the bytes is a line feed."""


_ERRORS = {
    _library.NET_ERR_NOMEM: (NoMemory, "the companion refused an allocation"),
    _library.NET_ERR_TOOLONG: (TooLong, "the message would not fit its limits"),
    _library.NET_ERR_NOLINE: (NoLine, "none of the bytes is a line feed"),
}


def _error(code: int) -> Error:
    kind, text = _ERRORS.get(code, (Error, "unknown result code"))
    return kind(code, text)


class Message(NamedTuple):
    """What the reader makes of a message."""

    first: bytes
    #: None when the header has no space from its second byte on.
    second: Optional[bytes]
    payload: bytes


_lib = _library.load()


def _field(value: Field, name: str) -> bytes:
    if isinstance(value, str):
        data = value.encode("utf-8")
    elif isinstance(value, bytes):
        data = value
    else:
        raise TypeError("{} must be str or bytes, not {}".format(name, type(value).__name__))
    if b"\0" in data:
        # The C text would end there: refuse rather than cut it short.
        raise ValueError("{} holds a NUL byte".format(name))
    return data


def _bytes_view(data: ReadableBuffer) -> memoryview:
    """A flat view of the bytes of `data`, to be released by the caller: a
    view that a traceback kept alive would keep the caller's buffer locked."""
    with memoryview(data) as view:
        if view.c_contiguous:
            return view.cast("B")
        return memoryview(view.tobytes())


def _create(first: bytes, second: bytes, package: Optional[_library.Package]) -> bytes:
    message = ctypes.c_void_p()
    length = ctypes.c_uint32()
    try:
        code = _lib.create(
            first,
            second,
            ctypes.byref(package) if package is not None else None,
            ctypes.byref(message),
            ctypes.byref(length),
        )
        if code != 0:
            raise _error(code)
        return ctypes.string_at(message.value, length.value)
    finally:
        # The library stores NULL on failure; releasing NULL does nothing.
        _lib.rtfree(message)


def build(first: Field, second: Field, payload: ReadableBuffer = b"") -> bytes:
    """Returns the message with the two fields and the payload.

    The fields are ``bytes``, or ``str`` written as UTF-8, and are written
    unchanged: a space or line feed inside them makes the message read back
    differently. The payload is any object with the buffer protocol; it is
    only read. Raises ValueError for a NUL in a field, TooLong when the
    header would be longer than 2047 bytes or the payload longer than
    4294967295 bytes, and NoMemory when the companion refuses the block.
    """
    first_text = _field(first, "first")
    second_text = _field(second, "second")
    with _bytes_view(payload) as data:
        size = data.nbytes
        if size > _library.PACKAGE_MAX:
            raise TooLong(_library.NET_ERR_TOOLONG, "a package counts at most 4294967295 bytes")
        if size == 0:
            return _create(first_text, second_text, None)
        if data.readonly:
            # ctypes lends the address of bytes, or of a writable buffer; any
            # other read-only buffer is copied into bytes first.
            copy = payload if isinstance(payload, bytes) else data.tobytes()
            address = ctypes.cast(ctypes.c_char_p(copy), ctypes.c_void_p).value
            return _create(first_text, second_text, _library.Package(address, 0, size))
        # The array keeps the buffer locked (a bytearray cannot be resized)
        # while the library reads it with the interpreter's lock released.
        lent = (ctypes.c_ubyte * size).from_buffer(data)
        try:
            package = _library.Package(ctypes.addressof(lent), 0, size)
            return _create(first_text, second_text, package)
        finally:
            del lent


def parse(data: ReadableBuffer) -> Message:
    """Reads the message in ``data``, any object with the buffer protocol.

    The library works on a copy, so ``data`` is never changed. Raises NoLine
    when no byte is a line feed, TooLong when ``data`` is longer than
    2147483647 bytes, the most the C interface takes, and NoMemory when the
    companion refuses a block.
    """
    with _bytes_view(data) as view:
        size = view.nbytes
        if size > _library.PARSE_MAX:
            raise TooLong(_library.NET_ERR_TOOLONG, "the parser takes at most 2147483647 bytes")
        # The parser edits the header in place; one byte stands for an empty
        # message, whose length 0 the parser refuses without reading.
        scratch = (ctypes.c_ubyte * max(size, 1)).from_buffer_copy(view if size else b"\0")
    second = ctypes.c_void_p()
    first = ctypes.c_void_p()
    package = _library.Package()
    try:
        code = _lib.parse(
            ctypes.addressof(scratch),
            size,
            ctypes.byref(second),
            ctypes.byref(package),
            ctypes.byref(first),
        )
        if code != 0:
            raise _error(code)
        return Message(
            first=ctypes.string_at(first.value),
            second=ctypes.string_at(second.value) if second.value is not None else None,
            payload=ctypes.string_at(package.contents, package.size) if package.contents else b"",
        )
    finally:
        # What a failing call stored before its failure is ours as well.
        _lib.rtfree(second)
        _lib.rtfree(first)
        _lib.release_package(ctypes.byref(package))
