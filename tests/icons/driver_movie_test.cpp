// Outside movies of Movie icons played through a copy of the fake movie driver in a program
// folder of the test's own: what the executor sends the driver while it opens, plays, steps,
// forwards display messages and closes a movie, read from the driver's call log.
#include "platform/backend/script.h"
#include "platform/gdi/clip.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/shape.h"
#include "platform/ime/ime.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/log.h"
#include "platform/kernel/path.h"
#include "platform/window/focus.h"
#include "platform/window/keyboard.h"
#include "platform/window/message_loop.h"
#include "runtime/base/mem.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/draw/bmcache.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/objects/dobj_focus.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/display/screen/screen_state.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/engine/sysfn/engine_sysfn.h"
#include "runtime/files/ini.h"
#include "runtime/files/sched.h"
#include "runtime/icons/display/icon_display_object.h"
#include "runtime/icons/icons.h"
#include "runtime/icons/movies/driver_movie.h"
#include "runtime/icons/movies/movie_icon.h"
#include "runtime/icons/preload_fn.h"
#include "runtime/plugins/assets/asset_cache.h"
#include "runtime/plugins/media/xmo_driver.h"
#include "runtime/store/rec_cache.h"
#include "runtime/store/rec_store.h"
#include "tests/display/bmp_write.h"
#include "tests/display/stage_window.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/wave_image.h"
#include "tests/testdrivers/fake_xmo_control.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using enginetest::EngineTest;

constexpr uint32_t kFillKind = kDobjOtherKinds + 12; // a kind id no library kind uses
constexpr uint32_t kFillColour = kDobjHeaderSize; // u32 of the fill kind's record

// Fills its bounds with its colour wherever it is redrawn.
int32_t fill_kind(uint8_t* object, int message, DisplayMsgArg* arg)
{
    if (message != kMsgDraw)
        return dobj_default_handler(object, message, arg);
    Rect bounds = dobj_rect(object, kDobjBounds);
    if (rlist_select_clip(dobj_list_word(object, kDobjUpdate), &bounds, arg->dc)) {
        plat::GdiObject brush = plat::create_solid_brush(plat::load_u32le(object + kFillColour));
        plat::fill_rect(arg->dc, bounds, brush);
        plat::delete_object(brush);
    }
    plat::select_clip_rgn(arg->dc, plat::GdiObject {});
    return 0;
}

class DriverMovieTest : public EngineTest {
protected:
    plat::WindowHandle window;
    FakeXmo fake;
    std::string program;
    int64_t budget = 0;

    void SetUp() override
    {
        EngineTest::SetUp();
        budget = mem_budget();
        (void)mem_budget_add((int64_t(1) << 30) - budget); // a machine of a gigabyte
        plat::clock_use_virtual(1000, 0);
        window = disptest::open_fresh_stage("MovieDriveStage", 200, 150);
        ASSERT_TRUE(window);
        icons_install();
        program = host("prog");
        std::filesystem::create_directories(program);
        std::filesystem::copy_file(STORVEL_TESTDRIVERS "/fake.xmo", program + "/fake.xmo");
        app_set_exe_folder(plat::path_from_host(program).c_str());
        xmo_reset();
        fake.open(program + "/fake.xmo");
        fake.add_type("Fake", "fake movies|*.fak|", 1);
        fake.set_info(40, 30, 24, 12, 0);
        fake.set_capability(XMO_CAP_MIDDLE_PLANE, 1);
        write_file("clip.fak", { 'm', 'o', 'v', 'i', 'e' });
    }
    void TearDown() override
    {
        dobj_erase_all();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        xmo_reset();
        driver_movie_reset();
        trace_set(0);
        EngineTest::TearDown();
        disptest::close_fresh_stage(window);
        icons_reset();
        app_set_exe_folder(nullptr);
        (void)mem_budget_add(budget - mem_budget());
        if (fake.library)
            ::dlclose(fake.library);
    }

    int open_movie(const std::string& options, const char* file = "clip.fak")
    {
        return open_piece_file(
            std::string(
                "kind PCRS\nicon map \"Top\" {\n    icon movie \"Film\" {\n        movie-file \"")
            + file + "\"\n        positioning 1\n        point 20 30\n        " + options
            + "\n    }\n    icon calc \"After\"\n}\n");
    }
    IconId film() const { return piece_icon("Film"); }
    // The movie's object erased and shown again, without the keyboard focus, its log read.
    void show_again()
    {
        dobj_erase_icon(film(), kObjectKindMovie);
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        dobj_focus_reset();
        ASSERT_EQ(movie_show(film()), kMoviePlaying);
        (void)calls();
    }
    std::string node() const { return std::to_string(node_icon_number(film())); }
    uint8_t* object()
    {
        DlistRecord found = dobj_find_icon(film(), kObjectKindMovie);
        return found.get();
    }
    static void run_for(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 25) {
            plat::clock_advance(25);
            sched_tick(kAllTaskKinds);
        }
    }
    // A system function of the catalogue called with integers: its integer answer.
    static int32_t call(int index, std::vector<int32_t> values)
    {
        SysFnHandler handler = sysfn_desc(kSysFnFirstId + index).handler;
        EXPECT_NE(handler, nullptr) << index;
        std::vector<ScriptValue> args(values.size());
        for (size_t i = 0; i < values.size(); i++) {
            val_init(args[i]);
            val_set_integer(values[i], args[i]);
        }
        ScriptValue result;
        val_init(result);
        if (handler)
            handler(int(args.size()), args.data(), result);
        return val_integer(result);
    }
    static constexpr int kPreload = 74, kUnload = 180, kNetPreload = 195;
    // The header and property groups of the icons, in bytes: what Preload charges for them.
    static int64_t groups_of(std::initializer_list<IconId> icons)
    {
        int64_t bytes = 0;
        for (IconId icon : icons) {
            uint32_t header = 0;
            size_t props = 0;
            (void)node_header(icon, &header);
            (void)node_props(icon, &props);
            bytes += int64_t(header) + int64_t(props);
        }
        return bytes;
    }
    // A visible object of the fill kind appended to the stage.
    static void add_fill(const Rect& bounds, uint16_t plane, uint32_t colour)
    {
        std::vector<uint8_t> record(kFillColour + 4, 0);
        plat::store_u16le(record.data() + kDobjLength, uint16_t(record.size()));
        dobj_set_kind(record.data(), kFillKind);
        dobj_set_flags(record.data(), uint16_t(plane | kDobjVisible));
        dobj_set_rect(record.data(), kDobjBounds, bounds);
        plat::store_u32le(record.data() + kFillColour, colour);
        uint32_t id = dlist_append(dlist_stage(), record.data());
        screen_damage_rect(bounds, plane);
        ASSERT_NE(id, 0u);
    }
    uint32_t pixel(int32_t x, int32_t y) const
    {
        plat::DcHandle dc = plat::get_dc(window);
        uint32_t value = plat::get_pixel(dc, x, y) & 0xFFFFFF;
        plat::release_dc(window, dc);
        return value;
    }
    std::vector<std::string> calls()
    {
        std::vector<std::string> out;
        std::istringstream in(fake.log());
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    void start_log()
    {
        ASSERT_TRUE(plat::log_open(host("movie.log")));
        trace_set(kTraceMovie | kTraceKernel);
    }
    std::vector<std::string> movie_lines()
    {
        plat::log_close();
        trace_set(0);
        std::vector<std::string> lines;
        std::ifstream in(host("movie.log"));
        for (std::string line; std::getline(in, line);) {
            std::string text = line.substr(line.find(' ') + 1);
            if (text.rfind("movie ", 0) == 0)
                lines.push_back(text);
        }
        return lines;
    }
};

