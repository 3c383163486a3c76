/*
 * Draws into a 32-bit pixel surface through a context that shifts caller coordinates by an offset,
 * clips them to a clip rectangle and the surface bounds, and grows a bounding box of every pixel
 * it writes. Rectangles, points and lines all end in fillRect, and blit and text write rows
 * directly. Text uses an embedded bitmap font whose per-pixel coverage is blended over the
 * existing pixels. GuiOffscreen owns its own surface and copies it into another context through
 * blit. The touched box is what a frame later presents, so each writer must call touch with the
 * area it changed.
 */
#include "toolkit/gui_draw_context.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "toolkit/gui_frame.h"

namespace morvel {

namespace {

constexpr GuiFontDesc kFontTable[8] = {
    {"Arial", 12}, {"Arial", 18}, {"Arial", 14}, {"Arial", 12},
    {"Arial", 11}, {"Arial", 10}, {"Arial", 9},  {"Symbol", 13},
};

// Maps a byte to its glyph by subtracting the font's first character, so with firstChar 32 the
// character 'A' (65) is entry 33; bytes outside the table, or a font with no glyphs, give null.
const resources::EmbeddedGlyph* glyphOf(const resources::EmbeddedFont& font, unsigned char c) {
    if (font.glyphs == nullptr || font.charCount <= 0) return nullptr;
    const int index = int(c) - font.firstChar;
    if (index < 0 || index >= font.charCount) return nullptr;
    return &font.glyphs[index];
}

// Mixes each of the low three bytes separately, rounding to nearest. For example a channel 0 under
// 255 at coverage 128 gives (0*127 + 255*128 + 127) / 255 = 128. The top byte of the result stays
// zero unless coverage is full.
uint32_t blend(uint32_t under, uint32_t over, uint32_t coverage) {
    if (coverage >= 255) return over;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t a = (under >> shift) & 0xFF;
        const uint32_t b = (over >> shift) & 0xFF;
        out |= ((a * (255 - coverage) + b * coverage + 127) / 255) << shift;
    }
    return out;
}

}  // namespace

const GuiFontDesc& guiFontDesc(int32_t index) {
    // Any index outside 0..7 falls back to entry 3.
    return kFontTable[(index >= 0 && index < 8) ? index : 3];
}

// The index is ignored, so every index draws with the same embedded font.
const resources::EmbeddedFont& guiFont(int32_t /*index*/) { return resources::valueBoxFont(); }

GuiDrawContext::GuiDrawContext(GuiFrame* ownerFrame, GuiSurface* target, const GuiPoint& drawOffset)
    : frame(ownerFrame), surface(target), offset(drawOffset) {
    // With no surface the clip rectangle becomes the default rectangle, which every drawing call
    // clips against.
    resetClipRect();
}

void GuiDrawContext::setClipRect(const GuiRect& clip) {
    // The clip rectangle can never extend past the surface, so the row writes below stay inside
    // the surface.
    clipRect = surface != nullptr ? clip.intersection(surface->bounds()) : GuiRect{};
}

void GuiDrawContext::resetClipRect() { clipRect = surface != nullptr ? surface->bounds() : GuiRect{}; }

GuiRect GuiDrawContext::clipped(const GuiRect& rect) const {
    GuiRect r = rect;
    // Moves context coordinates onto the surface before clipping, because clipRect is in surface
    // coordinates.
    r.offset(offset.h, offset.v);
    return r.intersection(clipRect);
}

void GuiDrawContext::touch(const GuiRect& surfaceRect) { drawnArea = drawnArea.unite(surfaceRect); }

void GuiDrawContext::fillRect(const GuiRect& rect, GuiColor color) {
    const GuiRect r = clipped(rect);
    if (r.isEmpty()) return;
    const uint32_t pixel = color.toPixel();
    // Each row is filled straight in surface memory. This relies on clipped() having kept r inside
    // the surface.
    for (int32_t y = r.top; y < r.bottom; ++y) std::fill(surface->row(y) + r.left, surface->row(y) + r.right, pixel);
    touch(r);
}

