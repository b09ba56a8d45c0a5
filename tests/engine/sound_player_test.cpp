// The sound player over pieces the piece maker writes, with the stream on the virtual clock:
// what holds the kernel, what plays and for how long, perpetual icons, servicing, the module
// messages that stop it, and the information read from a sound's data or header.
#include "platform/backend/script.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/log.h"
#include "platform/sound/stream.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/engine/sysfn/engine_sysfn.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/engine/vars/var.h"
#include "runtime/files/err.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/wave_image.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace enginetest;

class SoundPlayerTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The virtual clock starts at 1000, so every duration below is a difference of
        // get_tick_count readings that moves only when clock_advance is called.
        plat::clock_use_virtual(1000, 0);
        sound_init();
        // Walking a Sound icon reaches sound_play_icon through this registration. The handler
        // discards that call's result and always returns 0.
        icon_kind_register(kKindSound, [](IconId icon, int mode) {
            (void)sound_play_icon(icon, mode);
            return 0;
        });
        // Judging by the Data row of the information test, wave_of(500) gives 4000 samples at 8000
        // per second, which is 500 ms. The opening-error test expects the stream to refuse bad.wav
        // with kErrSoundFormat.
        write_wave("half.wav", wave_of(500));
        write_wave("bad.wav", wave_of(500, 2));
    }
    void write_wave(const std::string& name, const std::vector<uint8_t>& image) const
    {
        // The file is opened in binary mode so the wave bytes reach the file unchanged. It is
        // written under host(), which is also the path the pieces name.
        std::ofstream(host(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    void TearDown() override
    {
        // The player is terminated and reset before the engine fixture tears down. The virtual
        // clock is restored only after all of that.
        sound_term();
        sound_reset();
        EngineTest::TearDown();
        plat::clock_reset();
    }

    // A piece: the Sound icon "Sound" with these statements, then a Calc icon.
    std::string piece(const std::string& statements) const
    {
        // The statements go inside the Sound icon's braces, so each line becomes one of its
        // properties. "var Go 0" declares the variable the perpetual test sets, and the Calc icon
        // "After" follows, so a walk that passes the sound ends at "#1 7".
        return "kind PCRS\nvar Go 0\nicon map \"Top\" {\n    icon sound \"Sound\" {\n" + statements
            + "\n    }\n    icon calc \"After\"\n}\n";
    }
    // Names half.wav by its host path, so every piece built with this line plays the same 500 ms
    // image.
    std::string sound_line() const { return "sound \"" + host("half.wav") + "\""; }

    // Runs the scheduler's tasks every 10 ms until the sound ends: the ms it took, or -1.
    static int32_t play_out(uint32_t limit_ms = 10000)
    {
        // Measures from the current virtual tick, so a caller may already have advanced the clock.
        uint32_t start = plat::get_tick_count();
        while (sound_is_active()) {
            // The check comes before the step, so -1 appears only once more than limit_ms has
            // passed, after one extra 10 ms step.
            if (plat::get_tick_count() - start > limit_ms)
                return -1;
            plat::clock_advance(10);
            // Each step runs every task kind, so the sound's service and its end are handled
            // exactly as in a running engine.
            sched_tick(kAllTaskKinds);
        }
        return int32_t(plat::get_tick_count() - start);
    }
};

TEST_F(SoundPlayerTest, OptionsDecideWhatPlaysAndWhetherTheKernelWaits)
{
    static const struct {
        const char* name;
        const char* statements;
        bool held;
        bool plays;
        // The end is seen only at a service, and services run every 100 ms. A 500 ms sound
        // therefore ends between 500 and 600. The value -1 marks a sound that never ends.
        int32_t lasts_from, lasts_to; // ms to the end, seen by the 100 ms service
        // The rate sound_rate reports while the icon plays. A case that never plays expects 0, as
        // does every icon once it has stopped.
        int32_t rate;
    } kCases[] = {
        { "wait holds the kernel", "play wait", true, true, 500, 600, 100 },
        { "concurrent goes on", "play concurrent", false, true, 500, 600, 100 },
        { "times 0 plays nothing", "play wait\nrepeat times 0", false, false, 0, 0, 0 },
        { "times 2 plays twice", "play concurrent\nrepeat times 2", false, true, 1000, 1100, 100 },
        { "until already true", "play wait\nrepeat until 1", false, false, 0, 0, 0 },
        { "until false loops", "play concurrent\nrepeat until 0", false, true, -1, -1, 100 },
        { "rate 50 takes twice as long", "play wait\nrate 50", true, true, 1000, 1100, 50 },
        { "play-when false", "play wait\nwhen 0", false, false, 0, 0, 0 },
        { "repeat beyond the options plays once", "play concurrent\nattr 0x2020430 3", false, true,
            500, 600, 100 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Every case opens a fresh piece and closes it at the end of the loop, so no player state
        // passes from one case to the next.
        ASSERT_EQ(open_piece_file(piece(sound_line() + "\n" + c.statements)), 0);
        walk();
        IconId sound = piece_icon("Sound");
        // A sound that holds the kernel leaves it on the Sound icon. Otherwise the walk has
        // already passed the icon.
        EXPECT_EQ(where(), c.held ? "Sound 2" : "#1 7") << "where the kernel is";
        EXPECT_EQ(sound_is_active(), c.plays);
        // The playing icon is 0 whenever nothing plays, for example with times 0, an until that is
        // already true, or a false play-when.
        EXPECT_EQ(sound_playing_icon(), c.plays ? sound : 0u);
        int32_t rate = -1;
        EXPECT_EQ(sound_rate(sound, &rate), 0);
        EXPECT_EQ(rate, c.rate);
        if (c.plays) {
            // The looping case gets only 3000 ms, so play_out gives up and returns -1. The sound
            // is then stopped by hand.
            int32_t took = play_out(c.lasts_from < 0 ? 3000 : 10000);
            if (c.lasts_from < 0) {
                EXPECT_EQ(took, -1);
                sound_stop(true);
            } else {
                EXPECT_GE(took, c.lasts_from);
                EXPECT_LE(took, c.lasts_to);
            }
        }
        EXPECT_FALSE(sound_is_active());
        EXPECT_EQ(sound_rate(sound, &rate), 0);
        EXPECT_EQ(rate, 0) << "an icon not playing";
        // A second walk shows that the end released a held kernel: every case must now be past the
        // icon.
        walk();
        EXPECT_EQ(where(), "#1 7") << "the kernel went on";
        piece_close(0);
    }
}

TEST_F(SoundPlayerTest, PerpetualIconStartsWhenItsConditionTurnsTrue)
{
    ASSERT_EQ(
        open_piece_file(piece(sound_line() + "\nplay perpetual\nwhen \"Go = 1\"\ndeps 1021 1 Go")),
        0);
    // The when condition is false while Go is 0, so the walk passes the icon without starting it.
    walk();
    EXPECT_EQ(where(), "#1 7");
    EXPECT_FALSE(sound_is_active());
    ASSERT_NE(var_set_int(0, 1, 0, 1), 0); // Go, the first user variable
    // Only the trigger update re-evaluates the condition after the change. No walk is needed for
    // the perpetual icon to start.
    trig_update();
    EXPECT_TRUE(sound_is_active());
    EXPECT_EQ(sound_playing_icon(), piece_icon("Sound"));
    // The module messages that end perpetual playing.
    ModuleMessage save;
    save.message = kModSave;
    EXPECT_EQ(sound_module_handler(&save), 0);
    EXPECT_FALSE(sound_is_active());
}

TEST_F(SoundPlayerTest, ModuleMessagesAndANewStartStopTheSound)
{
    // Nothing is stored: the records keep one zero byte for the module, which it takes back.
    static const struct {
        int16_t size;
        int answer;
    } kRestores[] = { { 0, 0 }, { 1, 0 }, { 4, kErrStateSize } };
    // A size of 0 or 1 fits the single stored byte and is accepted. A size of 4 is refused with
    // kErrStateSize.
    for (const auto& r : kRestores) {
        uint8_t state[4] = {};
        ModuleMessage restore;
        restore.message = kModRestore;
        restore.size = r.size;
        restore.state = state;
        EXPECT_EQ(sound_module_handler(&restore), r.answer) << r.size;
    }
    // Each of the five messages is tried on its own freshly started concurrent sound. Every one
    // must stop it and answer 0.
    for (int32_t message : { kModSave, kModRelease, kModDelete, kModSuspend, kModWindowClosing }) {
        ASSERT_EQ(open_piece_file(piece(sound_line() + "\nplay concurrent")), 0);
        walk();
        ASSERT_TRUE(sound_is_active()) << message;
        ModuleMessage m;
        m.message = message;
        EXPECT_EQ(sound_module_handler(&m), 0);
        EXPECT_FALSE(sound_is_active()) << message;
        piece_close(0);
    }
    ASSERT_EQ(open_piece_file(piece(sound_line() + "\nplay concurrent")), 0);
    walk();
    IconId sound = piece_icon("Sound");
    // No service runs, yet the position reads 300, so the position follows the clock directly.
    plat::clock_advance(300);
    int32_t at = 0;
    EXPECT_EQ(sound_position(&at), 0);
    EXPECT_EQ(at, 300);
    EXPECT_EQ(sound_play_icon(sound, 1), 0); // starts again from the beginning
    EXPECT_EQ(sound_position(&at), 0);
    EXPECT_EQ(at, 0);
    // A null output pointer is refused with its own error instead of being written through.
    EXPECT_EQ(sound_position(nullptr), kErrSoundNoOut);
}

TEST_F(SoundPlayerTest, PauseAndPrerollKeepSoundPlayingAtZero)
{
    sysvar_build_table();
    // Binds SoundPlaying and SoundAvailable to the player. The table must be built first and is
    // reset at the end of the test.
    sound_bind_system_variables();
    // The variables as a calculation reads them: SoundPlaying, SoundAvailable.
    auto read = [this](int index) {
        ScriptValue out;
        val_init(out);
        (void)var_get(piece_icon("After"), uint16_t(kSysVarFirstId + index), 0, out);
        int32_t value = val_integer(out);
        val_free(out);
        return value;
    };
    ASSERT_EQ(open_piece_file(piece(sound_line() + "\nplay concurrent")), 0);
    EXPECT_EQ(read(kSvSoundPlaying), 0) << "not started";
    walk();
    EXPECT_TRUE(sound_is_playing());
    EXPECT_EQ(read(kSvSoundPlaying), 1);
    EXPECT_EQ(read(kSvSoundAvailable), 1);
    // Pausing clears "playing" but leaves the sound active. SoundPlaying follows the first, and
    // the kernel-holding checks follow the second.
    EXPECT_EQ(sound_pause(true), 0);
    EXPECT_FALSE(sound_is_playing());
    EXPECT_EQ(read(kSvSoundPlaying), 0) << "paused";
    EXPECT_TRUE(sound_is_active());
    // The clock moves 2000 ms, far past the 500 ms length. The sound still stays active while
    // paused.
    plat::clock_advance(2000);
    sched_tick(kAllTaskKinds);
    EXPECT_TRUE(sound_is_active()) << "a paused sound does not end";
    EXPECT_EQ(sound_pause(false), 0);
    EXPECT_TRUE(sound_is_playing());
    // Seeking to 450 of 500 leaves 50 ms, so play_out must take at least that long.
    EXPECT_EQ(sound_seek(450), 0);
    EXPECT_GE(play_out(), 50);
    EXPECT_EQ(read(kSvSoundPlaying), 0) << "ended";
    // Once the sound has ended, both pause and seek report kErrSoundIdle instead of acting.
    EXPECT_EQ(sound_pause(true), kErrSoundIdle);
    EXPECT_EQ(sound_seek(0), kErrSoundIdle);

    // With a preroll the sound counts as playing only once the stream is serviced.
    IconId sound = piece_icon("Sound");
    ScriptValue preroll;
    val_set_integer(1, preroll);
    // Setting the preroll reports success with a nonzero result.
    ASSERT_NE(var_set_icon_preroll(sound, preroll), 0);
    EXPECT_EQ(sound_play_icon(sound, 1), 0);
    EXPECT_TRUE(sound_is_active());
    EXPECT_FALSE(sound_is_playing());
    EXPECT_EQ(read(kSvSoundPlaying), 0) << "prerolling";
    // A single direct service is enough to end the preroll. No scheduler tick or clock step is
    // needed.
    sound_service();
    EXPECT_TRUE(sound_is_playing());
    EXPECT_EQ(read(kSvSoundPlaying), 1);
    sysvar_reset_table();
}

// MediaPlay, MediaPause and MediaSeek reach a Sound icon through the player; pause and seek only
// the icon playing, other icons and negative positions nothing.
class MediaFunctionsTest : public SoundPlayerTest {
protected:
    // The symbol dictionary, list tables and system-function table are built in this order.
    // TearDown frees them in reverse.
    void SetUp() override
    {
        SoundPlayerTest::SetUp();
        ASSERT_EQ(symdict_create(), 0);
        ASSERT_TRUE(list_tables_init());
        ASSERT_TRUE(sysfn_build_table());
        engine_bind_system_functions();
    }
    void TearDown() override
    {
        sysfn_reset();
        list_tables_free();
        symdict_release();
        SoundPlayerTest::TearDown();
    }
    // Wraps each number as an integer argument and calls the system function as the "After" icon
    // would. Every call must return 0, including the ones that change nothing.
    void call(int index, std::vector<int32_t> numbers)
    {
        std::vector<ScriptValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i)
            val_set_integer(numbers[i], args[i]);
        ScriptValue result;
        val_init(result);
        (void)sysfn_invoke(
            piece_icon("After"), kSysFnFirstId + index, int(args.size()), args.data(), result);
        EXPECT_EQ(val_integer(result), 0);
        val_free(result);
    }
};

TEST_F(MediaFunctionsTest, SoundIconsPlayPauseAndSeek)
{
    // Indexes counted from kSysFnFirstId, as call() adds them.
    enum : int { kPlay = 168, kPause = 169, kSeek = 170 };
    ASSERT_EQ(open_piece_file(piece(sound_line() + "\nplay concurrent")), 0);
    const int32_t sound = int32_t(piece_icon("Sound"));
    const int32_t other = int32_t(piece_icon("After"));
    // Play given an icon that is not a Sound icon starts nothing.
    call(kPlay, { other });
    EXPECT_FALSE(sound_is_active()) << "not a Sound icon";
    call(kPlay, { sound });
    EXPECT_TRUE(sound_is_playing());
    EXPECT_EQ(sound_playing_icon(), IconId(sound));

    struct Row {
        const char* name;
        int index;
        std::vector<int32_t> args;
        bool playing;
        int32_t at;
    };
    // The rows run in order on one sound, and each row depends on the state the row before it
    // left. The clock never moves inside the loop, so the position stays at the 300 the first row
    // set.
    const Row kRows[] = {
        { "seek", kSeek, { sound, 300 }, true, 300 },
        { "a negative position is no seek", kSeek, { sound, -5 }, true, 300 },
        { "another icon is not the one playing", kSeek, { other, 100 }, true, 300 },
        { "pause", kPause, { sound, 1 }, false, 300 },
        { "another icon cannot resume it", kPause, { other, 0 }, false, 300 },
        { "resume", kPause, { sound, 0 }, true, 300 },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        call(row.index, row.args);
        EXPECT_EQ(sound_is_playing(), row.playing);
        int32_t at = -1;
        EXPECT_EQ(sound_position(&at), 0);
        EXPECT_EQ(at, row.at);
    }
}

TEST_F(SoundPlayerTest, ServiceRunsOncePer100MsAndAnEndWaitsForTheNext)
{
    ASSERT_EQ(open_piece_file(piece(sound_line() + "\nplay wait")), 0);
    walk();
    // Timeline from the walk: services at 450 and 520, then 560. The 520 call falls within 100 ms
    // of 450 and does nothing.
    plat::clock_advance(450);
    sound_service();
    plat::clock_advance(70); // 520: played out, but within 100 ms of the last service
    sound_service();
    EXPECT_TRUE(sound_is_active());
    plat::clock_advance(40); // 560: the stream's end arrives while servicing
    sound_service();
    EXPECT_TRUE(sound_is_active()) << "the end waits for the next service";
    EXPECT_EQ(where(), "Sound 2");
    // This scheduler tick handles the end that was seen at 560. Only then does the sound stop,
    // letting the next walk pass the icon.
    sched_tick(kAllTaskKinds);
    EXPECT_FALSE(sound_is_active());
    walk();
    EXPECT_EQ(where(), "#1 7");
}

TEST_F(SoundPlayerTest, SoundsWithoutStreamEndAtOnce)
{
    // Only a header in chunk records (an importer's format): nothing holds the kernel.
    ASSERT_EQ(open_piece_file(piece("sound-header 22050 4 0 22050\nplay wait")), 0);
    // A header without samples has nothing to stream, so even "play wait" leaves the kernel free.
    walk();
    EXPECT_EQ(where(), "#1 7");
    EXPECT_FALSE(sound_is_active());
}

// A sound only in chunk records takes the media objects' road: what they give plays through
// the stream; a sound they cannot give ends at once; property 54 never asks them.
int s_media_asked = 0;
int s_media_answer = 0;

TEST_F(SoundPlayerTest, ChunkSoundsTakeTheMediaRoad)
{
    static const struct {
        const char* name;
        bool own_data; // property 54
        int answer;
        int asked;
        bool plays;
    } kCases[] = {
        { "the media give samples", false, 0, 1, true },
        { "no importer reads them", false, 8011, 1, false },
        { "property 54 keeps its road", true, 8011, 0, true },
    };
    // Zero-initialised so only the open hook is set. Any answer other than 0 counts as failure.
    SoundMediaHooks hooks {};
    hooks.open = [](IconId, std::vector<uint8_t>& image) {
        s_media_asked++;
        // On success the hook fills the image with the same 500 ms wave, so play_out must see 500
        // to 600 ms.
        if (s_media_answer == 0)
            image = wave_of(500);
        return s_media_answer;
    };
    // Installed for the loop only and removed after it, so later tests never see the hook.
    sound_set_media_hooks(&hooks);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        s_media_asked = 0;
        s_media_answer = c.answer;
        // The own-data case names the wave file. Its failing answer is never used, because the
        // hook is not asked.
        std::string data = c.own_data ? sound_line() : "sound-header 22050 4 0 22050";
        ASSERT_EQ(open_piece_file(piece(data + "\nplay wait")), 0);
        walk();
        EXPECT_EQ(s_media_asked, c.asked);
        EXPECT_EQ(sound_is_active(), c.plays);
        EXPECT_EQ(where(), c.plays ? "Sound 2" : "#1 7");
        if (c.plays) {
            int32_t took = play_out();
            EXPECT_GE(took, 500);
            EXPECT_LE(took, 600);
        }
    }
    sound_set_media_hooks(nullptr);
}

TEST_F(SoundPlayerTest, InformationFromDataOrHeader)
{
    ASSERT_EQ(open_piece_file(R"(kind PCRS
icon map "Top" {
    icon sound "Data" {
        sound ")" + host("half.wav")
                  + R"("
    }
    icon sound "Header" {
        sound-header 441000 4 0 22050
    }
    icon sound "Odd" {
        sound-header 1000 9 12345.7 0
    }
    icon sound "Nothing"
    icon calc "Calc"
}
)"),
        0);
    static const struct {
        const char* title;
        int error;
        // The last two fields are conversions, which truncate. For Header, 4000 samples × 1000 /
        // 22050 = 181.4 becomes 181 ms, and 250 ms × 22050 / 1000 = 5512.5 becomes 5512.
        int32_t samples, rate, ms_of_4000, samples_of_250;
    } kRows[] = {
        { "Data", 0, 4000, 8000, 500, 2000 },
        { "Header", 0, 441000, 22050, 181, 5512 }, // 20 s of samples: no 32-bit overflow
        { "Odd", 0, 1000, 12345, 0, 0 }, // 0 per second gives 0
        { "Nothing", kErrSoundIdle, 0, 0, 0, 0 },
        { "Calc", kErrSoundNoOut, 0, 0, 0, 0 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.title);
        IconId icon = piece_icon(row.title);
        SoundInfo info;
        // The fields are checked even when an error is returned, so sound_info must leave them at
        // 0 in that case.
        EXPECT_EQ(sound_info(icon, info), row.error);
        EXPECT_EQ(info.samples, row.samples);
        EXPECT_EQ(info.sample_rate, row.rate);
        int32_t out = -1;
        EXPECT_EQ(sound_samples_to_ms(icon, 4000, &out), row.error);
        EXPECT_EQ(out, row.ms_of_4000);
        EXPECT_EQ(sound_ms_to_samples(icon, 250, &out), row.error);
        EXPECT_EQ(out, row.samples_of_250);
        EXPECT_EQ(sound_length(icon, &out), row.error);
        EXPECT_EQ(out, row.samples);
    }
    int32_t ms = 0;
    // 441000 × 4 = 1764000 samples at 22050 per second gives 80000 ms.
    EXPECT_EQ(sound_samples_to_ms(piece_icon("Header"), 441000 * 4, &ms), 0);
    EXPECT_EQ(ms, 80000);
    EXPECT_EQ(sound_bytes(piece_icon("Calc")), 0);
    // A header alone counts 48 bytes. The Data icon adds its whole wave image to those same 48.
    EXPECT_EQ(sound_bytes(piece_icon("Header")), 48);
    EXPECT_EQ(sound_bytes(piece_icon("Data")), int32_t(wave_of(500).size() + 48));
}

// What the player tells the rest of the engine: the SyncPoint moments of the icon (1 begun,
// 2 ended), trigger events 21 (serviced), 22 (started or ended), 24 (begun or ended) of the
// icon, and SoundPlaying. Each dependency of a watching display property counts its
// evaluations. A SyncPoint released is armed again, so a moment sent twice shows twice.
std::vector<std::string> g_seen;

TEST_F(SoundPlayerTest, StartServiceAndEndAreSignalled)
{
    using Lines = std::vector<std::string>;
    static const struct {
        int moment;
        // The steps at which the armed SyncPoint is found released.
        Lines released_at;
    } kMoments[] = {
        { 1, { "begun" } },
        { 2, { "ended" } },
    };
    for (const auto& m : kMoments) {
        SCOPED_TRACE(m.moment);
        ASSERT_EQ(open_piece_file(R"(kind PCRS
icon map "Top" {
    icon display "Watch" node 10 {
        code 1600 "1"
        deps 1600 21 11
        code 1601 "1"
        deps 1601 22 11
        code 1602 "1"
        deps 1602 24 11
        code 1603 "1"
        deps 1603 1 8321
        code 1604 "1"
        deps 1604 22 12
    }
    icon sound "Sound" node 11 {
        )" + sound_line()
                      + R"(
        play concurrent
    }
    icon calc "After" node 12
}
)"),
            0);
        g_seen.clear();
        // The held value is put back to 0 so that every evaluation reaches the handler.
        trig_set_handler(kTrigDisplay, [](IconId, uint16_t property, ScriptValue* value, int32_t) {
            g_seen.push_back(std::to_string(property));
            val_set_integer(0, *value);
        });
        IconId watch = piece_icon("Watch");
        // Each property must register with a result of 1. Property 1604 depends on event 22 of
        // node 12, the Calc icon, and must never show.
        for (uint16_t property = 1600; property <= 1604; property++)
            ASSERT_EQ(trig_register(kTrigDisplay, watch, property, 0, 0), 1) << property;
        // The first update evaluates every property once. Clearing afterwards leaves only the
        // evaluations the sound causes.
        trig_update();
        g_seen.clear();
        // Each call runs an update and hands back the property numbers evaluated since the last
        // call, emptying the record for the next step.
        auto seen = [] {
            trig_update();
            std::vector<std::string> out;
            out.swap(g_seen);
            return out;
        };
        IconId sound = piece_icon("Sound");
        Lines released_at;
        // If nothing is waiting any more, the armed moment was released during this step. Arming
        // it again lets a later step show the moment a second time.
        auto sync_after = [&](const char* step) {
            if (sync_waits_for() == 0)
                released_at.push_back(step);
            exec_sync_set(m.moment, sound);
        };
        // Armed before the sound starts, so the moment "begun" can be caught.
        exec_sync_set(m.moment, sound);

        ASSERT_EQ(sound_play_icon(sound, 1), 0);
        sync_after("begun");
        EXPECT_EQ(seen(), (Lines { "1601", "1602", "1603" })) << "begun";
        // 100 ms is one service period, so this tick brings only the serviced event, 21.
        plat::clock_advance(100);
        sched_tick(kAllTaskKinds);
        sync_after("serviced");
        EXPECT_EQ(seen(), (Lines { "1600" })) << "serviced";
        // The sound has 400 of its 500 ms left after the first 100 ms.
        EXPECT_EQ(play_out(), 400);
        sync_after("ended");
        EXPECT_EQ(seen(), (Lines { "1600", "1601", "1602", "1603" })) << "ended";
        EXPECT_EQ(released_at, m.released_at);
        // The handler is cleared before the piece closes, so the next case starts with no handler
        // set.
        trig_set_handler(kTrigDisplay, nullptr);
        piece_close(0);
    }
}

