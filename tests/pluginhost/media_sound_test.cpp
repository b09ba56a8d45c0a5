// The Sound executor's road through the media objects: a Sound icon's chunk records read as a
// sound media object become the WAVE image the player's stream plays, when an importer reads
// them; and a Sound icon's media path trigger starts the Sound executor again.
#include "platform/kernel/byte_io.h"
#include "platform/kernel/log.h"
#include "runtime/base/trace.h"
#include "runtime/engine/sound_player.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/media_member.h"
#include "runtime/plugins/media_sound.h"
#include "tests/engine/wave_image.h"
#include "tests/pluginhost/pluginhost_fixture.h"
#include "tests/wintest/wintest_support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class MediaSoundTest : public pluginhost::NotifyFixture {
protected:
    std::vector<uint8_t> wave = enginetest::wave_of(250); // 2000 samples at 8000 a second

    void SetUp() override
    {
        NotifyFixture::SetUp();
        if (HasFatalFailure())
            return;
        qov_runtime_set(session, session->registry);
        std::ofstream(host("bell.wav"), std::ios::binary)
            .write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));
        ASSERT_EQ(open_piece_file("kind PCRS\nicon map \"Top\" {\n    icon sound \"Bell\" {\n"
                                  "        sound-chunks \""
                      + host("bell.wav") + "\"\n        play concurrent\n    }\n"
                      + "    icon sound \"Empty\" {\n    }\n}\n"),
            0);
        ASSERT_EQ(sound_init(), 1);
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
    (void)sound_stop(true);
}

} // namespace
