#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Drives viqmsg through its real process: arguments, standard streams,
files and exit statuses, as a person or a script meets them.

usage: viqmsg_test.py --viqmsg PATH --reference PATH --corpus DIR
                      --expect-version VERSION [--emulator WORD]...
                      [unittest arguments]

--reference names viqmsg_reference, the library's own parse of a whole
message, and --corpus the messages to hold viqmsg's parse against it on.
With --emulator (Wine for a Windows build, say) every run of viqmsg goes
through that command; checks that need a 64-bit address space are then
skipped, and those that need Windows' own command interpreter run only then.
The big inputs are measured by scripts/bench-viqmsg, not here.
"""

import argparse
import base64
import errno
import json
import os
import pty
import re
import resource
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

import check_cases

INPUT_MAX = 2**31 - 1  # the parser takes a 32-bit signed length
PAYLOAD_MAX = 2**32 - 1  # a package counts its bytes in 32 bits
PIECE_SIZE = 3 * 262144  # the pieces in which viqmsg moves a payload

# Exit statuses as `viqmsg --help` and the README document them.
EXIT_OK = 0
EXIT_USAGE = 2
EXIT_INPUT = 3
EXIT_OUTPUT = 4
EXIT_NOMEM = 5
EXIT_TOOLONG = 6
EXIT_NONCONFORMING = 7
EXIT_NOLINE = 9

ALL_BYTES = bytes(range(256))

# Read before the test classes are defined, since their skip conditions
# depend on the emulator.
_options = argparse.ArgumentParser(add_help=False)
_options.add_argument("--viqmsg", required=True)
_options.add_argument("--reference", required=True)
_options.add_argument("--corpus", required=True)
_options.add_argument("--expect-version", required=True)
_options.add_argument("--emulator", action="append", default=[])
OPTIONS, UNITTEST_ARGUMENTS = _options.parse_known_args()
VIQMSG = OPTIONS.viqmsg
VERSION = OPTIONS.expect_version
EMULATOR = OPTIONS.emulator

# The arguments are UTF-8 text, as a UTF-8 locale passes them; Wine reads
# them by the locale too. glibc fills every block that malloc() hands out,
# and every one freed, with bytes of its own, so that a read of memory never
# written, or a text left unterminated, shows in what viqmsg prints.
ENVIRONMENT = dict(os.environ, LC_ALL="C.UTF-8", MALLOC_PERTURB_="165")


def _image_kind(path):
    """("elf" or "pe", whether the program is 64-bit), from its headers."""
    with open(path, "rb") as program:
        header = program.read(4096)
    if header[:4] == b"\x7fELF":
        return "elf", header[4] == 2  # EI_CLASS: ELFCLASS64
    if header[:2] == b"MZ":
        pe = struct.unpack_from("<I", header, 0x3c)[0]
        machine = struct.unpack_from("<H", header, pe + 4)[0]
        return "pe", machine in (0x8664, 0xaa64)  # x64, arm64
    return "unknown", False


IMAGE_FORMAT, _IS_64_BIT = _image_kind(VIQMSG)
# The 32-bit Windows build under Wine and a Linux -m32 build alike.
IS_32_BIT = not _IS_64_BIT
IS_WINDOWS = IMAGE_FORMAT == "pe"


def command(*args):
    return EMULATOR + [VIQMSG] + list(args)


# What Wine's start program writes to standard output, failing, when
# it could not start the program at all: a failure of Wine itself, seen now
# and then on a loaded machine, after which the program is run once more (it
# read none of its input).
WINE_COULD_NOT_START = b"Application could not be started"


def run(*args, stdin=b"", stdout=subprocess.PIPE, program=None, **options):
    command = EMULATOR + [program or VIQMSG] + list(args)
    for attempt in (1, 2):
        result = subprocess.run(command, input=stdin, stdout=stdout, stderr=subprocess.PIPE,
                                env=ENVIRONMENT, timeout=120, **options)
        not_started = (EMULATOR and stdout == subprocess.PIPE and result.returncode != 0 and
                       result.stdout.startswith(WINE_COULD_NOT_START))
        if not not_started or attempt == 2:
            return result
        sys.stderr.write("viqmsg_test: Wine could not start %s; running it once more\n"
                         % command[len(EMULATOR)])


def run_at_terminal(*args, stdin=b"", errors_there=False):
    """Runs viqmsg with standard output (or, with errors_there, standard
    error) on a pseudo-terminal; returns the result and what the terminal
    received, its CR LF made LF."""
    primary, secondary = pty.openpty()
    try:
        if errors_there:
            result = subprocess.run(command(*args), input=stdin, stdout=subprocess.PIPE,
                                    stderr=secondary, env=ENVIRONMENT, timeout=120)
        else:
            result = run(*args, stdin=stdin, stdout=secondary)
        os.close(secondary)
        secondary = -1
        shown = b""
        while True:
            try:
                chunk = os.read(primary, 4096)
            except OSError:  # Linux reports the closed terminal so
                break
            if not chunk:
                break
            shown += chunk
    finally:
        os.close(primary)
        if secondary >= 0:
            os.close(secondary)
    if IS_WINDOWS:
        # Wine draws its console on the terminal: it hides the cursor around
        # each character and moves over blanks.
        shown = re.sub(rb"\x1b\[\?25[lh]", b"", shown)
        shown = re.sub(rb"\x1b\[K\x1b\[(\d+)C", lambda m: b" " * int(m.group(1)), shown)
        # It ends each line itself, before the terminal adds its own CR.
        shown = re.sub(rb"\r+\n", b"\r\n", shown)
    return result, shown.replace(b"\r\n", b"\n")


def text(output):
    """Text that viqmsg printed, with Windows line ends made plain."""
    return output.replace(b"\r\n", b"\n").decode("utf-8")


def build_then_parse(build_args, parse_args, payload=b""):
    """`viqmsg build ... | viqmsg parse ...` through a real pipe."""
    builder = subprocess.Popen(command("build", *build_args), stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENVIRONMENT)
    parser = subprocess.Popen(command("parse", *parse_args), stdin=builder.stdout,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENVIRONMENT)
    builder.stdout.close()  # the parser holds the only reading end
    builder.stdin.write(payload)
    builder.stdin.close()
    out, err = parser.communicate(timeout=120)
    builder.wait(timeout=120)
    build_err = builder.stderr.read()
    builder.stderr.close()
    return builder.returncode, build_err, parser.returncode, out, err


class Workspace(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="viqmsg-test-")
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def file(self, name, content=b""):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def assertFails(self, result, status, *words):
        """viqmsg exited with `status`, printed nothing on standard output and
        said each of `words` on standard error."""
        err = text(result.stderr)
        self.assertEqual(result.returncode, status, err)
        self.assertIn(result.stdout, (b"", None))
        self.assertTrue(err.startswith("viqmsg: ") and not err.startswith("viqmsg: viqmsg:"),
                        err)
        for word in words:
            self.assertIn(word, err)

    def assertOneLineFailure(self, result, status, *words):
        """As assertFails, with the whole complaint on one line."""
        self.assertFails(result, status, *words)
        self.assertEqual(text(result.stderr).count("\n"), 1, text(result.stderr))

    def assertErrorLine(self, result, status, line):
        """viqmsg exited with `status`, printed nothing on standard output and
        said `line`, whole, alone on standard error."""
        self.assertEqual((result.returncode, text(result.stderr)), (status, line + "\n"))
        self.assertIn(result.stdout, (b"", None))


class RoundTrip(Workspace):
    def test_every_byte_value_survives_build_piped_into_parse(self):
        # Twice over, and with CR LF pairs, which a text-mode stream would alter.
        payload = ALL_BYTES + b"\r\n\n\r" + ALL_BYTES[::-1]
        status, err, parse_status, out, parse_err = build_then_parse(
            ["alpha", "beta", "-p", "-"], ["--payload", "-"], payload)
        self.assertEqual((status, parse_status), (0, 0), (err, parse_err))
        self.assertEqual(out, payload)

    def test_build_writes_the_message_bytes(self):
        payload = self.file("payload", b"\x01\x02\x03")
        result = run("build", "alpha", "beta", "-p", payload)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"VIQ alpha beta\n\x01\x02\x03")

    def test_build_without_payload_ends_with_the_line_feed(self):
        result = run("build", "alpha", "beta")
        self.assertEqual((result.returncode, result.stdout), (0, b"VIQ alpha beta\n"))

    def test_build_to_a_file(self):
        output = os.path.join(self.dir, "message")
        result = run("build", "alpha", "beta", "--payload", self.file("p", b"xyz"), "-o", output)
        self.assertEqual((result.returncode, result.stdout), (0, b""))
        self.assertEqual(self.read(output), b"VIQ alpha beta\nxyz")

    def test_double_dash_lets_fields_start_with_a_dash(self):
        result = run("build", "--", "-x", "-")
        self.assertEqual((result.returncode, result.stdout), (0, b"VIQ -x -\n"))

    def test_parse_prints_fields_length_and_hex_dump(self):
        message = self.file("message", b"VIQ alpha beta\n" + ALL_BYTES[:0x42])
        result = run("parse", message)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(text(result.stdout).splitlines(), [
            'first field:  "alpha"',
            'second field: "beta"',
            r'header:       15 bytes "VIQ alpha beta\n"',
            "payload:      66 bytes",
            "00000000  00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f  |................|",
            "00000010  10 11 12 13 14 15 16 17  18 19 1a 1b 1c 1d 1e 1f  |................|",
            "00000020  20 21 22 23 24 25 26 27  28 29 2a 2b 2c 2d 2e 2f  | !\"#$%&'()*+,-./|",
            "00000030  30 31 32 33 34 35 36 37  38 39 3a 3b 3c 3d 3e 3f  |0123456789:;<=>?|",
            "00000040  40 41                                             |@A|",
        ])

    def test_parse_reads_standard_input_by_default_and_for_a_dash(self):
        for args in ([], ["-"]):
            result = run("parse", *args, stdin=b"VIQ a b\n")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("payload:      0 bytes", text(result.stdout))

    def test_parse_shows_field_bytes_unambiguously(self):
        result = run("parse", stdin=b'VIQ a "q" \\ \t\x01abc\xe9 ??= \xc3\xa9 \xc2\x9b l\x7fst\n')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(text(result.stdout).splitlines()[:2], [
            r'first field:  "a \"q\" \\ \t\001abc\351 ?\?= é \302\233"',
            r'second field: "l\177st"',
        ])

    def test_parse_without_second_field(self):
        result = run("parse", stdin=b"VIQ\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(text(result.stdout).splitlines(), [
            'first field:  ""', "second field: (none)", r'header:       4 bytes "VIQ\n"',
            "payload:      0 bytes"])

    def test_success_says_nothing_on_standard_error(self):
        payload = self.file("payload", ALL_BYTES)
        message = self.file("message", b"VIQ a b\n" + ALL_BYTES)
        output = os.path.join(self.dir, "out")
        for args in (["build", "a", "b", "-p", payload], ["build", "a", "b", "-o", output],
                     ["build", "a", "b", "-p", payload, "-o", output],
                     ["build", "a", "b", "--payload-hex", "00ff"], ["parse", message],
                     ["parse", message, "--json", "--payload", output], ["check", message]):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual((result.returncode, result.stderr), (0, b""))

    def test_parse_payload_file_replaces_the_dump(self):
        output = os.path.join(self.dir, "payload")
        result = run("parse", "--payload", output, stdin=b"VIQ a b\n" + ALL_BYTES)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read(output), ALL_BYTES)
        self.assertEqual(text(result.stdout).splitlines(), [
            'first field:  "a"', 'second field: "b"', r'header:       8 bytes "VIQ a b\n"',
            "payload:      256 bytes"])


class Json(Workspace):
    def parse_json(self, message, *args):
        result = run("parse", "--json", *args, stdin=message)
        self.assertEqual(result.returncode, 0, result.stderr)
        out = text(result.stdout)
        self.assertTrue(out.endswith("}\n") and out.count("\n") == 1, out)
        return json.loads(out)

    def test_fields_length_and_base64_payload_come_back(self):
        status, err, parse_status, out, parse_err = build_then_parse(
            ["alpha", "beta", "-p", "-"], ["--json"], ALL_BYTES)
        self.assertEqual((status, parse_status), (0, 0), (err, parse_err))
        document = json.loads(text(out))
        self.assertEqual(set(document), {"first", "second", "first_hex", "second_hex",
                                         "header_length", "header_hex", "payload_length",
                                         "payload"})
        self.assertEqual(document["first"], "alpha")
        self.assertEqual(document["second"], "beta")
        self.assertEqual(document["payload_length"], 256)
        self.assertEqual(base64.b64decode(document["payload"], validate=True), ALL_BYTES)

    def test_base64_padding_for_every_remainder(self):
        for size in range(7):
            document = self.parse_json(b"VIQ a b\n" + ALL_BYTES[250 - size:250])
            self.assertEqual(document["payload_length"], size)
            self.assertEqual(base64.b64decode(document["payload"], validate=True),
                             ALL_BYTES[250 - size:250])

    def test_field_bytes_come_back_through_surrogateescape(self):
        # Every byte that may stand inside a first field (all but NUL and
        # line feed, and none that trimming would take off its ends), alone
        # and in UTF-8 text, a C1 control encoded among it.
        inner = bytes(b for b in range(1, 256) if b != 0x0a)
        utf8 = "Grüße 日本 😀 \u0085 €".encode("utf-8")
        result = run("parse", "--json", stdin=b"VIQ <" + inner + utf8 + b"> last\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        for byte in text(result.stdout).encode("utf-8"):
            self.assertFalse(byte < 0x20 and byte != 0x0a or byte == 0x7f, result.stdout)
        self.assertNotIn("\u0085", result.stdout.decode("utf-8"), "C1 printed raw")
        document = json.loads(text(result.stdout))
        self.assertEqual(document["first"].encode("utf-8", "surrogateescape"),
                         b"<" + inner + utf8 + b">")
        self.assertEqual(document["second"], "last")

    def test_exact_bytes_and_the_validator_boundaries(self):
        # Each UTF-8 boundary from both sides: what is well-formed passes as
        # itself, what is not becomes \udcXX; the _hex members hold every byte.
        cases = [
            (b"\xc1\xbf", r"\udcc1\udcbf"),  # overlong two-byte form
            (b"\xc2\x80", r"\u0080"),  # the first C1 control
            (b"\xc2\x9f", r"\u009f"),  # the last
            (b"\xc2\xa0", "\u00a0"),  # the first character after them, raw
            (b"\xdf\xbf", "\u07ff"),
            (b"\xe0\x9f\xbf", r"\udce0\udc9f\udcbf"),  # overlong three-byte form
            (b"\xe0\xa0\x80", "\u0800"),
            (b"\xed\x9f\xbf", "\ud7ff"),
            (b"\xed\xa0\x80", r"\udced\udca0\udc80"),  # a surrogate
            (b"\xee\x80\x80", "\ue000"),
            (b"\xf0\x8f\xbf\xbf", r"\udcf0\udc8f\udcbf\udcbf"),  # overlong four-byte
            (b"\xf0\x90\x80\x80", "\U00010000"),
            (b"\xf4\x8f\xbf\xbf", "\U0010ffff"),
            (b"\xf4\x90\x80\x80", r"\udcf4\udc90\udc80\udc80"),  # above U+10FFFF
            (b"\xf5\x80", r"\udcf5\udc80"),
            (b"\xe2\x82", r"\udce2\udc82"),  # cut short by the field's end
            (b"\x7f\x1f", r"\u007f\u001f"),
        ]
        for field, escaped in cases:
            with self.subTest(field=field):
                result = run("parse", "--json", stdin=b"VIQ <" + field + b"> " + field + b"\n")
                self.assertEqual(result.returncode, 0, result.stderr)
                out = text(result.stdout)
                self.assertIn('"first": "<' + escaped + '>"', out)
                document = json.loads(out)
                self.assertEqual(bytes.fromhex(document["first_hex"]), b"<" + field + b">")
                self.assertEqual(bytes.fromhex(document["second_hex"]), field)
                self.assertEqual(bytes.fromhex(document["header_hex"]),
                                 b"VIQ <" + field + b"> " + field + b"\n")

    def test_header_as_received_before_trimming(self):
        header = b"\tXYZ  a\x00b \x9b c \r\n"
        document = self.parse_json(header + b"\x00rest")
        self.assertEqual((document["first_hex"], document["second_hex"]), ("", "61"))
        self.assertEqual(document["header_length"], len(header))
        self.assertEqual(bytes.fromhex(document["header_hex"]), header)
        self.assertEqual(document["payload_length"], 5)
        dump = text(run("parse", stdin=header).stdout).splitlines()
        self.assertEqual(dump[2], r'header:       16 bytes "\tXYZ  a\000b \233 c \r\n"')

    def test_utf8_fields_read_back_as_text(self):
        document = self.parse_json("VIQ Grüße 日本😀\n".encode("utf-8"))
        self.assertEqual((document["first"], document["second"]), ("Grüße", "日本😀"))

    def test_the_standard_json_tool_accepts_the_output(self):
        result = run("parse", "--json", stdin=b'VIQ "\\\x7f\xff x\n\x00')
        self.assertEqual(result.returncode, 0, result.stderr)
        check = subprocess.run([sys.executable, "-m", "json.tool"], input=result.stdout,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(check.returncode, 0, check.stderr)

    def test_missing_second_field_is_null(self):
        document = self.parse_json(b"VIQ\n")
        self.assertEqual(document, {"first": "", "second": None, "first_hex": "",
                                    "second_hex": None, "header_length": 4,
                                    "header_hex": "5649510a", "payload_length": 0,
                                    "payload": ""})

    def test_payload_file_leaves_the_payload_member_out(self):
        output = os.path.join(self.dir, "payload")
        document = self.parse_json(b"VIQ a b\n\x00\x0a", "--payload", output)
        self.assertEqual(document, {"first": "a", "second": "b", "first_hex": "61",
                                    "second_hex": "62", "header_length": 8,
                                    "header_hex": "564951206120620a",
                                    "payload_length": 2})
        self.assertEqual(self.read(output), b"\x00\x0a")


class Failures(Workspace):
    def test_message_without_line_feed(self):
        message = self.file("no-line-feed", b"VIQ alpha beta")
        result = run("parse", message)
        self.assertFails(result, EXIT_NOLINE, "NET_ERR_NOLINE", "0x80000009", message,
                         "14 bytes")

    def test_message_without_line_feed_on_standard_input(self):
        self.assertFails(run("parse", stdin=b"VIQ alpha beta\r"), EXIT_NOLINE,
                         "NET_ERR_NOLINE", "standard input")

    def test_empty_input_holds_no_line_feed(self):
        self.assertFails(run("parse", self.file("empty")), EXIT_NOLINE, "NET_ERR_NOLINE")

    def test_header_too_long(self):
        output = os.path.join(self.dir, "message")
        result = run("build", "x" * 2000, "y" * 100, "-o", output)
        self.assertFails(result, EXIT_TOOLONG, "NET_ERR_TOOLONG", "0x80000006", "2000",
                         "2047")
        self.assertFalse(os.path.exists(output), "a failed build leaves no file")

    def test_longest_header_is_built(self):
        # 2047 bytes with the line feed: "VIQ " + first + " " + second + "\n".
        result = run("build", "x" * 2000, "y" * 41)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(result.stdout), 2047)

    def test_missing_input_file(self):
        missing = os.path.join(self.dir, "missing")
        self.assertFails(run("parse", missing), EXIT_INPUT, "cannot open", missing)
        self.assertFails(run("build", "a", "b", "-p", missing), EXIT_INPUT, "cannot open",
                         "payload", missing)

    def test_error_lines_whole(self):
        # The command and the stream's role in each, and a line longer than
        # the first block it is formatted in.
        missing = os.path.join(self.dir, "missing")
        folderless = os.path.join(self.dir, "no-such-folder", "message")
        long_path = os.path.join(self.dir, "d" * 100, "e" * 100, "f" * 100)
        absent = os.strerror(errno.ENOENT)
        cases = [
            (["parse", missing], EXIT_INPUT, f"parse: cannot open input '{missing}'"),
            (["check", long_path], EXIT_INPUT, f"check: cannot open input '{long_path}'"),
            (["build", "a", "b", "-p", missing], EXIT_INPUT,
             f"build: cannot open payload '{missing}'"),
            (["build", "a", "b", "-o", folderless], EXIT_OUTPUT,
             f"build: cannot open output '{folderless}'"),
            (["parse", "--payload", folderless], EXIT_OUTPUT,
             f"parse: cannot open payload '{folderless}'"),
        ]
        for args, status, line in cases:
            with self.subTest(args=args):
                self.assertErrorLine(run(*args, stdin=b"VIQ a b\n"), status,
                                     f"viqmsg: {line}: {absent}")

    def test_input_file_longer_than_the_parser_takes_is_refused(self):
        big = self.file("big")
        output = os.path.join(self.dir, "payload")
        with open(big, "r+b") as f:
            f.write(b"VIQ a b\n")
            f.truncate(INPUT_MAX + 1)  # sparse: no disk space, and never read
        self.assertOneLineFailure(run("parse", big, "--payload", output), EXIT_TOOLONG, big,
                                  "longer than 2147483647 bytes")
        self.assertFalse(os.path.exists(output), "refused before any payload is written")

    def test_payload_longer_than_a_package_holds_is_refused(self):
        big = self.file("big")
        with open(big, "r+b") as f:
            f.truncate(PAYLOAD_MAX + 1)  # sparse, and never read
        self.assertOneLineFailure(run("build", "a", "b", "-p", big), EXIT_TOOLONG, big,
                                  "longer than 4294967295 bytes")

    def test_unwritable_output(self):
        output = os.path.join(self.dir, "no-such-folder", "message")
        self.assertFails(run("build", "a", "b", "-o", output), EXIT_OUTPUT, "cannot open",
                         output)
        self.assertFails(run("parse", "--payload", output, stdin=b"VIQ a b\n\x01"),
                         EXIT_OUTPUT, "cannot open", output)

    def test_directories_are_told_as_such(self):
        cases = [
            (["parse", self.dir], EXIT_INPUT),
            (["parse", "--payload", self.dir], EXIT_OUTPUT),
            (["build", "a", "b", "-p", self.dir], EXIT_INPUT),
            (["build", "a", "b", "-o", self.dir], EXIT_OUTPUT),
        ]
        for args, status in cases:
            with self.subTest(args=args):
                self.assertOneLineFailure(run(*args, stdin=b"VIQ a b\nxyz"), status,
                                          self.dir, "it is a directory")


@unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
class LostOutput(Workspace):
    """Output that does not arrive is an output error (4), with one line on
    standard error, wherever it was meant to go."""

    MESSAGE = b"VIQ a b\n" + ALL_BYTES

    STANDARD_OUTPUT_USES = [
        ["--help"], ["--version"], ["build", "--help"], ["parse", "--help"],
        ["build", "a", "b"], ["build", "a", "b", "-o", "-"], ["parse"], ["parse", "--json"],
        ["parse", "--payload", "-"],
    ]

    def test_standard_output_on_a_full_device(self):
        for args in self.STANDARD_OUTPUT_USES:
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                result = run(*args, stdin=self.MESSAGE, stdout=full)
                self.assertOneLineFailure(result, EXIT_OUTPUT, "cannot write", "standard output")
                # The command that lost its output is named.
                named = "viqmsg: %s: " % args[0] if args[0] in ("build", "parse") else "viqmsg: "
                self.assertTrue(text(result.stderr).startswith(named + "cannot write"),
                                result.stderr)

    def test_lost_findings_are_an_output_error(self):
        # The message's own status gives way: what check found never arrived.
        for message in (b"VIQ a b\r\n", b"VIQ a b", b"VIQ a b\n"):
            with self.subTest(message=message), open("/dev/full", "wb") as full:
                result = run("check", stdin=message, stdout=full)
                self.assertEqual(result.returncode, EXIT_OUTPUT, result.stderr)
                self.assertTrue(text(result.stderr).splitlines()[-1].startswith(
                    "viqmsg: check: cannot write standard output: "), result.stderr)

    def test_standard_output_closed(self):
        for args in self.STANDARD_OUTPUT_USES:
            with self.subTest(args=args):
                result = run(*args, stdin=self.MESSAGE, stdout=None,
                             preexec_fn=lambda: os.close(1))
                self.assertOneLineFailure(result, EXIT_OUTPUT, "standard output")

    def test_file_outputs_on_a_full_device(self):
        for args in (["build", "a", "b", "-o", "/dev/full"],
                     ["parse", "--payload", "/dev/full"]):
            with self.subTest(args=args):
                self.assertOneLineFailure(run(*args, stdin=self.MESSAGE), EXIT_OUTPUT,
                                          "cannot write", "/dev/full")

    def test_closed_standard_output_does_not_become_the_payload_file(self):
        output = os.path.join(self.dir, "payload")
        result = run("parse", "--payload", output, stdin=self.MESSAGE, stdout=None,
                     preexec_fn=lambda: os.close(1))
        self.assertOneLineFailure(result, EXIT_OUTPUT, "standard output")
        self.assertEqual(self.read(output), ALL_BYTES)

    def test_null_device_takes_everything(self):
        with open(os.devnull, "wb") as null:
            for args in self.STANDARD_OUTPUT_USES:
                with self.subTest(args=args):
                    result = run(*args, stdin=self.MESSAGE, stdout=null)
                    self.assertEqual((result.returncode, result.stderr), (0, b""))


@unittest.skipIf(IS_32_BIT, "a 32-bit viqmsg cannot hold 2 GiB: it reports that it is out of memory")
class LargeStreams(Workspace):
    """Standard input has no size to look at: viqmsg has to read it up to the
    limit. Each case holds 2 GiB in memory for a few seconds, so it runs only
    for a native, 64-bit viqmsg."""

    def stream_zeros(self, count, *args, header=b""):
        with subprocess.Popen(["sh", "-c", 'printf %s "$1"; head -c "$2" /dev/zero', "sh",
                               header.decode("ascii"), str(count - len(header))],
                              stdout=subprocess.PIPE) as source:
            parser = subprocess.Popen(command("parse", *args), stdin=source.stdout,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            source.stdout.close()  # so that head stops if viqmsg stops reading
            out, err = parser.communicate(timeout=300)
        return subprocess.CompletedProcess(parser.args, parser.returncode, out, err)

    def test_input_of_the_largest_length_is_read_whole(self):
        self.assertFails(self.stream_zeros(INPUT_MAX), EXIT_NOLINE, "NET_ERR_NOLINE",
                         "2147483647 bytes of standard input")

    def test_one_byte_more_is_refused(self):
        self.assertOneLineFailure(self.stream_zeros(INPUT_MAX + 1), EXIT_TOOLONG,
                                  "standard input", "longer than 2147483647 bytes")

    def test_payload_file_is_removed_where_a_pipe_crosses_the_limit(self):
        output = os.path.join(self.dir, "payload")
        result = self.stream_zeros(INPUT_MAX + 1, "--payload", output, header=b"VIQ a b\n")
        self.assertOneLineFailure(result, EXIT_TOOLONG, "standard input",
                                  "longer than 2147483647 bytes")
        self.assertFalse(os.path.exists(output), "the payload file cut short is left")


class Usage(Workspace):
    def test_usage_errors(self):
        # Each says what is wrong, once named, then the short usage.
        cases = [
            ([], "no command"),
            (["frobnicate"], "unknown command"),
            (["build"], "needs the two fields"),
            (["build", "a"], "needs the two fields"),
            (["build", "a", "b", "c"], "too many arguments"),
            (["build", "a", "b", "-p"], "missing the FILE after '-p'"),
            (["build", "a", "b", "-o"], "missing the FILE after '-o'"),
            (["build", "a", "--second-hex"], "missing the HEX after '--second-hex'"),
            (["build", "a", "b", "-p", "x", "--payload", "y"], "given twice: '--payload'"),
            (["build", "a", "b", "-ox", "--output=y"], "given twice: '--output=y'"),
            (["build", "a", "b", "--first-hex", "41"], "too many arguments"),
            (["build", "--first-hex", "41", "--second-hex", "42", "c"], "too many arguments"),
            (["build", "--first-hex", "41"], "needs the two fields"),
            (["build", "--first-hex", "414", "b"], "an odd number of hex digits"),
            (["build", "--first-hex", "4g", "b"], "not hex digits"),
            # Each end of the three digit ranges, from the outside.
            (["build", "--first-hex", "/0", "b"], "not hex digits"),
            (["build", "--first-hex", "0:", "b"], "not hex digits"),
            (["build", "--first-hex", "@1", "b"], "not hex digits"),
            (["build", "--first-hex", "1G", "b"], "not hex digits"),
            (["build", "--first-hex", "`1", "b"], "not hex digits"),
            (["build", "a", "b", "--payload-hex", "0"], "an odd number of hex digits"),
            (["build", "a", "b", "--payload-hex", "zz"], "not hex digits"),
            (["build", "a", "b", "--payload-hex", "00", "-p", "x"], "both give the payload"),
            (["check", "one", "two"], "too many arguments"),
            (["check", "--raw"], "unknown option '--raw'"),
            (["parse", "--strict"], "unknown option '--strict'"),
            (["build", "a", "--second-hex", "4100"], "cannot hold the byte 00"),
            (["build", "a", "b", "--help=x"], "takes no value: '--help=x'"),
            (["build", "a", "b", "-hx"], "unknown option '-hx'"),
            (["parse", "--raw"], "--raw goes with --payload - alone"),
            (["build", "a", "b", "--json"], "unknown option '--json'"),
            (["parse", "one", "two"], "too many arguments"),
            (["parse", "-p", "x"], "unknown option '-p'"),
            (["parse", "--payload"], "missing the FILE after '--payload'"),
            (["parse", "--json", "--payload", "-"], "both write to standard output"),
            (["--version", "extra"], "too many arguments at 'extra'"),
            (["-h", "extra"], "too many arguments at 'extra'"),
            (["build", "a", "b", "c", "--help"], "too many arguments"),
            (["check", "--version", "one", "two"], "too many arguments"),
        ]
        for args, complaint in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertFails(result, EXIT_USAGE, complaint, "usage: viqmsg")
                # The command that complains is named, once a command is known.
                if args and args[0] in ("build", "parse", "check"):
                    self.assertTrue(text(result.stderr).startswith(f"viqmsg: {args[0]}: "),
                                    result.stderr)

    def test_help_documents_every_exit_status(self):
        for args in (["--help"], ["-h"], ["build", "--help"], ["parse", "x", "-h"]):
            result = run(*args)
            self.assertEqual(result.returncode, 0, result.stderr)
            out = text(result.stdout)
            self.assertTrue(out.startswith("usage: viqmsg build FIRST SECOND"), out)
            for line in ("0  success", "2  usage error", "3  input error", "4  output error",
                         "5  NET_ERR_NOMEM", "6  NET_ERR_TOOLONG", "7  the message does not",
                         "9  NET_ERR_NOLINE"):
                self.assertIn(line, out)

    def test_help_is_made_from_the_table(self):
        # The usage whole, then every row of the table in its order, each
        # text word for word: the help's entries, their wrapped lines joined
        # again, are the table's rows, and nothing else is printed.
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        limits = {}
        for header in ("tools/viqmsg/viqmsg.h", "include/viq/viqlib.h"):
            with open(os.path.join(source, header), encoding="utf-8") as f:
                limits.update(re.findall(r"^#define ([A-Z_]+_MAX) ([0-9]+)u?$", f.read(),
                                         re.MULTILINE))
        with open(os.path.join(source, "tools", "viqmsg", "viqmsg_texts.txt"),
                  encoding="utf-8") as f:
            rows = [re.sub(r"@([A-Z_]+)@", lambda m: limits[m.group(1)], line).split("\t")
                    for line in f.read().splitlines() if line and not line.startswith("#")]
        usage = [row[1] for row in rows if row[0] == "usage"]
        expected = [("usage", usage)]
        for row in rows[len(usage):]:
            heading = {"option": row[1] + " options", "code": "check codes",
                       "status": "exit status"}.get(row[0])
            entry = (row[-2] if row[0] == "option" else row[1], row[-1])
            if heading and expected[-1][0] == heading:
                expected[-1][1].append(entry)
            else:
                expected.append((heading, [entry]) if heading else ("about", row[1]))

        out = text(run("--help").stdout)
        printed = [("usage", re.findall(r"^(?:usage:|      ) (viqmsg .*)$", out, re.MULTILINE))]
        for block in out.split("\n\n")[1:]:
            lines = block.rstrip("\n").split("\n")
            if not lines[0].endswith(":"):
                printed.append(("about", " ".join(lines)))
                continue
            entries = []
            for line in lines[1:]:
                if re.match(r"  \S", line):
                    entries.append(list(re.fullmatch(r"  (\S+(?: \S+)*?)  +(.*)", line).groups()))
                else:
                    entries[-1][1] += " " + line.strip()
            printed.append((lines[0][:-1].lower(), [tuple(entry) for entry in entries]))
        self.assertEqual(printed, expected)
        self.assertEqual(out.count("\n\n"), len(expected) - 1, out)
        self.assertEqual([code for code, _ in dict(expected)["check codes"]], CheckCommand.CODES)

    def test_version(self):
        result = run("--version")
        self.assertEqual((result.returncode, text(result.stdout)), (0, f"viqmsg {VERSION}\n"))


class Terminal(Workspace):
    """Standard output on a pseudo-terminal. Under Wine it stands for the
    console: Wine gives the program a console over it, which GetConsoleMode()
    accepts."""

    def test_binary_to_a_terminal_needs_dash_o_dash(self):
        result, shown = run_at_terminal("build", "a", "b")
        self.assertOneLineFailure(result, EXIT_USAGE,
                                  "refusing to write a binary message to a terminal",
                                  "-o FILE or a pipe")
        self.assertEqual(shown, b"")
        result, shown = run_at_terminal("build", "a", "b", "-o", "-")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(shown, b"VIQ a b\n")

    def test_payload_that_a_terminal_acts_on_is_refused(self):
        cases = [
            (b"\x1b]0;retitled\x07", "ESC, BEL"),
            (b"red\x1b[31m", "ESC"),
            (b"a\x9b31m", "a lone C1 CSI, not UTF-8"),
            (b"a\xc2\x9b31m", "CSI as UTF-8"),
            (b"\x7f", "DEL"),
            (b"\x00", "NUL"),
            (b"\x0c", "form feed"),
            (b"\xff", "not UTF-8"),
            (b"\xed\xa0\x80", "a surrogate, not UTF-8"),
            (b"\xc3", "UTF-8 cut short"),
        ]
        for payload, why in cases:
            with self.subTest(why=why):
                result, shown = run_at_terminal("parse", "--payload", "-",
                                                stdin=b"VIQ a b\n" + payload)
                self.assertOneLineFailure(result, EXIT_USAGE, "refusing to write a payload",
                                          "--payload FILE or a pipe", "--raw")
                self.assertEqual(shown, b"")

    def test_escape_after_a_character_across_two_pieces_is_refused(self):
        # The terminal check goes on after the character that the first
        # piece's end cuts in two.
        payload = b"a" * (PIECE_SIZE - 1) + "é".encode("utf-8") + b"\x1b[2J"
        result, shown = run_at_terminal("parse", "--payload", "-", stdin=b"VIQ a b\n" + payload)
        self.assertOneLineFailure(result, EXIT_USAGE, "refusing to write a payload")
        self.assertEqual(shown, b"")

    def test_text_payload_and_raw_payload_are_written(self):
        text_payload = "tab\tline\r\nGrüße 日本 😀\n".encode("utf-8")
        for args, payload in ((["--payload", "-"], text_payload),
                              (["--payload=-", "--raw"], b"\x1b[31m\x9b\x00\xff")):
            with self.subTest(args=args):
                result, shown = run_at_terminal("parse", *args, stdin=b"VIQ a b\n" + payload)
                self.assertEqual(result.returncode, 0, result.stderr)
                if IS_WINDOWS:
                    # Wine's console shows characters, not the bytes written.
                    continue
                # The terminal turns each LF into CR LF, which run_at_terminal
                # takes back: a CR of the payload stays.
                self.assertEqual(shown, payload)

    def test_error_lines_show_names_as_typed(self):
        # viqmsg.exe writes to a console through WriteConsoleW, here taken
        # through the conversion to UTF-16 and back. Wine's console draws in
        # the terminal's UTF-8 locale, its code page too, so this cannot tell
        # that from narrow writes; a console on another code page can.
        missing = os.path.join(tempfile.gettempdir(), "Grüße 日本 € missing")
        result, shown = run_at_terminal("parse", missing, errors_there=True)
        self.assertEqual(result.returncode, EXIT_INPUT)
        self.assertIn(("cannot open input '%s'" % missing).encode("utf-8"), shown)

    def test_dump_at_a_terminal_escapes_the_fields(self):
        result, shown = run_at_terminal("parse", stdin=b"VIQ \x1b[2J\x9b \xc2\x85\n\x1b")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn(b"\x1b", shown)
        self.assertEqual(shown.splitlines()[:2], [b'first field:  "\\033[2J\\233"',
                                                  b'second field: "\\302\\205"'])


class Options(Workspace):
    def test_values_attached_or_apart(self):
        payload = self.file("p", b"xyz")
        output = os.path.join(self.dir, "out")
        built = b"VIQ a b\nxyz"
        cases = [
            (["build", "a", "b", "-p" + payload], None),
            (["build", "a", "b", "--payload=" + payload], None),
            (["build", "-p-", "a", "b"], None),
            (["build", "a", "-o-", "-p", payload, "b"], None),
            (["build", "a", "b", "-o" + output, "-p", payload], output),
            (["build", "a", "b", "--output=" + output, "--payload", payload], output),
        ]
        for args, written in cases:
            with self.subTest(args=args):
                if written and os.path.exists(written):
                    os.remove(written)
                result = run(*args, stdin=b"xyz")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.read(written) if written else result.stdout, built)
        result = run("parse", "--payload=" + output, stdin=b"VIQ a b\n\x00\x01")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read(output), b"\x00\x01")

    def test_fields_in_hex(self):
        cases = [
            (["--first-hex", "01ff7F", "--second-hex", "c3a9"], b"VIQ \x01\xff\x7f \xc3\xa9\n"),
            (["--first-hex=", "b"], b"VIQ  b\n"),
            (["a", "--second-hex", "0d09"], b"VIQ a \r\t\n"),
            (["--second-hex", "62", "a"], b"VIQ a b\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run("build", *args)
                self.assertEqual((result.returncode, result.stdout), (0, message), result.stderr)


@unittest.skipUnless(shutil.which("cc"), "needs a C compiler, cc")
class DumpReadsBackAsC(Workspace):
    """Each quoted field of the dump, pasted into a C program, is a string
    literal whose bytes are the field's."""

    # Fields that a header can carry: every byte but NUL and line feed,
    # bracketed so that trimming keeps them, and runs that trip naive
    # escaping (\x runs that swallow digits, trigraphs, UTF-8 controls).
    FIRST_FIELDS = [
        b"<" + bytes(b for b in range(1, 256) if b != 0x0a) + b">",
        b"<" + bytes(b for b in range(255, 0, -1) if b != 0x0a) + b">",
        b"<\x01abc\x1f7\xff0\xe9e> ??= ??/ ??' ???? ?\"?",
        "<Grüße \u0085\u009f\u00a0 日本 😀 \ud7ff\ue000\U0010ffff>".encode("utf-8"),
        b"<\xc0\x80 \xe0\x80\x80 \xed\xa0\x80 \xf4\x90\x80\x80 \xf8 \xc3>",
    ]

    def test_every_byte_compiles_back(self):
        literals = []
        for field in self.FIRST_FIELDS:
            result = run("parse", stdin=b"VIQ " + field + b" \x01?\x7f\n")
            self.assertEqual(result.returncode, 0, result.stderr)
            lines = result.stdout.replace(b"\r\n", b"\n").split(b"\n")
            for line in lines[:2]:
                self.assertFalse(any(b < 0x20 or b == 0x7f for b in line), line)
                self.assertNotIn("\u0085", line.decode("utf-8"), "C1 printed raw")
            literals.append((field, lines[0][len(b"first field:  "):]))
            literals.append((b"\x01?\x7f", lines[1][len(b"second field: "):]))
        source = os.path.join(self.dir, "fields.c")
        with open(source, "wb") as f:
            f.write(b"#include <stdio.h>\nstatic const char *const fields[] = {\n")
            for _, literal in literals:
                f.write(b"    " + literal + b",\n")
            f.write(b"};\nint main(void)\n{\n    unsigned i;\n"
                    b"    for (i = 0; i < sizeof fields / sizeof fields[0]; ++i)\n"
                    b"        printf(\"%s%c\", fields[i], 0);\n    return 0;\n}\n")
        program = os.path.join(self.dir, "fields")
        compiled = subprocess.run(
            ["cc", "-std=c99", "-pedantic-errors", "-Werror", "-Wall", "-trigraphs",
             "-finput-charset=UTF-8", "-fexec-charset=UTF-8", "-o", program, source],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(compiled.returncode, 0, compiled.stdout.decode("utf-8", "replace"))
        printed = subprocess.run([program], stdout=subprocess.PIPE, check=True).stdout
        self.assertEqual(printed.split(b"\0")[:-1], [field for field, _ in literals])


class Unicode(Workspace):
    """Arguments and file names beyond any one code page: viqmsg.exe reads
    them as UTF-16 and passes UTF-8 on, as viqmsg does on Linux."""

    NAME = "Grüße 日本 € 😀"

    def test_fields_reach_the_message_as_utf8(self):
        result = run("build", "Grüße", "日本😀")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "VIQ Grüße 日本😀\n".encode("utf-8"))

    def test_file_names(self):
        payload = self.file(self.NAME + ".in", b"\x00payload")
        message = os.path.join(self.dir, self.NAME + ".msg")
        output = os.path.join(self.dir, self.NAME + ".out")
        result = run("build", "a", "b", "-p", payload, "-o", message)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read(message), b"VIQ a b\n\x00payload")
        result = run("parse", message, "--payload", output)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read(output), b"\x00payload")
        missing = os.path.join(self.dir, self.NAME + ".missing")
        self.assertOneLineFailure(run("parse", missing), EXIT_INPUT, "cannot open", missing)


