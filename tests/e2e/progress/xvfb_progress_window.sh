#!/usr/bin/env bash
# The progress window on a real (virtual) screen: starts its own Xvfb, runs the showcase program
# in a Wine prefix of its own that draws through X (the shared prefix uses the null driver), and
# reads screenshots back:
#   - the window sits centred by its client area, without caption;
#   - the animation plays: two shots of the clip area taken apart differ;
#   - the bar is empty-ish during the marquee, a quarter full at 250 of 1000 and three quarters
#     full at 750 of 1000.
# Writes the shots and the cropped window (window.png) into OUTPUT_DIR; with DOCS_PNG, also copies
# the cropped window there.
# Usage: xvfb_progress_window.sh SHOWCASE_EXE OUTPUT_DIR [DOCS_PNG]
set -euo pipefail

showcase=$1
out=$2
docs=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
cache=${SFX_CACHE:-$HOME/.cache/sfxstub}
export WINEPREFIX=${SFX_XVFB_WINEPREFIX:-$cache/wineprefix-xvfb}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

rm -rf "$out"
mkdir -p "$out/steps"

# Xvfb chooses a free display and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$out/display" 2>"$out/xvfb.log" &
xvfb=$!
showcase_pid=
cleanup() {
  [ -n "$showcase_pid" ] && kill "$showcase_pid" 2>/dev/null
  # The prefix's server goes before its display does, or it stays bound to a dead display.
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
[ -s "$out/display" ] || { echo "Xvfb did not start"; cat "$out/xvfb.log"; exit 1; }
export DISPLAY=:$(head -n1 "$out/display")

wineserver -k 2>/dev/null || true  # a server left from an earlier display
if [ ! -f "$WINEPREFIX/.ok" ]; then
  echo "creating the Wine prefix $WINEPREFIX (drawing through X)"
  wine wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  touch "$WINEPREFIX/.ok"
fi

timeout 150 wine "$showcase" "Z:$out/steps" &
showcase_pid=$!

wait_for() {  # marker
  for _ in $(seq 600); do
    [ -e "$out/steps/$1" ] && return 0
    kill -0 "$showcase_pid" 2>/dev/null || { echo "the showcase ended early"; return 1; }
    sleep 0.05
  done
  echo "no step '$1'"
  return 1
}
shot() { import -display "$DISPLAY" -window root "$out/$1.png"; }
go() { : >"$out/steps/$1.go"; }

wait_for up
sleep 0.3  # the first frames are painted
shot marquee1
sleep 0.35
shot marquee2
go up
wait_for quarter
sleep 0.2
shot quarter
go quarter
wait_for most
sleep 0.2
shot most
go most
wait "$showcase_pid"
showcase_pid=

read -r fl ft fr fb cx cy cw ch <"$out/steps/geometry.txt"
echo "window ($fl,$ft)-($fr,$fb), client at ($cx,$cy) size ${cw}x$ch"
convert "$out/most.png" -crop "$((fr - fl))x$((fb - ft))+$fl+$ft" +repage -strip "$out/window.png"

python3 "$here/check_shots.py" "$out" "$fl" "$ft" "$fr" "$fb" "$cx" "$cy" "$cw" "$ch"

if [ -n "$docs" ]; then
  cp "$out/window.png" "$docs"
  echo "updated $docs"
fi
