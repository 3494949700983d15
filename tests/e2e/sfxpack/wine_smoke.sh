#!/usr/bin/env bash
# sfxpack.exe under Wine: build a package around a PE (sfxpack.exe itself serves as stub and
# setup program), then verify, list and extract it, and check the result natively too.
set -u
exe=$1 source=$2
work=$(mktemp -d /tmp/sfxpack-wine.XXXXXX)
trap 'rm -rf "$work"' EXIT
run() { timeout 120 "$source/scripts/wine-run" "$exe" "$@" | tr -d '\r'; return "${PIPESTATUS[0]}"; }
fail() { echo "FAILED: $*"; exit 1; }

printf 'hello from the package\n' > "$work/readme.txt"
run build --stub "Z:$exe" --setup "Z:$exe" --name "Smoke" --key "Z:$source/tests/fixtures/keys/testkeys.json" \
    --quiet -o "Z:$work/package.exe" "Z:$work/readme.txt" || fail "build"
run verify --quiet "Z:$work/package.exe" || fail "verify"
run list --json "Z:$work/package.exe" > "$work/list.json" || fail "list"
grep -q '"packageName":"Smoke"' "$work/list.json" || fail "list output: $(cat "$work/list.json")"
run extract --decode --quiet "Z:$work/package.exe" "Z:$work/out" || fail "extract"
cmp -s "$work/out/setup.ovr" "$exe" || fail "setup.ovr differs from the setup program"
cmp -s "$work/out/decoded/readme.txt" "$work/readme.txt" || fail "decoded entry differs"
run build --stub "Z:$exe" --setup "Z:$work/missing.exe" --name x \
    --key "Z:$source/tests/fixtures/keys/testkeys.json" -o "Z:$work/bad.exe" >/dev/null 2>&1
[ $? -eq 3 ] || fail "a missing setup program must exit with 3"
echo "sfxpack.exe under Wine: build, verify, list, extract passed"