TEST_F(DriverMovieTest, AWaitingOutsideMovieOpensPlaysEndsAndCloses)
{
    ASSERT_EQ(open_movie("movie wait"), 0);
    start_log();
    walk();
    EXPECT_EQ(where(), "Film 2") << "the kernel waits at the movie";
    Rect bounds {};
    ASSERT_TRUE(dobj_icon_rect(film(), 0, bounds));
    EXPECT_EQ(bounds, (Rect { 20, 30, 60, 60 })) << "the driver's size";
    std::string path = plat::path_to_host("T:\\clip.fak");
    std::vector<std::string> opened = calls();
    while (!opened.empty() && opened.front().rfind("4 ", 0) != 0)
        opened.erase(opened.begin()); // the table's questions
    ASSERT_GE(opened.size(), 2u);
    EXPECT_EQ(opened[0], "4 icon " + std::to_string(film()) + " host 1 1 0");
    EXPECT_EQ(opened[1], "10 " + path);
    // Placed where the icon puts it; the play: run flags, place in the window, rate, palette,
    // the first frame, its range, go; then the refresh draws it.
    EXPECT_EQ(std::vector<std::string>(opened.begin() + 2, opened.end()),
        (std::vector<std::string> { "22 20 30 60 60 window", "13 0", "22 20 30 60 60 window",
            "15 12", "25 0", "17 0", "16 23 1", "19 0", "23 20 30 60 60" }));
    run_for(500);
    EXPECT_EQ(where(), "Film 2") << "the driver's range has not ended";
    fake.answer(XMO_AT_END, 1);
    run_for(50);
    walk();
    EXPECT_EQ(where(), "#1 7") << "the end lets the kernel go on";
    EXPECT_EQ(movie_position(film()), 1) << "the fake stands where it went";
    EXPECT_EQ(movie_length(film()), 24);
    (void)calls();
    dobj_erase_icon(film(), kObjectKindMovie);
    EXPECT_EQ(calls(),
        (std::vector<std::string> { "19 1", "13 0", "22 0 0 0 0 0", "12 0", "5 0", "6 0" }));
    std::string n = node();
    EXPECT_EQ(movie_lines(),
        (std::vector<std::string> { "movie driver \"fake.xmo\" version 3 types 1",
            "movie open " + n + " \"" + path + "\" by \"fake.xmo\"",
            "movie show " + n + " source 1 count 24 size 40 30",
            "movie play " + n + " range 0 23 rate 12 ms 2000", "movie done " + n,
            "movie close " + n }));
}

// The frame step by the driver's end answer: loops, a pause holding the movie where it stands,
// the hold flag of an untimed movie.
TEST_F(DriverMovieTest, TheFrameStepLoopsHoldsAndEnds)
{
    ASSERT_EQ(open_movie("movie concurrent times 2 start 3 end 10"), 0);
    EXPECT_EQ(movie_show(film()), kMoviePlaying);
    (void)calls();
    fake.answer(XMO_AT_END, 1);
    ASSERT_EQ(dobj_send(object(), kMsgFrameStep, nullptr), 0);
    EXPECT_EQ(calls(), (std::vector<std::string> { "20 0", "17 2", "16 9 1" }))
        << "the second pass";
    ASSERT_EQ(dobj_send(object(), kMsgFrameStep, nullptr), 1) << "twice, then done";
    EXPECT_FALSE(movie_is_playing(film()));

    ASSERT_EQ(movie_play(film()), 1);
    fake.answer(XMO_AT_END, 0);
    EXPECT_EQ(movie_seek(film(), 6), 1);
    (void)calls();
    EXPECT_EQ(movie_pause(film(), 1), 0);
    EXPECT_EQ(dobj_send(object(), kMsgFrameStep, nullptr), 0);
    EXPECT_EQ(calls(), (std::vector<std::string> { "20 0", "19 1" })) << "held at frame 6";
    MovieObject m;
    ASSERT_TRUE(movie_object_of(film(), m));
    EXPECT_EQ(m.hold_state, 2);
    EXPECT_EQ(m.resume, 5);
    EXPECT_EQ(dobj_send(object(), kMsgFrameStep, nullptr), 0);
    EXPECT_EQ(calls(), std::vector<std::string> { "20 0" }) << "held once";
    EXPECT_EQ(movie_pause(film(), 0), 1);
    std::vector<std::string> resumed = calls();
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed.front(), "17 5") << "on from the frame it held";
    EXPECT_EQ(resumed.back(), "19 0");
}

// The frame step over the driver's end answer, from each state the object can be in: the
// commands sent, the answer (1: done) and what the object keeps for the next step.
TEST_F(DriverMovieTest, TheFrameStepByTable)
{
    static const struct {
        const char* name;
        int16_t at_end; // the driver's answer to 20
        int16_t go_to_fails;
        int32_t paused, done;
        int16_t loop_count, loops_played, hold_state;
        uint16_t flags;
        int32_t resume;
        std::vector<std::string> sent;
        int32_t answer;
        int16_t hold_after, loops_after;
        int32_t resume_after;
    } kCases[] = {
        { "playing", 0, 0, 0, 0, 0, 0, 0, 0, -1, { "20 0" }, 0, 0, 0, -1 },
        { "paused: held where it is", 0, 0, 1, 0, 0, 0, 0, 0, -1, { "20 0", "19 1" }, 0, 2, 0, 6 },
        { "paused and held: once", 0, 0, 1, 0, 0, 0, 2, 0, 4, { "20 0" }, 0, 2, 0, 4 },
        { "done before the end", 0, 0, 0, 1, 0, 0, 0, 0, -1, { "20 0", "19 1" }, 1, 2, 0, 6 },
        { "end, endless", 1, 0, 0, 0, 0, 0, 0, 0, -1, { "20 0", "17 0", "16 23 1" }, 0, 0, 0, -1 },
        { "end of the first of two", 1, 0, 0, 0, 2, 0, 0, 0, -1, { "20 0", "17 0", "16 23 1" }, 0,
            0, 1, -1 },
        { "end of the second of two", 1, 0, 0, 0, 2, 1, 0, 0, -1, { "20 0" }, 1, 0, 2, -1 },
        { "end while holding: on from the held frame", 1, 0, 0, 0, 0, 0, 2, 0, 6,
            { "20 0", "17 6", "16 23 1" }, 0, 0, 0, -1 },
        { "end with the hold flag", 1, 0, 0, 0, 0, 0, 0, kMovieHold, -1, { "20 0", "19 1" }, 0, 0,
            0, -1 },
        { "end, the go-to fails", 1, 1, 0, 0, 0, 0, 0, 0, 3, { "20 0", "17 3" }, 0, 0, 0, 3 },
        { "paused at the end: no loop taken back", 1, 0, 1, 0, 2, 0, 0, 0, -1, { "20 0", "19 1" },
            0, 2, 0, 6 },
    };
    ASSERT_EQ(open_movie("movie concurrent"), 0);
    ASSERT_EQ(movie_show(film()), kMoviePlaying);
    MovieObject base;
    ASSERT_TRUE(movie_object_of(film(), base));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MovieObject m = base;
        m.start = 0;
        m.end = 23;
        m.paused = c.paused;
        m.done = c.done;
        m.loop_count = c.loop_count;
        m.loops_played = c.loops_played;
        m.hold_state = c.hold_state;
        m.flags = c.flags;
        m.resume = c.resume;
        fake.answer(XMO_GO_TO, 0);
        driver_movie_seek(object(), m, 6); // the driver stands at frame 6
        m.hold_state = c.hold_state;
        m.resume = c.resume;
        (void)calls();
        fake.answer(XMO_AT_END, c.at_end);
        fake.answer(XMO_GO_TO, c.go_to_fails);
        EXPECT_EQ(driver_movie_step(object(), m), c.answer);
        EXPECT_EQ(calls(), c.sent);
        EXPECT_EQ(m.hold_state, c.hold_after);
        EXPECT_EQ(m.loops_played, c.loops_after);
        EXPECT_EQ(m.resume, c.resume_after);
    }
    fake.answer(XMO_GO_TO, 0);
    fake.answer(XMO_AT_END, 0);
}

