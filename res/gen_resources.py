#!/usr/bin/env python3
"""Draws the bootstrapper's artwork: the progress animation and the program icon.

  --avi FILE  the animation: 260 x 40 pixels, 17 frames at 100 ms, 8-bit run-length encoded
              (BI_RLE8) with a 256-entry palette; every frame is a key frame listed in idx1.
              A sheet of paper flies from an open package into a folder.
  --ico FILE  the icon: a package with an arrow into it, 16, 24, 32 and 48 pixels, 32-bit
              colour with alpha and the matching AND mask.

Only the standard library is used, and the output depends on nothing but this script, so every
build produces the same bytes.
"""
import argparse
import struct

WIDTH, HEIGHT = 260, 40
FRAMES = 17
FRAME_US = 100_000

# Palette index 0 is the background; the animation control paints it transparent, keyed on the
# first pixel of the clip, which stays background in every frame.
PALETTE = [
    (240, 240, 240),  # 0 background
    (48, 48, 56),     # 1 outline
    (184, 128, 72),   # 2 box
    (136, 88, 44),    # 3 box shade
    (216, 168, 112),  # 4 box light
    (244, 204, 88),   # 5 folder
    (204, 156, 48),   # 6 folder shade
    (255, 255, 255),  # 7 paper
    (72, 112, 200),   # 8 text lines
    (176, 184, 208),  # 9 trail
]
BG, OUTLINE, BOX, BOX_SHADE, BOX_LIGHT, FOLDER, FOLDER_SHADE, PAPER, LINES, TRAIL = range(10)


class Canvas:
    def __init__(self, width, height, fill):
        self.width, self.height = width, height
        self.px = [[fill] * width for _ in range(height)]

    def rect(self, x0, y0, x1, y1, colour):
        """Fills x0..x1, y0..y1 inclusive, clipped to the canvas."""
        for y in range(max(y0, 0), min(y1, self.height - 1) + 1):
            row = self.px[y]
            for x in range(max(x0, 0), min(x1, self.width - 1) + 1):
                row[x] = colour

    def framed(self, x0, y0, x1, y1, fill):
        self.rect(x0, y0, x1, y1, OUTLINE)
        self.rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, fill)


def draw_box_back(c):
    # The open flaps behind the sheet.
    for i in range(6):
        c.rect(12 + i, 13 + i, 12 + i, 19, BOX_SHADE)
        c.rect(47 - i, 13 + i, 47 - i, 19, BOX_SHADE)
    c.rect(18, 18, 41, 19, BOX_SHADE)


def draw_box_front(c):
    c.framed(10, 20, 49, 38, BOX)
    c.rect(11, 21, 48, 23, BOX_LIGHT)
    c.rect(27, 24, 32, 37, BOX_SHADE)  # tape


def draw_folder(c):
    c.framed(206, 14, 226, 20, FOLDER_SHADE)  # tab
    c.framed(206, 18, 251, 38, FOLDER_SHADE)  # back
    c.framed(209, 23, 251, 38, FOLDER)        # front
    c.rect(210, 24, 250, 25, PAPER)


def draw_sheet(c, x, y):
    c.framed(x, y, x + 11, y + 14, PAPER)
    for line in range(3, 13, 3):
        c.rect(x + 2, y + line, x + 9, y + line, LINES)


def sheet_position(t):
    """Top-left corner of the sheet at time t in [0, 1]: an arc from the box to the folder."""
    x = 24 + t * (224 - 24)
    y = 22 - 84 * t * (1 - t)
    return int(round(x)), int(round(y))


def draw_frame(index):
    c = Canvas(WIDTH, HEIGHT, BG)
    t = index / (FRAMES - 1)
    # A dotted trail behind the sheet, fading out towards the box.
    for k in range(1, 6):
        tt = t - k * 0.045
        if tt <= 0:
            break
        x, y = sheet_position(tt)
        c.rect(x + 5, y + 6, x + 6, y + 7, TRAIL)
    draw_box_back(c)
    x, y = sheet_position(t)
    draw_sheet(c, x, max(y, 1))
    draw_box_front(c)
    draw_folder(c)
    if index == FRAMES - 1:
        # The last frame shows the sheet inside: the front of the folder covers it.
        c.framed(209, 23, 251, 38, FOLDER)
        c.rect(210, 24, 250, 25, PAPER)
    c.px[0][0] = BG
    return c


