"""Builds the zempelc Python package with the shared libraries inside it.

The libraries come from the folders named by ZEMPELC_LIBRARY_DIR (separated
like PATH) when it is set; otherwise they are built from this repository with
CMake, so `pip install ./python` needs nothing but a compiler, CMake and
setuptools, and no network."""

import os
import shutil
import subprocess
import sys

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)

if sys.platform == "win32":
    NAMES = ("zemfamily.dll", "zempelc.dll")
elif sys.platform == "darwin":
    NAMES = ("libzemfamily.dylib", "libzempelc.dylib")
else:
    NAMES = ("libzemfamily.so", "libzempelc.so")


def find(directories):
    found = []
    for name in NAMES:
        paths = [os.path.join(d, name) for d in directories if os.path.exists(os.path.join(d, name))]
        if not paths:
            return None
        found.append(os.path.realpath(paths[0]))
    return found


def build_libraries():
    build = os.path.join(HERE, "build", "zempelc-lib")
    configure = ["cmake", "-S", REPO, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DZEMPELC_BUILD_TESTS=OFF",
                 "-DZEMPELC_BUILD_TOOLS=OFF", "-DZEMPELC_BUILD_BENCH=OFF"]
    subprocess.check_call(configure)
    subprocess.check_call(["cmake", "--build", build, "--target", "zempelc", "--parallel"])
    return find([build, os.path.join(build, "family")])


def libraries():
    explicit = os.environ.get("ZEMPELC_LIBRARY_DIR")
    if explicit:
        found = find([d for d in explicit.split(os.pathsep) if d])
        if not found:
            sys.exit("ZEMPELC_LIBRARY_DIR=%s holds no %s and %s" % (explicit, NAMES[0], NAMES[1]))
        return found
    found = build_libraries()
    if not found:
        sys.exit("the CMake build made no %s and %s" % NAMES)
    return found


class BuildWithLibraries(build_py):
    def run(self):
        super().run()
        target = os.path.join(self.build_lib, "zempelc")
        for path, name in zip(libraries(), NAMES):
            shutil.copyfile(path, os.path.join(target, name))


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return True


setup(
    name="zempelc",
    version="1.0.0",
    description="Exact integer-factor pixel operations (expand, transpose, sample, average) on numpy arrays",
    packages=["zempelc"],
    python_requires=">=3.8",
    install_requires=["numpy"],
    cmdclass={"build_py": BuildWithLibraries},
    distclass=BinaryDistribution,
    zip_safe=False,
)
