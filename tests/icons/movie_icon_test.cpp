// Movie icons over pieces the piece maker writes, each movie a few whole frames of one colour:
// a waiting movie holding the kernel and its frames on the stage, the playback settings by
// table, property changes, the media functions, erasing, and an outside movie without driver.
#include "platform/backend/script.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/log.h"
#include "runtime/base/trace.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/display/screen/screen_state.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/files/sched.h"
#include "runtime/icons/icons.h"
#include "runtime/icons/motion/motion.h"
#include "runtime/icons/movies/driver_movie.h"
#include "runtime/icons/movies/movie_fm.h"
#include "runtime/icons/movies/movie_icon.h"
#include "runtime/icons/responses/resp_clock.h"
#include "runtime/nodes/node_chunks.h"
#include "tests/display/bmp_write.h"
#include "tests/display/stage_window.h"
#include "tests/engine/engine_fixture.h"
#include "tools/piecemaker/pm_desc.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using enginetest::EngineTest;

constexpr int32_t kW = 8, kH = 6;
// COLORREFs of the frames, in turn.
const uint32_t kColours[] = { 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00 };

std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

// The same, for tests whose fixture has a hex of its own.
std::string bytes_hex(const std::vector<uint8_t>& bytes) { return hex(bytes); }

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

// A movie of count whole key frames, frame n coloured kColours[n % 6], at rate 4: its records
// from first on (the movie data, then one per frame) and the icon's statements that name them.
struct MovieText {
    std::string records;
    std::string statements;
};

MovieText movie_text(int count, uint32_t first)
{
    std::vector<uint8_t> header(kMovieHeaderSize);
    put16(header, 0, kMovieFormatFrames);
    put32(header, 2, uint32_t(count));
    put16(header, 16, kW);
    put16(header, 18, kH);
    put16(header, 34, 4);
    size_t frame_table = kMovieDataHeaderSize;
    size_t info = frame_table + size_t(count) * kMovieFrameEntrySize;
    size_t tables = info + plat::kBitmapInfoHeaderSize;
    std::vector<uint8_t> data(tables + 4 * 6);
    put16(data, 4, 1);
    put16(data, 6, 4 * 6);
    put32(data, 8, uint32_t(frame_table));
    put32(data, 16, uint32_t(info));
    put32(data, 20, uint32_t(tables));
    plat::DibHeader h;
    h.width = kW;
    h.height = kH;
    h.bit_count = 8;
    plat::dib_write_header(h, data.data() + info);
    for (size_t i = 0; i < 6; i++) {
        data[tables + i * 4] = uint8_t(kColours[i] >> 16);
        data[tables + i * 4 + 1] = uint8_t(kColours[i] >> 8);
        data[tables + i * 4 + 2] = uint8_t(kColours[i]);
    }
    MovieText out;
    std::string chunks = "chunks " + std::to_string(first);
    for (int n = 0; n < count; n++) {
        std::vector<uint8_t> bits(size_t(kW * kH), uint8_t(n % 6));
        size_t e = frame_table + size_t(n) * kMovieFrameEntrySize;
        put16(data, e, kMovieFrameKey);
        put16(data, e + 6, kW);
        put16(data, e + 8, kH);
        put16(data, e + 12, uint32_t(n + 2));
        put32(data, e + 18, uint32_t(bits.size()));
        uint32_t record = first + 1 + uint32_t(n);
        out.records += "record " + std::to_string(record) + " -1 raw hex " + hex(bits) + "\n";
        chunks += " " + std::to_string(record);
    }
    out.records
        = "record " + std::to_string(first) + " -1 raw hex " + hex(data) + "\n" + out.records;
    out.statements = "        prop 28 hex " + hex(header) + "\n        " + chunks + "\n";
    return out;
}

using disptest::write_bmp;

class MovieIconTest : public EngineTest {
protected:
    plat::WindowHandle window;

    void SetUp() override
    {
        EngineTest::SetUp();
        plat::clock_use_virtual(1000, 0);
        window = disptest::open_fresh_stage("MovieStage", 200, 150);
        ASSERT_TRUE(window);
        icons_install();
    }
    void TearDown() override
    {
        dobj_erase_all();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        trace_set(0);
        EngineTest::TearDown();
        disptest::close_fresh_stage(window);
        icons_reset();
    }

