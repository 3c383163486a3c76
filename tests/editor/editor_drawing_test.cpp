// What the editor puts on screen, compared with the artwork files the module
// embeds: slider handles, knob dots and on/off images where a user expects them.
#include <fstream>
#include <iterator>
#include <map>

#include "tests/editor/editor_fixture.h"

namespace morvel::test {
namespace {

// A 24-bit uncompressed BMP as 0x00RRGGBB rows, top to bottom; empty when
// the file is missing or not of that kind.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

Image readBmp(int32_t number) {
    Image image;
    std::ifstream file(std::string(MORVEL_RESOURCES_DIR) + "/" + std::to_string(number) + ".bmp", std::ios::binary);
    const std::vector<unsigned char> d((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) { return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24; };
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M' || (u32(28) & 0xFFFF) != 24 || u32(30) != 0) return image;
    const int32_t width = int32_t(u32(18));
    const int32_t rawHeight = int32_t(u32(22));
    const int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    const size_t offset = u32(10);
    if (width <= 0 || offset + stride * size_t(height) > d.size()) return image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        const size_t row = offset + stride * size_t(rawHeight < 0 ? y : height - 1 - y);
        for (int32_t x = 0; x < width; ++x) {
            const unsigned char* p = &d[row + size_t(x) * 3];
            image.pixels[size_t(y) * size_t(width) + size_t(x)] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    return image;
}

class EditorDrawingTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        for (int32_t number : {10002, 10029, 10031}) {
            art[number] = readBmp(number);
            if (art[number].width == 0) GTEST_SKIP() << "artwork " << number << ".bmp is not in resources/ yet";
        }
    }
    // Does the screen at (left, top) show `image` rows [fromRow, fromRow + rows)?
    // With `key`, pixels of that colour in the image are not compared.
    ::testing::AssertionResult shows(const Image& image, int32_t left, int32_t top, int32_t fromRow, int32_t rows,
                                     int64_t key = -1) {
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < image.width; ++x) {
                const uint32_t expected = image.at(x, fromRow + y);
                if (int64_t(expected) == key) continue;
                const uint32_t seen = editor->pixel(left + x, top + y);
                if (seen != expected)
                    return ::testing::AssertionFailure()
                           << "at (" << left + x << ", " << top + y << ") " << std::hex << seen << " instead of " << expected;
            }
        return ::testing::AssertionSuccess();
    }
    void setAndRedraw(int32_t index, float value) {
        host->setParameter(index, value);
        editor->idle();
    }
    std::map<int32_t, Image> art;
};

TEST_F(EditorDrawingTest, VerticalSliderHandleTravelsFromTwoRowsToSixtySevenRowsBelowTheTop) {
    openEditor();
    const Image& handle = art[10002];
    struct Case {
        float value;
        int32_t rowsBelowTop;
    };
    for (const Case& c : {Case{1.0f, 2}, Case{0.0f, 67}, Case{0.5f, 33}}) {
        setAndRedraw(8, c.value);
        EXPECT_TRUE(shows(handle, kTWaveMix.left + 4, kTWaveMix.top + c.rowsBelowTop, 0, handle.height)) << c.value;
        setAndRedraw(10, c.value);
        EXPECT_TRUE(shows(handle, kAWaveMix.left + 4, kAWaveMix.top + c.rowsBelowTop, 0, handle.height)) << c.value;
    }
    // Horizontal: from 2 columns right of the left edge, 4 rows down for "Delay 1".
    setAndRedraw(56, 1.0f);
    EXPECT_TRUE(shows(handle, kDelay1.left + 66, kDelay1.top + 4, 0, handle.height));
    setAndRedraw(56, 0.0f);
    EXPECT_TRUE(shows(handle, kDelay1.left + 2, kDelay1.top + 4, 0, handle.height));
}

TEST_F(EditorDrawingTest, KnobDotSitsOnTheArcForTheValue) {
    openEditor();
    const Image& dot = art[10031];
    const int64_t magenta = 0xFF00FF;
    // Dot centre: trunc(10.5 + cos(a) x 6.5 + 0.5), trunc(10.5 - sin(a) x 6.5 + 0.5)
    // with a = 225 - 270 x value degrees; its top left one pixel up and left.
    struct Case {
        float value;
        int32_t x, y;
    };
    for (const Case& c : {Case{0.5f, 11, 4}, Case{0.0f, 6, 15}, Case{1.0f, 15, 15}, Case{0.25f, 4, 8}}) {
        setAndRedraw(80, c.value);
        EXPECT_TRUE(shows(dot, kReverbWet.left + c.x - 1, kReverbWet.top + c.y - 1, 0, dot.height, magenta)) << c.value;
    }
}

TEST_F(EditorDrawingTest, OnOffButtonShowsItsLowerImageWhenOn) {
    openEditor();
    const Image& buttons = art[10029];
    setAndRedraw(76, 1.0f);
    EXPECT_TRUE(shows(buttons, kReverbOn.left, kReverbOn.top, 8, 8));
    setAndRedraw(76, 0.0f);
    EXPECT_TRUE(shows(buttons, kReverbOn.left, kReverbOn.top, 0, 8));
    // A click redraws it at the next idle.
    editor->click(kReverbOn.left + 5, kReverbOn.top + 3);
    editor->idle();
    EXPECT_TRUE(shows(buttons, kReverbOn.left, kReverbOn.top, 8, 8));
}

}  // namespace
}  // namespace morvel::test
