// Every factory program must speak: audible, finite, and a voice of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "tests/plugin/plugin_fixture.h"

namespace morvel::testsupport {
namespace {

TEST(FactoryBank, EveryProgramSoundsStaysFiniteAndIsItsOwnSound) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    const int64_t frames = 44100 * 3;  // slow pads get time to speak
    std::vector<Stereo> renders;
    for (int32_t p = 0; p < 64; ++p) {
        plugin->dispatch(effSetProgram, 0, p);
        const Stereo out = render(*plugin, frames, 512, phrase());
        const std::string name = plugin->programName();
        EXPECT_TRUE(out.allFinite()) << name;
        // -60 dBFS: clearly audible, not just numerical residue.
        EXPECT_GT(out.peak(), 0.001f) << name;
        EXPECT_LE(out.peak(), 1.0f) << name;
        renders.push_back(out);
    }
    for (size_t a = 0; a < renders.size(); ++a)
        for (size_t b = a + 1; b < renders.size(); ++b)
            EXPECT_FALSE(renders[a].bitIdentical(renders[b])) << "programs " << a + 1 << " and " << b + 1;
}

}  // namespace
}  // namespace morvel::testsupport
