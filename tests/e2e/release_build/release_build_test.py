#!/usr/bin/env python3
"""sfxpack build as a release pipeline runs it: the output gets a package only when every
step (code signing included) succeeded; a manifest's relative paths, its sign command's too,
are taken from its folder; --no-sign; packages the stock setup cannot run are refused; quiet,
verbose and log output with the closing summary; an interrupt says what it removed; the stock
setup found where an installed sfxpack keeps it.

Environment: SFXPACK (the native sfxpack), SFX_SOURCE_DIR (the repository).
"""
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sfxpack"))
from sfxpack_cli_test import (  # noqa: E402
    EXIT_BAD_INPUT, EXIT_OK, EXIT_WRITE, SFXPACK, TEST_KEYS, Workspace, minimal_pe, run)

EXIT_SIGN, EXIT_INTERRUPTED = 10, 130
SUMMARY = re.compile(r"^summary: \d+ files, \d+ -> \d+ bytes \((\d+\.\d %|-)\), \d+\.\d s, "
                     r"(not )?code-signed, SHA-256 [0-9a-f]{64}$")


class Release(Workspace):
    """A product folder with its manifest, a code-signing certificate beside it in cert/ and a
    previous release already at the output."""

    def setUp(self):
        super().setUp()
        for folder in ("product", "cert"):
            os.makedirs(self.path(folder))
        cert, key = self.path("cert/code.crt"), self.path("cert/code.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "2", "-subj", "/CN=sfxpack release test"],
                       check=True, capture_output=True)
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out",
                        self.path("cert/cert.p12"), "-passout", "pass:secret"],
                       check=True, capture_output=True)
        self.write("cert/cert.pass", b"secret\n")
        self.write("product/install.cmd", b"@echo installing\r\n")
        self.write("product/sfxsetup.exe", minimal_pe() + b"stock")
        shutil.copy(self.stub, self.path("product/stub.exe"))
        self.output = self.path("product/dist/setup.exe")
        self.signer = ("osslsigncode sign -pkcs12 ../cert/cert.p12 -readpass ../cert/cert.pass "
                       "-n Demo -in {in} -out {out}")

    def manifest(self, sign_command=None, extra=""):
        text = ('name = "Demo"\nstub = "stub.exe"\noutput = "dist/setup.exe"\nkey = "%s"\n'
                'run = "install.cmd /quiet"\ntarget = "%%LOCALAPPDATA%%\\\\Demo"\n'
                'entries = ["install.cmd"]\n%s' % (TEST_KEYS, extra))
        if sign_command is not None:
            text += "sign-command = %s\n" % json.dumps(sign_command)
        return self.write("product/installer.toml", text.encode())

    def unwarned(self, stderr):
        """What stderr says besides warnings (the published test keys warn loudly)."""
        return [l for l in stderr.splitlines()
                if l.strip() and not l.startswith("sfxpack: warning:") and not l.startswith("  ")]

    def leftovers(self):
        folder = os.path.dirname(self.output)
        return sorted(n for n in os.listdir(folder) if n != "setup.exe")

    def authenticode(self, path):
        return json.loads(self.check(run("verify", "--json", path)).stdout)["authenticode"]["present"]


