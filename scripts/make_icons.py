#!/usr/bin/env python3
"""Draws the suite's own icon set into skin/icons/ (SVG) and skin/Icons.png.

Button icons are outline glyphs on a 24-unit grid (stroke 1.75, round caps
and joins). Each button icon file is a strip of four 24 x 24 frames, one per
button state: normal, hot, pushed, disabled, at x = 0, 24, 48 and 72; a skin
picks a frame with source='x,0,x+24,24'. Two tones exist: "-light" files for
light panels and "-dark" files for the dark caption bar. The message-box
icons are 32 x 32 filled pictures of one frame. skin/README.md names the
colours; keep the two in step.

skin/Icons.png (and its twin Icons@2x.png for 2x screens) holds the panel
collapse arrows at the places the main window's code names; skin/bk.png (and
bk@2x.png) is the live area's dark background, and icons/teacher-portrait.svg
the picture shown where the vice screen is not.

Only the standard library is used. Run from anywhere:
    python3 scripts/make_icons.py [skin folder]
"""

import math
import os
import struct
import sys
import zlib

STROKE = 1.75

# Glyph colour per state: normal, hot, pushed, disabled.
TONES = {
    "light": ("#4B5563", "#111827", "#2563EB", "#C3C9D2"),
    "dark": ("#CBD5E1", "#FFFFFF", "#FFFFFF", "#64748B"),
}

RED = "#DC2626"
BLUE = "#2563EB"
AMBER = "#F59E0B"
INK = "#1F2937"


def gear_path(cx, cy, outer, inner, teeth):
    """A gear outline with flat-topped teeth, as one closed path."""
    points = []
    step = 2 * math.pi / teeth
    for i in range(teeth):
        a = i * step
        for da, r in ((-0.24, inner), (-0.14, outer), (0.14, outer), (0.24, inner)):
            points.append((cx + r * math.cos(a + da * step * 2), cy + r * math.sin(a + da * step * 2)))
    d = "M" + " L".join(f"{x:.2f} {y:.2f}" for x, y in points) + "Z"
    return d


MIC = "M9 6a3 3 0 0 1 6 0v5a3 3 0 0 1-6 0Z M5.5 11a6.5 6.5 0 0 0 13 0 M12 17.5V21 M9 21h6"