def rle8(canvas):
    """BI_RLE8 of a bottom-up 8-bit image: encoded runs of up to 255 pixels, absolute runs for
    stretches without repeats, an end-of-line after every row and an end-of-bitmap."""
    out = bytearray()
    for y in range(canvas.height - 1, -1, -1):
        row = canvas.px[y]
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and run < 255 and row[x + run] == row[x]:
                run += 1
            if run >= 3 or len(row) - x < 3:
                out += bytes((run, row[x]))
                x += run
                continue
            # Absolute mode: at least 3 literal pixels, padded to a 16-bit boundary.
            end = x
            while end < len(row) and end - x < 255:
                if end + 2 < len(row) and row[end] == row[end + 1] == row[end + 2]:
                    break
                end += 1
            count = end - x
            if count < 3:
                out += bytes((1, row[x]))
                x += 1
                continue
            out += bytes((0, count)) + bytes(row[x:end])
            if count % 2:
                out += b"\0"
            x = end
        out += b"\0\0"  # end of line
    out[-2:] = b"\0\1"  # the last end of line becomes the end of bitmap
    return bytes(out)


def chunk(fourcc, data):
    pad = b"\0" if len(data) % 2 else b""
    return fourcc + struct.pack("<I", len(data)) + data + pad


def riff_list(kind, fourcc, payload):
    return kind + struct.pack("<I", len(payload) + 4) + fourcc + payload


def make_avi():
    frames = [rle8(draw_frame(i)) for i in range(FRAMES)]
    largest = max(len(f) for f in frames)
    fps = 1_000_000 // FRAME_US

    avih = struct.pack(
        "<14I", FRAME_US, largest * fps, 0, 0x10,  # AVIF_HASINDEX
        FRAMES, 0, 1, largest, WIDTH, HEIGHT, 0, 0, 0, 0)
    strh = struct.pack(
        "<4s4sIHHIIIIIIII4h", b"vids", b"RLE ", 0, 0, 0, 0, 1, fps, 0, FRAMES,
        largest, 0xFFFFFFFF, 0, 0, 0, WIDTH, HEIGHT)
    bih = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 1, largest, 0, 0, 256, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    palette += b"\0" * (4 * (256 - len(PALETTE)))
    strl = riff_list(b"LIST", b"strl", chunk(b"strh", strh) + chunk(b"strf", bih + palette))
    hdrl = riff_list(b"LIST", b"hdrl", chunk(b"avih", avih) + strl)

    movi_payload = bytearray()
    index = bytearray()
    for f in frames:
        # Offsets in idx1 count from the 'movi' type code.
        index += struct.pack("<4sIII", b"00dc", 0x10, 4 + len(movi_payload), len(f))  # key frame
        movi_payload += chunk(b"00dc", f)
    movi = riff_list(b"LIST", b"movi", bytes(movi_payload))
    return riff_list(b"RIFF", b"AVI ", hdrl + movi + chunk(b"idx1", bytes(index)))


def icon_pixel(u, v):
    """RGBA of the icon at normalised coordinates (0..1, top-left origin), or None."""
    arrow = (0.40 <= u <= 0.60 and 0.02 <= v <= 0.34) or (
        0.22 <= v <= 0.50 and abs(u - 0.5) <= (0.50 - v) * 0.95)
    if arrow:
        return (56, 104, 208, 255)
    if 0.10 <= u <= 0.90 and 0.46 <= v <= 0.94:
        if v < 0.56:
            return (216, 168, 112, 255)
        if 0.44 <= u <= 0.56:
            return (136, 88, 44, 255)
        return (184, 128, 72, 255)
    return None


def icon_image(size):
    colours = [[icon_pixel((x + 0.5) / size, (y + 0.5) / size) for x in range(size)]
               for y in range(size)]

    def inside(x, y):
        return 0 <= x < size and 0 <= y < size and colours[y][x] is not None

    pixels = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for y in range(size - 1, -1, -1):
        bits = bytearray(mask_stride)
        for x in range(size):
            rgba = colours[y][x]
            if rgba is None:
                pixels += b"\0\0\0\0"
                bits[x // 8] |= 0x80 >> (x % 8)
                continue
            edge = not all(inside(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            r, g, b, a = (40, 40, 48, 255) if edge else rgba
            pixels += bytes((b, g, r, a))
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def make_ico(sizes=(16, 24, 32, 48)):
    images = [icon_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--avi")
    parser.add_argument("--ico")
    args = parser.parse_args()
    if args.avi:
        write_if_changed(args.avi, make_avi())
    if args.ico:
        write_if_changed(args.ico, make_ico())


if __name__ == "__main__":
    main()
