#!/usr/bin/env python3
"""sfxpack in a release pipeline: a build from a manifest (installer.toml) matches the same
build from options, manifest errors name their line, entries from @lists and standard input,
the guardrails that stop a build before anything is written, an interrupted build, and
`sign`, which runs the code-signing order itself (osslsigncode with a certificate made here).

Environment: SFXPACK (the native sfxpack), SFX_SOURCE_DIR (the repository).
"""
import json
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sfxpack_cli_test import (  # noqa: E402
    BLOCK, EXIT_BAD_INPUT, EXIT_KEY, EXIT_OK, EXIT_READ, EXIT_USAGE, EXIT_WRITE, SFXPACK, TEST_KEYS,
    Workspace, run)

EXIT_SIGN, EXIT_INTERRUPTED = 10, 130
TRAILER = 20


def unsigned_regions(data, layout):
    """The package bytes with every DSA signature left out (they are randomised): the image
    block, each entry's and the directory's block, and the closing block."""
    blocks = [layout["stubSize"]]
    blocks += [e["offset"] + e["length"] - BLOCK for e in layout["entries"]]
    blocks.append(layout["directory"]["offset"] + layout["directory"]["length"] - BLOCK)
    out, start = b"", 0
    for offset in sorted(blocks):
        out += data[start:offset]
        start = offset + BLOCK
    return out + data[start:layout["trailerOffset"] + TRAILER]


class Pipeline(Workspace):
    def manifest(self, text, name="installer.toml"):
        return self.write(name, text.encode())

    def base_manifest(self, extra=""):
        return ('name = "Demo"\nstub = "stub.exe"\nsetup = "setup.exe"\noutput = "app.exe"\n'
                'key = "%s"\n%s' % (TEST_KEYS, extra))

    def check_nothing_written(self, *names):
        for name in names:
            self.assertFalse(os.path.exists(self.path(name)), name)
            self.assertFalse(os.path.exists(self.path(name + ".partial")), name + ".partial")


class Manifest(Pipeline):
    def test_manifest_build_equals_the_same_build_from_options(self):
        os.makedirs(self.path("cabs"))
        for name in ("one.cab", "two.cab"):
            self.write(os.path.join("cabs", name), name.encode() * 100)
        self.write("more.lst", b"# listed\nnotes.txt\n\n")
        # Run from another folder: every path is taken from the manifest's folder.
        config = self.manifest(self.base_manifest(
            'codec = "zlib"\nentries = ["cabs/*.cab", "@more.lst", "data.bin"]\n'))
        self.check(run("build", "-q", "-c", config, cwd="/"))
        self.check(self.build("direct.exe", "--codec", "zlib", files=[
            self.path("cabs/one.cab"), self.path("cabs/two.cab"), self.text, self.blob]))
        listed = [json.loads(self.check(run("list", "--json", self.path(n))).stdout)
                  for n in ("app.exe", "direct.exe")]
        for doc in listed:
            doc.pop("file")
        self.assertEqual(listed[0], listed[1])
        self.assertEqual([e["name"] for e in listed[0]["entries"]],
                         ["setup.exe", "one.cab", "two.cab", "notes.txt", "data.bin", "~sfx.layout"])
        layouts = [json.loads(self.check(run("build", "--json", "-c", config, "-o", self.path(n))).stdout)
                   for n in ("app2.exe", "direct2.exe")]
        with open(self.path("app2.exe"), "rb") as a, open(self.path("direct.exe"), "rb") as b:
            self.assertEqual(unsigned_regions(a.read(), layouts[0]),
                             unsigned_regions(b.read(), layouts[0]))

    def test_command_line_overrides_the_manifest(self):
        config = self.manifest(self.base_manifest('entries = ["data.bin"]\n'))
        self.check(run("build", "-q", "-c", config, "--name", "Override", "-o", self.path("o.exe"),
                       self.text))
        doc = json.loads(self.check(run("list", "--json", self.path("o.exe"))).stdout)
        self.assertEqual(doc["packageName"], "Override")
        self.assertEqual([e["name"] for e in doc["entries"]], ["setup.exe", "notes.txt", "~sfx.layout"])
        self.check_nothing_written("app.exe")

    def test_manifest_errors_name_file_line_and_key(self):
        cases = [
            ("unknown key", self.base_manifest("colour = \"blue\"\n"), EXIT_USAGE, ":6: key 'colour'"),
            ("wrong type", self.base_manifest("codec = 3\n"), EXIT_USAGE, ":6: key 'codec'"),
            ("entries not paths", self.base_manifest('entries = ["a",\n  4]\n'), EXIT_USAGE,
             ":7: key 'entries'"),
            ("missing name", 'output = "x.exe"\n', EXIT_USAGE, ": missing required key 'name'"),
            ("not TOML", self.base_manifest('run = "open\n'), EXIT_USAGE, ":6:"),
            # What the file says is quoted with its control characters escaped: one line, and no
            # terminal escape sequence.
            ("control characters in a key", self.base_manifest('"a\\nb\\u001b[31m" = 1\n'),
             EXIT_USAGE, ":6: key 'a\\x0ab\\x1b[31m'"),
            ("a line break in the parser's view", self.base_manifest("codec = t\n"), EXIT_USAGE,
             ":6:"),
        ]
        for label, text, code, message in cases:
            with self.subTest(label):
                config = self.manifest(text)
                result = self.check(run("build", "-c", config), code)
                self.assertIn(config + message, result.stderr)
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertNotIn("\x1b", result.stderr)
                self.check_nothing_written("app.exe")
        result = self.check(run("build", "-c", self.path("none.toml")), EXIT_READ)
        self.assertIn("none.toml", result.stderr)

    def test_init_writes_a_starting_manifest_and_never_overwrites(self):
        target = self.path("installer.toml")
        self.check(run("init", target))
        with open(target) as f:
            text = f.read()
        self.assertIn("sign-command", text)
        self.check(run("init", target), 5)
        with open(target) as f:
            self.assertEqual(f.read(), text)
        # What it writes is a manifest the build reads (it stops at the missing entries).
        result = run("build", "-c", target)
        self.assertNotIn("installer.toml:", result.stderr)


