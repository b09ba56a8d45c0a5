// The Sound executor's road through the media objects: a Sound icon's chunk records read as a
// sound media object become the WAVE image the player's stream plays, when an importer reads
// them; and a Sound icon's media path trigger starts the Sound executor again.
#include "platform/kernel/byte_io.h"
#include "platform/kernel/log.h"
#include "platform/sound/wave.h"
#include "runtime/base/errcode.h"
#include "runtime/base/mem.h"
#include "runtime/base/module_bus.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/files/err.h"
#include "runtime/icons/preload_fn.h"
#include "runtime/nodes/node_group.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/assets/asset_cache.h"
#include "runtime/plugins/host/viewer.h"
#include "runtime/plugins/media/classes/importers.h"
#include "runtime/plugins/media/media_member.h"
#include "runtime/plugins/media/media_sound.h"
#include "runtime/store/rec_cache.h"
#include "tests/engine/wave_image.h"
#include "tests/pluginhost/pluginhost_fixture.h"
#include "tests/wintest/wintest_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using pluginhost::kPreload;
using pluginhost::kUnload;
constexpr auto call = pluginhost::call_with;

// The stored sound's form of an 8-bit mono WAVE image of 8000 samples a second: the 48-byte
// header (samples at 6, bits at 24, channels at 26, rate code 0 and the f64 rate at 28, samples
// a second at 38), then the samples.
std::vector<uint8_t> stored_form(const std::vector<uint8_t>& wave)
{
    constexpr size_t kWaveHead = 44;
    std::vector<uint8_t> out(kSoundHeaderSize, 0);
    uint32_t samples = uint32_t(wave.size() - kWaveHead);
    plat::store_u32le(out.data() + 6, samples);
    out[24] = 8;
    out[26] = 1;
    double rate = 8000;
    std::memcpy(out.data() + 28, &rate, sizeof rate);
    plat::store_u32le(out.data() + 38, 8000);
    out.insert(out.end(), wave.begin() + kWaveHead, wave.end());
    return out;
}

void write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The stored sound's form becomes a WAVE image only when the stream plays what its header
// describes: bits, channels, a rate the stream takes and at least one whole frame.
TEST(MediaSoundImage, AStoredHeaderBecomesAWaveImageOnlyWhenItsSamplesPlay)
{
    const std::vector<uint8_t> base = stored_form(enginetest::wave_of(250));
    auto with_rate = [&](double rate) {
        std::vector<uint8_t> bytes = base;
        std::memcpy(bytes.data() + 28, &rate, sizeof rate);
        return bytes;
    };
    auto with_byte = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = base;
        bytes[at] = value;
        return bytes;
    };
    std::vector<uint8_t> half_frame = with_byte(24, 16);
    half_frame.resize(kSoundHeaderSize + 1);
    const struct {
        const char* name;
        std::vector<uint8_t> stored;
        int answer;
    } kCases[] = {
        { "as stored", base, 0 },
        { "rate code 3", with_byte(27, 3), 0 },
        { "header alone", std::vector<uint8_t>(base.begin(), base.begin() + kSoundHeaderSize),
            kErrFileDamaged },
        { "half a frame", half_frame, kErrFileDamaged },
        { "rate too low", with_rate(500), kErrFileDamaged },
        { "rate too high", with_rate(1e6), kErrFileDamaged },
        { "12 bits", with_byte(24, 12), kErrFileDamaged },
        { "three channels", with_byte(26, 3), kErrFileDamaged },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image { 1, 2, 3 };
        EXPECT_EQ(media_sound_wave_image(c.stored, image), c.answer);
        plat::WaveSound wave;
        if (c.answer == 0)
            EXPECT_TRUE(plat::wave_parse(image.data(), image.size(), wave));
        else
            EXPECT_EQ(image, (std::vector<uint8_t> { 1, 2, 3 })) << "left as it was";
    }
}

class MediaSoundTest : public pluginhost::NotifyFixture {
protected:
    std::vector<uint8_t> wave = enginetest::wave_of(250); // 2000 samples at 8000 a second

    MediaSoundTest() { with_media_classes = true; }