// What a calculation does to a shown movie reaches the driver: a resume starts it whatever a
// seek in the pause left it in; MediaPlay goes to the range's first frame wherever the movie
// stands; a new start, end or rate of a playing movie sends the range and its direction again.
TEST_F(DriverMovieTest, CalculationsReachTheDriver)
{
    enum Act { kPauseSeekResume, kPlay, kChange };
    static const struct {
        const char* name;
        Act act;
        uint16_t property;
        double value;
        std::vector<std::string> sent;
    } kCases[] = {
        { "pause, seek, resume", kPauseSeekResume, 0, 0, { "19 1", "17 10", "19 0" } },
        { "MediaPlay from the first frame", kPlay, 0, 0,
            { "13 0", "22 20 30 60 60 window", "15 12", "25 0", "17 2", "16 19 1", "19 0" } },
        // A new start or end also steps the movie at once (20).
        { "a new end", kChange, kPropMovieEnd, 10, { "16 9 1", "20 0" } },
        { "a new start behind the frame", kChange, kPropMovieStart, 9,
            { "17 8", "16 19 1", "20 0" } },
        { "a rate backwards", kChange, kPropMovieRate, -10, { "15 -10", "16 2 0" } },
    };
    ASSERT_EQ(open_movie("movie concurrent start 3 end 20"), 0);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        dobj_erase_icon(film(), kObjectKindMovie);
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        ASSERT_EQ(movie_show(film()), kMoviePlaying);
        EXPECT_EQ(movie_seek(film(), 7), 1);
        (void)calls();
        switch (c.act) {
        case kPauseSeekResume:
            (void)movie_pause(film(), 1);
            (void)movie_seek(film(), 11);
            (void)movie_pause(film(), 0);
            break;
        case kPlay: (void)movie_play(film()); break;
        case kChange: {
            ScriptValue value;
            val_init(value);
            val_set_real(c.value, value);
            movie_property_changed(film(), c.property, &value, 0);
            break;
        }
        }
        EXPECT_EQ(calls(), c.sent);
    }
}

// A waiting movie restored with the stage (the piece started again) opens its file again, stands
// at the frame it showed and plays on to its end, which lets the kernel go on; when its file is
// gone the next frame step ends it, and the kernel goes on all the same.
TEST_F(DriverMovieTest, ARestoredMovieOpensAgainOrEnds)
{
    static const struct {
        const char* name;
        bool file_kept;
        std::vector<std::string> sent;
    } kCases[] = {
        { "opened again", true,
            { "4 icon", "10 " + plat::path_to_host("T:\\clip.fak"), "17 5", "13 0",
                "22 20 30 60 60 window", "15 12", "25 0", "17 5", "16 23 1", "19 0" } },
        { "its file gone", false, {} },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(open_movie("movie wait"), 0);
        walk();
        ASSERT_EQ(where(), "Film 2");
        fake.answer(XMO_GO_TO, 0);
        EXPECT_EQ(movie_seek(film(), 6), 1);
        std::vector<uint8_t> list = disptest::stage_saved_and_destroyed();
        if (!c.file_kept)
            std::filesystem::remove(host("clip.fak"));
        (void)calls();
        ASSERT_EQ(screen_state_restore_from(list, {}, {}, true), 0);
        std::vector<std::string> sent;
        for (std::string line : calls())
            if (line.rfind("1 ", 0) != 0 && line.rfind("2 ", 0) != 0 && line.rfind("3 ", 0) != 0)
                sent.push_back(line.rfind("4 ", 0) == 0 ? "4 icon" : line);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(movie_position(film()), c.file_kept ? 6 : 0);
        run_for(100);
        walk();
        EXPECT_EQ(where(), c.file_kept ? "Film 2" : "#1 7");
        fake.answer(XMO_AT_END, 1);
        run_for(100);
        walk();
        EXPECT_EQ(where(), "#1 7") << "the kernel goes on";
        fake.answer(XMO_AT_END, 0);
        write_file("clip.fak", { 'm', 'o', 'v', 'i', 'e' });
        dobj_erase_all();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        piece_close(0);
    }
}

// The default rate is the driver's own, exact: a 29.97 fps movie plays at 29.97 (its header
// keeps a whole 29), not at 29 with its sound stretched.
TEST_F(DriverMovieTest, TheDefaultRateIsTheDriversExactRate)
{
    static const struct {
        double rate;
        const char* sent;
        const char* play;
    } kCases[] = {
        { 12, "15 12", "range 0 23 rate 12 ms 2000" },
        { 30000.0 / 1001, "15 29.97", "range 0 23 rate 29.97 ms 800" },
        { 0.5, "15 0.5", "range 0 23 rate 0.5 ms 48000" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sent);
        fake.set_info(40, 30, 24, c.rate, 0);
        ASSERT_EQ(open_movie("movie concurrent"), 0);
        start_log();
        ASSERT_EQ(movie_show(film()), kMoviePlaying);
        std::vector<std::string> sent = calls();
        EXPECT_NE(std::find(sent.begin(), sent.end(), c.sent), sent.end());
        std::vector<std::string> lines = movie_lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "movie play " + node() + " " + c.play),
            lines.end());
        DriverMovie* d = driver_movie_of_icon(film());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->header.rate, int16_t(c.rate));
        dobj_erase_all();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        piece_close(0);
    }
}