    // A piece of a Movie icon "Film" of count frames with the statements, then a Calc.
    int open_movie(const std::string& options, int count = 6, const char* top = "")
    {
        MovieText movie = movie_text(count, 300);
        return open_piece_file("kind PCRS\n" + movie.records + "icon map \"Top\" {\n" + top
            + "    icon movie \"Film\" {\n" + movie.statements
            + "        positioning 1\n        point 20 30\n        " + options
            + "\n    }\n    icon calc \"After\"\n}\n");
    }
    IconId film() const { return piece_icon("Film"); }

    uint32_t pixel(int32_t x, int32_t y)
    {
        screen_flush();
        plat::DcHandle dc = plat::get_dc(window);
        uint32_t value = plat::get_pixel(dc, x, y) & 0xFFFFFF;
        plat::release_dc(window, dc);
        return value;
    }
    // The frame the stage shows inside the movie (its index in kColours), -1 for another colour.
    int shown_colour()
    {
        uint32_t at = pixel(20 + kW / 2, 30 + kH / 2);
        for (int i = 0; i < 6; i++)
            if (kColours[i] == at)
                return i;
        return -1;
    }
    // Runs the tasks every 25 ms for ms.
    static void run_for(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 25) {
            plat::clock_advance(25);
            sched_tick(kAllTaskKinds);
        }
    }
    static MovieObject fields(IconId icon)
    {
        MovieObject m;
        EXPECT_TRUE(movie_object_of(icon, m));
        return m;
    }
    void start_log()
    {
        ASSERT_TRUE(plat::log_open(host("movie.log")));
        trace_set(kTraceMovie | kTraceKernel);
    }
    // The log's lines after their time stamps, and the stamps.
    std::vector<std::string> stop_log(std::vector<uint32_t>* times = nullptr)
    {
        plat::log_close();
        trace_set(0);
        std::vector<std::string> lines;
        std::ifstream in(host("movie.log"));
        for (std::string line; std::getline(in, line);) {
            size_t space = line.find(' ');
            if (times)
                times->push_back(uint32_t(std::stoul(line.substr(0, space))));
            lines.push_back(line.substr(space + 1));
        }
        return lines;
    }
    std::string node() const { return std::to_string(node_icon_number(film())); }
    // Writes play state words into the film's record as the saved stage lays them out after the
    // record's header: done, paused, stopped and held.
    void put_play_words(uint32_t stopped, uint32_t held, uint32_t paused, uint32_t done)
    {
        DlistRecord record = dobj_find_icon(film(), kObjectKindMovie);
        ASSERT_TRUE(record);
        uint8_t* fields = record.get() + kDobjHeaderSize;
        plat::store_u32le(fields + 4, done);
        plat::store_u32le(fields + 8, paused);
        plat::store_u32le(fields + 62, stopped);
        plat::store_u32le(fields + 66, held);
    }
};

TEST_F(MovieIconTest, AWaitingMoviePlaysItsFramesAndThenLetsTheKernelGoOn)
{
    ASSERT_EQ(open_movie("movie wait"), 0);
    start_log();
    walk();
    EXPECT_EQ(where(), "Film 2") << "the kernel waits at the movie";
    EXPECT_EQ(shown_colour(), 0);
    Rect bounds {};
    ASSERT_TRUE(dobj_icon_rect(film(), 0, bounds));
    EXPECT_EQ(bounds, (Rect { 20, 30, 20 + kW, 30 + kH }));
    EXPECT_EQ(pixel(19, 30), 0xFFFFFFu) << "beside it the stage";
    run_for(600); // 250 ms a frame: frame 2 shows from 500 ms
    EXPECT_EQ(shown_colour(), 2);
    EXPECT_EQ(movie_position(film()), 3);
    EXPECT_TRUE(movie_is_playing(film()));
    EXPECT_TRUE(movie_is_playing(0));
    run_for(1000);
    walk();
    EXPECT_EQ(where(), "#1 7") << "the piece ran to its end after the movie";
    EXPECT_EQ(shown_colour(), 5) << "a stopped movie stays on the last frame";
    EXPECT_FALSE(movie_is_playing(0));
    EXPECT_EQ(movie_position(film()), 6);
    std::vector<std::string> lines = stop_log();
    std::vector<std::string> movie;
    for (const std::string& line : lines)
        if (line.rfind("movie ", 0) == 0)
            movie.push_back(line);
    std::string n = node();
    EXPECT_EQ(movie,
        (std::vector<std::string> { "movie show " + n + " source 2 count 6 size 8 6",
            "movie frame " + n + " 0", "movie play " + n + " range 0 5 rate 4 ms 1500",
            "movie frame " + n + " 1", "movie frame " + n + " 2", "movie frame " + n + " 3",
            "movie frame " + n + " 4", "movie frame " + n + " 5", "movie done " + n }));
}

