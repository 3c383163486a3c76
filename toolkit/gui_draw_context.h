// Drawing onto a 32-bit surface: the frame's window image or an offscreen.
#pragma once

#include <cstdint>

#include "resources/embedded_resources.h"
#include "toolkit/gui_surface.h"
#include "toolkit/gui_types.h"

namespace morvel {

class GuiBitmap;
class GuiFrame;

enum GuiTextAlign : int32_t {
    kLeftText = 0,
    kCenterText = 1,
    kRightText = 2,
};

// The font table: index 0..7 -> face and size in pixels. Only the value
// box's face (index 6, a character height of 8 pixels) is embedded; every
// index draws with it, and an index out of range is treated as 3.
struct GuiFontDesc {
    const char* face;
    int32_t size;
};
const GuiFontDesc& guiFontDesc(int32_t index);
const resources::EmbeddedFont& guiFont(int32_t index);

// Coordinates given to a context are shifted by its offset onto the surface,
// then clipped to the clip rectangle (surface coordinates) and the surface.
// The context records the bounding box of the pixels it has touched, so the
// frame presents only what changed.
class GuiDrawContext {
public:
    GuiDrawContext(GuiFrame* frame, GuiSurface* surface, const GuiPoint& offset = GuiPoint{});
    virtual ~GuiDrawContext() = default;

    GuiDrawContext(const GuiDrawContext&) = delete;
    GuiDrawContext& operator=(const GuiDrawContext&) = delete;

    GuiFrame* getFrame() const { return frame; }
    GuiSurface* getSurface() const { return surface; }

    void setOffset(const GuiPoint& newOffset) { offset = newOffset; }
    const GuiPoint& getOffset() const { return offset; }
    // In surface coordinates; the default is the whole surface.
    void setClipRect(const GuiRect& clip);
    void resetClipRect();
    const GuiRect& getClipRect() const { return clipRect; }

    void fillRect(const GuiRect& rect, GuiColor color);
    // One-pixel outline inside the rectangle.
    void frameRect(const GuiRect& rect, GuiColor color);
    // From `from` towards `to`, the end point excluded.
    void drawLine(const GuiPoint& from, const GuiPoint& to, GuiColor color);
    void drawPoint(const GuiPoint& point, GuiColor color);
    GuiColor getPoint(const GuiPoint& point) const;

    // Copies `source` (pixels at `sourceOffset`) into `dest`, same size, no
    // scaling; with `transparent`, pixels equal to `key` are skipped.
    void blit(const GuiSurface& source, const GuiRect& dest, const GuiPoint& sourceOffset,
              bool transparent = false, GuiColor key = kTransparentColorDefault);

    // One line, no prefix characters, centred vertically in `rect`, aligned
    // horizontally (left indented by one pixel), clipped to `rect`; glyph
    // coverage blends the colour over what is there. Characters the font
    // lacks are skipped. Returns the pen's end position (x, context coordinates).
    int32_t drawString(const char* text, const GuiRect& rect, GuiColor color,
                       int32_t align = kCenterText,
                       const resources::EmbeddedFont& font = guiFont(3));
    static int32_t getStringWidth(const char* text, const resources::EmbeddedFont& font);
    // Width of the first `count` characters.
    static int32_t getStringWidth(const char* text, int32_t count, const resources::EmbeddedFont& font);

    // The live mouse state and pointer (frame coordinates) through the
    // frame's platform window; during an event, the state it carries.
    int32_t getMouseButtons() const;
    void getMouseLocation(GuiPoint& where) const;

    // Bounding box of the pixels drawn since the last reset (surface coordinates).
    const GuiRect& getDrawnArea() const { return drawnArea; }
    void resetDrawnArea() { drawnArea = GuiRect{}; }

protected:
    GuiFrame* frame;
    GuiSurface* surface;
    GuiPoint offset;
    GuiRect clipRect;
    GuiRect drawnArea;

private:
    // The part of `rect` (context coordinates) that may be drawn, in surface coordinates.
    GuiRect clipped(const GuiRect& rect) const;
    void touch(const GuiRect& surfaceRect);
};

// An offscreen surface of a given size, filled with a colour when created,
// that can be copied into another context.
class GuiOffscreen : public GuiDrawContext {
public:
    GuiOffscreen(GuiFrame* frame, int32_t width, int32_t height, GuiColor background = kBlackColor);

    int32_t getWidth() const { return image.width(); }
    int32_t getHeight() const { return image.height(); }
    // Copies the region at `sourceOffset` into `destRect` of `dest`.
    void copyFrom(GuiDrawContext* dest, const GuiRect& destRect, const GuiPoint& sourceOffset = GuiPoint{});

private:
    GuiSurface image;
};

}  // namespace morvel