class SigningNeverLeavesAWrongArtifact(Release):
    def test_a_manifest_signs_from_its_own_folder_whatever_the_current_one(self):
        config = self.manifest(self.signer)
        result = self.check(run("build", "-q", "-c", config, cwd="/"))
        self.assertEqual((result.stdout, self.unwarned(result.stderr)), ("", []))
        self.assertTrue(self.authenticode(self.output))
        osv = subprocess.run(["osslsigncode", "verify", "-CAfile", self.path("cert/code.crt"),
                              self.output], capture_output=True, text=True)
        self.assertEqual(osv.returncode, 0, osv.stdout + osv.stderr)
        self.assertEqual(self.leftovers(), [])
        # A manifest named by a relative path: its folder is relative too.
        os.unlink(self.output)
        self.check(run("build", "-q", "-c", os.path.join("product", "installer.toml"), cwd=self.dir))
        self.assertTrue(self.authenticode(self.output))
        # One given on the command line is the current folder's, like its other paths.
        from_here = self.signer.replace("../cert/", "cert/")
        self.check(run("build", "-q", "-c", config, "--sign-command", from_here, cwd=self.dir))
        self.check(run("build", "-q", "-c", config, "--sign-command", from_here,
                       cwd=self.path("product")), EXIT_SIGN)
        self.assertTrue(self.authenticode(self.output))
        self.assertEqual(self.leftovers(), [])

    def test_a_failed_signing_leaves_the_previous_output_byte_for_byte(self):
        self.check(run("build", "-q", "-c", self.manifest()))
        with open(self.output, "rb") as f:
            previous = f.read()
        self.write("cert.pass", b"secret\n")  # beside the current folder, not the manifest
        cases = [
            ("the signer fails", "sh -c 'echo signer-says-no; exit 3' sh {in} {out}", None,
             "exit code 3", "signer-says-no"),
            ("the signer cannot be started", "no-such-signer-here {in} {out}", None,
             "cannot be started", None),
            ("a password file relative to another working folder",
             "osslsigncode sign -pkcs12 ../cert/cert.p12 -readpass cert.pass -in {in} -out {out}",
             self.dir, "exit code", "cert.pass"),
            ("a signer that writes nothing", "true {in} {out}", None, "output", None),
        ]
        for label, command, cwd, message, signer_said in cases:
            with self.subTest(label):
                result = self.check(run("build", "-q", "-c", self.manifest(command), cwd=cwd or "/"),
                                    EXIT_SIGN)
                errors = [l for l in result.stderr.splitlines() if l.startswith("sfxpack: error:")]
                self.assertEqual(len(errors), 1, result.stderr)
                self.assertIn(message, errors[0])
                if signer_said:  # quiet, yet the signer's own words explain the failure
                    self.assertIn(signer_said, result.stderr)
                with open(self.output, "rb") as f:
                    self.assertTrue(f.read() == previous, "the previous output changed")
                self.assertEqual(self.leftovers(), [])

    def test_no_sign_skips_the_sign_command_and_says_so(self):
        result = self.check(run("build", "-c", self.manifest("no-such-signer-here {in} {out}"),
                                "--no-sign"))
        self.assertIn("sfxpack: warning: --no-sign", result.stderr)
        self.assertFalse(self.authenticode(self.output))
        # Without a sign command there is nothing to skip, and nothing to warn about.
        result = self.check(run("build", "-q", "-c", self.manifest(), "--no-sign"))
        self.assertNotIn("--no-sign", result.stderr)

    def test_a_link_at_the_partial_file_is_not_written_through(self):
        os.makedirs(os.path.dirname(self.output))
        victim = self.write("victim.txt", b"the victim's own bytes")
        os.symlink(victim, self.output + ".partial")
        result = self.check(run("build", "-c", self.manifest()), EXIT_WRITE)
        self.assertIn("setup.exe.partial", result.stderr)
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"the victim's own bytes")
        self.assertTrue(os.path.islink(self.output + ".partial"), "a link it did not make is left")
        self.assertFalse(os.path.exists(self.output))

    def test_an_interrupt_says_what_it_removed_and_keeps_the_output(self):
        self.check(run("build", "-q", "-c", self.manifest()))
        with open(self.output, "rb") as f:
            previous = f.read()
        big = [self.write("big%d.bin" % i, os.urandom(3 << 20)) for i in range(6)]
        packing = [SFXPACK, "build", "-q", "--threads", "1", "--stub", self.stub, "--setup",
                   self.setup_exe, "--name", "Big", "--key", TEST_KEYS, "-o", self.output, *big]
        # The signer runs in the manifest's folder: its mark appears there.
        signing = [SFXPACK, "build", "-q", "-c", self.manifest(
            "sh -c 'touch signing.mark; exec sleep 60' sh {in} {out}")]
        cases = [
            ("packing", packing, self.output + ".partial", ""),
            ("code signing", signing, self.path("product/signing.mark"), ", " + self.output +
             ".sign-in.exe"),
        ]
        for phase, command, started, also_removed in cases:
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(phase=phase, signal=sig.name):
                    process = subprocess.Popen(command, stdout=subprocess.PIPE,
                                               stderr=subprocess.PIPE, text=True)
                    deadline = time.time() + 30
                    while not os.path.exists(started) and time.time() < deadline:
                        time.sleep(0.02)
                    time.sleep(0.3)
                    process.send_signal(sig)
                    _, stderr = process.communicate(timeout=60)
                    self.assertEqual(process.returncode, EXIT_INTERRUPTED, stderr)
                    self.assertIn("sfxpack: interrupted: removed %s.partial%s; %s left as it was\n"
                                  % (self.output, also_removed, self.output), stderr)
                    with open(self.output, "rb") as f:
                        self.assertTrue(f.read() == previous, "the previous output changed")
                    self.assertEqual(self.leftovers(), [])
                    if os.path.exists(started) and phase != "packing":
                        os.unlink(started)


