// End-to-end: svrun32 shows icon objects of lines, rectangles and ovals described in a file
// (STORVEL_TEST_STAGE) in its presentation window, and the headless screenshot of its client
// area equals the same shapes drawn straight through the GDI in layer order.
#include "runtime/display/draw/gdi_draw.h"
#include "tests/platform/gdi_test_support.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// One shape of an icon, written by stage_file and drawn by draw_expected; kind picks both the text
// keyword and the GDI primitive, and the shape list is drawn in its listed order.
struct StageShape {
    const char* kind; // "rect", "oval" or "line"
    // Because a line's rect holds two endpoints rather than corners, right or bottom may be the
    // smaller value: { 160, 180, 300, 60 } runs from (160, 180) up to (300, 60).
    Rect rect; // a line runs from (left, top) to (right, bottom)
    int64_t fill; // 0xRRGGBB, -1 off (lines have none)
    // The outline or line colour, in the same encoding as fill: a negative value turns the line
    // off.
    int64_t line;
    // Pen width, copied to both line_width and line_height of the style.
    int pen;
    // Written to the stage text only for lines; draw_expected narrows it to uint8_t.
    int arrows;
};

// One "icon" record of the stage text. Its shapes follow it in list order, and a later shape draws
// over an earlier one within the icon.
struct StageIcon {
    uint32_t node;
    int32_t layer;
    // Written out as given; the test pairs planes with layers as its own comment describes.
    int planes;
    std::vector<StageShape> shapes;
};

// Six upper-case hex digits, or "-" for a negative value: 0x800080 becomes "800080" and -1 becomes
// "-".
std::string colour_text(int64_t rgb)
{
    if (rgb < 0)
        return "-";
    // Room for six digits and the terminator, so only values up to 0xFFFFFF fit whole.
    char text[8];
    std::snprintf(text, sizeof text, "%06X", unsigned(rgb));
    return text;
}

// Builds the text that STORVEL_TEST_STAGE points at: a comment, then size, background, and one
// "icon node layer planes" line per icon, each followed by one line per shape. A rect or oval
// becomes "kind l t r b fill line pen", and a line becomes "line x1 y1 x2 y2 colour pen arrows"
// with no fill field. For example, node 3's rect becomes "rect 150 20 290 110 FFFF00 000000 1".
std::string stage_file(
    int width, int height, uint32_t background, const std::vector<StageIcon>& icons)
{
    std::string text = "# made by the test\nsize " + std::to_string(width) + " "
        + std::to_string(height) + "\nbackground " + colour_text(background) + "\n";
    for (const StageIcon& icon : icons) {
        text += "icon " + std::to_string(icon.node) + " " + std::to_string(icon.layer) + " "
            + std::to_string(icon.planes) + "\n";
        for (const StageShape& s : icon.shapes) {
            std::string corners = std::to_string(s.rect.left) + " " + std::to_string(s.rect.top)
                + " " + std::to_string(s.rect.right) + " " + std::to_string(s.rect.bottom);
            if (std::string(s.kind) == "line")
                text += "line " + corners + " " + colour_text(s.line) + " " + std::to_string(s.pen)
                    + " " + std::to_string(s.arrows) + "\n";
            else
                text += std::string(s.kind) + " " + corners + " " + colour_text(s.fill) + " "
                    + colour_text(s.line) + " " + std::to_string(s.pen) + "\n";
        }
    }
    return text;
}

// Passes the 0xRRGGBB value through gditest::ref to get the colour value the style fields and draw
// calls take.
uint32_t colorref(int64_t rgb) { return gditest::ref(uint32_t(rgb)); }

// The shapes drawn through the primitives, back to front: by layer, the later of equal ones
// in front.
void draw_expected(gditest::Canvas& canvas, int width, int height, uint32_t background,
    std::vector<StageIcon> icons)
{
    // The whole canvas is painted with the background first, so pixels that no shape touches are
    // compared against the background the stage text names.
    plat::GdiObject brush = plat::create_solid_brush(colorref(background));
    plat::fill_rect(canvas.dc, Rect { 0, 0, width, height }, brush);
    plat::delete_object(brush);
    // The vector arrives by value, so this sort leaves the caller's list alone. Because the sort
    // is stable and keys on layer only, equal layers keep their list order. For the test's icons
    // that gives node 1 (layer 0), then node 3 and node 2 (both layer 5, in that order, so node 2
    // is in front), then node 4 (layer 9).
    std::stable_sort(icons.begin(), icons.end(),
        [](const StageIcon& a, const StageIcon& b) { return a.layer < b.layer; });
    for (const StageIcon& icon : icons)
        for (const StageShape& s : icon.shapes) {
            // Each shape starts from a freshly initialised style, so only fill, line, pen and
            // arrows differ from gdi_style_init's defaults.
            DrawStyle style;
            gdi_style_init(&style);
            style.fill_on = s.fill >= 0;
            // When the fill is off the colour is 0; fill_on alone decides whether it draws.
            style.fill_color = s.fill >= 0 ? colorref(s.fill) : 0;
            style.line_on = s.line >= 0;
            style.line_color = s.line >= 0 ? colorref(s.line) : 0;
            style.line_width = style.line_height = int16_t(s.pen);
            style.arrows = uint8_t(s.arrows);
            const Rect& r = s.rect;
            std::string kind = s.kind;
            if (kind == "line")
                gdi_draw_line(
                    canvas.dc, &style, r.left, r.top, r.right, r.bottom, colorref(background));
            else if (kind == "rect")
                gdi_draw_rect(
                    canvas.dc, &style, r.left, r.top, r.right, r.bottom, colorref(background));
            else
                gdi_draw_ellipse(
                    canvas.dc, &style, r.left, r.top, r.right, r.bottom, colorref(background));
        }
}

