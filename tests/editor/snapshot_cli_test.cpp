// build/morvel-snapshot run as a user would: a PNG of the whole window, or a
// message, a non-zero status and no file.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace morvel::test {
namespace {

namespace fs = std::filesystem;

// Spawns the snapshot tool with the plugin module path placed before the test's own arguments and
// its stderr sent to /dev/null, so the expected error messages stay out of the test log. Returns
// the exit status: -1 if the spawn or the wait failed, and 1000 plus the signal number when the
// tool was killed, so a crash can never equal an expected status of 0, 2 or 4.
int runSnapshot(std::vector<std::string> args) {
    args.insert(args.begin(), {MORVEL_SNAPSHOT_PATH, "--plugin", MORVEL_MODULE_PATH});
    std::vector<char*> argv;
    // argv points into the strings held by args, so args must stay alive and unchanged until
    // posix_spawn returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, MORVEL_SNAPSHOT_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Width and height from the PNG header, 0 x 0 when it is not a PNG.
std::pair<uint32_t, uint32_t> pngSize(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> d((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes cover the 8-byte signature and the IHDR chunk's length and type, then the width at
    // offset 16 and the height at 20, both big-endian.
    if (d.size() < 24 || !std::equal(signature, signature + 8, d.begin())) return {0, 0};
    auto be = [&](size_t at) { return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3]; };
    return {be(16), be(20)};
}

TEST(SnapshotCli, WritesTheWholeWindowOrFailsWithoutAFile) {
    // The process id keeps concurrent runs of the test from sharing one output file.
    const fs::path dir = fs::temp_directory_path() / ("morvel-snapshot-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string png = (dir / "editor.png").string();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* what;
    };
    const Case cases[] = {
        {{"-o", png}, 0, "defaults"},
        {{"-o", png, "--program", "5", "--set", "Reverb Wet=0.8", "--set", "Midi Learn=1"}, 0, "program and settings"},
        {{"-o", png, "--set", "No Such Knob=0.5"}, 2, "unknown parameter"},
        {{"-o", png, "--program", "65"}, 2, "program out of range"},
        {{"--bogus"}, 2, "unknown option"},
        {{}, 2, "no output"},
        {{"-o", (dir / "missing" / "editor.png").string()}, 4, "unwritable output"},
    };
    for (const Case& c : cases) {
        // Removing the file first means a PNG left by an earlier passing case can neither satisfy
        // this case's size check nor break a failing case's no-file check.
        fs::remove(png);
        EXPECT_EQ(runSnapshot(c.args), c.exitCode) << c.what;
        if (c.exitCode == 0) {
            const auto size = pngSize(png);
            EXPECT_EQ(size.first, 384u) << c.what;
            EXPECT_EQ(size.second, 410u) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(png)) << c.what;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace morvel::test
