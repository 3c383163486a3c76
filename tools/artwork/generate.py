#!/usr/bin/python3
"""Draws the editor's 40 bitmaps and the value box's glyph atlas.

    /usr/bin/python3 tools/artwork/generate.py            # rewrite resources/
    /usr/bin/python3 tools/artwork/generate.py --check    # compare with resources/

Needs Debian's python3-pil (hence /usr/bin/python3, not another interpreter)
and fonts-liberation2. The output is deterministic for one Pillow and FreeType,
so the committed files can be checked against a fresh run.
"""

import argparse
import math
import os
import struct
import sys
try:
    from PIL import Image, ImageDraw, ImageFont
except ImportError:
    sys.exit("generate.py: needs Pillow from Debian's python3-pil (bash scripts/install-deps.sh), "
             "run with /usr/bin/python3")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layout as L  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FONT_DIR = "/usr/share/fonts/truetype/liberation2"  # Liberation 2: SIL OFL 1.1
SANS = os.path.join(FONT_DIR, "LiberationSans-Regular.ttf")
SANS_BOLD = os.path.join(FONT_DIR, "LiberationSans-Bold.ttf")

SS = 4  # supersampling factor for curved shapes
TITLE_SIZE = 9

# Palette. Panels, the bottom strip and everything that sits on them share one
# flat fill, so opaque handles, switches and the knob's blended rim match the
# ground wherever they are placed.
PAGE_TOP = (24, 26, 30)
PAGE_BOTTOM = (17, 19, 22)
TITLE_TOP = (52, 57, 66)
TITLE_BOTTOM = (34, 37, 43)
PANEL = (43, 47, 54)
PANEL_EDGE = (66, 73, 84)
PANEL_SHADOW = (12, 13, 15)
HEADER = (52, 57, 66)
ACCENT = (245, 166, 58)           # amber: titles, handle mark, knob dot
CAPTION = (214, 219, 226)
GROUP = (150, 160, 174)
RULE = (86, 95, 108)
SLOT = (12, 13, 15)
SLOT_LIGHT = (78, 86, 98)
TICK = (102, 112, 126)
TICK_MAJOR = (150, 160, 174)
MAGENTA = (255, 0, 255)
BLACK = (0, 0, 0)

BITMAP_NUMBERS = range(10001, 10041)
FONT_FILE = "value_box_font.txt"


# ---------------------------------------------------------------- helpers

def font(size, bold=False):
    return ImageFont.truetype(SANS_BOLD if bold else SANS, size)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def vgradient(img, box, top, bottom):
    x0, y0, x1, y1 = box
    d = ImageDraw.Draw(img)
    for y in range(y0, y1):
        t = (y - y0) / max(1, y1 - y0 - 1)
        d.line([(x0, y), (x1 - 1, y)], fill=mix(top, bottom, t))


def text(img, xy, s, size=9, fill=CAPTION, bold=False, anchor="ms"):
    """Draws at 1:1 so FreeType's hinting keeps small captions sharp."""
    ImageDraw.Draw(img).text(xy, s, font=font(size, bold), fill=fill, anchor=anchor)


def text_width(s, size=9, bold=False):
    return font(size, bold).getlength(s)


