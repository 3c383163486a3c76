#!/usr/bin/python3
"""Composes the editor as it will look: the background with every control
drawn in place from the bitmaps in resources/, at a given set of values.

    /usr/bin/python3 tools/artwork/preview.py -o preview.png            # three settings
    /usr/bin/python3 tools/artwork/preview.py -o p.png --value 0.25 --zoom 2

Reads the committed BMPs and the glyph atlas, so it shows what the module
embeds, not what the generator would draw next.
"""

import argparse
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layout as L  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MAGENTA = (255, 0, 255)


def load(number, res):
    return Image.open(os.path.join(res, "%d.bmp" % number)).convert("RGB")


def load_font(res):
    glyphs, header = {}, None
    with open(os.path.join(res, "value_box_font.txt")) as fh:
        lines = [ln.strip() for ln in fh if ln.strip() and not ln.startswith("#")]
    i = 0
    while i < len(lines):
        parts = lines[i].split()
        if parts[0] == "font":
            header = [int(v) for v in parts[1:]]
            i += 1
        else:
            code, adv, left, top, w, h = (int(v) for v in parts[1:])
            rows = [bytes.fromhex(r) for r in lines[i + 1:i + 1 + h]]
            glyphs[code] = (adv, left, top, w, h, rows)
            i += 1 + h
    return header, glyphs


def blit_transparent(dst, src, pos, key=MAGENTA):
    mask = Image.eval(src.convert("RGB"), lambda v: v)
    m = Image.new("L", src.size, 0)
    sp, mp = src.load(), m.load()
    for y in range(src.size[1]):
        for x in range(src.size[0]):
            mp[x, y] = 0 if sp[x, y] == key else 255
    dst.paste(mask, pos, m)


def draw_text(img, rect, s, font, colour=(255, 255, 255)):
    """Centred single line, as the value box draws it."""
    (height, ascent, _descent, _first, _count), glyphs = font
    width = sum(glyphs[ord(c)][0] for c in s)
    x = rect[0] + (rect[2] - rect[0] - width) // 2
    base = rect[1] + (rect[3] - rect[1] - height) // 2 + ascent
    px = img.load()
    for c in s:
        adv, left, top, w, h, rows = glyphs[ord(c)]
        for gy in range(h):
            for gx in range(w):
                a = rows[gy][gx] / 255
                X, Y = x + left + gx, base - top + gy
                if a and rect[0] <= X < rect[2] and rect[1] <= Y < rect[3]:
                    px[X, Y] = tuple(int(round(p + (q - p) * a)) for p, q in zip(px[X, Y], colour))
        x += adv


def compose(res, value, switches_on, text):
    bg = load(L.BACKGROUND, res)
    img = bg.copy()
    handle = load(L.HANDLE, res)
    knob, dot = load(L.KNOB, res), load(L.KNOB_DOT, res)
    font = load_font(res)
    for i, c in enumerate(L.CONTROLS):
        x0, y0, x1, y1 = c.rect
        v = value if isinstance(value, float) else value(i)
        if c.kind in (L.VSLIDER, L.HSLIDER):
            face = load(c.bitmap, res).crop((0, 0, x1 - x0, y1 - y0))
            face.paste(handle, L.handle_origin(c, v))
            img.paste(face, (x0, y0))
        elif c.kind == L.KNOB_KIND:
            blit_transparent(img, knob, (x0, y0))
            dx, dy = L.knob_dot_centre(v)
            blit_transparent(img, dot, (x0 + dx - 1, y0 + dy - 1))
        elif c.kind == L.ONOFF:
            sheet = load(c.bitmap, res)
            on = switches_on if isinstance(switches_on, bool) else switches_on(i)
            img.paste(sheet.crop((0, 8 if on else 0, 19, 16 if on else 8)), (x0, y0))
        elif c.kind == L.KICK:
            sheet = load(c.bitmap, res)
            pressed = c.tag == 105 and not isinstance(value, float)
            img.paste(sheet.crop((0, 9 if pressed else 0, 9, 18 if pressed else 9)), (x0, y0))
        elif c.kind == L.TEXT:
            img.paste((0, 0, 0), (x0, y0, x1, y1))
            draw_text(img, c.rect, text, font)
    return img


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("--resources", default=os.path.join(REPO, "resources"))
    ap.add_argument("--value", type=float, help="one value for every control")
    ap.add_argument("--zoom", type=int, default=1)
    args = ap.parse_args()
    if args.value is not None:
        shots = [compose(args.resources, args.value, args.value >= 0.5, "%.3f" % args.value)]
    else:
        shots = [compose(args.resources, 0.0, False, "0.000"),
                 compose(args.resources, lambda i: (i * 37 % 101) / 100.0,
                         lambda i: i % 3 != 0, "MoveParam"),
                 compose(args.resources, 1.0, True, "-12.5 dB")]
    w, h = shots[0].size
    sheet = Image.new("RGB", (w * len(shots) + 8 * (len(shots) - 1), h), (255, 255, 255))
    for k, shot in enumerate(shots):
        sheet.paste(shot, (k * (w + 8), 0))
    if args.zoom > 1:
        sheet = sheet.resize((sheet.size[0] * args.zoom, sheet.size[1] * args.zoom), Image.NEAREST)
    sheet.save(args.output)


if __name__ == "__main__":
    main()
