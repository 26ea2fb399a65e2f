# SPDX-License-Identifier: MIT
"""tools/wireshark/viq.lua under tshark, against the library: messages from
the fuzz corpus, from viqmsg check's own table, from viqmsg build and of
every byte value are written into capture files with text2pcap, over UDP and
TCP, dissected, and compared field by field with viqmsg parse --json, and
expert info by expert info with viqmsg check --json, on the same bytes.
Where the two differ, viqmsg (the library) is right."""

import base64
import collections
import json
import random
import runpy
import subprocess
from pathlib import Path
from xml.etree import ElementTree

import pytest

PORT = 4000
ERROR, WARN = 0x00800000, 0x00600000  # Wireshark's PI_ERROR and PI_WARN

# Each check code's severity, as tools/wireshark/README.md gives it.
SEVERITY = {
    "keyword": ERROR, "keyword-space": ERROR, "nul": ERROR, "header-too-long": ERROR,
    "no-second-field": ERROR, "no-line-feed": ERROR, "carriage-return": WARN,
    "leading-space": WARN, "trailing-space": WARN, "first-field-space": WARN,
    "empty-second-field": WARN,
}


@pytest.fixture(scope="session")
def tools(request):
    option = request.config.getoption
    return {name: option("--" + name) for name in ("tshark", "text2pcap", "viqmsg", "dissector")}


def capture(tools, directory, name, messages, transport, port=PORT):
    """A capture file of `messages`, one packet each: UDP datagrams, or the
    segments of one TCP stream."""
    lines = directory / (name + ".txt")
    lines.write_text("".join(message.hex() + "\n" for message in messages))
    path = directory / (name + ".pcap")
    flag = "-u" if transport == "udp" else "-T"
    subprocess.run(
        [tools["text2pcap"], "-q", "-r", "^(?<data>[0-9a-f]+)$", flag, "1234,{}".format(port),
         str(lines), str(path)],
        check=True,
    )
    return path


class Frame:
    """What tshark's JSON holds of the VIQ layer of one frame: each field's
    shown value and raw bytes; and, from its PDML, the expert findings."""

    def __init__(self, layer):
        self.values, self.raw, self.findings = {}, {}, []
        self._walk(layer)

    def _walk(self, pairs):
        for key, value in pairs:
            if key == "_ws.expert":
                continue  # read from the PDML, which gives their bytes
            elif key.endswith("_raw") and key.startswith("viq."):
                self.raw[key[: -len("_raw")]] = bytes.fromhex(value[0])
            elif isinstance(value, list):
                self._walk(value)
            else:
                self.values[key] = value


class Finding(collections.namedtuple("Finding", "offset length code severity text")):
    """One expert info: the bytes it marks (from the message's first byte),
    its check code (from the expert field's name), severity and text."""

    @classmethod
    def from_pdml(cls, item, start):
        (info,) = [field for field in item if field.get("name") == "_ws.expert"]
        names = [field.get("name") for field in info if field.get("name").startswith("viq.")]
        assert len(names) == 1, names
        severity = [field for field in info if field.get("name") == "_ws.expert.severity"]
        return cls(int(item.get("pos")) - start, int(item.get("size")),
                   names[0][len("viq."):].replace("_", "-"), int(severity[0].get("show")),
                   item.get("show"))


def pdml_findings(packet):
    """The findings of the VIQ layer of a PDML packet in the order shown, or
    None when it has none."""
    layer = packet.find("proto[@name='viq']")
    if layer is None:
        return None
    start = int(layer.get("pos"))
    return [Finding.from_pdml(item, start) for item in layer
            if item.find("field[@name='_ws.expert']") is not None]


def dissect(tools, path, *options):
    """One entry a frame: its Frame, or None when no VIQ layer is in it."""
    outputs = {}
    for kind in ("json", "pdml"):
        done = subprocess.run(
            [tools["tshark"], "-X", "lua_script:" + tools["dissector"], *options, "-r",
             str(path), "-T", kind, *(["-x"] if kind == "json" else [])],
            capture_output=True, text=True,
        )
        assert done.returncode == 0, done.stderr
        assert "Lua Error" not in done.stdout + done.stderr
        outputs[kind] = done.stdout
    frames = []
    for packet in json.loads(outputs["json"], object_pairs_hook=lambda pairs: pairs):
        layers = dict(dict(dict(packet)["_source"])["layers"])
        frames.append(Frame(layers["viq"]) if "viq" in layers else None)
    packets = ElementTree.fromstring(outputs["pdml"]).findall("packet")
    assert len(packets) == len(frames)
    for frame, packet in zip(frames, packets):
        findings = pdml_findings(packet)
        assert (findings is None) == (frame is None)
        if frame is not None:
            frame.findings = findings
    return frames


