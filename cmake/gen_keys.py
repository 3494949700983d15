#!/usr/bin/env python3
"""Generates the bootstrapper's built-in DSA public keys from a key file.

The key file is JSON: {"keys": [{"index": n, "p": hex, "q": hex, "g": hex, "y": hex}, ...]}
with exactly the indexes 0..3 (a private "x" member is allowed, checked and never embedded).
Every key is checked before anything is written: p a 1024-bit prime, q a 160-bit prime dividing
p - 1, 1 < g < p with g^q = 1 (mod p), 1 < y < p with y^q = 1 (mod p), and a given x in 1..q-1
with y = g^x (mod p).

Writes into --out-dir:
  sfx_key_block.cc     the build's key block (auth/dsa_keys.h has its layout), public values
                       only; with --keyless an empty block (a stub that accepts nothing until
                       sfxpack stamps a publisher's keys into its copy)
  sfx_key_info.h       plain #define lines: which set, and the test set's fingerprint
Files are rewritten only when their text changes, so an unchanged key set rebuilds nothing.

Prints "test" or "release" on stdout; on a bad key file prints one line to stderr and exits 1.
"""
import argparse
import hashlib
import json
import os
import random
import sys

KEY_COUNT = 4
P_BITS = 1024
Q_BITS = 160
COMPONENTS = ("p", "q", "g", "y")
WIDTH = {"p": 128, "q": 20, "g": 128, "y": 128}
TEST_DESCRIPTION = "TEST KEYS EMBEDDED - NOT FOR RELEASE"


class KeyFileError(Exception):
    pass


def is_probable_prime(n):
    if n < 2:
        return False
    small = (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47)
    for d in small:
        if n % d == 0:
            return n == d
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    # Fixed bases, then random ones: numbers built to pass a known set of bases exist, so a
    # key file cannot be made to pass by design (each random round errs with at most 1/4).
    chooser = random.SystemRandom()
    extra = tuple(chooser.randrange(2, n - 1) for _ in range(32)) if n > 100 else ()
    for a in small + (53, 59, 61, 67, 71, 73, 79, 83, 89, 97) + extra:
        if a % n == 0:
            continue
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


def parse_hex(value, where):
    if not isinstance(value, str) or not value:
        raise KeyFileError(f"{where} must be a non-empty hexadecimal string")
    try:
        return int(value, 16)
    except ValueError:
        raise KeyFileError(f"{where} is not hexadecimal") from None


def load_public_keys(path, private_members=None):
    """Returns [(p, q, g, y)] indexed 0..3, or raises KeyFileError. The private values x a file
    carries go into the dict `private_members` (index: x) when it is given."""
    try:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
    except OSError as e:
        raise KeyFileError(f"cannot read {path}: {e.strerror}") from None
    except (ValueError, UnicodeDecodeError) as e:
        raise KeyFileError(f"{path} is not valid JSON: {e}") from None
    if not isinstance(doc, dict) or not isinstance(doc.get("keys"), list):
        raise KeyFileError(f'{path} has no "keys" array')
    keys = {}
    for entry in doc["keys"]:
        if not isinstance(entry, dict):
            raise KeyFileError('every member of "keys" must be an object')
        index = entry.get("index")
        if not isinstance(index, int) or isinstance(index, bool) or not 0 <= index < KEY_COUNT:
            raise KeyFileError(f"key index {index!r} is not one of 0..{KEY_COUNT - 1}")
        if index in keys:
            raise KeyFileError(f"key {index} appears twice")
        keys[index] = tuple(parse_hex(entry.get(c), f"key {index}: {c}") for c in COMPONENTS)
        if "x" in entry and private_members is not None:
            private_members[index] = parse_hex(entry["x"], f"key {index}: x")
    missing = [i for i in range(KEY_COUNT) if i not in keys]
    if missing:
        raise KeyFileError(f"key {missing[0]} is missing (the file needs keys 0..{KEY_COUNT - 1})")
    return [keys[i] for i in range(KEY_COUNT)]


def check_key(index, key, x=None):
    p, q, g, y = key
    where = f"key {index}"
    if p.bit_length() != P_BITS:
        raise KeyFileError(f"{where}: p has {p.bit_length()} bits, not {P_BITS}")
    if q.bit_length() != Q_BITS:
        raise KeyFileError(f"{where}: q has {q.bit_length()} bits, not {Q_BITS}")
    if (p - 1) % q != 0:
        raise KeyFileError(f"{where}: q does not divide p - 1")
    if not is_probable_prime(q):
        raise KeyFileError(f"{where}: q is not prime")
    if not is_probable_prime(p):
        raise KeyFileError(f"{where}: p is not prime")
    if not 1 < g < p or pow(g, q, p) != 1:
        raise KeyFileError(f"{where}: g is not a generator of the subgroup of order q")
    if not 1 < y < p or pow(y, q, p) != 1:
        raise KeyFileError(f"{where}: y is not in the subgroup of order q")
    if x is not None and (not 0 < x < q or pow(g, x, p) != y):
        # The message never shows the private value.
        raise KeyFileError(f"{where}: x does not belong to y (y is not g^x mod p)")


