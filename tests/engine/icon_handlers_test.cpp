// The entry handlers of Display, Motion, Erase, Movie, Sound and Video icons: what each hands on
// to its medium's executor (recorded through the hooks), whether the kernel waits after it, and
// which of its moments release a SyncPoint armed for it.
#include "engine_fixture.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/kernel/icon_kinds.h"

#include <cstring>

namespace enginetest {
namespace {

// Records every executor hook call as a string in s_calls, in call order, so each test can compare
// the exact sequence an icon's entry produced. SetUp installs the recording hooks and kinds and
// resets the shared globals that script their answers. run_icon builds a one-icon piece, arms a
// SyncPoint for a chosen moment and walks until the kernel stops. note_release polls the SyncPoint
// before each recorded call and after the walk, so a release appears at its true place among the
// hook calls. The tests clear s_calls for each row.
std::vector<std::string> s_calls;
// The motion kind's start returns this value: a row that sets it to 1 expects the walk to stop
// waiting at the icon ("It 2"), while 0 lets it pass on.
int s_motion_waits = 0;
// video_ready answers with this: 0 is the "without devices" case, where no video hook is called at
// all.
int s_video_ready = 0;
// damage_pending answers with this; in the Erase rows a nonzero value keeps the transition and
// holds back the SyncPoint release.
int s_damage = 0;
// transition_effect answers with this: effect 2 makes a "transition clear" come before the Erase
// icon's own transition, and effect 3 does not.
int s_effect = 0;
IconId s_armed = 0; // the icon a SyncPoint waited for at the last call

// A SyncPoint released since the last call shows as "sync released" in its place among them.
void note_release()
{
    // sync_waits_for() reading 0 means the armed SyncPoint has been released; clearing s_armed
    // records the release only once.
    if (s_armed && sync_waits_for() == 0) {
        s_calls.push_back("sync released");
        s_armed = 0;
    }
}
void note(const std::string& call)
{
    // Polling before pushing the call places a release that happened before this hook ahead of it
    // in the list.
    note_release();
    s_calls.push_back(call);
}
void arm_sync(int moment, IconId icon)
{
    exec_sync_set(moment, icon);
    s_armed = icon;
}
// Uses the node number only, so icon "It" reads as "7" whichever slot the piece was opened in.
std::string n(IconId icon) { return std::to_string(node_icon_number(icon)); }

// Each medium's start, heard with its kind's word.
void register_recording_kinds()
{
    // The value a kind's start returns decides whether the kernel waits after it; display, movie
    // and sound return 0, so the walk goes on. The mode is recorded because the rows expect a
    // fixed one per kind, e.g. "display 7 6".
    icon_kind_register(kKindDisplay, [](IconId icon, int mode) {
        note("display " + n(icon) + " " + std::to_string(mode));
        return 0;
    });
    icon_kind_register(kKindMotion, [](IconId icon, int) {
        note("motion " + n(icon));
        return s_motion_waits;
    });
    icon_kind_register(kKindMovie, [](IconId icon, int) {
        note("movie " + n(icon));
        return 0;
    });
    icon_kind_register(kKindSound, [](IconId icon, int mode) {
        note("sound " + n(icon) + " " + std::to_string(mode));
        return 0;
    });
}
struct RecordingVideo final : VideoHooks {
    int video_ready(IconId) override { return s_video_ready; }
    void video_play(IconId icon, int mode) override
    {
        note("video play " + n(icon) + " " + std::to_string(mode));
    }
    void video_on_trigger(IconId icon, uint16_t property, const ScriptValue& value, int) override
    {
        // val_convert works in place on a non-const value, so the const argument is copied first;
        // a start expression "40 + 2" is recorded as 42.
        ScriptValue copy = value;
        val_convert(copy, kValInteger);
        note("video trigger " + n(icon) + " " + std::to_string(property) + " "
            + std::to_string(val_integer(copy)));
    }
    void video_stop(IconId icon) override { note("video stop " + n(icon)); }
    void video_controller(IconId icon, int open) override
    {
        note("controller " + n(icon) + " " + std::to_string(open));
    }
} s_recording_video;
struct RecordingRefresh final : RefreshHooks {
    // Recorded as "paint": both motion rows expect it ahead of the motion start.
    void screen_flush() override { note("paint"); }
    int damage_pending() override { return s_damage; }
} s_recording_refresh;
struct RecordingMenus final : PulldownMenuHooks {
    void remove_menu(IconId icon) override { note("menu " + n(icon)); }
} s_recording_menus;
// No transition kept.
struct RecordingTransitions final : TransitionHooks {
    int transition_effect() override { return s_effect; }
    void transition_clear() override { note("transition clear"); }
    void transition_set(uint32_t transition, IconId icon, int flags) override
    {
        note("transition " + std::to_string(transition) + " " + n(icon) + " "
            + std::to_string(flags));
    }
} s_recording_transitions;
struct RecordingButtons final : ButtonHooks {
    void buttons_show(IconId icon, int shown) override
    {
        note("buttons " + n(icon) + " " + std::to_string(shown));
    }
} s_recording_buttons;
struct RecordingErase final : EraseHooks {
    // The entries are not recorded, only their count; "erase all but 3 of 8" counts three whole
    // pairs, the one naming node 999 included.
    void erase_all_but(const EraseEntry*, int count, IconId icon) override
    {
        note("erase all but " + std::to_string(count) + " of " + n(icon));
    }
    void erase_everything() override { note("erase everything"); }
    void erase_icon_object(IconId icon, int kind) override
    {
        note("erase " + n(icon) + " kind " + std::to_string(kind));
    }
} s_recording_erase;

// Installs one recording provider for each hook interface before each test; the kinds registered
// here are removed in TearDown.
class IconHandlersTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        s_calls.clear();
        // Chained assignment zeroes all four scripted answers so no row inherits another test's
        // values.
        s_motion_waits = s_video_ready = s_damage = s_effect = 0;
        s_armed = 0;
        register_recording_kinds();
        provider_install<VideoHooks>(&s_recording_video);
        provider_install<PulldownMenuHooks>(&s_recording_menus);
        provider_install<EraseHooks>(&s_recording_erase);
        provider_install<TransitionHooks>(&s_recording_transitions);
        provider_install<ButtonHooks>(&s_recording_buttons);
        provider_install<RefreshHooks>(&s_recording_refresh);
    }
    void TearDown() override
    {
        // Registered kinds are cleared before the base fixture tears down, so the next SetUp
        // registers them afresh.
        icon_kinds_reset();
        EngineTest::TearDown();
    }
    // Top (node 1) holds the one icon "It" (node 7), with a SyncPoint armed for its moment:
    // where the walk stops.
    std::string run_icon(const std::string& icon, int moment)
    {
        // Returning a string that no row expects turns a failed open into a failed comparison
        // rather than an exception.
        if (open_piece_file("kind PCRS\nicon map \"Top\" {\n" + icon + "\n}\n") != 0)
            return "not opened";
        // Armed after the open but before the walk, so only the icon's own entry can release it.
        arm_sync(moment, piece_icon("It"));
        // The last walk entry is where the kernel stopped: the rows expect "It 2" when it waits at
        // the icon and "#1 7" when it goes on.
        std::string last = walk().back();
        // Catches a release that happened after the last hook call, which note() alone would never
        // see.
        note_release();
        piece_close(0);
        return last;
    }
};