class Supersampled:
    """An RGBA layer drawn SS times larger and reduced with a box filter."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
        self.draw = ImageDraw.Draw(self.img)

    @staticmethod
    def s(v):
        return [c * SS for c in v]

    def rounded(self, box, radius, fill=None, outline=None, width=1):
        x0, y0, x1, y1 = box
        self.draw.rounded_rectangle(
            [x0 * SS, y0 * SS, x1 * SS - 1, y1 * SS - 1], radius * SS,
            fill=fill, outline=outline, width=width * SS)

    def ellipse(self, cx, cy, r, fill):
        self.draw.ellipse([(cx - r) * SS, (cy - r) * SS, (cx + r) * SS - 1, (cy + r) * SS - 1],
                          fill=fill)

    def polygon(self, pts, fill):
        self.draw.polygon([(x * SS, y * SS) for x, y in pts], fill=fill)

    def result(self):
        return self.img.resize((self.w, self.h), Image.BOX)


def over(dst, layer, pos=(0, 0)):
    dst.paste(layer, pos, layer)


# ------------------------------------------------------------- background

TONE = (4, 22, 269, 141)
GLOBAL_ENV = (274, 22, 380, 141)
ATTACK = (4, 146, 380, 267)
EFFECTS = (4, 271, 380, 366)
BOTTOM = (0, 369, 384, 410)

TONE_HEADER_BASE = 31
ATTACK_HEADER_BASE = 158
EFFECTS_HEADER_BASE = 282


def draw_panels(img):
    layer = Supersampled(L.WIDTH, L.HEIGHT)
    for box, header in ((TONE, 34), (GLOBAL_ENV, 34), (ATTACK, 160), (EFFECTS, 284)):
        x0, y0, x1, y1 = box
        layer.rounded((x0 + 1, y0 + 1, x1 + 1, y1 + 1), 5, fill=PANEL_SHADOW + (255,))
        layer.rounded(box, 5, fill=HEADER + (255,), outline=PANEL_EDGE + (255,))
        layer.rounded((x0 + 1, header, x1 - 1, y1 - 1), 4, fill=PANEL + (255,))
        layer.draw.rectangle([(x0 + 1) * SS, header * SS, (x1 - 1) * SS - 1, (header + 6) * SS],
                             fill=PANEL + (255,))
    over(img, layer.result())
    d = ImageDraw.Draw(img)
    for box, header in ((TONE, 34), (GLOBAL_ENV, 34), (ATTACK, 160), (EFFECTS, 284)):
        x0, y0, x1, y1 = box
        d.line([(x0 + 5, y0 + 1), (x1 - 6, y0 + 1)], fill=mix(HEADER, (255, 255, 255), 0.12))
        d.line([(x0 + 1, header - 1), (x1 - 2, header - 1)], fill=mix(PANEL, BLACK, 0.35))


def draw_title_strip(img):
    vgradient(img, (0, 0, L.WIDTH, 22), TITLE_TOP, TITLE_BOTTOM)
    d = ImageDraw.Draw(img)
    d.line([(0, 0), (L.WIDTH - 1, 0)], fill=mix(TITLE_TOP, (255, 255, 255), 0.15))
    d.line([(0, 21), (L.WIDTH - 1, 21)], fill=(10, 11, 13))
    text(img, (8, 17), "Morvel", size=17, fill=(240, 242, 245), bold=True, anchor="ls")
    x = 8 + text_width("Morvel", 17, True) + 8
    text(img, (x, 16), "polyphonic synthesizer", size=10, fill=ACCENT, anchor="ls")
    text(img, (376, 16), "Zarn Revev Orazid", size=10, fill=GROUP, anchor="rs")


def draw_bottom_strip(img):
    d = ImageDraw.Draw(img)
    x0, y0, x1, y1 = BOTTOM
    d.rectangle([x0, y0, x1 - 1, y1 - 1], fill=PANEL)
    d.line([(x0, y0), (x1 - 1, y0)], fill=PANEL_EDGE)
    d.line([(x0, y0 - 1), (x1 - 1, y0 - 1)], fill=PANEL_SHADOW)


def vslider_track(img, control, with_scale=True):
    """A slot down the handle's axis with a scale of eleven ticks."""
    left, top = control.rect[0], control.rect[1]
    d = ImageDraw.Draw(img)
    cx = left + control.handle_offset[0] + 7       # the handle's middle column
    y_hi = top + 2 + 7                              # handle centre at value 1
    y_lo = top + 67 + 6                             # ... and at value 0
    d.rectangle([cx - 1, y_hi - 4, cx + 1, y_lo + 4], fill=SLOT)
    d.line([(cx + 2, y_hi - 3), (cx + 2, y_lo + 4)], fill=SLOT_LIGHT)
    d.line([(cx - 1, y_lo + 5), (cx + 2, y_lo + 5)], fill=SLOT_LIGHT)
    if with_scale:
        for k in range(11):
            y = int(round(y_hi + (y_lo - y_hi) * k / 10))
            major = k in (0, 5, 10)
            colour = TICK_MAJOR if major else TICK
            n = 3 if major else 2
            d.line([(left + 3 - n + 1, y), (left + 3, y)], fill=colour)
            if major:
                d.line([(left + 19, y), (left + 19 + n - 1, y)], fill=colour)


