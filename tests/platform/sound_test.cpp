/*
 * Tests the WAV reader and the headless sound and stream players against WAV images built in
 * memory. wave_image and from_hex make the input bytes, and the Wave test hands them straight to
 * wave_parse. The SoundLog fixture runs each playback test on a virtual clock that starts at tick
 * 0, with the log in a fresh temporary folder. The playback tests then compare the log's lines
 * against the expected list. Each line starts with the tick it was written at, so the order of the
 * play, stop, pause and clock_advance calls sets every expected timestamp.
 */
#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/log.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/path.h"
#include "platform/sound/sound.h"
#include "platform/sound/stream.h"
#include "platform/sound/wave.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace plat;

// A WAV image: the fmt chunk's fields, then the sample bytes (or a chunk list of its own).
std::vector<uint8_t> wave_image(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
    uint32_t data_bytes, uint32_t data_claimed = UINT32_MAX)
{
    std::vector<uint8_t> out;
    ByteWriter w(out);
    // Bytes per frame, e.g. 2 channels of 16 bits give 4; the fmt chunk's byte rate below is the
    // rate times this.
    uint16_t align = uint16_t(channels * bits / 8);
    w.bytes("RIFF", 4);
    // The RIFF size counts everything after this field: 4 bytes of the WAVE tag, 24 of the fmt
    // chunk and 8 of the data header make 36, so a whole image is 44 + data_bytes bytes, e.g. 8044
    // for 8000 samples.
    w.u32le(36 + data_bytes);
    w.bytes("WAVEfmt ", 8);
    w.u32le(16);
    w.u16le(tag);
    w.u16le(channels);
    w.u32le(rate);
    w.u32le(rate * align);
    w.u16le(align);
    w.u16le(bits);
    w.bytes("data", 4);
    // UINT32_MAX means no separate claim, so the header states the real count; any other value
    // lets the header claim a count other than the bytes that follow.
    w.u32le(data_claimed == UINT32_MAX ? data_bytes : data_claimed);
    // Sample bytes count up and wrap at 256, so the samples are not all one value.
    for (uint32_t i = 0; i < data_bytes; i++)
        w.u8(uint8_t(i));
    return out;
}

// Expects pairs of hex digits, with spaces only between pairs; each pair becomes one byte.
std::vector<uint8_t> from_hex(const char* hex)
{
    std::vector<uint8_t> out;
    for (const char* at = hex; *at;) {
        if (*at == ' ') {
            at++;
            continue;
        }
        out.push_back(uint8_t(std::strtoul(std::string(at, 2).c_str(), nullptr, 16)));
        at += 2;
    }
    return out;
}

// One input and what wave_parse should make of it; sample_bytes and duration_ms are checked only
// when parsed is true.
struct WaveCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool parsed;
    uint32_t sample_bytes;
    uint32_t duration_ms;
};

