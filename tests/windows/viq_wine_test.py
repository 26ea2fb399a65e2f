#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Wine launcher (cmake/viq_wine.py) against a stand-in for Wine: which
failures it runs once more, which it leaves as they are, that what Wine
leaves running cannot keep it waiting, and the prefixes it lays out under
the one root its callers name.

usage: viq_wine_test.py PATH_OF_VIQ_WINE_PY [unittest arguments]
"""

import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import unittest

LAUNCHER = os.path.abspath(sys.argv[1])

# Wine as far as the launcher sees it: the program name says how this run
# ends; a name ending in "-once" fails only on its first run. Every run of a
# program is noted in runs.txt, with the WINEARCH it was given; every prefix
# made, in made.txt.
FAKE_WINE = textwrap.dedent("""\
    import os, signal, subprocess, sys
    state = os.environ["FAKE_WINE_STATE"]
    program = sys.argv[1]
    if program == "wineboot":
        os.makedirs(os.environ["WINEPREFIX"])
        with open(os.path.join(state, "made.txt"), "a") as made:
            made.write("%s %s\\n" % (os.environ["WINEPREFIX"], os.environ.get("WINEARCH")))
    if program in ("wineboot", "reg", "cmd"):
        sys.exit(0)
    with open(os.path.join(state, "runs.txt"), "a") as runs:
        runs.write("%s %s\\n" % (program, os.environ.get("WINEARCH")))
    first = program.endswith("-once")
    if first:
        marker = os.path.join(state, program)
        first = not os.path.exists(marker)
        open(marker, "w").close()
    how = program[:-len("-once")] if program.endswith("-once") else program
    if how == "ok" or (program.endswith("-once") and not first):
        sys.stdout.write("program output\\n")
        sys.stderr.write("program diagnostics\\n")
        sys.exit(0)
    if how == "own-failure":
        sys.stderr.write("FAILED: the program's own check\\n")
        sys.exit(1)
    if how == "own-status-139":
        sys.exit(139)
    if how == "prints-wine-words":
        sys.stderr.write("the text wine client error: inside a line\\n")
        sys.exit(1)
    if how == "client-error-at-start":
        sys.stderr.write("wine client error:0: recvmsg: Connection reset by peer\\n")
        sys.exit(1)
    if how == "client-error-while-running":
        sys.stdout.write("half of the output\\n")
        sys.stderr.write("wine client error:2c: write: Bad file descriptor\\n")
        sys.exit(1)
    if how == "segv":
        sys.stdout.flush()
        os.kill(os.getpid(), signal.SIGSEGV)
    if how == "leaves-a-process":
        # As Wine's own processes do: keep standard error open (the others
        # on /dev/null) and outlive the run.
        holder = subprocess.Popen(["sleep", "120"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL)
        with open(os.path.join(state, "holder.pid"), "w") as pid:
            pid.write(str(holder.pid))
        sys.stderr.write("program diagnostics\\n")
        sys.exit(0)
    sys.exit(99)
    """)


class Launcher(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="viq-wine-test-")
        self.dir = self._dir.name
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)
        self.wine = os.path.join(self.bin, "wine")
        with open(self.wine, "w") as wine:
            wine.write("#!%s\n%s" % (sys.executable, FAKE_WINE))
        # A server runs already (status 2), except for -k and -w.
        with open(os.path.join(self.bin, "wineserver"), "w") as server:
            server.write('#!/bin/sh\ncase "$1" in -p*) exit 2;; esac\nexit 0\n')
        for program in ("wine", "wineserver"):
            os.chmod(os.path.join(self.bin, program), 0o755)
        self.root = os.path.join(self.dir, "wine")
        self.log = os.path.join(self.root, "retries.log")
        self.env = dict(os.environ, FAKE_WINE_STATE=self.dir)

    def tearDown(self):
        holder = os.path.join(self.dir, "holder.pid")
        if os.path.exists(holder):
            with open(holder) as pid:
                try:
                    os.kill(int(pid.read()), signal.SIGKILL)
                except ProcessLookupError:
                    pass
        self._dir.cleanup()

    def launch(self, *words, stdin=subprocess.DEVNULL):
        return subprocess.run(
            [sys.executable, LAUNCHER] + list(words),
            env=self.env, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            # Not a measurement: a launcher that waits for what Wine left
            # running would otherwise wait for ever.
            timeout=60)

    def run_program(self, program, stdin=subprocess.DEVNULL, arch="win32", version="winxp"):
        return self.launch("run", self.wine, self.root, arch, version, program, "an argument",
                           stdin=stdin)

    def runs(self):
        with open(os.path.join(self.dir, "runs.txt")) as runs:
            return [line.split()[0] for line in runs]

    def made(self):
        path = os.path.join(self.dir, "made.txt")
        if not os.path.exists(path):
            return []
        with open(path) as made:
            return [tuple(line.split()) for line in made]

    def retries(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as log:
            return log.read().splitlines()

    def test_program_output_and_status_pass_through(self):
        ran = self.run_program("ok")
        self.assertEqual((ran.returncode, ran.stdout, ran.stderr),
                         (0, b"program output\n", b"program diagnostics\n"))
        self.assertEqual(self.runs(), ["ok"])
        self.assertEqual(self.made(), [(os.path.join(self.root, "winxp"), "win32")])

    def test_programs_own_failures_are_not_run_again(self):
        for program, status in (("own-failure", 1), ("own-status-139", 139),
                                ("prints-wine-words", 1)):
            with self.subTest(program=program):
                ran = self.run_program(program)
                self.assertEqual(ran.returncode, status)
                self.assertEqual(self.runs().count(program), 1)
        self.assertIn(b"FAILED: the program's own check", self.run_program("own-failure").stderr)
        self.assertEqual(self.retries(), [])

    def test_wine_failures_run_once_more_and_are_logged(self):
        for program in ("client-error-at-start-once", "segv-once"):
            with self.subTest(program=program):
                ran = self.run_program(program)
                self.assertEqual(ran.returncode, 0, ran.stderr)
                self.assertEqual(self.runs().count(program), 2)
                self.assertIn(b"running " + program.encode() + b" once more", ran.stderr)
        retries = self.retries()
        self.assertEqual(len(retries), 2)
        self.assertIn("winxp client-error-at-start-once an argument: wine client error:0:",
                      retries[0])
        self.assertIn("Wine ended by signal SIGSEGV", retries[1])

    def test_only_once(self):
        ran = self.run_program("segv")
        self.assertEqual(ran.returncode, 128 + signal.SIGSEGV)
        self.assertEqual(self.runs(), ["segv", "segv"])
        self.assertEqual(len(self.retries()), 1)

    def test_input_from_a_pipe_is_not_given_twice(self):
        # Unless the program never started, it may have read its input.
        for program, runs, status in (("segv-once", 1, 128 + signal.SIGSEGV),
                                      ("client-error-while-running-once", 1, 1),
                                      ("client-error-at-start-once", 2, 0)):
            with self.subTest(program=program):
                ran = self.run_program(program, stdin=subprocess.PIPE)
                self.assertEqual(ran.returncode, status)
                self.assertEqual(self.runs().count(program), runs)
        self.assertEqual(len(self.retries()), 1)

    def test_one_prefix_a_version_and_architecture_under_the_root(self):
        for arch, version in (("win32", "winxp"), ("win32", "winxp"), ("win64", "winxp64"),
                              ("win64", "win2003"), ("win32", "win2003")):
            self.assertEqual(self.run_program("ok", arch=arch, version=version).returncode, 0)
        # The second winxp run reuses its prefix; win2003 made for win64 is
        # no prefix for a win32 program, so it is made again.
        self.assertEqual(self.made(), [(os.path.join(self.root, version), arch) for arch, version in
                                       (("win32", "winxp"), ("win64", "winxp64"),
                                        ("win64", "win2003"), ("win32", "win2003"))])
        with open(os.path.join(self.dir, "runs.txt")) as runs:
            self.assertEqual([line.split()[1] for line in runs],
                             ["win32", "win32", "win64", "win64", "win32"])

    def test_retries_are_reported_and_cleared_by_root(self):
        self.run_program("segv-once")
        self.run_program("client-error-at-start-once", arch="win64", version="winxp64")
        report = self.launch("retries", self.root)
        lines = report.stdout.decode().splitlines()
        self.assertEqual(lines[0], "Wine failures run once more: 2")
        self.assertIn("winxp segv-once an argument: Wine ended by signal SIGSEGV", lines[1])
        self.assertIn("winxp64 client-error-at-start-once", lines[2])
        self.assertEqual(self.launch("retries", self.root, "clear").returncode, 0)
        self.assertEqual(self.launch("retries", self.root).stdout,
                         b"Wine failures run once more: 0\n")

    def test_misused_words_are_refused(self):
        for words in (["run", self.wine, self.root, "win16", "winxp", "ok"],
                      ["run", self.wine, self.root, "win32", "winxp"],
                      ["start", self.wine, self.root, "win32"],
                      ["retries", self.root, "everything"],
                      ["launch"]):
            with self.subTest(words=words):
                self.assertEqual(self.launch(*words).returncode, 2)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "runs.txt")))

    def test_a_process_left_running_does_not_hold_the_launcher(self):
        ran = self.run_program("leaves-a-process")
        self.assertEqual((ran.returncode, ran.stderr), (0, b"program diagnostics\n"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