void GuiDrawContext::frameRect(const GuiRect& rect, GuiColor color) {
    if (rect.isEmpty()) return;
    // Each edge is a one-pixel fillRect inside the rectangle, and each edge is clipped separately.
    fillRect(GuiRect{rect.left, rect.top, rect.right, rect.top + 1}, color);
    fillRect(GuiRect{rect.left, rect.bottom - 1, rect.right, rect.bottom}, color);
    fillRect(GuiRect{rect.left, rect.top, rect.left + 1, rect.bottom}, color);
    fillRect(GuiRect{rect.right - 1, rect.top, rect.right, rect.bottom}, color);
}

void GuiDrawContext::drawPoint(const GuiPoint& point, GuiColor color) {
    fillRect(GuiRect{point.h, point.v, point.h + 1, point.v + 1}, color);
}

GuiColor GuiDrawContext::getPoint(const GuiPoint& point) const {
    if (surface == nullptr) return kBlackColor;
    // Applies the offset but does not consult the clip rectangle.
    return GuiColor::fromPixel(surface->pixel(point.h + offset.h, point.v + offset.v));
}

// Bresenham stepping with the end point excluded, so equal points draw nothing. Tracing (0,0) to
// (3,1): dx 3, dy -1 and error 2 plot (0,0), (1,0) and (2,1), then stop at (3,1).
void GuiDrawContext::drawLine(const GuiPoint& from, const GuiPoint& to, GuiColor color) {
    int32_t x = from.h;
    int32_t y = from.v;
    const int32_t dx = std::abs(to.h - from.h);
    const int32_t dy = -std::abs(to.v - from.v);
    const int32_t sx = from.h < to.h ? 1 : -1;
    const int32_t sy = from.v < to.v ? 1 : -1;
    int32_t error = dx + dy;
    while (x != to.h || y != to.v) {
        drawPoint(GuiPoint{x, y}, color);
        const int32_t twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
}

void GuiDrawContext::blit(const GuiSurface& source, const GuiRect& dest, const GuiPoint& sourceOffset,
                          bool transparent, GuiColor key) {
    if (surface == nullptr || source.width() <= 0 || source.height() <= 0) return;
    // The destination part that has source pixels behind it.
    GuiRect wanted = dest;
    // Trims dest to the part that has source pixels behind it. For dest {10,10,50,50}, a 30x30
    // source and sourceOffset (5,5), the right and bottom edges become 35 and left and top stay
    // 10.
    wanted.right = std::min(wanted.right, dest.left + source.width() - sourceOffset.h);
    wanted.bottom = std::min(wanted.bottom, dest.top + source.height() - sourceOffset.v);
    wanted.left = std::max(wanted.left, dest.left - sourceOffset.h);
    wanted.top = std::max(wanted.top, dest.top - sourceOffset.v);
    const GuiRect r = clipped(wanted);
    if (r.isEmpty()) return;
    // Surface (x, y) takes source (x - dx, y - dy).
    const int32_t dx = dest.left + offset.h - sourceOffset.h;
    const int32_t dy = dest.top + offset.v - sourceOffset.v;
    const uint32_t keyPixel = key.toPixel();
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const uint32_t* in = source.row(y - dy) + (r.left - dx);
        uint32_t* out = surface->row(y) + r.left;
        const int32_t count = r.width();
        if (!transparent) {
            // Opaque copies move whole rows at once. The transparent path writes only pixels that
            // differ from the key's pixel value.
            std::memcpy(out, in, size_t(count) * sizeof(uint32_t));
        } else {
            for (int32_t i = 0; i < count; ++i)
                if (in[i] != keyPixel) out[i] = in[i];
        }
    }
    // Only the clipped area that was actually written is recorded.
    touch(r);
}

