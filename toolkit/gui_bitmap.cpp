/*
 * Builds a bitmap's pixel surface either from embedded artwork, converting three bytes per pixel
 * in blue, green, red order into 0x00RRGGBB words, or from caller pixels with the top byte masked
 * off. Both constructors leave a 0 x 0 surface on missing or non-positive input. Drawing is handed
 * to the draw context's blit, opaque or with the transparent colour. forget deletes the object
 * when the count reaches zero, so bitmaps must be heap-allocated.
 */
#include "toolkit/gui_bitmap.h"

#include <cstddef>

#include "resources/embedded_resources.h"
#include "toolkit/gui_draw_context.h"

namespace morvel {

GuiBitmap::GuiBitmap(int32_t resourceNumber) : resourceId(resourceNumber) {
    const resources::EmbeddedBitmap found = resources::findBitmap(resourceNumber);
    if (found.width <= 0 || found.height <= 0 || found.bgr == nullptr) return;
    image = GuiSurface(found.width, found.height);
    const uint8_t* bgr = found.bgr;
    for (int32_t y = 0; y < found.height; ++y) {
        uint32_t* out = image.row(y);
        // Pixels are packed row after row with no padding, so the source pointer only ever
        // advances 3 bytes at a time.
        for (int32_t x = 0; x < found.width; ++x, bgr += 3)
            out[x] = (uint32_t(bgr[2]) << 16) | (uint32_t(bgr[1]) << 8) | uint32_t(bgr[0]);
    }
}

GuiBitmap::GuiBitmap(int32_t width, int32_t height, const uint32_t* pixels) {
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    image = GuiSurface(width, height);
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* out = image.row(y);
        for (int32_t x = 0; x < width; ++x) out[x] = pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu;
    }
}

void GuiBitmap::forget() {
    if (--referenceCount <= 0) delete this;
}

void GuiBitmap::draw(GuiDrawContext* context, const GuiRect& dest, const GuiPoint& offset) {
    if (context != nullptr) context->blit(image, dest, offset, false);
}

void GuiBitmap::drawTransparent(GuiDrawContext* context, const GuiRect& dest, const GuiPoint& offset) {
    if (context != nullptr) context->blit(image, dest, offset, true, transparentColor);
}

}  // namespace morvel
