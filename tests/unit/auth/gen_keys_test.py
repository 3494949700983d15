#!/usr/bin/env python3
"""Checks cmake/gen_keys.py: it refuses malformed key sets with one clear line, recognises the
project's test set, and writes only public values."""
import copy
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
GENERATOR = os.path.join(SOURCE, "cmake", "gen_keys.py")
TEST_KEYS = os.path.join(SOURCE, "tests", "fixtures", "keys", "testkeys.json")

with open(TEST_KEYS, encoding="utf-8") as f:
    TEST_SET = json.load(f)


def key(doc, index):
    return next(k for k in doc["keys"] if k["index"] == index)


def number(entry, name):
    return int(entry[name], 16)


def put(entry, name, value):
    entry[name] = format(value, "x")


# A 1024-bit prime p whose p - 1 is divisible by a composite 160-bit q (two 80-bit primes), with
# g = h^((p - 1) / q) mod p and y = g^x mod p: every check but q's primality passes.
COMPOSITE_Q_KEY = {
    "p": (
        "93cc3d4b7b0fd9529b54577c0bf1cee55248b61c0fe19432719bd79cdcd3f331"
        "99b51d93c347d81cbd726b22b8b6cb31f166f64afc02a1f08294a70f57bde99c"
        "a0b912bf845e6dd708e88f330511d762610859b5968dfafaf639db505528b9cf"
        "1a756a5d40ab5ec73a39b3f0b5ebca4b7b2279671bc8ca9c119257c9ea92f213"
    ),
    "q": "b492c736a21a82adb51b9197fe5cdc69c3258675",
    "g": (
        "1386806cc256b686ba18da3ed863541ec6ffde02a7e5c1fb2b2d8961cf0767e8"
        "1eef3e7e573fc27730d8c8fa8d7c38779f24bf27fb1722aa2d1b148883da9d4a"
        "77e6edec18d97e9d7132b8474a43ec623633e161177144cd02ac235f73642972"
        "7da28c05a0ce55e6011ce886152f88cce938abe2f3515070a77a706392cff569"
    ),
    "y": (
        "5f9bf5907089616e55821a8694728a89db329629c22ae40bb602ea35e15419b6"
        "deac4c8876b6f3b9f85cd9198bcf14b24f72d4d1e919a2b54569bae496410262"
        "89eb06af0dc125cd563740fb81fa00b21d97a385bf9cc8af1cc2299672def234"
        "d61640e13105334089a57b4e38b36d5f3e315fb389411a35acc2d967f06bd93e"
    ),
}


