// End-to-end: a Display icon whose picture holds a media element naming a file that is not there.
// The element keeps its place as a placeholder member (traced on the media channel), the rest
// of the picture shows around it and the piece runs on without an error box. Then pictures and
// a sound that the platform's importers read: a PNG stored in the picture, a PNG file named by
// a variable (shown again when a Calc names another file) and a Sound icon's stored samples.
// Then a picture at its natural size that follows each new file's size, and is clicked. Last,
// Sound icons whose sounds are outside files, and a perpetual one that follows its computed path.
#include "tests/app/app_pieces.h"
#include "tests/app/wave_file.h"
#include "tests/pluginhost/media_images.h"
#include "tests/wintest/wintest_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// A piece with the magenta marker at the stage's corner, then the Display icon "Pictures"
// (node 20, picture record 110 at 100,100) and the icons given; declarations go before the map.
std::string media_piece(const std::string& declarations, const std::string& pictures_body,
    const std::string& icons, const std::string& picture)
{
    return "kind PCRS\n" + declarations + R"P(icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "Media"
    icon display "Marker" {
        content 100
        positioning 1
        point 0 0
    }
    icon display "Pictures" node 20 {
        content 110
        positioning 1
        point 100 100
)P" + pictures_body
        + "    }\n" + icons + "}\nrecord 110 52 raw\n    pic header 100 100 420 160\n" + picture
        + "end\n" + kMagentaSquare;
}

// A red rectangle at 100,100-180,160 and, at 400,100, a media element whose path (property
// 1701) names a missing file.
const std::string kMediaPiece = media_piece("", R"P(        code 1701 "\"gone.png\""
)P",
    R"P(    icon wait "Stay" {
        wait time 30
    }
)P",
    R"P(    pic fill-color 255 0 0
    pic line-off
    pic rect 100 100 180 160
    pic media 400 100 420 120 path 1701
)P");

// A red 40 x 30 PNG stored in the picture, scaled into 100,100-180,160; at 300,100 the PNG file
// that variable pic names, at its own size; at 400,100 a file that is not there. The Sound
// icon's samples are stored as chunk records. After two seconds a Calc names another file.
const std::string kImportedPiece
    = media_piece("var pic \"blue.png\"\n", R"P(        attr 0x2030520 1
        code 1701 "pic"
        deps 1701 1 pic
        code 1702 "\"gone.png\""
)P",
        R"P(    icon sound "Chime" {
        sound-chunks "chime.wav"
    }
    icon wait "First" {
        wait time 2
    }
    icon calc "Green" {
        calc "pic := \"green.png\""
    }
    icon wait "Stay" {
        wait time 30
    }
)P",
        R"P(    pic media 100 100 180 160 fit scale blob "kQovCfFormat_PNG" "red.png"
    pic media 300 100 360 140 fit natural path 1701
    pic media 400 100 420 120 path 1702
)P");

// At 300,100 (fit natural) the PNG file that variable pic names. After two seconds a Calc
// names a picture that reaches below the icon's picture; a click on the Display icon names a
// small picture again.
const std::string kResizedPiece = media_piece("var pic \"blue.png\"\n", R"P(        attr 0x2030520 1
        code 1701 "pic"
        deps 1701 1 pic
)P",
    R"P(    icon wait "First" {
        wait time 2
    }
    icon calc "Tall" {
        calc "pic := \"tall.png\""
    }
    icon interaction "Q" node 21 {
        icon calc "Press" node 22 response hot-object {
            prop 30 u16 20 0
            attr 0x10B0640 1
            calc "pic := \"blue.png\""
        }
    }
)P",
    R"P(    pic media 300 100 360 140 fit natural path 1701
)P");

constexpr uint32_t kMagenta = 0xFF00FF, kRed = 0xFF0000, kWhite = 0xFFFFFF;
constexpr uint32_t kBlue = 0x0000FF, kGreen = 0x00FF00;
constexpr int kOriginX = 192, kOriginY = 162; // the stage's origin on the headless screen

