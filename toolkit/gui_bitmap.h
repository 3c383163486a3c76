// Reference-counted bitmaps: the module's artwork by resource number, or
// pixels in memory.
#pragma once

#include <cstdint>

#include "toolkit/gui_surface.h"
#include "toolkit/gui_types.h"

namespace morvel {

class GuiDrawContext;

// Starts with one reference; release() destroys it at zero. Views that show
// a bitmap hold their own reference.
class GuiBitmap {
public:
    // The embedded artwork with that number; an unknown number gives a 0 x 0
    // bitmap that draws nothing.
    explicit GuiBitmap(int32_t resourceNumber);
    // Pixels 0x00RRGGBB, rows top to bottom; null or a non-positive size
    // gives a 0 x 0 bitmap.
    GuiBitmap(int32_t width, int32_t height, const uint32_t* pixels);

    GuiBitmap(const GuiBitmap&) = delete;
    GuiBitmap& operator=(const GuiBitmap&) = delete;

    void remember() { ++referenceCount; }
    void forget();
    int32_t getNbReference() const { return referenceCount; }

    int32_t getResourceId() const { return resourceId; }
    int32_t getWidth() const { return image.width(); }
    int32_t getHeight() const { return image.height(); }
    const GuiSurface& pixels() const { return image; }

    void setTransparentColor(GuiColor color) { transparentColor = color; }
    GuiColor getTransparentColor() const { return transparentColor; }

    // Opaque copy of the region at `offset` in the bitmap into `dest` (same
    // size, no scaling; what lies outside the bitmap is not drawn).
    void draw(GuiDrawContext* context, const GuiRect& dest, const GuiPoint& offset = GuiPoint{});
    // As draw, but destination pixels stay unchanged where the source pixel
    // equals the transparent colour.
    void drawTransparent(GuiDrawContext* context, const GuiRect& dest, const GuiPoint& offset = GuiPoint{});

private:
    ~GuiBitmap() = default;

    int32_t resourceId = 0;
    int32_t referenceCount = 1;
    GuiSurface image;
    GuiColor transparentColor = kTransparentColorDefault;
};

}  // namespace morvel