def hslider_track(img, control):
    left, top = control.rect[0], control.rect[1]
    height = control.rect[3] - control.rect[1]
    d = ImageDraw.Draw(img)
    oy = control.handle_offset[1]
    cy = top + oy + 6                               # rows 6 and 7 of the handle
    x_lo = left + 2 + 7
    x_hi = left + 66 + 7
    d.rectangle([x_lo - 4, cy, x_hi + 4, cy + 1], fill=SLOT)
    d.line([(x_lo - 4, cy + 2), (x_hi + 5, cy + 2)], fill=SLOT_LIGHT)
    d.line([(x_hi + 5, cy), (x_hi + 5, cy + 2)], fill=SLOT_LIGHT)
    # Ticks above and below the handle when there is room (the 23-row tracks),
    # only below on the 17-row strips.
    for k in range(11):
        x = int(round(x_lo + (x_hi - x_lo) * k / 10))
        major = k in (0, 5, 10)
        colour = TICK_MAJOR if major else TICK
        n = 3 if major else 2
        if height >= 23:
            d.line([(x, top + 3 - n + 1), (x, top + 3)], fill=colour)
            d.line([(x, top + 18), (x, top + 18 + n - 1)], fill=colour)
        else:
            d.line([(x, top + 16 - n), (x, top + 15)], fill=colour) if n == 3 else None
    if height < 23:
        # Centre detent for the panning and volume strips.
        d.point((left + 2 + 33 + 7, top + 1), fill=TICK_MAJOR)


def group_rule(img, x0, x1, base, caption):
    """A thin bracket under a group of sliders with the group's name in it."""
    d = ImageDraw.Draw(img)
    w = text_width(caption)
    mid = (x0 + x1) / 2
    y = base - 3
    gap0, gap1 = int(mid - w / 2 - 3), int(math.ceil(mid + w / 2 + 2))
    if gap0 > x0 + 1:
        d.line([(x0, y), (gap0, y)], fill=RULE)
        d.line([(x0, y - 2), (x0, y)], fill=RULE)
    if gap1 < x1 - 1:
        d.line([(gap1, y), (x1, y)], fill=RULE)
        d.line([(x1, y - 2), (x1, y)], fill=RULE)
    text(img, (mid, base), caption, fill=GROUP)


# "Decay" and "Final" are nearly as wide as a fader; part them a little.
NUDGE = {"Decay": -1, "Final": 1}


def slider_captions(img, names, base):
    for name, caption in names:
        text(img, (L.BY_NAME[name].centre_x + NUDGE.get(caption, 0), base), caption)


def span(first, last):
    return L.BY_NAME[first].rect[0] + 1, L.BY_NAME[last].rect[2] - 2


def caption_left_of(img, name, caption, dy=0):
    c = L.BY_NAME[name]
    text(img, (c.rect[0] - 2, c.centre_y + 3 + dy), caption, anchor="rs")


def caption_right_of(img, name, caption):
    c = L.BY_NAME[name]
    text(img, (c.rect[2] + 3, c.centre_y + 4), caption, anchor="ls")


def caption_above(img, name, caption, base):
    text(img, (L.BY_NAME[name].centre_x, base), caption)


def caption_below(img, name, caption, gap=8):
    c = L.BY_NAME[name]
    text(img, (c.centre_x, c.rect[3] + gap), caption)


def knob_end_marks(img, control):
    """Two short marks in the knob's corners (outside the disc, where the
    knob bitmap is see-through) at the ends of its sweep."""
    d = ImageDraw.Draw(img)
    x0, y0 = control.rect[0], control.rect[1]
    for angle in (225.0, -45.0):
        a = math.radians(angle)
        for r in (11.6, 12.6):
            x = x0 + 10.5 + math.cos(a) * r
            y = y0 + 10.5 - math.sin(a) * r
            d.point((int(x), int(y)), fill=TICK_MAJOR)