// The settings of the icon and the range, duration and stepping they make.
TEST_F(MovieIconTest, SettingsMakeTheRangeTheDurationAndTheStepping)
{
    static const struct {
        const char* options;
        int32_t start, end, duration;
        int stopped;
        double rate;
    } kCases[] = {
        { "movie concurrent", 0, 5, 1500, 0, 4 },
        { "movie concurrent rate 500", 0, 5, 25, 0, 500 }, // played at 240
        { "movie concurrent start 5 end 2", 4, 1, 1000, 0, 4 },
        { "movie concurrent start 2 end 5 rate -4", 4, 1, 1000, 0, -4 },
        { "movie concurrent times 0", 0, 5, 1500, 1, 4 },
        { "movie concurrent fastest", 0, 5, 0, 0, 10000 },
        { "movie concurrent start 0 end 99", 0, 5, 1500, 0, 4 }, // clamped to the movie
        { "movie concurrent start 3 end 3", 2, 2, 0, 1, 4 },
        { "movie concurrent until 1", 0, 5, 1500, 1, 4 },
        { "movie concurrent while-moving", 0, 0, 0, 1, 4 }, // nothing moves it: no range
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ(open_movie(c.options), 0);
        EXPECT_EQ(movie_show(film()), c.stopped ? kMovieStopped : kMoviePlaying);
        MovieObject m = fields(film());
        EXPECT_EQ(m.start, c.start);
        EXPECT_EQ(m.end, c.end);
        EXPECT_EQ(m.duration, c.duration);
        EXPECT_EQ(m.stopped, c.stopped);
        EXPECT_EQ(m.rate, c.rate);
        EXPECT_EQ(movie_position(film()), c.start + 1) << "the first frame shows";
        dobj_erase_all();
        piece_close(0);
    }
}

TEST_F(MovieIconTest, TimesTwoPlaysTheRangeTwiceAndBackwardsRunsDown)
{
    ASSERT_EQ(open_movie("movie concurrent times 2 start 4 end 1"), 0);
    start_log();
    EXPECT_EQ(movie_show(film()), kMoviePlaying);
    run_for(5000);
    std::vector<std::string> frames;
    for (const std::string& line : stop_log())
        if (line.rfind("movie frame", 0) == 0 || line.rfind("movie done", 0) == 0)
            frames.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(
        frames, (std::vector<std::string> { "3", "2", "1", "0", "3", "2", "1", "0", node() }));
    EXPECT_FALSE(movie_is_playing(film()));
}

TEST_F(MovieIconTest, MediaFunctionsSeekPauseAndPlay)
{
    ASSERT_EQ(open_movie("movie concurrent"), 0);
    EXPECT_EQ(movie_length(film()), 6);
    EXPECT_EQ(movie_position(film()), 1) << "1 without an object";
    EXPECT_EQ(movie_play(film()), 1) << "shows the icon";
    EXPECT_EQ(movie_rate(film()), 4);
    // Seeks outside 1..6 change nothing.
    EXPECT_EQ(movie_seek(film(), 0), 1);
    EXPECT_EQ(movie_seek(film(), 7), 1);
    EXPECT_EQ(movie_position(film()), 1);
    EXPECT_EQ(movie_seek(film(), 4), 1);
    EXPECT_EQ(movie_position(film()), 4);
    EXPECT_EQ(shown_colour(), 3);
    run_for(150); // on from the seek: frame 4 at 750 ms of the range
    EXPECT_EQ(movie_position(film()), 4);
    run_for(150);
    EXPECT_EQ(movie_position(film()), 5);
    // Paused, it stands; resumed, it goes on from the frame it showed.
    EXPECT_EQ(movie_pause(film(), 1), 0);
    run_for(1000);
    EXPECT_EQ(movie_position(film()), 5);
    EXPECT_EQ(movie_pause(film(), 0), 1);
    EXPECT_EQ(movie_position(film()), 5);
    run_for(250);
    EXPECT_EQ(movie_position(film()), 6);
    run_for(500);
    EXPECT_FALSE(movie_is_playing(film()));
    // MediaPlay starts again from the first frame.
    EXPECT_EQ(movie_play(film()), 1);
    EXPECT_EQ(movie_position(film()), 1);
    EXPECT_EQ(shown_colour(), 0);
}

