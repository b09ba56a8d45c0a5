// The sample course's page changes in real time: svrun32 plays build/bin/course.v5r headless
// (virtual clock) and turns between two neighbouring pages by the Go menu's keys, 100 times each
// way, against a run that waits as long without a key; the difference over the 200 changes is one
// page change (the key, the erase of the old page, the new page's text and pictures, its
// transition's frames). Each run is timed five times and the fastest kept. The reference is
// one full refresh of the course's 640 x 452 stage showing its first page (its text objects in
// the course's styles and a picture-sized rectangle), through the planes onto the window. A
// line `PAGE -> PAGE: X` each (ms per change over the refresh), then `ratio:` the worst.
#include "bench/bench_ratio.h"
#include "bench/bench_window.h"
#include "platform/backend/backend.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/byte_io.h"
#include "platform/window/window.h"
#include "runtime/display/dlist.h"
#include "runtime/display/dobj.h"
#include "runtime/display/font.h"
#include "runtime/display/font_names.h"
#include "runtime/display/rect_list.h"
#include "runtime/display/screen_refresh.h"
#include "runtime/display/text_style.h"
#include "runtime/ui/edit_field.h"
#include "runtime/ui/edit_stored.h"
#include "runtime/ui/text_obj.h"
#include "tests/wintest/wintest_support.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kWidth = 640, kHeight = 452;
constexpr int kTurns = 100; // each way
constexpr int kRuns = 5;
constexpr const char* kSettle = "wait 700\n"; // past a page's 0.5 s transition
constexpr uint32_t kPictureKind = kDobjOtherKinds + 15;
constexpr int16_t kSlot = 1;

plat::GdiObject g_space;

// The picture: a flat 560 x 120 rectangle where the planets go.
int32_t picture_kind(uint8_t* object, int message, DisplayMsgArg* arg)
{
    if (message != kMsgDraw)
        return dobj_default_handler(object, message, arg);
    Rect bounds = dobj_rect(object, kDobjBounds);
    if (rlist_select_clip(dobj_list_word(object, kDobjUpdate), &bounds, arg->dc))
        plat::fill_rect(arg->dc, bounds, g_space);
    return 0;
}

// The course's styles: the heading, the body, the hot text and the banner.
void make_styles()
{
    struct Row {
        int16_t points;
        uint32_t color;
    };
    const Row rows[] = { { 28, 0x800000 }, { 16, 0x000000 }, { 16, 0xFF0000 }, { 12, 0x006000 } };
    std::vector<TextStyle> styles;
    for (const Row& row : rows) {
        FontDesc desc;
        font_desc_clear(&desc);
        font_desc_set_face(&desc, "Arial");
        font_desc_set_size(&desc, row.points);
        TextStyle style;
        style.mask = kStyleBitsMask | kStyleFont | kStyleSize | kStyleColor;
        style.slot_flags = kStyleInUse;
        style.font_name = uint16_t(font_name_add(kSlot, "Arial"));
        style.font = uint16_t(font_add(style.font_name, &desc));
        style.size = row.points;
        style.color = row.color;
        styles.push_back(style);
    }
    text_styles_replace(kSlot, std::move(styles), 0, 1);
}

// A transparent text object of the runs (style, text) on the stage.
void add_text(const Rect& area, const std::vector<std::pair<int16_t, std::string>>& runs)
{
    std::string text;
    std::vector<EditRun> styled;
    for (const auto& [style, words] : runs) {
        EditRun run;
        run.first = int16_t(text.size());
        run.style = style;
        styled.push_back(run);
        text += words;
    }
    EditHandle field = edit_create(
        Rect { area.left, area.top, area.right, kEditUnlimitedBottom }, area, kSlot, {});
    edit_replace_selection(field, text.data(), int32_t(text.size()));
    (void)edit_set_runs(field, styled.data(), int32_t(styled.size()));
    edit_set_appearance(field, 1, 0xFFFFFF, kEditSingleSpacing);
    size_t length = 0;
    MemHandle stored = edit_pack(field, 0, 0x7FFF, &length);
    edit_destroy(field);
    Rect bounds {};
    (void)text_obj_create(stored, 0, kSlot, 0, false, dlist_stage(), &bounds, 0);
    mem_free(stored);
}