class FileLists(Pipeline):
    def test_entries_from_a_list_file_and_standard_input(self):
        os.makedirs(self.path("lists"))
        self.write(os.path.join("lists", "extra.txt"), b"beside the list")
        lst = self.write(os.path.join("lists", "files.lst"),
                         ("# comment\n%s\n\nextra.txt\r\n" % self.blob).encode())
        self.check(self.build("a.exe", "-q", files=["@" + lst]))
        result = subprocess.run([SFXPACK, "build", "-q", "--stub", self.stub, "--setup", self.setup_exe,
                                 "--name", "D", "--key", TEST_KEYS, "-o", self.path("b.exe"), "-"],
                                input=self.text + "\n" + self.blob + "\n", capture_output=True,
                                text=True)
        self.check(result)
        names = lambda n: [e["name"] for e in json.loads(
            self.check(run("list", "--json", self.path(n))).stdout)["entries"]]
        self.assertEqual(names("a.exe"), ["setup.exe", "data.bin", "extra.txt", "~sfx.layout"])
        self.assertEqual(names("b.exe"), ["setup.exe", "notes.txt", "data.bin", "~sfx.layout"])


class Guardrails(Pipeline):
    def test_each_guardrail_stops_the_build_before_anything_is_written(self):
        os.makedirs(self.path("tree"))
        reserved = [self.write(n, b"x") for n in ("SETUP.OVR", "Orvane.Setup", "setupui.dll")]
        self.check(self.build("packaged.exe"))
        signed_stub = self.write("signed_stub.exe", self.stub_bytes_with_certificate_entry())
        with open(self.path("packaged.exe"), "rb") as f:
            packaged = f.read()
        trailer_only = self.write("trailer_stub.exe", packaged[:len(packaged) - BLOCK])
        out = ["-o", self.path("out.exe")]
        cases = [
            *[("reserved name " + os.path.basename(p), [*out, p], EXIT_BAD_INPUT) for p in reserved],
            ("a pattern matching nothing", [*out, self.path("*.cab")], EXIT_READ),
            ("-o is the stub", ["-o", self.stub], EXIT_BAD_INPUT),
            ("-o is the setup program", ["-o", self.setup_exe], EXIT_BAD_INPUT),
            ("-o is an entry by another path", ["-o", os.path.join(self.dir, ".", "notes.txt")],
             EXIT_BAD_INPUT),
            ("stub carrying a package", [*out, "--stub", self.path("packaged.exe")], EXIT_BAD_INPUT),
            ("stub ending with a trailer", [*out, "--stub", trailer_only], EXIT_BAD_INPUT),
            ("code-signed stub", [*out, "--stub", signed_stub], EXIT_BAD_INPUT),
            ("double quote in the name", [*out, "--name", 'Demo "5"'], EXIT_BAD_INPUT),
            ("control character in the name", [*out, "--name", "Demo\t5"], EXIT_BAD_INPUT),
            ("missing key file", [*out, "--key", self.path("gone.json")], EXIT_KEY),
        ]
        before = {n: os.path.getmtime(self.path(n)) for n in ("stub.exe", "setup.exe", "notes.txt")}
        for label, extra, code in cases:
            with self.subTest(label):
                result = self.check(self.build("unused.exe", *extra), code)
                errors = [l for l in result.stderr.splitlines() if l.startswith("sfxpack: error:")]
                self.assertEqual(len(errors), 1, result.stderr)
                self.check_nothing_written("out.exe", "unused.exe")
        self.assertIn("No such file", self.build("x.exe", "--key", self.path("gone.json")).stderr)
        self.assertEqual(before, {n: os.path.getmtime(self.path(n)) for n in before})

    def stub_bytes_with_certificate_entry(self):
        """The stub with its certificate-table entry pointing at an appended table."""
        import struct
        with open(self.stub, "rb") as f:
            data = bytearray(f.read())
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        magic = struct.unpack_from("<H", data, pe + 24)[0]
        entry = pe + 24 + (112 if magic == 0x20B else 96) + 4 * 8
        while len(data) % 8:
            data.append(0)
        struct.pack_into("<II", data, entry, len(data), 16)
        return bytes(data) + b"\0" * 16

    def test_list_extract_and_verify_of_a_missing_file_agree(self):
        results = [run("list", self.path("gone.exe")), run("verify", self.path("gone.exe")),
                   run("extract", self.path("gone.exe"), self.path("out"))]
        self.assertEqual({r.returncode for r in results}, {EXIT_READ})
        self.assertEqual(len({r.stderr for r in results}), 1, [r.stderr for r in results])
        self.assertFalse(os.path.exists(self.path("out")))

    def test_an_interrupted_build_leaves_nothing(self):
        files = [self.write("big%d.bin" % i, os.urandom(3 << 20)) for i in range(6)]
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                env = dict(os.environ, SFXPACK_KEY_FILE=TEST_KEYS)
                process = subprocess.Popen(
                    [SFXPACK, "build", "-q", "--threads", "1", "--stub", self.stub, "--setup",
                     self.setup_exe, "--name", "Big", "-o", self.path("big.exe"), *files],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
                deadline = time.time() + 30
                while not os.path.exists(self.path("big.exe.partial")) and time.time() < deadline:
                    time.sleep(0.02)
                time.sleep(0.3)
                process.send_signal(sig)
                process.communicate(timeout=60)
                self.assertEqual(process.returncode, EXIT_INTERRUPTED)
                self.check_nothing_written("big.exe")


class Sign(Pipeline):
    def setUp(self):
        super().setUp()
        self.key, self.cert = self.path("code.key"), self.path("code.crt")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key,
                        "-out", self.cert, "-days", "2", "-subj", "/CN=sfxpack test signer"],
                       check=True, capture_output=True)
        # Single quotes keep a path with spaces one argument; no shell is involved.
        self.sign_command = ("osslsigncode sign -certs '%s' -key '%s' -n Demo -in {in} -out {out}"
                             % (self.cert, self.key))

    def check_both_signatures(self, path):
        osv = subprocess.run(["osslsigncode", "verify", "-CAfile", self.cert, path],
                             capture_output=True, text=True)
        self.assertEqual(osv.returncode, 0, osv.stdout + osv.stderr)
        report = json.loads(self.check(run("verify", "--json", path)).stdout)
        self.assertTrue(report["passed"] and report["authenticode"]["present"])

    def test_sign_converges_and_both_signatures_verify(self):
        self.check(self.build("app.exe"))
        result = json.loads(self.check(run("sign", "--json", "--key", TEST_KEYS, "--sign-command",
                                           self.sign_command, self.path("app.exe"))).stdout)
        self.assertEqual(result["rounds"], 2)
        self.assertEqual(result["authenticode"]["tableOffset"] % 8, 0)
        self.assertEqual(result["authenticode"]["tableOffset"] + result["authenticode"]["tableSize"],
                         os.path.getsize(self.path("app.exe")))
        self.check_both_signatures(self.path("app.exe"))
        self.assertEqual(sorted(os.listdir(self.dir)).count("app.exe.sign-in.exe"), 0)

    def test_manifest_build_ends_signed(self):
        config = self.manifest(self.base_manifest(
            'entries = ["notes.txt"]\nsign-command = "%s"\n' % self.sign_command.replace("\\", "\\\\")))
        self.check(run("build", "-q", "-c", config))
        self.check_both_signatures(self.path("app.exe"))

    def test_a_failing_signer_or_resign_stops_and_leaves_the_package_alone(self):
        self.check(self.build("app.exe"))
        with open(self.path("app.exe"), "rb") as f:
            original = f.read()
        cases = [
            ("signer fails", "osslsigncode sign -certs %s -key %s -in {in} -out {out} -bogus"
             % (self.cert, self.key), EXIT_SIGN),
            ("signer missing", "no-such-signer-here {in} {out}", EXIT_SIGN),
            ("resign fails: the signer cut the closing block off",
             "dd if={in} of={out} bs=1024 count=1", EXIT_SIGN),
            ("no {in}", "osslsigncode sign -out {out}", EXIT_USAGE),
            ("unclosed quote", "osslsigncode 'sign {in}", EXIT_USAGE),
        ]
        for label, command, code in cases:
            with self.subTest(label):
                result = self.check(run("sign", "--key", TEST_KEYS, "--sign-command", command,
                                        self.path("app.exe")), code)
                errors = [l for l in result.stderr.splitlines() if l.startswith("sfxpack: error:")]
                self.assertEqual(len(errors), 1, result.stderr)
                with open(self.path("app.exe"), "rb") as f:
                    self.assertEqual(f.read(), original)
                self.assertEqual([n for n in os.listdir(self.dir) if ".sign-" in n or n.endswith(".partial")], [])

    def test_a_signer_that_changes_the_package_is_refused(self):
        # The signer signs properly, then changes one byte of what it was given: each change
        # would be re-signed with the publisher's key if it were taken.
        tamper = self.write("tamper.py", TAMPERING_SIGNER.encode())
        self.check(self.build("app.exe"))
        with open(self.path("app.exe"), "rb") as f:
            original = f.read()
        layout = json.loads(self.check(run("list", "--json", self.path("app.exe"))).stdout)
        entry = layout["entries"][0]
        cases = [
            ("a code byte of the image", 0x200),
            ("an entry record", entry["offset"] + entry["length"] // 2),
            ("the key block", original.find(b"QVRsfxKeyBlock01") + 300),
            ("the alignment before the table", -1),
        ]
        for label, offset in cases:
            with self.subTest(label):
                command = ("python3 '%s' %d '%s' '%s' {in} {out}"
                           % (tamper, offset, self.cert, self.key))
                result = self.check(run("sign", "--key", TEST_KEYS, "--sign-command", command,
                                        self.path("app.exe")), EXIT_SIGN)
                self.assertIn("refused", result.stderr)
                with open(self.path("app.exe"), "rb") as f:
                    self.assertEqual(f.read(), original)
                self.assertEqual([n for n in os.listdir(self.dir) if ".sign-" in n], [])
        # The same signer changing nothing is taken: the check refuses changes, not signers.
        command = "python3 '%s' 0 '%s' '%s' {in} {out}" % (tamper, self.cert, self.key)
        self.check(run("sign", "--key", TEST_KEYS, "--sign-command", command, self.path("app.exe")))
        self.check_both_signatures(self.path("app.exe"))

    def test_a_hanging_signer_is_ended_after_the_time_limit(self):
        hang = self.write("hang.py", HANGING_SIGNER.encode())
        self.check(self.build("app.exe"))
        with open(self.path("app.exe"), "rb") as f:
            original = f.read()
        pids = self.path("pids.txt")
        started = time.time()
        result = self.check(run("sign", "--key", TEST_KEYS, "--sign-timeout", "2", "--sign-command",
                                "python3 %s %s {in} {out}" % (hang, pids), self.path("app.exe")),
                            EXIT_SIGN)
        self.assertLess(time.time() - started, 30)
        self.assertIn("did not finish within 2 seconds", result.stderr)
        self.check_signer_gone(pids)
        with open(self.path("app.exe"), "rb") as f:
            self.assertEqual(f.read(), original)
        self.assertEqual([n for n in os.listdir(self.dir) if ".sign-" in n], [])
        self.check(run("sign", "--key", TEST_KEYS, "--sign-timeout", "x", "--sign-command",
                       "true {in}", self.path("app.exe")), EXIT_USAGE)

    def test_an_interrupted_signing_leaves_nothing(self):
        hang = self.write("hang.py", HANGING_SIGNER.encode())
        self.check(self.build("app.exe"))
        with open(self.path("app.exe"), "rb") as f:
            original = f.read()
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                pids = self.path("pids-%s.txt" % sig.name)
                process = subprocess.Popen(
                    [SFXPACK, "sign", "--key", TEST_KEYS, "--sign-command",
                     "python3 %s %s {in} {out}" % (hang, pids), self.path("app.exe")],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                deadline = time.time() + 30
                while not os.path.exists(pids) and time.time() < deadline:
                    time.sleep(0.02)
                time.sleep(0.2)
                process.send_signal(sig)
                process.communicate(timeout=60)
                self.assertEqual(process.returncode, EXIT_INTERRUPTED)
                self.check_signer_gone(pids)
                with open(self.path("app.exe"), "rb") as f:
                    self.assertEqual(f.read(), original)
                self.assertEqual([n for n in os.listdir(self.dir) if ".sign-" in n], [])

    def test_a_link_at_a_signing_copy_is_not_written_through(self):
        self.check(self.build("app.exe"))
        victim = self.write("victim.txt", b"the victim's own bytes")
        for name in ("app.exe.sign-in.exe", "app.exe.sign-out.exe", "app.exe.sign-partial"):
            with self.subTest(name):
                os.symlink(victim, self.path(name))
                result = self.check(run("sign", "--key", TEST_KEYS, "--sign-command",
                                        self.sign_command, self.path("app.exe")), EXIT_WRITE)
                self.assertIn(name, result.stderr)
                with open(victim, "rb") as f:
                    self.assertEqual(f.read(), b"the victim's own bytes")
                self.assertTrue(os.path.islink(self.path(name)), "a link it did not make is left")
                os.unlink(self.path(name))

    def check_signer_gone(self, pids):
        """The signer and the child it started were ended with it."""
        with open(pids) as f:
            for pid in map(int, f.read().split()):
                deadline = time.time() + 10
                while time.time() < deadline:
                    try:
                        os.kill(pid, 0)
                    except ProcessLookupError:
                        break
                    time.sleep(0.05)
                else:
                    os.kill(pid, signal.SIGKILL)
                    self.fail("process %d still runs" % pid)

    def test_build_with_a_failing_signer_writes_no_output(self):
        config = self.manifest(self.base_manifest(
            'entries = ["notes.txt"]\nsign-command = "false {in} {out}"\nsign-timeout = 60\n'))
        self.check(run("build", "-q", "-c", config), EXIT_SIGN)
        self.check_nothing_written("app.exe")
        self.assertEqual([n for n in os.listdir(self.dir) if ".sign-" in n], [])


# A signer that code-signs with osslsigncode, then flips one byte of its output: a positive
# offset counts from the start, -1 is the last alignment byte before the table (added when
# there is none), 0 changes nothing.
TAMPERING_SIGNER = r"""
import struct, subprocess, sys
offset, cert, key, source, target = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-in", source, "-out", target],
               check=True, capture_output=True)
with open(target, "rb") as f:
    data = bytearray(f.read())
if offset == -1:
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    wide = struct.unpack_from("<H", data, pe + 4)[0] in (0x8664, 0x200)
    entry = pe + 24 + (112 if wide else 96) + 4 * 8
    table, size = struct.unpack_from("<II", data, entry)
    table_bytes = bytes(data[table:])
    del data[table:]
    data += b"\0" * 8 + table_bytes  # a whole extra alignment block, table moved after it
    struct.pack_into("<I", data, entry, table + 8)
    data[table + 7] = 1
elif offset > 0:
    data[offset] ^= 0x01
with open(target, "wb") as f:
    f.write(data)
"""

# A signer that records its pid and its child's, then waits forever.
HANGING_SIGNER = r"""
import subprocess, sys, time
child = subprocess.Popen(["sleep", "600"])
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write("%d %d" % (child.pid, __import__("os").getpid()))
__import__("os").rename(sys.argv[1] + ".tmp", sys.argv[1])
time.sleep(600)
"""


if __name__ == "__main__":
    unittest.main(verbosity=1)
