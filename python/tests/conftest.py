import os
import sys

from hypothesis import settings

# reference.py beside the tests; the package itself comes from where it is
# installed, never from the source tree.
sys.path.insert(0, os.path.dirname(__file__))

settings.register_profile("ci", max_examples=300, deadline=None, derandomize=True)
settings.register_profile("dev", max_examples=100, deadline=None)
settings.load_profile(os.environ.get("HYPOTHESIS_PROFILE", "ci"))
