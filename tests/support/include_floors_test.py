#!/usr/bin/env python3
"""include_floors.py against small trees: each fault it is there for, and a clean tree."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).with_name("include_floors.py")
FLOORS = [".", "low", "high"]


def run(files: dict, *options: str) -> tuple:
    with tempfile.TemporaryDirectory() as source:
        for name, text in files.items():
            path = pathlib.Path(source, "lib", name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        for floor in FLOORS[1:]:
            pathlib.Path(source, "lib", floor).mkdir(exist_ok=True)
        done = subprocess.run([sys.executable, SCRIPT, *options, source, "lib", *FLOORS],
                              capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout


def include(name: str) -> str:
    return f'#include "lib/{name}"\n'


class IncludeFloors(unittest.TestCase):
    def test_faults(self):
        cases = [
            ("include up", {"low/a.h": include("high/b.h"), "high/b.h": ""},
             "low/a.h includes high/b.h, above its floor low"),
            ("include up from a nested folder",
             {"low/x86/a.cc": include("high/b.h"), "high/b.h": ""},
             "low/x86/a.cc includes high/b.h, above its floor low"),
            ("root under every floor", {"api.h": include("low/a.h"), "low/a.h": ""},
             "api.h includes low/a.h, above its floor ."),
            ("pairs leaning on each other",
             {"low/a.h": "", "low/a.cc": include("low/b.h"),
              "low/b.h": include("low/a.h"), "low/b.cc": ""},
             "low/a and low/b include each other's headers"),
            ("folder off the floors", {"side/a.h": ""}, "side/: on no floor"),
            ("include of a folder off the floors",
             {"low/a.h": include("side/b.h"), "side/b.h": ""},
             "low/a.h includes side/b.h, on no floor"),
        ]
        for name, files, fault in cases:
            with self.subTest(name):
                code, out = run(files)
                self.assertEqual(code, 1, out)
                self.assertIn(fault, out)

    def test_clean_tree_passes(self):
        files = {"api.h": "", "low/a.h": include("api.h"), "low/a.cc": include("low/a.h"),
                 "high/b.h": include("low/a.h") + '#include "other/c.h"\n',
                 "high/b.cc": include("high/b.h") + include("api.h")}
        self.assertEqual(run(files), (0, ""))

    def test_floors_only_leaves_leaning_pairs(self):
        files = {"low/a.cc": include("low/b.h"), "low/b.h": include("low/a.h"), "low/a.h": ""}
        self.assertEqual(run(files)[0], 1)
        self.assertEqual(run(files, "--floors-only"), (0, ""))


if __name__ == "__main__":
    unittest.main()
