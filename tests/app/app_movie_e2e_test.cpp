// End-to-end: two Movie icons of twelve one-colour frames at 4 frames a second, built by the
// piece maker from BMP files. "Spin" holds the kernel while it plays all twelve; "Back", after
// it, plays frames 10 down to 5 while the piece goes on to its Calc; later MediaSeek shows a
// frame of the stopped "Spin" again.
#include "runtime/files/file.h"
#include "tests/app/app_pieces.h"
#include "tests/display/bmp_write.h"
#include "tests/wintest/wintest_support.h"
#include "tools/moviemaker/moviemaker.h"
#include "tools/piecemaker/pm_dump.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace wintest;

const uint32_t kColours[12] = { 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00,
    0x0080FF, 0xFF0080, 0xFF8000, 0x00FF80, 0x8000FF, 0x80FF00 }; // COLORREFs

std::string movie_icon(const char* title, const char* options, int x, int y)
{
    std::string out
        = std::string("    icon movie \"") + title + "\" {\n        movie-frames rate 4 {\n";
    for (int n = 0; n < 12; n++)
        out += "            frame \"f" + std::to_string(n) + ".bmp\"\n";
    return out + "        }\n        movie " + options + "\n        positioning 1\n        point "
        + std::to_string(x) + " " + std::to_string(y) + "\n    }\n";
}

// Each line's time and event.
struct Line {
    long ms;
    std::string event;
};
std::vector<Line> lines_of(const std::string& log)
{
    std::vector<Line> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        size_t space = line.find(' ');
        if (space != std::string::npos && line[0] >= '0' && line[0] <= '9')
            out.push_back({ std::stol(line.substr(0, space)), line.substr(space + 1) });
    }
    return out;
}
long time_of(const std::vector<Line>& lines, const std::string& event)
{
    for (const Line& line : lines)
        if (line.event == event)
            return line.ms;
    return -1;
}

