// The module's own artwork and value-box font, compiled into the library so the
// plug-in reads no file at run time. Generic lookups: callers know resource
// numbers, this folder knows only bytes.
#pragma once

#include <cstdint>

namespace morvel::resources {

// A 24-bit bitmap: rows top to bottom, each pixel blue, green, red (3 bytes),
// rows packed without padding (row stride = 3 * width).
struct EmbeddedBitmap {
    int width = 0;
    int height = 0;
    const std::uint8_t* bgr = nullptr;
};

// Any number without artwork gives the empty bitmap: 0 x 0, no pixels.
EmbeddedBitmap findBitmap(int number);

// One glyph of an embedded font. The pen sits on the baseline; the glyph's
// coverage box starts `left` pixels right of the pen and `top` pixels above
// the baseline. Coverage is width * height bytes (0 = none, 255 = full) at
// `offset` in the font's coverage array.
struct EmbeddedGlyph {
    std::int16_t advance;
    std::int16_t left;
    std::int16_t top;
    std::int16_t width;
    std::int16_t height;
    std::uint32_t offset;
};

// A font of the printable ASCII range: glyphs[c - firstChar] for c in
// firstChar .. firstChar + charCount - 1. height = ascent + descent.
struct EmbeddedFont {
    int height;
    int ascent;
    int descent;
    int firstChar;
    int charCount;
    const EmbeddedGlyph* glyphs;
    const std::uint8_t* coverage;
};

// The value box's sans-serif face at a character height of 8 pixels.
const EmbeddedFont& valueBoxFont();

}  // namespace morvel::resources
