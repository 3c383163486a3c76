"""The editor's control layout, as the artwork and the preview need it.

Rectangles are (left, top, right, bottom) in frame pixels, right and bottom
exclusive. The artwork places every caption and every slider track from these
rectangles, so moving a control here moves its drawing with it.
"""

WIDTH, HEIGHT = 384, 410

# Resource numbers.
BACKGROUND = 10001
HANDLE = 10002
SWITCH = 10029          # on/off images of the panels
KNOB = 10030
KNOB_DOT = 10031
DELAY1_TRACK = 10032
DELAY2_TRACK = 10033
VOLUME_TRACK = 10034    # shared by "Volume Major" and "Volume Minor"
SWITCH_STRIP = 10035    # on/off images of the bottom strip
VIB_FREQ_TRACK = 10036
VIB_DEV_TRACK = 10037
POLY_UP = 10038
POLY_DOWN = 10039
PANNING_TRACK = 10040

SIZES = {BACKGROUND: (384, 410), HANDLE: (15, 14)}
SIZES.update({n: (23, 82) for n in range(10003, 10029)})
SIZES.update({
    SWITCH: (19, 16), KNOB: (21, 21), KNOB_DOT: (3, 3),
    DELAY1_TRACK: (82, 23), DELAY2_TRACK: (82, 23), VOLUME_TRACK: (83, 17),
    SWITCH_STRIP: (19, 16), VIB_FREQ_TRACK: (23, 83), VIB_DEV_TRACK: (23, 83),
    POLY_UP: (9, 18), POLY_DOWN: (9, 18), PANNING_TRACK: (83, 17),
})

VSLIDER, HSLIDER, KNOB_KIND, ONOFF, KICK, TEXT = (
    "vslider", "hslider", "knob", "onoff", "kick", "text")


class Control:
    def __init__(self, tag, name, kind, rect, bitmap, handle_offset=(0, 0)):
        self.tag = tag
        self.name = name
        self.kind = kind
        self.rect = rect
        self.bitmap = bitmap
        self.handle_offset = handle_offset

    @property
    def centre_x(self):
        return (self.rect[0] + self.rect[2]) / 2

    @property
    def centre_y(self):
        return (self.rect[1] + self.rect[3]) / 2


def _v(tag, name, x, top, bitmap):
    return Control(tag, name, VSLIDER, (x, top, x + 23, top + 82), bitmap, (4, 0))


def _k(tag, name, x, y):
    return Control(tag, name, KNOB_KIND, (x, y, x + 21, y + 21), KNOB)


def _b(tag, name, x, y, bitmap=SWITCH):
    return Control(tag, name, ONOFF, (x, y, x + 19, y + 8), bitmap)