TEST(Wave, ImagesAreReadAndBadOnesRefused)
{
    // An odd-sized chunk before fmt is padded to an even length, as RIFF requires.
    std::vector<uint8_t> padded
        = from_hex("52494646 00000000 57415645 6C495354 03000000 414243 00");
    // Skipping the tail's first 12 bytes drops its RIFF tag, length and WAVE tag, so its fmt chunk
    // and data follow the odd chunk.
    std::vector<uint8_t> tail = wave_image(1, 1, 8000, 8, 800);
    padded.insert(padded.end(), tail.begin() + 12, tail.end());
    // Durations are sample_bytes divided by the byte rate: 800 bytes at 8000 a second give 100 ms,
    // 88200 at 22050 times 4 give 1000 ms, and the cut stereo case keeps two whole 4-byte frames,
    // 8 bytes or a quarter of a millisecond, which comes out as 0.
    const WaveCase cases[] = {
        { "mono 8-bit", wave_image(1, 1, 8000, 8, 800), true, 800, 100 },
        { "stereo 16-bit", wave_image(1, 2, 22050, 16, 88200), true, 88200, 1000 },
        { "data claims more than is there", wave_image(1, 1, 8000, 8, 400, 4000), true, 400, 50 },
        { "part of a frame is dropped", wave_image(1, 2, 8000, 16, 10), true, 8, 0 },
        { "an odd chunk is skipped with its padding", padded, true, 800, 100 },
        { "compressed", wave_image(2, 1, 8000, 4, 100), false, 0, 0 },
        { "24-bit", wave_image(1, 1, 8000, 24, 300), false, 0, 0 },
        { "no channels", wave_image(1, 0, 8000, 8, 100), false, 0, 0 },
        { "rate of zero", wave_image(1, 1, 0, 8, 100), false, 0, 0 },
        { "no samples", wave_image(1, 1, 8000, 8, 0), false, 0, 0 },
        { "not RIFF", from_hex("52494658 24000000 57415645"), false, 0, 0 },
        { "header only", from_hex("52494646 04000000 57415645"), false, 0, 0 },
        { "fmt cut short", from_hex("52494646 14000000 57415645 666D7420 10000000 0100 0100"),
            false, 0, 0 },
        { "chunk longer than the file", from_hex("52494646 14000000 57415645 4A554E4B FFFFFFFF 00"),
            false, 0, 0 },
        { "data before fmt", from_hex("52494646 0C000000 57415645 64617461 02000000 8080"), false,
            0, 0 },
        { "empty", {}, false, 0, 0 },
    };
    for (const WaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        WaveSound sound;
        // ASSERT ends the whole test at the first case that is wrongly accepted or refused, so the
        // later cases do not run.
        ASSERT_EQ(wave_parse(c.bytes.data(), c.bytes.size(), sound), c.parsed);
        if (!c.parsed)
            continue;
        EXPECT_EQ(sound.sample_bytes, c.sample_bytes);
        EXPECT_EQ(wave_duration_ms(sound), c.duration_ms);
        // The samples must point into the caller's bytes and end no later than the last of them,
        // even when the header claims more.
        EXPECT_GE(sound.samples, c.bytes.data());
        EXPECT_LE(sound.samples + sound.sample_bytes, c.bytes.data() + c.bytes.size());
    }
}

