// End-to-end: Sound icons play on the virtual clock (waiting, at half speed, twice while the
// piece goes on) and a Display icon's downward wipe reveals its picture over two seconds; the
// trace gives the streams, the transition and the kernel's times, and shots during and after
// the wipe show how much of the picture is revealed.
#include "tests/app/wave_file.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace wintest;

constexpr const char* kPiece = R"(kind PCRS
icon map "Top" {
    window preset 3 title-bar title "Sounds"
    icon display "Corner" {
        content 100
        positioning 1
        point 0 0
    }
    icon display "Cover" {
        content 101
        positioning 1
        point 0 10
    }
    icon sound "Tick" {
        sound "tick.wav"
        play wait
    }
    icon sound "Slow" {
        sound "half.wav"
        play wait
        rate 50
    }
    icon sound "Twice" {
        sound "half.wav"
        play concurrent
        repeat times 2
    }
    icon display "Reveal" {
        content 102
        positioning 1
        point 0 10
        transition 9 duration 2
    }
    icon calc "Done"
    icon wait "Hold" {
        wait time 30
    }
}
record 100 52 zlib
    pic header 0 0 8 8
    pic fill-color 255 0 255
    pic rect 0 0 8 8
end
record 101 52 zlib
    pic header 0 0 640 452
    pic fill-color 255 0 0
    pic rect 0 0 640 452
end
record 102 52 zlib
    pic header 0 0 640 452
    pic fill-color 0 255 0
    pic rect 0 0 640 452
end
)";

struct Line {
    uint32_t time;
    std::string text;
};

std::vector<Line> lines_of(const std::string& log)
{
    std::vector<Line> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        size_t space = line.find(' ');
        if (space != std::string::npos && space > 0)
            out.push_back({ uint32_t(std::stoul(line.substr(0, space))), line.substr(space + 1) });
    }
    return out;
}

// The time of the first line starting with the text; -1 when none does.
int64_t time_of(const std::vector<Line>& lines, const std::string& start)
{
    for (const Line& line : lines)
        if (line.text.rfind(start, 0) == 0)
            return line.time;
    return -1;
}

TEST(SoundRun, SoundsPlayOnTheClockAndAWipeRevealsTheDisplay)
{
    ScratchFolder scratch { "svrun32-sound" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    write_wave(folder + "/tick.wav", 1500);
    write_wave(folder + "/half.wav", 500);
    PieceDescription piece;
    std::string error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pm_parse(kPiece, folder, piece, error)) << error;
    ASSERT_TRUE(pm_make(piece, bytes, error)) << error;
    std::ofstream(folder + "/sounds.v5r", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::filesystem::create_directory(folder + "/windows");
    // The wipe starts about 2.6 s in: the first shot falls about a second into it.
    HeadlessRun run = run_headless(SVRUN32_PATH, folder,
        "wait 3700\nshot " + folder + "/during.png Sounds\nwait 1800\nshot " + folder
            + "/after.png Sounds\nquit\n",
        { folder + "/sounds.v5r" },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,sound,transition" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<Line> lines = lines_of(run.log);

    // Nodes by title as the kernel enters them.
    auto entered = [&](const std::string& title) -> std::pair<int64_t, std::string> {
        for (const Line& line : lines) {
            size_t quote = line.text.find(" \"" + title + "\"");
            if (line.text.rfind("kernel enter ", 0) == 0 && quote != std::string::npos) {
                std::string node = line.text.substr(13, line.text.find(' ', 13) - 13);
                return { line.time, node };
            }
        }
        return { -1, "" };
    };
    auto [tick_at, tick] = entered("Tick");
    auto [slow_at, slow] = entered("Slow");
    auto [twice_at, twice] = entered("Twice");
    auto [reveal_at, reveal] = entered("Reveal");
    auto [done_at, done] = entered("Done");
    (void)done;
    ASSERT_GE(tick_at, 0) << run.log;
    ASSERT_GE(done_at, 0) << run.log;

    EXPECT_GE(time_of(lines, "sound stream \"Tick\" plays 1500 ms times 1 rate 100"), 0) << run.log;
    EXPECT_GE(time_of(lines, "sound stream \"Slow\" plays 500 ms times 1 rate 50"), 0) << run.log;
    EXPECT_GE(time_of(lines, "sound stream \"Twice\" plays 500 ms times 2 rate 100"), 0) << run.log;
    struct Held {
        const char* what;
        std::string node;
        int64_t from, to;
    } kHeld[] = {
        { "Tick", tick, 1500, 1620 }, { "Slow", slow, 1000, 1120 },
        { "Twice", twice, -1, 5 }, // no wait
    };
    for (const Held& held : kHeld) {
        SCOPED_TRACE(held.what);
        int64_t waited = time_of(lines, "kernel wait " + held.node);
        int64_t finished = time_of(lines, "kernel done " + held.node);
        int64_t began = waited >= 0 ? waited : time_of(lines, "kernel enter " + held.node);
        ASSERT_GE(finished, 0);
        EXPECT_GE(finished - began, held.from < 0 ? 0 : held.from);
        EXPECT_LE(finished - began, held.to);
    }
    EXPECT_LT(time_of(lines, "kernel wait " + twice), 0) << "a concurrent sound holds nothing";
    int64_t twice_ended = time_of(lines, "sound stream \"Twice\" ended after 1000");
    EXPECT_GE(twice_ended, twice_at + 1000) << run.log;

    // The damage is revealed at the flush when the kernel next waits (Hold, after Done): the
    // wait starts once the two-second wipe is over.
    int64_t wipe = time_of(lines, "transition 9 " + reveal + " 2000");
    ASSERT_GE(wipe, done_at) << run.log;
    int64_t held = time_of(lines, "kernel wait " + entered("Hold").second);
    EXPECT_GE(held - reveal_at, 2000) << run.log;
    EXPECT_LE(held - reveal_at, 2150);

    // The stage starts at (3, 22) in the window. During the wipe the band has passed row 60
    // but not row 400.
    Picture during, after;
    ASSERT_TRUE(read_png(folder + "/during.png", during)) << run.log;
    ASSERT_TRUE(read_png(folder + "/after.png", after)) << run.log;
    constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kMagenta = 0xFF00FF;
    EXPECT_EQ(during.at(3 + 320, 22 + 60), kGreen);
    EXPECT_EQ(during.at(3 + 320, 22 + 400), kRed);
    EXPECT_EQ(after.at(3 + 320, 22 + 60), kGreen);
    EXPECT_EQ(after.at(3 + 320, 22 + 400), kGreen);
    EXPECT_EQ(after.at(3 + 4, 22 + 4), kMagenta);
}

} // namespace
