// morvel-snapshot: a picture of the plug-in's editor without a display. Loads
// the module as a host does, opens its editor on the headless surface (the
// module's test hook), applies the settings and writes the whole window as PNG.
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/editor_driver.h"
#include "host/plugin_host.h"
#include "tools/plugin_control.h"

namespace {

// Exit codes: 0 on success, and these separate bad arguments, plug-in trouble and a PNG that
// cannot be written.
constexpr int kExitUsage = 2;
constexpr int kExitPlugin = 3;
constexpr int kExitOutput = 4;

// Printed to stdout for --help.
void usage(FILE* out) {
    std::fputs(
        "Usage: morvel-snapshot [options] -o FILE.png\n"
        "Writes a PNG of the editor window (384 x 410) as it shows the chosen settings.\n"
        "\n"
        "  -o, --output FILE     the PNG to write (required)\n"
        "  --program P           program number 1..64 or factory title (default: 1)\n"
        "  --set \"Name=value\"    set a parameter (repeatable; name or index, value 0..1\n"
        "                        or in the parameter's unit where it has one)\n"
        "  --plugin PATH         the module (default: ZarnMorvel.so beside this program)\n"
        "  -h, --help            this text\n",
        out);
}

// Prints the message, adds the help hint only for usage errors, and returns the code so main can
// return it directly.
int fail(int code, const std::string& message) {
    std::fprintf(stderr, "morvel-snapshot: %s\n", message.c_str());
    if (code == kExitUsage) std::fprintf(stderr, "Try 'morvel-snapshot --help'.\n");
    return code;
}

// Only the module beside the executable is tried; if /proc/self/exe cannot be read, the bare name
// is returned.
std::string defaultPluginPath() {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "ZarnMorvel.so";
    std::string path(self, static_cast<size_t>(length));
    const size_t slash = path.find_last_of('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/ZarnMorvel.so";
}

// 8-bit RGB PNG through libpng. False (and no file left behind) on failure.
bool writePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height, std::string& error) {
    // The file is opened before libpng is set up, so an open failure can be reported with errno.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // With no error callbacks, a libpng error ends in a longjmp back to the setjmp below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Three bytes per pixel, one row at a time, reused for every row.
    std::vector<png_byte> row(size_t(width) * 3);
    bool ok = png != nullptr && info != nullptr;
    // setjmp returns 0 when first set; it returns nonzero after a libpng error, which leads to the
    // else branch and ok = false.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                // Pixels are read as 0xRRGGBB in the low 24 bits and the top byte is dropped:
                // 0xFF336699 becomes 0x33, 0x66, 0x99.
                const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
                row[size_t(x) * 3] = png_byte(p >> 16);
                row[size_t(x) * 3 + 1] = png_byte(p >> 8);
                row[size_t(x) * 3 + 2] = png_byte(p);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    // A struct that was never created is passed as null.
    png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
    // A failing fclose also counts as failure, since buffered data may not have reached the file.
    if (std::fclose(file) != 0) ok = false;
    if (!ok) {
        error = "cannot write " + path;
        // A failed write leaves no partial PNG behind.
        std::remove(path.c_str());
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output;
    std::string program;
    std::string pluginPath;
    std::vector<std::string> settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value, advancing i past it; false when the
        // option is last.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            return 0;
        }
        std::string text;
        // An option missing its value falls through to the error below; a repeated -o, --program
        // or --plugin keeps the last value, while --set collects every value in order.
        if ((arg == "-o" || arg == "--output") && value(text))
            output = text;
        else if (arg == "--program" && value(text))
            program = text;
        else if (arg == "--plugin" && value(text))
            pluginPath = text;
        else if (arg == "--set" && value(text))
            settings.push_back(text);
        else
            return fail(kExitUsage, "unknown option or missing value: " + arg);
    }
    if (output.empty()) return fail(kExitUsage, "no output file (-o FILE.png)");
    if (pluginPath.empty()) pluginPath = defaultPluginPath();

    std::string error;
    auto plugin = morvel::host::PluginHost::load(pluginPath, error);
    if (!plugin) return fail(kExitPlugin, error);
    // A fixed rate and block size are enough because nothing is rendered.
    plugin->start(44100.0f, 512);
    if (!program.empty()) {
        int32_t index = 0;
        if (!morvel::render::findProgram(*plugin, program, index, error)) return fail(kExitUsage, error);
        // The program is chosen before the editor opens, so the editor first appears with it.
        plugin->dispatch(effSetProgram, 0, index);
    }
    morvel::host::EditorDriver editor(*plugin);
    if (!editor.valid()) return fail(kExitPlugin, pluginPath + " offers no editor to draw headlessly");
    if (editor.open() != 1) return fail(kExitPlugin, "the editor did not open");
    // Settings are applied after the editor is open, and idle() runs before the pixels are read.
    for (const std::string& setting : settings)
        if (!morvel::render::applySetting(*plugin, setting, error)) return fail(kExitUsage, error);
    editor.idle();
    // The pixels are read before close, while the editor is still open.
    const bool written = writePng(output, editor.pixels(), editor.width(), editor.height(), error);
    editor.close();
    if (!written) return fail(kExitOutput, error);
    return 0;
}
