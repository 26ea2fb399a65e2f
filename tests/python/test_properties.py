# SPDX-License-Identifier: MIT
"""Round trips and hostile bytes through the module, checked against the
rules' model of the C tests (tests/support/model.h, through
viq_python_cases model), not against rules written again in Python."""

from hypothesis import example, given
from hypothesis import strategies as st

import viqlib

# Bytes that the rules treat apart, drawn more often than the rest: the
# separator, the white space that trimming takes, the line feed, NUL, and
# the keyword's letters.
SPECIAL = st.sampled_from(b" \t\n\v\f\r\0VIQ")
BYTE = st.one_of(SPECIAL, st.integers(0, 255))
# Field texts: no NUL, which build refuses (test_module.py); half of the
# second fields also without the space and line feed that would move text
# between the fields, so that the round-trip rule has its say.
TEXT = st.lists(st.one_of(SPECIAL.filter(lambda byte: byte != 0), st.integers(1, 255)),
                max_size=24).map(bytes)
WORD = TEXT.map(lambda text: text.replace(b" ", b"").replace(b"\n", b""))
PAYLOAD = st.binary(max_size=48)


def message_of(reading):
    return viqlib.Message(reading["first"], reading["second"], reading["payload"])


@given(first=TEXT, second=st.one_of(TEXT, WORD), payload=PAYLOAD)
@example(first=b"al\0pha", second=b"beta", payload=b"")
@example(first=b"alpha", second=b"", payload=b"")
@example(first=b"a", second=b"b c", payload=b"\n")
@example(first=b"f" * 2041, second=b"", payload=b"")
@example(first=b"f" * 2042, second=b"", payload=b"")
def test_build_then_parse(model, companion, first, second, payload):
    """The module builds what the builder's rule writes (ValueError for a
    NUL, which the C text would end at), reads back what the reader's rule
    reads, and, for fields within the message rules, what the round-trip
    rule promises."""
    built, reading, promise = model.build(first, second, payload)
    try:
        message = viqlib.build(first, second, payload)
    except ValueError:
        assert b"\0" in first + second
        return
    except viqlib.TooLong:
        assert built is None
        return
    assert b"\0" not in first + second and message == built
    got = viqlib.parse(message)
    assert got == message_of(reading)
    if promise is not None:
        assert got == message_of(promise)
    if companion is not None:
        assert companion.live_blocks() == 0


@given(data=st.lists(BYTE, max_size=64).map(bytes))
def test_any_bytes(model, companion, data):
    """Any bytes read as the model reads them, or raise NoLine."""
    expected = model.read(data)
    if expected["has_line"]:
        assert viqlib.parse(data) == message_of(expected)
    else:
        try:
            viqlib.parse(data)
        except viqlib.NoLine:
            pass
        else:
            raise AssertionError("no NoLine for {!r}".format(data))
    if companion is not None:
        assert companion.live_blocks() == 0


@given(first=st.text(max_size=12), second=st.text(max_size=12))
def test_str_fields_are_their_utf8(first, second):
    try:
        expected = viqlib.build(first.encode("utf-8"), second.encode("utf-8"))
    except ValueError:
        assert "\0" in first + second
        return
    assert viqlib.build(first, second) == expected
