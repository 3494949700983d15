#!/usr/bin/env python3
"""The test command's closing block over a real ctest run: a test that passed only on its second
run is named and not counted as passed, a skipped test is counted apart, and the last line keeps
the form CI reads.

Usage: test_summary_test.py CMAKE CTEST"""
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[3] / "scripts" / "test"
CMAKE, CTEST = "cmake", "ctest"

PROJECT = r"""
cmake_minimum_required(VERSION 3.20)
project(summary NONE)
enable_testing()
add_test(NAME clean COMMAND true)
add_test(NAME also.clean COMMAND true)
# Fails on its first run, passes on the second (a marker file remembers the first).
add_test(NAME flaky.Case COMMAND sh -c "if [ -e first-run ]; then exit 0; fi; touch first-run; exit 1")
add_test(NAME skipped.Case COMMAND sh -c "echo '[  SKIPPED ] 1 test'")
set_tests_properties(skipped.Case PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME broken COMMAND sh -c "exit $ENV{BROKEN}")
"""
FINAL_LINE = re.compile(r"^tests: \d+ passed, \d+ failed(, \d+ skipped)?$")


def run_suite(broken):
    """Runs the project's tests as the test command runs the Windows suite; returns the exit
    status and the output of the summary."""
    with tempfile.TemporaryDirectory() as root:
        root = pathlib.Path(root)
        (root / "src").mkdir()
        (root / "src" / "CMakeLists.txt").write_text(PROJECT)
        (root / "build").mkdir()
        subprocess.run([CMAKE, "-S", "src", "-B", "tree"], cwd=root, check=True,
                       capture_output=True, env={"BROKEN": broken, "PATH": "/usr/bin:/bin"})
        script = (f'source "{SCRIPT}"; run_suite demo demo "{CTEST}" --test-dir tree '
                  f'--repeat until-pass:2; summary')
        result = subprocess.run(["bash", "-c", script], cwd=root, capture_output=True,
                                text=True, env={"BROKEN": broken, "PATH": "/usr/bin:/bin"})
        return result.returncode, result.stdout + result.stderr


class TestSummary(unittest.TestCase):
    def test_a_retried_pass_is_named_and_counted_apart(self):
        code, output = run_suite(broken="0")
        lines = output.strip().splitlines()
        self.assertEqual(code, 0, output)
        self.assertIn("retried (passed on the second run): flaky.Case", lines, output)
        self.assertIn("tests retried: 1", lines, output)
        self.assertIn("skipped: skipped.Case", lines, output)
        self.assertEqual(lines[-1], "tests: 3 passed, 0 failed, 1 skipped")
        self.assertRegex(lines[-1], FINAL_LINE)

    def test_a_failure_that_fails_again_is_counted_failed_not_retried(self):
        code, output = run_suite(broken="1")
        lines = output.strip().splitlines()
        self.assertNotEqual(code, 0)
        self.assertIn("retried (passed on the second run): flaky.Case", lines, output)
        self.assertNotIn("broken", "".join(l for l in lines if l.startswith("retried")))
        self.assertEqual(lines[-1], "tests: 2 passed, 1 failed, 1 skipped")


if __name__ == "__main__":
    if len(sys.argv) == 3:
        CMAKE, CTEST = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main()
