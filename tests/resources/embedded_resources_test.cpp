#include "resources/embedded_resources.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using morvel::resources::EmbeddedBitmap;
using morvel::resources::EmbeddedFont;
using morvel::resources::EmbeddedGlyph;
using morvel::resources::findBitmap;
using morvel::resources::valueBoxFont;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

Rgb pixel(const EmbeddedBitmap& bmp, int x, int y) {
    const std::uint8_t* p = bmp.bgr + 3 * (y * bmp.width + x);
    return {p[2], p[1], p[0]};
}

long brightness(const EmbeddedBitmap& bmp, int firstRow, int rows) {
    long sum = 0;
    for (int y = firstRow; y < firstRow + rows; ++y)
        for (int x = 0; x < bmp.width; ++x) {
            Rgb c = pixel(bmp, x, y);
            sum += c.r + c.g + c.b;
        }
    return sum;
}

constexpr Rgb kMagenta{255, 0, 255};

struct SizeCase {
    int first, last, width, height;
};

// Every resource number the editor loads, with the size its layout relies on.
const SizeCase kSizes[] = {
    {10001, 10001, 384, 410}, {10002, 10002, 15, 14}, {10003, 10028, 23, 82},
    {10029, 10029, 19, 16},   {10030, 10030, 21, 21}, {10031, 10031, 3, 3},
    {10032, 10033, 82, 23},   {10034, 10034, 83, 17}, {10035, 10035, 19, 16},
    {10036, 10037, 23, 83},   {10038, 10039, 9, 18},  {10040, 10040, 83, 17},
};

TEST(EmbeddedBitmaps, EveryNumberHasItsSize) {
    int covered = 0;
    for (const SizeCase& c : kSizes)
        for (int n = c.first; n <= c.last; ++n, ++covered) {
            EmbeddedBitmap bmp = findBitmap(n);
            EXPECT_EQ(bmp.width, c.width) << n;
            EXPECT_EQ(bmp.height, c.height) << n;
            EXPECT_NE(bmp.bgr, nullptr) << n;
        }
    EXPECT_EQ(covered, 40);
}

TEST(EmbeddedBitmaps, PixelBlocksDoNotOverlap) {
    // Each bitmap's rows are its own: the next number's pixels start where
    // this one's end or elsewhere, never inside.
    for (int n = 10001; n <= 10040; ++n)
        for (int m = n + 1; m <= 10040; ++m) {
            EmbeddedBitmap a = findBitmap(n), b = findBitmap(m);
            const std::uint8_t* aEnd = a.bgr + 3 * a.width * a.height;
            const std::uint8_t* bEnd = b.bgr + 3 * b.width * b.height;
            EXPECT_TRUE(aEnd <= b.bgr || bEnd <= a.bgr) << n << " and " << m;
        }
}

TEST(EmbeddedBitmaps, UnknownNumbersAreEmpty) {
    for (int n : {10000, 10041, 0, -1, 1, INT_MIN, INT_MAX}) {
        EmbeddedBitmap bmp = findBitmap(n);
        EXPECT_EQ(bmp.width, 0) << n;
        EXPECT_EQ(bmp.height, 0) << n;
        EXPECT_EQ(bmp.bgr, nullptr) << n;
    }
}

TEST(EmbeddedBitmaps, KnobIsRoundOnMagenta) {
    EmbeddedBitmap knob = findBitmap(10030);
    for (auto [x, y] : {std::pair{0, 0}, {20, 0}, {0, 20}, {20, 20}, {1, 1}, {19, 19}})
        EXPECT_EQ(pixel(knob, x, y), kMagenta) << x << "," << y;
    // The dot travels 6.5 pixels from the centre, from 225 degrees clockwise
    // through 270 degrees; the face under it must be solid or the panel
    // would show through around the dot.
    for (int step = 0; step <= 100; ++step) {
        double angle = (225.0 - 2.7 * step) * M_PI / 180.0;
        int cx = static_cast<int>(10.5 + std::cos(angle) * 6.5 + 0.5);
        int cy = static_cast<int>(10.5 - std::sin(angle) * 6.5 + 0.5);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                EXPECT_NE(pixel(knob, cx + dx, cy + dy), kMagenta) << "value " << step / 100.0;
    }
}

