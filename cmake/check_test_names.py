#!/usr/bin/env python3
"""Fails when a GoogleTest program's parameterised cases cannot be read: a
parameter printed as raw bytes ("GetParam() = 80-byte object <...>"), or the
cases of a test named only by their index (/0, /1, ...). These names and
values reach CTest's list and every failure message; a PrintTo for the
parameter's type and a name generator in INSTANTIATE_TEST_SUITE_P mend them.

    check_test_names.py PROGRAM
"""

import collections
import re
import subprocess
import sys

CASE = re.compile(r"^  (\S+)/([^/\s]+)(?:\s+# GetParam\(\) = (.*))?$")


def problems(listing):
    found = []
    cases = collections.defaultdict(list)
    suite = ""
    for line in listing.splitlines():
        if not line.startswith(" "):
            suite = line.strip()
            continue
        match = CASE.match(line)
        if not match:
            continue
        test, name, value = match.groups()
        cases[suite + test].append(name)
        if value and re.match(r"\d+-byte object <", value):
            found.append(f"{suite}{test}/{name}: the parameter prints as raw bytes")
    for test, names in cases.items():
        if names == [str(index) for index in range(len(names))]:
            found.append(f"{test}: the cases are named only by their index")
    return found


def main():
    listing = subprocess.run([sys.argv[1], "--gtest_list_tests"], capture_output=True, text=True,
                             check=True).stdout
    found = problems(listing)
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
