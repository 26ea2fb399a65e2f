#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The door to Wine (cmake/viq_wine.py) against a stand-in for Wine: which
failures it runs once more, which it leaves as they are, and that what Wine
leaves running cannot keep it waiting.

usage: viq_wine_test.py PATH_OF_VIQ_WINE_PY [unittest arguments]
"""

import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import unittest

DOOR = os.path.abspath(sys.argv[1])

# Wine as far as the door sees it: the program name says how this run ends;
# a name ending in "-once" fails only on its first run. Every run of a
# program is noted in runs.txt.
FAKE_WINE = textwrap.dedent("""\
    import os, signal, subprocess, sys
    state = os.environ["FAKE_WINE_STATE"]
    program = sys.argv[1]
    if program == "wineboot":
        os.makedirs(os.environ["WINEPREFIX"])
    if program in ("wineboot", "reg", "cmd"):
        sys.exit(0)
    with open(os.path.join(state, "runs.txt"), "a") as runs:
        runs.write(program + "\\n")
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


class Door(unittest.TestCase):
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
        self.log = os.path.join(self.dir, "retries.log")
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

    def run_door(self, program, stdin=subprocess.DEVNULL):
        door = subprocess.run(
            [sys.executable, DOOR, "run", self.wine, os.path.join(self.dir, "prefix"),
             "winxp", self.log, program, "an argument"],
            env=self.env, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            # Not a measurement: a door that waits for what Wine left running
            # would otherwise wait for ever.
            timeout=60)
        return door

    def runs(self):
        with open(os.path.join(self.dir, "runs.txt")) as runs:
            return runs.read().split()

    def retries(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as log:
            return log.read().splitlines()

    def test_program_output_and_status_pass_through(self):
        door = self.run_door("ok")
        self.assertEqual((door.returncode, door.stdout, door.stderr),
                         (0, b"program output\n", b"program diagnostics\n"))
        self.assertEqual(self.runs(), ["ok"])
        self.assertTrue(os.path.exists(os.path.join(self.dir, "prefix", ".viq-ready-winxp")))

    def test_programs_own_failures_are_not_run_again(self):
        for program, status in (("own-failure", 1), ("own-status-139", 139),
                                ("prints-wine-words", 1)):
            with self.subTest(program=program):
                door = self.run_door(program)
                self.assertEqual(door.returncode, status)
                self.assertEqual(self.runs().count(program), 1)
        self.assertIn(b"FAILED: the program's own check", self.run_door("own-failure").stderr)
        self.assertEqual(self.retries(), [])

    def test_wine_failures_run_once_more_and_are_logged(self):
        for program in ("client-error-at-start-once", "segv-once"):
            with self.subTest(program=program):
                door = self.run_door(program)
                self.assertEqual(door.returncode, 0, door.stderr)
                self.assertEqual(self.runs().count(program), 2)
                self.assertIn(b"running " + program.encode() + b" once more", door.stderr)
        retries = self.retries()
        self.assertEqual(len(retries), 2)
        self.assertIn("winxp client-error-at-start-once an argument: wine client error:0:",
                      retries[0])
        self.assertIn("Wine ended by signal SIGSEGV", retries[1])

    def test_only_once(self):
        door = self.run_door("segv")
        self.assertEqual(door.returncode, 128 + signal.SIGSEGV)
        self.assertEqual(self.runs(), ["segv", "segv"])
        self.assertEqual(len(self.retries()), 1)

    def test_input_from_a_pipe_is_not_given_twice(self):
        # Unless the program never started, it may have read its input.
        for program, runs, status in (("segv-once", 1, 128 + signal.SIGSEGV),
                                      ("client-error-while-running-once", 1, 1),
                                      ("client-error-at-start-once", 2, 0)):
            with self.subTest(program=program):
                door = self.run_door(program, stdin=subprocess.PIPE)
                self.assertEqual(door.returncode, status)
                self.assertEqual(self.runs().count(program), runs)
        self.assertEqual(len(self.retries()), 1)

    def test_a_process_left_running_does_not_hold_the_door(self):
        door = self.run_door("leaves-a-process")
        self.assertEqual((door.returncode, door.stderr), (0, b"program diagnostics\n"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
