#!/usr/bin/env bash
# Installs the Python package with pip into a scratch virtual environment
# (Debian's python3 with its numpy and pytest seen through
# --system-site-packages), imports it from another folder, and runs its tests
# against the installed copy.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$scratch/venv"
"$scratch/venv/bin/pip" install --quiet --no-index "$here"
cd "$scratch"
"$scratch/venv/bin/python" -c "import zempelc, numpy; print(zempelc.average(numpy.zeros((4, 4), numpy.uint8), 2, 2))"
"$scratch/venv/bin/python" -m pytest -q -p no:cacheprovider "$here/tests"
