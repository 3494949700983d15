#!/usr/bin/env python3
"""sfxpack build refuses a tree Windows cannot install as given, before writing anything, and
names the path at fault.

Environment: SFXPACK (the native sfxpack), SFX_SOURCE_DIR (the repository).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ["SFX_SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from pe_fixture import minimal_pe  # noqa: E402

SFXPACK = os.environ["SFXPACK"]
TEST_KEYS = os.path.join(SOURCE, "tests", "fixtures", "keys", "testkeys.json")
EXIT_BAD_INPUT = 4


class RefusedTrees(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sfxpack-tree-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.stub = self.write("stub.exe", minimal_pe())
        self.setup_exe = self.write("setup.exe", minimal_pe() + b"setup")

    def write(self, path, data=b"x\n"):
        full = os.path.join(self.dir, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        return full

    def test_each_refused_tree_names_its_path(self):
        # (what, files written under the folder, the build's arguments, the paths the error may
        # name: the fault is in either of two names that collide)
        cases = [
            ("a device name", ["app/docs/CON.txt"], ["app"], ["app/docs/CON.txt"]),
            ("a trailing dot", ["app/notes."], ["app"], ["app/notes."]),
            ("names equal but for case", ["app/Data/Readme.txt", "app/Data/README.txt"], ["app"],
             ["app/Data/Readme.txt", "app/Data/README.txt"]),
            ("'..' in DEST", [], ["app/readme.txt=../outside.txt"], ["../outside.txt"]),
            ("'..' inside DEST", [], ["app=docs/../../up"], ["docs/../../up"]),
        ]
        for what, files, arguments, named in cases:
            with self.subTest(what):
                shutil.rmtree(os.path.join(self.dir, "app"), ignore_errors=True)
                self.write("app/readme.txt", b"readme\n")
                for path in files:
                    self.write(path)
                output = os.path.join(self.dir, "package.exe")
                result = subprocess.run(
                    [SFXPACK, "build", "--stub", self.stub, "--setup", self.setup_exe,
                     "--name", "Tree", "--key", TEST_KEYS, "-o", output, *arguments],
                    capture_output=True, text=True, timeout=120, cwd=self.dir)
                printed = result.stdout + result.stderr
                self.assertEqual(result.returncode, EXIT_BAD_INPUT, printed)
                self.assertTrue(any(path in printed for path in named),
                                f"none of {named} named in: {printed}")
                self.assertFalse(os.path.exists(output), "nothing written")


if __name__ == "__main__":
    unittest.main()
