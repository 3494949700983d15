#!/usr/bin/env python3
"""sfxpack build with trees: folders, FOLDER/**, SRC=DEST, --exclude, --store, --solid-block,
--no-solid and the manifest's keys; each package read back by a reader written here (records
decoded with Python's zlib and lzma, the layout entry parsed byte by byte) and every file
compared with its source and its SHA-256.

Environment: SFXPACK (the native sfxpack), SFX_SOURCE_DIR (the repository).
"""
import hashlib
import json
import lzma
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pe_fixture import minimal_pe  # noqa: E402

SFXPACK = os.environ["SFXPACK"]
SOURCE = os.environ["SFX_SOURCE_DIR"]
TEST_KEYS = os.path.join(SOURCE, "tests", "fixtures", "keys", "testkeys.json")
EXIT_OK, EXIT_USAGE, EXIT_BAD_INPUT = 0, 2, 4
BLOCK = 48


def run(*args, cwd=None):
    return subprocess.run([SFXPACK, *args], capture_output=True, text=True, cwd=cwd)


def decode_record(region):
    magic, unpacked, packed = region[:16], *struct.unpack("<II", region[16:24])
    payload = region[24:24 + packed]
    if magic == b"QVRsetupFPkgFile":
        data = zlib.decompress(payload)
    else:
        assert magic == b"QVRsetupFPkgFil3", magic
        # The raw stream behind its 5 property bytes, as the .lzma ("alone") format holds it.
        alone = payload[:5] + struct.pack("<Q", unpacked) + payload[5:]
        data = lzma.decompress(alone, format=lzma.FORMAT_ALONE)
    assert len(data) == unpacked
    return data


def parse_layout(data):
    """The layout entry, field by field: magic, version, flags, the three counts, the lists."""
    pos = 0

    def take(fmt):
        nonlocal pos
        values = struct.unpack_from("<" + fmt, data, pos)
        pos += struct.calcsize("<" + fmt)
        return values

    def text():
        nonlocal pos
        (length,) = take("H")
        pos += length
        return data[pos - length:pos]

    assert data[:8] == b"QVRtree\x1a"
    pos = 8
    version, flags, sources, folders, files = take("IIIII")
    assert (version, flags) == (1, 0)
    layout = {"sources": [], "folders": [], "files": []}
    for _ in range(sources):
        kind, size = take("BQ")
        layout["sources"].append({"kind": kind, "size": size, "name": text().decode("latin-1")})
    for _ in range(folders):
        layout["folders"].append(text().decode("utf-8"))
    for _ in range(files):
        path = text().decode("utf-8")
        size, time = take("QI")
        sha = data[pos:pos + 32]
        pos += 32
        first, count, offset = take("IIQ")
        layout["files"].append({"path": path, "size": size, "time": time, "sha256": sha.hex(),
                                "first": first, "count": count, "offset": offset})
    assert pos == len(data)
    return layout


def read_tree(package_path):
    """{path: bytes} of every file the package's layout lists, and the layout."""
    listed = json.loads(run("list", "--json", package_path).stdout)
    with open(package_path, "rb") as f:
        package = f.read()
    regions = {e["name"]: package[e["offset"]:e["offset"] + e["length"]] for e in listed["entries"]}
    assert listed["entries"][-1]["name"] == "~sfx.layout"
    layout = parse_layout(decode_record(regions["~sfx.layout"]))
    sources = []
    for source in layout["sources"]:
        region = regions[source["name"]]
        if source["kind"] == 2:
            assert len(region) == source["size"], source  # plain bytes, no record, no block
            sources.append(region)
        else:
            sources.append(decode_record(region))
    files = {}
    for file in layout["files"]:
        joined = b"".join(sources[file["first"]:file["first"] + file["count"]])
        content = joined[file["offset"]:file["offset"] + file["size"]]
        assert hashlib.sha256(content).hexdigest() == file["sha256"], file["path"]
        files[file["path"]] = content
    return files, layout, listed


