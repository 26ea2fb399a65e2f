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
import json
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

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
# them by the locale too.
ENVIRONMENT = dict(os.environ, LC_ALL="C.UTF-8")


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


def run(*args, stdin=b"", stdout=subprocess.PIPE, program=None, **options):
    return subprocess.run(EMULATOR + [program or VIQMSG] + list(args), input=stdin,
                          stdout=stdout, stderr=subprocess.PIPE, env=ENVIRONMENT, timeout=120,
                          **options)


def run_at_terminal(*args, stdin=b""):
    """Runs viqmsg with standard output on a pseudo-terminal; returns the
    result and what the terminal received, its CR LF made LF."""
    primary, secondary = pty.openpty()
    try:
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
            'first field:  ""', "second field: (none)", "payload:      0 bytes"])

    def test_parse_payload_file_replaces_the_dump(self):
        output = os.path.join(self.dir, "payload")
        result = run("parse", "--payload", output, stdin=b"VIQ a b\n" + ALL_BYTES)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read(output), ALL_BYTES)
        self.assertEqual(text(result.stdout).splitlines(), [
            'first field:  "a"', 'second field: "b"', "payload:      256 bytes"])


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
        self.assertEqual(set(document), {"first", "second", "payload_length", "payload"})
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
        self.assertEqual(document, {"first": "", "second": None, "payload_length": 0,
                                    "payload": ""})

    def test_payload_file_leaves_the_payload_member_out(self):
        output = os.path.join(self.dir, "payload")
        document = self.parse_json(b"VIQ a b\n\x00\x0a", "--payload", output)
        self.assertEqual(document, {"first": "a", "second": "b", "payload_length": 2})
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
                self.assertOneLineFailure(run(*args, stdin=self.MESSAGE, stdout=full),
                                          EXIT_OUTPUT, "cannot write", "standard output")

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
            (["build", "a", "b", "--first-hex", "41"], "needs the two fields"),
            (["build", "--first-hex", "41"], "needs the two fields"),
            (["build", "--first-hex", "414", "b"], "an odd number of hex digits"),
            (["build", "--first-hex", "4g", "b"], "not hex digits"),
            (["build", "a", "--second-hex", "4100"], "cannot hold the byte 00"),
            (["build", "a", "b", "--help=x"], "takes no value: '--help=x'"),
            (["build", "a", "b", "-hx"], "unknown option '-hx'"),
            (["parse", "--raw"], "--raw goes with --payload - alone"),
            (["build", "a", "b", "--json"], "unknown option '--json'"),
            (["parse", "one", "two"], "too many arguments"),
            (["parse", "-p", "x"], "unknown option '-p'"),
            (["parse", "--payload"], "missing the FILE after '--payload'"),
            (["parse", "--json", "--payload", "-"], "both write to standard output"),
        ]
        for args, complaint in cases:
            with self.subTest(args=args):
                self.assertFails(run(*args), EXIT_USAGE, complaint, "usage: viqmsg")

    def test_help_documents_every_exit_status(self):
        for args in (["--help"], ["-h"], ["build", "--help"], ["parse", "x", "-h"]):
            result = run(*args)
            self.assertEqual(result.returncode, 0, result.stderr)
            out = text(result.stdout)
            self.assertTrue(out.startswith("usage: viqmsg build FIRST SECOND"), out)
            for line in ("0  success", "2  usage error", "3  input error", "4  output error",
                         "5  NET_ERR_NOMEM", "6  NET_ERR_TOOLONG", "9  NET_ERR_NOLINE"):
                self.assertIn(line, out)

    def test_help_readme_and_manual_page_agree(self):
        # Every option and exit status the help names, the README and the
        # manual page name too, as do they the terminal and Windows rules.
        out = text(run("--help").stdout)
        tool = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                            "viqmsg")
        with open(os.path.join(tool, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        with open(os.path.join(tool, "viqmsg.1"), encoding="utf-8") as f:
            manual = re.sub(r"\\f[BIR]|\\", "", f.read())
        options = set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", out)) - {"-"}
        self.assertGreaterEqual(options, {"-p", "-o", "--payload", "--output", "--first-hex",
                                          "--second-hex", "--json", "--raw", "--help",
                                          "--version"})
        statuses = re.findall(r"^  (\d)  ", out, re.MULTILINE)
        self.assertEqual(statuses, ["0", "1", "2", "3", "4", "5", "6", "9"])
        for name, document in (("README.md", readme), ("viqmsg.1", manual)):
            with self.subTest(document=name):
                for option in options:
                    self.assertRegex(document, r"(?<![\w-])" + re.escape(option) + r"(?![\w-])")
                for status in statuses:
                    self.assertRegex(document, r"(\| |\.B )" + status + r"( \||\n)")
                for rule in ("GetConsoleMode", "UTF-16", "C1", "--raw", "NUL"):
                    self.assertIn(rule, document)

    def test_version(self):
        result = run("--version")
        self.assertEqual((result.returncode, text(result.stdout)), (0, f"viqmsg {VERSION}\n"))


class Terminal(Workspace):
    """Standard output on a pseudo-terminal. Under Wine it stands for the
    console: Wine gives the program a console over it, which GetConsoleMode()
    accepts."""

    def test_binary_to_a_terminal_needs_dash_o_dash(self):
        result, shown = run_at_terminal("build", "a", "b")
        self.assertFails(result, EXIT_USAGE, "refusing to write a binary message to a terminal")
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
                self.assertFails(result, EXIT_USAGE, "refusing to write a payload",
                                 "redirect standard output", "--raw")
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
        lines = text(run("parse", message).stdout).splitlines()[3:]
        self.assertEqual(len(lines), (len(payload) + 15) // 16)
        for number in (PIECE_SIZE // 16 - 1, PIECE_SIZE // 16, len(lines) - 1):
            offset = number * 16
            row = payload[offset:offset + 16]
            self.assertEqual(lines[number][:8], "%08x" % offset)
            self.assertEqual(lines[number][10:58].split(), ["%02x" % b for b in row])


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
