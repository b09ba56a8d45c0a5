/*
 * Tests for the video device layer, run against a fake driver through the VideoTest fixture. They
 * cover reading settings into the shared VideoConfig and checking drivers through message boxes
 * whose answers a script queues. They also cover scanning devices, listing free ports, applying
 * setup choices and drawing the setup dialog. settings() supplies the settings text, which
 * video_read_settings must read before a check or ensure. The fake records what it is told, and
 * take_log drains that record so each comparison sees only one call's traffic. Calls that end in a
 * box leave its text in log_text().
 */
#include "platform/window/metrics.h"
#include "runtime/plugins/video/video_dev.h"
#include "runtime/plugins/video/video_setup.h"
#include "runtime/ui/dialogs/dlg_kit.h"
#include "tests/pluginhost/video_fixture.h"
#include "tests/wintest/wintest_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using videotest::VideoTest;

TEST_F(VideoTest, SettingsDefaultAndDriverNamesBecomeFullPaths)
{
    // With no settings written, defaults come through: both devices are None and neither has a
    // driver path.
    video_read_settings();
    const VideoConfig& config = video_config();
    EXPECT_STREQ(config.port, "Prin"); // "Printer Port" cut to the field
    EXPECT_STREQ(config.player_name, "None");
    EXPECT_STREQ(config.overlay_name, "None");
    EXPECT_EQ(config.player_driver, "");
    EXPECT_EQ(config.overlay_driver, "");

    settings("Port=Com2\nPlayer=Fake Player\nOverlay=Fake Overlay\n"
             "PlayerDriver32=fakevdr.vdr\nOverlayDriver32=..\\fakevdr.vdr\n");
    video_read_settings();
    EXPECT_STREQ(config.port, "Com2");
    // A bare file name resolves to the program folder, converted with plat::path_from_host, plus a
    // backslash and the name.
    EXPECT_EQ(config.player_driver, plat::path_from_host(program) + "\\fakevdr.vdr");
    EXPECT_EQ(config.overlay_driver, ""); // a name that leaves the folder loads nothing
    // A name with either kind of separator, a parent reference or a drive prefix resolves to an
    // empty path.
    for (const char* refused : { "a/b.vdr", "a\\b.vdr", "..", "c:x.vdr" })
        EXPECT_EQ(video_driver_path(refused), "") << refused;
}

// One row of the ensure table: version is what the fake reports, result the expected return of
// video_ensure_drivers.
struct EnsureCase {
    const char* what;
    const char* settings;
    int version;
    int16_t result;
    bool real; // a driver's entry bound for the player
    const char* log; // what the fake heard, beyond its questions
};

TEST_F(VideoTest, EnsuringBindsDriversOrStubsByTable)
{
    const char* both = "Port=Com1\nPlayer=Fake Player\nOverlay=Fake Overlay\n"
                       "PlayerDriver32=fakevdr.vdr\nOverlayDriver32=fakevdr.vdr\n";
    const EnsureCase cases[] = {
        { "both None", "", 2, 0, false, "" },
        { "both found", both, 2, 0, true, "0 1 1\n0 1 2\n1 Com1\n25 0\n" },
        { "a device the driver does not list",
            "Port=Com1\nPlayer=Other\nOverlay=None\n"
            "PlayerDriver32=fakevdr.vdr\n",
            2, 0, false, "0 1 1\n2 0\n" },
        { "a player driver that is not there",
            "Port=Com1\nPlayer=Fake Player\nOverlay=None\n"
            "PlayerDriver32=missing.vdr\n",
            2, kVideoPlayerFailed, false, "" },
        { "an overlay driver that is not there",
            "Port=Com1\nPlayer=None\n"
            "Overlay=Fake Overlay\nOverlayDriver32=gone.vdr\n",
            2, kVideoOverlayFailed, false, "" },
        { "a player without a port",
            "Port=\nPlayer=Fake Player\nOverlay=None\n"
            "PlayerDriver32=fakevdr.vdr\n",
            2, kVideoPlayerFailed, false, "" },
        { "version 3 lists nothing", both, 3, 0, false, "2 0\n26 0\n" },
    };
    // Each row starts from video_reset, so a binding left by the previous row can't skip the
    // ensure. The log is drained after settings(), so only the ensure's traffic is compared with
    // c.log.
    for (const EnsureCase& c : cases) {
        SCOPED_TRACE(c.what);
        video_reset();
        fake.set_version(c.version);
        settings(c.settings);
        (void)fake.take_log();
        EXPECT_EQ(video_ensure_drivers(), c.result);
        // Failing rows still bind something (the stubs), so video_bound holds in every row and
        // only video_real_player tells them apart.
        EXPECT_TRUE(video_bound());
        EXPECT_EQ(video_real_player(), c.real);
        EXPECT_EQ(std::string(fake.take_log()), c.log);
        // Bound stays bound: a second ensure asks nothing.
        EXPECT_EQ(video_ensure_drivers(), 0);
        EXPECT_EQ(std::string(fake.take_log()), "");
    }
}