// The reference: the first page's stage as the course shows it (the banner, the heading, three
// lines of text, the picture and the hot line) refreshed whole.
void BM_FullRefresh(benchmark::State& state)
{
    plat::WindowHandle window = bench_stage_window("BenchCourse", kWidth, kHeight);
    g_space = plat::create_solid_brush(0x280000);
    font_init();
    make_styles();
    text_obj_install();
    dlist_reset();
    screen_reset();
    screen_init();
    dobj_register_kind(kPictureKind, picture_kind);
    screen_set_window(window);
    add_text({ 40, 10, 600, 30 },
        { { 4, "Score: 0      Go menu: the arrow keys turn pages, Backspace goes back" } });
    add_text({ 40, 50, 600, 90 }, { { 1, "The Sun" } });
    add_text({ 40, 100, 600, 190 },
        { { 2,
            "The Sun is a star. It holds the planets in their paths around it and gives "
            "them light and warmth. Light from the Sun reaches the Earth in about eight "
            "minutes." } });
    uint8_t record[kDobjHeaderSize] = {};
    plat::store_u16le(record + kDobjLength, kDobjHeaderSize);
    dobj_set_kind(record, kPictureKind);
    dobj_set_flags(record, uint16_t(kDobjPlaneBottom | kDobjVisible));
    dobj_set_rect(record, kDobjBounds, Rect { 40, 200, 600, 320 });
    dlist_append(dlist_stage(), record);
    add_text({ 40, 340, 600, 380 },
        { { 3, "orbit" }, { 2, " - what is the path of a planet called?" } });
    screen_invalidate_all();
    screen_flush();
    for (auto _ : state) {
        screen_damage_rect(Rect { 0, 0, kWidth, kHeight }, kPlaneBottom);
        screen_flush();
    }
    dlist_reset();
    screen_reset();
    dobj_reset();
    text_obj_reset();
    text_styles_unload(kSlot);
    fonts_free();
    font_names_free();
    font_term();
    plat::delete_object(g_space);
    plat::destroy_window(window);
    plat::backend_set(nullptr);
}
BENCHMARK(BM_FullRefresh)->Repetitions(kRuns);

// Seconds of real time svrun32 takes to play the course under the script, -1 on failure.
double play(const std::string& folder, const std::string& script)
{
    // Each run starts from the title page: no records of an earlier run.
    std::filesystem::remove_all(folder + "/windows");
    std::filesystem::create_directories(folder + "/windows");
    auto start = std::chrono::steady_clock::now();
    wintest::HeadlessRun run = wintest::run_headless(SVRUN32_PATH, folder, script,
        { COURSE_PIECE_PATH }, { "STORVEL_WINDOWS_DIR=" + folder + "/windows" });
    double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run.exit_code == 0 ? seconds : -1;
}

double fastest(const std::string& folder, const std::string& script)
{
    double best = -1;
    for (int run = 0; run < kRuns; run++) {
        double seconds = play(folder, script);
        if (seconds < 0)
            return -1;
        best = best < 0 || seconds < best ? seconds : best;
    }
    return best;
}

struct Turn {
    const char* label;
    int rights; // Go menu Next presses from the first page to the first of the two
};
const Turn kTurns_[] = {
    { "The Sun -> Rocky planets", 0 },
    { "Rocky planets -> Giant planets", 1 },
    { "Giant planets -> Glossary", 2 },
    { "Glossary -> Quiz", 3 },
};

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    auto refresh = times.find("BM_FullRefresh");
    if (refresh == times.end() || refresh->second <= 0)
        return 1;
    double refresh_ms = refresh->second / 1e6; // the reporter's times are in ns
    char pattern[] = "/tmp/storvel_course_bench_XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    std::string folder = pattern;
    double worst = 0;
    int result = 0;
    for (const Turn& turn : kTurns_) {
        std::string prefix = "wait 1500\nkey Space\n" + std::string(kSettle);
        for (int n = 0; n < turn.rights; n++)
            prefix += std::string("key PageDown\n") + kSettle;
        std::string turning = prefix, waiting = prefix;
        for (int n = 0; n < kTurns; n++) {
            turning += std::string("key PageDown\n") + kSettle + "key PageUp\n" + kSettle;
            waiting += std::string(kSettle) + kSettle;
        }
        double with_keys = fastest(folder, turning + "quit\n");
        double without = fastest(folder, waiting + "quit\n");
        if (with_keys < 0 || without < 0) {
            std::fprintf(stderr, "svrun32 could not play %s\n", COURSE_PIECE_PATH);
            result = 1;
            break;
        }
        double change_ms = (with_keys - without) * 1000 / (2 * kTurns);
        std::printf(
            "%s: %.3f ms a change, %.3f ms a full refresh\n", turn.label, change_ms, refresh_ms);
        bench_print(turn.label, change_ms / refresh_ms);
        worst = change_ms / refresh_ms > worst ? change_ms / refresh_ms : worst;
    }
    std::filesystem::remove_all(folder);
    if (result == 0)
        bench_print("ratio", worst);
    return result;
}
