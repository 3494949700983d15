#!/usr/bin/env python3
"""sfxpack from the command line: round trips with --json, exit codes for bad inputs,
byte-identical builds whatever the thread count (signatures included), keygen, and the Authenticode release order
(build, code-sign, resign, code-sign, resign) checked with osslsigncode and with our verifier.

Environment: SFXPACK (the native sfxpack), SFX_SOURCE_DIR (the repository).
"""
import hashlib
import json
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pe_fixture import minimal_pe  # noqa: E402
import zlib

SFXPACK = os.environ["SFXPACK"]
SOURCE = os.environ["SFX_SOURCE_DIR"]
TEST_KEYS = os.path.join(SOURCE, "tests", "fixtures", "keys", "testkeys.json")

EXIT_OK, EXIT_REJECTED, EXIT_USAGE, EXIT_READ, EXIT_BAD_INPUT, EXIT_WRITE, EXIT_KEY = 0, 1, 2, 3, 4, 5, 6
BLOCK = 48  # a binary signature block


def chunk(tag, body):
    return tag + struct.pack("<I", len(body)) + body


def zlib_record(data):
    packed = zlib.compress(data, 9)
    return b"QVRsetupFPkgFile" + struct.pack("<II", len(data), len(packed)) + packed


def append_digest_closed_package(package, program, listed):
    """What anybody can append to a signed package without a key, written here byte by byte
    rather than by sfxpack: a setup record of `program`, a directory that names it and lists the
    `listed` (name, offset, length) entries, the trailer, and a digest block over the whole."""
    out = bytearray(package)
    record = zlib_record(program)
    program_offset = len(out)
    out += record
    files = b"".join(chunk(b"FILE", chunk(b"NAME", name.encode("latin-1")) +
                           chunk(b"PTRL", struct.pack("<III", offset, length, 0)))
                     for name, offset, length in listed)
    directory = (chunk(b"MODE", b"extract") + chunk(b"SFXN", b"Appended") +
                 chunk(b"CMDL", b"%CMDLINE%") +
                 chunk(b"CMDP", struct.pack("<II", program_offset, len(record))) +
                 chunk(b"LIST", files))
    directory_offset = len(out)
    out += zlib_record(directory)
    out += struct.pack("<I", directory_offset) + b"QVRsetupSelfExt2" + b"\r\n"
    digest = hashlib.md5(bytes(b for b in out if 0x20 <= b <= 0x7F)).hexdigest().upper()
    out += b"QVR_MD5a" + digest.encode() + b"QVR_MD5a"
    return bytes(out)


def load_json(path):
    with open(path) as f:
        return json.load(f)


def run(*args, env=None, cwd=None):
    full_env = dict(os.environ)
    full_env.pop("SFXPACK_KEY_FILE", None)
    full_env.update(env or {})
    return subprocess.run([SFXPACK, *args], capture_output=True, text=True, env=full_env,
                          timeout=300, cwd=cwd)