TEST_F(IconHandlersTest, EachKindHandsItsIconOnAndWaitsOnlyWhenTold)
{
    struct Row {
        const char* name;
        const char* icon;
        int motion_waits, video_ready;
        const char* where;
        std::vector<std::string> calls;
        // One digit per moment, matched with strchr below: "1" adds "sync released" for moment 1
        // but not for moment 2.
        const char* moments = ""; // the SyncPoint moments its entry releases
    };
    const Row rows[] = {
        { "display", "icon display \"It\"", 0, 0, "#1 7", { "display 7 6" } },
        { "sound", "icon sound \"It\"", 0, 0, "#1 7", { "sound 7 1" } },
        { "movie", "icon movie \"It\"", 0, 0, "#1 7", { "movie 7" } },
        { "motion that runs beside", "icon motion \"It\"", 0, 0, "#1 7", { "paint", "motion 7" } },
        { "motion to finish first", "icon motion \"It\"", 1, 0, "It 2", { "paint", "motion 7" } },
        // Without ready devices only the clock hears of the video: it has started.
        { "video without devices", "icon video \"It\"", 0, 0, "#1 7", {}, "1" },
        { "video waits", "icon video \"It\"", 0, 1, "It 2", { "video play 7 0" } },
        { "video that does not wait", "icon video \"It\" {\n attr 0x2000001 1\n }", 0, 1, "#1 7",
            { "video play 7 0" } },
        { "video with controller", "icon video \"It\" {\n attr 0x2000308 1\n }", 0, 1, "It 2",
            { "video play 7 0", "controller 7 1" } },
        { "video start expression",
            "icon video \"It\" {\n attr 0x2000204 1\n code 1032 \"40 + 2\"\n }", 0, 1, "It 2",
            { "video play 7 0", "video trigger 7 1032 42" } },
    };
    for (const Row& row : rows) {
        // Each row runs at both moments; the hook calls must match in both, and only the release
        // may differ.
        for (int moment : { 1, 2 }) {
            SCOPED_TRACE(std::string(row.name) + ", moment " + std::to_string(moment));
            s_calls.clear();
            s_motion_waits = row.motion_waits;
            s_video_ready = row.video_ready;
            EXPECT_EQ(run_icon(row.icon, moment), row.where);
            std::vector<std::string> calls = row.calls;
            if (std::strchr(row.moments, '0' + moment))
                calls.push_back("sync released");
            EXPECT_EQ(s_calls, calls);
        }
    }
}

