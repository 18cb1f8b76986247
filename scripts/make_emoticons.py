#!/usr/bin/env python3
"""Draws the chat's emoticons as small animated GIFs into skin/Emotion/.

Each file's name up to its first dot is the emoticon's chat code (a backslash
and that name), so renaming a face here changes what the chat sends. Only the
standard library is used: the faces are drawn on a pixel grid and written by
a minimal GIF89a encoder (literal LZW codes with periodic clears).

Run from anywhere: python3 scripts/make_emoticons.py [output folder]
"""

import math
import os
import struct
import sys

SIZE = 24
DELAY = 10  # hundredths of a second per frame

# Palette index 0 is transparent.
PALETTE = [
    (255, 255, 255),  # 0 transparent
    (90, 60, 20),     # 1 outline
    (255, 214, 64),   # 2 face
    (40, 30, 20),     # 3 eyes
    (200, 40, 40),    # 4 mouth / red
    (80, 150, 255),   # 5 tears / blue
    (255, 140, 160),  # 6 cheeks / pink
    (255, 255, 255),  # 7 white
    (60, 170, 60),    # 8 green
    (150, 150, 150),  # 9 grey
    (255, 120, 30),   # 10 orange
    (120, 60, 180),   # 11 purple
    (0, 0, 0),        # 12 black
    (255, 240, 150),  # 13 light
    (230, 60, 90),    # 14 heart
    (255, 255, 255),  # 15 spare
]