// MediaPause while the window is away (the movie suspended) pauses it: the window's return
// leaves it standing, and the unpause plays it on.
TEST_F(MovieIconTest, APauseWhileSuspendedHoldsUntilTheUnpause)
{
    auto window_away = [this](bool away) {
        DisplayMsgArg arg;
        arg.sub_code = away ? 0 : 1;
        (void)dobj_send(dobj_find_icon(film(), kObjectKindMovie).get(), kMsgSuspendResume, &arg);
    };
    ASSERT_EQ(open_movie("movie concurrent"), 0);
    EXPECT_EQ(movie_play(film()), 1);
    run_for(300);
    window_away(true);
    EXPECT_EQ(movie_pause(film(), 1), 0);
    EXPECT_TRUE(movie_play_state_legal(fields(film())));
    int32_t at = movie_position(film());
    window_away(false);
    run_for(1000);
    EXPECT_EQ(movie_position(film()), at);
    EXPECT_EQ(movie_pause(film(), 0), 1);
    run_for(500);
    EXPECT_GT(movie_position(film()), at);
}

TEST_F(MovieIconTest, ErasingAWaitingMovieReportsItsEnd)
{
    ASSERT_EQ(open_movie("movie wait"), 0);
    walk();
    ASSERT_EQ(where(), "Film 2");
    dobj_erase_icon(film(), 0);
    walk();
    EXPECT_EQ(where(), "#1 7");
    EXPECT_FALSE(dobj_icon_exists(film(), 0));
}

TEST_F(MovieIconTest, PropertyChangesRetimeTheMovie)
{
    ASSERT_EQ(open_movie("movie concurrent"), 0);
    EXPECT_EQ(movie_show(film()), kMoviePlaying);
    static const struct {
        uint16_t property;
        double value;
        int32_t start, end, duration;
        int stopped;
    } kCases[] = {
        { kPropMovieStart, 3, 2, 5, 1000, 0 },
        { kPropMovieEnd, 4, 2, 3, 500, 0 },
        { kPropMovieRate, 8, 2, 3, 250, 0 },
        { kPropMovieRate, -8, 3, 2, 250, 0 },
        { kPropMovieTimes, 0, 3, 2, 250, 1 },
        { kPropMovieTimes, 3, 3, 2, 250, 0 },
        { kPropMovieUntil, 1, 3, 2, 250, 1 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.property) + " " + std::to_string(c.value));
        ScriptValue value;
        val_set_real(c.value, value);
        movie_property_changed(film(), c.property, &value, 0);
        MovieObject m = fields(film());
        EXPECT_EQ(m.start, c.start);
        EXPECT_EQ(m.end, c.end);
        EXPECT_EQ(m.duration, c.duration);
        EXPECT_EQ(m.stopped, c.stopped);
    }
}

TEST_F(MovieIconTest, AnOutsideMovieWithoutItsDriverShowsMessage101Once)
{
    ASSERT_EQ(open_piece_file("kind PCRS\nicon map \"Top\" {\n    icon movie \"Film\" {\n"
                              "        prop 33 hex 0C00000004000800060000000000\n"
                              "        prop 1700 textz \"clip.avi\"\n        movie wait\n"
                              "    }\n    icon calc \"After\"\n}\n"),
        0);
    start_log();
    std::vector<plat::ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(
        plat::script_parse("answer Dont Show Further Errors\nanswer Continue\n", commands, error))
        << error;
    plat::script_start(commands);
    while (plat::script_has_next() && plat::script_run_next(error)) { }
    walk();
    EXPECT_EQ(where(), "#1 7") << "the kernel goes on";
    EXPECT_EQ(movie_show(film()), kMovieDriverFailed); // silenced: no box
    std::string left;
    EXPECT_TRUE(plat::script_take_answer(left));
    EXPECT_EQ(left, "Continue");
    plat::script_reset();
    std::vector<std::string> boxes, failed;
    for (const std::string& line : stop_log()) {
        if (line.rfind("message box \"", 0) == 0)
            boxes.push_back(line);
        if (line.rfind("movie failed", 0) == 0)
            failed.push_back(line);
    }
    EXPECT_EQ(boxes,
        (std::vector<std::string> {
            "message box \"Storvel\" \"Unable to load external movie driver for: clip.avi.  "
            "Possibly the driver is missing or there is not enough memory.\" buttons "
            "\"Continue\" \"Dont Show Further Errors\"" }));
    EXPECT_EQ(failed,
        (std::vector<std::string> {
            "movie failed " + node() + " 2", "movie failed " + node() + " 2" }));
    EXPECT_FALSE(dobj_icon_exists(film(), 0));
}

