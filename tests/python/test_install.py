# SPDX-License-Identifier: MIT
"""pip install ./python in a fresh virtual environment, with no package index
to reach, then the module against the installed library, as a user has it."""

import os
import shutil
import subprocess
import venv
from pathlib import Path


def test_pip_install_in_a_fresh_environment(request, tmp_path):
    source = Path(request.config.getoption("--source-dir"))
    prefix = Path(request.config.getoption("--prefix"))
    # A copy, so that nothing pip leaves behind lands in the source tree.
    shutil.copytree(source, tmp_path / "python")
    venv.EnvBuilder(with_pip=True).create(tmp_path / "env")
    python = tmp_path / "env" / "bin" / "python"
    env = {
        key: value
        for key, value in os.environ.items()
        if key not in ("VIQLIB_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH", "PIP_INDEX_URL")
    }
    env["PIP_NO_INDEX"] = "1"  # the build needs nothing from outside
    done = subprocess.run(
        [str(python), "-m", "pip", "install", "--disable-pip-version-check", "./python"],
        cwd=tmp_path, env=env, capture_output=True, text=True,
    )
    assert done.returncode == 0, done.stdout + done.stderr

    env["LD_LIBRARY_PATH"] = str(prefix / request.config.getoption("--libdir"))
    code = (
        "import pathlib, viqlib\n"
        "package = pathlib.Path(viqlib.__file__).parent\n"
        "print(package.parent.name, (package / 'py.typed').exists(), viqlib.__version__)\n"
        "print(viqlib.parse(viqlib.build('alpha', 'beta', b'\\x01\\x02\\x03')))\n"
    )
    done = subprocess.run(
        [str(python), "-c", code], cwd=tmp_path, env=env, capture_output=True, text=True
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "site-packages True " + request.config.getoption("--expect-version"),
        "Message(first=b'alpha', second=b'beta', payload=b'\\x01\\x02\\x03')",
    ]