class GenKeysTest(unittest.TestCase):
    def run_generator(self, doc, *extra):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "keys.json")
            with open(path, "w", encoding="utf-8") as f:
                f.write(doc if isinstance(doc, str) else json.dumps(doc))
            out = os.path.join(tmp, "generated")
            result = subprocess.run(
                [sys.executable, GENERATOR, "--key-file", path, "--test-key-file", TEST_KEYS,
                 "--out-dir", out, *extra], capture_output=True, text=True)
            files = {}
            if os.path.isdir(out):
                for name in os.listdir(out):
                    with open(os.path.join(out, name), encoding="utf-8") as f:
                        files[name] = f.read()
            return result, files

    def test_refuses_malformed_key_sets(self):
        def changed(change):
            doc = copy.deepcopy(TEST_SET)
            change(doc)
            return doc

        k1 = lambda doc: key(doc, 1)
        cases = [
            ("not JSON", "{", "not valid JSON"),
            ("no keys", {"keys": 3}, '"keys"'),
            ("key 3 missing", changed(lambda d: d["keys"].pop()), "key 3 is missing"),
            ("index twice", changed(lambda d: d["keys"].append(copy.deepcopy(d["keys"][0]))),
             "appears twice"),
            ("index 4", changed(lambda d: d["keys"][3].update(index=4)), "not one of 0..3"),
            ("not hexadecimal", changed(lambda d: k1(d).update(g="xyz")), "not hexadecimal"),
            ("p of 1023 bits", changed(lambda d: put(k1(d), "p", number(k1(d), "p") >> 1)),
             "p has 1023 bits"),
            ("q of 161 bits", changed(lambda d: put(k1(d), "q", number(k1(d), "q") << 1)),
             "q has 161 bits"),
            ("q not dividing p - 1", changed(lambda d: put(k1(d), "q", number(k1(d), "q") + 2)),
             "does not divide"),
            ("g = 1", changed(lambda d: put(k1(d), "g", 1)), "g is not"),
            ("g of another order", changed(lambda d: put(k1(d), "g", 2)), "g is not"),
            ("y = 0", changed(lambda d: put(k1(d), "y", 0)), "y is not"),
            ("y above p", changed(lambda d: put(k1(d), "y", number(k1(d), "p") + 1)), "y is not"),
            ("y outside the subgroup", changed(lambda d: put(k1(d), "y", 2)), "y is not"),
            ("g = p - 1, of order 2", changed(lambda d: put(k1(d), "g", number(k1(d), "p") - 1)),
             "g is not"),
            ("composite q dividing p - 1", changed(lambda d: k1(d).update(COMPOSITE_Q_KEY)),
             "q is not prime"),
            ("composite p", changed(lambda d: put(k1(d), "p", number(k1(d), "p") + 2 * number(k1(d), "q"))),
             "p is not prime"),
            ("y is not g^x", changed(lambda d: k1(d).update(x=key(d, 2)["x"])), "x does not belong"),
            ("x = 0", changed(lambda d: put(k1(d), "x", 0)), "x does not belong"),
        ]
        for name, doc, reason in cases:
            with self.subTest(name):
                result, files = self.run_generator(doc)
                self.assertEqual(1, result.returncode)
                self.assertIn(reason, result.stderr)
                self.assertEqual(1, len(result.stderr.strip().splitlines()), result.stderr)
                self.assertEqual({}, files)
                for k in TEST_SET["keys"]:  # a private value is never shown
                    self.assertNotIn(k["x"].lstrip("0")[:12], result.stderr)

    def test_test_set_is_recognised_and_private_values_stay_out(self):
        result, files = self.run_generator(TEST_SET)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual("test", result.stdout.strip())
        info = files["sfx_key_info.h"]
        self.assertIn("#define SFX_KEYS_ARE_TEST_KEYS 1", info)
        self.assertIn('#define SFX_KEYS_DESCRIPTION "TEST KEYS EMBEDDED - NOT FOR RELEASE"', info)
        embedded = "".join(re.findall(r"0x([0-9a-f]{2})", files["sfx_key_block.cc"]))
        self.assertEqual(embedded[:32], b"QVRsfxKeyBlock01".hex())
        self.assertEqual(embedded[32:40], "03000000", "keys present, the test set")
        for k in TEST_SET["keys"]:
            self.assertIn(k["y"].rjust(256, "0"), embedded)
            self.assertNotIn(k["x"][:16], embedded)

    def test_another_set_is_a_release_set(self):
        doc = copy.deepcopy(TEST_SET)
        for k in doc["keys"]:
            k["index"] = 3 - k["index"]
            del k["x"]
        result, files = self.run_generator(doc)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual("release", result.stdout.strip())
        self.assertEqual("", result.stderr)
        info = files["sfx_key_info.h"]
        self.assertIn("#define SFX_KEYS_ARE_TEST_KEYS 0", info)
        self.assertRegex(info, r'#define SFX_KEYS_DESCRIPTION "DSA key set [0-9a-f]{16}"')
        embedded = "".join(re.findall(r"0x([0-9a-f]{2})", files["sfx_key_block.cc"]))
        self.assertEqual(embedded[32:40], "01000000", "keys present, not the test set")

    def test_a_keyless_stub_gets_an_empty_block(self):
        result, files = self.run_generator(TEST_SET, "--keyless")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual("keyless", result.stdout.strip())
        embedded = "".join(re.findall(r"0x([0-9a-f]{2})", files["sfx_key_block.cc"]))
        self.assertEqual(len(embedded), 2 * (24 + 4 * 404))
        self.assertEqual(embedded[:32], b"QVRsfxKeyBlock01".hex())
        self.assertEqual(set(embedded[32:]), {"0"}, "no flags, no keys")

    def test_private_values_in_a_release_set_give_a_warning(self):
        doc = copy.deepcopy(TEST_SET)
        doc["keys"].reverse()
        for k in doc["keys"]:
            k["index"] = 3 - k["index"]
        result, _ = self.run_generator(doc)
        self.assertEqual(0, result.returncode)
        self.assertIn("private values", result.stderr)


if __name__ == "__main__":
    unittest.main()
