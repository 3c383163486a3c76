// Parameter changes from the audio thread (host automation, MIDI controllers,
// learning) while the interface thread idles the open editor.
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "tests/editor/editor_fixture.h"

namespace morvel::test {
namespace {

constexpr int32_t kFrames = 64;

// One block of the audio thread's script: automation and controller moves on
// "Reverb Wet" (80), learning it onto controller 7 now and then.
void audioBlock(host::PluginHost& plugin, int32_t block, std::vector<float>& out) {
    if (block == 0) plugin.sendMidi({host::midiEvent(0, 0x90, 57, 100), host::midiEvent(3, 0x90, 64, 90)});
    switch (block % 8) {
    case 1: plugin.setParameter(80, 0.2f); break;
    case 2: plugin.setParameter(98, 1.0f); break;  // arm learning
    case 3: plugin.setParameter(80, 0.7f); break;  // touch: the learn target
    case 4: plugin.sendMidi({host::midiEvent(5, 0xB0, 7, 64)}); break;  // completes the learn
    case 6: plugin.sendMidi({host::midiEvent(9, 0xB0, 7, 127)}); break;  // the bound controller
    default: break;
    }
    float left[kFrames], right[kFrames];
    plugin.processReplacing(left, right, kFrames);
    out.insert(out.end(), left, left + kFrames);
    out.insert(out.end(), right, right + kFrames);
}

TEST_F(EditorTest, AudioThreadChangesReachTheOpenEditorIntact) {
    // Every text the value box may show while the script runs; both
    // instances go through the same steps so they start alike.
    std::set<std::string> allowed = {"", "MoveParam", "MoveCC"};
    auto prepare = [&allowed](host::PluginHost& plugin) {
        for (float v : {0.2f, 0.7f, 64 * 0.007874015718698502f, 1.0f}) {
            plugin.setParameter(80, v);
            allowed.insert(plugin.paramDisplay(80));
        }
        for (float v : {1.0f, 0.0f}) {
            plugin.setParameter(98, v);
            allowed.insert(plugin.paramDisplay(98));
        }
        allowed.insert(plugin.paramDisplay(81));
        plugin.dispatch(effSetProgram, 0, 0);
    };
    auto reference = load();
    prepare(*reference);
    prepare(*host);
    openEditor();

    std::atomic<bool> done{false};
    std::vector<float> rendered;
    int32_t blocks = 0;
    std::thread audio([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) audioBlock(*host, blocks++, rendered);
        done = true;
    });
    int32_t passes = 0;
    std::set<std::string> seen;
    while (!done) {
        editor->idle();
        const std::string text = editor->valueBoxText();
        seen.insert(text);
        EXPECT_EQ(allowed.count(text), 1u) << "torn or unexpected value box text \"" << text << "\"";
        ++passes;
        if (::testing::Test::HasFailure()) break;
    }
    audio.join();
    EXPECT_GT(passes, 100);
    EXPECT_GE(seen.size(), 3u) << "the box followed the changes";
    // Once the audio thread is quiet, the next idle shows its last change.
    editor->idle();
    EXPECT_FLOAT_EQ(editor->controlValue(80), host->getParameter(80));
    EXPECT_FLOAT_EQ(editor->controlValue(98), host->getParameter(98));

    std::vector<float> expected;
    for (int32_t block = 0; block < blocks; ++block) audioBlock(*reference, block, expected);
    ASSERT_EQ(rendered.size(), expected.size());
    EXPECT_TRUE(rendered == expected) << "the open editor changed the output";
    float peak = 0.0f;
    for (float s : rendered) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.0f) << "the script plays notes";
}

}  // namespace
}  // namespace morvel::test