// A movie of its own palette (the driver's info flag bit 0) switches the palette in front at its
// play (25 1) only when no other switch is active, and gives it back when it closes.
TEST_F(DriverMovieTest, AMoviesOwnPaletteGoesInFrontOnlyAlone)
{
    static const struct {
        int32_t info_flags;
        bool other_switch;
        const char* sent;
        int count_shown; // switches active while it shows
    } kCases[] = {
        { 0, false, "25 0", 0 }, { 1, false, "25 1", 1 }, { 1, true, "25 0", 1 }, // the other one's
    };
    ASSERT_EQ(open_movie("movie concurrent"), 0);
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.info_flags << " " << c.other_switch);
        fake.set_info(40, 30, 24, 12, c.info_flags);
        if (c.other_switch)
            pal_set_background(true);
        ASSERT_EQ(movie_show(film()), kMoviePlaying);
        std::vector<std::string> sent = calls();
        EXPECT_NE(std::find(sent.begin(), sent.end(), c.sent), sent.end());
        EXPECT_EQ(pal_background_count(), c.count_shown);
        dobj_erase_icon(film(), kObjectKindMovie);
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        EXPECT_EQ(pal_background_count(), c.other_switch ? 1 : 0) << "its own switch went";
        if (c.other_switch)
            pal_set_background(false);
    }
}

// A movie whose run option is set asks the driver to run with its own sound (13 with flags 3),
// and then the Sound icon's sound stops; without the option the sound plays on.
TEST_F(DriverMovieTest, TheRunOptionStopsTheSoundPlaying)
{
    write_file("bell.wav", enginetest::wave_of(5000));
    sound_init();
    for (int option = 0; option < 2; option++) {
        SCOPED_TRACE(option);
        ASSERT_EQ(open_movie("movie concurrent\n        attr 0x2050001 " + std::to_string(option)
                      + "\n    }\n    icon sound \"Bell\" {\n        sound \"" + host("bell.wav")
                      + "\"\n        play concurrent"),
            0);
        IconId bell = piece_icon("Bell");
        ASSERT_EQ(sound_play_icon(bell, 1), 0);
        ASSERT_EQ(sound_playing_icon(), bell);
        (void)calls();
        ASSERT_EQ(movie_show(film()), kMoviePlaying);
        std::vector<std::string> sent = calls();
        const std::string run = option ? "13 3" : "13 0";
        EXPECT_NE(std::find(sent.begin(), sent.end(), run), sent.end());
        EXPECT_EQ(sound_playing_icon(), option ? 0 : bell);
        sound_stop(true);
        dobj_erase_all();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        piece_close(0);
    }
    sound_term();
    sound_reset();
}

// What the object itself does reaches the driver whether or not it wants the mouse or keys:
// hidden it stops and leaves the window, shown again it comes back where the object is, and
// an object already deleted is not shown again; a new place is the driver's place too; seeking
// while held moves the frame the play goes on from.
TEST_F(DriverMovieTest, PlacingHidingAndSeekingReachTheDriver)
{
    ASSERT_EQ(open_movie("movie concurrent"), 0);
    ASSERT_EQ(movie_show(film()), kMoviePlaying);
    (void)calls();
    constexpr int kHide = 36;
    constexpr uint16_t kDeleted = 0x20;
    static const struct {
        int message;
        bool deleted;
        std::vector<std::string> sent;
    } kCases[] = {
        { kHide, false, { "19 1", "13 0", "22 0 0 0 0 0", "12 0" } },
        { kMsgWindowShown, false, { "13 0", "22 20 30 60 60 window", "12 1" } },
        { kMsgWindowShown, true, {} }, { kMsgHitTest, false, {} }, // the runtime's own question
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.message);
        uint8_t* shown = object(); // not found by its icon while marked deleted
        ASSERT_NE(shown, nullptr);
        uint16_t flags = dobj_flags(shown);
        if (c.deleted)
            dobj_set_flags(shown, uint16_t(flags | kDeleted));
        DisplayMsgArg arg;
        arg.x = 25;
        arg.y = 35;
        int32_t answer = dobj_send(shown, c.message, &arg);
        dobj_set_flags(shown, flags);
        EXPECT_EQ(calls(), c.sent);
        if (c.message == kMsgHitTest) {
            EXPECT_EQ(answer, kAnswerHit);
        }
    }
    DisplayMsgArg moved;
    moved.rect = Rect { 30, 40, 80, 60 };
    (void)dobj_send(object(), kMsgSetBounds, &moved);
    EXPECT_EQ(calls(), std::vector<std::string> { "22 30 40 80 60 window" });
    DriverMovie* d = driver_movie_of_icon(film());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->header.width, 50) << "the header's size follows";
    EXPECT_EQ(d->header.height, 20);

    // Held by a pause, a seek moves where the play goes on.
    EXPECT_EQ(movie_pause(film(), 1), 0);
    (void)dobj_send(object(), kMsgFrameStep, nullptr);
    MovieObject m;
    ASSERT_TRUE(movie_object_of(film(), m));
    ASSERT_EQ(m.hold_state, 2);
    (void)calls();
    EXPECT_EQ(movie_seek(film(), 9), 1);
    std::vector<std::string> sought = calls();
    EXPECT_NE(std::find(sought.begin(), sought.end(), "17 8"), sought.end());
    ASSERT_TRUE(movie_object_of(film(), m));
    EXPECT_EQ(m.resume, 8);
    EXPECT_EQ(movie_pause(film(), 0), 1);
    std::vector<std::string> resumed = calls();
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed.front(), "17 8");
}

