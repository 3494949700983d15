#!/usr/bin/env bash
# sfxpack.exe under Wine: build a package around the built stub (sfxpack.exe itself serves as
# the setup program), then verify, list and extract it, and check the result natively too; make a
# key set, and see keygen refuse existing key files and a link in a key file's place.
set -u
exe=$1 source=$2 stub=$3
work=$(mktemp -d /tmp/sfxpack-wine.XXXXXX)
trap 'rm -rf "$work"' EXIT
run() { timeout 120 "$source/scripts/wine-run" "$exe" "$@" | tr -d '\r'; return "${PIPESTATUS[0]}"; }
fail() { echo "FAILED: $*"; exit 1; }

printf 'hello from the package\n' > "$work/readme.txt"
run build --stub "Z:$stub" --setup "Z:$exe" --name "Smoke" --key "Z:$source/tests/fixtures/keys/testkeys.json" \
    --quiet -o "Z:$work/package.exe" "Z:$work/readme.txt" || fail "build"
run verify --quiet "Z:$work/package.exe" || fail "verify"
run list --json "Z:$work/package.exe" > "$work/list.json" || fail "list"
grep -q '"packageName":"Smoke"' "$work/list.json" || fail "list output: $(cat "$work/list.json")"
run extract --decode --quiet "Z:$work/package.exe" "Z:$work/out" || fail "extract"
cmp -s "$work/out/setup.ovr" "$exe" || fail "setup.ovr differs from the setup program"
cmp -s "$work/out/decoded/readme.txt" "$work/readme.txt" || fail "decoded entry differs"
run build --stub "Z:$stub" --setup "Z:$work/missing.exe" --name x \
    --key "Z:$source/tests/fixtures/keys/testkeys.json" -o "Z:$work/bad.exe" >/dev/null 2>&1
[ $? -eq 3 ] || fail "a missing setup program must exit with 3"
# A build from a manifest: paths relative to its folder, a pattern and an @list for entries.
mkdir "$work/m" && printf 'one\n' > "$work/m/a.txt" && printf 'two\n' > "$work/m/b.txt"
printf '# listed\nb.txt\n' > "$work/m/more.lst"
cat > "$work/m/installer.toml" <<TOML
name = "Manifest"
stub = 'Z:$stub'
setup = 'Z:$exe'
output = "manifest.exe"
key = 'Z:$source/tests/fixtures/keys/testkeys.json'
entries = ["a.*", "@more.lst"]
TOML
run build --quiet -c "Z:$work/m/installer.toml" || fail "manifest build"
run list --json "Z:$work/m/manifest.exe" > "$work/m/list.json" || fail "list of the manifest build"
grep -q '"packageName":"Manifest"' "$work/m/list.json" && grep -q '"name":"a.txt"' "$work/m/list.json" &&
  grep -q '"name":"b.txt"' "$work/m/list.json" || fail "manifest build entries: $(cat "$work/m/list.json")"
# A tree: a folder with a non-ASCII name, a file in parts, an empty folder; the same bytes on
# one thread and on two.
folder=$'d\xc3\xa9j\xc3\xa0'
mkdir -p "$work/tree/$folder/empty" && seq 1 40000 > "$work/tree/$folder/numbers.txt"
head -c 70000 /dev/urandom > "$work/tree/noise.bin"
for threads in 1 2; do
  run build --stub "Z:$stub" --setup "Z:$exe" --name Tree --key "Z:$source/tests/fixtures/keys/testkeys.json" \
      --mtime 1700000000 --part-size 64K --threads $threads --json -o "Z:$work/tree$threads.exe" \
      "Z:$work/tree" > "$work/tree$threads.json" 2> "$work/tree.err" ||
    fail "tree build on $threads threads: $(cat "$work/tree.err")"
done
cmp -s "$work/tree1.exe" "$work/tree2.exe" || fail "a tree build differs with the thread count"
grep -qF "\"path\":\"tree/$folder/numbers.txt\"" "$work/tree1.json" &&
  grep -qF '"form":"parts"' "$work/tree1.json" && grep -qF "\"folders\":[\"tree/$folder/empty\"]" "$work/tree1.json" ||
  fail "tree build output: $(cat "$work/tree1.json")"
run keygen --quiet "Z:$work/keys" 2> "$work/keygen.err" || fail "keygen: $(cat "$work/keygen.err")"
[ -s "$work/keys/private-keys.json" ] && [ -s "$work/keys/public-keys.json" ] || fail "keygen wrote no key files"
run keygen --quiet "Z:$work/keys" >/dev/null 2>&1
[ $? -eq 5 ] || fail "keygen must refuse existing key files with 5"
# A dangling link where a key file goes: refused, never written through, nothing left beside it.
for name in private-keys.json public-keys.json; do
  mkdir "$work/$name.d" && ln -s "$work/elsewhere.json" "$work/$name.d/$name"
  run keygen --quiet "Z:$work/$name.d" >/dev/null 2>&1
  [ $? -eq 5 ] || fail "keygen must refuse a link in place of $name with 5"
  [ ! -e "$work/elsewhere.json" ] || fail "keygen wrote through a dangling link in place of $name"
  [ "$(ls -A "$work/$name.d")" = "$name" ] || fail "keygen left files beside a link in place of $name"
done
echo "sfxpack.exe under Wine: build, manifest build, tree build, verify, list, extract, keygen passed"
