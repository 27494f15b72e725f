"""The Examples of every public docstring, run as doctests."""

from __future__ import annotations

import doctest

import pytest

import zempelc


@pytest.mark.parametrize("name", zempelc.__all__)
def test_examples(name: str) -> None:
    finder = doctest.DocTestFinder(recurse=False)
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    for test in finder.find(getattr(zempelc, name), name, globs={}):
        runner.run(test)
    assert runner.failures == 0