// The driver's picture lands on the movie's plane in its place among the other objects: over
// what lies below, under what stands in front, frame after frame (on the middle plane, once a
// frame filled the bounds, drawn into the plane without a copy of the plane below first),
// moved and erased; a picture that stops filling the bounds shows what lies below around it.
TEST_F(DriverMovieTest, ThePicturesPixelsLandOnItsPlaneAmongTheObjects)
{
    constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kYellow = 0x00FFFF,
                       kCyan = 0xFFFF00, kMagenta = 0xFF00FF;
    static const struct {
        int32_t middle; // the driver's middle plane capability
        bool under_middle; // under the middle plane's object appended after it
    } kPlanes[] = {
        { 1, true }, { 0, false }, // on the screen plane: over every object of the middle plane
    };
    dobj_register_kind(kFillKind, fill_kind);
    ASSERT_EQ(open_movie("movie concurrent"), 0); // 40 x 30 at 20, 30
    for (const auto& c : kPlanes) {
        SCOPED_TRACE(c.middle);
        fake.set_capability(XMO_CAP_MIDDLE_PLANE, c.middle);
        fake.set_picture(1, kRed, 0);
        dobj_erase_all();
        screen_flush();
        add_fill(Rect { 0, 0, 200, 150 }, kPlaneBottom, kBlue);
        ASSERT_EQ(movie_show(film()), kMoviePlaying);
        add_fill(Rect { 50, 50, 90, 90 }, kPlaneMiddle, kGreen);
        add_fill(Rect { 10, 20, 30, 40 }, kPlaneScreen, kYellow);
        for (uint32_t colour : { kRed, kCyan, kMagenta }) {
            SCOPED_TRACE(colour);
            fake.set_picture(1, colour, 0);
            dobj_send(object(), kMsgDamage, nullptr);
            screen_flush();
            EXPECT_EQ(pixel(40, 45), colour);
            EXPECT_EQ(pixel(58, 32), colour);
            EXPECT_EQ(pixel(55, 55), c.under_middle ? kGreen : colour);
            EXPECT_EQ(pixel(25, 35), kYellow);
            EXPECT_EQ(pixel(10, 100), kBlue);
            EXPECT_EQ(pixel(80, 80), kGreen);
            EXPECT_EQ((dobj_flags(object()) & kDobjOpaque) != 0, c.under_middle);
        }
        fake.set_picture(1, kCyan, 5);
        dobj_send(object(), kMsgDamage, nullptr);
        screen_flush();
        EXPECT_EQ(dobj_flags(object()) & kDobjOpaque, 0);
        EXPECT_EQ(pixel(40, 45), kCyan);
        EXPECT_EQ(pixel(58, 32), kBlue) << "what lies below shows around a smaller picture";
        EXPECT_EQ(pixel(55, 55), kGreen);
        fake.set_picture(1, kRed, 0);
        icon_display_move(Point { 100, 60 }, object()); // centred there: 80, 45 to 120, 75
        screen_flush();
        EXPECT_EQ(pixel(40, 45), kBlue);
        EXPECT_EQ(pixel(58, 32), kBlue);
        EXPECT_EQ(pixel(100, 60), kRed);
        EXPECT_EQ(pixel(85, 55), c.under_middle ? kGreen : kRed);
        EXPECT_EQ(pixel(55, 55), kGreen);
        dobj_erase_icon(film(), kObjectKindMovie);
        screen_flush();
        EXPECT_EQ(pixel(100, 60), kBlue);
        EXPECT_EQ(pixel(80, 80), kGreen);
    }
}

// Display messages reach the driver only while it wants the mouse or keys, with the point or
// value the message carries; a point outside the movie is not sent.
TEST_F(DriverMovieTest, DisplayMessagesGoToTheDriverThatWantsThem)
{
    static const struct {
        int message;
        int32_t x, y, data;
        int16_t sub_code;
        const char* logged; // with mouse and keys wanted; "" for nothing
        int32_t answer;
    } kCases[] = {
        { kMsgTrackMove, 25, 35, 0, 0, "36 25 35", 0 },
        { kMsgMouseUp, 25, 35, 0, 0, "28 25 35", 0 },
        { kMsgMouseDown, 25, 35, 0, 0, "27 25 35", 0 },
        { kMsgMouseDown, 25, 35, 1, 0, "33 25 35", 0 }, { 50, 21, 31, 0, 0, "29 21 31", 0 },
        { 50, 21, 31, 1, 0, "34 21 31", 0 }, { 51, 21, 31, 0, 0, "30 21 31", 0 },
        { 52, 21, 31, 0, 0, "31 21 31", 0 }, { 52, 21, 31, 1, 0, "35 21 31", 0 },
        { 53, 21, 31, 0, 0, "32 21 31", 0 }, { kMsgHitByPoint, 25, 35, 0, 0, "36 25 35", 0 },
        { kMsgHitByPoint, 5, 5, 0, 0, "", 0 }, // outside
        { kMsgKeyDown, 0, 0, 65, 0, "37 65", 1 }, { kMsgKeyUp, 0, 0, 66, 0, "39 66", 1 },
        { kMsgFocus, 0, 0, 0, 1, "38 1", 1 },
        { kMsgImeInput, 0, 0, 7, 3, "", 1 }, // logged with the icon below
    };
    ASSERT_EQ(open_movie("movie concurrent"), 0);
    for (int wanted = 0; wanted < 2; wanted++) {
        SCOPED_TRACE(wanted ? "wanted" : "not wanted");
        fake.set_capability(XMO_CAP_MOUSE, wanted);
        fake.set_capability(XMO_CAP_KEYS, wanted);
        dobj_erase_icon(film(), kObjectKindMovie);
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        ASSERT_EQ(movie_show(film()), kMoviePlaying);
        (void)calls();
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.message);
            DisplayMsgArg arg;
            arg.x = c.x;
            arg.y = c.y;
            arg.word_param = c.data;
            arg.sub_code = c.sub_code;
            int32_t answer = dobj_send(object(), c.message, &arg);
            std::string logged = c.logged;
            if (c.message == kMsgImeInput)
                logged = "43 3 " + std::to_string(film()) + " 7";
            EXPECT_EQ(calls(),
                wanted && !logged.empty() ? std::vector<std::string> { logged }
                                          : std::vector<std::string> {});
            if (c.message >= kMsgKeyDown) {
                EXPECT_EQ(answer, wanted ? c.answer : 0);
            }
        }
    }
}

// Files the road cannot play: none of the driver's types (quiet), a file that is not there (the
// learner is not asked here: no dialog), a driver that refuses it (message 101 each time), and
// one that had too little memory for it (error 8, as for any icon without memory).
TEST_F(DriverMovieTest, FilesThatDoNotOpenShowNothing)
{
    static const struct {
        const char* file;
        int refuse_command; // 0: none
        int16_t answer; // the driver's to it
        int code;
        const char* opened; // the open line's tail, "" for none
        const char* box; // the start of the message box's text, "" for none
    } kCases[] = {
        { "clip.qqq", 0, 0, kMovieDriverFailed, "failed 0", "" },
        { "lost.fak", 0, 0, kMovieFileNotFound, "", "" },
        { "clip.fak", XMO_FILE_NAMES, XMO_REFUSED, kMovieDriverFailed, "failed 10",
            "\"Unable to load external movie driver for: clip.fak." },
        { "clip.fak", XMO_MOVIE_INFO, XMO_REFUSED, kMovieDriverFailed, "failed 7",
            "\"Unable to load external movie driver for: clip.fak." },
        { "clip.fak", XMO_FILE_NAMES, XMO_NO_MEMORY, kMovieNoMemory, "failed 10",
            "\"Unable to display icon \\\"Film\\\" because the following error has occurred: "
            "computer memory is full." },
    };
    write_file("clip.qqq", { 'x' });
    std::vector<plat::ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(
        plat::script_parse("answer Continue\nanswer Continue\nanswer Continue\n", commands, error))
        << error;
    plat::script_start(commands);
    while (plat::script_has_next() && plat::script_run_next(error)) { }
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.answer));
        fake.reset();
        fake.add_type("Fake", "fake movies|*.fak|", 1);
        fake.set_info(40, 30, 24, 12, 0);
        if (c.refuse_command)
            fake.answer(c.refuse_command, c.answer);
        ASSERT_EQ(open_movie("movie", c.file), 0);
        start_log();
        movie_enter(film());
        EXPECT_EQ(object(), nullptr);
        std::string opened, failed, box;
        for (const std::string& line : movie_lines()) {
            if (line.rfind("movie open", 0) == 0)
                opened = line.substr(line.rfind('"') + 2);
            if (line.rfind("movie failed ", 0) == 0)
                failed = line.substr(line.rfind(' ') + 1);
        }
        std::ifstream log(host("movie.log"));
        for (std::string line; std::getline(log, line);)
            if (size_t at = line.find(" message box \""); at != std::string::npos)
                box = line.substr(line.find("\" \"", at) + 2);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(failed, std::to_string(c.code));
        EXPECT_EQ(box.substr(0, std::strlen(c.box)), c.box) << box;
        exec_clear_error_flags();
        piece_close(0);
    }
    std::string left;
    EXPECT_FALSE(plat::script_take_answer(left)) << "a box for each refusal: " << left;
    plat::script_reset();
}

