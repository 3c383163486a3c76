// A 32-bit pixel surface: the frame's window image, an offscreen, a bitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/gui_types.h"

namespace morvel {

// Pixels are 0x00RRGGBB, rows top to bottom without padding.
class GuiSurface {
public:
    GuiSurface() = default;
    // Larger than any window we make (16384 pixels a side).
    static constexpr int32_t kMaxSide = 16384;
    // Sizes not in 1..kMaxSide give an empty surface.
    GuiSurface(int32_t width, int32_t height, GuiColor fill = kBlackColor);

    int32_t width() const { return surfaceWidth; }
    int32_t height() const { return surfaceHeight; }
    GuiRect bounds() const { return GuiRect{0, 0, surfaceWidth, surfaceHeight}; }
    bool contains(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < surfaceWidth && y < surfaceHeight;
    }
    // Out-of-range reads give 0; out-of-range writes are dropped.
    uint32_t pixel(int32_t x, int32_t y) const {
        return contains(x, y) ? pixels[size_t(y) * size_t(surfaceWidth) + size_t(x)] : 0u;
    }
    void setPixel(int32_t x, int32_t y, uint32_t value) {
        if (contains(x, y)) pixels[size_t(y) * size_t(surfaceWidth) + size_t(x)] = value;
    }
    uint32_t* row(int32_t y) { return pixels.data() + size_t(y) * size_t(surfaceWidth); }
    const uint32_t* row(int32_t y) const { return pixels.data() + size_t(y) * size_t(surfaceWidth); }
    const uint32_t* data() const { return pixels.data(); }
    void fill(GuiColor color);

private:
    int32_t surfaceWidth = 0;
    int32_t surfaceHeight = 0;
    std::vector<uint32_t> pixels;
};

}  // namespace morvel