class PackagesThatCannotRun(Release):
    def test_the_run_program_and_target_are_checked_before_anything_is_written(self):
        cases = [
            # (--run, --target, exit code, what stderr says)
            ("install.cmd /quiet", None, EXIT_OK, None),
            ("INSTALL.CMD", None, EXIT_OK, None),
            ("msiexec /i product.msi", None, EXIT_OK, None),
            (r"%SystemRoot%\System32\cmd.exe /c exit", None, EXIT_OK, None),
            ("helper.exe /q", None, EXIT_OK, "warning: --run's program 'helper.exe' is not one"),
            ("setup.cmd /quiet", None, EXIT_BAD_INPUT, "error: --run's program 'setup.cmd'"),
            (r"bin\install.cmd", None, EXIT_BAD_INPUT, r"error: --run's program 'bin\install.cmd'"),
            ("install.cmd", "Demo", EXIT_BAD_INPUT, "error: --target 'Demo' is not a full path"),
            ("install.cmd", r"C:\Demo", EXIT_OK, None),
        ]
        for command, target, code, said in cases:
            with self.subTest(run=command, target=target):
                options = ["--run", command] + (["--target", target] if target else [])
                result = self.check(run("build", "-c", self.manifest(), *options), code)
                if said:
                    self.assertIn("sfxpack: " + said, result.stderr)
                self.assertEqual(os.path.exists(self.output), code == EXIT_OK)
                self.assertEqual(self.leftovers(), [])
                if os.path.exists(self.output):
                    os.unlink(self.output)


class CiOutput(Release):
    def test_quiet_default_verbose_and_json_output(self):
        config = self.manifest(self.signer)
        quiet = self.check(run("build", "-q", "-c", config))
        self.assertEqual((quiet.stdout, self.unwarned(quiet.stderr)), ("", []))

        plain = self.check(run("build", "-c", config))
        last = plain.stdout.splitlines()[-1]
        self.assertRegex(last, SUMMARY)
        self.assertIn(", code-signed, SHA-256 " + self.sha256(self.output), last)
        # Not a terminal: progress as whole lines a log keeps.
        self.assertRegex(plain.stderr, r"(?m)^sfxpack: packing: 100 % \(\d+ of \d+ bytes, \d+ s\)$")
        self.assertNotIn("\r", plain.stderr)

        verbose = self.check(run("build", "-v", "-c", config))
        steps = ["inputs: 1 files", "plan: ", "packing into ", "verifying ", "code signing 1: ",
                 "code signing 2: ", "published "]
        at = [verbose.stderr.find("sfxpack: " + s) for s in steps]
        self.assertNotIn(-1, at, verbose.stderr)
        self.assertEqual(at, sorted(at), verbose.stderr)

        doc = json.loads(self.check(run("build", "-q", "--json", "-c", config)).stdout)
        summary = doc["summary"]
        self.assertEqual((summary["files"], summary["codeSignings"]), (1, 2))
        self.assertEqual(summary["sha256"], self.sha256(self.output))
        self.assertGreater(summary["packedBytes"], 0)
        self.assertGreaterEqual(summary["milliseconds"], 0)
        self.assertEqual(summary["ratioPermille"],
                         (summary["packedBytes"] * 1000 + summary["bytes"] // 2) // summary["bytes"])

    def sha256(self, path):
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()


class InstalledTool(Release):
    def test_the_output_folder_is_made(self):
        self.assertFalse(os.path.exists(os.path.dirname(self.output)))
        self.check(run("build", "-q", "-c", self.manifest()))
        self.assertTrue(os.path.isfile(self.output))

    def test_the_stock_setup_is_found_beside_an_installed_sfxpack(self):
        # A throwaway root in the install layout; the stub comes from elsewhere.
        root = self.path("root/usr")
        os.makedirs(os.path.join(root, "bin"))
        os.makedirs(os.path.join(root, "share", "sfxstub"))
        tool = os.path.join(root, "bin", "sfxpack")
        shutil.copy(SFXPACK, tool)
        installed = os.path.join(root, "share", "sfxstub", "sfxsetup.exe")
        os.unlink(self.path("product/sfxsetup.exe"))
        common = ["build", "--stub", self.stub, "--name", "Demo", "--key", TEST_KEYS, "-o",
                  self.path("elsewhere.exe"), "--run", "install.cmd", self.path("product/install.cmd")]
        missing = subprocess.run([tool, *common], capture_output=True, text=True, cwd=self.dir)
        self.assertEqual(missing.returncode, 3, missing.stderr)
        self.assertIn(installed, missing.stderr)
        self.assertNotIn("preset", missing.stderr)
        shutil.copy(self.setup_exe, installed)
        found = subprocess.run([tool, *common], capture_output=True, text=True, cwd=self.dir)
        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertIn("sfxpack: stock setup: " + installed, found.stderr)


if __name__ == "__main__":
    unittest.main()
