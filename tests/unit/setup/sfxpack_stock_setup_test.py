#!/usr/bin/env python3
"""sfxpack build without --setup: where it finds the stock setup, the template it writes, and the
option combinations it refuses."""
import os
import pathlib
import shutil
import subprocess
import tempfile
import sys
import unittest

SFXPACK = os.environ["SFXPACK"]
ROOT = pathlib.Path(os.environ["SFX_SOURCE_DIR"])
sys.path.insert(0, str(ROOT / "tests" / "support"))
from pe_fixture import minimal_pe  # noqa: E402
KEY = ROOT / "tests" / "fixtures" / "keys" / "testkeys.json"


class StockSetupBuild(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        # A bootstrapper's and a stock setup's stand-in: both carry a key block to stamp.
        self.stub = self.folder / "stand-in.exe"
        self.stub.write_bytes(minimal_pe())
        (self.folder / "stubs").mkdir()
        shutil.copy(self.stub, self.folder / "stubs" / "sfxstub.exe")
        (self.folder / "a.txt").write_text("a")

    def build(self, *options, cwd=None, sfxpack=SFXPACK):
        return subprocess.run([sfxpack, "build", "--stub", str(self.folder / "stubs" / "sfxstub.exe"),
                               "--name", "N", "--key", str(KEY), "-o", str(self.folder / "o.exe"),
                               *options], capture_output=True, text=True, cwd=cwd or self.folder)

    def test_without_a_stock_setup_it_says_where_it_looked(self):
        # A copy of sfxpack away from the build tree, whose out/windows holds a stock setup.
        (self.folder / "bin").mkdir()
        alone = shutil.copy(SFXPACK, self.folder / "bin" / "sfxpack")
        result = self.build(str(self.folder / "a.txt"), sfxpack=str(alone))
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn("stock setup is not found", result.stderr)
        self.assertIn("sfxsetup.exe", result.stderr)
        self.assertFalse((self.folder / "o.exe").exists())

    def test_the_one_beside_the_stub_or_in_out_windows_is_used_and_named(self):
        for place in (self.folder / "stubs", self.folder / "out" / "windows"):
            with self.subTest(place=str(place)):
                place.mkdir(parents=True, exist_ok=True)
                shutil.copy(self.stub, place / "sfxsetup.exe")
                (self.folder / "install.cmd").write_text("@echo off\r\n")
                result = self.build("--run", 'install.cmd /q "x y"', "--target", r"%TMPPATH%\app",
                                    str(self.folder / "a.txt"), str(self.folder / "install.cmd"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("stock setup: ", result.stderr)
                self.assertIn("sfxsetup.exe", result.stderr)
                listed = subprocess.run([SFXPACK, "list", str(self.folder / "o.exe")],
                                        capture_output=True, text=True, check=True).stdout
                # No file is named on the command line: the stock setup reads the layout entry.
                self.assertIn(r'template: /sfxstorage "%TMPPATH%" /target "%TMPPATH%\app" '
                              r'/run "install.cmd /q \"x y\"" -- %CMDLINE%', listed)
                self.assertIn("(entry sfxsetup.exe)", listed)
                (place / "sfxsetup.exe").unlink()

    def test_refuses_what_the_stock_setup_cannot_carry(self):
        shutil.copy(self.stub, self.folder / "stubs" / "sfxsetup.exe")
        cases = [
            (["--setup", str(self.stub), "--run", "x.exe"], 2, "--run and --target"),
            (["--setup", str(self.stub), "--target", "C:\\x"], 2, "--run and --target"),
            (["--template", "x"], 2, "--template cannot be combined"),
        ]
        for options, code, message in cases:
            with self.subTest(options=options):
                result = self.build(*options)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(message, result.stderr)


if __name__ == "__main__":
    unittest.main()
