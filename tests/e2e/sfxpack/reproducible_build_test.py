#!/usr/bin/env python3
"""Reproducible packages: the same inputs and key give the same bytes, whatever the thread
count, the wall-clock time, the inputs' folder and their modification times, as long as the
entry times are pinned by SOURCE_DATE_EPOCH or --mtime; and sfxpack compare, which tells
identical packages from ones that differ only in their signature blocks or elsewhere.

Environment: SFXPACK (the native sfxpack), SFX_SOURCE_DIR (the repository).
"""
import json
import os
import shutil
import time
import unittest

from sfxpack_cli_test import (BLOCK, EXIT_OK, EXIT_READ, EXIT_REJECTED, EXIT_USAGE, TEST_KEYS,
                              Workspace, run)
from pe_fixture import KEY_BLOCK_SIZE  # noqa: E402 (on the path once sfxpack_cli_test is in)

EXIT_SIGNATURES_DIFFER, EXIT_PACKAGES_DIFFER = 7, 8


class ReproducibleBuild(Workspace):
    def setUp(self):
        super().setUp()
        self.old = self.write("old.txt", b"written long ago\n")
        os.utime(self.old, (1500000000, 1500000000))

    def build_from(self, folder, output, threads, env=None, extra=()):
        """Builds from copies of the inputs in `folder` (their times kept)."""
        os.makedirs(folder, exist_ok=True)
        names = ["stub.exe", "setup.exe", "notes.txt", "data.bin", "old.txt"]
        for name in names:
            shutil.copy2(self.path(name), os.path.join(folder, name))
        inputs = [os.path.join(folder, name) for name in names]
        result = run("build", "--stub", inputs[0], "--setup", inputs[1], "--name", "Same",
                     "--key", TEST_KEYS, "--threads", threads, "-o", self.path(output),
                     *extra, *inputs[2:], env=env)
        self.check(result)
        with open(self.path(output), "rb") as f:
            return f.read()

    def touch_inputs(self):
        """Marks the inputs modified now, all but old.txt (which stays older than the epochs)."""
        time.sleep(1.1)  # another second on the wall clock for the second build
        for name in ("stub.exe", "setup.exe", "notes.txt", "data.bin"):
            os.utime(self.path(name))

    def entry_times(self, output):
        listed = json.loads(self.check(run("list", "--json", self.path(output))).stdout)
        return [entry["time"] for entry in listed["entries"]]

    def test_source_date_epoch_clamps_later_times_and_the_bytes_repeat(self):
        epoch = {"SOURCE_DATE_EPOCH": "1600000000"}
        first = self.build_from(self.path("a"), "first.exe", "1", env=epoch)
        self.touch_inputs()
        second = self.build_from(self.path("elsewhere/b"), "second.exe", "4", env=epoch)
        self.assertEqual(first, second)
        # old.txt keeps its own time; the others were modified after the epoch; the layout takes
        # the latest of its files'.
        self.assertEqual(self.entry_times("first.exe"), [1600000000] * 3 + [1500000000, 1600000000])

    def test_mtime_fixes_every_time_and_the_bytes_repeat(self):
        fixed = ("--mtime", "1234567890")
        first = self.build_from(self.path("a"), "first.exe", "2", extra=fixed)
        self.touch_inputs()
        second = self.build_from(self.path("b"), "second.exe", "3", extra=fixed,
                                 env={"SOURCE_DATE_EPOCH": "1000"})  # --mtime wins
        self.assertEqual(first, second)
        self.assertEqual(self.entry_times("first.exe"), [1234567890] * 5)

    def test_without_either_the_files_times_are_kept(self):
        first = self.build_from(self.path("a"), "first.exe", "1")
        times = self.entry_times("first.exe")
        self.touch_inputs()
        second = self.build_from(self.path("b"), "second.exe", "1")
        self.assertNotEqual(first, second)
        self.assertEqual(times[3], 1500000000)
        self.assertGreater(self.entry_times("second.exe")[0], times[0])

    def test_malformed_times_are_usage_errors(self):
        base = ["build", "--stub", self.stub, "--setup", self.setup_exe, "--name", "N",
                "--key", TEST_KEYS, "-o", self.path("out.exe")]
        cases = [
            ("--mtime not a number", base + ["--mtime", "yesterday"], {}),
            ("--mtime past 32 bits", base + ["--mtime", "4294967296"], {}),
            ("negative --mtime", base + ["--mtime=-1"], {}),
            ("SOURCE_DATE_EPOCH not a number", base, {"SOURCE_DATE_EPOCH": "2023-01-01"}),
            ("SOURCE_DATE_EPOCH past 32 bits", base, {"SOURCE_DATE_EPOCH": "99999999999"}),
        ]
        for label, args, env in cases:
            with self.subTest(label):
                result = self.check(run(*args, env=env), EXIT_USAGE)
                errors = [l for l in result.stderr.splitlines() if l.startswith("sfxpack: error:")]
                self.assertEqual(len(errors), 1, result.stderr)
                self.assertFalse(os.path.exists(self.path("out.exe")))
        # Set but empty counts as not set.
        self.check(run(*base, env={"SOURCE_DATE_EPOCH": ""}), EXIT_OK)


