#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The one way the tests and the scripts run a Windows program: under Wine,
in a Wine prefix of its own for each Windows version, against a Wine server
that lives for the whole run.

usage: viq_wine.py run WINE ROOT ARCH VERSION PROGRAM [ARGUMENT...]
       viq_wine.py start WINE ROOT ARCH VERSION
       viq_wine.py stop WINE ROOT [VERSION]
       viq_wine.py retries ROOT [clear]

ROOT is the folder of a build's Wine prefixes, which only this launcher
lays out: ROOT/VERSION is the prefix of a Windows version, and
ROOT/retries.log lists Wine's own failures that were run once more. ARCH is
the prefix's WINEARCH: win32 for 32-bit Windows, win64 for 64-bit Windows
(which runs 64-bit programs, and 32-bit ones beside them).

run      runs PROGRAM with WINE (the wine program) reporting itself as
         VERSION (win2k, winxp, winxp64 or win2003) and exits with its
         status. The prefix is made on first use and kept; concurrent first
         uses wait for one another. No word of this command starts with a
         dash, so that it can be handed on as an emulator's words.
start    makes the prefix if need be and starts its server (the tests' setup).
stop     ends the server of VERSION's prefix, or of every prefix under ROOT,
         and every process Wine runs in them.
retries  says how many Wine failures were run once more, and which; with
         clear, forgets them instead.

Why a server of our own: Debian's wineserver ends as soon as the last
program of its prefix has ended (`-p0`). The next program, connecting at
that moment, reaches a server that is going away and Wine aborts it with
`wine client error:0: recvmsg: Connection reset by peer`; with few CPUs the
gaps between programs, and so the restarts, are many. The server started
here outlives any gap of a run by far, without living for ever; and it is
started, like the processes Wine keeps beside it (services.exe,
winedevice.exe, ...), with nothing of the caller's open, so that nobody
waiting for the end of a program's output waits for them.

A failure that only Wine itself can cause is run once more: Wine's own
`wine client error:` line, or Wine ended by a signal (a Windows program that
crashes does not end Wine by a signal: Wine reports the exception and exits
with a status). A run is repeated only if its input can be given again:
standard input is not a pipe, or the program never started. Each repetition
is appended to LOG. The program's own exit status is never a reason to run
it again, nor its output, unless a line of its standard error starts as
Wine's does.
"""

import datetime
import fcntl
import os
import select
import shutil
import signal
import stat
import subprocess
import sys

# Seconds the server stays after the last program of its prefix has ended:
# far longer than any pause between two programs of one run, short enough
# that a run stopped half-way leaves nothing behind for long.
SERVER_PERSISTENCE = 600

# What Wine prints, at the start of a line, when it loses its server.
# Thread 0: the program had not yet started.
CLIENT_ERROR = b"wine client error:"
CLIENT_ERROR_BEFORE_START = b"wine client error:0:"


ARCHES = ("win32", "win64")


def prefix_of(root, version):
    return os.path.join(root, version)


def retries_log(root):
    return os.path.join(root, "retries.log")


def wine_environment(prefix, arch=None):
    env = dict(os.environ)
    env["WINEPREFIX"] = prefix
    # A prefix keeps the architecture it was made with; only making one
    # needs to be told.
    if arch:
        env["WINEARCH"] = arch
    else:
        env.pop("WINEARCH", None)
    env["WINEDEBUG"] = "-all"
    # No Mono or Gecko: nothing here is .NET or HTML, and Wine would
    # otherwise offer to download them.
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def wineserver_of(wine):
    beside = os.path.join(os.path.dirname(wine), "wineserver")
    if os.path.dirname(wine) and os.access(beside, os.X_OK):
        return beside
    return shutil.which("wineserver") or "wineserver"


def detached(command, env, **kwargs):
    """Runs COMMAND in a session of its own with nothing of ours open:
    what it leaves running cannot hold a caller's pipe."""
    return subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          start_new_session=True, close_fds=True, **kwargs)