// A movie preloaded and then shown uses the preloaded handle and outlives its object until
// Unload; Unload(-1) closes every preloaded movie.
TEST_F(DriverMovieTest, PreloadedMoviesStayOpenUntilUnloaded)
{
    movie_bind_calculations();
    preload_bind_calculations();
    ASSERT_EQ(open_movie("movie concurrent"), 0);
    start_log();
    EXPECT_EQ(call(kPreload, { int32_t(film()) }), 1);
    std::vector<std::string> opened = calls();
    EXPECT_EQ(std::count_if(opened.begin(), opened.end(),
                  [](const std::string& l) { return l.rfind("4 ", 0) == 0; }),
        1);
    EXPECT_NE(call(kIndexGetMovieInstance, { int32_t(film()) }), 0);
    EXPECT_EQ(call(kNetPreload, { int32_t(film()) }), 1) << "already open";
    ASSERT_EQ(movie_show(film()), kMoviePlaying);
    std::vector<std::string> shown = calls();
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown.front().rfind("4 ", 0), 0u) << "no second open";
    dobj_erase_icon(film(), kObjectKindMovie);
    dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
    std::vector<std::string> erased = calls();
    EXPECT_EQ(std::count(erased.begin(), erased.end(), "6 0"), 0) << "still open";
    EXPECT_NE(call(kIndexGetMovieInstance, { int32_t(film()) }), 0);
    EXPECT_EQ(call(kUnload, { int32_t(film()) }), 1);
    EXPECT_EQ(calls(), (std::vector<std::string> { "5 0", "6 0" }));
    EXPECT_EQ(call(kIndexGetMovieInstance, { int32_t(film()) }), 0);
    EXPECT_EQ(call(kPreload, { int32_t(film()) }), 1);
    (void)calls();
    EXPECT_EQ(call(kUnload, { -1 }), 1);
    EXPECT_EQ(calls(), (std::vector<std::string> { "5 0", "6 0" }));
    std::string n = node();
    std::vector<std::string> lines = movie_lines();
    std::vector<std::string> preloads;
    for (const std::string& line : lines)
        if (line.rfind("movie preload", 0) == 0 || line.rfind("movie unload", 0) == 0)
            preloads.push_back(line);
    EXPECT_EQ(preloads,
        (std::vector<std::string> { "movie preload " + n + " answered 1",
            "movie preload " + n + " answered 1", "movie unload " + n,
            "movie preload " + n + " answered 1", "movie unload " + n }));
}

// GetMovieInstance answers only for a Movie icon whose data is an outside movie that is open,
// shown or preloaded; a link answers for the movie of its library icon.
TEST_F(DriverMovieTest, GetMovieInstanceAnswersForOpenOutsideMoviesOnly)
{
    movie_bind_calculations();
    preload_bind_calculations();
    disptest::write_bmp(host("red.bmp"), 8, 6, [](int32_t, int32_t) { return 0x0000ffu; });
    make_file("lib.v5e",
        "kind PLIB\nicon map \"Lib\" node 1\nicon map \"Top\" {\n"
        "    icon movie \"Library film\" link-name \"Film\" {\n"
        "        movie-file \"clip.fak\"\n    }\n}\n");
    ASSERT_EQ(open_piece_file("kind PCRS\nlibrary \"T:\\\\lib.v5e\"\nicon map \"Top\" {\n"
                              "    icon movie \"Film\" {\n        movie-file \"clip.fak\"\n"
                              "        positioning 1\n        point 20 30\n"
                              "        movie concurrent\n    }\n"
                              "    icon movie \"Frames\" {\n        movie-frames rate 4 {\n"
                              "            frame \""
                  + host("red.bmp")
                  + "\"\n        }\n        positioning 1\n        point 20 30\n"
                    "        movie concurrent\n    }\n"
                    "    icon movie \"Linked\" link 1 7 \"Film\"\n"
                    "    icon movie \"Dangling\" link 1 99 \"Nope\"\n"
                    "    icon calc \"After\"\n}\n"),
        0);
    const IconId library_film = lib_resolve_icon(piece_icon("Linked"));
    ASSERT_NE(library_film, 0u);
    ASSERT_NE(library_film, piece_icon("Linked"));
    struct Case {
        const char* icon;
        bool before, after; // answers nonzero before and after the movies open
    };
    const Case cases[] = {
        { "Film", false, true }, // a shown outside movie
        { "Frames", false, false }, // a shown frame sequence
        { "Linked", false, true }, // its library icon's movie preloaded
        { "Dangling", false, false }, // a link that resolves to nothing
        { "After", false, false }, // no Movie icon
    };
    auto check = [&](bool opened) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.icon) + (opened ? " opened" : " closed"));
            IconId icon = piece_icon(c.icon);
            ASSERT_NE(icon, 0u);
            EXPECT_EQ(
                call(kIndexGetMovieInstance, { int32_t(icon) }) != 0, opened ? c.after : c.before);
        }
        for (int32_t bad : { 0, -1, int32_t(node_parent(film())) })
            EXPECT_EQ(call(kIndexGetMovieInstance, { bad }), 0) << bad;
    };
    check(false);
    ASSERT_EQ(movie_show(film()), kMoviePlaying);
    (void)movie_show(piece_icon("Frames")); // one frame: shown, and stopped at once
    ASSERT_TRUE(dobj_find_icon(piece_icon("Frames"), kObjectKindMovie));
    EXPECT_EQ(call(kPreload, { int32_t(library_film) }), 1);
    check(true);
    EXPECT_EQ(call(kIndexGetMovieInstance, { int32_t(piece_icon("Linked")) }),
        call(kIndexGetMovieInstance, { int32_t(library_film) }));
    EXPECT_NE(call(kIndexGetMovieInstance, { int32_t(piece_icon("Linked")) }),
        call(kIndexGetMovieInstance, { int32_t(film()) }))
        << "each open movie has its own instance";
}

