/*
 * Implements rectangle intersection and union, and the pixel surface's allocation and fill, with
 * row-major 32-bit pixels.
 */
#include "toolkit/gui_surface.h"

#include <algorithm>

namespace morvel {

GuiRect GuiRect::intersection(const GuiRect& other) const {
    GuiRect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
              std::min(bottom, other.bottom)};
    // No overlap gives the empty default rectangle rather than one with crossed edges.
    return r.isEmpty() ? GuiRect{} : r;
}

GuiRect GuiRect::unite(const GuiRect& other) const {
    // An empty rectangle adds nothing, so uniting with one returns the other unchanged.
    if (other.isEmpty()) return *this;
    if (isEmpty()) return other;
    return GuiRect{std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
                   std::max(bottom, other.bottom)};
}

GuiSurface::GuiSurface(int32_t width, int32_t height, GuiColor fillColor) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return;
    surfaceWidth = width;
    surfaceHeight = height;
    // One pixel per cell: 100 by 50 gives 5000 pixels, all set to fillColor.
    pixels.assign(size_t(width) * size_t(height), fillColor.toPixel());
}

// Does nothing on an empty surface.
void GuiSurface::fill(GuiColor color) { std::fill(pixels.begin(), pixels.end(), color.toPixel()); }

}  // namespace morvel
