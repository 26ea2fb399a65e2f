# SPDX-License-Identifier: MIT
"""viqlib.build and viqlib.parse: the C tests' parse table, the errors, the
forms of input, and the fuzz corpus, against the library and its model."""

import array
import mmap
import pydoc
import re
from pathlib import Path

import pytest

import viqlib

# viqlib.h
NET_ERR_NOMEM = 0x80000005
NET_ERR_TOOLONG = 0x80000006
NET_ERR_NOLINE = 0x80000009

ERRORS = {
    NET_ERR_NOMEM: viqlib.NoMemory,
    NET_ERR_TOOLONG: viqlib.TooLong,
    NET_ERR_NOLINE: viqlib.NoLine,
}


def message_of(reading):
    return viqlib.Message(reading["first"], reading["second"], reading["payload"])


def test_parse_table(parse_case, companion):
    """Each row of tests/support/parse_cases.cpp through the module, with the
    test companion trimming as the row says."""
    if companion is None and parse_case["trim"] != "real":
        pytest.skip("the shipped companion trims as 'real' only")
    if companion is not None:
        companion.begin(parse_case["trim"])
    given = bytearray(parse_case["message"])
    if parse_case["result"] != 0:
        with pytest.raises(ERRORS[parse_case["result"]]) as raised:
            viqlib.parse(given)
        assert raised.value.code == parse_case["result"]
    else:
        got = viqlib.parse(given)
        assert got == (parse_case["first"], parse_case["second"], parse_case["payload"])
        assert all(isinstance(part, bytes) for part in got if part is not None)
    # The library edits the header in place; the module hands it a copy.
    assert given == parse_case["message"]


def sweep(companion, call):
    """Refuses each allocation of `call` in turn: each run must raise
    NoMemory and leave no block live. Returns how many allocations the call
    makes when none is refused."""
    nth = 1
    while True:
        companion.begin()
        companion.fail_allocation(nth)
        try:
            call()
        except viqlib.NoMemory as error:
            assert error.code == NET_ERR_NOMEM
        else:
            assert companion.allocations() < nth, "no NoMemory for allocation {}".format(nth)
            return nth - 1
        finally:
            assert companion.live_blocks() == 0, "allocation {} refused".format(nth)
        nth += 1


@pytest.mark.parametrize(
    "what, call, allocations",
    [
        ("build", lambda: viqlib.build("alpha", "beta", b"\x01\x02\x03"), 1),
        ("parse with two fields and a payload", lambda: viqlib.parse(b"VIQ alpha beta\n\x01"), 3),
        ("parse without a second field", lambda: viqlib.parse(b"VIQ\n"), 1),
        ("parse without a payload", lambda: viqlib.parse(b"VIQ a b\n"), 2),
    ],
)
def test_refused_allocations(counting, what, call, allocations):
    """A refusal at any point raises NoMemory and releases what the call had
    stored before it (the second field before the first, both before the
    payload)."""
    assert sweep(counting, call) == allocations


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: viqlib.build(b"al\0pha", b"beta"), ValueError, "first holds a NUL byte"),
        (lambda: viqlib.build("alpha", "be\0ta"), ValueError, "second holds a NUL byte"),
        (lambda: viqlib.build(1, b"beta"), TypeError,
         "first must be str or a bytes-like object (bytes, bytearray, memoryview, array.array, "
         "mmap...), not int"),
        (lambda: viqlib.build(b"alpha", None), TypeError, "second must be str or a bytes-like"),
        (lambda: viqlib.build(b"alpha", b"beta", "payload as str"), TypeError,
         "payload must be a bytes-like object (bytes, bytearray, memoryview, array.array, "
         "mmap...), not str"),
        (lambda: viqlib.build(b"alpha", b"beta", 3), TypeError, "payload must be a bytes-like"),
        (lambda: viqlib.parse("VIQ a b\n"), TypeError, "data must be a bytes-like"),
        # Multi-byte characters count by their UTF-8 bytes: 2 + 2 * 1020 + 6.
        (lambda: viqlib.build("é" * 1020, "ab"), viqlib.TooLong,
         "the header with its line feed would be 2048 bytes; the most is 2047 (0x80000006)"),
        (lambda: viqlib.build(bytearray(2041), memoryview(b"s")), viqlib.TooLong,
         "would be 2048 bytes"),
    ],
    ids=["NUL in first", "NUL in second", "int field", "None field", "str payload",
         "int payload", "str to parse", "2048-byte header", "2048-byte header of buffers"],
)
def test_refused_arguments(call, error, text, companion):
    """Each refusal names the argument, and what it takes or how long it
    is; the module refuses before the library is asked anything."""
    with pytest.raises(error) as raised:
        call()
    assert text in str(raised.value)
    if error is viqlib.TooLong:
        assert raised.value.code == NET_ERR_TOOLONG
    if companion is not None:
        assert companion.allocations() == 0