// Sounds in a headless run: nothing opens a device, the log says what was heard.
class SoundLog : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, so pattern then holds the folder's name.
        char pattern[] = "/tmp/plat-sound-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // Ticks start at 0, which is the first number on each expected log line that comes before
        // any clock_advance.
        clock_use_virtual(0, 0);
        sound_reset();
        ASSERT_TRUE(log_open(folder + "/run.log"));
    }
    void TearDown() override
    {
        sound_stream_reset();
        sound_reset();
        log_close();
        clock_reset();
        // The folder holds run.log, so it is removed only after log_close.
        std::system(("rm -rf '" + folder + "'").c_str());
    }

    // Reads run.log back, one entry per line, while the log is still open.
    std::vector<std::string> events()
    {
        std::ifstream file(folder + "/run.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    std::string folder;
};

using Lines = std::vector<std::string>;

TEST_F(SoundLog, PlayingLoopingAndStoppingAreLogged)
{
    // 8000 one-byte samples at 8000 a second: one second of sound in an 8044-byte image.
    std::vector<uint8_t> second = wave_image(1, 1, 8000, 8, 8000);
    EXPECT_EQ(wave_out_get_num_devs(), 1u);
    EXPECT_TRUE(play_sound_bytes(second.data(), second.size(), SND_ASYNC | SND_NODEFAULT));
    EXPECT_TRUE(sound_is_playing());
    clock_advance(1000);
    EXPECT_FALSE(sound_is_playing()) << "a one-second sound is over after a second";
    EXPECT_TRUE(play_sound_bytes(second.data(), second.size(), SND_ASYNC | SND_LOOP));
    clock_advance(5000);
    EXPECT_TRUE(sound_is_playing()) << "a loop goes on";
    // The loop is still playing, so SND_NOSTOP fails, and the refused call writes no log line.
    EXPECT_FALSE(play_sound_bytes(second.data(), second.size(), SND_ASYNC | SND_NOSTOP))
        << "no stop while one plays";
    // A null sound with no flags stops what plays; at tick 6000 this gives the one stopped line,
    // and the second stop finds nothing and logs nothing.
    EXPECT_TRUE(play_sound(nullptr, ModuleHandle {}, 0));
    EXPECT_FALSE(sound_is_playing());
    EXPECT_TRUE(play_sound(nullptr, ModuleHandle {}, 0)) << "stopping nothing";
    EXPECT_EQ(events(),
        (Lines { "0 sound played memory of 8044 bytes", "1000 sound looped memory of 8044 bytes",
            "6000 sound stopped" }));
}

TEST_F(SoundLog, FilesPlayByTheirWindowsPathAndMissingOnesGiveTheDefault)
{
    // 4000 samples at 8000 a second, half a second.
    std::vector<uint8_t> image = wave_image(1, 1, 8000, 8, 4000);
    std::string host = folder + "/Ding.wav";
    std::ofstream(host, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    // The player gets the Windows form of the path and must map it back to the host file.
    std::string windows_path = path_from_host(host);
    EXPECT_TRUE(snd_play_sound(windows_path.c_str(), SND_ASYNC));
    std::string missing = path_from_host(folder + "/none.wav");
    // Without SND_NODEFAULT a missing file still returns false but logs the default sound; with
    // it, nothing is logged.
    EXPECT_FALSE(play_sound(missing.c_str(), ModuleHandle {}, SND_ASYNC | SND_FILENAME));
    EXPECT_FALSE(
        play_sound(missing.c_str(), ModuleHandle {}, SND_ASYNC | SND_FILENAME | SND_NODEFAULT));
    EXPECT_EQ(events(),
        (Lines { "0 sound played " + log_quote(windows_path), "0 sound played default" }));
}

TEST_F(SoundLog, ASynchronousSoundReturnsWhenItHasPlayed)
{
    // Stereo 16-bit at 11025 Hz is 44100 bytes a second, so 44100 bytes last exactly one second.
    std::vector<uint8_t> second = wave_image(1, 2, 11025, 16, 44100);
    EXPECT_FALSE(play_sound_bytes(second.data(), second.size(), SND_LOOP))
        << "a loop must be asynchronous";
    // SND_SYNC returns only after the sound has run its length on the virtual clock, which moves
    // the tick count from 0 to 1000.
    EXPECT_TRUE(play_sound_bytes(second.data(), second.size(), SND_SYNC));
    EXPECT_EQ(get_tick_count(), 1000u);
    EXPECT_FALSE(sound_is_playing());
}

TEST_F(SoundLog, MemoryImagesStayWithinTheirBlock)
{
    std::vector<uint8_t> image = wave_image(1, 1, 8000, 8, 800);
    // The headers claim more than the block holds: only the block's bytes are read.
    GlobalHandle block = global_alloc(0, image.size());
    auto* bytes = static_cast<uint8_t*>(global_lock(block));
    std::copy(image.begin(), image.end(), bytes);
    bytes[7] = 0x7F; // the RIFF length
    bytes[41] = 0x7F; // the data chunk's length
    // Both plays log 844 bytes: the raised lengths in the block do not lift the size past the
    // block's own.
    EXPECT_TRUE(play_sound(bytes, ModuleHandle {}, SND_MEMORY | SND_ASYNC));
    // The same image from plain memory, whose headers are true, reports the same size.
    EXPECT_TRUE(play_sound(image.data(), ModuleHandle {}, SND_MEMORY | SND_ASYNC | SND_NODEFAULT));
    global_unlock(block);
    global_free(block);
    EXPECT_EQ(events(),
        (Lines { "0 sound played memory of 844 bytes", "0 sound played memory of 844 bytes" }));
}

// The player's stream on the virtual clock: position, pause, seek, rate, repeats and loops.
TEST_F(SoundLog, StreamFollowsTheClock)
{
    std::vector<uint8_t> half = wave_image(1, 1, 8000, 8, 4000); // 500 ms
    // The last argument is the repeat count; 2 gives the stream 1000 ms of sound in all.
    ASSERT_EQ(sound_stream_open(half.data(), half.size(), "Tick", kStreamRateNormal, 2), kStreamOk);
    // Receives the position, in ms, within the current repeat.
    uint32_t at = 0;
    // Each step acts first, then moves the clock, then checks position and status; status stays 1
    // while paused and drops to 0 only once the last repeat has played.
    struct Step {
        const char* what;
        uint32_t advance;
        int action; // 0 none, 1 pause, 2 resume, 3 seek 100, 4 rate 50 %
        uint32_t position;
        int status;
    } kSteps[] = {
        { "running", 200, 0, 200, 1 },
        { "paused holds", 300, 1, 200, 1 },
        { "resumed", 100, 2, 300, 1 },
        { "seek within the repeat", 0, 3, 100, 1 },
        { "second repeat", 450, 0, 50, 1 },
        { "half speed", 200, 4, 150, 1 },
        { "played out", 800, 0, 500, 0 },
    };
    // Clock trace: 200, 500, 600, 600, 1050, 1250, 2050. After the seek to 100, 450 ms reach 550,
    // which is 50 into the second repeat; at half speed 200 ms add 100 ms of sound, giving 150;
    // the last 800 ms would add 400 and run past 500, so the position holds at 500 and status is
    // 0.
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.what);
        switch (step.action) {
        case 1: EXPECT_EQ(sound_stream_pause(), kStreamOk); break;
        case 2: EXPECT_EQ(sound_stream_resume(), kStreamOk); break;
        case 3: EXPECT_EQ(sound_stream_seek(100), kStreamOk); break;
        case 4: sound_stream_set_rate(kStreamRateNormal / 2); break;
        default: break;
        }
        clock_advance(step.advance);
        EXPECT_EQ(sound_stream_position(at), kStreamOk);
        EXPECT_EQ(at, step.position);
        EXPECT_EQ(sound_stream_status(), step.status);
    }
    // A stream that has played out refuses pause as if it were not open.
    EXPECT_EQ(sound_stream_pause(), kStreamNotOpen);
    sound_stream_stop(); // a stream that played out is only forgotten
    EXPECT_EQ(sound_stream_position(at), kStreamNotOpen);

    ASSERT_EQ(
        sound_stream_open(half.data(), half.size(), "Loop", kStreamRateNormal * 2, kStreamLoop),
        kStreamOk);
    // At double speed 60000 ms play 120000 ms of sound, exactly 240 rounds of 500, so the position
    // is back at 0 and the loop has not ended.
    clock_advance(60000);
    EXPECT_EQ(sound_stream_status(), 1);
    EXPECT_EQ(sound_stream_position(at), kStreamOk);
    EXPECT_EQ(at, 0u);
    clock_advance(100);
    // Stopped at 62150 after 60100 ms at double speed, which is 120200 ms of sound, as the last
    // log line shows.
    sound_stream_stop();
    EXPECT_EQ(sound_stream_status(), 0);
    // Format tag 2 is refused when opening a stream, as wave_parse refuses it.
    std::vector<uint8_t> adpcm = wave_image(2, 1, 8000, 4, 400);
    EXPECT_EQ(
        sound_stream_open(adpcm.data(), adpcm.size(), "Bad", kStreamRateNormal, 1), kStreamNotWave);
    EXPECT_EQ(sound_stream_open(half.data(), 10, "Cut", kStreamRateNormal, 1), kStreamNotWave);
    // The end is stamped 2050, the tick of the query that found it, not 1950 when the half-speed
    // tail ran out; neither refused open is logged.
    EXPECT_EQ(events(),
        (Lines { "0 sound stream \"Tick\" plays 500 ms times 2 rate 100",
            "200 sound stream \"Tick\" paused at 200", "500 sound stream \"Tick\" resumed at 200",
            "600 sound stream \"Tick\" moved at 100", "2050 sound stream \"Tick\" ended after 1000",
            "2050 sound stream \"Loop\" plays 500 ms times 0 rate 200",
            "62150 sound stream \"Loop\" stopped after 120200" }));
}

} // namespace
