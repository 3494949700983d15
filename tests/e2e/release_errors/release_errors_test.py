#!/usr/bin/env python3
"""sfxpack's error messages from the outside: system errors in the system's words with their
code, key files of the wrong kind named as such, keygen's advice for an installed tool, and the
generated man page listing every command's options.

Environment: SFXPACK (the native sfxpack), SFX_SOURCE_DIR (the repository), SFX_MAN_PAGE (the
generated sfxpack.1.gz).
"""
import atexit
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pe_fixture import minimal_pe  # noqa: E402

SFXPACK = os.environ["SFXPACK"]
SOURCE = os.environ["SFX_SOURCE_DIR"]
MAN_PAGE = os.environ["SFX_MAN_PAGE"]
TEST_KEYS = os.path.join(SOURCE, "tests", "fixtures", "keys", "testkeys.json")

EXIT_READ, EXIT_WRITE, EXIT_KEY = 3, 5, 6
NOBODY = 65534


_copies = {}


def reachable_by_nobody(program):
    """A copy of the program that nobody can run: a checkout under /root is closed to others."""
    if program not in _copies:
        folder = tempfile.mkdtemp(prefix="sfxpack-nobody-")
        atexit.register(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        _copies[program] = shutil.copy(program, os.path.join(folder, os.path.basename(program)))
        os.chmod(_copies[program], 0o755)
    return _copies[program]


def run(*args, program=SFXPACK, as_nobody=False):
    env = dict(os.environ)
    env.pop("SFXPACK_KEY_FILE", None)
    env["LC_ALL"] = "C"  # the system's texts in English, whatever the machine's locale
    command = [program, *args]
    # Root reads and writes through any permission: the case runs as nobody. Anyone else is
    # refused as it is.
    if as_nobody and os.geteuid() == 0:
        command = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                   reachable_by_nobody(program), *args]
    return subprocess.run(command, capture_output=True, text=True, env=env, timeout=120)


class Workspace(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sfxpack-errors-")
        os.chmod(self.dir, 0o755)  # the cases run as another user reach into it
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data, mode=0o644):
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        return path

    def package(self):
        stub = self.write("stub.exe", minimal_pe())
        setup = self.write("setup.exe", minimal_pe() + b"setup")
        notes = self.write("notes.txt", b"a note\n" * 100)
        built = run("build", "--stub", stub, "--setup", setup, "--name", "Demo", "--key",
                    TEST_KEYS, "-o", self.path("package.exe"), notes)
        self.assertEqual(built.returncode, 0, built.stderr)
        os.chmod(self.path("package.exe"), 0o644)
        return self.path("package.exe")

    def assertOneLineError(self, result, code, expected):
        self.assertEqual(result.returncode, code, result.stdout + result.stderr)
        errors = [line for line in result.stderr.splitlines() if line.startswith("sfxpack: error:")]
        self.assertEqual(len(errors), 1, result.stderr)
        self.assertIn(expected, errors[0])
        # Neither a bare number nor the JSON library's words stand for the reason.
        self.assertNotRegex(errors[0], r"(cannot be \w+|:) \((error|result) \d+\)")
        self.assertNotIn("json.exception", errors[0])
        self.assertNotIn("(error 120)", errors[0])