// A stage saved and restored (its list block in the stored form) brings the movie back at the
// frame it showed, and it plays on from there by this run's clock.
TEST_F(MovieIconTest, AMovieSavedWithTheStageComesBackWhereItWas)
{
    ASSERT_EQ(open_movie("movie concurrent"), 0);
    walk();
    run_for(600);
    ASSERT_EQ(shown_colour(), 2);
    std::vector<uint8_t> list = disptest::stage_saved_and_destroyed();
    plat::clock_advance(5000); // another run's clock
    ASSERT_EQ(screen_state_restore_from(list, {}, {}, true), 0);
    EXPECT_EQ(movie_position(film()), 3);
    EXPECT_EQ(shown_colour(), 2);
    EXPECT_TRUE(movie_is_playing(film()));
    run_for(250);
    EXPECT_EQ(movie_position(film()), 4);
    EXPECT_EQ(shown_colour(), 3);
}

// The play state's words as the tables at the top of movie_icon.cpp and driver_movie.cpp allow
// them: a frame movie's by the first, a driver movie's by both.
TEST(MoviePlayStateTest, TheTablesAllowTheirRowsAndNoOther)
{
    static const struct {
        const char* name;
        int32_t stopped, held, paused, done;
        int16_t hold_state;
        bool movie, driver;
    } kCases[] = {
        { "stopped, whatever else", 1, 1, 1, 1, kMovieDriverHeld, true, true },
        { "playing", 0, 0, 0, 0, kMovieDriverRunning, true, true },
        { "paused, the driver not yet held", 0, 0, 1, 0, kMovieDriverRunning, true, true },
        { "paused and the driver held", 0, 0, 1, 0, kMovieDriverHeld, true, true },
        { "suspended", 0, 1, 0, 0, kMovieDriverRunning, true, true },
        { "suspended and paused", 0, 1, 1, 0, kMovieDriverRunning, false, true },
        { "done but not stopped", 0, 0, 0, 1, kMovieDriverHeld, false, true },
        { "done, the driver running", 0, 0, 0, 1, kMovieDriverRunning, false, false },
        { "the driver held by neither pause nor end", 0, 0, 0, 0, kMovieDriverHeld, true, false },
        { "a hold state of neither kind", 0, 0, 0, 0, 1, true, false },
        { "a word of 2", 2, 0, 0, 0, kMovieDriverRunning, false, true },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MovieObject m;
        m.stopped = c.stopped;
        m.held = c.held;
        m.paused = c.paused;
        m.done = c.done;
        m.hold_state = c.hold_state;
        EXPECT_EQ(movie_play_state_legal(m), c.movie);
        EXPECT_EQ(driver_movie_state_legal(m), c.driver);
    }
}

using MovieIconDeathTest = MovieIconTest;

// Held and paused together (a pause the suspend did not see) is the code's fault: the frame step
// that stores it stops the test build there.
TEST_F(MovieIconDeathTest, AWrongPlayStateStopsTheTestBuildWhereItIsStored)
{
#ifdef NDEBUG
    GTEST_SKIP() << "invariants are compiled out where NDEBUG is set";
#endif
    ASSERT_EQ(open_movie("movie concurrent"), 0);
    walk();
    run_for(300);
    ASSERT_TRUE(movie_is_playing(film()));
    put_play_words(0, 1, 1, 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(run_for(300), "invariant failed: movie_play_state_legal\\(m\\)");
}

// Records are bytes from a file: a restored stage whose play state words the tables do not allow
// comes back with each word 0 or 1, a stopped movie standing and a playing one playing on.
TEST_F(MovieIconTest, ARestoredPlayStateTheTablesDoNotAllowIsSettled)
{
    static const struct {
        const char* name;
        uint32_t stopped, held, paused, done;
        bool playing;
    } kCases[] = {
        { "stopped 3", 3, 0, 0, 0, false },
        { "stopped, held 7", 1, 7, 0, 0, false },
        { "suspended and paused", 0, 1, 1, 0, true },
        { "done but not stopped", 0, 0, 0, 1, true },
        { "paused 5", 0, 0, 5, 0, true },
    };
    ASSERT_EQ(open_movie("movie concurrent times 100"), 0);
    walk();
    run_for(300);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        put_play_words(c.stopped, c.held, c.paused, c.done);
        std::vector<uint8_t> list = disptest::stage_saved_and_destroyed();
        ASSERT_EQ(screen_state_restore_from(list, {}, {}, true), 0);
        MovieObject m = fields(film());
        EXPECT_TRUE(movie_play_state_legal(m));
        EXPECT_EQ(movie_is_playing(film()), c.playing);
        int32_t at = movie_position(film());
        run_for(500);
        EXPECT_EQ(movie_position(film()) != at, c.playing) << "from frame " << at;
    }
}

