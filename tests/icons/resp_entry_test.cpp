// Entry fields over a piece the piece maker writes, on a headless stage: where the field
// stands and on which plane, the typing rules with keys from the key queue, the field through
// tries and at the exit, the marker, and TextCopy, TextCut and TextPaste on the clipboard.
#include "platform/gdi/dc.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/log.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/fonts/text_style.h"
#include "runtime/display/objects/dobj_focus.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/records/icon_seq.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/vars/var.h"
#include "runtime/icons/icons.h"
#include "runtime/icons/responses/resp_entry.h"
#include "runtime/icons/responses/resp_mouse.h"
#include "runtime/ui/edit/edit_edit.h"
#include "runtime/ui/edit/edit_layout.h"
#include "runtime/ui/text/text_obj.h"
#include "runtime/ui/windows/win_util.h"
#include "tests/display/stage_window.h"
#include "tests/engine/engine_fixture.h"
#include "tests/runtime/text_scope.h"
#include "tests/ui/edit_fixture.h"

#include <algorithm>
#include <fstream>

namespace {

using namespace enginetest;

constexpr uint32_t kBlack = 0x000000;

// "Ask" has a marked field at (100, 100)-(300, 120); "*" sends the learner back, "abc" leaves.
// "Plain" has no field options; "Moved" is placed by expressions, too narrow, on layer 3.
// "Limit" takes three characters; "Full" is judged at its third; "Narrow" holds one line of
// text; "Keep" never erases its display; "Erase" erases its entry at the exit; "Ends" ends entries
// with "#" alone. "Short" has a damaged rectangle (three numbers) and a limit of 0.
constexpr const char* kEntryPiece = R"(kind PCRS
icon map "Top" {
    icon interaction "Ask" {
        entry rect 100 100 300 120 marker
        icon calc "abc" response text {
            branch exit
        }
        icon calc "*" response text
    }
    icon interaction "Plain" {
        icon calc "x" response text
    }
    icon interaction "Moved" {
        entry rect 10 10 40 40
        code 1036 "20"
        code 1038 "2"
        code 1039 "1"
        code 1044 "3"
        icon calc "x" response text
    }
    icon interaction "Limit" {
        entry rect 10 10 300 30 limit 3
        icon calc "x" response text
    }
    icon interaction "Full" {
        entry rect 10 10 300 30 limit 3 judge-when-full
        icon calc "a?c" response text {
            branch exit
        }
    }
    icon interaction "Narrow" {
        entry rect 10 10 60 20
        icon calc "x" response text
    }
    icon interaction "Keep" {
        interaction erase 3
        entry rect 100 100 300 120
        icon calc "abc" response text {
            branch exit
        }
    }
    icon interaction "Erase" {
        entry erase-entry
        icon calc "*" response text {
            answer anything
            branch exit
        }
    }
    icon interaction "Ends" {
        entry end-keys "#"
        icon calc "x" response text
    }
    icon interaction "Short" {
        prop 13 u16 10 10 40
        entry limit 0
        icon calc "x" response text
    }
}
)";

class EntryTest : public EngineTest {
protected:
    plat::WindowHandle window;

    void SetUp() override
    {
        EngineTest::SetUp();
        plat::clock_use_virtual(1000, 0);
        window = disptest::open_fresh_stage("EntryStage", 320, 240);
        ASSERT_TRUE(window);
        ASSERT_EQ(symdict_create(), 0);
        ASSERT_TRUE(list_tables_init());
        ASSERT_TRUE(sysfn_build_table());
        var_bind_functions();
        icons_install();
        icons_bind_calculations();
        ASSERT_EQ(open_piece_file(kEntryPiece), 0);
        edittest::make_styles(node_icon_slot(piece_icon("Ask")));
    }
    void TearDown() override
    {
        dobj_erase_all();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        icons_reset();
        text_styles_unload(node_icon_slot(piece_icon("Ask")));
        EngineTest::TearDown();
        sysfn_reset();
        list_tables_free();
        symdict_release();
        disptest::close_fresh_stage(window);
    }