def viqmsg_check(tools, message):
    """viqmsg check --json's findings on `message`, as (offset, code, text)."""
    done = subprocess.run([tools["viqmsg"], "check", "--json"], input=message,
                          capture_output=True)
    assert done.returncode in (0, 7, 9), done.stderr
    return [(f["offset"], f["code"], f["text"]) for f in json.loads(done.stdout)]


def viqmsg_parse(tools, message):
    done = subprocess.run([tools["viqmsg"], "parse", "--json"], input=message, capture_output=True)
    if done.returncode == 9:
        return None
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def exact(text):
    """The bytes of a viqmsg JSON field (non-UTF-8 bytes come as lone
    surrogates)."""
    return text.encode("utf-8", "surrogateescape")


def compare(tools, message, frame):
    """The frame shows what viqmsg parse reads of `message`, and the findings
    of viqmsg check, in its order, at its offsets, with its texts."""
    assert frame is not None, message
    shown = [(f.offset, f.code, f.text) for f in frame.findings]
    checked = viqmsg_check(tools, message)
    assert shown == [(offset, code, code + ": " + text) for offset, code, text in checked], message
    for finding in frame.findings:
        assert finding.severity == SEVERITY[finding.code], finding
        assert finding.offset + finding.length <= len(message), finding
    parsed = viqmsg_parse(tools, message)
    if parsed is None:
        assert [f.code for f in frame.findings] == ["no-line-feed"], message
        assert "viq.first" not in frame.values and "viq.header_length" not in frame.values
        return
    first = exact(parsed["first"])
    # tshark gives no raw bytes for an empty field.
    assert frame.raw.get("viq.first", b"") == first, message
    # Shown as Wireshark shows text: bytes that are not UTF-8 as U+FFFD.
    assert frame.values["viq.first"] == first.decode("utf-8", "replace"), message
    if parsed["second"] is None:
        assert "viq.second" not in frame.values, message
    else:
        second = exact(parsed["second"])
        assert frame.raw.get("viq.second", b"") == second, message
        assert frame.values["viq.second"] == second.decode("utf-8", "replace"), message
    payload = base64.b64decode(parsed["payload"])
    assert int(frame.values["viq.payload_length"]) == parsed["payload_length"] == len(payload)
    assert frame.raw.get("viq.payload", b"") == payload, message
    header_length = parsed.get("header_length", len(message) - len(payload))
    assert int(frame.values["viq.header_length"]) == header_length, message


def corpus_messages(request):
    files = []
    for folder in request.config.getoption("--corpus"):
        files += sorted(path for path in Path(folder).iterdir() if path.is_file())
    assert files
    return [path.read_bytes() for path in files]


def built_messages(tools, tmp_path):
    """Messages that viqmsg build writes, fields given in hex."""
    rows = [
        (b"alpha", b"beta", b"\x01\x02\x03"),
        (b"a b", b"c", b""),
        (b"a", b"b c", b"\n\nVIQ x y\n"),
        (b"", b"beta", b""),
        (b"alpha", b"", b""),
        (b"  x  ", b"\ty\r", b"\0"),
        (b"\xc3\xa9t\xc3\xa9", b"\xff\xfe", b"P"),
        (b"f" * 1000, b"s" * 1041, b"P"),
        (b"line\nfeed", b"x", b""),
    ]
    messages = []
    payload = tmp_path / "payload"
    for first, second, data in rows:
        payload.write_bytes(data)
        done = subprocess.run(
            [tools["viqmsg"], "build", "--first-hex", first.hex(), "--second-hex", second.hex(),
             "-p", str(payload), "-o", "-"],
            capture_output=True, check=True,
        )
        messages.append(done.stdout)
    return messages


def check_table_messages(request):
    """The messages of viqmsg check's table of cases, read by the loader
    that sits beside the table and that the tool's own tests use."""
    path = Path(request.config.getoption("--check-table"))
    load = runpy.run_path(str(path.with_suffix(".py")))["load"]
    rows = load(str(path))
    assert rows
    return [message for message, _, _ in rows]