def draw_tone_and_attack(img):
    sliders = [("Wave", "Wave Mix"), ("Offset", "Unison Diff"), ("Amp", "Unison Amp"),
               ("Init", "Amp Max Mult"), ("Decay", "Amp Decay"), ("Final", "Amp Min Mult"),
               ("Init", "LP Max Mult"), ("Decay", "LP Decay"), ("Final", "LP Min Mult"),
               ("Res", "LP Res")]
    for prefix, base, title, header_base in (("T ", 125, "Tone Synth", TONE_HEADER_BASE),
                                             ("A ", 252, "Attack Synth", ATTACK_HEADER_BASE)):
        slider_captions(img, [(prefix + n, cap) for cap, n in sliders], base)
        group_rule(img, *span(prefix + "Unison Diff", prefix + "Unison Amp"), base + 10, "Unison")
        group_rule(img, *span(prefix + "Amp Max Mult", prefix + "Amp Min Mult"), base + 10,
                   "Attack Shape")
        group_rule(img, *span(prefix + "LP Max Mult", prefix + "LP Res"), base + 10,
                   "Filter Envelope")
        text(img, (10, header_base), title, size=TITLE_SIZE, fill=ACCENT, bold=True, anchor="ls")
    slider_captions(img, [("Attack", "Atk"), ("Decay", "Dec"), ("Sustain", "Sus"),
                          ("Release", "Rel")], 125)
    text(img, ((GLOBAL_ENV[0] + GLOBAL_ENV[2]) / 2, TONE_HEADER_BASE), "Global Envelope",
         size=TITLE_SIZE, fill=ACCENT, bold=True)
    slider_captions(img, [("A Freq Mult", "Freq"), ("A Noise Mix", "Noise"),
                          ("Vib. Freq", "Freq"), ("Vib. Dev", "Depth")], 252)
    group_rule(img, *span("A Freq Mult", "A Noise Mix"), 262, "Structure")
    group_rule(img, *span("Vib. Freq", "Vib. Dev"), 262, "FM")
    under = L.BY_NAME["A Under ADSR"]
    text(img, (under.rect[0] - 4, ATTACK_HEADER_BASE), "Under Global Envelope", anchor="rs")


def draw_effects(img):
    header = EFFECTS_HEADER_BASE
    text(img, (10, header), "Effects", size=TITLE_SIZE, fill=ACCENT, bold=True, anchor="ls")
    d = ImageDraw.Draw(img)
    # Sections, divided by thin rules, each titled in the panel's header line.
    sections = [("Delay Chambers", 52, 142), ("Cross-Delay", 142, 252),
                ("Dist", 252, 305), ("Reverb", 305, 380)]
    for i, (title, x0, x1) in enumerate(sections):
        text(img, ((x0 + x1) / 2, header), title, size=TITLE_SIZE, fill=CAPTION, bold=True)
        if i > 0:
            d.line([(x0, 288), (x0, 361)], fill=RULE)
    # Delay chambers: two rows, each a length slider and a feedback knob.
    hslider_track(img, L.BY_NAME["Delay 1"])
    hslider_track(img, L.BY_NAME["Delay 2"])
    caption_above(img, "Delay 1", "Length", 294)
    caption_above(img, "Feedback 1", "Feedback", 294)
    for name, row in (("Delay 1", "1"), ("Delay 2", "2")):
        c = L.BY_NAME[name]
        text(img, (11, c.centre_y + 4), row, size=TITLE_SIZE, fill=ACCENT, bold=True)
    # Cross-delay.
    caption_left_of(img, "XD Length L", "Delay L")
    caption_left_of(img, "XD Length R", "R")
    fb = L.BY_NAME["XD FB L"]
    text(img, (fb.rect[0] - 2, fb.centre_y - 1), "Feed", anchor="rs")
    text(img, (fb.rect[0] - 2, fb.centre_y + 8), "back", anchor="rs")
    caption_left_of(img, "XD Mix", "Amp")
    caption_right_of(img, "XD Tempo Sync", "Tempo sync")
    caption_right_of(img, "XDelay On", "On")
    # Distortion.
    caption_above(img, "Dist. Wet", "Amount", 294)
    caption_left_of(img, "Dist. Wet", "Wet")
    caption_left_of(img, "Dist. Dry", "Dry")
    caption_right_of(img, "Dist. On/Off", "On")
    # Reverb.
    caption_above(img, "Reverb Time", "Time", 294)
    caption_below(img, "Reverb Dry", "Dry", 7)
    caption_below(img, "Reverb Wet", "Wet", 7)
    caption_right_of(img, "Reverb On", "On")
    for c in L.CONTROLS:
        if c.kind == L.KNOB_KIND:
            knob_end_marks(img, c)


