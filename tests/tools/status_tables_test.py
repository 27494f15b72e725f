#!/usr/bin/env python3
"""The tool's status table against the public headers, where each status is
defined and documented: a name missing from the table, one the headers do not
define, or a wrong value fails; so does a tool message whose meaning is not
the first sentence of the header's \\brief line. (The Python extension's
table is made from the headers' macros by the compiler.)

    status_tables_test.py STATUS_DUMP HEADER...
"""

import re
import subprocess
import sys

DEFINE = re.compile(r"/\*\*\s*\\brief\s+0x([0-9A-Fa-f]{8}):\s*((?:(?!\*/).)*?)\s*\*/\s*\n"
                    r"#define\s+((?:QIP|QFAM)_E_\w+)\s+ZEM_FAILURE\(0x([0-9A-Fa-f]+)\)", re.S)


def header_statuses(paths):
    """{name: (value, first sentence of its \\brief)}; fails on a header whose
    comment and macro give different values, or with no status at all."""
    found, problems = {}, []
    for path in paths:
        text = open(path, encoding="utf-8").read()
        count = 0
        for hex_word, brief, name, low in DEFINE.findall(text):
            value = 0x80000000 | (int(low, 16) & 0x7FFFFFFF)
            if int(hex_word, 16) != value:
                problems.append("%s: %s's comment says 0x%s, the macro gives 0x%08X" % (path, name, hex_word, value))
            prose = " ".join(re.sub(r"^\s*\*+\s?", "", line).strip() for line in brief.splitlines()).strip()
            sentence = prose.split(". ")[0].rstrip(".")
            found[name] = (value, sentence)
            count += 1
        defined = re.findall(r"^#define\s+((?:QIP|QFAM)_E_\w+)\s", text, re.M)
        undocumented = sorted(set(defined) - set(found))
        if undocumented:
            problems.append("%s: no \\brief 0x...: line above %s" % (path, ", ".join(undocumented)))
        if count == 0:
            problems.append("%s: no status found" % path)
    return found, problems


def compare(table_name, table, headers):
    """`table` is {name: value}."""
    problems = []
    for name in sorted(set(headers) - set(table)):
        problems.append("%s lacks %s" % (table_name, name))
    for name in sorted(set(table) - set(headers)):
        problems.append("%s has %s, which the headers do not define" % (table_name, name))
    for name in sorted(set(table) & set(headers)):
        if table[name] != headers[name][0]:
            problems.append("%s gives %s as 0x%08X, the headers 0x%08X" % (table_name, name, table[name],
                                                                         headers[name][0]))
    return problems


def main():
    dump, header_paths = sys.argv[1], sys.argv[2:]
    headers, problems = header_statuses(header_paths)

    lines = subprocess.run([dump], check=True, capture_output=True, text=True).stdout.splitlines()
    tool_table, messages = {}, {}
    for line in lines:
        name, value, message = line.split("\t")
        if name in tool_table:
            problems.append("the tool's table names %s twice" % name)
        tool_table[name], messages[name] = int(value, 16), message
    problems += compare("the tool's table", tool_table, headers)
    for name in sorted(set(tool_table) & set(headers)):
        value, sentence = headers[name]
        want = "%s (0x%08X: %s)" % (name, value, sentence)
        if messages[name] != want:
            problems.append("the tool says %r, expected %r" % (messages[name], want))

    for p in problems:
        print("FAIL: " + p)
    print("%d statuses in the headers: %d passed, %d failed" % (len(headers), 0 if problems else 1, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