class Compare(Workspace):
    def compare(self, a, b, code):
        result = self.check(run("compare", "--json", self.path(a), self.path(b)), code)
        return json.loads(result.stdout)

    def test_another_key_changes_the_signature_blocks_only(self):
        keys = self.path("keys")
        self.check(run("keygen", "--quiet", keys))
        layout = json.loads(self.check(self.build("test-key.exe", "--json")).stdout)
        self.check(run("build", "--stub", self.stub, "--setup", self.setup_exe, "--name", "Demo",
                       "--key", os.path.join(keys, "private-keys.json"),
                       "-o", self.path("own-key.exe"), self.text, self.blob))
        report = self.compare("test-key.exe", "own-key.exe", EXIT_SIGNATURES_DIFFER)
        self.assertEqual(report["result"], "signatures-only")
        self.assertIsNone(report["firstDifference"])
        # Every block sfxpack wrote, where build reported it.
        ends = [layout["stubSize"] + BLOCK] + [e["offset"] + e["length"] for e in layout["entries"]]
        ends.append(layout["directory"]["offset"] + layout["directory"]["length"])
        expected = [(end - BLOCK, BLOCK) for end in ends] + [(layout["closing"]["offset"], BLOCK)]
        # And the stub's key block, which the build stamps with the signing set's public keys.
        with open(self.path("test-key.exe"), "rb") as f:
            key_block = f.read().index(b"QVRsfxKeyBlock01")
        expected.insert(0, (key_block, KEY_BLOCK_SIZE))
        self.assertEqual([(b["offset"], b["length"]) for b in report["differingSignatureBlocks"]],
                         expected)
        self.assertEqual([b["part"] for b in report["differingSignatureBlocks"]], [
            "the stub's key block",
            "the image's signature block", "the signature block of entry 'setup.exe'",
            "the signature block of entry 'notes.txt'", "the signature block of entry 'data.bin'",
            "the signature block of entry '~sfx.layout'",
            "the directory's signature block", "the closing block"])

    def test_one_entry_byte_is_found_in_that_entry(self):
        self.check(self.build("before.exe", "--mtime", "1000"))
        with open(self.blob, "r+b") as f:
            f.seek(12345)
            byte = f.read(1)
            f.seek(12345)
            f.write(bytes([byte[0] ^ 0x20]))
        self.check(self.build("after.exe", "--mtime", "1000"))
        report = self.compare("before.exe", "after.exe", EXIT_PACKAGES_DIFFER)
        self.assertEqual(report["result"], "different")
        self.assertEqual(report["firstDifference"]["part"], "the record of entry 'data.bin'")
        self.assertEqual(report["differingSignatureBlocks"], [])  # none before that record
        text = self.check(run("compare", self.path("before.exe"), self.path("after.exe")),
                          EXIT_PACKAGES_DIFFER).stdout
        self.assertIn("the record of entry 'data.bin'", text)

    def test_identical_files_a_changed_closing_signature_and_files_that_are_not_packages(self):
        self.check(self.build("one.exe"))
        with open(self.path("one.exe"), "rb") as f:
            package = f.read()
        self.write("copy.exe", package)
        self.assertEqual(self.compare("one.exe", "copy.exe", EXIT_OK)["result"], "identical")
        tampered = bytearray(package)
        tampered[-BLOCK + 3] ^= 0x01  # inside r of the closing block
        self.write("tampered.exe", bytes(tampered))
        report = self.compare("one.exe", "tampered.exe", EXIT_SIGNATURES_DIFFER)
        self.assertEqual([b["part"] for b in report["differingSignatureBlocks"]], ["the closing block"])
        cases = [
            ("not a package", ["compare", self.path("one.exe"), self.stub], EXIT_REJECTED),
            ("missing file", ["compare", self.path("one.exe"), self.path("nope.exe")], EXIT_READ),
            ("one file only", ["compare", self.path("one.exe")], EXIT_USAGE),
        ]
        for label, args, code in cases:
            with self.subTest(label):
                result = self.check(run(*args), code)
                errors = [l for l in result.stderr.splitlines() if l.startswith("sfxpack: error:")]
                self.assertEqual(len(errors), 1, result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=1)