class LibraryParse(Workspace):
    """viqmsg hands the library the header alone and streams the payload: on
    every message of the fuzz corpus, from a file and from a pipe, it must
    give what the library makes of the whole message."""

    def reference(self, message):
        payload = os.path.join(self.dir, "reference-payload")
        result = run(message, payload, program=OPTIONS.reference)
        self.assertNotEqual(result.returncode, 100, result.stderr)
        lines = text(result.stdout).splitlines()
        fields = [None if line == "-" else bytes.fromhex(line) for line in lines]
        return result.returncode, fields, self.read(payload)

    def test_corpus(self):
        names = sorted(os.listdir(OPTIONS.corpus))
        self.assertGreater(len(names), 10)
        output = os.path.join(self.dir, "payload")
        for name in names:
            message = os.path.join(OPTIONS.corpus, name)
            status, fields, payload = self.reference(message)
            for from_pipe in (False, True):
                with self.subTest(message=name, from_pipe=from_pipe):
                    if os.path.exists(output):
                        os.remove(output)
                    args = ["parse", "--json", "--payload", output]
                    result = (run(*args, stdin=self.read(message)) if from_pipe
                              else run(*args, message))
                    self.assertEqual(result.returncode, status, result.stderr)
                    if status != 0:
                        self.assertFalse(os.path.exists(output))
                        continue
                    document = json.loads(text(result.stdout))
                    got = [None if document[key] is None
                           else document[key].encode("utf-8", "surrogateescape")
                           for key in ("first", "second")]
                    self.assertEqual(got, fields)
                    self.assertEqual(self.read(output), payload)
                    self.assertEqual(document["payload_length"], len(payload))

    def test_payload_across_pieces(self):
        # The header's own piece holds the payload's first bytes; the dump's
        # offsets and base64's groups run on across each piece's end.
        header = b"VIQ a b\n"
        payload = bytes((i * 7 + i // 251) & 0xff for i in range(2 * PIECE_SIZE + 1000))
        message = self.file("message", header + payload)
        output = os.path.join(self.dir, "payload")
        result = run("parse", message, "--payload", output)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read(output), payload)
        document = json.loads(text(run("parse", "--json", stdin=header + payload).stdout))
        self.assertEqual(base64.b64decode(document["payload"], validate=True), payload)
        lines = text(run("parse", message).stdout).splitlines()[4:]
        self.assertEqual(len(lines), (len(payload) + 15) // 16)
        for number in (PIECE_SIZE // 16 - 1, PIECE_SIZE // 16, len(lines) - 1):
            offset = number * 16
            row = payload[offset:offset + 16]
            self.assertEqual(lines[number][:8], "%08x" % offset)
            self.assertEqual(lines[number][10:58].split(), ["%02x" % b for b in row])


class CheckCommand(Workspace):
    """check against the reader's rules: each finding at its byte, and a
    message conforms exactly when the builder writes it from the fields the
    reader gives back."""

    CODES = ["keyword", "keyword-space", "nul", "carriage-return", "header-too-long",
             "leading-space", "trailing-space", "first-field-space", "empty-second-field",
             "no-second-field", "no-line-feed"]

    CASES = check_cases.load()

    def test_findings_by_offset(self):
        for message, expected, about in self.CASES:
            with self.subTest(about=about):
                result = run("check", "--json", stdin=message)
                status = EXIT_NONCONFORMING if expected else EXIT_OK
                self.assertEqual(result.returncode, status, result.stderr)
                findings = json.loads(text(result.stdout))
                self.assertEqual([(f["offset"], f["code"]) for f in findings], expected)
                for finding in findings:
                    self.assertIn(finding["code"], self.CODES)
                    self.assertTrue(finding["text"])

    def test_text_lines_and_conformance(self):
        result = run("check", stdin=b"VIQ a b\r\nthe payload")
        self.assertEqual((result.returncode, result.stderr), (EXIT_NONCONFORMING, b""))
        self.assertEqual(text(result.stdout).splitlines(),
                         ["7: carriage-return: a carriage return before the line feed; "
                          "trimming takes it"])
        message = self.file("message", b"VIQ a b\n\x00\xff")
        result = run("check", message)
        self.assertEqual((result.returncode, text(result.stdout)), (EXIT_OK, "conforms\n"))
        # Both are right: parse gives the second field that the reader
        # splits off at the keyword's space, and check says so.
        self.assertIn('second field: "foo"', text(run("parse", stdin=b"VIQ foo\n").stdout))
        self.assertEqual(text(run("check", stdin=b"VIQ foo\n").stdout),
                         '7: no-second-field: no space after the first field splits off a '
                         'second field; the reader splits at a space before it, if any ("VIQ '
                         'foo" reads as foo/foo), or gives none\n')

    def test_no_line_feed_and_input_errors(self):
        # The error line, as parse gives it, and the finding too.
        result = run("check", stdin=b"VIQ a b")
        self.assertEqual(result.returncode, EXIT_NOLINE)
        self.assertEqual(text(result.stderr),
                         "viqmsg: check: NET_ERR_NOLINE (0x80000009): no line feed in the 7 "
                         "bytes of standard input, so no header\n")
        self.assertEqual(text(result.stdout), "7: no-line-feed: no line feed at all, so no header\n")
        self.assertEqual(text(run("check", "--json", stdin=b"").stdout),
                         '[{"offset": 0, "code": "no-line-feed", "text": '
                         '"no line feed at all, so no header"}]\n')
        missing = os.path.join(self.dir, "missing")
        self.assertOneLineFailure(run("check", missing), EXIT_INPUT, "cannot open", missing)
        self.assertOneLineFailure(run("check", self.dir), EXIT_INPUT, "it is a directory")
        big = self.file("big")
        with open(big, "r+b") as f:
            f.write(b"VIQ a b\n")
            f.truncate(INPUT_MAX + 1)  # sparse, and never read
        self.assertOneLineFailure(run("check", big), EXIT_TOOLONG, "longer than 2147483647")

    def test_corpus_conforms_exactly_when_it_builds_back(self):
        names = sorted(os.listdir(OPTIONS.corpus))
        every_byte = b"VIQ " + bytes(range(256)) + b" x\n"
        messages = [(name, self.read(os.path.join(OPTIONS.corpus, name))) for name in names]
        messages.append(("every byte", every_byte))
        for name, message in messages:
            with self.subTest(message=name):
                result = run("check", "--json", stdin=message)
                self.assertIn(result.returncode, (EXIT_OK, EXIT_NONCONFORMING, EXIT_NOLINE),
                              result.stderr)
                if result.returncode == EXIT_NOLINE:
                    self.assertNotIn(b"\n", message)
                    continue
                header = message[:message.index(b"\n") + 1]
                fields = LibraryParse.reference(self, self.file("m", message))[1]
                builds_back = (fields[1] is not None and len(header) <= 2047 and
                               b"VIQ " + fields[0] + b" " + fields[1] + b"\n" == header)
                self.assertEqual(result.returncode == EXIT_OK, builds_back, result.stdout)
                self.assertEqual(json.loads(text(result.stdout)) == [], builds_back)


class BuildReadsBack(Workspace):
    """build parses what it built: a warning (or, with --strict, status 7
    and nothing written) when the fields would not come back as given."""

    CASES = [
        (["alpha", ""], 'first "alpha", second "alpha"'),
        ([" a ", " b "], 'first "a", second "b"'),
        (["a", "b c"], 'first "a b", second "c"'),
        (["a", "b\r"], 'first "a", second "b"'),
        (["a\n", "b"], 'first "a", second "a"'),  # the header ends at the line feed
        (["\ta", "b"], 'first "a", second "b"'),
        (["", ""], 'first "", second none'),
        (["Grüße\x1b", "日本 😀"], 'first "Grüße\\033 日本", second "😀"'),
    ]

    def test_warning_then_written(self):
        for fields, back in self.CASES:
            with self.subTest(fields=fields):
                result = run("build", "--", *fields)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, ("VIQ %s %s\n" % tuple(fields)).encode("utf-8"))
                self.assertEqual(text(result.stderr),
                                 f"viqmsg: build: warning: the message would read back as "
                                 f"{back}\n")

    def test_strict_writes_nothing(self):
        output = os.path.join(self.dir, "message")
        for fields, back in self.CASES:
            with self.subTest(fields=fields):
                result = run("build", "--strict", "-o", output, "--", *fields)
                self.assertOneLineFailure(result, EXIT_NONCONFORMING, back, "--strict")
                self.assertFalse(os.path.exists(output))
        result = run("build", "--strict", "a", "b c d", "-p", "-", stdin=b"unread")
        self.assertFails(result, EXIT_NONCONFORMING, 'first "a b c", second "d"')

    def test_fields_that_read_back_say_nothing(self):
        for fields in (["a", "b"], ["", "b"], ["a b", "c"], ["a\tb", "\tc"]):
            with self.subTest(fields=fields):
                result = run("build", "--strict", "--", *fields)
                self.assertEqual((result.returncode, result.stderr), (0, b""))


class StreamedBuild(Workspace):
    """The header from the library, the payload copied behind it: the same
    bytes as the library's own message with the payload in its package."""

    def library_message(self, first, second, payload):
        source = self.file("library-payload", payload)
        out = os.path.join(self.dir, "library-message")
        result = run("build", first.hex(), second.hex(), source, out, program=OPTIONS.reference)
        self.assertEqual(result.returncode, 0, result.stderr)
        return self.read(out)

    def test_same_bytes_as_the_library(self):
        fields = [(b"alpha", b"beta"), (b"", b""), (b"\x01\xff\r", b"\t\x7f")]
        for name in sorted(os.listdir(OPTIONS.corpus)):
            message = self.read(os.path.join(OPTIONS.corpus, name))
            parsed = LibraryParse.reference(self, self.file("m", message))
            if parsed[0] == 0 and parsed[1][1] is not None and len(message) < 4000:
                fields.append((parsed[1][0], parsed[1][1]))
        sizes = [0, 1, PIECE_SIZE - 1, PIECE_SIZE, 3 * 1024 * 1024 + 5]
        block = bytes((i * 31 + i // 256) & 0xff for i in range(max(sizes)))
        output = os.path.join(self.dir, "message")
        for number, (first, second) in enumerate(fields):
            # Every field pair with a small payload, the sizes with the first.
            for size in sizes if number == 0 else [number]:
                payload = block[:size]
                with self.subTest(first=first, size=size):
                    expected = self.library_message(first, second, payload)
                    args = ["build", "--first-hex", first.hex(), "--second-hex", second.hex()]
                    result = run(*args, "-p", self.file("payload", payload), "-o", output)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(self.read(output), expected)
                    piped = run(*args, "-p", "-", stdin=payload)
                    self.assertEqual(piped.stdout, expected)
                    in_hex = run(*args, "--payload-hex", payload[:64].hex().upper())
                    self.assertEqual(in_hex.stdout, expected[:len(expected) - size + 64]
                                     if size > 64 else expected)

    def test_message_longer_than_its_length_counts_is_refused(self):
        # A payload that a package holds, behind which the header does not fit.
        big = self.file("big")
        with open(big, "r+b") as f:
            f.truncate(PAYLOAD_MAX - 5)  # sparse, and never read
        output = os.path.join(self.dir, "message")
        self.assertErrorLine(
            run("build", "a", "b", "-p", big, "-o", output), EXIT_TOOLONG,
            f"viqmsg: build: payload '{big}' makes the message longer than 4294967295 bytes, the "
            "most its length counts (a payload of at most 4294967287 bytes behind this header); "
            "refused")
        self.assertFalse(os.path.exists(output))

    def test_existing_output_stays_until_the_message_is_whole(self):
        output = self.file("message", b"the old message")
        builder = subprocess.Popen(command("build", "a", "b", "-p", "-", "-o", output),
                                   stdin=subprocess.PIPE, stderr=subprocess.PIPE, env=ENVIRONMENT)
        builder.stdin.write(b"x" * (2 * PIECE_SIZE))
        builder.stdin.flush()
        # The header and the first pieces go to a temporary beside it.
        for _ in range(600):
            beside = [name for name in os.listdir(self.dir) if name != "message"]
            if beside:
                break
            subprocess.run(["sleep", "0.05"])
        self.assertEqual(len(beside), 1, beside)
        self.assertTrue(beside[0].startswith("message."), beside)
        self.assertEqual(self.read(output), b"the old message")
        builder.stdin.close()
        self.assertEqual(builder.wait(timeout=120), 0, builder.stderr.read())
        builder.stderr.close()
        self.assertEqual(os.listdir(self.dir), ["message"])
        self.assertEqual(self.read(output), b"VIQ a b\n" + b"x" * (2 * PIECE_SIZE))


class SameFile(Workspace):
    """An output that is an input, by whatever name, is refused before it is
    opened: the input stays as it was and nothing is written anywhere."""

    MESSAGE = b"VIQ a b\n" + ALL_BYTES

    def test_refused_by_any_name(self):
        message = self.file("message", self.MESSAGE)
        link = os.path.join(self.dir, "link")
        os.link(message, link)
        other = os.path.join(self.dir, "..", os.path.basename(self.dir), "message")
        cases = [
            ["parse", message, "--payload", message],
            ["parse", message, "--payload", link],
            ["parse", message, "--json", "--payload", other],
            ["build", "a", "b", "-p", message, "-o", message],
            ["build", "a", "b", "-p", link, "-o", message],
        ]
        for args in cases:
            with self.subTest(args=args):
                self.assertOneLineFailure(run(*args), EXIT_OUTPUT, "is the same file as",
                                          "refused")
                self.assertEqual(self.read(message), self.MESSAGE)
                self.assertEqual(sorted(os.listdir(self.dir)), ["link", "message"])

    @unittest.skipIf(EMULATOR, "names the input by /dev/stdin and a shell's redirection")
    def test_refused_through_standard_streams(self):
        message = self.file("message", self.MESSAGE)
        cases = [
            (["parse", "--payload", "/dev/stdin"], None),
            (["build", "a", "b", "-p", "-", "-o", "/dev/fd/0"], None),
            (["build", "a", "b", "-p", "-"], "a"),  # >> message
            (["parse", "--payload", "-"], "a"),
        ]
        for args, append in cases:
            with self.subTest(args=args), open(message, "rb") as stdin:
                out = open(message, "ab") if append else subprocess.PIPE
                result = subprocess.run(command(*args), stdin=stdin, stdout=out,
                                        stderr=subprocess.PIPE, env=ENVIRONMENT, timeout=120)
                if append:
                    out.close()
                self.assertEqual(result.returncode, EXIT_OUTPUT, result.stderr)
                self.assertIn(b"is the same file as", result.stderr)
                self.assertEqual(self.read(message), self.MESSAGE)

    def test_other_outputs_are_written(self):
        # Another file, replaced whole; the null device, written directly
        # rather than through a temporary beside it.
        message = self.file("message", self.MESSAGE)
        copy = self.file("copy", self.MESSAGE)
        result = run("parse", message, "--payload", copy)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read(copy), ALL_BYTES)
        for args in (["parse", message, "--payload", os.devnull],
                     ["build", "a", "b", "-p", message, "-o", os.devnull]):
            with self.subTest(args=args):
                self.assertEqual(run(*args).returncode, 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ["copy", "message"])


@unittest.skipIf(IS_WINDOWS, "a standard input closed by Wine's caller fails every read")
class ClosedStandardInput(Workspace):
    """A closed standard input reads as an empty one."""

    def test_read_as_empty(self):
        closed = {"preexec_fn": lambda: os.close(0), "stdin": None}
        self.assertErrorLine(run("parse", **closed), EXIT_NOLINE,
                             "viqmsg: parse: NET_ERR_NOLINE (0x80000009): no line feed in the 0 "
                             "bytes of standard input, so no header")
        result = run("build", "a", "b", "-p", "-", **closed)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, b"VIQ a b\n", b""))


@unittest.skipIf(IS_WINDOWS, "modes, owners, hard and symbolic links as POSIX has them")
class OutputFiles(Workspace):
    """An output file replaced through a temporary keeps what it was; one
    that a rename would change otherwise is written in place."""

    def build_to(self, path):
        result = run("build", "a", "b", "-o", path)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(self.read(path), b"VIQ a b\n")

    def test_mode_owner_and_group_stay(self):
        output = self.file("message", b"old")
        os.chmod(output, 0o640)
        if os.geteuid() == 0:
            os.chown(output, 65534, 65534)  # nobody, nogroup
        before = os.stat(output)
        self.build_to(output)
        after = os.stat(output)
        self.assertNotEqual(after.st_ino, before.st_ino, "replaced through a temporary")
        self.assertEqual((stat.S_IMODE(after.st_mode), after.st_uid, after.st_gid),
                         (0o640, before.st_uid, before.st_gid))

    def test_written_in_place(self):
        # A file with another name; and one whose temporary's name would be
        # longer than a file name may be.
        linked = self.file("linked", b"old")
        os.link(linked, os.path.join(self.dir, "other"))
        long_name = self.file("n" * 250, b"old")
        for output, other in ((linked, os.path.join(self.dir, "other")), (long_name, None)):
            with self.subTest(output=os.path.basename(output)[:10]):
                before = os.stat(output)
                self.build_to(output)
                self.assertEqual(os.stat(output).st_ino, before.st_ino)
                if other:
                    self.assertEqual(self.read(other), b"VIQ a b\n")
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(["linked", "other", "n" * 250]))

    def test_symbolic_link_stays(self):
        target = self.file("target", b"old")
        link = os.path.join(self.dir, "link")
        os.symlink("target", link)
        self.build_to(link)
        self.assertEqual(os.readlink(link), "target")
        self.assertEqual(self.read(target), b"VIQ a b\n")


