# SPDX-License-Identifier: MIT
"""viqlib.build and viqlib.parse: the C tests' parse table, the errors, the
forms of input, and the fuzz corpus, against the library and its model."""

import array
import mmap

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
    "first, second, payload, error",
    [
        (b"al\0pha", b"beta", b"", ValueError),
        ("alpha", "be\0ta", b"", ValueError),
        (1, b"beta", b"", TypeError),
        (b"alpha", bytearray(b"beta"), b"", TypeError),
        (b"alpha", b"beta", "payload as str", TypeError),
        (b"alpha", b"beta", 3, TypeError),
        ("f" * 2041, "s", b"", viqlib.TooLong),
    ],
    ids=["NUL in first", "NUL in second", "int field", "bytearray field", "str payload",
         "int payload", "2048-byte header"],
)
def test_build_refuses(first, second, payload, error, companion):
    with pytest.raises(error) as raised:
        viqlib.build(first, second, payload)
    if error is viqlib.TooLong:
        assert raised.value.code == NET_ERR_TOOLONG
    elif companion is not None:
        # Refused by the module, before the library was asked anything.
        assert companion.allocations() == 0


def test_header_of_2047_bytes_is_built():
    message = viqlib.build("f" * 2040, "s", b"P")
    assert len(message) == 2048 and message.endswith(b"s\nP")


def test_lengths_the_c_interface_cannot_carry(companion):
    """TooLong before any call: a payload over 4294967295 bytes, which a
    package cannot count, and a message over 2147483647 bytes, which the
    parser's length cannot. The mappings are not touched, so they cost no
    memory."""
    with mmap.mmap(-1, 2**32 + 1) as payload:
        with pytest.raises(viqlib.TooLong) as raised:
            viqlib.build("a", "b", payload)
        assert raised.value.code == NET_ERR_TOOLONG
    with mmap.mmap(-1, 2**31) as message:
        with pytest.raises(viqlib.TooLong):
            viqlib.parse(message)
    if companion is not None:
        assert companion.allocations() == 0


@pytest.mark.parametrize(
    "payload",
    [
        b"\x01\x02\x03",
        bytearray(b"\x01\x02\x03"),
        memoryview(b"\x01\x00\x02\x00\x03")[::2],
        array.array("B", [1, 2, 3]),
        memoryview(bytearray(b"\x00\x01\x02\x03\x04"))[1:4],
    ],
    ids=["bytes", "bytearray", "strided view", "array", "view into a bytearray"],
)
def test_payload_takes_any_buffer(payload):
    before = bytes(memoryview(payload).tobytes())
    assert viqlib.build("a", "b", payload) == b"VIQ a b\n\x01\x02\x03"
    assert bytes(memoryview(payload).tobytes()) == before
    assert viqlib.parse(viqlib.build("a", "b", payload)).payload == b"\x01\x02\x03"


def test_wider_items_go_as_their_bytes():
    items = array.array("I", [0x0A0B0C0D])
    assert viqlib.build("a", "b", items) == b"VIQ a b\n" + items.tobytes()


def test_str_fields_are_written_as_utf8():
    assert viqlib.build("été", "ß") == viqlib.build("été".encode(), "ß".encode())
    assert viqlib.build("été", "ß") == b"VIQ \xc3\xa9t\xc3\xa9 \xc3\x9f\n"


@pytest.mark.parametrize(
    "data",
    [
        b"VIQ a b\nP",
        bytearray(b"VIQ a b\nP"),
        memoryview(b"xxVIQ a b\nP")[2:],
        array.array("B", b"VIQ a b\nP"),
    ],
    ids=["bytes", "bytearray", "view", "array"],
)
def test_parse_takes_any_buffer(data):
    before = memoryview(data).tobytes()
    assert viqlib.parse(data) == viqlib.Message(b"a", b"b", b"P")
    assert memoryview(data).tobytes() == before


def test_errors_carry_their_codes():
    with pytest.raises(viqlib.Error) as raised:
        viqlib.parse(b"")
    assert isinstance(raised.value, viqlib.NoLine) and raised.value.code == NET_ERR_NOLINE
    assert "0x80000009" in str(raised.value)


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
