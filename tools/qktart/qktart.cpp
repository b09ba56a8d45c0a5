// qktart TABLE.tsv PALETTE.txt OUTDIR: draws every picture of the pictures table as SVG
// (OUTDIR/svg/NAME.svg), renders them all with rsvg-convert, maps them to the shared colour
// table without dithering and writes each as an 8-bit BMP (OUTDIR/NAME). A picture whose
// rendering does not have the table's size stops the build.
#include "tools/qktart/art_pictures.h"
#include "tools/qktart/art_raster.h"
#include "tools/tool_args.h"
#include "tools/tool_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;
// The process environment, handed to each spawned rsvg-convert so it runs with this tool's
// environment.
extern char** environ;

namespace {

// run checks that this entry holds #FF00FF, and a masked picture must have it at its top-left
// pixel.
constexpr int kKeyEntry = 6; // the colour table's reserved row, see palette.txt
constexpr int kRenderers = 3; // rsvg-convert runs at once

// Rows are whitespace-separated: name, width, height, flags and comma-separated area ids. Blank
// lines, # comments and a header starting "name\t" are skipped. Example: "x.bmp 32 24 masked 1,4"
// gives masked, no_black false and areas {1, 4}; an areas field of "-" means none. A short row
// fails the read, and std::stoi throws on a non-numeric id.
bool table_read(const std::string& path, std::vector<PictureSpec>& specs, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("name\t", 0) == 0)
            continue;
        std::istringstream fields(line);
        PictureSpec pic;
        std::string flags, areas;
        if (!(fields >> pic.name >> pic.width >> pic.height >> flags >> areas)) {
            error = path + ": bad row: " + line;
            return false;
        }
        // Flags are matched as substrings, so any separator between them works.
        pic.masked = flags.find("masked") != std::string::npos;
        pic.no_black = flags.find("noblack") != std::string::npos;
        std::istringstream ids(areas == "-" ? "" : areas);
        for (std::string id; std::getline(ids, id, ',');)
            pic.areas.push_back(std::stoi(id));
        specs.push_back(std::move(pic));
    }
    return true;
}

// Starts rsvg-convert, looked up through PATH, without waiting for it; -1 when it cannot be
// spawned. The const_cast only fits the C signature.
pid_t render_start(const fs::path& svg, const fs::path& png)
{
    std::string in = svg.string(), out = png.string();
    const char* argv[] = { "rsvg-convert", "-o", out.c_str(), in.c_str(), nullptr };
    pid_t pid = 0;
    if (posix_spawnp(&pid, "rsvg-convert", nullptr, nullptr, const_cast<char**>(argv), environ)
        != 0)
        return -1;
    return pid;
}

// True only when the child was spawned, reaped and exited normally with status 0.
bool render_wait(pid_t pid)
{
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)
        && WEXITSTATUS(status) == 0;
}

// Renders every picture, a few at a time; false with the first picture that failed.
bool render_all(const std::vector<PictureSpec>& specs, const fs::path& out, std::string& error)
{
    // Children are kept in start order; finish_one always waits for the oldest, not for whichever
    // ends first.
    std::vector<std::pair<pid_t, std::string>> running;
    bool ok = true;
    auto finish_one = [&] {
        // Only the first failure is reported, but every child is still waited for, so none is left
        // unreaped.
        if (!render_wait(running.front().first) && ok) {
            error = "rsvg-convert failed on " + running.front().second;
            ok = false;
        }
        running.erase(running.begin());
    };
    for (const PictureSpec& pic : specs) {
        // At most kRenderers run at once: with five pictures A to E, D waits on A, E waits on B,
        // and the loop below waits on C, D and E.
        if (running.size() == kRenderers)
            finish_one();
        pid_t pid
            = render_start(out / "svg" / (pic.name + ".svg"), out / "png" / (pic.name + ".png"));
        if (pid < 0) {
            error = "cannot run rsvg-convert (Debian: librsvg2-bin)";
            ok = false;
            // A failed spawn stops new starts; children already running are still waited for
            // below.
            break;
        }
        running.emplace_back(pid, pic.name);
    }
    while (!running.empty())
        finish_one();
    return ok;
}

// Turns one rendered PNG into its BMP. The size must match the table row, and the pixels are
// mapped to colour indexes under the picture's rules. A masked picture must have the key index in
// its first, top-left pixel.
bool picture_finish(
    const PictureSpec& pic, const ColourTable& table, const fs::path& out, std::string& error)
{
    Rgba image;
    if (!png_read_rgba((out / "png" / (pic.name + ".png")).string(), image, error))
        return false;
    if (image.width != pic.width || image.height != pic.height) {
        error = pic.name + ": rendered " + std::to_string(image.width) + "x"
            + std::to_string(image.height);
        return false;
    }
    MapRules rules;
    rules.key = kKeyEntry;
    rules.masked = pic.masked;
    rules.no_black = pic.no_black;
    std::vector<uint8_t> indexes = map_to_table(image, table, rules);
    if (pic.masked && indexes[0] != kKeyEntry) {
        error = pic.name + ": the top-left pixel must be see-through";
        return false;
    }
    // The BMP is written as OUTDIR/NAME, with the name exactly as the table gives it.
    if (!tool_write_replacing(out / pic.name, bmp_8bit(pic.width, pic.height, indexes, table))) {
        error = "cannot write " + (out / pic.name).string();
        return false;
    }
    return true;
}

// Both inputs are read and the key row checked before anything is written. All SVGs are written
// before rendering, and all PNGs are rendered before any BMP is made, so a failed render writes no
// BMP.
bool run(const std::string& table_path, const std::string& palette_path, const fs::path& out,
    std::string& error)
{
    std::vector<PictureSpec> specs;
    ColourTable table {};
    if (!table_read(table_path, specs, error) || !colour_table_read(palette_path, table, error))
        return false;
    if (table[kKeyEntry] != 0xFF00FF) {
        error = palette_path + ": row 6 is the key colour #FF00FF";
        return false;
    }
    fs::create_directories(out / "svg");
    fs::create_directories(out / "png");
    for (const PictureSpec& pic : specs) {
        Svg svg;
        if (!picture_draw(pic, svg)) {
            error = pic.name + ": no drawing of that name";
            return false;
        }
        std::string document = svg_document(pic.width, pic.height, svg);
        if (!tool_write_replacing(
                out / "svg" / (pic.name + ".svg"), { document.begin(), document.end() })) {
            error = "cannot write the SVG of " + pic.name;
            return false;
        }
    }
    if (!render_all(specs, out, error))
        return false;
    for (const PictureSpec& pic : specs) {
        if (!picture_finish(pic, table, out, error))
            return false;
    }
    return true;
}

const char kUsage[] = "usage: qktart TABLE.tsv PALETTE.txt OUTDIR\n";

} // namespace

int main(int argc, char** argv)
{
    ToolArgs args = tool_parse_args(argc, argv, {}, {});
    if (args.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!args.error.empty() || args.files.size() != 3) {
        // An argument error is printed before the usage; a wrong file count shows the usage alone.
        if (!args.error.empty())
            std::fprintf(stderr, "qktart: %s\n", args.error.c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string error;
    if (!run(args.files[0], args.files[1], args.files[2], error)) {
        std::fprintf(stderr, "qktart: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