class Canvas:
    def __init__(self):
        self.px = [[0] * SIZE for _ in range(SIZE)]

    def set(self, x, y, c):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.px[y][x] = c

    def disc(self, cx, cy, r, c):
        for y in range(SIZE):
            for x in range(SIZE):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def ring(self, cx, cy, r, c):
        for y in range(SIZE):
            for x in range(SIZE):
                d = math.sqrt((x - cx) ** 2 + (y - cy) ** 2)
                if r - 0.8 <= d <= r + 0.4:
                    self.set(x, y, c)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def line(self, x0, y0, x1, y1, c):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.set(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), c)

    def arc(self, cx, cy, r, a0, a1, c):
        for i in range(41):
            a = math.radians(a0 + (a1 - a0) * i / 40)
            self.set(round(cx + r * math.cos(a)), round(cy + r * math.sin(a)), c)

    def heart(self, cx, cy, s, c):
        for y in range(SIZE):
            for x in range(SIZE):
                u = (x - cx) / s
                v = (cy - y) / s
                if (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0:
                    self.set(x, y, c)


def face(cv, dy=0, color=2):
    cv.disc(12, 12 + dy, 10, color)
    cv.ring(12, 12 + dy, 10, 1)


def eyes(cv, kind, dy=0):
    if kind == "dot":
        cv.rect(8, 9 + dy, 9, 10 + dy, 3)
        cv.rect(15, 9 + dy, 16, 10 + dy, 3)
    elif kind == "closed":
        cv.line(7, 10 + dy, 10, 10 + dy, 3)
        cv.line(14, 10 + dy, 17, 10 + dy, 3)
    elif kind == "happy":
        cv.arc(8.5, 11 + dy, 2, 200, 340, 3)
        cv.arc(15.5, 11 + dy, 2, 200, 340, 3)
    elif kind == "wink":
        cv.rect(8, 9 + dy, 9, 10 + dy, 3)
        cv.line(14, 10 + dy, 17, 10 + dy, 3)
    elif kind == "wide":
        cv.disc(8.5, 9.5 + dy, 2, 7)
        cv.disc(15.5, 9.5 + dy, 2, 7)
        cv.set(8, 9 + dy, 3)
        cv.set(15, 9 + dy, 3)
    elif kind == "angry":
        cv.line(7, 7 + dy, 10, 9 + dy, 3)
        cv.line(17, 7 + dy, 14, 9 + dy, 3)
        cv.rect(8, 10 + dy, 9, 11 + dy, 3)
        cv.rect(15, 10 + dy, 16, 11 + dy, 3)
    elif kind == "glasses":
        cv.rect(5, 8 + dy, 10, 11 + dy, 12)
        cv.rect(14, 8 + dy, 19, 11 + dy, 12)
        cv.line(10, 9 + dy, 14, 9 + dy, 12)
    elif kind == "x":
        cv.line(7, 8 + dy, 10, 11 + dy, 3)
        cv.line(10, 8 + dy, 7, 11 + dy, 3)
        cv.line(14, 8 + dy, 17, 11 + dy, 3)
        cv.line(17, 8 + dy, 14, 11 + dy, 3)
    elif kind == "hearts":
        cv.heart(8.5, 10 + dy, 2.2, 14)
        cv.heart(15.5, 10 + dy, 2.2, 14)
    elif kind == "spiral":
        cv.ring(8.5, 10 + dy, 2, 3)
        cv.ring(15.5, 10 + dy, 2, 3)
    elif kind == "round":
        cv.ring(8.5, 10 + dy, 2.2, 3)
        cv.ring(15.5, 10 + dy, 2.2, 3)
        cv.set(8, 10 + dy, 3)
        cv.set(15, 10 + dy, 3)


def mouth(cv, kind, dy=0):
    if kind == "smile":
        cv.arc(12, 12 + dy, 5, 30, 150, 4)
    elif kind == "grin":
        cv.rect(7, 15 + dy, 17, 16 + dy, 7)
        cv.arc(12, 12 + dy, 5, 20, 160, 4)
    elif kind == "open":
        cv.disc(12, 16 + dy, 3, 4)
    elif kind == "small":
        cv.disc(12, 16 + dy, 1.5, 4)
    elif kind == "flat":
        cv.line(8, 16 + dy, 16, 16 + dy, 4)
    elif kind == "sad":
        cv.arc(12, 20 + dy, 4, 210, 330, 4)
    elif kind == "tongue":
        cv.arc(12, 12 + dy, 5, 30, 150, 4)
        cv.rect(11, 17 + dy, 13, 19 + dy, 6)
    elif kind == "kiss":
        cv.heart(12, 16 + dy, 1.8, 4)
    elif kind == "zigzag":
        cv.line(7, 16 + dy, 9, 15 + dy, 4)
        cv.line(9, 15 + dy, 11, 17 + dy, 4)
        cv.line(11, 17 + dy, 13, 15 + dy, 4)
        cv.line(13, 15 + dy, 15, 17 + dy, 4)
        cv.line(15, 17 + dy, 17, 16 + dy, 4)
    elif kind == "smirk":
        cv.line(9, 16 + dy, 13, 16 + dy, 4)
        cv.line(13, 16 + dy, 16, 14 + dy, 4)
    elif kind == "zip":
        cv.line(7, 16 + dy, 17, 16 + dy, 3)
        for x in range(8, 17, 2):
            cv.set(x, 15 + dy, 3)
            cv.set(x, 17 + dy, 3)


def cheeks(cv, dy=0):
    cv.rect(5, 13 + dy, 6, 14 + dy, 6)
    cv.rect(18, 13 + dy, 19, 14 + dy, 6)


# name -> function(frame index, canvas); each lists its frame count.
def simple(eye_a, mouth_a, eye_b=None, mouth_b=None, bob=False, extra=None, color=2):
    def draw(i, cv):
        dy = -1 if bob and i % 2 else 0
        face(cv, dy, color)
        eyes(cv, eye_b if (i % 2 and eye_b) else eye_a, dy)
        mouth(cv, mouth_b if (i % 2 and mouth_b) else mouth_a, dy)
        if extra:
            extra(i, cv, dy)
    return draw


def tears(i, cv, dy):
    cv.rect(8, 12 + dy + i, 8, 13 + dy + i, 5)
    cv.rect(16, 12 + dy + i, 16, 13 + dy + i, 5)


def sweat(i, cv, dy):
    cv.disc(19, 5 + i, 1.5, 5)


def blush(i, cv, dy):
    if i % 2 == 0:
        cheeks(cv, dy)


def zzz(i, cv, dy):
    x = 17 + i
    cv.line(x, 2, x + 3, 2, 11)
    cv.line(x + 3, 2, x, 5, 11)
    cv.line(x, 5, x + 3, 5, 11)


def halo(i, cv, dy):
    cv.ring(12, 2 + (i % 2), 4, 13)


def horns(i, cv, dy):
    cv.line(4, 2 + (i % 2), 7, 6, 4)
    cv.line(20, 2 + (i % 2), 17, 6, 4)


def thermometer(i, cv, dy):
    cv.line(14, 17, 20, 20 - i, 9)
    cv.set(20, 20 - i, 4)


def draw_heart(i, cv):
    cv.heart(12, 13, 9 if i % 2 else 7.5, 14)


def draw_thumb(i, cv):
    dy = -1 if i % 2 else 0
    # The fist with three finger lines, the thumb up on its left.
    cv.rect(7, 11 + dy, 18, 20 + dy, 10)
    cv.rect(7, 3 + dy, 11, 11 + dy, 10)
    cv.line(7, 11 + dy, 18, 11 + dy, 1)
    cv.line(7, 20 + dy, 18, 20 + dy, 1)
    cv.line(18, 11 + dy, 18, 20 + dy, 1)
    cv.line(7, 3 + dy, 7, 20 + dy, 1)
    cv.line(7, 3 + dy, 11, 3 + dy, 1)
    cv.line(11, 3 + dy, 11, 11 + dy, 1)
    for y in (14, 17):
        cv.line(12, y + dy, 18, y + dy, 1)
    cv.rect(3, 12 + dy, 6, 20 + dy, 5)  # the cuff


def draw_flower(i, cv):
    r = 3 + (i % 2)
    for k in range(5):
        a = math.radians(k * 72 + i * 15)
        cv.disc(12 + 6 * math.cos(a), 12 + 6 * math.sin(a), r, 6)
    cv.disc(12, 12, 3, 2)


def draw_sun(i, cv):
    for k in range(8):
        a = math.radians(k * 45 + i * 22)
        cv.line(12 + 7 * math.cos(a), 12 + 7 * math.sin(a), 12 + 11 * math.cos(a), 12 + 11 * math.sin(a), 10)
    cv.disc(12, 12, 6, 2)


EMOTICONS = [
    ("smile", 2, simple("dot", "smile", eye_b="closed")),
    ("laugh", 2, simple("happy", "open", mouth_b="grin", bob=True)),
    ("wink", 2, simple("dot", "smile", eye_b="wink")),
    ("grin", 2, simple("dot", "grin", bob=True)),
    ("tongue", 2, simple("wink", "tongue", mouth_b="smile")),
    ("sad", 2, simple("dot", "sad", eye_b="closed")),
    ("cry", 3, simple("closed", "sad", extra=tears)),
    ("angry", 2, simple("angry", "flat", mouth_b="zigzag", color=10)),
    ("surprise", 2, simple("wide", "open", mouth_b="small")),
    ("cool", 2, simple("glasses", "smile", mouth_b="smirk")),
    ("love", 2, simple("hearts", "smile", bob=True)),
    ("kiss", 2, simple("closed", "kiss", extra=blush)),
    ("sleepy", 3, simple("closed", "small", extra=zzz)),
    ("shy", 2, simple("happy", "small", extra=blush)),
    ("confused", 2, simple("round", "zigzag", eye_b="dot")),
    ("sweat", 3, simple("dot", "flat", extra=sweat)),
    ("dizzy", 2, simple("spiral", "open", eye_b="x")),
    ("silent", 2, simple("dot", "zip", eye_b="closed")),
    ("sick", 2, simple("closed", "flat", extra=thermometer, color=8)),
    ("evil", 2, simple("angry", "smirk", extra=horns, color=11)),
    ("angel", 2, simple("happy", "smile", extra=halo)),
    ("nerd", 2, simple("round", "grin", mouth_b="smile")),
    ("scared", 2, simple("wide", "zigzag", bob=True, color=13)),
    ("yawn", 2, simple("closed", "open", mouth_b="small")),
    ("proud", 2, simple("happy", "smirk", bob=True)),
    ("blush", 2, simple("dot", "small", extra=blush)),
    ("smirk", 2, simple("wink", "smirk", eye_b="dot")),
    ("heart", 2, draw_heart),
    ("thumbsup", 2, draw_thumb),
    ("flower", 2, draw_flower),
]


def lzw_literal(indices, min_size):
    """Every pixel as its own code; a clear before the code width would grow."""
    clear = 1 << min_size
    end = clear + 1
    width = min_size + 1
    limit = (1 << width) - (end + 1) - 2  # codes that fit before the decoder widens
    out = bytearray()
    acc = 0
    nbits = 0

    def emit(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    emit(clear)
    run = 0
    for index in indices:
        if run == limit:
            emit(clear)
            run = 0
        emit(index)
        run += 1
    emit(end)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def encode_gif(frames, delay):
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", SIZE, SIZE, 0xF3, 0, 0)  # global table of 16 colours
    for r, g, b in PALETTE:
        out += bytes((r, g, b))
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop forever
    for frame in frames:
        # Disposal 2 (back to background), transparent index 0.
        out += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, (2 << 2) | 1, delay, 0, 0)
        out += struct.pack("<BHHHHB", 0x2C, 0, 0, SIZE, SIZE, 0)
        out.append(4)
        pixels = [c for row in frame for c in row]
        out += sub_blocks(lzw_literal(pixels, 4))
    out.append(0x3B)
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "skin", "Emotion")
    os.makedirs(folder, exist_ok=True)
    for name, count, draw in EMOTICONS:
        frames = []
        for i in range(count):
            cv = Canvas()
            draw(i, cv)
            frames.append(cv.px)
        with open(os.path.join(folder, name + ".gif"), "wb") as f:
            f.write(encode_gif(frames, DELAY))
    print("wrote %d emoticons to %s" % (len(EMOTICONS), os.path.normpath(folder)))


if __name__ == "__main__":
    main()