# Outline glyphs: lists of SVG path data (stroked, no fill) and dots
# (filled circles: cx, cy, r).
GLYPHS = {
    "minimize": (["M6 12h12"], []),
    "maximize": (["M6.5 5.5h11a1 1 0 0 1 1 1v11a1 1 0 0 1-1 1h-11a1 1 0 0 1-1-1v-11a1 1 0 0 1 1-1Z"], []),
    "restore": (["M5.5 9.5a1 1 0 0 1 1-1h8a1 1 0 0 1 1 1v8a1 1 0 0 1-1 1h-8a1 1 0 0 1-1-1Z",
                 "M8.5 8.5v-2a1 1 0 0 1 1-1h8a1 1 0 0 1 1 1v8a1 1 0 0 1-1 1h-2"], []),
    "close": (["M6.5 6.5l11 11", "M17.5 6.5l-11 11"], []),
    "plus": (["M12 5.5v13", "M5.5 12h13"], []),
    "options": (["M5 7h14", "M5 12h14", "M5 17h14"], []),
    "network": (["M4 8.5h14", "M14.5 5l3.5 3.5-3.5 3.5", "M20 15.5H6", "M9.5 12L6 15.5 9.5 19"], []),
    "search": (["M10.5 4.5a6 6 0 1 1 0 12a6 6 0 0 1 0-12Z", "M15 15l5 5"], []),
    "stop-search": (["M12 3.75a8.25 8.25 0 1 1 0 16.5a8.25 8.25 0 0 1 0-16.5Z", "M9.25 9.25l5.5 5.5",
                     "M14.75 9.25l-5.5 5.5"], []),
    "bold": (["M7.5 5h5.25a3.5 3.5 0 0 1 0 7H7.5Z", "M7.5 12h6.25a3.5 3.5 0 0 1 0 7H7.5Z"], []),
    "italic": (["M10 5h7", "M7 19h7", "M13.75 5l-3.5 14"], []),
    "underline": (["M7 5v6a5 5 0 0 0 10 0V5", "M6 20h12"], []),
    "send": (["M4 11.5L20 4l-5 16-3.5-6.5Z", "M11.5 13.5L20 4"], []),
    "mic": ([MIC], []),
    "mic-off": ([MIC, "M4 4l16 16"], []),
    "mic-queue": (["M5 5.5a2.5 2.5 0 0 1 5 0v4a2.5 2.5 0 0 1-5 0Z", "M2.5 9.5a5 5 0 0 0 10 0", "M7.5 14.5V17",
                   "M15 6h6", "M15 11h6", "M15 16h6", "M4 20h17"], []),
    "mic-apply": (["M7 6a3 3 0 0 1 6 0v5a3 3 0 0 1-6 0Z", "M3.5 11a6.5 6.5 0 0 0 13 0", "M10 17.5V21",
                   "M7 21h6", "M19 3.5v6", "M16 6.5h6"], []),
    "camera": (["M5 6.5h9a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2Z",
                "M16 10.5l5-3v9l-5-3"], []),
    "call-end": (["M3.5 13.5c4.7-4.2 12.3-4.2 17 0l-1.6 2.4a1 1 0 0 1-1.3.3l-2.5-1.3a1 1 0 0 1-.6-.9v-1.7"
                  "a11.5 11.5 0 0 0-5 0V14a1 1 0 0 1-.6.9l-2.5 1.3a1 1 0 0 1-1.3-.3Z"], []),
    "volume": (["M4 9.5h3l4.5-4v13L7 14.5H4a.5.5 0 0 1-.5-.5v-4a.5.5 0 0 1 .5-.5Z", "M15 9a4 4 0 0 1 0 6",
                "M17.5 6.5a7.5 7.5 0 0 1 0 11"], []),
    "slider-thumb": ([], [(12, 12, 8)]),
    "slider-track": (["M1 12h22"], []),
    "hand": (["M8 13.5V7a1.5 1.5 0 0 1 3 0v4.5", "M11 11V5a1.5 1.5 0 0 1 3 0v6",
              "M14 11V6a1.5 1.5 0 0 1 3 0v6.5",
              "M17 10a1.5 1.5 0 0 1 3 0v4a7 7 0 0 1-7 7h-.5a6.5 6.5 0 0 1-4.9-2.2L4.3 15.2a1.6 1.6 0 0 1 2.5-2L8 14.5"],
             []),
    "document": (["M6.5 3.5H14l4.5 4.5v11.5a1 1 0 0 1-1 1h-11a1 1 0 0 1-1-1v-15a1 1 0 0 1 1-1Z",
                  "M14 3.5V8h4.5", "M9 12.5h6", "M9 16h6"], []),
    "page-previous": (["M14.5 6l-6 6 6 6"], []),
    "page-next": (["M9.5 6l6 6-6 6"], []),
    "chevron-down": (["M7 9.5l5 5 5-5"], []),
    "whiteboard": (["M4.5 4.5h15a1 1 0 0 1 1 1v9.5a1 1 0 0 1-1 1h-15a1 1 0 0 1-1-1V5.5a1 1 0 0 1 1-1Z",
                    "M12 16v4", "M8.5 20h7", "M7 12.5l3-3 2 2 4-4"], []),
    "pen": (["M4.5 19.5l1-4.5L15.5 5a2 2 0 0 1 3 0l.5.5a2 2 0 0 1 0 3l-10 10Z", "M13.5 7l3.5 3.5"], []),
    "eraser": (["M8.5 19.5L4.4 15.4a1.5 1.5 0 0 1 0-2.1l8.9-8.9a1.5 1.5 0 0 1 2.1 0l4.2 4.2a1.5 1.5 0 0 1 0 2.1L11 19.5Z",
                "M8 9.5l6.5 6.5", "M11 19.5h9"], []),
    "share-screen": (["M4.5 4.5h15a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1h-15a1 1 0 0 1-1-1v-10a1 1 0 0 1 1-1Z",
                      "M12 13.5v-6", "M9 10l3-3 3 3", "M8 20h8"], []),
    "chat": (["M6.5 4.5h11a2.5 2.5 0 0 1 2.5 2.5v7.5a2.5 2.5 0 0 1-2.5 2.5H11l-4.5 3.5V17A2.5 2.5 0 0 1 4 14.5V7a2.5 2.5 0 0 1 2.5-2.5Z"],
             [(9, 11, 1.05), (12, 11, 1.05), (15, 11, 1.05)]),
    "settings": ([gear_path(12, 12, 9, 6.6, 8), "M12 9a3 3 0 1 1 0 6a3 3 0 0 1 0-6Z"], []),
    "class-begin": (["M8 5.5v13l10.5-6.5Z"], []),
    "user": (["M12 4.5a3.5 3.5 0 1 1 0 7a3.5 3.5 0 0 1 0-7Z", "M5 20a7 7 0 0 1 14 0"], []),
    "user-teacher": (["M2.5 9L12 5l9.5 4L12 13Z", "M6.5 11v4.5c0 1.6 2.5 3.5 5.5 3.5s5.5-1.9 5.5-3.5V11", "M21.5 9v5"], []),
    "user-assistant": (["M10 4.5a3.5 3.5 0 1 1 0 7a3.5 3.5 0 0 1 0-7Z", "M3 20a7 7 0 0 1 10.5-6", "M15 17l2 2 4-4"], []),
    "class-end": (["M7 6.5h10a.5.5 0 0 1 .5.5v10a.5.5 0 0 1-.5.5H7a.5.5 0 0 1-.5-.5V7a.5.5 0 0 1 .5-.5Z"], []),
    # Pen tool: colour and width lists, text, clear page, the drawing lock.
    "palette": (["M12 3.5a8.5 8.5 0 1 0 0 17c1.1 0 1.8-.7 1.8-1.6 0-.5-.2-.9-.5-1.2-.3-.3-.5-.7-.5-1.2 0-.9.8-1.6 1.7-1.6"
                 "h2a4 4 0 0 0 4-4c0-4.1-3.8-7.4-8.5-7.4Z"],
                [(7.5, 11.5, 1.15), (9.5, 7.5, 1.15), (14.5, 7.5, 1.15)]),
    "pen-width": (["M5 6h14", "M5 11.25h14v1.5H5Z", "M5 16.5h14v3H5Z"], []),
    "text": (["M5.5 6.5v-2h13v2", "M12 4.5v15", "M9 19.5h6"], []),
    "trash": (["M4.5 7h15", "M9.5 7V5a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1v2",
               "M6.5 7l.9 12a1.5 1.5 0 0 0 1.5 1.5h6.2a1.5 1.5 0 0 0 1.5-1.5l.9-12", "M10 11v5.5", "M14 11v5.5"], []),
    "lock": (["M6.5 10.5h11a1 1 0 0 1 1 1v7.5a1 1 0 0 1-1 1h-11a1 1 0 0 1-1-1v-7.5a1 1 0 0 1 1-1Z",
              "M8.5 10.5V7.5a3.5 3.5 0 0 1 7 0v3"], [(12, 15.25, 1.25)]),
    "unlock": (["M6.5 10.5h11a1 1 0 0 1 1 1v7.5a1 1 0 0 1-1 1h-11a1 1 0 0 1-1-1v-7.5a1 1 0 0 1 1-1Z",
                "M8.5 10.5V7.5a3.5 3.5 0 0 1 6.8-1.2"], [(12, 15.25, 1.25)]),
    # Settings window and option menu: check boxes, about, quit.
    "checkbox": (["M6.5 4.5h11a2 2 0 0 1 2 2v11a2 2 0 0 1-2 2h-11a2 2 0 0 1-2-2v-11a2 2 0 0 1 2-2Z"], []),
    "checkbox-on": (["M6.5 4.5h11a2 2 0 0 1 2 2v11a2 2 0 0 1-2 2h-11a2 2 0 0 1-2-2v-11a2 2 0 0 1 2-2Z",
                     "M8 12.5l3 3 5-6"], []),
    "info": (["M12 3.75a8.25 8.25 0 1 1 0 16.5a8.25 8.25 0 0 1 0-16.5Z", "M12 11v5.5"], [(12, 7.75, 1.15)]),
    "quit": (["M13.5 4.5h-7a2 2 0 0 0-2 2v11a2 2 0 0 0 2 2h7", "M10 12h10", "M16.5 8.5L20 12l-3.5 3.5"], []),
    # chat: the emoticon picker's button and the font bar's switch
    "emoticon": (["M12 3.75a8.25 8.25 0 1 1 0 16.5a8.25 8.25 0 0 1 0-16.5Z", "M8.5 14a4 4 0 0 0 7 0"],
                 [(9, 10, 1.1), (15, 10, 1.1)]),
    "font": (["M5.5 18.5L12 5l6.5 13.5", "M8.25 13.75h7.5"], []),
}