TEST_F(VideoTest, CommandsWithoutAnEntryAnswerTheirFailure)
{
    // Before anything is bound, each command family returns its own failure code.
    EXPECT_EQ(video_player_command(VDO_STOP, 0), kVideoPlayerFailed);
    EXPECT_EQ(video_overlay_command(VDO_OVERLAY_OPEN, 0), kVideoOverlayFailed);
    // Once video_bind_stubs(false) has bound the stubs, frame queries write through the pointer
    // passed as an intptr_t. Frame gets 0 and last frame 65535, opening the port answers -3, and
    // player.device reads 1.
    video_bind_stubs(false);
    int32_t frame = -1, last = -1;
    EXPECT_EQ(video_player_command(VDO_FRAME, reinterpret_cast<intptr_t>(&frame)), 0);
    EXPECT_EQ(video_player_command(VDO_LAST_FRAME, reinterpret_cast<intptr_t>(&last)), 0);
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(last, 65535);
    EXPECT_EQ(video_player_command(VDO_OPEN_PORT, 0), -3);
    EXPECT_EQ(video_config().player.device, 1);
    // A null pointer where a frame goes is no crash.
    EXPECT_EQ(video_player_command(VDO_FRAME, 0), 0);
}

TEST_F(VideoTest, CheckingAsksTheLearnerAndSwitchesVideoOff)
{
    // Both None: message 208; going on without video binds the failed stub.
    settings("");
    video_read_settings();
    start_script("answer Continue Without Video\n");
    // The queued answer chooses to go on without video. A later check then returns kVideoUnusable
    // without raising a box.
    EXPECT_EQ(video_check_drivers(true), kVideoSwitchedOff);
    EXPECT_TRUE(video_bound());
    EXPECT_FALSE(video_real_player());
    // Switched off: no more questions.
    EXPECT_EQ(video_check_drivers(true), kVideoUnusable);
    // log_text holds the text the scripted boxes showed, so the message is looked for there.
    std::string log = log_text();
    EXPECT_NE(log.find("There are no Player or Overlay Video Device Drivers selected."),
        std::string::npos)
        << log;
}

TEST_F(VideoTest, CheckingAFailedPlayerNamesIt)
{
    settings("Port=Com1\nPlayer=Fake Player\nOverlay=Fake Overlay\n"
             "PlayerDriver32=missing.vdr\nOverlayDriver32=fakevdr.vdr\n");
    video_read_settings();
    EXPECT_EQ(video_check_drivers(false), kVideoUnusable); // not interactive: no box
    // Reset and re-read so the interactive check starts unbound rather than from the state the
    // first check left.
    video_reset();
    video_read_settings();
    start_script("answer Continue Without Video\n");
    EXPECT_EQ(video_check_drivers(true), kVideoSwitchedOff);
    std::string log = log_text();
    EXPECT_NE(log.find("Unable to communicate with the current player device."), std::string::npos)
        << log;
}