    // The kernel enters the interaction and waits there.
    void wait_at(const char* title)
    {
        exec_set_current(piece_icon(title), kStateEnter);
        std::vector<std::string> steps = walk();
        ASSERT_EQ(steps.back(), std::string(title) + " 2");
    }
    static void drain()
    {
        for (int n = 0; n < 400 && exec_key_count() > 0; n++)
            if (!exec_key_drain())
                break;
    }
    // Characters alone, as a window's WM_CHAR brings them.
    static void type(const std::string& bytes)
    {
        for (unsigned char c : bytes) {
            KeyEvent event { kKeyEventChar, 0, 0, c };
            ASSERT_TRUE(exec_key_enqueue(event));
            drain();
        }
    }
    static void press(KeyCode code)
    {
        ASSERT_TRUE(exec_key_inject(code));
        drain();
    }
    std::string text(const char* title) { return resp_entry_text(piece_icon(title)); }
    std::string entry_text(const char* title)
    {
        uint32_t node = node_icon_number(piece_icon(title));
        const char* bytes = var_lock_icon_text(node);
        std::string out = bytes ? bytes : "";
        var_unlock_icon_text(node);
        return out;
    }
    static EditHandle field_of(IconId interaction)
    {
        DlistRecord object = dobj_find_icon(interaction, kObjectKindEntry);
        return object ? text_obj_field(object.get()) : EditHandle {};
    }
    static std::pair<int32_t, int32_t> selection(IconId interaction)
    {
        int32_t start = -1, end = -1;
        edit_get_selection(field_of(interaction), &start, &end);
        return { start, end };
    }
    // The line height of an empty field of the piece's default style.
    int32_t line_height()
    {
        EditHandle probe = edit_create(Rect { 0, 0, 100, 100 }, Rect { 0, 0, 100, 100 },
            int16_t(node_icon_slot(piece_icon("Ask"))), win_presentation_window());
        edit_layout(probe, {}, nullptr, 0);
        int32_t height = edit_line(probe, 1).top - edit_line(probe, 0).top;
        edit_destroy(probe);
        return height;
    }
    uint32_t pixel(int32_t x, int32_t y)
    {
        screen_flush();
        plat::DcHandle dc = plat::get_dc(window);
        uint32_t value = plat::get_pixel(dc, x, y) & 0xFFFFFF;
        plat::release_dc(window, dc);
        return value;
    }
    bool black_in_column(int32_t x, int32_t top, int32_t bottom)
    {
        for (int32_t y = top; y < bottom; y++)
            if (pixel(x, y) == kBlack)
                return true;
        return false;
    }
    void put_clipboard(const std::string& bytes) { edittest::put_clipboard(window, bytes); }
    std::string get_clipboard() { return edittest::get_clipboard(window); }
    // The judge channel's lines (or another channel's lines that hold the word) from now on.
    void start_trace(uint32_t channels = kTraceJudge)
    {
        plat::log_close();
        ASSERT_TRUE(plat::log_open(host("trace.log")));
        trace_set(channels);
    }
    std::vector<std::string> trace_lines(const char* word = " judge ")
    {
        plat::log_close();
        std::vector<std::string> lines;
        std::ifstream in(host("trace.log"));
        for (std::string line; std::getline(in, line);)
            if (line.find(word) != std::string::npos)
                lines.push_back(line.substr(line.find(' ') + 1));
        return lines;
    }
    void call(int index)
    {
        ScriptValue result;
        val_init(result);
        (void)sysfn_invoke(exec_context().icon, kSysFnFirstId + index, 0, nullptr, result);
        EXPECT_EQ(val_integer(result), 0);
        val_free(result);
    }
};