TEST(MovieRun, SpinWaitsForItsTwelveFramesAndBackPlaysDownWhileThePieceGoesOn)
{
    ScratchFolder scratch { "svrun32-movie" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directory(folder + "/windows");
    for (int n = 0; n < 12; n++)
        disptest::write_bmp(folder + "/f" + std::to_string(n) + ".bmp", 64, 48,
            [n](int32_t, int32_t) { return kColours[n]; });
    std::string path = write_piece(
        "kind PCRS\nvar mspin 0\nvar mback 0\nvar mlength 0\nvar "
        "mrate 0\nvar mplaying 1\nvar mseek 0\nicon map \"Top\" {\n    attr 0x2000308 1\n"
            + movie_icon("Spin", "wait times 1", 100, 100)
            + movie_icon("Back", "concurrent start 10 end 5", 300, 100)
            + "    icon calc \"After\"\n    icon wait \"Pause\" {\n        wait time \"2\"\n    }\n"
            + "    icon calc \"Seek\" {\n        calc \"mspin := "
              "MediaPosition@\\\"Spin\\\"\\rmback "
              ":= MediaPosition@\\\"Back\\\"\\rmlength := MediaLength@\\\"Spin\\\"\\rmrate := "
              "MediaRate@\\\"Spin\\\"\\rmplaying := MoviePlaying\\rMediaSeek(IconID@\\\"Spin\\\", "
              "3)\\rmseek := MediaPosition@\\\"Spin\\\"\"\n    }\n}\n",
        folder, "movie");
    ASSERT_FALSE(path.empty());
    HeadlessRun run = run_headless(SVRUN32_PATH, folder, "wait 7000\nquit\n", { path },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,movie" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<Line> lines = lines_of(run.log);
    // Nodes: Spin 7, Back 8, After 9.
    EXPECT_GE(time_of(lines, "movie show 7 source 2 count 12 size 64 48"), 0) << run.log;
    EXPECT_GE(time_of(lines, "movie show 8 source 2 count 12 size 64 48"), 0) << run.log;
    EXPECT_GE(time_of(lines, "movie play 7 range 0 11 rate 4 ms 3000"), 0) << run.log;
    long back_play = time_of(lines, "movie play 8 range 9 4 rate 4 ms 1500");
    EXPECT_GE(back_play, 0) << run.log;
    long wait = time_of(lines, "kernel wait 7");
    long done = time_of(lines, "kernel done 7");
    ASSERT_GE(wait, 0) << run.log;
    EXPECT_GE(done - wait, 3000) << run.log;
    EXPECT_LE(done - wait, 3050) << run.log;
    std::vector<std::string> spin, back;
    for (const Line& line : lines) {
        if (line.event.rfind("movie frame 7 ", 0) == 0 && line.ms <= done)
            spin.push_back(line.event.substr(14));
        if (line.event.rfind("movie frame 8 ", 0) == 0)
            back.push_back(line.event.substr(14));
    }
    EXPECT_EQ(spin,
        (std::vector<std::string> {
            "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11" }));
    EXPECT_EQ(back, (std::vector<std::string> { "9", "8", "7", "6", "5", "4" }));
    long spin4 = time_of(lines, "movie frame 7 4");
    long back7 = time_of(lines, "movie frame 8 7");
    EXPECT_GE(spin4 - wait, 1000) << run.log;
    EXPECT_LE(spin4 - wait, 1050) << run.log;
    EXPECT_GE(back7 - back_play, 500) << run.log;
    EXPECT_LE(back7 - back_play, 550) << run.log;
    EXPECT_GE(time_of(lines, "movie done 8"), 0) << run.log;
    EXPECT_GE(time_of(lines, "kernel done 9"), 0) << run.log;
    // Long after both ended, MediaSeek shows Spin's third frame.
    long seek = -1;
    for (const Line& line : lines)
        if (line.event == "movie frame 7 2")
            seek = line.ms;
    EXPECT_GT(seek, time_of(lines, "movie done 8")) << run.log;
    EXPECT_GT(seek, time_of(lines, "kernel done 10")) << run.log;
    // The learner's records (the piece resumes, so they are kept): where both stopped, and Spin
    // at its third frame after the seek.
    std::string out;
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/movie.rec", path, out), 0) << out;
    for (const char* line : { "var mspin 12\n", "var mback 5\n", "var mlength 12\n",
             "var mrate 4\n", "var mplaying 0\n", "var mseek 3\n" })
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    file_term(); // the dump's file table
}

// Outside movies through the movie driver the project ships, beside the runtime: a 320 x 240
// code movie of 24 frames at 12 a second with its tone, waited for; a file of text bytes (message
// 101, silenced); a copy under an extension no driver takes (quiet); a missing file chosen in the
// locate dialog; a movie preloaded before it is shown.
TEST(MovieRun, OutsideMoviesPlayThroughTheShippedDriver)
{
    ScratchFolder scratch { "svrun32-xmovie" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directory(folder + "/windows");
    MovieMakerSpec clip;
    clip.output = folder + "/clip.mp4";
    clip.frames = 24;
    std::string error;
    ASSERT_TRUE(moviemaker_make(clip, error)) << error;
    std::filesystem::copy_file(clip.output, folder + "/x.qqq");
    std::ofstream(folder + "/bad.mp4") << "These are words, not a movie.\n";
    auto outside = [](const char* title, const char* file, const char* options, int x) {
        return std::string("    icon movie \"") + title + "\" {\n        movie-file \"" + file
            + "\"\n        movie " + options + "\n        positioning 1\n        point "
            + std::to_string(x) + " 0\n    }\n";
    };
    std::string path = write_piece(
        "kind PCRS\nvar mpos 0\nvar mlen 0\nvar mpre 0\nvar minst 0\nicon map \"Top\" {\n"
        "    attr 0x2000308 1\n"
            + outside("Clip", "clip.mp4", "wait times 1", 0)
            + "    icon calc \"Read\" {\n        calc \"mpos := MediaPosition@\\\"Clip\\\"\\rmlen "
              ":= MediaLength@\\\"Clip\\\"\"\n    }\n"
            + outside("Bad", "bad.mp4", "concurrent", 330)
            + outside("Unknown", "x.qqq", "concurrent", 330)
            + outside("Lost", "lost.mp4", "concurrent", 330)
            + "    icon calc \"Ahead\" {\n        calc \"mpre := "
              "Preload(IconID@\\\"Later\\\")\\rminst "
              ":= GetMovieInstance(IconID@\\\"Later\\\")\"\n    }\n"
            + outside("Later", "clip.mp4", "concurrent", 0) + "}\n",
        folder, "xmovie");
    ASSERT_FALSE(path.empty());
    HeadlessRun run = run_headless(SVRUN32_PATH, folder,
        "answer Dont Show Further Errors\nchoose-file " + folder + "/clip.mp4\nwait 6000\nquit\n",
        { path }, { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,movie" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<Line> lines = lines_of(run.log);
    // Nodes: Clip 7, Read 8, Bad 9, Unknown 10, Lost 11, Ahead 12, Later 13.
    EXPECT_GE(time_of(lines, "movie driver \"avmovie.xmo\" version 3 types 4"), 0) << run.log;
    EXPECT_GE(time_of(lines, "movie show 7 source 1 count 24 size 320 240"), 0) << run.log;
    EXPECT_GE(time_of(lines, "movie open 7 \"" + folder + "/clip.mp4\" by \"avmovie.xmo\""), 0)
        << run.log;
    long play = time_of(lines, "movie play 7 range 0 23 rate 12 ms 2000");
    ASSERT_GE(play, 0) << run.log;
    long wait = time_of(lines, "kernel wait 7");
    long done = time_of(lines, "kernel done 7");
    ASSERT_GE(wait, 0) << run.log;
    EXPECT_GE(done - wait, 2000) << run.log;
    EXPECT_LE(done - wait, 2100) << run.log;
    long frame6 = time_of(lines, "movie frame 7 6");
    long frame18 = time_of(lines, "movie frame 7 18");
    EXPECT_GE(frame6 - play, 500) << run.log;
    EXPECT_LE(frame6 - play, 560) << run.log;
    EXPECT_GE(frame18 - play, 1500) << run.log;
    EXPECT_LE(frame18 - play, 1560) << run.log;
    // The tone through a voice of the mixer.
    EXPECT_GE(time_of(lines, "sound voice 1 \"clip.mp4\" opens 22050 Hz 1 ch"), 0) << run.log;
    long played = -1;
    for (const Line& line : lines)
        if (line.event.rfind("sound voice 1 \"clip.mp4\" closes after ", 0) == 0)
            played = std::stol(
                line.event.substr(std::string("sound voice 1 \"clip.mp4\" closes after ").size()));
    EXPECT_GE(played, 1900) << run.log;
    EXPECT_LE(played, 2100) << run.log;
    // Text bytes: the box, once; another extension: quiet; the missing file: asked for.
    int boxes = 0;
    for (const Line& line : lines)
        if (line.event.rfind("message box", 0) == 0
            && line.event.find("bad.mp4") != std::string::npos)
            boxes++;
    EXPECT_EQ(boxes, 1) << run.log;
    EXPECT_GE(time_of(lines, "movie open 9 \"" + folder + "/bad.mp4\" failed 10"), 0) << run.log;
    EXPECT_GE(time_of(lines, "movie open 10 \"" + folder + "/x.qqq\" failed 0"), 0) << run.log;
    EXPECT_GE(time_of(lines, "movie failed 10 2"), 0) << run.log;
    EXPECT_NE(run.log.find("\"Where is movie lost.mp4?\""), std::string::npos) << run.log;
    EXPECT_GE(time_of(lines, "movie open 11 \"" + folder + "/clip.mp4\" by \"avmovie.xmo\""), 0)
        << run.log;
    // Preloaded, then shown with the same handle: opened once.
    EXPECT_GE(time_of(lines, "movie preload 13 answered 1"), 0) << run.log;
    int later_opens = 0;
    for (const Line& line : lines)
        if (line.event.rfind("movie open 13 ", 0) == 0)
            later_opens++;
    EXPECT_EQ(later_opens, 1) << run.log;
    std::string out;
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/xmovie.rec", path, out), 0) << out;
    for (const char* line : { "var mpos 24\n", "var mlen 24\n", "var mpre 1\n" })
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_EQ(out.find("var minst 0\n"), std::string::npos) << out;
    file_term();
}

// Two movies that loop while the piece waits for a key, one of frames at 4 a second and one
// through the shipped driver at 12 a second: the program wakes for their frames, about 16 times a
// second and a few more where a loop starts again, not at every millisecond of the clock.
TEST(MovieRun, PlayingMoviesWakeTheProgramForTheirFramesOnly)
{
    ScratchFolder scratch { "svrun32-moviewakes" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directory(folder + "/windows");
    for (int n = 0; n < 12; n++)
        disptest::write_bmp(folder + "/f" + std::to_string(n) + ".bmp", 64, 48,
            [n](int32_t, int32_t) { return kColours[n]; });
    MovieMakerSpec clip;
    clip.output = folder + "/clip.mp4";
    clip.frames = 24;
    std::string error;
    ASSERT_TRUE(moviemaker_make(clip, error)) << error;
    std::string path = write_piece("kind PCRS\nicon map \"Top\" {\n"
            + movie_icon("Frames", "concurrent times 100", 300, 100)
            + "    icon movie \"Clip\" {\n        movie-file \"clip.mp4\"\n        movie "
              "concurrent times 100\n        positioning 1\n        point 0 0\n    }\n"
              "    icon wait \"Key\" {\n        wait key\n    }\n}\n",
        folder, "wakes");
    ASSERT_FALSE(path.empty());
    HeadlessRun run = run_headless(SVRUN32_PATH, folder, "wait 5000\nquit\n", { path },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,movie,idle" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<Line> lines = lines_of(run.log);
    long wait = time_of(lines, "kernel wait 9");
    ASSERT_GE(wait, 0) << run.log;
    int passes = 0, clip_frames = 0, frames = 0;
    for (const Line& line : lines) {
        if (line.ms < wait + 1000 || line.ms >= wait + 4000)
            continue;
        passes += line.event.rfind("idle pass ", 0) == 0 ? 1 : 0;
        clip_frames += line.event.rfind("movie frame 8 ", 0) == 0 ? 1 : 0;
        frames += line.event.rfind("movie frame 7 ", 0) == 0 ? 1 : 0;
    }
    // 3 s of both playing.
    EXPECT_GE(clip_frames, 35) << run.log;
    EXPECT_GE(frames, 11) << run.log;
    EXPECT_LE(passes, 3 * 30) << run.log;
}

} // namespace
