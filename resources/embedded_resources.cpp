#include "resources/embedded_resources.h"

#include <cstddef>

namespace morvel::resources {
namespace {

#include "embedded_data.inc"

// Pixels and coverage are char arrays (string literals compile quickly);
// unsigned char may alias them.
const std::uint8_t* bytes(const char* p) { return reinterpret_cast<const std::uint8_t*>(p); }

}  // namespace

EmbeddedBitmap findBitmap(int number) {
    if (number < kFirstBitmap || number > kLastBitmap) return {};
    const BitmapEntry& entry = kBitmaps[number - kFirstBitmap];
    return {entry.width, entry.height, bytes(kPixels) + entry.offset};
}

const EmbeddedFont& valueBoxFont() {
    static const EmbeddedFont kFont{kFontHeight,    kFontAscent, kFontDescent, kFontFirstChar,
                                    kFontCharCount, kGlyphs,     bytes(kCoverage)};
    return kFont;
}

}  // namespace morvel::resources
