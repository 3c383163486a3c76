// Pixels: blits with and without a transparent colour, clipping, empty
// bitmaps, text from a glyph atlas and the display's frame styles.
#include <gtest/gtest.h>

#include "tests/toolkit/toolkit_fixture.h"

namespace morvel::test {
namespace {

// Background of the blit surfaces. Its low byte is 0x40, while every patternAt value ends in 0x07,
// so an untouched pixel never matches a copied one.
constexpr uint32_t kGround = 0x404040;

// Distinct pixel per position, never equal to the ground.
uint32_t patternAt(int32_t x, int32_t y) { return 0x100000u * uint32_t(x + 1) + 0x100u * uint32_t(y + 1) + 7u; }

// One opaque blit: the surface rectangle to fill, and the bitmap pixel that lands on that
// rectangle's top-left corner.
struct BlitCase {
    const char* name;
    GuiRect dest;
    GuiPoint sourceOffset;
};

class OpaqueBlit : public ::testing::TestWithParam<BlitCase> {};

// A surface pixel (x, y) maps to bitmap pixel (x - left + h, y - top + v). It counts as covered
// only when it lies inside dest and that bitmap pixel exists in the 6 by 5 bitmap; every other
// pixel must keep kGround. In the "offset" case, dest {3, 4, 6, 6} with offset {2, 1} sends
// surface (3, 4) to bitmap (2, 1) and surface (5, 5) to bitmap (4, 2).
TEST_P(OpaqueBlit, CopiesTheRegionAtTheSourceOffsetAndNothingElse) {
    const BlitCase& c = GetParam();
    GuiBitmap* bitmap = makeBitmap(6, 5, patternAt);
    GuiSurface surface(12, 10, GuiColor::fromPixel(kGround));
    GuiDrawContext context(nullptr, &surface);
    bitmap->draw(&context, c.dest, c.sourceOffset);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 12; ++x) {
            const int32_t sx = x - c.dest.left + c.sourceOffset.h;
            const int32_t sy = y - c.dest.top + c.sourceOffset.v;
            // The explicit x < right and y < bottom tests keep the right and bottom edges out of
            // the covered area, whatever pointInside does at those edges.
            const bool covered = c.dest.pointInside(GuiPoint{x, y}) && x < c.dest.right && y < c.dest.bottom &&
                                 sx >= 0 && sy >= 0 && sx < 6 && sy < 5;
            EXPECT_EQ(surface.pixel(x, y), covered ? patternAt(sx, sy) : kGround) << x << "," << y;
        }
    // The bitmap came with one reference from makeBitmap, and forget hands it back.
    bitmap->forget();
}

// past_source_end reads only bitmap columns 3..5 and rows 2..4, so only surface columns 0..2 and
// rows 0..2 change. clipped writes only columns 9..11 and rows 7..9 of the 12 by 10 surface.
// negative_dest puts bitmap (2, 3) at surface (0, 0). negative_offset leaves columns 2..3 and row
// 2 of dest untouched, and its first copied pixel is bitmap (0, 0) at surface (4, 3).
INSTANTIATE_TEST_SUITE_P(
    Cases, OpaqueBlit,
    ::testing::Values(BlitCase{"whole", {1, 2, 7, 7}, {0, 0}}, BlitCase{"offset", {3, 4, 6, 6}, {2, 1}},
                      // Larger than what the bitmap has from the offset: the rest stays.
                      BlitCase{"past_source_end", {0, 0, 8, 8}, {3, 2}},
                      // Partly outside the surface: clipped, no stray writes.
                      BlitCase{"clipped", {9, 7, 15, 12}, {0, 0}}, BlitCase{"negative_dest", {-2, -3, 4, 2}, {0, 0}},
                      BlitCase{"negative_offset", {2, 2, 8, 7}, {-2, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameter is the key colour set as the bitmap's transparent colour.
class TransparentBlit : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TransparentBlit, KeepsTheDestinationExactlyWhereTheSourceHasTheKey) {
    const uint32_t key = GetParam();
    // A checkerboard of key and pattern, drawn at an offset.
    GuiBitmap* bitmap = makeBitmap(5, 5, [key](int32_t x, int32_t y) { return (x + y) % 2 ? key : patternAt(x, y); });
    bitmap->setTransparentColor(GuiColor::fromPixel(key));
    // Each destination pixel gets its own value, 0x010203 × (x + 8y), so a shifted write shows.
    // For key 0x0A141E, which is 10 × 0x010203, pixel (2, 1) starts out as the key itself; it is
    // still overwritten, because its source (1, 1) is a pattern pixel.
    GuiSurface surface(8, 8);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) surface.setPixel(x, y, 0x010203u * uint32_t(x + 8 * y));
    // This copy, taken before drawing, holds the values that key pixels and everything outside the
    // rectangle must keep.
    const GuiSurface before = surface;
    GuiDrawContext context(nullptr, &surface);
    // Surface (2, 1) reads bitmap (1, 1), so the 4 by 4 rectangle uses bitmap columns and rows
    // 1..4.
    bitmap->drawTransparent(&context, GuiRect{2, 1, 6, 5}, GuiPoint{1, 1});
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 1 && y < 5;
            // Outside the rectangle the source is treated as the key, which makes the expected
            // value there the old pixel.
            const uint32_t source = inside ? bitmap->pixels().pixel(x - 2 + 1, y - 1 + 1) : key;
            EXPECT_EQ(surface.pixel(x, y), source == key ? before.pixel(x, y) : source) << x << "," << y;
        }
    // Opaque drawing of the same bitmap copies the key colour too.
    bitmap->draw(&context, GuiRect{0, 0, 2, 1});
    // Surface (1, 0) takes bitmap (1, 0), where x + y is odd, so it is a key pixel.
    EXPECT_EQ(surface.pixel(1, 0), key);
    bitmap->forget();
}

INSTANTIATE_TEST_SUITE_P(Keys, TransparentBlit,
                         ::testing::Values(kTransparentColorDefault.toPixel(), kMagentaColor.toPixel(), 0x0A141Eu));

// Three ways to get an empty bitmap: an unknown artwork number, a null pixel pointer and a
// negative width. Each must report 0 by 0, change none of the 36 pixels of a 6 by 6 surface under
// either draw call, and leave the context's drawn area empty.
TEST(EmptyBitmap, DrawsNothingAndIsZeroByZero) {
    const uint32_t one = 0x123456;
    GuiBitmap* unknown = new GuiBitmap(12345);  // no artwork has this number
    GuiBitmap* noPixels = new GuiBitmap(4, 4, nullptr);
    GuiBitmap* badSize = new GuiBitmap(-3, 2, &one);
    for (GuiBitmap* bitmap : {unknown, noPixels, badSize}) {
        EXPECT_EQ(bitmap->getWidth(), 0);
        EXPECT_EQ(bitmap->getHeight(), 0);
        GuiSurface surface(6, 6, GuiColor::fromPixel(kGround));
        const GuiSurface before = surface;
        GuiDrawContext context(nullptr, &surface);
        bitmap->draw(&context, GuiRect{0, 0, 6, 6});
        bitmap->drawTransparent(&context, GuiRect{0, 0, 6, 6}, GuiPoint{1, 1});
        EXPECT_TRUE(std::equal(before.data(), before.data() + 36, surface.data()));
        EXPECT_TRUE(context.getDrawnArea().isEmpty());
        bitmap->forget();
    }
}

// Creation holds one reference and each view's background holds another. That gives 3 with both
// views, 2 once a drops it, and 1 after b is destroyed at the end of the block, which leaves
// forget to release the last one.
TEST(BitmapReferences, LiveWhileReferencedByViews) {
    GuiBitmap* bitmap = solidBitmap(2, 2, 0xFF0000);
    {
        GuiView a(GuiRect{0, 0, 2, 2});
        GuiView b(GuiRect{2, 0, 4, 2});
        a.setBackground(bitmap);
        b.setBackground(bitmap);
        EXPECT_EQ(bitmap->getNbReference(), 3);
        a.setBackground(nullptr);
        EXPECT_EQ(bitmap->getNbReference(), 2);
    }
    EXPECT_EQ(bitmap->getNbReference(), 1);
    bitmap->forget();
}

// The 4 by 3 offscreen is blue, with red at columns 1..2 of row 1. With the context offset {1, 0},
// the copy to {3, 4, 7, 7} lands on surface columns 4..7, rows 4..6.
TEST(Offscreen, StartsInItsColourAndCopiesAtARectangle) {
    GuiOffscreen offscreen(nullptr, 4, 3, kBlueColor);
    offscreen.fillRect(GuiRect{1, 1, 3, 2}, kRedColor);
    GuiSurface surface(10, 10, kBlackColor);
    GuiDrawContext context(nullptr, &surface, GuiPoint{1, 0});  // the context's offset shifts the copy
    offscreen.copyFrom(&context, GuiRect{3, 4, 7, 7});
    // Surface (4, 4) is offscreen (0, 0); (5, 5) and (6, 5) are the red pixels (1, 1) and (2, 1);
    // (7, 6) is the corner (3, 2). Columns 3 and 8 lie just outside the copy.
    EXPECT_EQ(surface.pixel(4, 4), kBlueColor.toPixel());
    EXPECT_EQ(surface.pixel(5, 5), kRedColor.toPixel());
    EXPECT_EQ(surface.pixel(6, 5), kRedColor.toPixel());
    EXPECT_EQ(surface.pixel(7, 6), kBlueColor.toPixel());
    EXPECT_EQ(surface.pixel(3, 4), kBlackColor.toPixel());
    EXPECT_EQ(surface.pixel(8, 4), kBlackColor.toPixel());
    // The drawn area is recorded after the offset has been applied.
    EXPECT_EQ(context.getDrawnArea(), (GuiRect{4, 4, 8, 7}));
}

// The horizontal line colours x 1..3 but not 4, and the upward vertical line colours y 5, 4 and 3
// but not 2. So the end point is left out whichever way the line runs.
TEST(Lines, LeaveTheEndPointOut) {
    GuiSurface surface(6, 6, kBlackColor);
    GuiDrawContext context(nullptr, &surface);
    context.drawLine(GuiPoint{1, 1}, GuiPoint{4, 1}, kWhiteColor);
    context.drawLine(GuiPoint{0, 5}, GuiPoint{0, 2}, kRedColor);
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(surface.pixel(x, 1), (x >= 1 && x < 4) ? 0xFFFFFFu : 0u) << x;
    for (int32_t y = 0; y < 6; ++y) EXPECT_EQ(surface.pixel(0, y), (y > 2) ? 0xFF0000u : 0u) << y;
}

// One horizontal alignment, and the column at which the white 'A' block must start under it.
struct TextCase {
    const char* name;
    int32_t align;
    int32_t firstColumn;  // where the 'A' block starts
};

class Text : public ::testing::TestWithParam<TextCase> {};

TEST_P(Text, DrawsGlyphCoverageAlignedAndCentredVertically) {
    const TextCase& c = GetParam();
    TinyFont tiny;
    GuiSurface surface(30, 15, kBlackColor);
    GuiDrawContext context(nullptr, &surface);
    // "AB" is 8 pixels wide; '?' is not in the font and takes no room.
    const GuiRect box{2, 2, 22, 13};
    context.drawString("A?B", box, kWhiteColor, c.align, tiny.font);
    // Box height 11, font height 7: top at 2 + 2, baseline 6 below: rows 5..9 hold the glyphs.
    for (int32_t y = 0; y < 15; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            uint32_t expected = 0;
            if (y >= 5 && y < 10) {
                // 'A' gives three fully lit white columns. 'B' fills columns 5 and 6 past the 'A'
                // start in mid grey 0x808080, white drawn at partial coverage over black, and the
                // two columns between the letters stay black.
                if (x >= c.firstColumn && x < c.firstColumn + 3) expected = 0xFFFFFF;
                if (x >= c.firstColumn + 5 && x < c.firstColumn + 7) expected = 0x808080;
            }
            EXPECT_EQ(surface.pixel(x, y), expected) << x << "," << y;
        }
}

// Left alignment starts one column in from the box's left edge at 2. Centre places the 8 pixels at
// 2 + (20 - 8) / 2 = 8. Right alignment ends them at the box's right edge: 22 - 8 = 14.
INSTANTIATE_TEST_SUITE_P(Alignments, Text,
                         ::testing::Values(TextCase{"left_indented_one", kLeftText, 3},
                                           TextCase{"centre", kCenterText, 8}, TextCase{"right", kRightText, 14}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextClip, StaysInsideItsRectangleAndAnEmptyFontDrawsNothing) {
    TinyFont tiny;
    GuiSurface surface(12, 12, kBlackColor);
    GuiDrawContext context(nullptr, &surface);
    context.drawString("AAAA", GuiRect{2, 0, 6, 12}, kWhiteColor, kLeftText, tiny.font);
    for (int32_t x = 0; x < 12; ++x) EXPECT_EQ(surface.pixel(x, 5) != 0, x >= 3 && x < 6) << x;
    // A font with no glyph tables, drawn below alongside a null string; neither call may mark any
    // area as drawn.
    const resources::EmbeddedFont empty{0, 0, 0, 32, 0, nullptr, nullptr};
    GuiSurface clean(12, 12, kBlackColor);
    GuiDrawContext other(nullptr, &clean);
    other.drawString("AB", GuiRect{0, 0, 12, 12}, kWhiteColor, kLeftText, empty);
    other.drawString(nullptr, GuiRect{0, 0, 12, 12}, kWhiteColor, kLeftText, tiny.font);
    EXPECT_TRUE(other.getDrawnArea().isEmpty());
}

struct FrameStyleCase {
    const char* name;
    int32_t style;
    uint32_t topLeft;
    uint32_t bottomRight;
};

class DisplayFrame : public ::testing::TestWithParam<FrameStyleCase> {};

TEST_P(DisplayFrame, EdgesFollowTheStyle) {
    const FrameStyleCase& c = GetParam();
    // kNoTextStyle keeps text out, so only the frame and the blue background fill the rectangle.
    // With right and bottom exclusive, its edges lie on columns 1 and 8 and rows 1 and 6.
    GuiParamDisplay display(GuiRect{1, 1, 9, 7}, nullptr, c.style | kNoTextStyle);
    display.setBackColor(kBlueColor);
    display.setFrameColor(kRedColor);
    GuiSurface surface(10, 8, kBlackColor);
    GuiDrawContext context(nullptr, &surface);
    display.draw(&context);
    EXPECT_EQ(surface.pixel(4, 1), c.topLeft);      // top edge
    EXPECT_EQ(surface.pixel(1, 4), c.topLeft);      // left edge
    EXPECT_EQ(surface.pixel(4, 6), c.bottomRight);  // bottom edge
    EXPECT_EQ(surface.pixel(8, 4), c.bottomRight);  // right edge
    EXPECT_EQ(surface.pixel(4, 4), kBlueColor.toPixel());
    // Corners outside the display's rectangle stay black.
    EXPECT_EQ(surface.pixel(0, 0), 0u);
    EXPECT_EQ(surface.pixel(9, 7), 0u);
}

// The plain style outlines all four edges in the frame colour. k3DIn draws top and left in the
// back colour and bottom and right in the frame colour; k3DOut does the reverse.
INSTANTIATE_TEST_SUITE_P(
    Styles, DisplayFrame,
    ::testing::Values(FrameStyleCase{"plain_outline", 0, 0xFF0000, 0xFF0000},
                      FrameStyleCase{"in_back_colour_top_left", k3DIn, 0x0000FF, 0xFF0000},
                      FrameStyleCase{"out_frame_colour_top_left", k3DOut, 0xFF0000, 0x0000FF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayText, ConvertedValueWithItsShadowBelowRight) {
    // The tiny font has no digits: a conversion writes letters it has.
    TinyFont tiny;
    GuiParamDisplay display(GuiRect{0, 0, 20, 11}, nullptr, kShadowText);
    display.setFontFace(&tiny.font);
    display.setHoriAlign(kLeftText);
    // The conversion sees 1.0 and writes "A"; a value of 0.5 or less would give "B".
    display.setValueToText([](float value, char* text, void*) { text[0] = value > 0.5f ? 'A' : 'B', text[1] = 0; });
    display.setValue(1.0f);
    GuiSurface surface(20, 11, kBlackColor);
    GuiDrawContext context(nullptr, &surface);
    display.draw(&context);
    // 'A' at columns 1..3, rows 3..7; the red shadow shows one pixel right and below.
    EXPECT_EQ(surface.pixel(1, 3), kWhiteColor.toPixel());
    EXPECT_EQ(surface.pixel(3, 7), kWhiteColor.toPixel());
    // (4, 4) lies one column right of the 'A' block's last column, 3, and (2, 8) lies one row
    // below its last row, 7. (1, 8) would be the shadow of column 0, which the glyph does not
    // cover.
    EXPECT_EQ(surface.pixel(4, 4), kRedColor.toPixel());
    EXPECT_EQ(surface.pixel(2, 8), kRedColor.toPixel());
    EXPECT_EQ(surface.pixel(1, 8), kBlackColor.toPixel());
    // Drawing the display leaves it clean.
    EXPECT_FALSE(display.isDirty());
}

}  // namespace
}  // namespace morvel::test