// Records are bytes from a file: a restored movie record whose tail names a clock's object kind
// is still the movie's. A time limit's task of its icon finds no clock there to tick into the
// movie's fields, and the movie steps on in a legal play state.
TEST_F(MovieIconTest, ARestoredMovieNamingAClockIsNoClock)
{
    ASSERT_EQ(open_movie("movie concurrent times 100"), 0);
    walk();
    run_for(300);
    std::vector<uint8_t> list = disptest::stage_saved_and_destroyed();
    plat::store_u16le(dobj_icon_tail(&list[2]) + kIconTailObjectKind, kObjectKindClock);
    ASSERT_EQ(screen_state_restore_from(list, {}, {}, true), 0);
    auto movie_fields = [] {
        MemLock base(dlist_stage().block);
        const uint8_t* fields = base.as<const uint8_t>() + 2 + kDobjHeaderSize;
        return std::vector<uint8_t>(fields, fields + kMovieFieldsSize);
    };
    std::vector<uint8_t> restored = movie_fields();
    plat::clock_advance(5000);
    EXPECT_EQ(resp_clock_time_remaining(film()), 0);
    EXPECT_EQ(resp_clock_task(film(), 0), 0);
    EXPECT_EQ(bytes_hex(movie_fields()), bytes_hex(restored));
    DisplayMsgArg step;
    dlist_broadcast(dlist_stage(), 0, kMsgFrameStep, &step);
}

// movie-frames: each frame stores the rectangle that changed (the whole frame when it is the
// first or a key frame), and the movie shows the frames as the BMP files drew them.
TEST_F(MovieIconTest, MovieFramesStoreTheChangedRectanglesOfBmpFrames)
{
    write_bmp(host("red.bmp"), kW, kH, [](int32_t, int32_t) { return kColours[0]; });
    write_bmp(host("spot.bmp"), kW, kH, [](int32_t x, int32_t y) {
        return x >= 2 && x < 4 && y >= 3 && y < 5 ? kColours[1] : kColours[0];
    });
    write_bmp(host("blue.bmp"), kW, kH, [](int32_t, int32_t) { return kColours[2]; });
    ASSERT_EQ(open_piece_file("kind PCRS\nicon map \"Top\" {\n    icon movie \"Film\" {\n"
                              "        movie-frames rate 4 rle {\n"
                              "            frame \""
                  + host("red.bmp") + "\"\n            frame \"" + host("spot.bmp")
                  + "\"\n            frame \"" + host("blue.bmp")
                  + "\" key\n        }\n"
                    "        positioning 1\n        point 20 30\n        movie concurrent\n"
                    "    }\n}\n"),
        0);
    EXPECT_EQ(movie_length(film()), 3);
    {
        ChunkList list = node_chunks_open(film());
        ASSERT_EQ(node_chunks_count(list), 4);
        MemLock data(node_chunk_get(list, 1));
        ASSERT_TRUE(data);
        auto* bytes = data.as<const uint8_t>();
        const size_t table = plat::load_u32le(bytes + 8);
        auto entry = [&](int n, size_t field) {
            return plat::load_u16le(bytes + table + size_t(n) * kMovieFrameEntrySize + field);
        };
        EXPECT_EQ(entry(0, 0), kMovieFrameKey | kMovieFrameRle);
        EXPECT_EQ(entry(1, 0), kMovieFrameRle);
        EXPECT_EQ((std::vector<int> { entry(1, 2), entry(1, 4), entry(1, 6), entry(1, 8) }),
            (std::vector<int> { 2, 3, 4, 5 }));
        EXPECT_EQ(entry(2, 0), kMovieFrameKey | kMovieFrameRle);
        EXPECT_EQ(entry(2, 6), kW);
        data.unlock();
        node_chunk_release(list, 1);
        node_chunks_close(list);
    }
    EXPECT_EQ(movie_show(film()), kMoviePlaying);
    EXPECT_EQ(pixel(20 + 1, 30 + 1), kColours[0]);
    EXPECT_EQ(movie_seek(film(), 3), 1);
    EXPECT_EQ(pixel(20 + 2, 30 + 3), kColours[2]);
    EXPECT_EQ(movie_seek(film(), 2), 1); // back past the key frame: from frame 0 on
    EXPECT_EQ(pixel(20 + 2, 30 + 3), kColours[1]);
    EXPECT_EQ(pixel(20 + 3, 30 + 4), kColours[1]);
    EXPECT_EQ(pixel(20 + 4, 30 + 3), kColours[0]);
    EXPECT_EQ(pixel(20 + 1, 30 + 1), kColours[0]);
}