TEST_F(VideoTest, UsableDriversCheckOutAndShutDown)
{
    settings("Port=Com1\nPlayer=Fake Player\nOverlay=Fake Overlay\n"
             "PlayerDriver32=fakevdr.vdr\nOverlayDriver32=fakevdr.vdr\n");
    video_read_settings();
    EXPECT_EQ(video_check_drivers(true), kVideoUsable);
    // current is made nonzero so the shutdown can be seen to clear it.
    video_config().current = 7;
    (void)fake.take_log();
    EXPECT_EQ(video_shutdown(), 0);
    // The check's traffic was drained just before, so this is the shutdown's traffic alone,
    // compared exactly.
    EXPECT_EQ(std::string(fake.take_log()), "8 0\n10 0\n2 0\n26 0\n");
    EXPECT_FALSE(video_bound());
    EXPECT_EQ(video_config().current, 0u);
    EXPECT_EQ(video_shutdown(), 0); // nothing bound: nothing to do
}

} // namespace

namespace {

TEST_F(VideoTest, TheScanKeepsHiddenDevicesAndSkipsOtherVersions)
{
    fake.add_device(VDO_KIND_PLAYER, "Secret", 1);
    VideoDeviceList list;
    video_scan_devices(list);
    // The list holds two None records, then players (the added hidden one first, at index 2), then
    // overlays: 2 + 2 + 1 = 5.
    ASSERT_EQ(list.records.size(), 5u);
    EXPECT_STREQ(list.records[0].player_name, "None");
    EXPECT_STREQ(list.records[1].overlay_name, "None");
    // Players from the driver's count down, each with its whole file name and index.
    EXPECT_STREQ(list.records[2].player_name, "Secret");
    EXPECT_EQ(list.records[2].hidden, 1);
    EXPECT_EQ(list.records[2].player_index, 2);
    EXPECT_STREQ(list.records[3].player_name, "Fake Player");
    EXPECT_EQ(list.records[3].player_driver, "fakevdr.vdr");
    EXPECT_EQ(list.records[3].hidden, 0);
    EXPECT_STREQ(list.records[4].overlay_name, "Fake Overlay");
    EXPECT_EQ(list.players, 2);
    EXPECT_EQ(list.overlays, 1);

    // With version 3 the driver's devices are skipped, and only the two None records remain.
    fake.set_version(3);
    video_scan_devices(list);
    EXPECT_EQ(list.records.size(), 2u);
    EXPECT_EQ(list.players + list.overlays, 0);
}

TEST_F(VideoTest, PortsAreFreeBusyOrMissing)
{
    // port_file(n) makes ttyS<n> in folder, and port numbers start at 1. So 0, 1 and 3 become
    // Com1, Com2 and Com4.
    port_file(0);
    port_file(1);
    port_file(3);
    // An exclusive flock held on ttyS1 makes port 2 busy, so it drops out of the list until the
    // descriptor is closed.
    int holder = ::open((folder + "/ttyS1").c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(video_free_ports("Com2"), (std::vector<int> { 1, 4 }));
    ::close(holder);
    EXPECT_EQ(video_free_ports(""), (std::vector<int> { 1, 2, 4 }));
    EXPECT_EQ(video_port_name(3), "Com3");
}

TEST_F(VideoTest, ApplyingRefusesEachFailureAndWritesASuccess)
{
    settings(""); // the file beside the program takes the choice
    VideoDeviceList list;
    video_scan_devices(list);
    // A record whose driver file is absent from the program folder is added, so choosing "Gone
    // Player" finds a record but fails to load (result 3).
    VideoDeviceRecord gone;
    std::strcpy(gone.player_name, "Gone Player");
    gone.player_driver = "gone.vdr";
    gone.player_index = 1;
    list.records.push_back(gone);
    const struct {
        const char* what;
        const char* port;
        const char* player;
        const char* overlay;
        int open_port_answer; // the fake's answer to opening the port
        int overlay_open_answer;
        int result;
        const char* box; // the text the box shows, "" for none
    } rows[] = {
        { "None for both still needs a port", "", "None", "None", 0, 0, 1,
            "You must select a com port and video device." },
        { "a device no driver offers", "Com1", "Nobody", "None", 0, 0, 4,
            "Insufficient memory. No video available." },
        { "a driver that will not load", "Com1", "Gone Player", "None", 0, 0, 3,
            "Unable to load driver " },
        { "a player that does not answer", "Com1", "Fake Player", "Fake Overlay", 1, 0, 2,
            "Unable to communicate with Fake Player." },
        { "an overlay that does not answer", "Com1", "Fake Player", "Fake Overlay", 0, 1, 2,
            "Unable to communicate with Fake Overlay." },
        { "both answer", "Com1", "Fake Player", "Fake Overlay", 0, 0, 0, "" },
    };
    // One OK answer per row is queued up front, since several rows end in a box.
    std::string script;
    for (size_t i = 0; i < std::size(rows); ++i)
        script += "answer OK\n";
    start_script(script);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // fake.answer sets what the fake returns to that command, so each row decides whether
        // opening the port or the overlay fails.
        fake.answer(VDO_OPEN_PORT, row.open_port_answer);
        fake.answer(VDO_OVERLAY_OPEN, row.overlay_open_answer);
        EXPECT_EQ(video_setup_apply(list, row.port, row.player, row.overlay), row.result);
        EXPECT_TRUE(video_bound());
        // Every row leaves something bound, but only the successful row leaves the real player.
        EXPECT_EQ(video_real_player(), row.result == 0);
        if (row.box[0]) {
            EXPECT_NE(log_text().find(row.box), std::string::npos) << log_text();
        }
    }
    // The last row is the only success, so the written settings must hold its choices.
    std::string written = read_settings();
    for (const char* line : { "Port=Com1", "Player=Fake Player", "Overlay=Fake Overlay",
             "PlayerDriver32=fakevdr.vdr", "OverlayDriver32=fakevdr.vdr" })
        EXPECT_NE(written.find(line), std::string::npos) << line << "\n" << written;
}

} // namespace