class SystemErrorTexts(Workspace):
    def test_commands_say_why_a_path_fails_in_the_systems_words(self):
        package = self.package()
        os.mkdir(self.path("folder"))
        with open(package, "rb") as f:
            locked = self.write("locked.exe", f.read(), mode=0o600)
        os.mkdir(self.path("closed"), 0o555)
        missing = "No such file or directory (error 2)"
        denied = "Permission denied (error 5)"
        cases = [
            ("list a missing file", ["list", self.path("missing.exe")], False, EXIT_READ,
             "'%s' cannot be read: %s" % (self.path("missing.exe"), missing)),
            ("verify a missing file", ["verify", self.path("missing.exe")], False, EXIT_READ,
             missing),
            ("extract a missing file", ["extract", self.path("missing.exe"), self.path("out")],
             False, EXIT_READ, missing),
            ("compare with a missing file", ["compare", package, self.path("missing.exe")],
             False, EXIT_READ, missing),
            ("a key file that is missing",
             ["verify", "--keys", self.path("missing.json"), package], False, EXIT_KEY, missing),
            ("verify a folder", ["verify", self.path("folder")], False, EXIT_READ,
             "'%s' cannot be read: is a folder, not a file" % self.path("folder")),
            ("list a folder", ["list", self.path("folder")], False, EXIT_READ,
             "is a folder, not a file"),
            ("list without read access", ["list", locked], True, EXIT_READ,
             "'%s' cannot be read: %s" % (locked, denied)),
            ("resign without read access", ["resign", locked], True, EXIT_READ,
             "'%s' cannot be read: %s" % (locked, denied)),
            ("compare without read access", ["compare", locked, package], True, EXIT_READ,
             "'%s' cannot be read: %s" % (locked, denied)),
            ("extract into a folder without write access",
             ["extract", package, os.path.join(self.path("closed"), "out")], True, EXIT_WRITE,
             "cannot be used: " + denied),
            ("extract a tree into a folder without write access",
             ["extract", package, self.path("closed")], True, EXIT_WRITE, denied),
            ("extract the entries into a folder without write access",
             ["extract", "--entries", package, self.path("closed")], True, EXIT_WRITE,
             "failed: " + denied),
            ("resign into a missing folder",
             ["resign", "-o", os.path.join(self.path("nowhere"), "p.exe"), package], False,
             EXIT_WRITE, "cannot be written: " + missing),
        ]
        for name, args, as_nobody, code, expected in cases:
            with self.subTest(name):
                if as_nobody and os.geteuid() == 0 and not shutil.which("setpriv"):
                    self.skipTest("running as root without setpriv to drop to nobody")
                self.assertOneLineError(run(*args, as_nobody=as_nobody), code, expected)

    def test_an_error_without_a_code_of_its_own_is_named_by_the_system(self):
        # Linux refuses a folder in sysfs (read-only or not permitted), an error that once had
        # no text beyond "(error 120)".
        if not os.path.isdir("/sys/kernel"):
            self.skipTest("no sysfs here")
        result = run("extract", self.package(), "/sys/kernel/sfxpack-test")
        self.assertOneLineError(result, EXIT_WRITE, "'/sys/kernel/sfxpack-test' cannot be used: ")
        self.assertNotIn("without a more specific code", result.stderr)


def public_only(text):
    document = json.loads(text)
    for key in document["keys"]:
        key.pop("x", None)
    return json.dumps(document).encode()