def draw_bottom_captions(img):
    caption_left_of(img, "Volume Major", "Vol. Maj.", -1)
    caption_left_of(img, "Volume Minor", "Vol. Min.", -1)
    caption_left_of(img, "Panning", "Panning", -1)
    caption_right_of(img, "Aftertouch On", "Aftertouch")
    text(img, (L.BY_NAME["polyphonyUpButton"].rect[0] - 3, 403), "Poly.", anchor="rs")
    box = L.BY_NAME["value box"].rect
    text(img, ((box[0] + box[2]) / 2, 387), "MIDI Learn")
    field = Supersampled(L.WIDTH, L.HEIGHT)
    field.rounded((box[0] - 4, box[1] - 3, box[2] + 4, box[3] + 3), 3,
                  fill=BLACK + (255,), outline=PANEL_SHADOW + (255,))
    over(img, field.result())
    ImageDraw.Draw(img).line([(box[0] - 2, box[3] + 3), (box[2] + 1, box[3] + 3)],
                             fill=mix(PANEL, (255, 255, 255), 0.12))


def background():
    img = Image.new("RGB", (L.WIDTH, L.HEIGHT))
    vgradient(img, (0, 0, L.WIDTH, L.HEIGHT), PAGE_TOP, PAGE_BOTTOM)
    draw_title_strip(img)
    draw_panels(img)
    draw_bottom_strip(img)
    for c in L.CONTROLS:
        if c.kind == L.VSLIDER:
            vslider_track(img, c)
    for name in ("Panning", "Volume Major", "Volume Minor"):
        hslider_track(img, L.BY_NAME[name])
    draw_tone_and_attack(img)
    draw_effects(img)
    draw_bottom_captions(img)
    return img


# --------------------------------------------------------------- controls

def handle():
    """Fader cap: light metal, bevelled, with an amber line across its middle."""
    w, h = L.SIZES[L.HANDLE]
    img = Image.new("RGB", (w, h), PANEL)
    layer = Supersampled(w, h)
    layer.rounded((0, 0, w, h), 2.5, fill=(10, 11, 13, 255))
    layer.rounded((1, 1, w - 1, h - 1), 1.5, fill=(205, 210, 218, 255))
    layer.rounded((1, 7, w - 1, h - 1), 1.5, fill=(150, 157, 168, 255))
    over(img, layer.result())
    d = ImageDraw.Draw(img)
    d.line([(2, 1), (w - 3, 1)], fill=(240, 242, 246))
    d.line([(2, 3), (w - 3, 3)], fill=(172, 178, 188))
    d.line([(2, 10), (w - 3, 10)], fill=(124, 131, 142))
    d.rectangle([1, 6, w - 2, 7], fill=ACCENT)
    return img


def knob():
    """A dark knob with a bevelled rim; outside the disc is magenta."""
    n = 21
    S = 8
    big = Image.new("RGBA", (n * S, n * S), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)
    c = n * S / 2

    def disc(r, fill):
        d.ellipse([c - r * S, c - r * S, c + r * S, c + r * S], fill=fill)

    disc(10.2, (8, 9, 11, 255))
    disc(9.3, (112, 120, 132, 255))
    # Lower right of the rim in shade, as lit from the upper left.
    shade = Image.new("L", big.size, 0)
    ImageDraw.Draw(shade).polygon([(n * S, 0), (n * S, n * S), (0, n * S)], fill=255)
    rim_dark = Image.new("RGBA", big.size, (0, 0, 0, 0))
    ImageDraw.Draw(rim_dark).ellipse([c - 9.3 * S, c - 9.3 * S, c + 9.3 * S, c + 9.3 * S],
                                     fill=(46, 50, 57, 255))
    big.paste(rim_dark, (0, 0), Image.composite(rim_dark.getchannel("A"), shade, shade))
    disc(8.1, (40, 44, 50, 255))
    # The face: lit from the upper left, falling off towards the lower right.
    face = Image.new("RGBA", big.size)
    fp = face.load()
    top, bottom = (92, 98, 108), (52, 56, 63)
    for y in range(n * S):
        for x in range(n * S):
            t = min(1.0, max(0.0, (x + y) / (2 * n * S)))
            fp[x, y] = mix(top, bottom, t) + (255,)
    mask = Image.new("L", big.size, 0)
    ImageDraw.Draw(mask).ellipse([c - 7.5 * S, c - 7.5 * S, c + 7.5 * S, c + 7.5 * S], fill=255)
    big.paste(face, (0, 0), mask)
    small = big.resize((n, n), Image.BOX)
    img = Image.new("RGB", (n, n), MAGENTA)
    px = small.load()
    out = img.load()
    for y in range(n):
        for x in range(n):
            r, g, b, a = px[x, y]
            if a >= 128:
                t = a / 255
                # Pre-multiplied against the panel the knobs sit on.
                out[x, y] = tuple(int(round(v * t + p * (1 - t)))
                                  for v, p in zip((r, g, b), PANEL))
    return img