class TreeBuild(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sfxpack-tree-")
        self.stub = self.write("stub.exe", minimal_pe())
        # The stock setup beside the stub: a program with a key block, as sfxpack stamps it.
        self.write("sfxsetup.exe", minimal_pe())
        self.setup_exe = self.write("setup.exe", minimal_pe() + b"setup")
        self.expected = {}

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def check(self, result, code=EXIT_OK):
        self.assertEqual(result.returncode, code, result.stdout + result.stderr)
        return result

    def make_tree(self):
        """A product folder with every form a file can take; returns what it installs."""
        text = b"".join(b"line %d of the product's text\n" % i for i in range(4000))
        noise = os.urandom(200000)
        files = {
            "readme.txt": text[:3000],
            "bin/app.cfg": text[:9000],
            "bin/tool.log": text,                       # above the part size: parts
            "bin/noise.bin": noise,                     # packing cannot shrink it: stored
            "media/logo.png": noise[:5000],             # a packed format: stored
            "data/table.dat": text[:20000],             # --store *.dat
            "\u00dcn\u00efc\u00f8d\u00e9/\u65e5\u672c\u8a9e.txt": "\u65e5\u672c".encode() * 50,
            "empty.txt": b"",
            "debug/app.pdb": b"symbols",                # --exclude *.pdb
        }
        for rel, data in files.items():
            self.write(os.path.join("product", rel), data)
        os.makedirs(self.path("product", "logs"))
        self.write("extra/license.txt", b"license text\n" * 20)
        installed = {k: v for k, v in files.items() if not k.endswith(".pdb")}
        installed["legal/license.txt"] = b"license text\n" * 20
        return installed

    def tree_args(self):
        return [self.path("product") + "/**", self.path("extra", "license.txt") + "=legal/",
                "--exclude", "*.pdb", "--store", "*.dat", "--part-size", "64K",
                "--solid-block", "16K"]

    def build(self, output, *args, setup=True):
        base = ["build", "--stub", self.stub, "--name", "Tree", "--key", TEST_KEYS,
                "-o", self.path(output)]
        if setup:
            base += ["--setup", self.setup_exe]
        return run(*base, *args)

    def test_stock_setup_installs_the_tree_from_its_layout(self):
        installed = self.make_tree()
        result = self.check(self.build("stock.exe", *self.tree_args(), "--json",
                                       "--target", "C:\\Product", "--run", "go.exe", setup=False))
        built = json.loads(result.stdout)
        files, layout, listed = read_tree(self.path("stock.exe"))
        self.assertEqual(files, installed)
        self.assertIn("logs", layout["folders"])
        self.assertEqual(listed["commandTemplate"],
                         '/sfxstorage "%TMPPATH%" /target "C:\\Product" /run "go.exe" -- %CMDLINE%')
        self.assertEqual(listed["main"]["entry"], "sfxsetup.exe")
        forms = {f["path"]: f["form"] for f in built["tree"]}
        self.assertEqual(forms["bin/tool.log"], "parts")
        self.assertEqual(forms["bin/noise.bin"], "parts")  # 200000 bytes: parts, each stored
        self.assertEqual(forms["media/logo.png"], "stored")
        self.assertEqual(forms["data/table.dat"], "stored")
        self.assertEqual(forms["readme.txt"], "solid")
        self.assertEqual(forms["empty.txt"], "empty")
        noise = next(f for f in layout["files"] if f["path"] == "bin/noise.bin")
        self.assertEqual({layout["sources"][i]["kind"]
                          for i in range(noise["first"], noise["first"] + noise["count"])}, {2})
        self.assertEqual(built["summary"]["files"], len(installed))
        self.assertEqual(built["summary"]["bytes"], sum(len(v) for v in installed.values()))
        for f in built["tree"]:
            self.assertEqual(f["sha256"], hashlib.sha256(installed[f["path"]]).hexdigest())

    def test_summary_line_and_no_solid(self):
        self.make_tree()
        result = self.check(self.build("plain.exe", *self.tree_args()[:-2], "--no-solid"))
        lines = result.stdout.splitlines()
        self.assertTrue(lines[0].startswith("wrote "), result.stdout)
        self.assertRegex(lines[1], r"^9 files, \d+ bytes packed into \d+ \(\d+\.\d %\)$")
        _, layout, _ = read_tree(self.path("plain.exe"))
        # Without solid blocks no two files share a source.
        firsts = [f["first"] for f in layout["files"] if f["count"]]
        self.assertEqual(len(firsts), len(set(firsts)))

    def test_thread_count_and_manifest_give_the_same_bytes(self):
        self.make_tree()
        builds = {}
        for threads in ("1", "4"):
            self.check(self.build("t%s.exe" % threads, *self.tree_args(), "--threads", threads,
                                  "--mtime", "1700000000"))
            with open(self.path("t%s.exe" % threads), "rb") as f:
                builds[threads] = f.read()
        self.assertEqual(builds["1"], builds["4"])
        manifest = self.write("installer.toml", (
            'name = "Tree"\noutput = "m.exe"\nsetup = "setup.exe"\nstub = "stub.exe"\n'
            'key = "%s"\nentries = ["product/**", "extra/license.txt=legal/"]\n'
            'exclude = "*.pdb"\nstore = ["*.dat"]\nsolid-block = "16K"\n' % TEST_KEYS).encode())
        self.check(run("build", "-q", "-c", manifest, "--part-size", "64K", "--mtime", "1700000000",
                       cwd="/"))
        with open(self.path("m.exe"), "rb") as f:
            self.assertEqual(f.read(), builds["1"])

    def test_custom_setup_keeps_top_level_files_under_their_names(self):
        self.write("top/helper.dll", minimal_pe())
        self.write("top/data.txt", b"data " * 1000)
        self.write("top/sub/nested.txt", b"nested " * 100)
        self.check(self.build("custom.exe", self.path("top", "helper.dll"),
                              self.path("top", "data.txt"), self.path("top", "sub")))
        files, layout, listed = read_tree(self.path("custom.exe"))
        self.assertEqual(set(files), {"helper.dll", "data.txt", "sub/nested.txt"})
        names = [e["name"] for e in listed["entries"]]
        self.assertEqual(names[:3], ["setup.exe", "helper.dll", "data.txt"])
        with open(self.path("custom.exe"), "rb") as f:
            package = f.read()
        dll = listed["entries"][1]
        self.assertEqual(package[dll["offset"]:dll["offset"] + dll["length"]], minimal_pe())
        # A top-level file the setup program would look for under its own name cannot take it.
        self.write("other/SETUP.EXE", b"x")
        result = self.check(self.build("clash.exe", self.path("other", "SETUP.EXE")), EXIT_BAD_INPUT)
        self.assertIn("setup program", result.stderr)
        self.assertFalse(os.path.exists(self.path("clash.exe")))

    def test_bad_tree_options_are_usage_errors(self):
        self.make_tree()
        for label, extra in [("solid block 0", ["--solid-block", "0"]),
                             ("solid block not a size", ["--solid-block", "4X"]),
                             ("solid block past 256M", ["--solid-block", "257M"]),
                             ("both solid options", ["--solid-block", "1M", "--no-solid"])]:
            with self.subTest(label):
                result = self.check(self.build("bad.exe", self.path("product"), *extra), EXIT_USAGE)
                self.assertIn("sfxpack: error:", result.stderr)
                self.assertFalse(os.path.exists(self.path("bad.exe")))


if __name__ == "__main__":
    unittest.main(verbosity=1)