long count_of(const std::vector<std::string>& events, const std::string& prefix)
{
    return std::count_if(events.begin(), events.end(),
        [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
}

// The piece written into the folder and run headless under the script, traced.
HeadlessRun run_piece(
    const std::string& folder, const std::string& piece, const std::string& script)
{
    std::filesystem::create_directory(folder + "/windows");
    std::string path = write_piece(piece, folder, "media");
    return run_headless(SVRUN32_PATH, folder, script, { path },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,media,sound" });
}

TEST(MediaRun, AMissingFileKeepsItsPlaceAndThePictureShows)
{
    ScratchFolder scratch { "svrun32-media" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    HeadlessRun run
        = run_piece(folder, kMediaPiece, "wait 1500\nshot " + folder + "/shown.png\nquit\n");
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<std::string> events = events_of(run.log);
    EXPECT_EQ(count_of(events, "media attach 20 1 2 \""), 1) << run.log;
    EXPECT_EQ(count_of(events, "media placeholder 20 \""), 1) << run.log;
    EXPECT_EQ(count_of(events, "message box"), 0) << run.log;
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& e) {
        return e.rfind("kernel enter", 0) == 0 && e.find("wait \"Stay\"") != std::string::npos;
    })) << run.log; // through to the Wait icon
    Picture shot;
    ASSERT_TRUE(read_png(folder + "/shown.png", shot)) << run.log;
    auto at = [&](int x, int y) { return shot.at(kOriginX + x, kOriginY + y); };
    ASSERT_EQ(at(0, 0), kMagenta) << "the stage moved";
    EXPECT_EQ(at(110, 110), kRed);
    EXPECT_EQ(at(175, 155), kRed);
    EXPECT_EQ(at(185, 165), kWhite);
    EXPECT_EQ(at(410, 110), kWhite); // the placeholder draws nothing
}

void write_png(const std::string& path, uint32_t width, uint32_t height, uint32_t rgb)
{
    mediatest::Bytes bytes = mediatest::png_filled(width, height, 0xFF000000u | rgb);
    ASSERT_FALSE(bytes.empty());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(MediaRun, ImportedPicturesShowAndFollowTheirVariableAndStoredSamplesPlay)
{
    ScratchFolder scratch { "svrun32-imported" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    write_png(folder + "/red.png", 40, 30, kRed);
    write_png(folder + "/blue.png", 20, 20, kBlue);
    write_png(folder + "/green.png", 20, 20, kGreen);
    write_wave(folder + "/chime.wav", 400);
    HeadlessRun run = run_piece(folder, kImportedPiece,
        "wait 1500\nshot " + folder + "/first.png\nwait 2500\nshot " + folder
            + "/later.png\nquit\n");
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<std::string> events = events_of(run.log);
    EXPECT_EQ(count_of(events, "media attach 20 6 0 \""), 1) << run.log;
    EXPECT_EQ(count_of(events, "media attach 20 1 0 \"blue.png\""), 1) << run.log;
    EXPECT_EQ(count_of(events, "media attach 20 1 0 \"green.png\""), 1) << run.log;
    EXPECT_EQ(count_of(events, "media attach 20 1 2 \""), 1) << run.log;
    EXPECT_EQ(count_of(events, "media placeholder 20 \""), 1) << run.log;
    EXPECT_EQ(count_of(events, "media reattach 20 0"), 1) << run.log;
    EXPECT_EQ(count_of(events, "sound stream \"Chime\" plays 400 ms times 1 rate 100"), 1)
        << run.log;
    EXPECT_EQ(count_of(events, "sound none"), 0) << run.log;
    EXPECT_EQ(count_of(events, "message box"), 0) << run.log;

    Picture first, later;
    ASSERT_TRUE(read_png(folder + "/first.png", first)) << run.log;
    ASSERT_TRUE(read_png(folder + "/later.png", later)) << run.log;
    struct Shot {
        const Picture* picture;
        uint32_t file_colour; // of the picture the variable names
    };
    for (const Shot& shot : { Shot { &first, kBlue }, Shot { &later, kGreen } }) {
        auto at = [&](int x, int y) { return shot.picture->at(kOriginX + x, kOriginY + y); };
        ASSERT_EQ(at(0, 0), kMagenta) << "the stage moved";
        EXPECT_EQ(at(110, 110), kRed) << "the stored picture scaled into its bounds";
        EXPECT_EQ(at(175, 155), kRed);
        EXPECT_EQ(at(185, 165), kWhite);
        EXPECT_EQ(at(310, 110), shot.file_colour);
        EXPECT_EQ(at(330, 110), kWhite) << "the file's picture keeps its own size";
        EXPECT_EQ(at(410, 110), kWhite) << "the placeholder draws nothing";
    }
}

// Fit natural re-attached to a picture of another size: the icon's object grows to cover a
// larger one, so a click on its part below the icon's picture reaches the icon; a smaller one
// afterwards leaves the larger one's area white again and is no longer hit there.
TEST(MediaRun, ANaturalSizedPictureFollowsTheSizeOfEachNewFile)
{
    ScratchFolder scratch { "svrun32-resized" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    write_png(folder + "/blue.png", 20, 20, kBlue);
    write_png(folder + "/tall.png", 60, 100, kGreen);
    const std::string below = std::to_string(kOriginX + 330) + " " + std::to_string(kOriginY + 190);
    const char* names[3] = { "/shot1.png", "/shot2.png", "/shot3.png" };
    HeadlessRun run = run_piece(folder, kResizedPiece,
        "wait 1500\nshot " + folder + names[0] + "\nwait 1500\nshot " + folder + names[1]
            + "\ndown " + below + "\nwait 40\nup " + below + "\nwait 500\nshot " + folder + names[2]
            + "\ndown " + below + "\nwait 40\nup " + below + "\nwait 500\nquit\n");
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<std::string> events = events_of(run.log);
    // The click's highlight draws the picture once more for itself (further attach lines).
    EXPECT_GE(count_of(events, "media attach 20 1 0 \"tall.png\""), 1) << run.log;
    EXPECT_EQ(count_of(events, "media reattach 20 0"), 2) << run.log;
    EXPECT_EQ(count_of(events, "kernel enter 22 calc \"Press\""), 1) << run.log;
    EXPECT_EQ(count_of(events, "message box"), 0) << run.log;

    struct Probe {
        int x, y;
        uint32_t first, tall, small;
    };
    const Probe probes[] = {
        { 305, 105, kBlue, kGreen, kBlue },
        { 330, 110, kWhite, kGreen, kWhite }, // beside the small picture
        { 330, 190, kWhite, kGreen, kWhite }, // below the icon's picture (bottom 160)
        { 365, 150, kWhite, kWhite, kWhite }, // right of the tall one
        { 330, 205, kWhite, kWhite, kWhite }, // below it
    };
    Picture shots[3];
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(read_png(folder + names[i], shots[i])) << run.log;
    for (const Probe& p : probes) {
        const uint32_t expected[3] = { p.first, p.tall, p.small };
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(shots[i].at(kOriginX, kOriginY), kMagenta) << "the stage moved";
            EXPECT_EQ(shots[i].at(kOriginX + p.x, kOriginY + p.y), expected[i])
                << names[i] << " at " << p.x << "," << p.y;
        }
    }
}

// Sound icons whose sounds are outside files beside the piece: a WAVE file and one in the stored
// sound's form play and hold the kernel until they end; a file that is not there shows message
// 90 and the piece goes on.
TEST(MediaRun, AnOutsideSoundPlaysAndAMissingOneIsReported)
{
    ScratchFolder scratch { "svrun32-outside-sound" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    write_wave(folder + "/bell.wav", 300);
    // The stored sound's form: the 48-byte header (samples at 6, 8 bits at 24, one channel at
    // 26, rate code 0 with the f64 rate at 28, samples a second at 38), then 200 ms of samples.
    std::string stored(48, '\0');
    auto put32 = [&stored](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            stored[at + size_t(i)] = char(v >> (8 * i) & 0xFF);
    };
    put32(6, 1600);
    stored[24] = 8;
    stored[26] = 1;
    double rate = 8000;
    std::memcpy(stored.data() + 28, &rate, sizeof rate);
    put32(38, 8000);
    stored += std::string(1600, char(0x80));
    std::ofstream(folder + "/stored.snd", std::ios::binary) << stored;
    const std::string piece = R"P(kind PCRS
icon map "Top" {
    window preset 3 title-bar title "Sounds"
    icon sound "Bell" {
        sound-file "bell.wav"
    }
    icon sound "Stored" {
        sound-file "stored.snd"
    }
    icon sound "Gone" {
        sound-file "gone.wav"
    }
    icon wait "Stay" {
        wait time 30
    }
}
)P";
    HeadlessRun run = run_piece(folder, piece, "answer Continue\nwait 1500\nquit\n");
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<std::string> events = events_of(run.log);
    EXPECT_EQ(count_of(events, "sound stream \"Bell\" plays 300 ms times 1 rate 100"), 1)
        << run.log;
    EXPECT_EQ(count_of(events, "sound stream \"Bell\" ended after "), 1) << run.log;
    EXPECT_EQ(count_of(events, "sound stream \"Stored\" plays 200 ms times 1 rate 100"), 1)
        << run.log;
    EXPECT_EQ(count_of(events,
                  "message box \"Storvel\" \"A problem was encountered while trying to play "
                  "the sound in icon \\\"Gone\\\"."),
        1)
        << run.log;
    EXPECT_EQ(count_of(events, "sound none"), 0) << run.log;
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& e) {
        return e.rfind("kernel enter", 0) == 0 && e.find("wait \"Stay\"") != std::string::npos;
    })) << run.log;
}

