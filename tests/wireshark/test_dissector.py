# SPDX-License-Identifier: MIT
"""tools/wireshark/viq.lua under tshark, against the library: messages from
the fuzz corpus, from viqmsg build and of every byte value are written into
capture files with text2pcap, over UDP and TCP, dissected, and compared
field by field with viqmsg parse --json on the same bytes. Where the two
differ, viqmsg (the library) is right."""

import base64
import json
import subprocess
from pathlib import Path

import pytest

PORT = 4000
ERROR, WARN = 0x00800000, 0x00600000  # Wireshark's PI_ERROR and PI_WARN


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
    shown value and raw bytes, and the findings with their severities."""

    def __init__(self, layer):
        self.values, self.raw, self.findings = {}, {}, {}
        self._walk(layer)

    def _walk(self, pairs):
        for key, value in pairs:
            if key == "_ws.expert":
                codes = [k[len("viq."):] for k, _ in value if k.startswith("viq.")]
                severity = int(dict(value)["_ws.expert.severity"])
                self.findings.update({code: severity for code in codes})
            elif key.endswith("_raw") and key.startswith("viq."):
                self.raw[key[: -len("_raw")]] = bytes.fromhex(value[0])
            elif isinstance(value, list):
                self._walk(value)
            else:
                self.values[key] = value


def dissect(tools, path, *options):
    """One entry a frame: its Frame, or None when no VIQ layer is in it."""
    done = subprocess.run(
        [tools["tshark"], "-X", "lua_script:" + tools["dissector"], *options, "-r", str(path),
         "-T", "json", "-x"],
        capture_output=True, text=True,
    )
    assert done.returncode == 0, done.stderr
    assert "Lua Error" not in done.stdout + done.stderr
    frames = []
    for packet in json.loads(done.stdout, object_pairs_hook=lambda pairs: pairs):
        layers = dict(dict(dict(packet)["_source"])["layers"])
        frames.append(Frame(layers["viq"]) if "viq" in layers else None)
    return frames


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
    """The frame shows what viqmsg parse reads of `message`."""
    assert frame is not None, message
    parsed = viqmsg_parse(tools, message)
    if parsed is None:
        assert frame.findings.get("no_line_feed") == ERROR, message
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


def every_byte_messages():
    """Each byte value inside both fields and as the payload; and one packet
    of all 256 values in order."""
    messages = [b"VIQ f%cg s%ct\n%c" % (byte, byte, byte) for byte in range(256)]
    return messages + [bytes(range(256)), bytes(range(255, -1, -1))]


def test_udp_and_tcp_against_viqmsg(request, tools, tmp_path):
    # An empty datagram reaches no dissector above UDP.
    corpus = [message for message in corpus_messages(request) if message]
    messages = corpus + built_messages(tools, tmp_path) + every_byte_messages()
    frames = dissect(tools, capture(tools, tmp_path, "udp", messages, "udp"),
                     "-o", "viq.udp_ports:{}".format(PORT))
    assert len(frames) == len(messages)
    for message, frame in zip(messages, frames):
        compare(tools, message, frame)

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
    assert frames[-2].findings == {"header_too_long": ERROR}
    compare(tools, b"VIQ a b\n", frames[-1])


@pytest.mark.parametrize(
    "message, findings",
    [
        (b"VIQ alpha beta\n", {}),
        (b"VIQ alpha beta\r\n", {"cr_before_lf": WARN}),
        (b"VIQ alpha beta\0junk\n", {"nul_in_header": ERROR}),
        (b"VIQ al\0pha beta\n", {"nul_in_header": ERROR, "second_missing": ERROR}),
        (b"XYZ alpha beta\n", {"keyword": ERROR}),
        (b"VIQalpha beta\n", {"keyword": ERROR}),
        (b"VIQ foo\n", {"second_missing": ERROR}),
        (b"VIQ alpha \n", {"second_empty": WARN}),
        (b"VIQ " + b"f" * 2041 + b" \n", {"second_empty": WARN}),
        (b"VIQ " + b"f" * 2042 + b" \n", {"second_empty": WARN, "header_too_long": ERROR}),
        (b"no line feed", {"no_line_feed": ERROR}),
        (b"VIQ " + b"h" * 65000, {"no_line_feed": ERROR}),
        (bytes(range(256)), {"keyword": ERROR, "nul_in_header": ERROR, "second_missing": ERROR}),
    ],
    ids=["conforms", "CR", "NUL after the fields", "NUL in the first field", "keyword",
         "no space after the keyword", "one word", "empty second field", "2047-byte header",
         "2048-byte header", "no line feed", "65000 bytes without a line feed",
         "every byte value"],
)
def test_findings(tools, tmp_path, message, findings):
    (frame,) = dissect(tools, capture(tools, tmp_path, "one", [message], "udp"),
                       "-o", "viq.udp_ports:{}".format(PORT))
    assert frame.findings == findings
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