class KeyFileMistakes(Workspace):
    def test_a_file_of_another_kind_is_named_in_one_line(self):
        stub = self.write("stub.exe", minimal_pe())
        setup = self.write("setup.exe", minimal_pe() + b"setup")
        notes = self.write("notes.txt", b"a note\n")
        with open(TEST_KEYS) as f:
            test_keys = f.read()
        cases = [
            ("a PEM file", "k.pem",
             b"-----BEGIN PRIVATE KEY-----\nMIIBVQIBADANBgkqhkiG9w0BAQEFAASC\n"
             b"-----END PRIVATE KEY-----\n",
             "'%s' is not a key file of sfxpack keygen (JSON): it looks like a PEM file"
             % self.path("k.pem")),
            ("an empty file", "empty.json", b"", "(JSON): it is empty"),
            ("only white space", "blank.json", b" \n\t\n", "(JSON): it is empty"),
            ("a DER certificate", "cert.der", b"\x30\x82\x03\x10\x30\x82\x01\xf8" + bytes(40),
             "(JSON): it looks like a DER or PKCS#12 file"),
            ("a binary file", "keys.bin", b"\x01\x02\x00\xff\xfe" * 20,
             "(JSON): it is a binary file"),
            ("text that is not JSON", "keys.txt", b"p = 1234\nq = 5678\n",
             "(JSON): it is text, but not a JSON object"),
            ("JSON cut short", "cut.json", test_keys[:200].encode(),
             "key file: '%s': not JSON: the syntax breaks at byte" % self.path("cut.json")),
            ("JSON without keys", "nokeys.json", b'{"note": "no keys here"}',
             "no \"keys\" array with at least one key"),
            ("a public key file where a private one is needed", "public-keys.json",
             public_only(test_keys),
             "(a public key file cannot sign): give the private key file (private-keys.json"),
        ]
        for name, file_name, data, expected in cases:
            with self.subTest(name):
                key = self.write(file_name, data)
                result = run("build", "--stub", stub, "--setup", setup, "--name", "Demo",
                             "--key", key, "-o", self.path("out.exe"), notes)
                self.assertOneLineError(result, EXIT_KEY, expected)
                self.assertFalse(os.path.exists(self.path("out.exe")))
        # A key file an editor saved with a byte-order mark is still a key file.
        key = self.write("bom.json", b"\xef\xbb\xbf" + test_keys.encode())
        result = run("build", "--stub", stub, "--setup", setup, "--name", "Demo", "--key", key,
                     "-o", self.path("out.exe"), notes)
        self.assertEqual(result.returncode, 0, result.stderr)


class KeygenAdvice(Workspace):
    def test_building_the_bootstrapper_is_suggested_only_from_the_build_tree(self):
        installed_root = self.path("root")
        os.makedirs(os.path.join(installed_root, "usr", "bin"))
        os.makedirs(os.path.join(installed_root, "usr", "share", "sfxstub"))
        installed = os.path.join(installed_root, "usr", "bin", "sfxpack")
        shutil.copy2(SFXPACK, installed)
        cases = [
            ("the build tree's sfxpack", SFXPACK, True),
            ("an installed sfxpack", installed, False),
        ]
        for name, program, from_tree in cases:
            with self.subTest(name):
                keys = self.path("keys-" + ("tree" if from_tree else "installed"))
                result = run("keygen", keys, program=program)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("sign with: sfxpack build --key", result.stdout)
                self.assertEqual("-DSFX_KEY_FILE=" in result.stdout, from_tree, result.stdout)
                self.assertEqual("man sfxpack" in result.stdout, not from_tree, result.stdout)
                usage = run("keygen", "--help", program=program).stdout
                self.assertNotIn("SFX_KEY_FILE", usage)
                with open(os.path.join(keys, "public-keys.json")) as f:
                    self.assertNotIn("SFX_KEY_FILE", json.load(f)["note"])


def help_options(text):
    """The long options an --help text lists under "Options:"."""
    options = text.split("Options:", 1)[1] if "Options:" in text else ""
    return set(re.findall(r"^\s+(?:-\w, )?(--[a-z0-9-]+)", options, re.M))


class ManPage(unittest.TestCase):
    def test_it_lists_every_commands_options(self):
        self.assertTrue(os.path.exists(MAN_PAGE), "no man page at " + MAN_PAGE)
        with gzip.open(MAN_PAGE, "rt") as f:
            page = f.read().replace("\\-", "-")
        overview = run("--help").stdout
        commands = re.findall(r"^  ([a-z]+) ", overview.split("Commands:", 1)[1].split("\n\n")[0],
                              re.M)
        self.assertIn("build", commands)
        for command in commands:
            with self.subTest(command):
                self.assertIn(".SS %s\n" % command, page)
                section = page.split(".SS %s\n" % command, 1)[1].split(".fi", 1)[0]
                options = help_options(run(command, "--help").stdout)
                self.assertIn("--help", options)
                for option in options:
                    self.assertIn(option, section, "%s %s" % (command, option))
        for option in ("--solid-block", "--exclude", "--sha256", "--no-solid", "--keys"):
            self.assertIn(option, page)


if __name__ == "__main__":
    unittest.main(verbosity=2)
