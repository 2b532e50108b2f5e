#!/usr/bin/env python3
"""Draws the three brand logos of the banner as 24-bit BMP files.

The logos are plain: a block of colour and the brand's letters in a 5 x 7 pixel
font, scaled up.  Run it again after a change and commit the files:

    make_logos.py              writes resources/logo_kto.bmp, logo_hd.bmp, logo_vessa.bmp
    make_logos.py --check      exits 1 when a committed file differs from what it draws
"""

import os
import struct
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
OUT = os.path.join(ROOT, "resources")

FONT = {  # 5 x 7, one string per row, '#' set
    "k": ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."],
    "t": [".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##."],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "V": ["#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
}


class Image:
    def __init__(self, w, h, rgb):
        self.w, self.h = w, h
        self.px = [[rgb] * w for _ in range(h)]

    def rect(self, x0, y0, x1, y1, rgb):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = rgb

    def text(self, s, x, y, scale, rgb):
        for ch in s:
            for r, row in enumerate(FONT[ch]):
                for c, bit in enumerate(row):
                    if bit == "#":
                        self.rect(x + c * scale, y + r * scale, x + (c + 1) * scale, y + (r + 1) * scale, rgb)
            x += 6 * scale

    def bmp(self):
        stride = (self.w * 3 + 3) & ~3
        body = bytearray()
        for row in reversed(self.px):  # bottom-up
            line = bytearray()
            for rgb in row:
                line += bytes((rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF))
            body += line + b"\0" * (stride - len(line))
        header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
        return header + info + bytes(body)


def kto():
    # Teal block with "kto" in white at the right end of the strip; the white margin at
    # its left leaves room for the ends of the company lines.
    im = Image(64, 44, 0xFFFFFF)
    im.rect(16, 2, 64, 42, 0x007A80)
    im.text("kto", 23, 9, 2, 0xFFFFFF)
    im.rect(16, 30, 64, 32, 0xFFFFFF)
    return im


def hd():
    # White letters "HD" framed on the maker's blue strip; short, as the product name
    # stands right below it.
    im = Image(96, 22, 0x0080FF)
    im.rect(0, 0, 96, 22, 0xFFFFFF)
    im.rect(2, 2, 94, 20, 0x0050A0)
    im.text("HD", 6, 4, 2, 0xFFFFFF)
    im.rect(34, 9, 90, 13, 0xFFFFFF)
    return im


def vessa():
    # A dark red chevron over "VESSARA" in grey.
    im = Image(90, 48, 0xFFFFFF)
    for i in range(18):
        im.rect(27 + i, 2 + i, 33 + i, 4 + i, 0xA01020)
        im.rect(57 - i, 2 + i, 63 - i, 4 + i, 0xA01020)
    im.text("VESSARA", 3, 30, 2, 0x606060)
    return im


LOGOS = {"logo_kto.bmp": kto, "logo_hd.bmp": hd, "logo_vessa.bmp": vessa}


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for name, draw in LOGOS.items():
        data = draw().bmp()
        path = os.path.join(OUT, name)
        if check:
            try:
                with open(path, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        sys.exit("make_logos: out of date: " + ", ".join(stale))


if __name__ == "__main__":
    main()
