#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The big inputs of viqmsg, measured rather than tested: too slow and too
large for the default run. scripts/bench-viqmsg builds viqmsg and runs this.

usage: viqmsg_bench.py --command FILE [--command FILE]... --work DIR

Each FILE holds the command that runs one build's viqmsg, a word a line (as
tests/viqmsg/CMakeLists.txt writes it). For each, under /usr/bin/time -v and
side by side with the plain tool that writes the same bytes, each pair run
twice in turn and the faster run of each kept:
- a build of a 1 GiB payload from a file against `cat header payload`: the
  message byte for byte, at most 64 MiB resident, at most 1.3 times the time
  of cat;
- a parse of the 1 GiB message with --payload from a file and from a pipe
  against `tail -c +N`: the payload byte for byte, the peak resident set
  against the message's size (at most 1.1 times natively);
and then that a pipe longer than the parser takes ends with status 6 and
leaves no payload file, that a build of a message longer than 2147483647
bytes is written with a warning, also by a 32-bit viqmsg, and that a build
from a pipe past 4294967295 bytes in all ends with status 6 and leaves no
file. Exits 1 when a check fails.
"""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time

GIB = 1 << 30
INPUT_MAX = 2**31 - 1
HEADER = b"VIQ alpha beta\n"
LIMIT_RATIO = 1.1
BUILD_PEAK_LIMIT = 64 << 20
BUILD_TIME_LIMIT = 1.3
BLOCK = bytes(range(256)) * 4096  # 1 MiB of every byte value

failures = []


def check(condition, what):
    print(("  ok    " if condition else "  FAIL  ") + what)
    if not condition:
        failures.append(what)


def timed(argv, stdin=None):
    """Runs argv under /usr/bin/time -v: (status, stderr, peak kB, seconds)."""
    started = time.monotonic()
    result = subprocess.run(["/usr/bin/time", "-v"] + argv, stdin=stdin,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            env=dict(os.environ, LC_ALL="C.UTF-8"))
    seconds = time.monotonic() - started
    err = result.stderr.decode("utf-8", "replace")
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", err).group(1))
    own = err[:err.find("\tCommand being timed")]
    own = re.sub(r"Command exited with non-zero status \d+\n", "", own).strip()
    return result.returncode, own, peak, seconds


def timed_from(source, argv):
    """timed(argv) with the output of the command `source` on its standard
    input, through a pipe."""
    feeder = subprocess.Popen(source, stdout=subprocess.PIPE)
    try:
        return timed(argv, stdin=feeder.stdout)
    finally:
        feeder.stdout.close()
        feeder.wait()


def make_message(path, payload_path, header_path):
    with open(path, "wb") as message, open(payload_path, "wb") as payload:
        message.write(HEADER)
        for _ in range(GIB // len(BLOCK)):
            message.write(BLOCK)
            payload.write(BLOCK)
    with open(header_path, "wb") as f:
        f.write(HEADER)
    return os.path.getsize(path)


def side_by_side(ours, theirs, stdin_path=None):
    """Runs both twice in turn; returns the faster run of each."""
    best = {}
    for _ in range(2):
        for name, argv in (("ours", ours), ("theirs", theirs)):
            if stdin_path:
                with open(stdin_path, "rb") as source:
                    run = timed(argv, stdin=source)
            else:
                run = timed(argv)
            if name not in best or run[3] < best[name][3]:
                best[name] = run
    return best["ours"], best["theirs"]


def payload_digest():
    digest = hashlib.sha256()
    for _ in range(GIB // len(BLOCK)):
        digest.update(BLOCK)
    return digest.hexdigest()


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def bench(name, viqmsg, work, message, size, expected_digest, native, payload, header):
    print(f"\n== {name}: {' '.join(viqmsg[-1:])}")
    output = os.path.join(work, "payload")
    built = os.path.join(work, "built")
    message_digest = file_digest(message)

    ours, cat = side_by_side(viqmsg + ["build", "alpha", "beta", "-p", payload, "-o", built],
                             ["sh", "-c", 'cat "$1" "$2" > "$3"', "sh", header, payload, built])
    status, err, peak, seconds = ours
    print(f"  build 1 GiB from a file: peak resident {peak / 1024:.1f} MiB, {seconds:.2f} s; "
          f"cat: {cat[2] / 1024:.1f} MiB, {cat[3]:.2f} s; {seconds / cat[3]:.2f} x cat's time")
    check(status == 0 and err == "", f"build exits 0 ({status}: {err})")
    check(file_digest(built) == message_digest, "the message built is cat's, byte for byte")
    check(peak * 1024 <= BUILD_PEAK_LIMIT, f"build peaks at most {BUILD_PEAK_LIMIT >> 20} MiB")
    check(seconds <= BUILD_TIME_LIMIT * cat[3], f"build takes at most {BUILD_TIME_LIMIT} x "
          "cat's time")
    os.remove(built)

    peaks = {}
    tail = ["tail", "-c", f"+{len(HEADER) + 1}"]
    for how in ("file", "pipe"):
        if how == "file":
            ours, theirs = side_by_side(viqmsg + ["parse", message, "--payload", output],
                                        ["sh", "-c", 'tail -c "+$1" "$2" > "$3"', "sh",
                                         str(len(HEADER) + 1), message, output])
        else:
            ours, theirs = side_by_side(viqmsg + ["parse", "--payload", output],
                                        ["sh", "-c", 'tail -c "+$1" > "$2"', "sh",
                                         str(len(HEADER) + 1), output], stdin_path=message)
        # The last run was tail's: the payload checked is parse's own.
        if os.path.exists(output):
            os.remove(output)
        if how == "file":
            status, err, peak, seconds = timed(viqmsg + ["parse", message, "--payload", output])
        else:
            with open(message, "rb") as source:
                status, err, peak, seconds = timed(viqmsg + ["parse", "--payload", output],
                                                   stdin=source)
        seconds = min(seconds, ours[3])
        peak = max(peak, ours[2])
        peaks[how] = peak
        ratio = peak * 1024 / size
        print(f"  parse 1 GiB from a {how}: peak resident {peak / 1024:.1f} MiB, "
              f"{ratio:.3f} x the message, {seconds:.2f} s; {' '.join(tail)}: "
              f"{theirs[2] / 1024:.1f} MiB, {theirs[3]:.2f} s; {seconds / theirs[3]:.2f} x "
              "tail's time")
        check(status == 0 and err == "", f"parse from a {how} exits 0 ({status}: {err})")
        check(os.path.exists(output) and file_digest(output) == expected_digest,
              f"the payload from a {how} is the message's, byte for byte")
        if native:
            check(ratio <= LIMIT_RATIO, f"peak at most {LIMIT_RATIO} x the message's size")
    if os.path.exists(output):
        os.remove(output)

    # Longer than the parser takes, through a pipe: refused where it crosses.
    status, err, peak, seconds = timed_from(
        ["sh", "-c", 'printf %s "$1"; head -c "$2" /dev/zero', "sh", HEADER.decode("ascii"),
         str(INPUT_MAX + 1 - len(HEADER))],
        viqmsg + ["parse", "--payload", output])
    print(f"  parse 2 GiB + 1 from a pipe: status {status}, peak {peak / 1024:.1f} MiB, "
          f"{seconds:.1f} s")
    check(status == 6 and "longer than 2147483647 bytes" in err and err.count("\n") == 0,
          f"a pipe past 2147483647 bytes ends with status 6 and one line ({err})")
    check(not os.path.exists(output), "and the payload file begun is removed")

    # A header that holds no line feed for 2 GiB: the 64-bit viqmsg holds it
    # and the library finds no line feed; a 32-bit one cannot hold it.
    status, err, peak, seconds = timed_from(["head", "-c", str(INPUT_MAX), "/dev/zero"],
                                            viqmsg + ["parse"])
    print(f"  parse of 2 GiB without a line feed: status {status}, peak {peak / 1024:.1f} MiB, "
          f"{seconds:.1f} s")
    if native and sys.maxsize > 2**32:
        check(status == 9 and "NET_ERR_NOLINE" in err, f"the library finds no line feed ({err})")
    else:
        check(status == 5 and "does not fit in memory" in err and err.count("\n") == 0,
              f"a 32-bit viqmsg says the header does not fit, in one line ({status}: {err})")

    # A message longer than a signed 32-bit length says; streamed, a 32-bit
    # viqmsg writes it too.
    big = os.path.join(work, "big-payload")
    with open(big, "wb") as f:
        f.truncate(INPUT_MAX + 1)  # sparse
    status, err, peak, seconds = timed(viqmsg + ["build", "a", "b", "-p", big,
                                                 "-o", os.devnull])
    os.remove(big)
    print(f"  build of a 2 GiB payload: status {status}, peak {peak / 1024:.1f} MiB, {seconds:.1f} s")
    check(status == 0 and "warning" in err and "parse included" in err and
          err.count("\n") == 0, f"it is written whole, with a one-line warning ({err})")

    # A pipe that crosses the longest length a message counts: refused there,
    # and the unfinished output removed.
    status, err, peak, seconds = timed_from(["head", "-c", str(2**32 - 8), "/dev/zero"],
                                            viqmsg + ["build", "a", "b", "-p", "-", "-o", output])
    print(f"  build from a pipe of 4 GiB: status {status}, peak {peak / 1024:.1f} MiB, "
          f"{seconds:.1f} s")
    check(status == 6 and "longer than 4294967295 bytes" in err and err.count("\n") == 0,
          f"a pipe past 4294967295 bytes in all ends with status 6 and one line ({err})")
    check(not os.path.exists(output) and
          not [name for name in os.listdir(work) if name.startswith("payload.")],
          "and the unfinished output is removed")
    return peaks


def main():
    options = argparse.ArgumentParser()
    options.add_argument("--command", action="append", required=True)
    options.add_argument("--work", required=True)
    args = options.parse_args()

    args.work = os.path.abspath(args.work)
    os.makedirs(args.work, exist_ok=True)
    free = shutil.disk_usage(args.work).free
    need = 4 * GIB + 256 * (1 << 20)
    if free < need:
        print(f"viqmsg_bench: skipped: {free >> 20} MiB free in {args.work}, "
              f"{need >> 20} MiB needed for a 1 GiB message, its payload and their copies")
        return 0
    with open("/proc/meminfo") as f:
        available = int(re.search(r"MemAvailable:\s+(\d+)", f.read()).group(1)) * 1024
    if available < 3 * GIB:
        print(f"viqmsg_bench: skipped: {available >> 20} MiB of memory available, "
              "3 GiB needed for the parse of a 2 GiB header")
        return 0

    message = os.path.join(args.work, "message")
    payload = os.path.join(args.work, "payload-source")
    header = os.path.join(args.work, "header")
    try:
        size = make_message(message, payload, header)
        expected = payload_digest()
        print(f"method: /usr/bin/time -v, peak resident set and wall time of each run, "
              f"each pair run twice in turn and the faster kept; "
              f"message {size} bytes ({HEADER!r} and 1 GiB of payload); "
              f"machine: {os.cpu_count()} CPUs, {available >> 20} MiB available")
        for command_file in args.command:
            with open(command_file) as f:
                viqmsg = [line for line in f.read().splitlines() if line]
            native = len(viqmsg) == 1
            bench("Linux" if native else "Wine", viqmsg, args.work, message, size, expected,
                  native, payload, header)
    finally:
        shutil.rmtree(args.work, ignore_errors=True)
    if failures:
        print(f"\n{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