    void SetUp() override
    {
        NotifyFixture::SetUp();
        if (HasFatalFailure())
            return;
        qov_runtime_set(session, session->registry);
        write(host("bell.wav"), wave);
        write(host("bell.snd"), stored_form(wave));
        write(host("odd.wav"), enginetest::wave_of(250, 2));
        ASSERT_EQ(open_piece_file("kind PCRS\nvar name \"gone.wav\"\n"
                                  "icon map \"Top\" {\n  icon map \"Unit\" {\n"
                                  "    icon sound \"Bell\" {\n"
                                  "        sound-chunks \""
                      + host("bell.wav") + "\"\n        play concurrent\n    }\n"
                      + "    icon sound \"Empty\" {\n    }\n"
                      + "    icon sound \"Outside\" {\n        sound-file \"bell.wav\"\n"
                      + "        play concurrent\n    }\n"
                      + "    icon sound \"Gone\" {\n        sound-file \"gone.wav\"\n"
                      + "        play concurrent\n    }\n  "
                        "}\n  icon sound \"Chime\" {\n    sound \""
                      + host("bell.wav") + "\"\n    play concurrent\n  }\n"
                      + "  icon sound \"Stored\" {\n    sound-file \"bell.snd\"\n"
                      + "    play concurrent\n  }\n"
                      + "  icon sound \"Odd\" {\n    sound-file \"odd.wav\"\n"
                      + "    play concurrent\n  }\n"
                      + "  icon sound \"Computed\" {\n    prop 73 u32 2 u16 1701\n"
                      + "    code 1701 \"name\"\n    play concurrent\n  }\n}\n"),
            0);
        sound_init();
        media_sound_install(true);
        media_member_install(true);
        ASSERT_TRUE(plat::log_open(host("sound.log")));
        trace_set(kTraceSound);
    }
    void TearDown() override
    {
        trace_set(-1);
        plat::log_close();
        media_member_install(false);
        media_sound_install(false);
        sound_term();
        sound_reset();
        qov_runtime_set(nullptr, nullptr);
        NotifyFixture::TearDown();
    }
};

// The samples come out exactly as the WAVE file held them, with its format, whenever the
// importers read the stored sound; when they do not, nothing is made. An icon without chunk
// records gives nothing either way.
TEST_F(MediaSoundTest, ChunkRecordsBecomeTheWaveTheImporterReads)
{
    IconId bell = piece_icon("Bell");
    SoundMediaObject object;
    ASSERT_EQ(object.sound_from_record(bell), 0);
    MediaInfo info {};
    bool importer = media_obj_info(&object, &info, sizeof info) == 0;

    std::vector<uint8_t> image;
    int r = media_sound_open(bell, image);
    if (!importer) {
        EXPECT_NE(r, 0);
        EXPECT_TRUE(image.empty());
    } else {
        ASSERT_EQ(r, 0);
        EXPECT_EQ(image, wave);
    }
    image.clear();
    EXPECT_NE(media_sound_open(piece_icon("Empty"), image), 0);
    EXPECT_TRUE(image.empty());
}