def frame(paths, dots, colour, x):
    out = [f'<g transform="translate({x} 0)" fill="none" stroke="{colour}" stroke-width="{STROKE}" '
           f'stroke-linecap="round" stroke-linejoin="round">']
    out += [f'<path d="{d}"/>' for d in paths]
    out += [f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{colour}" stroke="none"/>' for cx, cy, r in dots]
    out.append("</g>")
    return "".join(out)


def strip_svg(name, tone):
    paths, dots = GLYPHS[name]
    colours = TONES[tone]
    body = "".join(frame(paths, dots, colours[i], 24 * i) for i in range(4))
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="96" height="24" viewBox="0 0 96 24">'
            f"<!-- {name}: normal, hot, pushed, disabled -->{body}</svg>\n")


def badge(shape, fill, glyph):
    """A 32 x 32 message-box picture: a filled shape and a white (or ink) glyph."""
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">'
            f'<g fill="{fill}">{shape}</g>{glyph}</svg>\n')


def glyph(paths, colour="#FFFFFF", width=3, dots=()):
    out = [f'<g fill="none" stroke="{colour}" stroke-width="{width}" stroke-linecap="round" stroke-linejoin="round">']
    out += [f'<path d="{d}"/>' for d in paths]
    out.append("</g>")
    out += [f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{colour}"/>' for cx, cy, r in dots]
    return "".join(out)


CIRCLE = '<circle cx="16" cy="16" r="15"/>'
OCTAGON = '<path d="M10.6 1.5h10.8l7.6 7.6v10.8l-7.6 7.6H10.6L3 19.9V9.1Z" transform="translate(0 1.5)"/>'
TRIANGLE = '<path d="M16 2.5c1 0 1.9.5 2.4 1.4l12.3 21.6c1.1 1.9-.3 4.2-2.4 4.2H3.7c-2.1 0-3.5-2.3-2.4-4.2L13.6 3.9c.5-.9 1.4-1.4 2.4-1.4Z"/>'

MESSAGE_ICONS = {
    "mb-error": badge(CIRCLE, RED, glyph(["M11 11l10 10", "M21 11L11 21"])),
    "mb-stop": badge(OCTAGON, RED, glyph(["M9.5 16.5h13"], width=3.5)),
    "mb-hand": badge(CIRCLE, RED, glyph(
        ["M12 17.5v-7a1.3 1.3 0 0 1 2.6 0v5", "M14.6 15V8.5a1.3 1.3 0 0 1 2.6 0V15",
         "M17.2 15V9.5a1.3 1.3 0 0 1 2.6 0v6.5",
         "M19.8 13a1.3 1.3 0 0 1 2.6 0v4a6.5 6.5 0 0 1-6.5 6.5h-.5a6 6 0 0 1-4.5-2.1L8.7 18.8a1.4 1.4 0 0 1 2.2-1.8l1.1 1.2"],
        width=1.9)),
    "mb-warning": badge(TRIANGLE, AMBER, glyph(["M16 11v8"], INK, 3, [(16, 24, 1.9)])),
    "mb-information": badge(CIRCLE, BLUE, glyph(["M16 14.5v9"], "#FFFFFF", 3, [(16, 9.5, 1.9)])),
    "mb-question": badge(CIRCLE, BLUE, glyph(["M12.25 12.5a3.9 3.9 0 1 1 5.6 3.5c-1.3.7-1.85 1.4-1.85 2.9v.6"],
                                             "#FFFFFF", 3, [(16, 24, 1.9)])),
}

# Plain 32 x 32 discs that a round button draws under its glyph (the
# invitation to speak: voice, video, decline).
# Name: (fill, opacity).
DISCS = {
    "disc-accent": (BLUE, 1),
    "disc-danger": (RED, 1),
    "disc-quiet": ("#FFFFFF", 0.16),
}


def disc_svg(fill, opacity):
    alpha = "" if opacity == 1 else f' fill-opacity="{opacity}"'
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">'
            f'<circle cx="16" cy="16" r="16" fill="{fill}"{alpha}/></svg>\n')