// Preload over a Map within a budget: a Decision alone counts itself, inside the Map its paths
// too; a budget too small for the whole Map answers minus the icons that fitted.
TEST_F(DriverMovieTest, PreloadCountsIconsWithinTheBudget)
{
    preload_bind_calculations();
    ASSERT_EQ(open_piece_file("kind PCRS\nicon map \"Top\" {\n    icon map \"Unit\" {\n"
                              "        icon calc \"One\"\n        icon decision \"Pick\" {\n"
                              "            icon map \"A\"\n            icon map \"B\"\n"
                              "        }\n        icon calc \"Two\"\n    }\n}\n"),
        0);
    EXPECT_EQ(call(kPreload, { int32_t(piece_icon("Pick")) }), 1) << "its paths stay";
    EXPECT_EQ(call(kPreload, { int32_t(piece_icon("Unit")) }), 6);
    EXPECT_EQ(call(kPreload, { 0x7FFFFFF }), 0) << "no such icon";
    // Room for the Map and its first child alone.
    uint32_t top = 0, one = 0;
    size_t top_props = 0, one_props = 0;
    (void)node_header(piece_icon("Unit"), &top);
    (void)node_props(piece_icon("Unit"), &top_props);
    (void)node_header(piece_icon("One"), &one);
    (void)node_props(piece_icon("One"), &one_props);
    // The budget leaves out what is loaded and cannot be purged, and purgeable assets.
    int64_t room = 65536 + int64_t(top + top_props + one + one_props) + rec_loaded_bytes()
        - rec_purgeable_bytes() + asset_cache_purgeable_bytes();
    (void)mem_budget_add(room - mem_budget());
    EXPECT_EQ(call(kPreload, { int32_t(piece_icon("Unit")) }), -2);
    (void)mem_budget_add(room - 1 - mem_budget());
    EXPECT_EQ(call(kPreload, { int32_t(piece_icon("Unit")) }), -1);
}

// Pictures preloaded run without a DC: mode 1 keeps the picture's image ready in the bitmap
// cache, mode 0 only loads its records; a picture that does not fit stops the preload after
// the icons before it; Unload takes the image out of the cache and discards the record.
TEST_F(DriverMovieTest, PreloadPreparesPicturesAndUnloadLetsThemGo)
{
    preload_bind_calculations();
    if (!bmcache_enabled()) {
        ASSERT_TRUE(bmcache_init(kBmcacheStartEntries));
    }
    disptest::write_bmp(
        host("photo.bmp"), 8, 8, [](int32_t x, int32_t) { return x < 4 ? 0x0000FFu : 0x00FF00u; });
    ASSERT_EQ(open_piece_file("kind PCRS\nicon map \"Top\" {\n  icon map \"Unit\" {\n"
                              "    icon display \"Pic\" {\n        content 120\n    }\n  }\n}\n"
                              "record 120 52 raw\n"
                              "    pic header 0 0 16 16\n    pic image 0 0 8 8 0 0 16 16 \""
                  + host("photo.bmp") + "\"\nend\n"),
        0);
    IconId pic = piece_icon("Pic");
    RecordId record = rec_make_id(uint32_t(node_icon_slot(pic)), 120);
    auto cached = [&] { return bmcache_holds(int32_t(record), 0); };
    auto loaded = [&] { return rec_cache_find(record) != 0; };
    EXPECT_EQ(call(kPreload, { int32_t(pic), 0 }), 1);
    EXPECT_TRUE(loaded()) << "mode 0 loads the record";
    EXPECT_FALSE(cached()) << "but makes no image";
    EXPECT_EQ(call(kPreload, { int32_t(pic) }), 1);
    EXPECT_TRUE(cached()) << "mode 1 makes it ready to draw";
    EXPECT_EQ(call(kUnload, { int32_t(piece_icon("Unit")) }), 1);
    EXPECT_FALSE(cached()) << "out of the bitmap cache";
    EXPECT_FALSE(loaded()) << "and the record discarded";

    // Room for the groups of both icons but not the picture's record.
    EXPECT_EQ(call(kUnload, { -1 }), 1);
    int64_t groups = groups_of({ piece_icon("Unit"), pic });
    int64_t room = 65536 + rec_loaded_bytes() - rec_purgeable_bytes()
        + asset_cache_purgeable_bytes() + groups + 1;
    (void)mem_budget_add(room - mem_budget());
    EXPECT_EQ(call(kPreload, { int32_t(piece_icon("Unit")) }), -1) << "the Map, not its picture";
    EXPECT_FALSE(cached());
    bmcache_reset();
}

// A picture of several images is cached image by image, under its record with a variant for
// each: Unload takes every one of them out, not only the whole picture's entry.
TEST_F(DriverMovieTest, UnloadTakesOutEveryImageOfAPicture)
{
    preload_bind_calculations();
    if (!bmcache_enabled()) {
        ASSERT_TRUE(bmcache_init(kBmcacheStartEntries));
    }
    disptest::write_bmp(host("a.bmp"), 8, 8, [](int32_t, int32_t) { return 0x0000FFu; });
    disptest::write_bmp(host("b.bmp"), 8, 8, [](int32_t, int32_t) { return 0x00FF00u; });
    ASSERT_EQ(open_piece_file("kind PCRS\nicon map \"Top\" {\n    icon display \"Pair\" {\n"
                              "        content 121\n    }\n}\n"
                              "record 121 52 raw\n    pic header 0 0 40 16\n"
                              "    pic image 0 0 8 8 0 0 16 16 \""
                  + host("a.bmp") + "\"\n    pic image 0 0 8 8 20 0 36 16 \"" + host("b.bmp")
                  + "\"\nend\n"),
        0);
    IconId pair = piece_icon("Pair");
    int32_t key = int32_t(rec_make_id(uint32_t(node_icon_slot(pair)), 121));
    EXPECT_EQ(call(kPreload, { int32_t(pair) }), 1);
    EXPECT_FALSE(bmcache_holds(key, 0)) << "no entry of the whole picture";
    EXPECT_TRUE(bmcache_holds(key, 1));
    EXPECT_TRUE(bmcache_holds(key, 2));
    EXPECT_EQ(call(kUnload, { int32_t(pair) }), 1);
    for (int16_t variant : { 0, 1, 2 })
        EXPECT_FALSE(bmcache_holds(key, variant)) << variant;
    // Unload(-1) empties the bitmap cache and the record cache.
    EXPECT_EQ(call(kPreload, { int32_t(pair) }), 1);
    ASSERT_GT(bmcache_count(), 0);
    ASSERT_NE(rec_cache_find(RecordId(key)), 0u);
    EXPECT_EQ(call(kUnload, { -1 }), 1);
    EXPECT_EQ(bmcache_count(), 0);
    EXPECT_EQ(rec_cache_find(RecordId(key)), 0u);
    bmcache_reset();
}