// Preload keeps a Sound icon's media object over its chunk records, charged to the budget and
// read by the executor's opening; an icon without media keeps nothing and is not counted;
// Unload, Unload of another icon and the piece's close decide when it goes.
TEST_F(MediaSoundTest, PreloadKeepsTheSoundsMediaObjectUntilUnloadOrClose)
{
    ASSERT_TRUE(sysfn_build_table());
    preload_bind_calculations();
    IconId top = piece_icon("Unit"), bell = piece_icon("Bell"), empty = piece_icon("Empty");
    const int64_t budget = mem_budget();
    (void)mem_budget_add(int64_t(64) << 20); // room for everything until the budget is tried

    EXPECT_EQ(call(kPreload, int32_t(empty)), 0) << "nothing to keep, not counted";
    EXPECT_EQ(media_sound_kept(bell), nullptr);
    EXPECT_EQ(media_sound_kept(empty), nullptr);
    // A prepared preload reads an outside file whole: Gone's file is not there.
    EXPECT_EQ(call(kPreload, int32_t(top)), 3) << "all but the Empty and Gone icons";
    EXPECT_EQ(media_sound_kept(piece_icon("Gone")), nullptr);
    ASSERT_NE(media_sound_kept(piece_icon("Outside")), nullptr);
    ASSERT_NE(media_sound_kept(piece_icon("Outside"))->element(), nullptr);
    EXPECT_EQ(media_sound_kept(piece_icon("Outside"))->element()->kind(), kMediaPath);
    SoundMediaObject* kept = media_sound_kept(bell);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->element(), nullptr);
    EXPECT_EQ(kept->element()->kind(), kMediaChunks);
    EXPECT_EQ(kept->icon(), bell);
    EXPECT_EQ(call(kPreload, int32_t(bell)), 1) << "kept once";
    EXPECT_EQ(media_sound_kept(bell), kept);

    // The opening reads the kept object: without its element nothing opens, although the icon
    // still has its chunk records.
    std::vector<uint8_t> image;
    (void)kept->set_element(nullptr, true);
    EXPECT_NE(media_sound_open(bell, image), 0);
    EXPECT_TRUE(image.empty());

    EXPECT_EQ(call(kUnload, int32_t(empty)), 1);
    EXPECT_EQ(media_sound_kept(bell), kept) << "another icon's unload";
    EXPECT_EQ(call(kUnload, int32_t(top)), 1);
    EXPECT_EQ(media_sound_kept(bell), nullptr) << "the Map's unload reaches the Bell";
    EXPECT_EQ(media_sound_kept(piece_icon("Outside")), nullptr);

    // Every chunk record is charged: a byte short of the last one stops at the Bell; with it,
    // the Bell is kept and the Empty icon's groups are what does not fit.
    EXPECT_EQ(call(kUnload, -1), 1);
    int64_t need = 0;
    for (IconId icon : { top, bell }) {
        uint32_t header = 0;
        size_t props = 0;
        (void)node_header(icon, &header);
        (void)node_props(icon, &props);
        need += int64_t(header) + int64_t(props);
    }
    ChunkList chunks = node_chunks_open(bell);
    ASSERT_GT(node_chunks_count(chunks), 1);
    for (int32_t n = 1; n <= node_chunks_count(chunks); n++)
        need += node_chunk_stored_size(chunks, n);
    node_chunks_close(chunks);
    auto room = [&] {
        return 65536 + rec_loaded_bytes() - rec_purgeable_bytes() + asset_cache_purgeable_bytes()
            + need;
    };
    (void)mem_budget_add(room() - 1 - mem_budget());
    EXPECT_EQ(call(kPreload, int32_t(top)), -1);
    EXPECT_EQ(media_sound_kept(bell), nullptr);
    (void)mem_budget_add(room() - mem_budget());
    EXPECT_EQ(call(kPreload, int32_t(top)), -2);
    EXPECT_NE(media_sound_kept(bell), nullptr);
    (void)mem_budget_add(budget - mem_budget());

    bus_post(BusEvent::piece_closing, 0);
    EXPECT_EQ(media_sound_kept(bell), nullptr) << "the piece's close lets it go";
}

// A WAVE file stored in the icon (piecemaker's `sound`) is what the player plays: the kept
// object holds those bytes and their format, not the header record beside them, and Unload
// lets it go.
TEST_F(MediaSoundTest, AStoredWaveFileIsKeptAsThePlayerPlaysIt)
{
    ASSERT_TRUE(sysfn_build_table());
    preload_bind_calculations();
    IconId chime = piece_icon("Chime");
    ASSERT_GT(node_chunks_total_size(chime), 0u) << "the header record is there too";
    const int64_t budget = mem_budget();
    (void)mem_budget_add(int64_t(64) << 20);
    EXPECT_EQ(call(kPreload, int32_t(chime)), 1);
    (void)mem_budget_add(budget - mem_budget());
    SoundMediaObject* kept = media_sound_kept(chime);
    ASSERT_NE(kept, nullptr);
    MediaElement* element = kept->element();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->kind(), kMediaBlob);
    char format[kMediaFormatSize] = {};
    (void)element->format(format, sizeof format);
    EXPECT_STREQ(format, "kQovCfFormat_WAVE");
    IQovStream* stream = nullptr;
    ASSERT_EQ(element->open_stream(&stream), 0);
    std::vector<uint8_t> held(wave.size() + 16);
    int32_t got = 0;
    ASSERT_EQ(stream->vtbl->Open(stream, 0, 0), QOV_OK);
    (void)stream->vtbl->Read(stream, held.data(), int32_t(held.size()), &got);
    stream->vtbl->Close(stream);
    stream->vtbl->Release(stream);
    held.resize(size_t(std::max(got, 0)));
    EXPECT_EQ(held, wave);
    std::vector<uint8_t> image;
    if (media_sound_open(chime, image) == 0) {
        EXPECT_EQ(image, wave) << "the opening reads the kept object";
    }
    // The Sound icon playing keeps what it plays through an Unload.
    ASSERT_EQ(sound_play_icon(chime, 1), 0);
    ASSERT_EQ(sound_playing_icon(), chime);
    EXPECT_EQ(call(kUnload, int32_t(chime)), 1);
    EXPECT_EQ(media_sound_kept(chime), kept);
    sound_stop(true);
    EXPECT_NE(sound_playing_icon(), chime);
    EXPECT_EQ(call(kUnload, int32_t(chime)), 1);
    EXPECT_EQ(media_sound_kept(chime), nullptr);
}

