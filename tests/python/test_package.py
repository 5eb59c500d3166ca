# SPDX-License-Identifier: MIT
"""The package itself: versions, how the library is found, the typing
marker and docstrings, and `pip install` of the python folder."""

import inspect
import os
import shutil
import subprocess
import sys

import pytest

import bolvi
from conftest import entry_text, environ_with, header_version, id_of

PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(bolvi.__file__)))


def run(argv, cwd=None, **env):
    """argv, in cwd, with the environment changed by env (None unsets)."""
    done = subprocess.run(argv, cwd=cwd, env=environ_with(**env), capture_output=True, text=True, timeout=240)
    assert done.returncode == 0, f"{argv}: {done.stdout}{done.stderr}"
    return done.stdout


SHOW = "import bolvi; print(bolvi.library_version()); print([e.id for e in bolvi.entries()])"


def test_versions_are_the_header_version():
    assert bolvi.__version__ == header_version()
    assert bolvi.library_version() == header_version()


def test_loaded_by_soname_when_no_file_is_named(dirs):
    path = dirs.write(dirs.user, "a.desktop", entry_text("Alpha"))
    library_dir = os.path.dirname(os.environ["BOLVI_LIBRARY"])
    out = run([sys.executable, "-c", SHOW], BOLVI_LIBRARY=None, LD_LIBRARY_PATH=library_dir)
    assert out == f"{header_version()}\n{[id_of(path)]}\n"
    assert os.path.exists(os.path.join(library_dir, "libbolvi.so.0"))


def test_a_library_file_without_a_version_in_its_name(dirs, tmp_path):
    copy = tmp_path / "libbolvi-private.so"
    shutil.copyfile(os.environ["BOLVI_LIBRARY"], copy)
    out = run([sys.executable, "-c", SHOW], BOLVI_LIBRARY=str(copy))
    assert out == "None\n[]\n"


def test_typed_and_documented():
    assert os.path.isfile(os.path.join(os.path.dirname(bolvi.__file__), "py.typed"))
    assert bolvi.__doc__
    for name in bolvi.__all__:
        thing = getattr(bolvi, name)
        if name == "__version__":
            continue
        assert inspect.getdoc(thing), f"bolvi.{name} has no docstring"
        if inspect.isfunction(thing):
            sig = inspect.signature(thing)
            assert sig.return_annotation is not inspect.Signature.empty, name
            assert all(p.annotation is not inspect.Parameter.empty for p in sig.parameters.values()), name
    assert '"[]"' in bolvi.entries.__doc__ and "older failure" in bolvi.entries.__doc__


def test_pip_install_into_a_fresh_virtual_environment(dirs, tmp_path):
    """The README's `pip install ./python`, as written, offline, in a fresh
    virtual environment that sees nothing of the system's packages: the
    module's own build back end needs none. The installed module carries its
    metadata, and pip removes it whole."""
    try:
        import ensurepip  # noqa: F401
    except ImportError:
        pytest.skip("no ensurepip module for this python3 (python3-venv), so no virtual environment with pip")
    path = dirs.write(dirs.user, "a.desktop", entry_text("Alpha", "alpha"))
    # pip builds in the folder it is given: a copy keeps the source tree clean.
    shutil.copytree(PYTHON_DIR, tmp_path / "python", ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    env = tmp_path / "venv"
    run([sys.executable, "-m", "venv", str(env)])
    offline = {"PYTHONPATH": None, "PIP_NO_INDEX": "1", "PIP_DISABLE_PIP_VERSION_CHECK": "1"}
    run(["sh", "-c", "pip install ./python"], cwd=tmp_path, PATH=f"{env}/bin:{os.environ['PATH']}", **offline)
    python = str(env / "bin" / "python")
    out = run([python, "-c", "import importlib.metadata as m, bolvi; print(bolvi.__file__); "
               "print(m.version('bolvi')); print(bolvi.entries())"], PYTHONPATH=None)
    where, version, listed = out.splitlines()
    assert where.startswith(str(env)) and where.endswith("/bolvi/__init__.py")
    assert version == header_version()
    assert os.path.isfile(os.path.join(os.path.dirname(where), "py.typed"))
    assert listed == repr([bolvi.Entry(id_of(path), "xdg", "Alpha", "alpha", True)])

    run([python, "-m", "pip", "uninstall", "-y", "-q", "bolvi"], **offline)
    site = os.path.dirname(os.path.dirname(where))
    assert [n for n in os.listdir(site) if n.startswith("bolvi")] == []