// Chunk records are charged by what the file holds of them: a packed record that unpacks to far
// more than the budget still fits by its stored size.
TEST_F(DriverMovieTest, PreloadChargesChunkRecordsByTheirStoredSize)
{
    preload_bind_calculations();
    ASSERT_EQ(open_piece_file("kind PCRS\nicon map \"Top\" {\n  icon map \"Unit\" {\n"
                              "    icon movie \"Stored\" {\n        chunks 40 41\n    }\n  }\n}\n"
                              "record 40 -1 raw order little text \"abc\"\n"
                              "record 41 -1 zlib order little zeros 200000\n"),
        0);
    IconId top = piece_icon("Unit"), stored = piece_icon("Stored");
    RecordId packed = rec_make_id(uint32_t(node_icon_slot(stored)), 41);
    ASSERT_LT(rec_size(packed, kSizeStored), 200000u);
    int64_t need = 3 + int64_t(rec_size(packed, kSizeStored)) + groups_of({ top, stored });
    auto room = [&] {
        return 65536 + rec_loaded_bytes() - rec_purgeable_bytes() + asset_cache_purgeable_bytes()
            + need;
    };
    (void)mem_budget_add(room() - 1 - mem_budget());
    EXPECT_EQ(call(kPreload, { int32_t(top) }), -1) << "a byte short of the packed record";
    (void)mem_budget_add(room() - mem_budget());
    EXPECT_EQ(call(kPreload, { int32_t(top) }), 2) << "charged its packed size, not 200000";
}

// Play modes 5 and 6 are the driver's own: its controller (style code 1 or 2) adds its height
// below the picture, and a mode or height that changes while the movie is open re-places it
// at the next play, the header keeping the picture's size.
TEST_F(DriverMovieTest, TheDriversOwnPlayModesMakeRoomForItsController)
{
    ASSERT_EQ(open_movie("movie concurrent"), 0);
    fake.set_capability(XMO_CAP_CONTROLLER, 1);
    fake.set_controller_height(16);
    node_set_attr(film(), kAttrMoviePlayMode, kMoviePlayDriverFirst);
    ASSERT_EQ(movie_show(film()), kMoviePlaying);
    auto bounds = [&] {
        Rect r {};
        EXPECT_TRUE(dobj_icon_rect(film(), 0, r));
        return r;
    };
    auto has = [](const std::vector<std::string>& log, const std::string& line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    };
    std::vector<std::string> log = calls();
    EXPECT_EQ(std::count(log.begin(), log.end(), "8 1"), 2) << "at the open and the play";
    EXPECT_EQ(bounds(), (Rect { 20, 30, 60, 76 }));
    static const struct {
        int16_t mode;
        int height;
        const char* controller; // command 8's log line
        Rect bounds;
    } kChanges[] = {
        { kMoviePlayDriverSecond, 20, "8 2", { 20, 30, 60, 80 } },
        { kMoviePlayDriverSecond, 20, "8 2", { 20, 30, 60, 80 } }, // nothing to re-place
        { kMoviePlayTimes, 20, "8 0", { 20, 30, 60, 60 } }, // no controller room
    };
    for (const auto& c : kChanges) {
        SCOPED_TRACE(c.mode);
        Rect before = bounds();
        node_set_attr(film(), kAttrMoviePlayMode, uint32_t(c.mode));
        fake.set_controller_height(c.height);
        ASSERT_EQ(movie_play(film()), 1);
        log = calls();
        EXPECT_TRUE(has(log, c.controller));
        std::string placed = "22 " + std::to_string(c.bounds.left) + " "
            + std::to_string(c.bounds.top) + " " + std::to_string(c.bounds.right) + " "
            + std::to_string(c.bounds.bottom) + " window";
        EXPECT_TRUE(has(log, placed)) << "placed in the play";
        EXPECT_EQ(std::count(log.begin(), log.end(), placed), before == c.bounds ? 1 : 2)
            << "re-placed only when the bounds change";
        EXPECT_EQ(bounds(), c.bounds);
        DriverMovie* d = driver_movie_of_icon(film());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->header.height, 30) << "the picture's own height";
    }
}

// Keys reach a driver movie through the keyboard focus: it takes the focus only while it wants
// keys, and then gets the key down, the character and the key up of a key pressed.
TEST_F(DriverMovieTest, KeysReachTheFocusedMovieThatWantsThem)
{
    ASSERT_EQ(open_movie("movie concurrent"), 0);
    for (int wanted = 1; wanted >= 0; wanted--) {
        SCOPED_TRACE(wanted ? "wanted" : "not wanted");
        fake.set_capability(XMO_CAP_KEYS, wanted);
        show_again();
        EXPECT_EQ(dobj_set_focus(film(), kObjectKindMovie), wanted == 1);
        exec_key_flush();
        ASSERT_TRUE(exec_key_inject(KeyCode('q')));
        while (exec_key_count() > 0 && exec_key_drain() != 0) { }
        EXPECT_EQ(calls(),
            wanted ? (std::vector<std::string> { "38 1", "37 113", "40 0", "39 113" })
                   : std::vector<std::string> {});
        exec_key_flush();
    }
}

// A syllable composed by the input method reaches the focused movie from the window's own
// messages: each of the window's input-method messages is sent on as command 43 with the icon
// and the message's character, the finished syllable's among them. A movie that does not want
// keys takes no focus and hears none of it.
TEST_F(DriverMovieTest, TheInputMethodReachesTheFocusedMovie)
{
    ASSERT_EQ(open_movie("movie concurrent"), 0);
    disptest::answer_as_presentation(window, true);
    plat::set_focus(window);
    ASSERT_TRUE(plat::set_active_code_page(949)); // Korean text in double-byte characters
    const std::string icon = std::to_string(film());
    const std::string start = "43 " + std::to_string(plat::WM_IME_STARTCOMPOSITION) + " " + icon;
    const std::string end = "43 " + std::to_string(plat::WM_IME_ENDCOMPOSITION) + " " + icon;
    const std::string composed = "43 " + std::to_string(plat::WM_IME_COMPOSITION) + " " + icon;
    for (int wanted = 1; wanted >= 0; wanted--) {
        SCOPED_TRACE(wanted ? "wanted" : "not wanted");
        fake.set_capability(XMO_CAP_KEYS, wanted);
        show_again();
        EXPECT_EQ(dobj_set_focus(film(), kObjectKindMovie), wanted == 1);
        (void)calls();
        plat::ime_compose_text("\xED\x95\x9C"); // one syllable, U+D55C
        plat::Msg msg;
        while (plat::peek_message(msg, plat::PM_REMOVE)) {
            plat::translate_message(msg);
            plat::dispatch_message(msg);
        }
        std::vector<std::string> ime;
        for (const std::string& line : calls())
            if (line.rfind("43 ", 0) == 0)
                ime.push_back(line);
        if (!wanted) {
            EXPECT_EQ(ime, std::vector<std::string> {});
            continue;
        }
        ASSERT_GE(ime.size(), 3u);
        EXPECT_EQ(ime.front(), start + " 0");
        EXPECT_EQ(ime.back(), end + " 0");
        // The finished syllable: its double-byte code, lead byte first.
        EXPECT_NE(
            std::find(ime.begin(), ime.end(), composed + " " + std::to_string(0xC7D1)), ime.end());
    }
    disptest::answer_as_presentation(window, false);
    plat::codepage_reset();
}

} // namespace