# ---- Icons.png: the panel collapse arrows -------------------------------

# (left, top) of each 10 x 28 cell, the way its chevron points, and its colour.
ARROW_CELLS = [
    ((9, 510), "left", (0x6B, 0x72, 0x80)),
    ((39, 510), "right", (0x6B, 0x72, 0x80)),
    ((68, 510), "left", (0x25, 0x63, 0xEB)),
    ((99, 510), "right", (0x25, 0x63, 0xEB)),
]
SHEET = (160, 544)


# Further drawings on the sheet, each a function (rgba, sheet width, scale);
# the areas below append theirs.
SHEET_EXTRAS = []


def seg_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def draw_sheet(scale):
    w, h = SHEET[0] * scale, SHEET[1] * scale
    rgba = bytearray(w * h * 4)
    sub = 4
    for (cx, cy), way, colour in ARROW_CELLS:
        # A chevron 4 wide and 8 high in the middle of the 10 x 28 cell.
        mx, my = cx + 5.0, cy + 14.0
        if way == "left":
            pts = [(mx + 1.75, my - 4), (mx - 1.75, my), (mx + 1.75, my + 4)]
        else:
            pts = [(mx - 1.75, my - 4), (mx + 1.75, my), (mx - 1.75, my + 4)]
        half = 0.8
        for y in range(cy * scale, (cy + 28) * scale):
            for x in range(cx * scale, (cx + 10) * scale):
                hits = 0
                for sy in range(sub):
                    for sx in range(sub):
                        px = (x + (sx + 0.5) / sub) / scale
                        py = (y + (sy + 0.5) / sub) / scale
                        d = min(seg_distance(px, py, *pts[0], *pts[1]), seg_distance(px, py, *pts[1], *pts[2]))
                        if d <= half:
                            hits += 1
                if hits:
                    i = (y * w + x) * 4
                    rgba[i:i + 4] = bytes((*colour, round(255 * hits / (sub * sub))))
    for cell in SHEET_EXTRAS:
        cell(rgba, w, scale)
    return w, h, bytes(rgba)


