// The editor's window as data: every control in the order the frame creates
// and draws it, with its rectangle, artwork and slider geometry. open() walks
// this table; nothing else knows where a control sits.
#pragma once

#include <array>
#include <cstdint>

#include "params/param_id.h"
#include "toolkit/gui_types.h"

namespace morvel {

enum class ControlKind : uint8_t {
    ValueBox,  // GuiTextEdit, the value box
    VSlider,   // SynthVSlider
    HSlider,   // SynthHSlider
    Knob,      // SynthKnob
    OnOff,     // GuiOnOffButton
    Kick,      // GuiKickButton
};

// Tags of the three controls that drive editor functions, not parameters.
constexpr int32_t kValueBoxTag = 103;
constexpr int32_t kPolyphonyUpTag = 105;
constexpr int32_t kPolyphonyDownTag = 106;

// Artwork resource numbers shared by several controls.
constexpr int32_t kBackgroundBitmap = 10001;
constexpr int32_t kSliderHandleBitmap = 10002;
constexpr int32_t kOnOffBitmap = 10029;
constexpr int32_t kKnobBitmap = 10030;
constexpr int32_t kKnobHandleBitmap = 10031;
constexpr int32_t kVolumeSliderBitmap = 10034;
constexpr int32_t kLearnButtonBitmap = 10035;
constexpr int32_t kPolyphonyUpBitmap = 10038;
constexpr int32_t kPolyphonyDownBitmap = 10039;
constexpr std::array<int32_t, 9> kSharedBitmaps = {
    kBackgroundBitmap, kSliderHandleBitmap, kOnOffBitmap,       kKnobBitmap,          kKnobHandleBitmap,
    kVolumeSliderBitmap, kLearnButtonBitmap, kPolyphonyUpBitmap, kPolyphonyDownBitmap,
};

constexpr int32_t kEditorWidth = 384;
constexpr int32_t kEditorHeight = 410;
// A knob's handle dot sits this far inside its rim.
constexpr int32_t kKnobInset = 4;
// Height of one image of the polyphony buttons (released above, pressed below).
constexpr int32_t kKickImageHeight = 9;

struct LayoutRow {
    int32_t tag;
    ControlKind kind;
    GuiRect rect;  // left, top, right, bottom (right and bottom exclusive)
    int32_t bitmap;  // the control's background; 0 for none
    // Sliders only: the handle's travel in frame coordinates along the slider
    // (y for vertical, x for horizontal) and its offset inside the control.
    int32_t travelMin;
    int32_t travelMax;
    GuiPoint handleOffset;
};

// 56 rows: the value box, then the 55 controls, in creation (and drawing)
// order. Columns: tag, kind, rectangle, background bitmap (0: none), slider
// travel min..max, slider handle offset.
inline constexpr std::array<LayoutRow, 56> kLayout = {{
    {103, ControlKind::ValueBox, {318, 393, 368, 403},     0,   0,   0, {0, 0}},
    {  8, ControlKind::VSlider, {  8,  34,  31, 116}, 10003,  36, 103, {4, 0}},
    {  0, ControlKind::VSlider, { 38,  34,  61, 116}, 10004,  36, 103, {4, 0}},
    {  2, ControlKind::VSlider, { 62,  34,  85, 116}, 10005,  36, 103, {4, 0}},
    { 20, ControlKind::VSlider, { 92,  34, 115, 116}, 10006,  36, 103, {4, 0}},
    { 22, ControlKind::VSlider, {116,  34, 139, 116}, 10007,  36, 103, {4, 0}},
    { 24, ControlKind::VSlider, {140,  34, 163, 116}, 10008,  36, 103, {4, 0}},
    { 32, ControlKind::VSlider, {170,  34, 193, 116}, 10009,  36, 103, {4, 0}},
    { 36, ControlKind::VSlider, {194,  34, 217, 116}, 10011,  36, 103, {4, 0}},
    { 38, ControlKind::VSlider, {218,  34, 241, 116}, 10012,  36, 103, {4, 0}},
    { 34, ControlKind::VSlider, {242,  34, 265, 116}, 10010,  36, 103, {4, 0}},
    { 10, ControlKind::VSlider, {  8, 161,  31, 243}, 10013, 163, 230, {4, 0}},
    {  4, ControlKind::VSlider, { 38, 161,  61, 243}, 10014, 163, 230, {4, 0}},
    {  6, ControlKind::VSlider, { 62, 161,  85, 243}, 10015, 163, 230, {4, 0}},
    { 26, ControlKind::VSlider, { 92, 161, 115, 243}, 10016, 163, 230, {4, 0}},
    { 28, ControlKind::VSlider, {116, 161, 139, 243}, 10017, 163, 230, {4, 0}},
    { 30, ControlKind::VSlider, {140, 161, 163, 243}, 10018, 163, 230, {4, 0}},
    { 40, ControlKind::VSlider, {170, 161, 193, 243}, 10019, 163, 230, {4, 0}},
    { 44, ControlKind::VSlider, {194, 161, 217, 243}, 10020, 163, 230, {4, 0}},
    { 46, ControlKind::VSlider, {218, 161, 241, 243}, 10021, 163, 230, {4, 0}},
    { 42, ControlKind::VSlider, {242, 161, 265, 243}, 10022, 163, 230, {4, 0}},
    { 12, ControlKind::VSlider, {272, 161, 295, 243}, 10023, 163, 230, {4, 0}},
    { 14, ControlKind::VSlider, {296, 161, 319, 243}, 10024, 163, 230, {4, 0}},
    { 16, ControlKind::VSlider, {326, 161, 349, 243}, 10036, 163, 230, {4, 0}},
    { 18, ControlKind::VSlider, {350, 161, 373, 243}, 10037, 163, 230, {4, 0}},
    { 96, ControlKind::OnOff,   {261, 150, 280, 158}, 10029,   0,   0, {0, 0}},
    { 48, ControlKind::VSlider, {281,  34, 304, 116}, 10025,  36, 103, {4, 0}},
    { 50, ControlKind::VSlider, {305,  34, 328, 116}, 10026,  36, 103, {4, 0}},
    { 52, ControlKind::VSlider, {329,  34, 352, 116}, 10027,  36, 103, {4, 0}},
    { 54, ControlKind::VSlider, {353,  34, 376, 116}, 10028,  36, 103, {4, 0}},
    { 56, ControlKind::HSlider, { 18, 296, 100, 319}, 10032,  20,  86, {0, 4}},
    { 58, ControlKind::Knob,    {111, 297, 132, 318}, 10030,   0,   0, {0, 0}},
    { 60, ControlKind::HSlider, { 18, 322, 100, 345}, 10033,  20,  86, {0, 4}},
    { 62, ControlKind::Knob,    {111, 322, 132, 343}, 10030,   0,   0, {0, 0}},
    { 64, ControlKind::OnOff,   {160, 353, 179, 361}, 10029,   0,   0, {0, 0}},
    { 66, ControlKind::Knob,    {182, 287, 203, 308}, 10030,   0,   0, {0, 0}},
    { 70, ControlKind::Knob,    {211, 287, 232, 308}, 10030,   0,   0, {0, 0}},
    { 68, ControlKind::Knob,    {167, 312, 188, 333}, 10030,   0,   0, {0, 0}},
    { 74, ControlKind::Knob,    {226, 312, 247, 333}, 10030,   0,   0, {0, 0}},
    { 99, ControlKind::OnOff,   {160, 338, 179, 346}, 10029,   0,   0, {0, 0}},
    { 84, ControlKind::OnOff,   {258, 353, 277, 361}, 10029,   0,   0, {0, 0}},
    { 86, ControlKind::Knob,    {276, 322, 297, 343}, 10030,   0,   0, {0, 0}},
    { 88, ControlKind::Knob,    {276, 297, 297, 318}, 10030,   0,   0, {0, 0}},
    { 76, ControlKind::OnOff,   {314, 353, 333, 361}, 10029,   0,   0, {0, 0}},
    { 78, ControlKind::Knob,    {329, 297, 350, 318}, 10030,   0,   0, {0, 0}},
    { 80, ControlKind::Knob,    {349, 322, 370, 343}, 10030,   0,   0, {0, 0}},
    { 82, ControlKind::Knob,    {310, 322, 331, 343}, 10030,   0,   0, {0, 0}},
    { 90, ControlKind::HSlider, {190, 374, 273, 391}, 10040, 192, 258, {0, 2}},
    {101, ControlKind::HSlider, { 56, 392, 139, 409}, 10034,  58, 124, {0, 2}},
    { 92, ControlKind::HSlider, { 56, 374, 139, 391}, 10034,  58, 124, {0, 2}},
    { 98, ControlKind::OnOff,   {289, 378, 308, 386}, 10035,   0,   0, {0, 0}},
    { 94, ControlKind::OnOff,   {148, 394, 167, 402}, 10035,   0,   0, {0, 0}},
    {105, ControlKind::Kick,    {274, 395, 283, 404}, 10038,   0,   0, {0, 0}},
    {106, ControlKind::Kick,    {283, 395, 292, 404}, 10039,   0,   0, {0, 0}},
    {107, ControlKind::OnOff,   { 61,  23,  80,  31}, 10029,   0,   0, {0, 0}},
    {108, ControlKind::OnOff,   { 69, 150,  88, 158}, 10029,   0,   0, {0, 0}},
}};

// The row of a tag, or null when no control carries it.
const LayoutRow* layoutRowForTag(int32_t tag);

}  // namespace morvel