def make_prefix(wine, prefix, version, env):
    log_path = prefix + ".log"
    # What an interrupted first run left behind is not a prefix.
    shutil.rmtree(prefix, ignore_errors=True)
    with open(log_path, "wb") as log:
        for command in ([wine, "wineboot", "--init"],
                        [wine, "reg", "add", "HKCU\\Software\\Wine", "/v", "Version",
                         "/t", "REG_SZ", "/d", version, "/f"],
                        # The registry reaches the disk when the server
                        # ends: wait for that before the prefix counts.
                        [wineserver_of(wine), "-w"]):
            if subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=log,
                              stderr=log, close_fds=True).returncode != 0:
                with open(log_path, "r", errors="replace") as made:
                    sys.stderr.write("viq_wine: could not make the Wine prefix %s:\n%s"
                                     % (prefix, made.read()))
                return False
    return True


def ensure_server(wine, root, arch, version):
    """Makes the prefix on first use and starts its server unless one runs.
    Returns the environment for Wine, or None if the prefix cannot be made."""
    prefix = prefix_of(root, version)
    env = wine_environment(prefix, arch)
    os.makedirs(root, exist_ok=True)
    # A prefix made for the other architecture is made again.
    ready = os.path.join(prefix, ".viq-ready-%s-%s" % (arch, version))
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(ready):
            if not make_prefix(wine, prefix, version, env):
                return None
            open(ready, "w").close()
        # -pN, not -p N: the server reads a separate number as no option.
        # Status 2 means a server of this prefix runs already.
        started = detached([wineserver_of(wine), "-p%d" % SERVER_PERSISTENCE], env)
        if started.returncode == 0:
            # The first program of a new server starts the processes that
            # Wine keeps beside it, and they inherit what it has open: let
            # that be nothing.
            detached([wine, "cmd", "/c", "exit"], env)
        elif started.returncode != 2:
            sys.stderr.write("viq_wine: could not start the Wine server of %s (status %d)\n"
                             % (prefix, started.returncode))
            return None
    return env


def stop_servers(wine, root, version):
    if version:
        versions = [version]
    elif os.path.isdir(root):
        versions = sorted(name for name in os.listdir(root)
                          if os.path.isdir(prefix_of(root, name)))
    else:
        versions = []
    status = 0
    for version in versions:
        status = stop_server(wine, prefix_of(root, version)) or status
    return status


