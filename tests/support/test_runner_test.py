#!/usr/bin/env python3
"""How CTest counts the runs of the test programs as lumo_discover_tests (cmake/Lumo.cmake)
registers them: a small CTest project of its own registers the fixture program
(test_runner_fixture.cc) that way, and ctest runs its cases as the fixture ends in different ways.

    test_runner_test.py --source DIR --runner PROGRAM --fixture PROGRAM --cmake CMAKE --ctest CTEST
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

ARGS = None

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(verdicts CXX)
include({source}/cmake/Lumo.cmake)
include(GoogleTest)
enable_testing()
add_executable(lumo_test_runner IMPORTED)
set_target_properties(lumo_test_runner PROPERTIES IMPORTED_LOCATION {runner})
add_executable(fixture IMPORTED)
set_target_properties(fixture PROPERTIES IMPORTED_LOCATION {fixture})
lumo_discover_tests(fixture verdicts)
"""


def verdicts(build: str, environment: dict) -> tuple:
    """ctest's verdict on each case of the fixture, and its output."""
    junit = os.path.join(build, "junit.xml")
    done = subprocess.run(
        [ARGS.ctest, "--test-dir", build, "--output-junit", junit, "--timeout", "120"],
        env={**os.environ, **environment}, capture_output=True, text=True, timeout=600)
    if not os.path.exists(junit):
        raise RuntimeError("ctest ran nothing:\n" + done.stdout + done.stderr)
    found = {}
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        output = "".join(case.itertext())
        found[case.get("name")] = (case.get("status"), output)
    return found, done.stdout + done.stderr


class Verdicts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        source = os.path.join(cls.folder.name, "source")
        cls.build = os.path.join(cls.folder.name, "build")
        os.mkdir(source)
        pathlib.Path(source, "CMakeLists.txt").write_text(
            PROJECT.format(source=ARGS.source, runner=ARGS.runner, fixture=ARGS.fixture))
        done = subprocess.run([ARGS.cmake, "-S", source, "-B", cls.build],
                              capture_output=True, text=True, timeout=600)
        if done.returncode != 0:
            cls.folder.cleanup()
            raise RuntimeError("the CTest project did not configure:\n" + done.stdout +
                               done.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_cases(self):
        # (how the fixture ends or which cases run, its environment, ctest's verdict per case)
        table = [
            ("as it would", {}, {"Fixture.Skips": "notrun", "Fixture.Passes": "run",
                                 "Fixture.Fails": "fail"}),
            ("failing exit after its cases", {"FIXTURE_THEN": "fail"},
             {"Fixture.Skips": "fail", "Fixture.Passes": "fail"}),
            ("sanitizer report after its cases", {"FIXTURE_THEN": "report"},
             {"Fixture.Skips": "fail", "Fixture.Passes": "fail"}),
            ("the runner's skip code as its own", {"FIXTURE_THEN": "skip-code"},
             {"Fixture.Skips": "fail", "Fixture.Passes": "fail"}),
            ("a passing case with the skipped one",
             {"FIXTURE_FILTER": "Fixture.Skips:Fixture.Passes"}, {"Fixture.Skips": "run"}),
            ("a failing case with the skipped one",
             {"FIXTURE_FILTER": "Fixture.Skips:Fixture.Fails"}, {"Fixture.Skips": "fail"}),
        ]
        for name, environment, expected in table:
            with self.subTest(name):
                found, log = verdicts(self.build, environment)
                for case, status in expected.items():
                    self.assertIn(case, found, log)
                    self.assertEqual(found[case][0], status, f"{case}:\n{found[case][1]}")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--runner", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--ctest", default="ctest")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