def fingerprint(keys):
    h = hashlib.sha256()
    for key in keys:
        for c, v in zip(COMPONENTS, key):
            h.update(v.to_bytes(WIDTH[c], "big"))
    return h.hexdigest()[:16]


def c_bytes(value, width):
    data = value.to_bytes(width, "big")
    rows = []
    for i in range(0, len(data), 16):
        rows.append("    " + ", ".join(f"0x{b:02x}" for b in data[i:i + 16]) + ",")
    return "\n".join(rows)


MAGIC = b"QVRsfxKeyBlock01"
FLAG_KEYS_PRESENT = 1
FLAG_TEST_SET = 2


def key_block(keys, are_test_keys):
    """The key block's bytes; `keys` None gives the empty block of a keyless stub."""
    flags = 0
    body = bytearray()
    for i in range(KEY_COUNT):
        for c in COMPONENTS:
            value = keys[i][COMPONENTS.index(c)] if keys else 0
            body += value.to_bytes(WIDTH[c], "big")
    if keys:
        flags |= FLAG_KEYS_PRESENT | (FLAG_TEST_SET if are_test_keys else 0)
    return MAGIC + flags.to_bytes(4, "little") + bytes(4) + bytes(body)


def keys_source(block):
    rows = []
    for i in range(0, len(block), 16):
        rows.append("    " + ", ".join(f"0x{b:02x}" for b in block[i:i + 16]) + ",")
    return "\n".join([
        "// Generated by cmake/gen_keys.py from the build's key file. Do not edit.",
        '#include "auth/dsa_keys.h"', "",
        "// sfxpack finds this block by its magic in a copy of the image and writes the",
        "// publisher's public keys into it before signing.",
        f"extern const uint8_t kEmbeddedKeyBlock[kKeyBlockSize] = {{",
        *rows, "};", ""])


def full_fingerprint(keys):
    h = hashlib.sha256()
    for key in keys:
        for c, v in zip(COMPONENTS, key):
            h.update(v.to_bytes(WIDTH[c], "big"))
    return h.hexdigest()


def info_header(are_test_keys, description, test_fingerprint):
    return "\n".join([
        "/* Generated by cmake/gen_keys.py: which DSA key set the build embeds. */",
        "#ifndef SFX_KEY_INFO_H",
        "#define SFX_KEY_INFO_H",
        f"#define SFX_KEYS_ARE_TEST_KEYS {1 if are_test_keys else 0}",
        f'#define SFX_KEYS_DESCRIPTION "{description}"',
        f'#define SFX_TEST_KEY_SET_FINGERPRINT "{test_fingerprint}"',
        "#endif", ""])


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--key-file", required=True)
    parser.add_argument("--test-key-file", required=True,
                        help="the project's public test set, to recognise it")
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--keyless", action="store_true",
                        help="an empty key block: a stub for sfxpack to stamp")
    args = parser.parse_args()
    private_members = {}
    try:
        keys = load_public_keys(args.key_file, private_members)
        for i, key in enumerate(keys):
            check_key(i, key, private_members.get(i))
    except KeyFileError as e:
        print(f"bad key file {args.key_file}: {e}", file=sys.stderr)
        return 1
    try:
        test_keys = load_public_keys(args.test_key_file)
    except KeyFileError as e:
        print(f"bad test key file {args.test_key_file}: {e}", file=sys.stderr)
        return 1
    are_test_keys = test_keys == keys
    if private_members and not are_test_keys:
        print(f"warning: {args.key_file} holds private values (keys "
              f"{', '.join(map(str, sorted(private_members)))}); they are not embedded, but a build's key "
              "file should hold public values only", file=sys.stderr)
    description = TEST_DESCRIPTION if are_test_keys else f"DSA key set {fingerprint(keys)}"
    os.makedirs(args.out_dir, exist_ok=True)
    if args.keyless:
        are_test_keys = False
        description = "no keys: a stub for sfxpack to stamp"
    write_if_changed(os.path.join(args.out_dir, "sfx_key_block.cc"),
                     keys_source(key_block(None if args.keyless else keys, are_test_keys)))
    write_if_changed(os.path.join(args.out_dir, "sfx_key_info.h"),
                     info_header(are_test_keys, description, full_fingerprint(test_keys)))
    print("keyless" if args.keyless else "test" if are_test_keys else "release")
    return 0


if __name__ == "__main__":
    sys.exit(main())