def stop_server(wine, prefix):
    env = wine_environment(prefix)
    if not os.path.isdir(prefix):
        return 0
    # Not while a server is being started.
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        # -k fails when no server runs, which is what is wanted here too.
        subprocess.run([wineserver_of(wine), "-k"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return subprocess.run([wineserver_of(wine), "-w"], env=env,
                              stdin=subprocess.DEVNULL).returncode


def run_once(command, env):
    """Runs COMMAND once, its standard error passed on as it comes. Returns
    its status (negative: the signal that ended it) and the lines of
    standard error that start with Wine's client error."""
    child = subprocess.Popen(command, env=env, stderr=subprocess.PIPE, close_fds=True)
    error = child.stderr.fileno()
    ended = os.pidfd_open(child.pid)
    wine_errors = []
    line = b""

    def relay(data):
        nonlocal line
        os.write(2, data)
        line += data
        *complete, line = line.split(b"\n")
        wine_errors.extend(l for l in complete if l.startswith(CLIENT_ERROR))
        # Only how the unfinished line starts matters.
        line = line[:len(CLIENT_ERROR)]

    # Until Wine has ended, and then only what it wrote: a process it left
    # running may hold the pipe open for minutes.
    open_pipe = True
    while open_pipe:
        readable, _, _ = select.select([error, ended], [], [])
        if error in readable:
            data = os.read(error, 65536)
            if data:
                relay(data)
            else:
                open_pipe = False
        elif ended in readable:
            os.set_blocking(error, False)
            try:
                while data := os.read(error, 65536):
                    relay(data)
            except BlockingIOError:
                pass
            open_pipe = False
    if line.startswith(CLIENT_ERROR):
        wine_errors.append(line)
    os.close(ended)
    child.stderr.close()
    return child.wait(), wine_errors


def input_can_be_given_again():
    try:
        mode = os.fstat(0).st_mode
    except OSError:
        return True
    return not (stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode))


def rewind_input(offset):
    if offset is not None:
        os.lseek(0, offset, os.SEEK_SET)


def input_offset():
    try:
        if stat.S_ISREG(os.fstat(0).st_mode):
            return os.lseek(0, 0, os.SEEK_CUR)
    except OSError:
        pass
    return None


def wine_failure(status, wine_errors):
    """What makes this run a failure of Wine itself, or None."""
    if status < 0:
        return "Wine ended by signal %s" % signal.Signals(-status).name
    if status != 0 and wine_errors:
        return wine_errors[0].decode("utf-8", "replace").strip()
    return None


def report_retries(root, clear):
    log = retries_log(root)
    if clear:
        if os.path.exists(log):
            os.remove(log)
        return 0
    lines = []
    if os.path.exists(log):
        with open(log, errors="replace") as retries:
            lines = retries.read().splitlines()
    print("Wine failures run once more: %d" % len(lines))
    for line in lines:
        print("  " + line)
    return 0


def run(wine, root, arch, version, command):
    env = ensure_server(wine, root, arch, version)
    if env is None:
        return 1
    offset = input_offset()
    status, wine_errors = run_once([wine] + command, env)
    failure = wine_failure(status, wine_errors)
    if failure:
        before_start = any(e.startswith(CLIENT_ERROR_BEFORE_START) for e in wine_errors)
        if before_start or input_can_be_given_again():
            sys.stderr.write("viq_wine: %s; running %s once more\n" % (failure, command[0]))
            stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
            with open(retries_log(root), "a") as retries:
                retries.write("%s %s %s: %s\n" % (stamp, version, " ".join(command), failure))
            rewind_input(offset)
            status, _ = run_once([wine] + command, env)
        else:
            sys.stderr.write("viq_wine: %s; not run again, since its standard input "
                             "was a pipe\n" % failure)
    # As a shell reports a program that a signal ended.
    return 128 - status if status < 0 else status


def usage():
    sys.stderr.write(__doc__[__doc__.index("usage:"):__doc__.index("ROOT is")])
    return 2


def main():
    arguments = sys.argv[1:]
    # The fewest and the most words of each action, PROGRAM included for run.
    counts = {"run": (6, None), "start": (5, 5), "stop": (3, 4), "retries": (2, 3)}
    action = arguments[0] if arguments else None
    if action not in counts:
        return usage()
    fewest, most = counts[action]
    if len(arguments) < fewest or (most and len(arguments) > most):
        return usage()
    if action == "retries":
        if arguments[2:] not in ([], ["clear"]):
            return usage()
        return report_retries(os.path.abspath(arguments[1]), arguments[2:] == ["clear"])
    wine, root = arguments[1], os.path.abspath(arguments[2])
    if action in ("run", "start") and arguments[3] not in ARCHES:
        sys.stderr.write("viq_wine: ARCH is win32 or win64, not '%s'\n" % arguments[3])
        return 2
    try:
        if action == "stop":
            return stop_servers(wine, root, arguments[3] if len(arguments) > 3 else None)
        if action == "start":
            return 0 if ensure_server(wine, root, arguments[3], arguments[4]) else 1
        return run(wine, root, arguments[3], arguments[4], arguments[5:])
    except FileNotFoundError as missing:
        sys.stderr.write("viq_wine: %s: %s; Debian has Wine in the packages wine, "
                         "wine32:i386 and wine64 (scripts/test installs them)\n"
                         % (missing.filename, missing.strerror))
        return 127


if __name__ == "__main__":
    sys.exit(main())