TEST_F(MovieIconTest, MovieFramesRefuseFramesThatDoNotFit)
{
    write_bmp(host("small.bmp"), 17, 16, [](int32_t, int32_t) { return kColours[0]; });
    write_bmp(host("large.bmp"), 18, 16, [](int32_t, int32_t) { return kColours[0]; });
    write_bmp(host("many.bmp"), 17, 16, [](int32_t x, int32_t y) { return uint32_t(y * 17 + x); });
    // 256 colours, none the first frame's: the two frames fit, their palette does not.
    write_bmp(host("full.bmp"), 17, 16,
        [](int32_t x, int32_t y) { return 0x100 + uint32_t(y * 17 + x) % 256; });
    static const struct {
        const char* second;
        const char* options;
        const char* error;
    } kCases[] = {
        { "large.bmp", "", "line 6: a frame is not the first frame's size" },
        { "many.bmp", "", "line 6: a frame has more than 256 colours" },
        { "missing.bmp", "", "line 6: cannot read BMP" },
        { "full.bmp", "palette-id 9 ", "line 7: palette-id: the movie has more than 256 colours" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.second);
        PieceDescription piece;
        std::string error;
        EXPECT_FALSE(pm_parse("kind PCRS\nicon map \"Top\" {\n    icon movie \"Film\" {\n"
                              "        movie-frames "
                + std::string(c.options) + "{\n            frame \"" + host("small.bmp")
                + "\"\n            frame \"" + host(c.second) + "\"\n        }\n    }\n}\n",
            ".", piece, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// movie-file: the outside movie's header (property 33) and its file reference (property 1700).
TEST_F(MovieIconTest, MovieFileWritesTheOutsideHeaderAndTheFileReference)
{
    static const struct {
        const char* options;
        const char* header; // hex of property 33
    } kCases[] = {
        { "", "0020000000000000000000000000" },
        { " frames 24 rate 12 size 320 240 flags 1", "0020180000000C004001F0000100" },
        { " size 7 9 frames 70000", "0020701101000000070009000000" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ(open_piece_file("kind PCRS\nicon map \"Top\" {\n    icon movie \"Film\" {\n"
                                  "        movie-file \"clip.mp4\""
                      + std::string(c.options) + "\n    }\n}\n"),
            0);
        std::vector<uint8_t> header, file;
        ASSERT_TRUE(node_prop_bytes(film(), kPropMovieOutside, header));
        EXPECT_EQ(bytes_hex(header), c.header);
        ASSERT_TRUE(node_prop_bytes(film(), kPropMovieFile, file));
        // One representation, index 0 empty, the pair of 17 bytes: "clip.mp4" and no second path.
        EXPECT_EQ(bytes_hex(file).rfind("01000000020000000000000011000000090000"
                                        "00"
                          + bytes_hex({ 'c', 'l', 'i', 'p', '.', 'm', 'p', '4', 0 }) + "00000000",
                      0),
            0u)
            << bytes_hex(file);
    }
    PieceDescription piece;
    std::string error;
    EXPECT_FALSE(pm_parse("kind PCRS\nicon map \"Top\" {\n    icon movie \"Film\" {\n"
                          "        movie-file \"clip.mp4\" rate 40000\n    }\n}\n",
        ".", piece, error));
    EXPECT_EQ(error.rfind("line 4:", 0), 0u) << error;
}

} // namespace