def knob_dot():
    img = Image.new("RGB", (3, 3), (255, 214, 150))
    soft = mix((255, 214, 150), (72, 77, 86), 0.45)   # the knob face's middle
    for p in ((0, 0), (2, 0), (0, 2), (2, 2)):
        img.putpixel(p, soft)
    img.putpixel((1, 1), (255, 244, 224))
    return img


def switch(lit, glow, dark):
    """Two 19 x 8 images: the lamp unlit above (off), lit below (on). Unlit it
    is tinted glass in a rim, so it still reads as a switch."""
    w, h = 19, 8
    img = Image.new("RGB", (w, 2 * h), PANEL)
    for row, on in ((0, False), (h, True)):
        layer = Supersampled(w, h)
        layer.rounded((0, 0, w, h), 2.5, fill=(6, 7, 8, 255))
        if on:
            layer.rounded((1, 1, w - 1, h - 1), 1.8, fill=glow + (255,))
            layer.rounded((3, 2, w - 3, h - 2), 1.2, fill=lit + (255,))
        else:
            layer.rounded((1, 1, w - 1, h - 1), 1.8, fill=mix(dark, PANEL, 0.5) + (255,))
            layer.rounded((2, 2, w - 2, h - 1), 1.4, fill=dark + (255,))
        over(img, layer.result(), (0, row))
    d = ImageDraw.Draw(img)
    d.line([(4, h + 2), (w - 6, h + 2)], fill=mix(lit, (255, 255, 255), 0.6))
    d.line([(3, 1), (w - 4, 1)], fill=mix(dark, (255, 255, 255), 0.25))
    return img


def poly_button(up):
    """Two 9 x 9 images: raised with a light arrow, then pressed with an amber one."""
    w = h = 9
    img = Image.new("RGB", (w, 2 * h), PANEL)
    d = ImageDraw.Draw(img)
    for row, pressed in ((0, False), (h, True)):
        face = (44, 48, 55) if pressed else (88, 96, 108)
        light = (26, 28, 32) if pressed else (136, 144, 156)
        dark = (104, 112, 124) if pressed else (20, 22, 25)
        d.rectangle([0, row, w - 1, row + h - 1], fill=face)
        d.line([(0, row), (w - 2, row)], fill=light)
        d.line([(0, row), (0, row + h - 2)], fill=light)
        d.line([(1, row + h - 1), (w - 1, row + h - 1)], fill=dark)
        d.line([(w - 1, row + 1), (w - 1, row + h - 1)], fill=dark)
        arrow = ACCENT if pressed else (236, 239, 243)
        s = 1 if pressed else 0
        for i in range(3):
            y = row + (3 + i if up else 5 - i) + s
            d.line([(4 - i + s, y), (4 + i + s, y)], fill=arrow)
    return img


# ------------------------------------------------------------------- font

ATLAS_EM = 8          # pixels per em: the face a 9-pixel "Arial" cell gives
ATLAS_ASCENT, ATLAS_DESCENT = 7, 2
GRID = 16             # sub-pixel steps of the grid fitting


def _sharpness(img):
    """Mean coverage weighted by coverage: high when ink sits on whole pixels."""
    hist = img.histogram()
    total = sum(v * n for v, n in enumerate(hist))
    return sum(v * v * n for v, n in enumerate(hist)) / total if total else 0.0


def fitted_glyph(ch):
    """The glyph at ATLAS_EM pixels, grid-fitted by hand.

    Liberation 2 carries no horizontal hints that survive at 8 pixels: its
    stems and the decimal point come out as pairs of half-grey pixels. So the
    glyph is drawn GRID times larger and box-filtered down at every sub-pixel
    horizontal phase, and the sharpest result wins. The pen stays on the
    baseline and the advance is the face's own, so spacing keeps its metrics.
    """
    margin = 2
    cols = ATLAS_EM + 2 * margin + 2
    rows = ATLAS_ASCENT + ATLAS_DESCENT + 2
    best = None
    f = ImageFont.truetype(SANS, GRID * ATLAS_EM)
    for phase in range(GRID):
        big = Image.new("L", (cols * GRID, rows * GRID), 0)
        ImageDraw.Draw(big).text((margin * GRID + phase, (ATLAS_ASCENT + 1) * GRID), ch,
                                 font=f, fill=255, anchor="ls")
        small = big.resize((cols, rows), Image.BOX)
        key = (round(_sharpness(small), 3), -phase)  # ties: the smallest shift
        if best is None or key > best[0]:
            best = (key, small)
    # A touch of weight (white on black reads thinner than it is), and no
    # faint fringe from round glyphs overshooting the baseline by a tenth.
    img = best[1].point(lambda v: 0 if v < 42 else int(round(255 * (v / 255) ** 0.8)))
    box = img.getbbox()
    if box is None:
        return 0, 0, 0, 0, []
    x0, y0, x1, y1 = box
    coverage = [bytes(img.getpixel((x, y)) for x in range(x0, x1)).hex()
                for y in range(y0, y1)]
    return x0 - margin, ATLAS_ASCENT + 1 - y0, x1 - x0, y1 - y0, coverage


