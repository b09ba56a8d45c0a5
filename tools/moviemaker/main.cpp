// moviemaker OUTPUT [--scene code|orbits] [--size WxH] [--frames N] [--rate FPS]
//           [--tone HZ|none] [--key-every K]
#include "tools/moviemaker/moviemaker.h"
#include "tools/tool_args.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Printed to stdout for --help and to stderr after any error.
const char* kUsage = "usage: moviemaker OUTPUT [--scene code|orbits] [--size WxH] [--frames N] "
                     "[--rate FPS] [--tone HZ|none] [--key-every K]\n";

// Accepts only a complete decimal number in [low, high]. For example, "640" with 1..4096 gives
// 640, while "", "12x" or "5000" fail and leave out as it was.
bool number(const std::string& text, int low, int high, int& out)
{
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || value < low || value > high)
        return false;
    out = int(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    ToolArgs args = tool_parse_args(
        argc, argv, { "--scene", "--size", "--frames", "--rate", "--tone", "--key-every" }, {});
    if (args.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    MovieMakerSpec settings;
    // Exactly one OUTPUT is required. Each option check is written as ok && so that the first
    // failure sticks.
    bool ok = args.error.empty() && args.files.size() == 1;
    if (ok) {
        settings.output = args.files[0];
        for (const auto& [option, value] : args.values) {
            if (option == "--scene") {
                // The scene is stored even when invalid; ok then stops the run before
                // moviemaker_make.
                ok = ok && (value == "code" || value == "orbits");
                settings.scene = value;
            } else if (option == "--size") {
                // "640x480" splits at the first 'x' into width 640 and height 480. Text with no
                // 'x', such as "640", fails.
                size_t x = value.find('x');
                ok = ok && x != std::string::npos
                    && number(value.substr(0, x), 1, 4096, settings.width)
                    && number(value.substr(x + 1), 1, 4096, settings.height);
            } else if (option == "--frames") {
                ok = ok && number(value, 1, 100000, settings.frames);
            } else if (option == "--rate") {
                ok = ok && number(value, 1, 120, settings.rate);
            } else if (option == "--tone") {
                // tone is zeroed first, so "none" leaves it at 0.
                settings.tone = 0;
                ok = ok && (value == "none" || number(value, 1, 11000, settings.tone));
            } else if (option == "--key-every") {
                ok = ok && number(value, 1, 100000, settings.key_every);
            }
        }
    }
    if (!ok) {
        if (!args.error.empty())
            std::fprintf(stderr, "moviemaker: %s\n", args.error.c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string error;
    if (!moviemaker_make(settings, error)) {
        // An empty error message falls back to "cannot write OUTPUT".
        std::fprintf(stderr, "moviemaker: %s\n",
            error.empty() ? ("cannot write " + settings.output).c_str() : error.c_str());
        return 1;
    }
    return 0;
}