def every_byte_messages():
    """Each byte value inside both fields and as the payload; and one packet
    of all 256 values in order."""
    messages = [b"VIQ f%cg s%ct\n%c" % (byte, byte, byte) for byte in range(256)]
    return messages + [bytes(range(256)), bytes(range(255, -1, -1))]


def test_udp_and_tcp_against_viqmsg(request, tools, tmp_path):
    # An empty datagram reaches no dissector above UDP.
    corpus = [message for message in corpus_messages(request) if message]
    messages = (corpus + check_table_messages(request) + built_messages(tools, tmp_path)
                + every_byte_messages())
    frames = dissect(tools, capture(tools, tmp_path, "udp", messages, "udp"),
                     "-o", "viq.udp_ports:{}".format(PORT))
    assert len(frames) == len(messages)
    codes = set()
    for message, frame in zip(messages, frames):
        compare(tools, message, frame)
        codes.update(finding.code for finding in frame.findings)
    # Each expert field was held against check at least once.
    assert codes == set(SEVERITY)

    # One TCP stream, a message a segment. A segment without a line feed
    # would wait for the next one, so those go over UDP alone.
    with_line = [message for message in messages if b"\n" in message]
    frames = dissect(tools, capture(tools, tmp_path, "tcp", with_line, "tcp"),
                     "-o", "viq.tcp_ports:{}".format(PORT))
    assert len(frames) == len(with_line)
    for message, frame in zip(with_line, frames):
        compare(tools, message, frame)
    print("corpus messages compared: {} over UDP, {} over TCP".format(
        len(corpus), len([m for m in corpus if b"\n" in m])))


def test_short_headers_against_check(tools, tmp_path):
    """Headers made of the bytes that check's rules turn on, in every mix
    the tables leave out: a fixed draw, so that a failure comes back."""
    draw = random.Random(2027)
    alphabet = b"VIQ \t\r\x0b\0ab"
    messages = [bytes(draw.choice(alphabet) for _ in range(draw.randrange(13))) + b"\nP"
                for _ in range(400)]
    frames = dissect(tools, capture(tools, tmp_path, "short", messages, "udp"),
                     "-o", "viq.udp_ports:{}".format(PORT))
    for message, frame in zip(messages, frames):
        compare(tools, message, frame)


def test_tcp_header_over_many_segments(tools, tmp_path):
    """A 64 KiB header in 1400-byte segments is reassembled into one message
    that ends with the segment bringing its line feed; the segment after it
    is a message of its own."""
    message = b"VIQ " + b"f" * 65536 + b" s\nPAY"
    segments = [message[at:at + 1400] for at in range(0, len(message), 1400)] + [b"VIQ a b\n"]
    frames = dissect(tools, capture(tools, tmp_path, "big", segments, "tcp"),
                     "-o", "viq.tcp_ports:{}".format(PORT))
    assert frames[:-2] == [None] * (len(segments) - 2)
    compare(tools, message, frames[-2])
    # Marked within the reassembled message, from offset 2047 to the line
    # feed.
    assert [finding[:3] for finding in frames[-2].findings] == [
        (2047, message.index(b"\n") + 1 - 2047, "header-too-long")]
    compare(tools, b"VIQ a b\n", frames[-1])


