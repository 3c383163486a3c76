// Plain records shared by every part of the widget toolkit: rectangles,
// points, colours, the mouse-state bits and the host's key record.
#pragma once

#include <cmath>
#include <cstdint>

namespace morvel {

struct GuiPoint {
    int32_t h = 0;  // x
    int32_t v = 0;  // y

    bool operator==(const GuiPoint&) const = default;
    GuiPoint& offset(int32_t dh, int32_t dv) {
        h += dh;
        v += dv;
        return *this;
    }
};

// Right and bottom are exclusive for drawing and sizes, inclusive for the
// point test (a click on the right or bottom edge still hits the view).
struct GuiRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool operator==(const GuiRect&) const = default;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    GuiRect& offset(int32_t dh, int32_t dv) {
        left += dh;
        right += dh;
        top += dv;
        bottom += dv;
        return *this;
    }
    GuiRect& moveTo(int32_t h, int32_t v) { return offset(h - left, v - top); }
    // All four edges count as inside.
    bool pointInside(const GuiPoint& p) const {
        return p.h >= left && p.h <= right && p.v >= top && p.v <= bottom;
    }
    // Do the pixel areas (right and bottom exclusive) meet?
    bool rectOverlap(const GuiRect& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
    // The common pixel area; empty (0, 0, 0, 0) when they do not meet.
    GuiRect intersection(const GuiRect& other) const;
    // The smallest rectangle holding both; an empty one adds nothing.
    GuiRect unite(const GuiRect& other) const;
};

// Truncation toward zero into a pixel coordinate; a value that is not a
// number gives 0 and values beyond +-2^30 are held there (values come from
// anywhere: a host may set any float).
inline int32_t guiTruncate(double x) {
    if (!(x == x)) return 0;
    if (x > 1073741824.0) return 1073741824;
    if (x < -1073741824.0) return -1073741824;
    return int32_t(std::trunc(x));
}

// Red, green, blue and a fourth byte that is always 0.
struct GuiColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t unused = 0;

    bool operator==(const GuiColor&) const = default;
    // The surface's 32-bit pixel form: 0x00RRGGBB.
    constexpr uint32_t toPixel() const {
        return (uint32_t(red) << 16) | (uint32_t(green) << 8) | uint32_t(blue);
    }
    static constexpr GuiColor fromPixel(uint32_t pixel) {
        return GuiColor{uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel), 0};
    }
};

inline constexpr GuiColor kTransparentColorDefault{255, 255, 255, 0};
inline constexpr GuiColor kWhiteColor{255, 255, 255, 0};
inline constexpr GuiColor kGreyColor{127, 127, 127, 0};
inline constexpr GuiColor kRedColor{255, 0, 0, 0};
inline constexpr GuiColor kGreenColor{0, 255, 0, 0};
inline constexpr GuiColor kBlueColor{0, 0, 255, 0};
inline constexpr GuiColor kYellowColor{255, 255, 0, 0};
inline constexpr GuiColor kMagentaColor{255, 0, 255, 0};
inline constexpr GuiColor kCyanColor{0, 255, 255, 0};
inline constexpr GuiColor kBlackColor{0, 0, 0, 0};

// Mouse state: buttons and modifier keys as one bit set.
enum GuiMouseState : int32_t {
    kLButton = 1,
    kMButton = 2,
    kRButton = 4,
    kShift = 8,
    kControl = 16,
    kAlt = 32,
};

// The host's key record (same layout as the plug-in interface's): a
// character, a virtual key and modifier bits.
struct GuiKeyCode {
    int32_t character = 0;
    uint8_t virt = 0;
    uint8_t modifier = 0;
};

enum GuiVirtualKey : uint8_t {
    kVKeyBack = 1,
    kVKeyTab = 2,
    kVKeyReturn = 4,
    kVKeyEscape = 6,
    kVKeySpace = 7,
    kVKeyEnd = 9,
    kVKeyHome = 10,
    kVKeyLeft = 11,
    kVKeyUp = 12,
    kVKeyRight = 13,
    kVKeyDown = 14,
    kVKeyEnter = 19,
    kVKeyDelete = 22,
};

enum GuiKeyModifier : uint8_t {
    kModifierShift = 1,
    kModifierAlternate = 2,
    kModifierCommand = 4,
    kModifierControl = 8,
};

// The host's editor rectangle: four 16-bit fields in this order (the same
// layout as the plug-in interface's record, so an editor can hand it out).
struct GuiEditorRect {
    int16_t top = 0;
    int16_t left = 0;
    int16_t bottom = 0;
    int16_t right = 0;
};

}  // namespace morvel