// The stored rectangle or the default, the expressions after it, the minimums, the plane by
// layer; the new field holds the focus and the trace shows where it stands.
TEST_F(EntryTest, TheFieldStandsWhereItsPropertiesSayGrownToItsMinimums)
{
    int32_t line = line_height();
    ASSERT_GT(line, 0);
    struct Row {
        const char* interaction;
        Rect rect;
        uint16_t plane;
    };
    const Row rows[] = {
        { "Plain", Rect { 150, 150, 320, std::max(168, 150 + line + 2) }, 0x0A },
        { "Ask", Rect { 100, 100, 300, std::max(120, 100 + line + 2) }, 0x0A },
        { "Moved", Rect { 20, 10, 25, 10 + line + 2 }, 0x0C }, // width 2 and height 1 grow
        { "Short", Rect { 150, 150, 320, std::max(168, 150 + line + 2) }, 0x0A }, // default
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.interaction);
        IconId interaction = piece_icon(row.interaction);
        start_trace();
        wait_at(row.interaction);
        DlistRecord object = dobj_find_icon(interaction, kObjectKindEntry);
        ASSERT_TRUE(object);
        Rect bounds = dobj_rect(object.get(), kDobjBounds);
        EXPECT_TRUE(plat::equal_rect(bounds, row.rect))
            << bounds.left << " " << bounds.top << " " << bounds.right << " " << bounds.bottom;
        EXPECT_EQ(dobj_flags(object.get()) & kDobjPlaneBits, row.plane);
        object.unlock();
        EXPECT_EQ(dobj_get_focus(), (FocusObject { interaction, kObjectKindEntry }));
        std::string shown = "judge entry " + std::to_string(node_icon_number(interaction))
            + " shown " + std::to_string(row.rect.left) + " " + std::to_string(row.rect.top) + " "
            + std::to_string(row.rect.right) + " " + std::to_string(row.rect.bottom);
        std::vector<std::string> lines = trace_lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), shown), lines.end()) << shown;
    }
}