namespace {

// The learner's way from a player that does not answer to working video: message 18, the
// setup dialog with the configured choices selected, OK, and the settings written.
TEST_F(VideoTest, SetupFromTheCheckReplacesAMissingDriver)
{
    // The dialog classes must be registered before the setup dialog can be created.
    ASSERT_EQ(dlg_register_classes(), 1);
    port_file(0);
    settings("Port=Com1\nPlayer=Fake Player\nOverlay=Fake Overlay\n"
             "PlayerDriver32=missing.vdr\nOverlayDriver32=fakevdr.vdr\n");
    video_read_settings();
    // The first answer picks Setup Video in the box raised for the missing player driver. The
    // second presses OK in the dialog, which writes the driver the scan found.
    start_script("answer Setup Video\nanswer OK\n");
    EXPECT_EQ(video_check_drivers(true), kVideoUsable) << log_text();
    EXPECT_TRUE(video_real_player());
    EXPECT_NE(read_settings().find("PlayerDriver32=fakevdr.vdr"), std::string::npos);
    std::string log = log_text();
    EXPECT_NE(log.find("Unable to communicate with the current player device."), std::string::npos)
        << log;
    // The dialog's title appearing in the log shows the setup dialog was opened.
    EXPECT_NE(log.find("Preferences"), std::string::npos) << log;
}

// The dialog's owner-drawn items: two etched separators (a shadow column with a light one to its
// right, the dialog's height nearly) and the picture's frame (a shadow rectangle) with the
// program's icon centred in it.
TEST_F(VideoTest, SetupDialogDrawsItsSeparatorsAndPictureFrame)
{
    ASSERT_EQ(dlg_register_classes(), 1);
    port_file(0);
    settings(videotest::kFakeDevices);
    video_read_settings();
    std::string shot = folder + "/preferences.png";
    // The script waits, saves the window titled Preferences as a PNG, then presses OK.
    start_script("wait 200\nshot " + shot + " Preferences\nanswer OK\n");
    EXPECT_EQ(video_setup_run(), 0) << log_text();
    wintest::Picture picture;
    ASSERT_TRUE(wintest::read_png(shot, picture)) << log_text();
    // Swaps the lowest and third bytes so system colours match the picture's pixel values, e.g.
    // 0x00A0B0C0 becomes 0xC0B0A0.
    auto rgb = [](uint32_t colour) {
        return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
    };
    uint32_t shadow = rgb(plat::get_sys_color(plat::COLOR_BTNSHADOW));
    uint32_t light = rgb(plat::get_sys_color(plat::COLOR_BTNHIGHLIGHT));
    std::vector<int> etched; // columns of the separators
    // A column counts as a separator when at least half the rows have shadow at x and light at x +
    // 1. In a 300-row shot, 150 such rows suffice.
    for (int x = 0; x + 1 < picture.width; x++) {
        int rows = 0;
        for (int y = 0; y < picture.height; y++)
            rows += picture.at(x, y) == shadow && picture.at(x + 1, y) == light;
        if (rows >= picture.height / 2)
            etched.push_back(x);
    }
    ASSERT_EQ(etched.size(), 2u);
    // Left of the first separator, inside the window's border, only the picture stands: its
    // frame's top and bottom edges.
    int frame_rows = 0;
    plat::Rect frame {}; // the frame's outer edges
    // For each row, the longest shadow run left of the first separator is found. A run at least
    // half that width is a frame edge: the first edge sets left, right and top, and a later one
    // moves bottom.
    for (int y = 0; y + 4 < picture.height; y++) {
        int run = 0, longest = 0, end = 0;
        for (int x = 0; x < etched[0]; x++) {
            run = picture.at(x, y) == shadow ? run + 1 : 0;
            if (run > longest)
                longest = run, end = x + 1;
        }
        if (longest >= etched[0] / 2) {
            frame_rows++;
            frame = frame_rows == 1 ? plat::Rect { end - longest, y, end, y + 1 }
                                    : plat::Rect { frame.left, frame.top, frame.right, y + 1 };
        }
    }
    // Exactly two such rows are expected, the frame's top and bottom edges.
    ASSERT_EQ(frame_rows, 2);
    // Inside it the program's icon, centred: its black rim spans the whole icon.
    plat::Rect ink { frame.right, frame.bottom, frame.left, frame.top };
    for (int y = frame.top + 1; y + 1 < frame.bottom; y++)
        for (int x = frame.left + 1; x + 1 < frame.right; x++)
            if (picture.at(x, y) == 0) {
                ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x + 1);
                ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y + 1);
            }
    // The bounds of the black pixels must span exactly one icon's width and height.
    EXPECT_EQ(ink.right - ink.left, plat::get_system_metrics(plat::SM_CXICON));
    EXPECT_EQ(ink.bottom - ink.top, plat::get_system_metrics(plat::SM_CYICON));
    // The margins on either side of the icon may differ by at most one pixel, allowing for odd
    // leftover space.
    EXPECT_LE(std::abs((ink.left - frame.left) - (frame.right - ink.right)), 1);
    EXPECT_LE(std::abs((ink.top - frame.top) - (frame.bottom - ink.bottom)), 1);
}

// Without a driver beside the program, or without a free port, the dialog ends at once with
// video off and the none stub bound.
TEST_F(VideoTest, SetupEndsWithoutDriversOrPorts)
{
    ASSERT_EQ(dlg_register_classes(), 1);
    // Two OK answers, one for the box each run raises.
    std::string script = "answer OK\nanswer OK\n";
    start_script(script);
    // This test makes no port files, so no port is free and setup ends with 2.
    EXPECT_EQ(video_setup_run(), 2); // no free port
    EXPECT_TRUE(video_bound());
    EXPECT_FALSE(video_real_player());
    // Removing the driver file, closing the fake and re-pointing the program folder leave no
    // driver to find, so the second run also ends with 2.
    std::filesystem::remove(program + "/fakevdr.vdr");
    fake.close();
    app_set_exe_folder(plat::path_from_host(program).c_str());
    EXPECT_EQ(video_setup_run(), 2); // no driver
    std::string log = log_text();
    EXPECT_NE(log.find("No communication ports exist or all are busy."), std::string::npos) << log;
    EXPECT_NE(log.find("No video drivers could be found. Video disabled."), std::string::npos)
        << log;
}

} // namespace