class Workspace(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sfxpack-cli-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.stub = self.write("stub.exe", minimal_pe())
        self.setup_exe = self.write("setup.exe", minimal_pe() + b"setup")
        self.text = self.write("notes.txt", b"".join(b"line %d of the notes\n" % i for i in range(3000)))
        self.blob = self.write("data.bin", os.urandom(20000))
        os.utime(self.text, (1700000000, 1700000000))

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def path(self, name):
        return os.path.join(self.dir, name)

    def build(self, output="package.exe", *extra, files=None):
        files = [self.text, self.blob] if files is None else files
        return run("build", "--stub", self.stub, "--setup", self.setup_exe, "--name", "Demo",
                   "--key", TEST_KEYS, "-o", self.path(output), *extra, *files)

    def check(self, result, code=EXIT_OK):
        self.assertEqual(result.returncode, code, result.stdout + result.stderr)
        return result


class RoundTrip(Workspace):
    def test_build_list_verify_extract(self):
        built = json.loads(self.check(self.build("package.exe", "--json")).stdout)
        # The layout entry ends the entries: it is written once every file's digest is known.
        self.assertEqual([e["name"] for e in built["entries"]],
                         ["setup.exe", "notes.txt", "data.bin", "~sfx.layout"])
        self.assertEqual([(f["path"], f["form"]) for f in built["tree"]],
                         [("notes.txt", "packed"), ("data.bin", "packed")])
        self.assertEqual(built["summary"]["files"], 2)
        self.assertEqual(built["closing"], {"kind": "binary", "offset": built["closing"]["offset"],
                                            "keyIndex": 1, "verifiedWithKey": 1})
        self.assertEqual(built["size"], os.path.getsize(self.path("package.exe")))

        listed = json.loads(self.check(run("list", "--json", self.path("package.exe"))).stdout)
        self.assertEqual(listed["packageName"], "Demo")
        self.assertEqual(listed["commandTemplate"], '/sfx /sfxstorage "%TMPPATH%" %CMDLINE%')
        self.assertEqual(listed["main"]["entry"], "setup.exe")
        self.assertEqual([(e["name"], e["offset"], e["length"]) for e in listed["entries"]],
                         [(e["name"], e["offset"], e["length"]) for e in built["entries"]])
        notes = listed["entries"][1]
        self.assertEqual((notes["time"], notes["timeText"]), (1700000000, "2023-11-14 22:13:20 UTC"))

        verified = json.loads(self.check(run("verify", "--json", self.path("package.exe"))).stdout)
        self.assertEqual(verified["closing"]["kind"], "binary")
        self.assertEqual((verified["closing"]["result"], verified["closing"]["key"]), (0, 1))
        self.assertEqual((verified["entriesVerified"], verified["entriesFailed"]), (4, []))
        self.assertFalse(verified["authenticode"]["present"])
        self.assertTrue(verified["passed"])

        out = self.path("out")
        self.check(run("extract", "--decode", "--quiet", self.path("package.exe"), out))
        with open(os.path.join(out, "setup.ovr"), "rb") as f:
            self.assertEqual(f.read(), minimal_pe() + b"setup")
        for name, source in (("notes.txt", self.text), ("data.bin", self.blob)):
            with open(os.path.join(out, "decoded", name), "rb") as f, open(source, "rb") as g:
                self.assertEqual(f.read(), g.read())
        self.assertEqual(int(os.path.getmtime(os.path.join(out, "notes.txt"))), 1700000000)
        # The stored entries are the package's bytes, record and signature block.
        with open(self.path("package.exe"), "rb") as f:
            package = f.read()
        entry = listed["entries"][2]
        with open(os.path.join(out, "data.bin"), "rb") as f:
            self.assertEqual(f.read(), package[entry["offset"]:entry["offset"] + entry["length"]])

    def test_closing_kinds_codec_and_template(self):
        cases = [
            (["--closing", "digest", "--insecure-digest-closing"], EXIT_REJECTED, "digest", None, False),
            (["--key-index", "2", "--codec", "zlib"], EXIT_OK, "binary", 2, True),
            (["--closing", "text", "--key-index", "3"], EXIT_REJECTED, "text", 3, True),
        ]
        for extra, verify_code, kind, key, authenticated in cases:
            with self.subTest(extra=extra):
                self.check(self.build("kind.exe", "--template", "/x %CMDLINE%", *extra))
                result = self.check(run("verify", "--json", self.path("kind.exe")), verify_code)
                report = json.loads(result.stdout)
                self.assertEqual((report["closing"]["kind"], report["closing"]["key"]), (kind, key))
                self.assertEqual(report["closing"]["authenticated"], authenticated)
                self.assertEqual(report["passed"], verify_code == EXIT_OK)
        # zlib entries and the template made it into the package.
        self.check(self.build("zlib.exe", "--codec", "zlib", "--template", "/q %CMDLINE%"))
        listed = json.loads(self.check(run("list", "--json", self.path("zlib.exe"))).stdout)
        self.assertEqual(listed["commandTemplate"], "/q %CMDLINE%")
        with open(self.path("zlib.exe"), "rb") as f:
            f.seek(listed["entries"][1]["offset"])
            self.assertEqual(f.read(16), b"QVRsetupFPkgFile")

    def test_thread_count_changes_no_byte(self):
        files = [self.write("f%d.txt" % i, b"file %d " % i * (2000 + 700 * i)) for i in range(6)]
        results = []
        for threads in ("1", "2", "5"):
            self.check(self.build("t.exe", "--threads", threads, files=files))
            with open(self.path("t.exe"), "rb") as f:
                results.append(f.read())  # signatures included: they are deterministic
        self.assertEqual(results[0], results[1])
        self.assertEqual(results[0], results[2])


class BadInputs(Workspace):
    def test_every_bad_input_has_its_exit_code_and_one_line(self):
        self.write("CON.txt", b"device")
        self.write("bad:name.txt", b"colon")
        os.makedirs(self.path("sub"))
        self.write(os.path.join("sub", "notes.txt"), b"again")
        public = self.write("public.json", json.dumps({"keys": [
            {k: v for k, v in key.items() if k != "x"}
            for key in load_json(TEST_KEYS)["keys"]]}).encode())
        base = ["--stub", self.stub, "--setup", self.setup_exe, "--name", "N", "--key", TEST_KEYS,
                "-o", self.path("out.exe")]
        cases = [
            ("no command", [], EXIT_USAGE),
            ("unknown command", ["pack"], EXIT_USAGE),
            ("unknown option", ["build", *base, "--fast"], EXIT_USAGE),
            ("missing --name", ["build", "--stub", self.stub, "--setup", self.setup_exe, "-o", "x"], EXIT_USAGE),
            ("bad closing", ["build", *base, "--closing", "rsa"], EXIT_USAGE),
            ("digest closing without its acknowledgement", ["build", *base, "--closing", "digest"],
             EXIT_USAGE),
            ("key 3 for a binary block", ["build", *base, "--key-index", "3"], EXIT_USAGE),
            ("bad threads", ["build", *base, "--threads", "0"], EXIT_USAGE),
            ("no key file", ["build", *base[:-4], "-o", self.path("out.exe")], EXIT_USAGE),
            ("missing stub", ["build", *base, "--stub", self.path("nope.exe")], EXIT_READ),
            ("missing entry", ["build", *base, self.path("nope.txt")], EXIT_READ),
            ("stub not a PE", ["build", *base, "--stub", self.text], EXIT_BAD_INPUT),
            ("device name", ["build", *base, self.path("CON.txt")], EXIT_BAD_INPUT),
            ("colon in name", ["build", *base, self.path("bad:name.txt")], EXIT_BAD_INPUT),
            ("repeated name", ["build", *base, self.text, self.path("sub/notes.txt")], EXIT_BAD_INPUT),
            ("setup repeated", ["build", *base, self.path("setup.exe")], EXIT_BAD_INPUT),
            ("name beyond Latin-1", ["build", *base, "--name", "\u4e2d"], EXIT_BAD_INPUT),
            ("public key file", ["build", *base, "--key", public], EXIT_KEY),
            ("key file not JSON", ["build", *base, "--key", self.text], EXIT_KEY),
            # A missing output folder is made; one under a file cannot be.
            ("output folder under a file", ["build", *base, "-o", self.path("notes.txt/dir/out.exe")],
             EXIT_WRITE),
            ("list a non-package", ["list", self.stub], EXIT_REJECTED),
            ("verify a non-package", ["verify", self.text], EXIT_REJECTED),
            ("verify a missing file", ["verify", self.path("nope.exe")], EXIT_READ),
            ("extract needs DIR", ["extract", self.stub], EXIT_USAGE),
            ("resign a non-package", ["resign", self.stub], EXIT_REJECTED),
        ]
        for label, args, code in cases:
            with self.subTest(label):
                result = self.check(run(*args), code)
                errors = [l for l in result.stderr.splitlines() if l.startswith("sfxpack: error:")]
                if args:
                    self.assertEqual(len(errors), 1, result.stderr)
                self.assertFalse(os.path.exists(self.path("out.exe")))
                self.assertFalse(os.path.exists(self.path("out.exe.partial")))

    def test_tampered_package_fails_verification(self):
        self.check(self.build())
        # A byte of the entries: signed content, away from the stub's key block.
        middle = os.path.getsize(self.path("package.exe")) // 2
        with open(self.path("package.exe"), "r+b") as f:
            f.seek(middle)
            byte = f.read(1)
            f.seek(middle)
            f.write(bytes([byte[0] ^ 1]))
        report = json.loads(self.check(run("verify", "--json", self.path("package.exe")), EXIT_REJECTED).stdout)
        self.assertEqual(report["closing"]["result"], 0x2000000B)
        self.assertFalse(report["passed"])

    def test_help_on_every_command_and_key_from_the_environment(self):
        for command in ("build", "list", "verify", "extract", "resign", "keygen"):
            with self.subTest(command):
                self.assertIn("Usage: sfxpack " + command, self.check(run(command, "--help")).stdout)
        result = self.check(run("build", "--stub", self.stub, "--setup", self.setup_exe, "--name", "E",
                                "-o", self.path("env.exe"), env={"SFXPACK_KEY_FILE": TEST_KEYS}))
        self.assertIn("PUBLISHED TEST KEYS", result.stderr)


class DigestForgery(Workspace):
    def test_a_program_appended_to_a_signed_package_with_a_digest_block_is_not_authenticated(self):
        built = json.loads(self.check(self.build("vendor.exe", "--json")).stdout)
        with open(self.path("vendor.exe"), "rb") as f:
            vendor = f.read()
        # The directory lists only the vendor's signed entries, so every entry block verifies.
        listed = [(e["name"], e["offset"], e["length"]) for e in built["entries"]]
        forged = self.write("forged.exe", append_digest_closed_package(
            vendor, minimal_pe() + b"not the vendor's", listed))

        result = self.check(run("verify", "--json", forged), EXIT_REJECTED)
        report = json.loads(result.stdout)
        self.assertEqual(report["closing"]["kind"], "digest")
        self.assertEqual(report["closing"]["result"], 0, "the digest matches: anybody can make one")
        self.assertFalse(report["closing"]["authenticated"])
        self.assertEqual(report["openResult"], 1006)
        self.assertFalse(report["passed"])
        errors = [l for l in result.stderr.splitlines() if l.startswith("sfxpack: error:")]
        self.assertEqual(len(errors), 1, result.stderr)
        self.assertIn("not authenticated", errors[0])

        text = self.check(run("verify", forged), EXIT_REJECTED).stdout
        self.assertIn("authenticated:  no", text)
        self.assertIn("FAILED", text)
        self.check(run("list", forged), EXIT_REJECTED)


class Keygen(Workspace):
    def test_new_key_set_is_private_valid_and_signs(self):
        keys = self.path("keys")
        report = json.loads(self.check(run("keygen", "--json", keys)).stdout)
        private, public = report["privateKeyFile"], report["publicKeyFile"]
        self.assertEqual(stat.S_IMODE(os.stat(private).st_mode), 0o600)
        self.assertTrue(all("x" not in key for key in load_json(public)["keys"]))
        self.assertTrue(all("x" in key for key in load_json(private)["keys"]))
        self.assertEqual(len(load_json(private)["keys"]), 4)
        # The build's own key checker accepts the public file.
        generated = self.path("generated")
        checked = subprocess.run([sys.executable, os.path.join(SOURCE, "cmake", "gen_keys.py"),
                                  "--key-file", public, "--test-key-file", TEST_KEYS,
                                  "--out-dir", generated], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        self.assertEqual(checked.stdout.strip(), "release")
        # Signing works: the build stamps the set's public keys into the installer's stub, so the
        # installer checks itself with them, and verify says which set it carries.
        result = self.check(run("build", "--stub", self.stub, "--setup", self.setup_exe, "--name", "K",
                                "--key", private, "-o", self.path("k.exe"), "--json"))
        self.assertNotIn("PUBLISHED TEST KEYS", result.stderr)
        fingerprint = json.loads(result.stdout)["keys"]["fingerprint"]
        self.assertRegex(fingerprint, "^[0-9a-f]{64}$")
        verified = json.loads(self.check(run("verify", "--json", self.path("k.exe"))).stdout)
        self.assertEqual(verified["keys"]["fingerprint"], fingerprint)
        self.assertFalse(verified["keys"]["publishedTestSet"])
        self.check(run("keygen", keys), EXIT_WRITE)  # never overwrites

    def test_keys_that_are_not_dsa_keys_are_refused_before_anything_is_written(self):
        # Key 2 with g = y = 1 accepts the signature r = s = 1 made without any private key.
        doc = load_json(TEST_KEYS)
        broken = next(k for k in doc["keys"] if k["index"] == 2)
        broken.update(g="1", y="1")
        del broken["x"]
        bad = self.write("bad-keys.json", json.dumps(doc).encode())
        secrets = [k["x"].lstrip("0")[:16] for k in load_json(TEST_KEYS)["keys"]]
        base = ["--stub", self.stub, "--setup", self.setup_exe, "--name", "Demo", self.text]
        self.check(self.build())
        for label, args in [
            ("build", ["build", "--key", bad, "-o", self.path("out.exe"), *base]),
            ("resign", ["resign", "--key", bad, "-o", self.path("out.exe"), self.path("package.exe")]),
        ]:
            with self.subTest(label):
                result = self.check(run(*args), EXIT_KEY)
                self.assertIn("key 2: g and y must lie between 1 and p", result.stderr)
                self.assertEqual(1, len(result.stderr.strip().splitlines()), result.stderr)
                for secret in secrets:
                    self.assertNotIn(secret, result.stderr.lower())
                self.assertFalse(os.path.exists(self.path("out.exe")))
                self.assertFalse(os.path.exists(self.path("out.exe.partial")))
        # A package whose stub carries such a key is not taken as the key set to check with.
        with open(self.path("package.exe"), "rb") as f:
            data = bytearray(f.read())
        block = data.find(b"QVRsfxKeyBlock01")
        key2 = block + 24 + 2 * 404
        data[key2 + 148:key2 + 404] = (1).to_bytes(128, "big") * 2  # g and y
        forged = self.write("forged.exe", bytes(data))
        result = self.check(run("verify", forged), EXIT_REJECTED)
        self.assertIn("key 2 is not a valid DSA key", result.stderr)

    def test_links_where_the_key_files_go_are_refused_and_left_alone(self):
        victim = self.write("victim.json", b"the victim's bytes")
        elsewhere = self.path("elsewhere.json")
        for name in ("private-keys.json", "public-keys.json"):
            for label, target in (("link to a file", victim), ("dangling link", elsewhere)):
                with self.subTest(name=name, link=label):
                    keys = tempfile.mkdtemp(dir=self.dir)
                    link = os.path.join(keys, name)
                    os.symlink(target, link)
                    result = self.check(run("keygen", keys), EXIT_WRITE)
                    errors = [l for l in result.stderr.splitlines() if l.startswith("sfxpack: error:")]
                    self.assertEqual(len(errors), 1, result.stderr)
                    self.assertEqual(os.listdir(keys), [name], "nothing else was left behind")
                    self.assertEqual(os.readlink(link), target)
                    with open(victim, "rb") as f:
                        self.assertEqual(f.read(), b"the victim's bytes")
                    self.assertFalse(os.path.lexists(elsewhere))


@unittest.skipUnless(shutil.which("osslsigncode") and shutil.which("openssl"), "osslsigncode and openssl")
class ReleaseLayout(Workspace):
    """sfxpack as a release archive lays it out: bin/sfxpack beside share/sfxstub/sfxstub.exe
    (the keyless stub), no --stub given."""

    def test_keygen_build_verify_without_naming_the_stub(self):
        bin_dir = os.path.join(self.dir, "release", "bin")
        share = os.path.join(self.dir, "release", "share", "sfxstub")
        os.makedirs(bin_dir)
        os.makedirs(share)
        tool = os.path.join(bin_dir, "sfxpack")
        shutil.copy2(SFXPACK, tool)
        stub = os.path.join(share, "sfxstub.exe")
        shutil.copy2(self.stub, stub)
        keys = self.path("keys")

        def in_layout(*args):
            return subprocess.run([tool, *args], capture_output=True, text=True, timeout=300)

        made = in_layout("keygen", "--json", keys)
        self.assertEqual(made.returncode, EXIT_OK, made.stderr)
        built = in_layout("build", "--setup", self.setup_exe, "--name", "Release", "--key",
                          os.path.join(keys, "private-keys.json"), "-o", self.path("r.exe"),
                          "--json")
        self.assertEqual(built.returncode, EXIT_OK, built.stderr)
        self.assertIn("using the bootstrapper " + stub, built.stderr)
        fingerprint = json.loads(built.stdout)["keys"]["fingerprint"]
        verified = in_layout("verify", self.path("r.exe"))
        self.assertEqual(verified.returncode, EXIT_OK, verified.stderr)
        self.assertIn("key set " + fingerprint, verified.stdout)
        with open(stub, "rb") as f:
            self.assertEqual(f.read(), self.stub_bytes(), "the shipped stub was changed")

        os.remove(stub)
        missing = in_layout("build", "--setup", self.setup_exe, "--name", "R", "--key",
                            os.path.join(keys, "private-keys.json"), "-o", self.path("x.exe"))
        self.assertEqual(missing.returncode, EXIT_READ)
        self.assertIn("no bootstrapper found", missing.stderr)

    def stub_bytes(self):
        with open(self.stub, "rb") as f:
            return f.read()


class Authenticode(Workspace):
    def code_sign(self, source, target):
        result = subprocess.run(["osslsigncode", "sign", "-certs", self.cert, "-key", self.key,
                                 "-n", "Demo", "-in", source, "-out", target],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_release_order_ends_with_both_signatures_valid(self):
        self.key, self.cert = self.path("code.key"), self.path("code.crt")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key,
                        "-out", self.cert, "-days", "2", "-subj", "/CN=sfxpack test signer"],
                       check=True, capture_output=True)
        self.check(self.build("app.exe"))
        self.code_sign(self.path("app.exe"), self.path("signed1.exe"))
        report = json.loads(self.check(run("verify", "--json", self.path("signed1.exe")), EXIT_REJECTED).stdout)
        self.assertTrue(report["authenticode"]["present"])  # header changed inside the signed range

        first = json.loads(self.check(run("resign", "--json", "--key", TEST_KEYS, self.path("signed1.exe"))).stdout)
        self.assertTrue(first["blockRenewed"] and first["codeSignAgain"])
        self.code_sign(self.path("signed1.exe"), self.path("signed2.exe"))
        second = json.loads(self.check(run("resign", "--json", "--key", TEST_KEYS, self.path("signed2.exe"))).stdout)
        self.assertFalse(second["blockRenewed"] or second["codeSignAgain"])
        self.assertTrue(second["checksumCleared"])

        final = self.path("signed2.exe")
        osv = subprocess.run(["osslsigncode", "verify", "-CAfile", self.cert, final],
                             capture_output=True, text=True)
        self.assertEqual(osv.returncode, 0, osv.stdout + osv.stderr)
        self.assertIn("Signature verification: ok", osv.stdout)
        report = json.loads(self.check(run("verify", "--json", final)).stdout)
        self.assertTrue(report["passed"] and report["authenticode"]["present"])
        self.assertEqual(report["closing"]["key"], 1)
        out = self.path("out")
        self.check(run("extract", "--quiet", final, out))
        # The package's tree, as the setup program installs it.
        self.assertEqual({"data.bin", "notes.txt"}, set(os.listdir(out)))


if __name__ == "__main__":
    unittest.main(verbosity=1)
