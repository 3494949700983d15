#!/usr/bin/env python3
"""Reads the progress window's screenshots back (see xvfb_progress_window.sh) and checks what
they show. Prints one line per check; exits 1 when any fails."""
import subprocess
import sys

SCREEN_W, SCREEN_H = 1024, 768
CLIP = (6, 6, 260, 40)  # x, y, width, height in the client area
BAR = (6, 52, 260, 15)


def load(path):
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    return lambda x, y: raw[3 * (y * SCREEN_W + x):3 * (y * SCREEN_W + x) + 3]


def region(pixel, x0, y0, w, h):
    return [pixel(x, y) for y in range(y0, y0 + h) for x in range(x0, x0 + w)]


def bar_end(pixel, cx, cy):
    """Fraction of the bar's inner width up to its last filled pixel on the middle row."""
    x0, y0, w, h = BAR
    y = cy + y0 + h // 2
    left, right = cx + x0 + 2, cx + x0 + w - 3
    empty = pixel(right, y)
    last = left
    for x in range(left, right + 1):
        if sum(abs(a - b) for a, b in zip(pixel(x, y), empty)) > 60:
            last = x
    return (last - left) / (right - left)


def main():
    out = sys.argv[1]
    fl, ft, fr, fb, cx, cy, cw, ch = map(int, sys.argv[2:10])
    failures = 0

    def check(ok, text):
        nonlocal failures
        print(("ok    " if ok else "FAIL  ") + text)
        failures += 0 if ok else 1

    check(fl == SCREEN_W // 2 - cw // 2 and ft == SCREEN_H // 2 - ch // 2,
          f"window at ({fl},{ft}) is centred by its {cw}x{ch} client area")
    check(cy - ft < 16, f"no caption: the client area starts {cy - ft} px below the window's top")

    first, second = load(f"{out}/marquee1.png"), load(f"{out}/marquee2.png")
    clip1 = region(first, cx + CLIP[0], cy + CLIP[1], CLIP[2], CLIP[3])
    clip2 = region(second, cx + CLIP[0], cy + CLIP[1], CLIP[2], CLIP[3])
    check(len(set(clip1)) >= 4, f"the animation is drawn ({len(set(clip1))} colours)")
    changed = sum(1 for a, b in zip(clip1, clip2) if a != b)
    check(changed > 50, f"the animation plays ({changed} pixels changed between two shots)")

    quarter = bar_end(load(f"{out}/quarter.png"), cx, cy)
    most = bar_end(load(f"{out}/most.png"), cx, cy)
    check(abs(quarter - 0.25) < 0.08, f"the bar shows 250 of 1000 as {quarter:.2f}")
    check(abs(most - 0.75) < 0.08, f"the bar shows 750 of 1000 as {most:.2f}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
