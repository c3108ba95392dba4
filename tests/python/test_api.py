"""The package as a user finds it: documented names with type hints, the version, NumPy as the
only import, and the library found beside the package, then by TRACETEXT_LIBRARY, then the
system's."""

import inspect
import os
import pydoc
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import tracetext
from helpers import BUILD, run


def public_names():
    """Every public function, class, method and property of the package."""
    for name in tracetext.__all__:
        thing = getattr(tracetext, name)
        if inspect.isclass(thing) or inspect.isfunction(thing):
            yield name, thing
        if inspect.isclass(thing):
            for member, value in vars(thing).items():
                if not member.startswith("_") and (callable(value) or isinstance(value, property)):
                    yield "%s.%s" % (name, member), value


def test_every_public_name_says_what_it_does():
    missing = [name for name, thing in public_names() if not (inspect.getdoc(thing) or "").strip()]
    assert missing == []
    text = pydoc.render_doc(tracetext, renderer=pydoc.plaintext)
    for word in ("Roll mode data recordings", "open(path", "class Recording", "dask_array",
                 "TRACETEXT_LIBRARY", "class Error"):
        assert word in text


def test_the_calls_have_type_hints_and_the_package_says_so():
    assert (Path(tracetext.__file__).parent / "py.typed").is_file()
    for name, thing in public_names():
        if inspect.isfunction(thing) and name.split(".")[-1] not in ("close",):
            hints = inspect.signature(thing)
            assert hints.return_annotation is not inspect.Signature.empty, name


def test_the_version_is_the_projects_and_the_librarys():
    cache = (BUILD / "CMakeCache.txt").read_text()
    version = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", cache, re.M).group(1)
    assert tracetext.__version__ == version == tracetext.library_version()


def test_importing_it_imports_numpy_alone():
    out = run([sys.executable, "-c", "import sys, tracetext; tracetext.library_version(); "
               "print(' '.join(m for m in ('pandas', 'dask', 'matplotlib') if m in sys.modules))"])
    assert out.strip() == b""


def test_the_built_package_carries_the_library_it_loads():
    assert Path(tracetext.library_path()) == Path(tracetext.__file__).parent / "libtracetext.so.1"


def copy_package(folder, with_library):
    target = folder / "tracetext"
    shutil.copytree(Path(tracetext.__file__).parent, target,
                    ignore=shutil.ignore_patterns("*.so.1", "__pycache__"))
    if with_library:
        shutil.copy(tracetext.library_path(), target / "libtracetext.so.1")
    return target


def where_loaded(folder, **env):
    environment = {k: v for k, v in os.environ.items() if k != "TRACETEXT_LIBRARY"}
    environment.update(env, PYTHONPATH=str(folder))
    r = subprocess.run(
        [sys.executable, "-c", "import tracetext; print(tracetext.library_path())"],
        capture_output=True, env=environment)
    return r.returncode, r.stdout.decode().strip(), r.stderr.decode()


def test_the_library_beside_the_package_comes_first_then_the_variable(tmp_path):
    elsewhere = tmp_path / "elsewhere.so"
    shutil.copy(tracetext.library_path(), elsewhere)
    beside = copy_package(tmp_path / "a", with_library=True)
    status, path, _ = where_loaded(tmp_path / "a", TRACETEXT_LIBRARY=str(elsewhere))
    assert (status, path) == (0, str(beside / "libtracetext.so.1"))
    copy_package(tmp_path / "b", with_library=False)
    status, path, _ = where_loaded(tmp_path / "b", TRACETEXT_LIBRARY=str(elsewhere))
    assert (status, path) == (0, str(elsewhere))


def test_without_a_library_the_import_works_and_the_first_call_says_where_it_looked(tmp_path):
    package = copy_package(tmp_path, with_library=False)
    status, _, err = where_loaded(tmp_path, TRACETEXT_LIBRARY=str(tmp_path / "none.so"))
    assert status == 1
    message = err.strip().splitlines()[-1]
    assert message.startswith(
        "tracetext._errors.Error: the library libtracetext.so.1 was not found")
    places = (str(package / "libtracetext.so.1"), str(tmp_path / "none.so"), "TRACETEXT_LIBRARY")
    for place in places:
        assert place in message
    status, _, _ = where_loaded(tmp_path)
    assert status == 1
    r = subprocess.run([sys.executable, "-c", "import tracetext; print(tracetext.__version__)"],
                       capture_output=True, env=dict(os.environ, PYTHONPATH=str(tmp_path)))
    assert r.returncode == 0 and r.stdout.strip() == tracetext.__version__.encode()


def test_a_recording_says_what_it_is(recordings):
    path = str(recordings["small"])
    with tracetext.open(path, rate=44100) as rec:
        assert rec.name == path and rec.rate == 44100 and not rec.closed
        assert repr(rec) == "<tracetext.Recording %r, %d samples, rate=44100>" % (path, len(rec))
        assert "shape (%d, 2), float64" % len(rec) in repr(rec.mv)
        assert rec.a.name == "A" and rec.b.name == "B"
    with tracetext.open(os.fsencode(path)) as rec:
        assert rec.name == os.fsencode(path) and rec.rate is None
    with pytest.raises(ValueError):
        tracetext.open(path + "\0x")
