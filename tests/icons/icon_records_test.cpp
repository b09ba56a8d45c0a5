// Stage records found by icon: the clock, the buttons, the entry field, the movie, the function
// picture and the Display icon's picture each take the object of an (icon, object kind) pair only
// when its record carries their own kind's handler. A record restored from the learner's records
// may name their object kind under another kind's handler; its fields are not theirs to read or
// write.
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/icons/display/icon_display.h"
#include "runtime/icons/movies/movie_icon.h"
#include "runtime/icons/responses/resp_button.h"
#include "runtime/icons/responses/resp_clock.h"
#include "runtime/icons/responses/resp_entry.h"
#include "tests/icons/icons_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace iconstest;

constexpr const char* kPiece = R"(kind PCRS
icon map "Top" {
    icon interaction "Ask" {
        icon calc "Red" response button {
            area 100 100 200 130
            button-style 6
        }
    }
    icon wait "Pause" {
        wait button
    }
    icon display "Shown"
    icon movie "Film"
    icon calc "Code"
}
)";

constexpr int kBox = 66;

class IconRecordsTest : public IconsTest {
protected:
    void SetUp() override
    {
        IconsTest::SetUp();
        ASSERT_EQ(symdict_create(), 0);
        ASSERT_TRUE(list_tables_init());
        ASSERT_TRUE(sysfn_build_table());
        sysvar_build_table();
        icons_bind_calculations();
        ASSERT_EQ(open_piece_file(kPiece), 0);
        dobj_register_kind(kHitKind, hit_recording_handler);
    }
    void TearDown() override
    {
        IconsTest::TearDown();
        sysfn_reset();
        sysvar_reset_table();
        list_tables_free();
        symdict_release();
    }
    // The bytes of the pair's object, empty when there is none.
    static std::vector<uint8_t> bytes_of(IconId icon, uint16_t object_kind)
    {
        DlistRecord object = dobj_find_icon(icon, object_kind);
        if (!object)
            return {};
        return std::vector<uint8_t>(object.get(), object.get() + dobj_length(object.get()));
    }
};

// A lookup as the engine or a calculation makes it; true when it took the record as its kind's.
struct Lookup {
    const char* name;
    const char* icon;
    uint16_t object_kind;
    bool (*take)(IconId icon);
};

const Lookup kLookups[] = {
    { "a time limit's task", "Ask", kObjectKindClock,
        [](IconId icon) { return resp_clock_task(icon, 0) != 0; } },
    { "the time remaining", "Ask", kObjectKindClock,
        [](IconId icon) { return resp_clock_time_remaining(icon) != 0; } },
    { "a response button waits", "Red", kObjectKindButton,
        [](IconId icon) { return resp_button_set_waiting(icon, 1); } },
    { "a response button turns active", "Red", kObjectKindButton,
        [](IconId icon) {
            resp_button_set_active(icon, 0);
            return false;
        } },
    { "a button shows Checked", "Red", kObjectKindButton,
        [](IconId icon) {
            resp_button_update_checked(icon, kObjectKindButton);
            return false;
        } },
    { "a button shows a hot key's press", "Red", kObjectKindButton,
        [](IconId icon) {
            resp_button_feedback(icon, kObjectKindButton);
            return false;
        } },
    { "a Continue button is enabled", "Pause", kObjectKindContinue,
        [](IconId icon) {
            resp_continue_button_enable(icon, 0);
            return false;
        } },
    { "an entry field is armed", "Ask", kObjectKindEntry,
        [](IconId icon) { return resp_entry_arm(icon, false, false); } },
    { "an entry field is deactivated", "Ask", kObjectKindEntry,
        [](IconId icon) { return resp_entry_deactivate(icon); } },
    { "an entry field shows its marker", "Ask", kObjectKindEntry,
        [](IconId icon) {
            resp_entry_marker(icon, true);
            return false;
        } },
    { "an entry field's text is set", "Ask", kObjectKindEntry,
        [](IconId icon) {
            resp_entry_set_text(icon, "typed");
            return false;
        } },
    { "an entry field's text is judged", "Ask", kObjectKindEntry,
        [](IconId icon) { return judge_commit_entry(icon); } },
    { "an entry field is placed", "Ask", kObjectKindEntry,
        [](IconId icon) {
            Rect rect;
            resp_entry_rect(icon, rect);
            return false;
        } },
    { "a movie's fields are read", "Film", kObjectKindMovie,
        [](IconId icon) {
            MovieObject m;
            return movie_object_of(icon, m);
        } },
    { "a movie is paused", "Film", kObjectKindMovie,
        [](IconId icon) { return movie_pause(icon, 1) != 0; } },
    { "a movie is sought", "Film", kObjectKindMovie,
        [](IconId icon) { return movie_seek(icon, 3) != 0; } },
    { "a movie is asked whether it plays", "Film", kObjectKindMovie,
        [](IconId icon) { return movie_is_playing(icon); } },
    { "a Display icon's picture is refreshed", "Shown", kIconObjectKind,
        [](IconId icon) {
            icon_display_now(icon);
            return false;
        } },
    { "a box joins the function picture", "Code", kFunctionPictureKind,
        [](IconId icon) {
            std::vector<ScriptValue> args(5);
            for (size_t i = 0; i < args.size(); ++i)
                val_set_integer(i == 0 ? 1 : int32_t(10 * i), args[i]);
            ScriptValue result;
            val_init(result);
            (void)sysfn_invoke(icon, kSysFnFirstId + kBox, 5, args.data(), result);
            val_free(result);
            return false;
        } },
};

// Each lookup meets a record of another kind, as long as any of theirs, under the pair it asks
// for: it takes nothing, and the record keeps every byte.
TEST_F(IconRecordsTest, ARecordOfAnotherKindUnderTheIconIsNotTaken)
{
    for (const Lookup& lookup : kLookups) {
        SCOPED_TRACE(lookup.name);
        IconId icon = piece_icon(lookup.icon);
        std::vector<uint8_t> record = disptest::make_record(
            kDobjHeaderSize + 1024, 0, kDobjVisible, Rect { 100, 100, 200, 130 });
        record.resize(record.size() + kIconTailSize);
        ASSERT_NE(dobj_create_for_icon(
                      record.data(), kHitKind, icon, lookup.object_kind, kDobjPlaneBottom, 0),
            0u);
        std::vector<uint8_t> before = bytes_of(icon, lookup.object_kind);
        ASSERT_FALSE(before.empty());
        EXPECT_FALSE(lookup.take(icon));
        EXPECT_EQ(bytes_of(icon, lookup.object_kind), before);
        dobj_erase_icon(icon, lookup.object_kind);
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
    }
}

} // namespace
