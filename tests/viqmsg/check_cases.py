# SPDX-License-Identifier: MIT
"""Reads check_cases.txt, viqmsg check's table of cases, which the tool's
tests and the dissector's tests share."""

import os

PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_cases.txt")


def _message(spelled):
    """The bytes of the hex column: runs of hex digits, and XX*N for the
    byte XX N times."""
    message = b""
    for run in spelled.split():
        byte, times = run.split("*") if "*" in run else (run, "1")
        message += bytes.fromhex(byte) * int(times)
    return message


def load(path=PATH):
    """The cases as (message, [(offset, code), ...], what it is about)."""
    cases = []
    with open(path, encoding="utf-8") as table:
        for line in table:
            if not line.strip() or line.startswith("#"):
                continue
            spelled, findings, about = (column.strip() for column in line.split("|", 2))
            expected = [(int(offset), code) for offset, code in
                        (finding.split() for finding in findings.split(",") if finding.strip())]
            cases.append((_message(spelled), expected, about))
    return cases