// A ready video runs executor task 1 every 300 ms; a click or key stops it only with its option.
TEST_F(IconHandlersTest, VideoTaskAndInputStop)
{
    s_video_ready = 1;
    for (int stops : { 0, 1 }) {
        SCOPED_TRACE(stops);
        std::string attrs = stops ? " {\n attr 0x2000102 1\n }" : "";
        ASSERT_EQ(
            open_piece_file("kind PCRS\nicon map \"Top\" {\nicon video \"It\"" + attrs + "\n}\n"),
            0);
        ASSERT_EQ(walk().back(), "It 2");
        // The video task's interval in milliseconds for the icon, looked up under task key 0.
        EXPECT_EQ(task_interval(kTaskVideo, piece_icon("It"), 0), 300u);
        s_calls.clear();
        KernelInput click;
        // A default KernelInput stands for a click and a null input with code 13 for a key; each
        // answers 1 only when the stop option is set.
        EXPECT_EQ(exec_input_event(&click, 0), stops);
        EXPECT_EQ(exec_input_event(nullptr, 13), stops);
        std::vector<std::string> expected;
        if (stops)
            expected = { "video stop 7", "controller 7 0", "video stop 7", "controller 7 0" };
        EXPECT_EQ(s_calls, expected);
        piece_close(0);
    }
}

