"""The fixtures of the Python package's tests: the recordings and the converter's outputs of
them, made once a session."""

import pytest

from helpers import GEN, GENERATED, Converted, corpus_files, corpus_name, run


@pytest.fixture(scope="session")
def recordings(tmp_path_factory):
    """Every recording of the tests by name: the generated ones and the fuzz corpora's files."""
    folder = tmp_path_factory.mktemp("recordings")
    made = {}
    for name, (options, size) in GENERATED.items():
        path = folder / (name + ".rmd")
        run([GEN, *options, size, path])
        made[name] = path
    for corpus, f in corpus_files():
        path = folder / (corpus_name(corpus, f) + ".rmd")
        path.write_bytes(f.read_bytes())
        made[corpus_name(corpus, f)] = path
    return made


@pytest.fixture(scope="session")
def converted(recordings, tmp_path_factory):
    """The converter's outputs of each recording, by the recording's name."""
    folder = tmp_path_factory.mktemp("converted")
    return {name: Converted(path, folder) for name, path in recordings.items()}

