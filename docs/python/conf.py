# Sphinx configuration of the Python package's API page. Build it with the
# package installed (pip install "./python[docs]"):
#   python -m sphinx -b html docs/python build/python-docs
project = "zempelc"
extensions = ["sphinx.ext.autodoc", "numpydoc"]
numpydoc_show_class_members = False
autodoc_typehints = "none"
html_theme = "alabaster"
exclude_patterns = ["_build"]