// An outside file (property 73 naming the property of its path) takes the media road too,
// found beside the piece: a missing file is 2 unless its path is computed; bytes the importers
// refuse are their error; without a running viewer no importer reads anything. (What a file
// that the importers read plays is the end-to-end tests' part: this fixture's assets have no
// property names.)
TEST_F(MediaSoundTest, AnOutsideFileIsReadThroughItsMediaObject)
{
    static const struct {
        const char* icon;
        int answer;
    } kCases[] = {
        { "Gone", kErrMediaMissing },
        { "Computed", kSoundNoMedia },
        { "Odd", int(qov_error_to_runtime(media_classes::kQovImportFailed)) },
    };
    std::vector<uint8_t> image;
    EXPECT_EQ(media_sound_open(piece_icon("Outside"), image), kErrMediaNoViewer);
    EXPECT_TRUE(image.empty());
    ASSERT_EQ(qov_viewer_start(), QOV_OK);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.icon);
        image.clear();
        EXPECT_EQ(media_sound_open(piece_icon(c.icon), image), c.answer);
        EXPECT_TRUE(image.empty());
    }
    qov_viewer_stop();
}

// The player over the outside road: a missing file shows message 90 with the file-not-found
// text, a missing one whose path is computed ends quietly, and SoundBytes of an outside sound
// is its file's length.
TEST_F(MediaSoundTest, OutsideSoundsPlayOrSayWhyNot)
{
    ASSERT_EQ(qov_viewer_start(), QOV_OK);
    std::vector<plat::ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(plat::script_parse("answer Continue\n", commands, error)) << error;
    plat::script_start(commands);
    while (plat::script_has_next() && plat::script_run_next(error)) { }
    for (const char* icon : { "Gone", "Computed" }) {
        ASSERT_EQ(sound_play_icon(piece_icon(icon), 1), 0);
        sound_stop(true);
    }
    EXPECT_EQ(sound_bytes(piece_icon("Outside")), int32_t(wave.size()));
    EXPECT_EQ(sound_bytes(piece_icon("Stored")), int32_t(stored_form(wave).size()));
    EXPECT_EQ(sound_bytes(piece_icon("Gone")), 0);
    qov_viewer_stop();
    std::string left;
    EXPECT_FALSE(plat::script_take_answer(left)) << "the answer found its box";
    plat::script_reset();
    plat::log_close();
    std::vector<std::string> lines;
    std::ifstream file(host("sound.log"));
    for (std::string line; std::getline(file, line);)
        lines.push_back(line.substr(line.find(' ') + 1));
    auto has
        = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line); };
    EXPECT_EQ(has("sound none " + std::to_string(node_icon_number(piece_icon("Computed")))), 1);
    EXPECT_EQ(has("message box \"Storvel\" \"A problem was encountered while trying to play the "
                  "sound in icon \\\"Gone\\\".  The internal sound driver reports the "
                  "following error:  \\\""
                  + std::string(msg_error_text(kErrMediaMissing))
                  + "\\\".\" buttons \"Continue\" \"Don't Show Further Errors\""),
        1);
}

// A Sound icon's trigger of kind 8 goes to the Sound executor, which opens its sound again;
// what it plays, or that nothing does, is logged for the icon.
TEST_F(MediaSoundTest, PathTriggerOfASoundIconStartsItAgain)
{
    IconId bell = piece_icon("Bell");
    ScriptValue value;
    val_init(value);
    media_path_trigger(bell, 1701, &value, 0);
    std::vector<std::string> lines
        = wintest::events_after(wintest::read_text(host("sound.log")), "sound ");
    ASSERT_EQ(lines.size(), 1u);
    std::string node = std::to_string(node_icon_number(bell));
    EXPECT_TRUE(lines[0] == "none " + node || lines[0].rfind("stream \"Bell\"", 0) == 0)
        << lines[0];
    sound_stop(true);
}

} // namespace
