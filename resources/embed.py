"""Build step: turns the committed BMPs and the glyph atlas into C++ data.

    python3 embed.py <output.inc> <resource folder> <first number> <last number>

Only the standard library, so any python3 will do. Every BMP is checked here
(uncompressed, 24 bits per pixel, sizes consistent with the file), so the
module never meets a malformed picture at run time; rows come out top-down,
blue-green-red, without the four-byte row padding of the file.
"""

import os
import struct
import sys


class BadResource(Exception):
    pass


def read_bmp(path):
    with open(path, "rb") as fh:
        data = fh.read()
    if len(data) < 54 or data[:2] != b"BM":
        raise BadResource("%s: not a BMP file" % path)
    offset, = struct.unpack_from("<I", data, 10)
    info_size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    if info_size < 40 or planes != 1 or bits != 24 or compression != 0:
        raise BadResource("%s: want an uncompressed 24-bit BMP (header %d, planes %d, %d bits, "
                          "compression %d)" % (path, info_size, planes, bits, compression))
    if width <= 0 or height == 0:
        raise BadResource("%s: bad size %d x %d" % (path, width, height))
    rows = abs(height)
    stride = (width * 3 + 3) & ~3
    if offset + stride * rows > len(data):
        raise BadResource("%s: %d bytes of pixels missing" % (path, offset + stride * rows - len(data)))
    order = range(rows - 1, -1, -1) if height > 0 else range(rows)
    pixels = b"".join(data[offset + y * stride: offset + y * stride + width * 3] for y in order)
    return width, rows, pixels


def read_font(path):
    with open(path) as fh:
        lines = [ln.strip() for ln in fh if ln.strip() and not ln.lstrip().startswith("#")]
    head = lines[0].split()
    if head[0] != "font" or len(head) != 6:
        raise BadResource("%s: first line must be 'font <height> <ascent> <descent> <first> "
                          "<count>'" % path)
    height, ascent, descent, first, count = (int(v) for v in head[1:])
    glyphs, coverage, i = [], bytearray(), 1
    for code in range(first, first + count):
        parts = lines[i].split()
        if parts[0] != "glyph" or int(parts[1]) != code:
            raise BadResource("%s: expected glyph %d, found '%s'" % (path, code, lines[i]))
        advance, left, top, w, h = (int(v) for v in parts[2:7])
        rows = lines[i + 1:i + 1 + h]
        if len(rows) != h or any(len(r) != 2 * w for r in rows):
            raise BadResource("%s: glyph %d has rows of the wrong size" % (path, code))
        glyphs.append((advance, left, top, w, h, len(coverage)))
        for r in rows:
            coverage += bytes.fromhex(r)
        i += 1 + h
    return (height, ascent, descent, first, count), glyphs, bytes(coverage)


def string_literal(data, per_line=40):
    """Adjacent string literals of \\x escapes: compiles far faster than a
    brace list of numbers. Every byte is escaped, so no escape can swallow
    the character after it."""
    if not data:
        return '""'
    return "\n".join('    "%s"' % "".join("\\x%02x" % b for b in data[i:i + per_line])
                     for i in range(0, len(data), per_line))


def main(argv):
    out, folder, first, last = argv[1], argv[2], int(argv[3]), int(argv[4])
    table, blob = [], bytearray()
    for number in range(first, last + 1):
        width, height, pixels = read_bmp(os.path.join(folder, "%d.bmp" % number))
        table.append((number, width, height, len(blob)))
        blob += pixels
    (height, ascent, descent, first_char, count), glyphs, coverage = \
        read_font(os.path.join(folder, "value_box_font.txt"))

    lines = ["// Generated at build time by resources/embed.py from the BMPs and the glyph",
             "// atlas in resources/; edit those (through tools/artwork/), not this.",
             "",
             "constexpr int kFirstBitmap = %d;" % first,
             "constexpr int kLastBitmap = %d;" % last,
             "",
             "struct BitmapEntry {",
             "    int width;",
             "    int height;",
             "    std::size_t offset;",
             "};",
             "",
             "constexpr BitmapEntry kBitmaps[] = {"]
    lines += ["    {%d, %d, %d},  // %d" % (w, h, off, n) for n, w, h, off in table]
    lines += ["};",
              "",
              "// %d bytes of blue-green-red rows." % len(blob),
              "constexpr char kPixels[] =",
              string_literal(blob) + ";",
              "",
              "constexpr EmbeddedGlyph kGlyphs[] = {"]
    lines += ["    {%d, %d, %d, %d, %d, %d},  // %r" % (g + (chr(first_char + k),))
              for k, g in enumerate(glyphs)]
    lines += ["};",
              "",
              "constexpr char kCoverage[] =",
              string_literal(coverage) + ";",
              "",
              "constexpr int kFontHeight = %d;" % height,
              "constexpr int kFontAscent = %d;" % ascent,
              "constexpr int kFontDescent = %d;" % descent,
              "constexpr int kFontFirstChar = %d;" % first_char,
              "constexpr int kFontCharCount = %d;" % count,
              ""]
    text = "\n".join(lines)
    # Write only on change, so an unchanged picture set recompiles nothing.
    if os.path.exists(out):
        with open(out) as fh:
            if fh.read() == text:
                return 0
    with open(out + ".tmp", "w") as fh:
        fh.write(text)
    os.replace(out + ".tmp", out)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (BadResource, OSError, ValueError, IndexError) as e:
        sys.stderr.write("embed.py: %s\n" % e)
        sys.exit(1)