// An image the stream cannot play shows message 90 with the icon's title; the kernel goes on.
// Its second button turns the message off for the rest of the run.
TEST_F(SoundPlayerTest, OpeningErrorShowsMessage90UntilSilenced)
{
    // The log receives each message box and how it closed. The file is read back at the end.
    ASSERT_TRUE(plat::log_open(host("run.log")));
    trace_set(kTraceSound);
    // The piece maker writes only PCM sounds with "sound": this one goes in as the bare property.
    ASSERT_EQ(open_piece_file(piece("prop 54 file \"" + host("bad.wav") + "\"\nplay wait")), 0);
    std::vector<plat::ScriptCommand> commands;
    std::string error;
    // The first answer closes the box raised by the walk and the second silences the box raised by
    // the first replay. The third answer is meant to stay unused.
    ASSERT_TRUE(plat::script_parse(
        "answer Continue\nanswer Don't Show Further Errors\nanswer Continue\n", commands, error))
        << error;
    plat::script_start(commands);
    // Runs every command queued by the script.
    while (plat::script_has_next() && plat::script_run_next(error)) { }
    walk();
    EXPECT_EQ(where(), "#1 7") << "a waiting kernel goes on";
    EXPECT_FALSE(sound_is_active());
    IconId sound = piece_icon("Sound");
    EXPECT_EQ(sound_play_icon(sound, 1), 0); // the second box: silenced
    EXPECT_EQ(sound_play_icon(sound, 1), 0); // no box
    std::string left;
    // The third answer is still queued, which shows no third box appeared.
    EXPECT_TRUE(plat::script_take_answer(left));
    EXPECT_EQ(left, "Continue") << "the third answer found no box";
    plat::script_reset();
    plat::log_close();

    std::ifstream file(host("run.log"));
    std::vector<std::string> boxes;
    for (std::string line; std::getline(file, line);) {
        // Drops everything up to the first space. When a line has no space, find gives npos, npos
        // + 1 is 0, and the whole line is kept.
        line = line.substr(line.find(' ') + 1);
        // Comparing at position 0 with rfind works as a starts-with test.
        if (line.rfind("message box", 0) == 0)
            boxes.push_back(line);
    }
    // The expected text keeps the escaped quotes exactly as the log writes them around the icon
    // title and the error text.
    const std::string box = "message box \"Storvel\" \"A problem was encountered while trying to "
                            "play the sound in icon \\\"Sound\\\".  The internal sound driver "
                            "reports the following error:  \\\""
        + std::string(msg_error_text(kErrSoundFormat))
        + "\\\".\" buttons \"Continue\" \"Don't Show Further Errors\"";
    // Two boxes, each followed by its closing with the button the script answered.
    EXPECT_EQ(boxes,
        (std::vector<std::string> { box, "message box closed \"Continue\"", box,
            "message box closed \"Don't Show Further Errors\"" }));
}

} // namespace
