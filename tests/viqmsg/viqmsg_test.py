#!/usr/bin/env python3
"""Drives viqmsg through its real process: arguments, standard streams,
files and exit statuses, as a person or a script meets them.

usage: viqmsg_test.py --viqmsg PATH --expect-version VERSION
                      [--emulator WORD]... [unittest arguments]

With --emulator (Wine for a Windows build, say) every run of viqmsg goes
through that command; checks that need a POSIX terminal or a 64-bit address
space are then skipped.
"""

import argparse
import base64
import json
import os
import subprocess
import sys
import tempfile
import unittest

INPUT_MAX = 2**31 - 1  # the parser takes a 32-bit signed length

# Exit statuses as `viqmsg --help` and the README document them.
EXIT_OK = 0
EXIT_USAGE = 2
EXIT_INPUT = 3
EXIT_OUTPUT = 4
EXIT_TOOLONG = 6
EXIT_NOLINE = 9

ALL_BYTES = bytes(range(256))

# Read before the test classes are defined, since their skip conditions
# depend on the emulator.
_options = argparse.ArgumentParser(add_help=False)
_options.add_argument("--viqmsg", required=True)
_options.add_argument("--expect-version", required=True)
_options.add_argument("--emulator", action="append", default=[])
OPTIONS, UNITTEST_ARGUMENTS = _options.parse_known_args()
VIQMSG = OPTIONS.viqmsg
VERSION = OPTIONS.expect_version
EMULATOR = OPTIONS.emulator


def _is_64_bit_elf(path):
    with open(path, "rb") as program:
        header = program.read(5)
    return header[:4] == b"\x7fELF" and header[4] == 2  # EI_CLASS: ELFCLASS64


# The Windows build under Wine and a Linux -m32 build alike.
IS_32_BIT = bool(EMULATOR) or not _is_64_bit_elf(VIQMSG)


def command(*args):
    return EMULATOR + [VIQMSG] + list(args)


def run(*args, stdin=b"", stdout=subprocess.PIPE):
    return subprocess.run(command(*args), input=stdin, stdout=stdout,
                          stderr=subprocess.PIPE, timeout=120)


def text(output):
    """Text that viqmsg printed, with Windows line ends made plain."""
    return output.replace(b"\r\n", b"\n").decode("ascii")


def build_then_parse(build_args, parse_args, payload=b""):
    """`viqmsg build ... | viqmsg parse ...` through a real pipe."""
    builder = subprocess.Popen(command("build", *build_args), stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    parser = subprocess.Popen(command("parse", *parse_args), stdin=builder.stdout,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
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
        self.assertEqual(result.stdout, b"")
        for word in words:
            self.assertIn(word, err)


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
        result = run("parse", stdin=b'VIQ a "q" \\ \t\x01\xe9 last\n')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(text(result.stdout).splitlines()[:2], [
            r'first field:  "a \"q\" \\ \t\x01\xe9"',
            'second field: "last"',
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

    def test_field_bytes_come_back_through_latin_1(self):
        # Every byte that may stand inside a first field: all but NUL and
        # line feed, and none that trimming would take off its ends.
        inner = bytes(b for b in range(1, 256) if b != 0x0a)
        document = self.parse_json(b"VIQ <" + inner + b"> last\n")
        self.assertEqual(document["first"].encode("latin-1"), b"<" + inner + b">")
        self.assertEqual(document["second"], "last")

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

    def test_input_file_larger_than_the_parser_takes_is_refused(self):
        big = self.file("big")
        with open(big, "r+b") as f:
            f.truncate(INPUT_MAX + 1)  # sparse: no disk space, and never read
        for args in (["parse", big], ["build", "a", "b", "-p", big]):
            self.assertFails(run(*args), EXIT_INPUT, big, "larger than 2147483647 bytes")

    def test_unwritable_output(self):
        output = os.path.join(self.dir, "no-such-folder", "message")
        self.assertFails(run("build", "a", "b", "-o", output), EXIT_OUTPUT, "cannot open",
                         output)
        self.assertFails(run("parse", "--payload", output, stdin=b"VIQ a b\n\x01"),
                         EXIT_OUTPUT, "cannot open", output)

    @unittest.skipUnless(os.path.exists("/dev/full") and not EMULATOR, "needs /dev/full")
    def test_full_output_device(self):
        result = run("build", "a", "b", "-o", "/dev/full")
        self.assertEqual(result.returncode, EXIT_OUTPUT, result.stderr)
        self.assertIn("cannot write", text(result.stderr))


@unittest.skipIf(IS_32_BIT, "a 32-bit viqmsg cannot hold 2 GiB: it reports that it is out of memory")
class LargeStreams(Workspace):
    """Standard input has no size to look at: viqmsg has to read it up to the
    limit. Each case holds 2 GiB in memory for a few seconds, so it runs only
    for a native, 64-bit viqmsg."""

    def stream_zeros(self, count):
        with subprocess.Popen(["head", "-c", str(count), "/dev/zero"],
                              stdout=subprocess.PIPE) as source:
            parser = subprocess.Popen(command("parse"), stdin=source.stdout,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            source.stdout.close()  # so that head stops if viqmsg stops reading
            out, err = parser.communicate(timeout=300)
        return subprocess.CompletedProcess(parser.args, parser.returncode, out, err)

    def test_input_of_the_largest_length_is_read_whole(self):
        self.assertFails(self.stream_zeros(INPUT_MAX), EXIT_NOLINE, "NET_ERR_NOLINE",
                         "2147483647 bytes of standard input")

    def test_one_byte_more_is_refused(self):
        self.assertFails(self.stream_zeros(INPUT_MAX + 1), EXIT_INPUT, "standard input",
                         "larger than 2147483647 bytes")


class Usage(Workspace):
    def test_usage_errors(self):
        cases = [
            ([], "no command"),
            (["frobnicate"], "unknown command"),
            (["build"], "needs the two fields"),
            (["build", "a"], "needs the two fields"),
            (["build", "a", "b", "c"], "too many arguments"),
            (["build", "a", "b", "-p"], "missing the FILE after '-p'"),
            (["build", "a", "b", "-o"], "missing the FILE after '-o'"),
            (["build", "a", "b", "-p", "x", "--payload", "y"], "payload given twice"),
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

    def test_version(self):
        result = run("--version")
        self.assertEqual((result.returncode, text(result.stdout)), (0, f"viqmsg {VERSION}\n"))

    @unittest.skipIf(os.name != "posix" or EMULATOR, "needs a POSIX terminal")
    def test_binary_to_a_terminal_needs_dash_o_dash(self):
        import pty

        for args, expected in ((["build", "a", "b"], None), (["build", "a", "b", "-o", "-"],
                                                              b"VIQ a b\n")):
            primary, secondary = pty.openpty()
            try:
                result = run(*args, stdout=secondary)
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
            if expected is None:
                self.assertEqual(result.returncode, EXIT_USAGE)
                self.assertIn("refusing to write a binary message to a terminal",
                              text(result.stderr))
                self.assertEqual(shown, b"")
            else:
                self.assertEqual(result.returncode, 0, result.stderr)
                # The terminal shows the line feed as CR LF.
                self.assertEqual(shown.replace(b"\r\n", b"\n"), expected)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + UNITTEST_ARGUMENTS, verbosity=2)