def write_png(path, w, h, rgba):
    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + rgba[y * w * 4:(y + 1) * w * 4] for y in range(h))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


# ---- bk.png: the live area's background ----------------------------------

STAGE = (0x11, 0x18, 0x27)
STAGE_GLOW = (0x1C, 0x27, 0x42)
STAGE_DOT = (0x2A, 0x36, 0x52)
BACKGROUND = (730, 600)


def draw_stage_background(scale):
    """The stage colour with a soft glow in the middle and a faint grid of
    dots that fades out with it, so every edge is the plain stage colour."""
    w, h = BACKGROUND[0] * scale, BACKGROUND[1] * scale
    rows = []
    step, dot = 30.0, 1.1
    for y in range(h):
        py = (y + 0.5) / scale
        ny = (py - BACKGROUND[1] / 2) / (BACKGROUND[1] * 0.48)
        gy = py - step * round(py / step)
        row = bytearray(w * 4)
        for x in range(w):
            px = (x + 0.5) / scale
            nx = (px - BACKGROUND[0] / 2) / (BACKGROUND[0] * 0.48)
            d2 = nx * nx + ny * ny
            glow = (1.0 - d2) ** 2 if d2 < 1.0 else 0.0
            colour = [STAGE[i] + (STAGE_GLOW[i] - STAGE[i]) * glow for i in range(3)]
            if glow > 0.0:
                gx = px - step * round(px / step)
                cover = max(0.0, min(1.0, dot - math.hypot(gx, gy) + 0.5)) * glow
                if cover > 0.0:
                    colour = [colour[i] + (STAGE_DOT[i] - colour[i]) * cover for i in range(3)]
            row[x * 4:x * 4 + 4] = bytes((round(colour[0]), round(colour[1]), round(colour[2]), 255))
        rows.append(bytes(row))
    return w, h, b"".join(rows)


# ---- the teacher's portrait shown where the vice screen is not -----------

TEACHER_PORTRAIT = (
    '<svg xmlns="http://www.w3.org/2000/svg" width="96" height="96" viewBox="0 0 96 96">'
    '<circle cx="48" cy="48" r="46" fill="#1F2937"/>'
    '<circle cx="48" cy="42" r="14" fill="#4B5563"/>'
    '<path d="M20 82a28 22 0 0 1 56 0a46 46 0 0 1-56 0Z" fill="#4B5563"/>'
    '<path d="M26 28L48 19l22 9-22 9Z" fill="#2563EB"/>'
    '<path d="M36 32v7c0 3 5 5 12 5s12-2 12-5v-7" fill="none" stroke="#2563EB" stroke-width="3" '
    'stroke-linecap="round"/>'
    '<path d="M70 28v11" fill="none" stroke="#2563EB" stroke-width="2.5" stroke-linecap="round"/>'
    '</svg>\n')