// A perpetual Sound icon whose path is computed starts again when the value names another file;
// one that waits while it plays opens its file once, whatever its path becomes later.
TEST(MediaRun, APerpetualSoundFollowsItsComputedPath)
{
    ScratchFolder scratch { "svrun32-sound-path" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    write_wave(folder + "/short.wav", 200);
    write_wave(folder + "/long.wav", 400);
    const std::string piece = R"P(kind PCRS
var tune "short.wav"
var song "short.wav"
icon map "Top" {
    window preset 3 title-bar title "Sounds"
    icon sound "Once" {
        prop 73 u32 2 u16 1701
        code 1701 "tune"
        deps 1701 1 tune
        play wait
    }
    icon sound "Loop" {
        prop 73 u32 2 u16 1701
        code 1701 "song"
        deps 1701 1 song
        play perpetual
    }
    icon wait "Pause" {
        wait time 1
    }
    icon calc "Other" {
        calc "tune := \"long.wav\""
    }
    icon calc "Next" {
        calc "song := \"long.wav\""
    }
    icon wait "Stay" {
        wait time 30
    }
}
)P";
    HeadlessRun run = run_piece(folder, piece, "wait 3000\nquit\n");
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<std::string> events = events_of(run.log);
    static const struct {
        const char* line;
        long count;
    } kCases[] = {
        { "sound stream \"Once\" plays 200 ms", 1 },
        { "sound stream \"Once\" plays 400 ms", 0 },
        { "sound stream \"Loop\" plays 200 ms", 1 },
        { "sound stream \"Loop\" plays 400 ms", 1 },
        { "message box", 0 },
    };
    for (const auto& c : kCases)
        EXPECT_EQ(count_of(events, c.line), c.count) << c.line << "\n" << run.log;
}

} // namespace
