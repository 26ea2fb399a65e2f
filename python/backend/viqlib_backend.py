# SPDX-License-Identifier: MIT
"""A build backend (PEP 517, PEP 660) for the viqlib module, standard library
alone, so that pip needs to fetch nothing to install it.

The wheel holds the files of viqlib/ and the metadata: the name, summary
and Python requirement from pyproject.toml's [project] table, the version
from viqlib/__init__.py. Entries are sorted and dated SOURCE_DATE_EPOCH (or
1980-01-01), so the same tree gives the same wheel.
"""

import base64
import gzip
import hashlib
import io
import os
import re
import tarfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = "viqlib"


def _text(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as file:
        return file.read()


def project():
    """The metadata of the project table that the wheel needs, and the
    version. pyproject.toml keeps these as one-line strings, which is all
    that is read here (tomllib comes only with Python 3.11)."""
    table = {}
    section = None
    for line in _text("pyproject.toml").splitlines():
        header = re.match(r"^\[(.+)\]\s*$", line)
        if header:
            section = header.group(1)
            continue
        pair = re.match(r'^([A-Za-z][\w-]*) = "([^"\\]*)"\s*$', line)
        if section == "project" and pair:
            table[pair.group(1)] = pair.group(2)
    version = re.search(r'^__version__ = "([^"]+)"$', _text(PACKAGE + "/__init__.py"), re.M)
    table["version"] = version.group(1)
    return table


def _metadata():
    meta = project()
    return (
        "Metadata-Version: 2.1\n"
        "Name: {name}\n"
        "Version: {version}\n"
        "Summary: {description}\n"
        "License: MIT\n"
        "Requires-Python: {requires-python}\n"
    ).format(**meta)


def _date():
    stamp = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
    return time.gmtime(max(stamp, 315532800))[:6]


def _package_files():
    folder = os.path.join(ROOT, PACKAGE)
    names = sorted(
        name for name in os.listdir(folder) if name.endswith(".py") or name == "py.typed"
    )
    return [(PACKAGE + "/" + name, os.path.join(folder, name)) for name in names]


def _digest(data):
    return base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def _wheel(directory, entries):
    """Writes the wheel of `entries`, (name in the wheel, bytes) pairs, with
    its dist-info; returns its file name."""
    meta = project()
    dist_info = "{}-{}.dist-info".format(meta["name"], meta["version"])
    entries = list(entries) + [
        (dist_info + "/METADATA", _metadata().encode()),
        (
            dist_info + "/WHEEL",
            b"Wheel-Version: 1.0\nGenerator: viqlib_backend\n"
            b"Root-Is-Purelib: true\nTag: py3-none-any\n",
        ),
    ]
    record = "".join(
        "{},sha256={},{}\n".format(name, _digest(data), len(data)) for name, data in entries
    )
    entries.append((dist_info + "/RECORD", (record + dist_info + "/RECORD,,\n").encode()))
    filename = "{}-{}-py3-none-any.whl".format(meta["name"], meta["version"])
    with zipfile.ZipFile(os.path.join(directory, filename), "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in entries:
            info = zipfile.ZipInfo(name, _date())
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return filename


def _read(path):
    with open(path, "rb") as file:
        return file.read()


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _wheel(wheel_directory, [(name, _read(path)) for name, path in _package_files()])


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # A path entry for the source tree: the module is then imported from here.
    return _wheel(wheel_directory, [(PACKAGE + ".pth", (ROOT + "\n").encode())])


def build_sdist(sdist_directory, config_settings=None):
    meta = project()
    base = "{}-{}".format(meta["name"], meta["version"])
    files = [("pyproject.toml", os.path.join(ROOT, "pyproject.toml"))]
    files.append(("backend/viqlib_backend.py", os.path.abspath(__file__)))
    files += _package_files()
    stamp = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
    filename = base + ".tar.gz"
    members = [(name, _read(path)) for name, path in files]
    members.append(("PKG-INFO", _metadata().encode()))
    # gzip dated as the entries are, so that the archive does not carry the
    # time it was made.
    with gzip.GzipFile(os.path.join(sdist_directory, filename), "wb", mtime=stamp) as packed:
        with tarfile.open(fileobj=packed, mode="w", format=tarfile.GNU_FORMAT) as sdist:
            for name, data in sorted(members):
                info = tarfile.TarInfo(base + "/" + name)
                info.size = len(data)
                info.mtime = stamp
                info.mode = 0o644
                sdist.addfile(info, io.BytesIO(data))
    return filename
