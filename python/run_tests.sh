#!/usr/bin/env bash
# Builds the package as a user would (an sdist, then the wheel from that sdist
# alone, with pip's isolated build environment from PyPI), installs the wheel
# into a scratch virtual environment of Debian's python3 (its numpy seen
# through --system-site-packages) with the `test` extra, and runs the tests
# and doctests against the installed copy, then mypy --strict and the Sphinx
# API page (docs/python, warnings as errors).
#
# PYTHON=... picks another interpreter; pip's downloads are cached in
# build/pip-cache, so a second run fetches nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-/usr/bin/python3}
export PIP_CACHE_DIR=${PIP_CACHE_DIR:-$here/../build/pip-cache} PIP_DISABLE_PIP_VERSION_CHECK=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The build runs from an environment without the system's packages: pip's
# isolated build environment would otherwise compile against Debian's numpy
# 1.x headers, and the wheel would not load beside numpy 2 (as the dask extra
# brings). Built against numpy 2, it loads beside either.
"$python" -m venv "$scratch/buildenv"
"$scratch/buildenv/bin/python" -m pip install --quiet build
"$scratch/buildenv/bin/python" -m build --outdir "$scratch/dist" "$here" >"$scratch/build.log" 2>&1 \
  || { cat "$scratch/build.log"; exit 1; }
"$python" -m venv --system-site-packages "$scratch/venv"
py="$scratch/venv/bin/python"
"$py" -m pip install --quiet mypy
wheel=$(ls "$scratch"/dist/zempelc-*.whl)
echo "built $(basename "$wheel") from $(basename "$(ls "$scratch"/dist/zempelc-*.tar.gz)")"
"$py" -m pip install --quiet "$wheel[test,docs]"
cd "$scratch"
"$py" - <<'PY'
import numpy, zempelc, sys
assert zempelc.__file__.startswith(sys.prefix), zempelc.__file__  # the installed copy, not the sources
print(zempelc.average(numpy.zeros((4, 4), numpy.uint8), 2), "numpy", numpy.__version__)
PY
"$py" -m pytest -q -p no:cacheprovider "$here/tests"
# The core package and its tests (zempelc.dask and its tests are not part of this check).
"$py" -m mypy --strict --config-file "$here/pyproject.toml" --cache-dir "$scratch/mypy" \
  "$here"/zempelc/{__init__.py,_types.py,_core.pyi} "$here"/tests/{conftest,reference,test_ops,test_docs}.py
"$py" -m sphinx -q -W -b html "$here/../docs/python" "$scratch/docs"
# The Dask tests (skipped above without dask) with the `dask` extra; pip may
# bring a newer numpy into this environment, so they come last.
if compgen -G "$here/tests/test_dask*.py" >/dev/null; then
  "$py" -m pip install --quiet "$wheel[test,dask]"
  "$py" -m pytest -q -p no:cacheprovider "$here"/tests/test_dask*.py
fi
echo "python: tests, mypy and the API page passed"