# In the order the editor creates them (also the drawing order).
CONTROLS = [
    Control(103, "value box", TEXT, (318, 393, 368, 403), None),
    _v(8, "T Wave Mix", 8, 34, 10003),
    _v(0, "T Unison Diff", 38, 34, 10004),
    _v(2, "T Unison Amp", 62, 34, 10005),
    _v(20, "T Amp Max Mult", 92, 34, 10006),
    _v(22, "T Amp Decay", 116, 34, 10007),
    _v(24, "T Amp Min Mult", 140, 34, 10008),
    _v(32, "T LP Max Mult", 170, 34, 10009),
    _v(36, "T LP Decay", 194, 34, 10011),
    _v(38, "T LP Min Mult", 218, 34, 10012),
    _v(34, "T LP Res", 242, 34, 10010),
    _v(10, "A Wave Mix", 8, 161, 10013),
    _v(4, "A Unison Diff", 38, 161, 10014),
    _v(6, "A Unison Amp", 62, 161, 10015),
    _v(26, "A Amp Max Mult", 92, 161, 10016),
    _v(28, "A Amp Decay", 116, 161, 10017),
    _v(30, "A Amp Min Mult", 140, 161, 10018),
    _v(40, "A LP Max Mult", 170, 161, 10019),
    _v(44, "A LP Decay", 194, 161, 10020),
    _v(46, "A LP Min Mult", 218, 161, 10021),
    _v(42, "A LP Res", 242, 161, 10022),
    _v(12, "A Freq Mult", 272, 161, 10023),
    _v(14, "A Noise Mix", 296, 161, 10024),
    _v(16, "Vib. Freq", 326, 161, VIB_FREQ_TRACK),
    _v(18, "Vib. Dev", 350, 161, VIB_DEV_TRACK),
    _b(96, "A Under ADSR", 261, 150),
    _v(48, "Attack", 281, 34, 10025),
    _v(50, "Decay", 305, 34, 10026),
    _v(52, "Sustain", 329, 34, 10027),
    _v(54, "Release", 353, 34, 10028),
    Control(56, "Delay 1", HSLIDER, (18, 296, 100, 319), DELAY1_TRACK, (0, 4)),
    _k(58, "Feedback 1", 111, 297),
    Control(60, "Delay 2", HSLIDER, (18, 322, 100, 345), DELAY2_TRACK, (0, 4)),
    _k(62, "Feedback 2", 111, 322),
    _b(64, "XDelay On", 160, 353),
    _k(66, "XD Length L", 182, 287),
    _k(70, "XD Length R", 211, 287),
    _k(68, "XD FB L", 167, 312),
    _k(74, "XD Mix", 226, 312),
    _b(99, "XD Tempo Sync", 160, 338),
    _b(84, "Dist. On/Off", 258, 353),
    _k(86, "Dist. Dry", 276, 322),
    _k(88, "Dist. Wet", 276, 297),
    _b(76, "Reverb On", 314, 353),
    _k(78, "Reverb Time", 329, 297),
    _k(80, "Reverb Wet", 349, 322),
    _k(82, "Reverb Dry", 310, 322),
    Control(90, "Panning", HSLIDER, (190, 374, 273, 391), PANNING_TRACK, (0, 2)),
    Control(101, "Volume Minor", HSLIDER, (56, 392, 139, 409), VOLUME_TRACK, (0, 2)),
    Control(92, "Volume Major", HSLIDER, (56, 374, 139, 391), VOLUME_TRACK, (0, 2)),
    _b(98, "Midi Learn", 289, 378, SWITCH_STRIP),
    _b(94, "Aftertouch On", 148, 394, SWITCH_STRIP),
    Control(105, "polyphonyUpButton", KICK, (274, 395, 283, 404), POLY_UP),
    Control(106, "polyphonyDownButton", KICK, (283, 395, 292, 404), POLY_DOWN),
    _b(107, "Tone On", 61, 23),
    _b(108, "Attack On", 69, 150),
]

BY_NAME = {c.name: c for c in CONTROLS}

HANDLE_LENGTH = {VSLIDER: 14, HSLIDER: 15}
KNOB_INSET = 4


def slider_range(control):
    """Handle travel in pixels (the layout's maximum less its minimum)."""
    return 67 if control.kind == VSLIDER else 66


def handle_origin(control, value):
    """Top left corner of the slider handle relative to the control."""
    f = 1.0 - value if control.kind == VSLIDER else value
    lead = max(2, int(f * slider_range(control)))
    ox, oy = control.handle_offset
    return (ox, lead) if control.kind == VSLIDER else (lead, oy)


def knob_dot_centre(value, size=21):
    """Centre of the knob's dot relative to the knob: 225 degrees at 0,
    a clockwise sweep of 270 degrees to 1."""
    import math
    radius = size / 2
    angle = math.radians(225.0 - 270.0 * value)
    x = int(radius + math.cos(angle) * (radius - KNOB_INSET) + 0.5)
    y = int(radius - math.sin(angle) * (radius - KNOB_INSET) + 0.5)
    return x, y