// Each row types into a fresh wait at its interaction: characters alone, or keys pressed.
TEST_F(EntryTest, TypingRules)
{
    struct Row {
        const char* name;
        const char* interaction;
        bool force_caps;
        const char* typed;
        const char* field; // what the field holds then
        bool left; // the interaction was judged and left
    };
    const Row rows[] = {
        { "the limit refuses when full", "Limit", false, "abcd", "abc", false },
        { "Tab is never inserted", "Limit", false, "a\tb", "ab", false },
        { "nor the end key's character", "Limit", false, "a\rb", "ab", false },
        { "another end key", "Ends", false, "a#b", "ab", false },
        { "code-page capitals", "Plain", true, "ab\xE9\xFF", "AB\xC9\x9F", false },
        { "judged at the limit-th character", "Full", false, "abc", "abc", true },
        { "not before it", "Full", false, "ab", "ab", false },
        { "a limit below 1 is none", "Short", false, "abcd", "abcd", false },
        { "full, judged, not matched", "Full", false, "xyz", "xyz", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IconId interaction = piece_icon(row.interaction);
        wait_at(row.interaction);
        icon_stat_set_force_caps(interaction, row.force_caps);
        type(row.typed);
        EXPECT_EQ(text(row.interaction), row.field);
        EXPECT_EQ(entry_text(row.interaction), row.field); // every change is committed
        (void)walk();
        EXPECT_EQ(exec_context().icon != interaction, row.left);
        dobj_erase_icon(interaction, kObjectKindEntry);
        exec_key_flush();
    }
}

// Editing keys go to the field: Backspace deletes (committed at once), the arrows move the caret.
TEST_F(EntryTest, EditingKeysChangeTheFieldAndEntryText)
{
    wait_at("Plain");
    type("abc");
    press(8);
    EXPECT_EQ(text("Plain"), "ab");
    EXPECT_EQ(entry_text("Plain"), "ab");
    press(kKeyVirtual | 0x25); // Left
    type("x");
    EXPECT_EQ(text("Plain"), "axb");
    EXPECT_EQ(entry_text("Plain"), "axb");
}

// In code page 949 ForceCaps leaves double-byte characters alone, also a trail byte that looks
// like a lower-case letter; the limit counts characters.
TEST_F(EntryTest, ForcedCapitalsInDoubleByteText)
{
    TextScope scope(949, "K");
    IconId limit = piece_icon("Limit");
    wait_at("Limit");
    icon_stat_set_force_caps(limit, true);
    type("\x81\x61"
         "a\xB0\xA1z");
    EXPECT_EQ(text("Limit"),
        "\x81\x61"
        "A\xB0\xA1");
}

// Enter judges the entry and its own character goes; the selected text is replaced by typing
// even at the limit.
TEST_F(EntryTest, EnterJudgesAndTheTextStaysSelectedForTheNextTry)
{
    IconId ask = piece_icon("Ask");
    wait_at("Ask");
    type("xy");
    press(13);
    EXPECT_EQ(exec_key_count(), 0);
    // Judging started: the field is inactive until the interaction waits again.
    EXPECT_EQ(dobj_get_focus(), FocusObject {});
    type("q");
    EXPECT_EQ(text("Ask"), "xy");
    (void)walk();
    ASSERT_EQ(where(), "Ask 2"); // "*": try again
    EXPECT_EQ(text("Ask"), "xy");
    EXPECT_EQ(selection(ask), (std::pair<int32_t, int32_t> { 0, 2 }));
    EXPECT_EQ(dobj_get_focus(), (FocusObject { ask, kObjectKindEntry }));

    // The field shows EntryText as the response's icons left it.
    type("zz");
    press(13);
    ASSERT_EQ(var_set_icon_text(node_icon_number(ask), "fixed"), 1);
    (void)walk();
    ASSERT_EQ(where(), "Ask 2");
    EXPECT_EQ(text("Ask"), "fixed");
    EXPECT_EQ(selection(ask), (std::pair<int32_t, int32_t> { 0, 5 }));

    IconId limit = piece_icon("Limit");
    wait_at("Limit");
    type("abc");
    ASSERT_TRUE(resp_entry_arm(limit, false, true));
    type("z");
    EXPECT_EQ(text("Limit"), "z");
}

// A press places the caret, a drag selects; the press is the field's, not a click to judge.
TEST_F(EntryTest, ThePointerPlacesTheCaretAndSelects)
{
    IconId ask = piece_icon("Ask");
    wait_at("Ask");
    type("abcdef");
    using Selection = std::pair<int32_t, int32_t>;
    resp_mouse_down(101, 110, 0);
    resp_mouse_up(101, 110);
    EXPECT_EQ(selection(ask), (Selection { 0, 0 }));
    resp_mouse_down(101, 110, 0);
    resp_mouse_move(290, 110);
    resp_mouse_up(290, 110);
    EXPECT_EQ(selection(ask), (Selection { 0, 6 }));
    type("x");
    EXPECT_EQ(text("Ask"), "x");
    EXPECT_EQ(where(), "Ask 2");
}

// A typed key hides the pointer until it moves; then the pointer shows again.
TEST_F(EntryTest, TypingHidesThePointerUntilItMoves)
{
    wait_at("Ask");
    start_trace(kTraceInput);
    type("ab");
    std::vector<std::string> typed = trace_lines(" cursor ");
    ASSERT_FALSE(typed.empty());
    EXPECT_EQ(typed.back(), "cursor hidden");
    EXPECT_EQ(std::count(typed.begin(), typed.end(), "cursor hidden"), 1);
    start_trace(kTraceInput);
    resp_mouse_move(10, 10);
    trace_set(0);
    EXPECT_EQ(trace_lines(" cursor "), std::vector<std::string> { "cursor 0" });
}

// While the engine is suspended the field loses the focus and takes no keys; resumed, it has
// them again with its text kept.
TEST_F(EntryTest, ASuspendedFieldTakesNoKeysUntilResumed)
{
    IconId ask = piece_icon("Ask");
    wait_at("Ask");
    type("ab");
    resp_entry_focus_changed(ask, 0);
    EXPECT_EQ(dobj_get_focus(), FocusObject {});
    type("c");
    EXPECT_EQ(text("Ask"), "ab");
    exec_key_flush();
    resp_entry_focus_changed(ask, 1);
    EXPECT_EQ(dobj_get_focus(), (FocusObject { ask, kObjectKindEntry }));
    type("c");
    EXPECT_EQ(text("Ask"), "abc");
}

// A narrow field takes no second line; a character refused over a selection leaves the text
// and the selection as they were.
TEST_F(EntryTest, TheFieldRefusesASecondLine)
{
    IconId narrow = piece_icon("Narrow");
    wait_at("Narrow");
    type(std::string(40, 'i'));
    std::string kept = text("Narrow");
    ASSERT_GT(kept.size(), 2u);
    ASSERT_LT(kept.size(), 40u);
    edit_set_selection(field_of(narrow), {}, 0, 1);
    type("WWWW");
    EXPECT_EQ(text("Narrow"), kept);
    EXPECT_EQ(selection(narrow), (std::pair<int32_t, int32_t> { 0, 1 }));
}

// At the exit the field stays as text, numbered for the later erases, unless nothing was typed
// or the interaction erases its entry; the exit's erase of the interaction's display, whatever
// its option, leaves the kept text.
TEST_F(EntryTest, AtTheExitTheFieldIsKeptOrErased)
{
    struct Row {
        const char* interaction;
        const char* typed;
        const char* trace;
        bool stays; // on the stage after the exit
    };
    const Row rows[] = {
        { "Ask", "abc", "kept", true },
        { "Keep", "abc", "kept", true },
        { "Erase", "abc", "erased", false },
        { "Erase", "", "erased", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.interaction) + " " + row.typed);
        IconId interaction = piece_icon(row.interaction);
        wait_at(row.interaction);
        start_trace();
        type(row.typed);
        press(13);
        (void)walk();
        ASSERT_NE(exec_context().icon, interaction);
        std::string line
            = "judge entry " + std::to_string(node_icon_number(interaction)) + " " + row.trace;
        std::vector<std::string> lines = trace_lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        DlistRecord object = dobj_find_icon(interaction, kObjectKindEntry);
        ASSERT_EQ(bool(object), row.stays);
        if (object) {
            int16_t sequence = dobj_icon_sequence(object.get());
            EXPECT_GT(sequence, icon_seq_live(interaction)); // taken at the exit
            EXPECT_EQ(dobj_icon_erase_allowed(object.get()), 1);
            object.unlock();
            EXPECT_FALSE(dobj_get_focus() == (FocusObject { interaction, kObjectKindEntry }));
            EXPECT_FALSE(dobj_set_focus(interaction, kObjectKindEntry)); // kept text takes no keys
            // Entered again, the kept field is the one typed into. (The flow went on to "Plain",
            // whose field holds the focus until it is left.)
            ASSERT_TRUE(dobj_set_focus(0, 0));
            wait_at(row.interaction);
            type("q");
            EXPECT_EQ(text(row.interaction), "q");
            dobj_erase_icon(interaction, kObjectKindEntry);
        }
    }
}

