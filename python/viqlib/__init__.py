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

Both calls are the C library's (net_create_authmsg and net_parse_authmsg):
the module adds no rule of its own, and every block the library hands out
goes back through its companion before the call returns, on failure too.
Fields are str, written as UTF-8, or any bytes-like object (bytes,
bytearray, memoryview, array.array, mmap); payloads and received data are
any bytes-like object; what comes back is bytes. Nothing passed in is
changed.

The library's manual has the message's rules and how every header reads
back: ``man 3 viqlib``, ``man 3 net_create_authmsg`` and
``man 3 net_parse_authmsg`` where the library is installed with its pages
(the Debian packages, the Linux tarball's share/man), the same pages as
HTML in the doc/ folder of the Windows archives, and docs/man/ in the
project's sources.
"""

import ctypes
import sys
from typing import TYPE_CHECKING, NamedTuple, Optional, Union

from . import _library

if TYPE_CHECKING:
    # Any object with the buffer protocol, as the type checkers name it.
    from _typeshed import ReadableBuffer

__all__ = ["Error", "Message", "NoLine", "NoMemory", "TooLong", "build", "parse"]

# The C library's version, set with it in the project's CMakeLists.txt; the
# tests check that the two agree.
__version__ = "1.1.0"


class Error(Exception):
    """A result code of the C library other than 0, as ``code``."""

    def __init__(self, code: int, message: str) -> None:
        super().__init__("{} (0x{:08X})".format(message, code))
        self.code = code


class NoMemory(Error):
    """NET_ERR_NOMEM: the library's runtime could not allocate a block."""


class TooLong(Error):
    """NET_ERR_TOOLONG: a header longer than 2047 bytes, line feed included,
    a message longer than 4294967295 bytes (than 2147483647 on a 32-bit
    Python, the longest bytes it holds), or data to parse longer than
    2147483647 bytes. The message says how long, and the limit."""


class NoLine(Error):
    """NET_ERR_NOLINE: none of the bytes to parse is a line feed."""


_ERRORS = {
    _library.NET_ERR_NOMEM: (NoMemory, "the companion refused an allocation"),
    _library.NET_ERR_TOOLONG: (TooLong, "the message would not fit its limits"),
    _library.NET_ERR_NOLINE: (NoLine, "none of the bytes is a line feed"),
}


def _error(code: int) -> Error:
    kind, text = _ERRORS.get(code, (Error, "unknown result code"))
    return kind(code, text)


def _too_long(what: str, length: int, limit: int) -> TooLong:
    return TooLong(
        _library.NET_ERR_TOOLONG, "{} {} bytes; the most is {}".format(what, length, limit)
    )


class Message(NamedTuple):
    """What parse makes of a message: the two fields, trimmed of white space
    at both ends, and the bytes after the header's line feed. ``second`` is
    None when the header has no space from its second byte on."""

    first: bytes
    second: Optional[bytes]
    payload: bytes


# The longest message build returns: what the library's 32-bit length
# counts, and no more than one bytes object of this Python holds.
_MESSAGE_MAX = min(_library.MESSAGE_MAX, sys.maxsize)

_BUFFER = "a bytes-like object (bytes, bytearray, memoryview, array.array, mmap...)"

_lib = _library.load()


def _bytes_view(data: "ReadableBuffer", name: str, takes: str = _BUFFER) -> memoryview:
    """A flat view of the bytes of `data`, to be released by the caller: a
    view that a traceback kept alive would keep the caller's buffer locked."""
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError("{} must be {}, not {}".format(name, takes, type(data).__name__)) from None
    with view:
        if view.c_contiguous:
            return view.cast("B")
        return memoryview(view.tobytes())


def _field_view(value: "Union[str, ReadableBuffer]", name: str) -> memoryview:
    data = value.encode("utf-8") if isinstance(value, str) else value
    return _bytes_view(data, name, "str or " + _BUFFER)


def _c_text(view: memoryview, name: str) -> bytes:
    text = view.tobytes()
    if b"\0" in text:
        # The C text would end there: refuse rather than cut it short.
        raise ValueError("{} holds a NUL byte".format(name))
    return text


def _copy(address: Optional[int], size: int) -> bytes:
    """The `size` bytes of a library block. The count stays a Python int:
    ctypes.string_at takes a C int, which wraps at 2 GiB."""
    if size == 0:
        return b""
    return (ctypes.c_char * size).from_address(address).raw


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
        return _copy(message.value, length.value)
    finally:
        # The library stores NULL on failure; releasing NULL does nothing.
        _lib.rtfree(message)


def build(
    first: "Union[str, ReadableBuffer]",
    second: "Union[str, ReadableBuffer]",
    payload: "ReadableBuffer" = b"",
) -> bytes:
    """Returns the message of the two fields and the payload, as bytes.

    ``first`` and ``second`` are str, written as UTF-8, or any bytes-like
    object; ``payload`` is any bytes-like object, none by default. They are
    written unchanged and only read: a space in ``second``, or a line feed
    in either field, makes the message read back differently.

    Raises TypeError for an argument of another type and ValueError for a
    NUL byte in a field, where the C text would end; TooLong when the header
    would be longer than 2047 bytes, line feed included (the two fields
    longer than 2041 bytes together), or the message longer than 4294967295
    bytes (2147483647 on a 32-bit Python), all before the library is asked;
    NoMemory when the library's runtime cannot allocate the message.

    The C call: ``man 3 net_create_authmsg``.
    """
    with _field_view(first, "first") as first_view, _field_view(second, "second") as second_view:
        header = _library.HEADER_OVERHEAD + first_view.nbytes + second_view.nbytes
        if header > _library.HEADER_MAX:
            raise _too_long("the header with its line feed would be", header, _library.HEADER_MAX)
        first_text = _c_text(first_view, "first")
        second_text = _c_text(second_view, "second")
    with _bytes_view(payload, "payload") as data:
        size = data.nbytes
        if header + size > _MESSAGE_MAX:
            raise _too_long("the message would be", header + size, _MESSAGE_MAX)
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


def parse(data: "ReadableBuffer") -> Message:
    """Reads the message in ``data``, any bytes-like object, as a Message.

    The header ends at the first line feed and every later byte is payload.
    The header is trimmed of white space; ``second`` is the text after its
    last space, ``first`` the text from its fifth byte up to that space,
    trimmed again; the first four bytes are not compared with "VIQ". The
    library works on a copy, so ``data`` is never changed.

    Raises TypeError for an argument that is not bytes-like; NoLine when no
    byte is a line feed (an empty ``data`` too); TooLong, before the library
    is asked, when ``data`` is longer than 2147483647 bytes, the most the C
    call takes; NoMemory when the library's runtime cannot allocate a copy.

    The C call, with a table of headers and how they read:
    ``man 3 net_parse_authmsg``.
    """
    with _bytes_view(data, "data") as view:
        size = view.nbytes
        if size > _library.PARSE_MAX:
            raise _too_long("data is", size, _library.PARSE_MAX)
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
        # Let go of the copy now, not after the payload's copy is made: a
        # big message then costs two payloads' memory, not three.
        del scratch
        if code != 0:
            raise _error(code)
        # The texts end at their NUL: string_at without a count reads up to
        # it, whatever the length.
        return Message(
            first=ctypes.string_at(first.value),
            second=ctypes.string_at(second.value) if second.value is not None else None,
            payload=_copy(package.contents, package.size),
        )
    finally:
        # What a failing call stored before its failure is ours as well.
        _lib.rtfree(second)
        _lib.rtfree(first)
        _lib.release_package(ctypes.byref(package))