def test_findings_mark_their_bytes(tools, tmp_path):
    """Each finding marks the bytes its rule is about, from check's offset:
    the white space that trimming takes, the bytes past the first 2047, one byte
    where the rule is about a place (the line feed when nothing else is
    there); the end of the bytes for a missing line feed."""
    cases = [
        (b"VIQ alpha beta\n", []),
        (b"VIQ alpha beta\r\n", [(14, 1, "carriage-return")]),
        (b"XYZ alpha beta\n", [(0, 3, "keyword")]),
        (b"XYZ alpha beta\r\n", [(0, 3, "keyword"), (14, 1, "carriage-return")]),
        (b"VIQalpha beta\n", [(3, 1, "keyword-space")]),
        (b"VI\n", [(0, 2, "keyword"), (2, 1, "keyword-space"), (2, 1, "no-second-field")]),
        (b"\n", [(0, 1, "keyword"), (0, 1, "keyword-space"), (0, 1, "no-second-field")]),
        (b"VIQ a b\0junk\n", [(7, 1, "nul")]),
        (b"VIQ al\0pha beta\n", [(6, 1, "nul"), (6, 1, "no-second-field")]),
        (b"VIQ a b\0\r\n", [(7, 1, "nul")]),  # the reader never sees the CR
        (b"VIQ a b \t\x0c\r\n", [(7, 3, "trailing-space"), (10, 1, "carriage-return")]),
        (b" \t VIQ a b\n", [(0, 3, "keyword"), (0, 3, "leading-space"),
                             (3, 1, "keyword-space")]),
        (b"VIQ \t a\x0b\x0b b\n", [(4, 2, "first-field-space"), (7, 2, "first-field-space")]),
        (b"VIQ foo\n", [(7, 1, "no-second-field")]),
        (b"VIQ alpha \n", [(9, 1, "empty-second-field"), (9, 1, "no-second-field")]),
        (b"VIQ " + b"f" * 2041 + b" \n", [(2045, 1, "empty-second-field"),
                                         (2045, 1, "no-second-field")]),
        (b"VIQ " + b"f" * 2042 + b" \n", [(2046, 1, "empty-second-field"),
                                         (2046, 1, "no-second-field"),
                                         (2047, 1, "header-too-long")]),
        # Every part looked at: the first field's start, then the end.
        (b"VIQ  a b \n", [(4, 1, "first-field-space"), (8, 1, "empty-second-field")]),
        (b"VIQ \t\tfoo\n", [(4, 2, "first-field-space"), (9, 1, "no-second-field")]),
        (b"VIQ " + b"x" * 2000 + b" " + b"y" * 50 + b"\n", [(2047, 9, "header-too-long")]),
        (b"no line feed", [(12, 0, "no-line-feed")]),
        (b"VIQ " + b"h" * 65000, [(65004, 0, "no-line-feed")]),
        # A NUL first, and the line feed at byte 10.
        (bytes(range(256)), [(0, 1, "keyword"), (0, 1, "keyword-space"), (0, 1, "nul"),
                             (0, 1, "no-second-field")]),
    ]
    messages = [message for message, _ in cases]
    frames = dissect(tools, capture(tools, tmp_path, "marks", messages, "udp"),
                     "-o", "viq.udp_ports:{}".format(PORT))
    for (message, marked), frame in zip(cases, frames):
        assert [finding[:3] for finding in frame.findings] == marked, message
        compare(tools, message, frame)


@pytest.mark.parametrize(
    "transport, port, options, dissected",
    [
        ("udp", PORT, [], False),
        ("tcp", PORT, [], False),
        ("udp", PORT, ["-o", "viq.udp_ports:{}".format(PORT)], True),
        ("udp", PORT, ["-o", "viq.tcp_ports:{}".format(PORT)], False),
        ("tcp", PORT, ["-o", "viq.tcp_ports:3999-4001"], True),
        ("udp", PORT, ["-d", "udp.port=={},viq".format(PORT)], True),
        ("tcp", PORT, ["-d", "tcp.port=={},viq".format(PORT)], True),
        ("udp", 5555, ["-o", "viq.heuristic:TRUE"], True),
        ("tcp", 5555, ["-o", "viq.heuristic:TRUE"], True),
    ],
    ids=["UDP port off by default", "TCP port off by default", "UDP port set",
         "TCP port does not take UDP", "TCP port range", "UDP Decode As", "TCP Decode As",
         "UDP heuristic", "TCP heuristic"],
)
def test_what_is_dissected(tools, tmp_path, transport, port, options, dissected):
    path = capture(tools, tmp_path, "one", [b"VIQ a b\n"], transport, port)
    (frame,) = dissect(tools, path, *options)
    assert (frame is not None) == dissected


def test_heuristic_takes_only_a_header_that_starts_with_viq(tools, tmp_path):
    """Only a packet that starts with "VIQ " and has its first line feed
    within its first 2048 bytes, and only when the preference asks."""
    messages = [
        b"VIQ a b\n",
        b"VIQ " + b"x" * 2043 + b"\n",  # line feed at byte 2047: taken
        b"VIQ " + b"x" * 2044 + b"\n",  # at byte 2048: left
        b"XYZ a b\n",
        b"VIQa b\n",
        b"VIQ a b",
    ]
    path = capture(tools, tmp_path, "heuristic", messages, "udp", 5555)
    frames = dissect(tools, path, "-o", "viq.heuristic:TRUE")
    assert [frame is not None for frame in frames] == [True, True, False, False, False, False]
    assert dissect(tools, path) == [None] * len(messages)