def test_header_of_2047_bytes_is_built():
    message = viqlib.build("f" * 2040, "s", b"P")
    assert len(message) == 2048 and message.endswith(b"s\nP")


def test_lengths_the_c_interface_cannot_carry(companion):
    """TooLong before any call: a message one byte over the 4294967295 that
    the builder's length counts, a payload that a package cannot count, and
    a message over the 2147483647 bytes that the parser's length can pass.
    The mappings are not touched, so they cost no memory."""
    for size, length in ((2**32 - 8, 2**32), (2**32 + 1, 2**32 + 9)):
        with mmap.mmap(-1, size) as payload:
            with pytest.raises(viqlib.TooLong) as raised:
                viqlib.build("a", "b", payload)
        assert raised.value.code == NET_ERR_TOOLONG
        assert "the message would be {} bytes; the most is 4294967295".format(length) in str(
            raised.value)
    with mmap.mmap(-1, 2**31) as message:
        with pytest.raises(viqlib.TooLong) as raised:
            viqlib.parse(message)
    assert "data is 2147483648 bytes; the most is 2147483647" in str(raised.value)
    if companion is not None:
        assert companion.allocations() == 0


def strided(data):
    """A view of every other byte of a buffer twice as long."""
    spread = bytearray(2 * len(data))
    spread[::2] = data
    return memoryview(bytes(spread))[::2]


# The forms of a bytes-like object, each made from the bytes it is to hold.
BUFFERS = [
    bytes,
    bytearray,
    strided,
    lambda data: array.array("B", data),
    lambda data: memoryview(b"x" + data + b"x")[1:-1],
    lambda data: memoryview(bytearray(b"x" + data + b"x"))[1:-1],
]
BUFFER_IDS = ["bytes", "bytearray", "strided view", "array", "view into bytes",
              "view into a bytearray"]


@pytest.mark.parametrize("form", BUFFERS, ids=BUFFER_IDS)
def test_every_argument_takes_any_buffer(form):
    """Fields, payload and data to parse: the bytes of the buffer, which is
    left as it was."""
    first, second, payload = form(b"alpha"), form(b"beta"), form(b"\x01\x02\x03")
    given = [memoryview(part).tobytes() for part in (first, second, payload)]
    message = viqlib.build(first, second, payload)
    assert message == b"VIQ alpha beta\n\x01\x02\x03"
    assert [memoryview(part).tobytes() for part in (first, second, payload)] == given
    data = form(message)
    assert viqlib.parse(data) == viqlib.Message(b"alpha", b"beta", b"\x01\x02\x03")
    assert memoryview(data).tobytes() == message


def test_wider_items_go_as_their_bytes():
    items = array.array("I", [0x0A0B0C0D])
    assert viqlib.build("a", "b", items) == b"VIQ a b\n" + items.tobytes()


def test_str_fields_are_written_as_utf8():
    assert viqlib.build("été", "ß") == viqlib.build("été".encode(), "ß".encode())
    assert viqlib.build("été", "ß") == b"VIQ \xc3\xa9t\xc3\xa9 \xc3\x9f\n"


def test_errors_carry_their_codes():
    with pytest.raises(viqlib.Error) as raised:
        viqlib.parse(b"")
    assert isinstance(raised.value, viqlib.NoLine) and raised.value.code == NET_ERR_NOLINE
    assert "0x80000009" in str(raised.value)


def test_help_is_for_python_users():
    """help(viqlib) shows Message's fields as plain types and sends the
    reader to manual pages that exist, not to a C header."""
    shown = pydoc.render_doc(viqlib, renderer=pydoc.plaintext)
    assert "Message(first: bytes, second: Optional[bytes], payload: bytes)" in shown
    assert not re.search(r"ForwardRef|\w\.h\b", shown)
    pages = set(re.findall(r"man 3\s+(\w+)", shown))
    assert {"viqlib", "net_create_authmsg", "net_parse_authmsg"} <= pages
    manual = Path(viqlib.__file__).resolve().parents[2] / "docs" / "man"
    assert all((manual / (page + ".3")).is_file() for page in pages), pages


def test_fuzz_corpus(corpus, model, companion):
    """Every saved fuzz input, whatever its target, read as a message: the
    module gives what the model reads, or NoLine, and never crashes."""
    for path in corpus:
        data = path.read_bytes()
        expected = model.read(data)
        if not expected["has_line"]:
            with pytest.raises(viqlib.NoLine):
                viqlib.parse(data)
        else:
            assert viqlib.parse(data) == message_of(expected), path.name
        if companion is not None:
            assert companion.live_blocks() == 0, path.name
