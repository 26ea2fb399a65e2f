# SPDX-License-Identifier: MIT
"""What the Python module's tests share: the library they run against, the
C tests' table of parse cases and the rules' model (both from
viq_python_cases), the fuzz corpus, and, with --counting, the test
companion's hooks.

The module is imported with VIQLIB_LIBRARY set by the test's command. With
--counting that names the codec over the test companion
(counting_codec.cpp): every test then runs in a fresh companion, and ends
with no block of it left live.
"""

import ctypes
import json
import os
import subprocess
from pathlib import Path

import pytest
from hypothesis import HealthCheck, settings

# No timing in the tests; the same examples on every run, stored nowhere.
settings.register_profile(
    "viq",
    deadline=None,
    derandomize=True,
    database=None,
    max_examples=300,
    suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow],
)
settings.load_profile("viq")

TRIMS = {"real": 0, "spaces": 1, "none": 2}


def pytest_addoption(parser):
    group = parser.getgroup("viqlib")
    group.addoption("--cases", required=True, help="the viq_python_cases program")
    group.addoption("--corpus", action="append", default=[], help="a folder of fuzz inputs")
    group.addoption("--counting", action="store_true", help="VIQLIB_LIBRARY is the counting codec")
    group.addoption("--prefix", help="where the build is installed (loading, pip)")
    group.addoption("--libdir", default="lib",
                    help="the libraries' folder under --prefix (lib/<triplet> on Debian)")
    group.addoption("--expect-version", help="the project's version")
    group.addoption("--readme", help="README.md, whose Python section is run")
    group.addoption("--source-dir", help="the python/ folder")


class Companion:
    """The test companion behind the counting codec."""

    def __init__(self, path):
        hooks = ctypes.CDLL(path)
        self._begin = hooks.viq_test_begin
        self._begin.argtypes = [ctypes.c_int]
        self._end = hooks.viq_test_end
        self._live = hooks.viq_test_live_blocks
        self._live.restype = ctypes.c_size_t
        self._allocations = hooks.viq_test_allocations
        self._fail = hooks.viq_test_fail_allocation
        self._fail.argtypes = [ctypes.c_int]

    def begin(self, trim="real"):
        self._begin(TRIMS[trim])

    def end(self):
        self._end()

    def live_blocks(self):
        return self._live()

    def allocations(self):
        return self._allocations()

    def fail_allocation(self, nth):
        self._fail(nth)


@pytest.fixture(scope="session")
def companion_hooks(request):
    if not request.config.getoption("--counting"):
        return None
    return Companion(os.environ["VIQLIB_LIBRARY"])


@pytest.fixture(autouse=True)
def companion(companion_hooks):
    """The test companion of this test, None against the shipped library.
    No block may be left live when the test ends."""
    if companion_hooks is None:
        yield None
        return
    companion_hooks.begin()
    try:
        yield companion_hooks
        assert companion_hooks.live_blocks() == 0, "blocks left live"
    finally:
        companion_hooks.end()


@pytest.fixture
def counting(companion):
    if companion is None:
        pytest.skip("needs the counting codec (--counting)")
    return companion


def _unhex(value):
    return None if value is None else bytes.fromhex(value)


class Model:
    """The rules' model of the C tests (tests/support/model.h), asked through
    viq_python_cases model."""

    def __init__(self, program):
        self._process = subprocess.Popen(
            [program, "model"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True
        )

    def _ask(self, verb, *words):
        line = " ".join([verb] + [word.hex() or "-" for word in words])
        self._process.stdin.write(line + "\n")
        self._process.stdin.flush()
        return json.loads(self._process.stdout.readline())

    @staticmethod
    def _reading(answer):
        if answer is None:
            return None
        return {key: _unhex(answer[key]) if key != "has_line" else answer[key] for key in answer}

    def build(self, first, second, payload):
        """(the message the builder writes or None when it refuses, what the
        reader makes of it, what the round-trip rule promises or None)"""
        answer = self._ask("build", first, second, payload)
        return (
            _unhex(answer["built"]),
            self._reading(answer["reading"]),
            self._reading(answer["promise"]),
        )

    def read(self, message):
        return self._reading(self._ask("read", message))

    def close(self):
        self._process.stdin.close()
        self._process.wait()


@pytest.fixture(scope="session")
def model(request):
    model = Model(request.config.getoption("--cases"))
    yield model
    model.close()


@pytest.fixture(scope="session")
def corpus(request):
    files = []
    for folder in request.config.getoption("--corpus"):
        files += sorted(path for path in Path(folder).iterdir() if path.is_file())
    assert files, "no corpus files"
    return files


def pytest_generate_tests(metafunc):
    # One test a row of the C table, named as the row is.
    if "parse_case" in metafunc.fixturenames:
        out = subprocess.run(
            [metafunc.config.getoption("--cases"), "table"], check=True, capture_output=True
        ).stdout
        rows = json.loads(out)
        for row in rows:
            for key in ("message", "second", "first", "payload"):
                row[key] = _unhex(row[key])
        metafunc.parametrize("parse_case", rows, ids=[row["what"] for row in rows])