@unittest.skipIf(EMULATOR, "reads 2 GiB, which takes long under an emulator")
class BigMessages(Workspace):
    """A message longer than the parser takes is written with a warning."""

    WARNING = ("viqmsg: build: warning: the message is 2147483648 bytes long, longer than the "
               "2147483647 bytes that many readers, parse included, take\n")

    def test_warned_of_for_a_file_and_a_pipe(self):
        big = self.file("big")
        with open(big, "r+b") as f:
            f.truncate(INPUT_MAX + 1 - len(b"VIQ a b\n"))  # sparse
        result = run("build", "a", "b", "-p", big, "-o", os.devnull)
        self.assertEqual((result.returncode, text(result.stderr)), (0, self.WARNING))
        with subprocess.Popen(["cat", big], stdout=subprocess.PIPE) as source:
            piped = subprocess.run(command("build", "a", "b", "-p", "-", "-o", os.devnull),
                                   stdin=source.stdout, stderr=subprocess.PIPE, env=ENVIRONMENT,
                                   timeout=300)
            source.stdout.close()
        self.assertEqual((piped.returncode, text(piped.stderr)), (0, self.WARNING))


def _is_sanitized(path):
    with open(path, "rb") as program:
        image = program.read()
    # AddressSanitizer and ThreadSanitizer both reserve more address space
    # at start than the limit allows.
    return b"__asan_init" in image or b"__tsan_init" in image