# ---- control panel: the toggle button's tabs and the cover pictures ------

# (left, top) of each 22 x 15 tab, the way its chevron points, hot or not.
# Down hides the panel (shown while it is up), up brings it back.
PANEL_TOGGLE_CELLS = [
    ((78, 427), "down", False),
    ((78, 457), "down", True),
    ((138, 427), "up", False),
    ((138, 457), "up", True),
]


def draw_panel_toggles(rgba, w, scale):
    sub = 4
    for (cx, cy), way, hot in PANEL_TOGGLE_CELLS:
        fill = (0x25, 0x63, 0xEB) if hot else (0x1F, 0x29, 0x37)
        ink = (0xFF, 0xFF, 0xFF) if hot else (0xCB, 0xD5, 0xE1)
        mx, my = cx + 11.0, cy + 8.0
        if way == "down":
            pts = [(mx - 4, my - 2), (mx, my + 2), (mx + 4, my - 2)]
        else:
            pts = [(mx - 4, my + 2), (mx, my - 2), (mx + 4, my + 2)]
        for y in range(cy * scale, (cy + 15) * scale):
            for x in range(cx * scale, (cx + 22) * scale):
                tab = ink_hits = 0
                for sy in range(sub):
                    for sx in range(sub):
                        px = (x + (sx + 0.5) / sub) / scale
                        py = (y + (sy + 0.5) / sub) / scale
                        # A tab with rounded top corners (radius 4).
                        rx = min(px - cx, cx + 22 - px)
                        ry = py - cy
                        if rx >= 4 or ry >= 4 or math.hypot(4 - rx, 4 - ry) <= 4:
                            tab += 1
                            d = min(seg_distance(px, py, *pts[0], *pts[1]),
                                    seg_distance(px, py, *pts[1], *pts[2]))
                            if d <= 0.9:
                                ink_hits += 1
                if tab:
                    t = ink_hits / tab
                    colour = [round(fill[i] + (ink[i] - fill[i]) * t) for i in range(3)]
                    i = (y * w + x) * 4
                    rgba[i:i + 4] = bytes((*colour, round(255 * tab / (sub * sub))))


SHEET_EXTRAS.append(draw_panel_toggles)

# The covers lie over a thumbnail (120 x 90) and over the vice screen
# (240 x 160); the code draws their borders and buttons. Inside they are black
# at alpha 1: invisible, yet not transparent to the mouse.
COVER_PICTURES = [("PreviewCover.png", 120, 90), ("SmallScreenCover.png", 240, 160)]


def draw_cover(w, h):
    return w, h, bytes((0, 0, 0, 1)) * (w * h)


def main():
    skin = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skin")
    icons = os.path.join(skin, "icons")
    os.makedirs(icons, exist_ok=True)
    for name in GLYPHS:
        for tone in TONES:
            with open(os.path.join(icons, f"{name}-{tone}.svg"), "w", encoding="utf-8") as f:
                f.write(strip_svg(name, tone))
    for name, text in MESSAGE_ICONS.items():
        with open(os.path.join(icons, f"{name}.svg"), "w", encoding="utf-8") as f:
            f.write(text)
    for name, (fill, opacity) in DISCS.items():
        with open(os.path.join(icons, f"{name}.svg"), "w", encoding="utf-8") as f:
            f.write(disc_svg(fill, opacity))
    for scale, name in ((1, "Icons.png"), (2, "Icons@2x.png")):
        write_png(os.path.join(skin, name), *draw_sheet(scale))
    with open(os.path.join(icons, "teacher-portrait.svg"), "w", encoding="utf-8") as f:
        f.write(TEACHER_PORTRAIT)
    for scale, name in ((1, "bk.png"), (2, "bk@2x.png")):
        write_png(os.path.join(skin, name), *draw_stage_background(scale))
    for name, w, h in COVER_PICTURES:
        write_png(os.path.join(skin, name), *draw_cover(w, h))


if __name__ == "__main__":
    main()