// The marker stands left of the field while it waits and goes when judging starts.
TEST_F(EntryTest, TheMarkerIsShownWhileTheFieldWaits)
{
    wait_at("Ask");
    EXPECT_TRUE(black_in_column(94, 100, 121));
    EXPECT_FALSE(black_in_column(105, 102, 118)); // the field is blank
    type("abc");
    press(13);
    (void)walk();
    EXPECT_FALSE(black_in_column(94, 100, 121));
}

// The three functions work on the field of the interaction the kernel is at; pasting follows
// the typing rules.
TEST_F(EntryTest, CopyCutAndPasteGoThroughTheClipboard)
{
    enum : int { kTextCopy = 101, kTextCut = 102, kTextPaste = 103 };
    IconId limit = piece_icon("Limit");
    wait_at("Limit");
    icon_stat_set_force_caps(limit, true);
    put_clipboard("ab\r\ncdef");
    call(kTextPaste);
    EXPECT_EQ(text("Limit"), "ABC");
    EXPECT_EQ(entry_text("Limit"), "ABC");
    edit_set_selection(field_of(limit), {}, 1, 3);
    call(kTextCopy);
    EXPECT_EQ(get_clipboard(), "BC");
    EXPECT_EQ(text("Limit"), "ABC");
    edit_set_selection(field_of(limit), {}, 0, 1);
    call(kTextCut);
    EXPECT_EQ(get_clipboard(), "A");
    EXPECT_EQ(text("Limit"), "BC");
    EXPECT_EQ(entry_text("Limit"), "BC");
    // Without a field nothing happens.
    dobj_erase_icon(limit, kObjectKindEntry);
    call(kTextPaste);
    EXPECT_EQ(get_clipboard(), "A");
}

} // namespace
