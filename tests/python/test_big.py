# SPDX-License-Identifier: MIT
"""Messages at the lengths where a count of the C interface runs out:
2147483647 bytes, the largest C int and the longest message the parser
takes, 2147483648, and 4294967295, the most that the builder's uint32_t
length counts. The payloads are mappings of zeros, so that only the copies
under test cost memory; a few of their bytes are marked, and each result is
checked by its length and by its bytes at both ends and around 2 GiB.

Over the counting codec, which keeps every block until the test ends and
copies a payload when it sets its package up: a case skips, saying why,
where the machine has less memory available than that. CTest runs this
file alone (label big), in the build without sanitizers.
"""

import mmap

import pytest

import viqlib

HEADER = b"VIQ a b\n"
TWO_GIB = 2**31
# The interpreter, the libraries and the marked pages, besides the copies.
MARGIN = 2**28


def marks(length):
    """The marked bytes of a message of `length` bytes, by offset: the
    payload's first and last, and those on either side of 2 GiB."""
    marked = {len(HEADER): 0x11, TWO_GIB - 1: 0x7F, TWO_GIB: 0x80, length - 1: 0xEE}
    return {offset: byte for offset, byte in marked.items() if offset < length}


def expected(offset, marked):
    return HEADER[offset] if offset < len(HEADER) else marked.get(offset, 0)


def check(got, start, length):
    """`got` is the bytes of a message of `length` bytes from offset `start`
    on. A copy cut short, shifted or wrapped at a 32-bit count shows in its
    length or in one of these windows."""
    marked = marks(length)
    assert len(got) == length - start
    for first in (start, TWO_GIB - 8, length - 8):
        offsets = range(max(first, start), min(first + 16, length))
        window = got[offsets.start - start : offsets.stop - start]
        assert window == bytes(expected(offset, marked) for offset in offsets), first


def zeros(size):
    """A mapping of `size` zero bytes. Private: the pages of a shared one,
    mmap's default, are made as they are read, and count as the process's
    memory; a private one reads as the one page of zeros until written."""
    return mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE)


def mark(mapping, start, length):
    """Writes the marks of a message of `length` bytes into `mapping`, which
    holds its bytes from offset `start` on; only their pages are touched."""
    for offset, byte in marks(length).items():
        if offset >= start:
            mapping[offset - start] = byte


def need(copies, length):
    """Skips unless the machine has memory for `copies` blocks of `length`
    bytes available."""
    with open("/proc/meminfo") as meminfo:
        kib = next(int(line.split()[1]) for line in meminfo if line.startswith("MemAvailable:"))
    wanted = copies * length + MARGIN
    if kib * 1024 < wanted:
        pytest.skip("needs {:.1f} GB of memory available; the machine has {:.1f} GB".format(
            wanted / 1e9, kib * 1024 / 1e9))


@pytest.mark.parametrize("length", [TWO_GIB - 1, TWO_GIB, 2**32 - 1],
                         ids=["2147483647 bytes", "2147483648 bytes", "4294967295 bytes"])
def test_build(counting, length):
    """The library's message, whole: its block and the bytes copied out."""
    need(2, length)
    with zeros(length - len(HEADER)) as payload:
        mark(payload, len(HEADER), length)
        message = viqlib.build("a", "b", payload)
    check(message, 0, length)


def test_parse_the_longest(counting):
    """The longest message the parser takes: its copy, the library's payload
    block, the companion's record of it and the payload copied out."""
    length = TWO_GIB - 1
    need(3, length)
    with zeros(length) as data:
        data[: len(HEADER)] = HEADER
        mark(data, 0, length)
        got = viqlib.parse(data)
    assert got.first == b"a" and got.second == b"b"
    check(got.payload, len(HEADER), length)