TEST(EmbeddedBitmaps, StackedImagesShowTwoStates) {
    struct Case {
        int number, imageHeight;
    };
    for (Case c : {Case{10029, 8}, Case{10035, 8}, Case{10038, 9}, Case{10039, 9}}) {
        EmbeddedBitmap bmp = findBitmap(c.number);
        ASSERT_EQ(bmp.height, 2 * c.imageHeight) << c.number;
        int rowBytes = 3 * bmp.width;
        int differing = 0;
        for (int i = 0; i < c.imageHeight * rowBytes; ++i)
            differing += bmp.bgr[i] != bmp.bgr[c.imageHeight * rowBytes + i];
        // A state change a musician sees at a glance, not a pixel or two.
        EXPECT_GT(differing, rowBytes) << c.number;
    }
}

TEST(EmbeddedBitmaps, SwitchesLightUpWhenOnAndRowsRunTopDown) {
    // The on image is the lower one; a lamp that is lit is brighter. This
    // also catches rows embedded bottom-up.
    for (int n : {10029, 10035}) {
        EmbeddedBitmap bmp = findBitmap(n);
        EXPECT_GT(brightness(bmp, 8, 8), brightness(bmp, 0, 8) * 3 / 2) << n;
    }
    // Channel order: the bottom strip's lamps glow amber, red well above blue.
    Rgb lit = pixel(findBitmap(10035), 9, 12);
    EXPECT_GT(lit.r, lit.b + 100);
}

TEST(ValueBoxFont, CellOfAnArialNine) {
    const EmbeddedFont& font = valueBoxFont();
    EXPECT_EQ(font.height, 9);
    EXPECT_EQ(font.ascent + font.descent, font.height);
    EXPECT_EQ(font.ascent, 7);
    EXPECT_EQ(font.firstChar, 32);
    EXPECT_EQ(font.charCount, 95);
    ASSERT_NE(font.glyphs, nullptr);
    ASSERT_NE(font.coverage, nullptr);
}

TEST(ValueBoxFont, GlyphsFitTheCellAndCarryInk) {
    const EmbeddedFont& font = valueBoxFont();
    std::uint32_t expectedOffset = 0;
    for (int i = 0; i < font.charCount; ++i) {
        const EmbeddedGlyph& g = font.glyphs[i];
        char c = static_cast<char>(font.firstChar + i);
        EXPECT_GT(g.advance, 0) << c;
        EXPECT_LE(g.advance, 9) << c;
        EXPECT_LE(g.top, font.ascent) << c;
        EXPECT_GE(g.top - g.height, -font.descent) << c;
        EXPECT_EQ(g.offset, expectedOffset) << c;
        expectedOffset += static_cast<std::uint32_t>(g.width * g.height);
        int ink = 0;
        for (int k = 0; k < g.width * g.height; ++k) ink = std::max(ink, int(font.coverage[g.offset + k]));
        if (c == ' ')
            EXPECT_EQ(g.width * g.height, 0);
        else
            EXPECT_GE(ink, 128) << c << " has no solid pixel";
    }
}

TEST(ValueBoxFont, ProportionalWithTabularDigits) {
    const EmbeddedFont& font = valueBoxFont();
    auto advance = [&](char c) { return font.glyphs[c - font.firstChar].advance; };
    for (char d = '1'; d <= '9'; ++d) EXPECT_EQ(advance(d), advance('0')) << d;
    EXPECT_EQ(advance('-'), 3);
    EXPECT_EQ(advance('.'), 2);
    EXPECT_LT(advance('i'), advance('m'));
    EXPECT_LT(advance('l'), advance('W'));
    // What the value box shows (display texts of eight characters, the learn
    // prompts) fits its 50 pixels.
    for (std::string s : {"MoveParam", "MoveCC", "-12.0412", "0.500000", "Huge!", "2/3"}) {
        int width = 0;
        for (char c : s) width += advance(c);
        EXPECT_LE(width, 50) << s;
    }
}

}  // namespace