def value_box_font_text():
    """Liberation Sans as a text atlas of coverage rows."""
    plain = ImageFont.truetype(SANS, ATLAS_EM)
    lines = [
        "# Liberation Sans Regular 2 (SIL Open Font License 1.1, see LICENSE-fonts.txt),",
        "# rasterised and grid-fitted by tools/artwork/generate.py at %d pixels per em." % ATLAS_EM,
        "# font <height> <ascent> <descent> <first char> <count>",
        "# glyph <code> <advance> <left> <top> <width> <height>, then <height> rows",
        "# of coverage, one hex byte per pixel (00 none .. ff full).",
        "font %d %d %d 32 95" % (ATLAS_ASCENT + ATLAS_DESCENT, ATLAS_ASCENT, ATLAS_DESCENT),
    ]
    for code in range(32, 127):
        ch = chr(code)
        advance = int(round(plain.getlength(ch)))
        left, top, w, h, rows = fitted_glyph(ch)
        lines.append("glyph %d %d %d %d %d %d" % (code, advance, left, top, w, h))
        lines.extend(rows)
    return "\n".join(lines) + "\n"


# ------------------------------------------------------------------ output

def bmp_bytes(img):
    """Uncompressed 24-bit BMP, bottom-up rows padded to four bytes."""
    w, h = img.size
    stride = (w * 3 + 3) & ~3
    px = img.load()
    body = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b = px[x, y][:3]
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        body += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return header + info + bytes(body)


def crop_track(bg, control, number):
    w, h = L.SIZES[number]
    x, y = control.rect[0], control.rect[1]
    return bg.crop((x, y, x + w, y + h))


def artwork():
    """All 40 bitmaps by number."""
    bg = background()
    out = {L.BACKGROUND: bg, L.HANDLE: handle(), L.KNOB: knob(), L.KNOB_DOT: knob_dot(),
           L.SWITCH: switch((150, 255, 140), (40, 120, 46), (30, 52, 34)),
           L.SWITCH_STRIP: switch((255, 206, 110), (150, 90, 20), (58, 44, 24)),
           L.POLY_UP: poly_button(True), L.POLY_DOWN: poly_button(False)}
    for c in L.CONTROLS:
        if c.kind in (L.VSLIDER, L.HSLIDER) and c.bitmap not in out:
            out[c.bitmap] = crop_track(bg, c, c.bitmap)
    assert sorted(out) == list(BITMAP_NUMBERS), sorted(set(BITMAP_NUMBERS) - set(out))
    for n, img in out.items():
        assert img.size == L.SIZES[n], (n, img.size)
    return out


def outputs():
    files = {"%d.bmp" % n: bmp_bytes(img) for n, img in artwork().items()}
    files[FONT_FILE] = value_box_font_text().encode()
    return files


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.path.join(REPO, "resources"))
    ap.add_argument("--check", action="store_true",
                    help="compare with the files in --out instead of writing them")
    args = ap.parse_args()
    files = outputs()
    if args.check:
        stale = []
        for name, data in sorted(files.items()):
            path = os.path.join(args.out, name)
            if not os.path.exists(path) or open(path, "rb").read() != data:
                stale.append(name)
        if stale:
            print("out of date with tools/artwork/generate.py: " + " ".join(stale))
            return 1
        print("artwork up to date (%d files)" % len(files))
        return 0
    os.makedirs(args.out, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(args.out, name), "wb") as fh:
            fh.write(data)
    print("wrote %d files to %s" % (len(files), args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