int32_t GuiDrawContext::getStringWidth(const char* text, int32_t count, const resources::EmbeddedFont& font) {
    int32_t width = 0;
    if (text == nullptr) return 0;
    // Stops at count or at the terminator, whichever comes first, and adds nothing for characters
    // the font lacks.
    for (int32_t i = 0; i < count && text[i] != '\0'; ++i)
        if (const auto* glyph = glyphOf(font, static_cast<unsigned char>(text[i]))) width += glyph->advance;
    return width;
}

int32_t GuiDrawContext::getStringWidth(const char* text, const resources::EmbeddedFont& font) {
    return getStringWidth(text, text != nullptr ? int32_t(std::strlen(text)) : 0, font);
}

int32_t GuiDrawContext::drawString(const char* text, const GuiRect& rect, GuiColor color, int32_t align,
                                   const resources::EmbeddedFont& font) {
    if (text == nullptr || surface == nullptr) return rect.left;
    const int32_t width = getStringWidth(text, font);
    // Left alignment indents by one pixel. Centring a 20-pixel string in a 40-pixel rectangle puts
    // the pen at left + 10, and right alignment ends the text flush at rect.right.
    int32_t pen = rect.left + 1;
    if (align == kCenterText)
        pen = rect.left + (rect.width() - width) / 2;
    else if (align == kRightText)
        pen = rect.right - width;
    // A font without bitmaps still returns the aligned pen position, although nothing is drawn.
    if (font.glyphs == nullptr || font.coverage == nullptr) return pen;
    // Centres the font's line height in rect, then drops to the baseline. A rectangle 16 high with
    // a font height of 8 and an ascent of 7 gives a baseline at top + 11.
    const int32_t baseline = rect.top + (rect.height() - font.height) / 2 + font.ascent;
    const GuiRect area = clipped(rect);
    const uint32_t ink = color.toPixel();
    for (const char* c = text; *c != '\0'; ++c) {
        const auto* glyph = glyphOf(font, static_cast<unsigned char>(*c));
        if (glyph == nullptr) continue;
        const int32_t left = pen + glyph->left + offset.h;
        const int32_t top = baseline - glyph->top + offset.v;
        // Glyph boxes are already in surface coordinates, so they are intersected with the clipped
        // text area directly.
        const GuiRect box = GuiRect{left, top, left + glyph->width, top + glyph->height}.intersection(area);
        for (int32_t y = box.top; y < box.bottom; ++y) {
            // The coverage bitmap is stored row by row, glyph->width bytes per row, starting at
            // the glyph's offset. Rows and columns are indexed relative to the unclipped glyph
            // origin.
            const uint8_t* coverage = font.coverage + glyph->offset + size_t(y - top) * size_t(glyph->width);
            uint32_t* out = surface->row(y);
            for (int32_t x = box.left; x < box.right; ++x)
                if (const uint8_t cover = coverage[x - left]) out[x] = blend(out[x], ink, cover);
        }
        touch(box);
        // The pen advances only for glyphs the font has, which matches getStringWidth.
        pen += glyph->advance;
    }
    return pen;
}

int32_t GuiDrawContext::getMouseButtons() const { return frame != nullptr ? frame->getMouseState() : 0; }

void GuiDrawContext::getMouseLocation(GuiPoint& where) const {
    where = frame != nullptr ? frame->getMousePosition() : GuiPoint{};
}

GuiOffscreen::GuiOffscreen(GuiFrame* ownerFrame, int32_t width, int32_t height, GuiColor backgroundColor)
    : GuiDrawContext(ownerFrame, nullptr), image(width, height, backgroundColor) {
    surface = &image;
    resetClipRect();
}

void GuiOffscreen::copyFrom(GuiDrawContext* dest, const GuiRect& destRect, const GuiPoint& sourceOffset) {
    // An opaque copy, so background pixels overwrite the destination.
    if (dest != nullptr) dest->blit(image, destRect, sourceOffset, false);
}

}  // namespace morvel