// Erase modes over the list of {node, object kind} pairs: node 999 is no icon, kind 7 is a
// menu, and the two bytes after the last whole pair are no entry. A SyncPoint armed for the
// Erase icon's start or end is released once nothing is left to repaint.
TEST_F(IconHandlersTest, EraseModesPaintingAndTheReportToTheClock)
{
    struct Row {
        const char* name;
        const char* attrs;
        int damage, effect;
        std::vector<std::string> calls;
    };
    // Tracing "listed icons": of the pairs (7,1), (999,1) and (7,7), node 999 is dropped, kind 1
    // goes to erase_icon_object and kind 7 to remove_menu; the trailing 5 is ignored.
    const Row rows[] = {
        { "listed icons", "", 0, 0,
            { "transition 0 8 63", "erase 7 kind 1", "menu 7", "transition clear",
                "sync released" } },
        { "all but the listed", "attr 0x20105e0 1", 0, 0,
            { "transition 0 8 63", "erase all but 3 of 8", "transition clear", "sync released" } },
        { "everything", "attr 0x20105e0 2", 0, 0,
            { "transition 0 8 63", "erase everything", "transition clear", "sync released" } },
        { "paint before and after, nothing left", "attr 0x20105e0 2\n attr 0x2010308 1", 0, 0,
            { "paint", "transition 0 8 63", "erase everything", "transition clear", "sync released",
                "paint" } },
        // Damage left to repaint: the transition stays and the clock hears nothing yet.
        { "damage pending", "attr 0x20105e0 2", 1, 0, { "transition 0 8 63", "erase everything" } },
        { "paint before and after", "attr 0x20105e0 2\n attr 0x2010308 1", 1, 0,
            { "paint", "transition 0 8 63", "erase everything", "paint" } },
        { "a pending wipe goes first", "attr 0x20105e0 2", 1, 2,
            { "transition clear", "transition 0 8 63", "erase everything" } },
        { "a pending effect 3 stays", "attr 0x20105e0 2", 1, 3,
            { "transition 0 8 63", "erase everything" } },
    };
    for (const Row& row : rows) {
        for (int moment : { 1, 2 }) {
            SCOPED_TRACE(std::string(row.name) + ", moment " + std::to_string(moment));
            s_damage = row.damage;
            s_effect = row.effect;
            // Pic (node 7) comes before Wipe (node 8), so the erase list has a shown icon to name.
            std::string piece = std::string("kind PCRS\nicon map \"Top\" {\n icon display "
                                            "\"Pic\"\n icon erase \"Wipe\" {\n ")
                + row.attrs + "\n prop 11 u16 7 1 999 1 7 7 5\n }\n}\n";
            ASSERT_EQ(open_piece_file(piece), 0);
            // Steps the walk past Top and Pic before arming, so the SyncPoint watches only Wipe.
            exec_step();
            exec_step();
            exec_step(); // Pic done
            s_calls.clear();
            arm_sync(moment, piece_icon("Wipe"));
            // Even with damage pending the walk passes the Erase icon and ends the same way.
            EXPECT_EQ(walk().back(), "#1 7");
            note_release();
            std::vector<std::string> calls;
            // Drops display calls, leaving only the Erase icon's own calls to compare.
            for (const std::string& call : s_calls)
                if (call.rfind("display", 0) != 0)
                    calls.push_back(call);
            EXPECT_EQ(calls, row.calls);
            piece_close(0);
        }
    }
}

TEST_F(IconHandlersTest, WaitHidesItsButtonsDuringAPerpetualCall)
{
    ASSERT_EQ(
        open_piece_file(
            "kind PCRS\nicon map \"Top\" {\n icon wait \"Hold\" {\n attr 0x2000640 1\n }\n}\n"),
        0);
    ASSERT_EQ(walk().back(), "Hold 2");
    s_calls.clear();
    // A perpetual call entering hides the Wait icon's buttons and its return shows them again,
    // answering 0 to both.
    for (int32_t type : { kKmPerpetualEnter, kKmPerpetualReturn }) {
        KernelMessage message;
        message.message = type;
        message.icon = piece_icon("Hold");
        EXPECT_EQ(exec_icon_message(&message), 0);
    }
    EXPECT_EQ(s_calls, (std::vector<std::string> { "buttons 7 0", "buttons 7 1" }));
}

} // namespace
} // namespace enginetest