@unittest.skipIf(EMULATOR or _is_sanitized(VIQMSG),
                 "an address-space limit needs the program itself, unsanitized")
class AddressSpace(Workspace):
    def test_parse_within_a_small_address_space(self):
        # Blocks grow as the bytes come, none sized for the longest message.
        limit = 256 * 1024 * 1024
        result = run("parse", stdin=b"VIQ a b\n" + ALL_BYTES, preexec_fn=lambda: (
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))))
        self.assertEqual((result.returncode, result.stderr), (0, b""))


@unittest.skipUnless(IS_WINDOWS and EMULATOR, "needs Windows' command interpreter")
class WindowsNullDevice(Workspace):
    def test_output_to_nul_is_not_a_terminal(self):
        # cmd opens NUL for the redirection; _isatty() calls it a terminal.
        windows_path = "Z:" + os.path.abspath(VIQMSG).replace("/", "\\")
        for args in (["build", "a", "b"], ["parse", "--payload", "-"]):
            with self.subTest(args=args):
                result = subprocess.run(EMULATOR + ["cmd", "/c", windows_path] + args + [">", "NUL"],
                                        input=b"VIQ a b\n\x1b", stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=ENVIRONMENT, timeout=120)
                self.assertEqual((result.returncode, result.stderr), (0, b""))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + UNITTEST_ARGUMENTS, verbosity=2)