// make_piece must run before run, because run hands piece.v5r to svrun32; both work in the one
// scratch folder.
class StageRun : public gditest::GdiTest {
protected:
    ScratchFolder scratch { "svrun32-stage" };
    // Declared after scratch, so it is bound only once scratch is constructed.
    const std::string& folder = scratch.path();

    void make_piece()
    {
        PieceDescription piece;
        std::string error;
        std::vector<uint8_t> bytes;
        // The piece holds just one map icon; every shape on screen comes from the stage text.
        ASSERT_TRUE(pm_parse("kind PCRS\nicon map \"Top\"\n", folder, piece, error)) << error;
        ASSERT_TRUE(pm_make(piece, bytes, error)) << error;
        std::ofstream(folder + "/piece.v5r", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    HeadlessRun run(const std::string& stage_text)
    {
        std::ofstream(folder + "/stage.txt") << stage_text;
        // STORVEL_WINDOWS_DIR points svrun32 here, so the folder must exist before the run starts.
        std::filesystem::create_directory(folder + "/windows");
        // The script waits 300 ms, saves a screenshot as stage.png in the folder, and quits.
        return run_headless(SVRUN32_PATH, folder, "wait 300\nshot stage.png\nquit\n",
            { folder + "/piece.v5r" },
            { "STORVEL_TEST_STAGE=" + folder + "/stage.txt",
                "STORVEL_WINDOWS_DIR=" + folder + "/windows" });
    }
};

TEST_F(StageRun, TheRefreshPaintsWhatTheShapesDrawInLayerOrder)
{
    // An empty path means the scratch folder could not be made.
    ASSERT_FALSE(folder.empty());
    make_piece();
    constexpr int kWidth = 320;
    constexpr int kHeight = 200;
    constexpr uint32_t kBackground = 0xF0E8D0;
    // Listed out of layer order on purpose. The planes follow the layers as the executors give
    // them (0 the bottom, above 0 the middle, the screen plane in front of both).
    const std::vector<StageIcon> icons = {
        { 3, 5, 4,
            { { "rect", { 150, 20, 290, 110 }, 0xFFFF00, 0x000000, 1, 0 },
                { "line", { 160, 180, 300, 60 }, -1, 0x800080, 3, 2 } } },
        { 1, 0, 2,
            { { "rect", { 10, 10, 120, 90 }, 0xFF0000, 0x0000FF, 3, 0 },
                { "oval", { 60, 40, 220, 170 }, 0x00FF00, -1, 1, 0 },
                { "line", { 5, 190, 310, 15 }, -1, 0x000000, 2, 3 },
                { "oval", { 20, 110, 70, 190 }, -1, 0xFF00FF, 1, 0 } } },
        { 2, 5, 4, { { "rect", { 200, 90, 250, 140 }, 0x404040, -1, 1, 0 } } },
        { 4, 9, 8, { { "oval", { 100, 60, 180, 130 }, 0x00FFFF, 0x0000FF, 2, 0 } } },
    };
    // A final "rect" line with too few fields is appended; the run is still expected to exit 0 and
    // to report that line by its number as not understood.
    std::string text = stage_file(kWidth, kHeight, kBackground, icons) + "rect 1 2 3\n";
    HeadlessRun result = run(text);
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    std::vector<std::string> events = events_of(result.log);
    std::smatch at;
    // Stays -1 unless svrun32 logs where the stage sits; if several such events appear, the last
    // one wins.
    int x0 = -1;
    int y0 = -1;
    for (const std::string& event : events)
        if (std::regex_match(
                event, at, std::regex("svrun32 test: stage at (-?[0-9]+) (-?[0-9]+)"))) {
            x0 = std::stoi(at[1]);
            y0 = std::stoi(at[2]);
        }
    ASSERT_GE(x0, 0) << result.log;
    ASSERT_GE(y0, 0);
    // Every line ends in '\n', so the count is also the number of the bad last line: a comment,
    // size and background (3), four icon lines, eight shapes and the bad rect make 16.
    int lines = int(std::count(text.begin(), text.end(), '\n'));
    EXPECT_NE(std::find(events.begin(), events.end(),
                  "svrun32 test: stage line " + std::to_string(lines) + " not understood"),
        events.end());
    Picture shot;
    ASSERT_TRUE(read_png(folder + "/stage.png", shot));
    // The shot must cover the whole client area starting from (x0, y0), or the comparison below
    // would read outside it.
    ASSERT_GE(shot.width, x0 + kWidth);
    ASSERT_GE(shot.height, y0 + kHeight);
    gditest::Canvas expected(kWidth, kHeight);
    draw_expected(expected, kWidth, kHeight, kBackground, icons);
    // Every mismatch is counted, but only the first five are reported, so one shifted shape does
    // not flood the output.
    int differing = 0;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            if (shot.at(x0 + x, y0 + y) != expected.at(x, y) && differing++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex
                              << shot.at(x0 + x, y0 + y) << " not " << expected.at(x, y);
    EXPECT_EQ(differing, 0);
    // Just outside the client area the stage ends: the frame is not the background.
    EXPECT_NE(shot.at(x0 + kWidth, y0 + kHeight / 2), kBackground);
}

} // namespace
