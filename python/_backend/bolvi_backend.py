# SPDX-License-Identifier: MIT
"""The build back end of the bolvi module (PEP 517, PEP 660), in the source
tree itself and needing nothing but the Python standard library: so that
`pip install ./python` works offline in a fresh virtual environment, where
pip can fetch no back end, and distributions build the wheel with their own
tools (python3 -m build, pybuild) and nothing more.

It builds exactly this module: the package directory named by [project]
name, all of its files but compiled ones, and the core metadata from the
[project] table of pyproject.toml (the version read from the package's
__version__). Wheels are pure ("py3-none-any"), and byte for byte the same
from the same tree; SOURCE_DATE_EPOCH sets the time stamps of their members.
"""

from __future__ import annotations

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
BACKEND_DIR = "_backend"
WHEEL_TAG = "py3-none-any"


def _toml(path):
    try:
        import tomllib
    except ImportError:  # before Python 3.11: get_requires_* asked for it
        import tomli as tomllib
    with open(path, "rb") as f:
        return tomllib.load(f)


def _project():
    project = dict(_toml(os.path.join(ROOT, "pyproject.toml"))["project"])
    name = project["name"]
    if "version" not in project:
        with open(os.path.join(ROOT, name, "__init__.py"), encoding="utf-8") as f:
            m = re.search(r'^__version__ = "([^"]+)"$', f.read(), re.M)
        if not m:
            raise RuntimeError(f"no __version__ in {name}/__init__.py")
        project["version"] = m.group(1)
    return project


def _metadata(project):
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
    ]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    license = project.get("license", {})
    if "text" in license:
        lines.append(f"License: {license['text']}")
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    for url_name, url in project.get("urls", {}).items():
        lines.append(f"Project-URL: {url_name}, {url}")
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    return "\n".join(lines) + "\n"


def _dist_name(project):
    return f"{re.sub(r'[-_.]+', '_', project['name']).lower()}-{project['version']}"


def _package_files(project):
    """The package's files, relative to ROOT, sorted."""
    files = []
    top = os.path.join(ROOT, project["name"])
    for directory, dirs, names in os.walk(top):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for n in sorted(names):
            if not n.endswith((".pyc", ".pyo")):
                files.append(os.path.relpath(os.path.join(directory, n), ROOT))
    return files


def _epoch():
    return int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))  # 1980-01-01, zip's first day


class _Wheel:
    def __init__(self, path):
        self.zip = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
        self.record = []
        self.date = time.gmtime(max(_epoch(), 315532800))[:6]

    def add(self, name, data):
        info = zipfile.ZipInfo(name, self.date)
        info.external_attr = 0o644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        self.zip.writestr(info, data)
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        self.record.append(f"{name},sha256={digest},{len(data)}")

    def close(self, dist_info):
        record = f"{dist_info}/RECORD"
        self.add(record, ("\n".join(self.record + [f"{record},,"]) + "\n").encode())
        self.zip.close()


def _build(wheel_directory, editable):
    project = _project()
    dist = _dist_name(project)
    dist_info = f"{dist}.dist-info"
    filename = f"{dist}-{WHEEL_TAG}.whl"
    wheel = _Wheel(os.path.join(wheel_directory, filename))
    if editable:
        # The source tree itself on the path: changes show without a new install.
        wheel.add(f"{dist}.pth", (ROOT + "\n").encode())
    else:
        for rel in _package_files(project):
            with open(os.path.join(ROOT, rel), "rb") as f:
                wheel.add(rel.replace(os.sep, "/"), f.read())
    wheel.add(f"{dist_info}/METADATA", _metadata(project).encode())
    wheel.add(f"{dist_info}/WHEEL",
              f"Wheel-Version: 1.0\nGenerator: bolvi_backend\nRoot-Is-Purelib: true\nTag: {WHEEL_TAG}\n".encode())
    wheel.close(dist_info)
    return filename


def _requires():
    try:
        import tomllib  # noqa: F401
        return []
    except ImportError:
        return ["tomli"]


def get_requires_for_build_wheel(config_settings=None):
    return _requires()


def get_requires_for_build_editable(config_settings=None):
    return _requires()


def get_requires_for_build_sdist(config_settings=None):
    return _requires()


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _build(wheel_directory, editable=False)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    return _build(wheel_directory, editable=True)


def build_sdist(sdist_directory, config_settings=None):
    project = _project()
    dist = _dist_name(project)
    filename = f"{dist}.tar.gz"
    files = ["pyproject.toml"] + _package_files(project)
    for directory, dirs, names in os.walk(os.path.join(ROOT, BACKEND_DIR)):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        files += sorted(os.path.relpath(os.path.join(directory, n), ROOT) for n in names if n.endswith(".py"))

    def add(tar, name, data):
        info = tarfile.TarInfo(f"{dist}/{name}")
        info.size, info.mtime, info.mode = len(data), _epoch(), 0o644
        tar.addfile(info, io.BytesIO(data))

    with open(os.path.join(sdist_directory, filename), "wb") as out, \
            gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=_epoch()) as gz, \
            tarfile.open(fileobj=gz, mode="w", format=tarfile.PAX_FORMAT) as tar:
        add(tar, "PKG-INFO", _metadata(project).encode())
        for rel in files:
            with open(os.path.join(ROOT, rel), "rb") as f:
                add(tar, rel.replace(os.sep, "/"), f.read())
    return filename
