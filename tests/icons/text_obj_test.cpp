// Text display objects on a headless stage: creation from a stored text, relayout and bounds,
// the messages the display engine sends, drawing through the object against the field's own
// drawing, hot text, the clicked-word variables and found-word highlights.
#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/log.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/fonts/font.h"
#include "runtime/display/fonts/font_names.h"
#include "runtime/display/fonts/text_style.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/group.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/navigate/find.h"
#include "runtime/engine/navigate/nav_state.h"
#include "runtime/engine/vars/var.h"
#include "runtime/icons/display/icon_display.h"
#include "runtime/icons/icons.h"
#include "runtime/nodes/node_group.h"
#include "runtime/ui/edit/edit_draw.h"
#include "runtime/ui/edit/edit_layout.h"
#include "runtime/ui/edit/edit_scroll.h"
#include "runtime/ui/edit/sbar.h"
#include "runtime/ui/edit_stored.h"
#include "runtime/ui/presentation/cursor.h"
#include "runtime/ui/text/text_obj.h"
#include "runtime/ui/windows/win_util.h"
#include "tests/display/stage_window.h"
#include "tests/engine/engine_fixture.h"
#include "tests/platform/gdi_test_support.h"
#include "tools/piecemaker/pm_desc.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace enginetest;

// Styles of the piece's table (index = id).
enum : int16_t {
    // Ids of the six styles make_styles writes, in the order of its rows: the first row becomes
    // kPlain, the last kHotCursor.
    kPlain = 1, // Arial 12 black
    kRed = 2,
    kHotInverted = 3, // hot, single click, shown inverted while pressed
    kHotDouble = 4, // hot, double click
    kHotOver = 5, // hot, pointer over
    kHotCursor = 6, // hot, single click, with cursor 3
};

// The display rectangle every stored text uses unless stored is given another: 200 wide and 40
// high from (20, 20).
constexpr Rect kDisplay { 20, 20, 220, 60 };

// One style run: from character first onward the text takes style, as the runs { 0, kPlain }, { 4,
// kRed }, { 5, kPlain } colour only position 4.
struct StyleRun {
    int16_t first, style;
};
// A mark over [start, end) with its data and kind. In these tests, data is the embedded value's
// tag 1600 with kind 4, or a hot style id with kind 1.
struct Mark {
    int16_t start, end;
    uint32_t data;
    uint8_t kind;
};

class TextObjTest : public EngineTest {
public:
    // The headless stage window; fields are created on it and its pixels are read back after a
    // flush.
    plat::WindowHandle window;
    // Style slot of the icon "Words", where make_styles writes the table; it changes whenever a
    // test reopens a piece.
    int16_t slot = 0;
    IconId icon = 0;

    void SetUp() override
    {
        EngineTest::SetUp();
        // A virtual clock, so tick counts move only when a test advances them, as the scrollbar
        // test does in its pass hook.
        plat::clock_use_virtual(1000, 0);
        window = disptest::open_fresh_stage("TextStage", 320, 240);
        ASSERT_TRUE(window);
        win_set_presentation_window(window);
        icons_install();
        font_init();
        sysvar_build_table();
        // A piece whose only display icon is "Words". Its slot receives the styles, and its icon
        // owns the objects make creates.
        ASSERT_EQ(open_piece_file("icon map \"Top\" {\n    icon display \"Words\"\n}\n"), 0);
        icon = piece_icon("Words");
        slot = int16_t(node_icon_slot(icon));
        make_styles();
    }
    void TearDown() override
    {
        // Tracing is stopped here too, so a test that fails between start_log and stop_log leaves
        // no trace running. Objects are erased and purged before the icon display is reset and the
        // styles unloaded.
        trace_set(0);
        find_reset();
        dobj_erase_all();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        icon_display_reset();
        text_styles_unload(slot);
        sysvar_reset_table();
        EngineTest::TearDown();
        // The presentation window is cleared before the stage it names is closed.
        win_set_presentation_window({});
        disptest::close_fresh_stage(window);
    }

    // Builds one Arial 12 font and six styles that share it and differ only in colour and hot-text
    // settings. Each style's mask names exactly the fields filled in, so a bit missing from a
    // row's extra_mask leaves that row's trigger or cursor unused.
    void make_styles()
    {
        struct Row {
            uint32_t extra_mask;
            uint32_t color;
            uint8_t trigger;
            int16_t cursor;
        };
        const Row rows[] = {
            { 0, 0x000000, 0, 0 },
            { 0, 0x0000FF, 0, 0 },
            { kStyleHotText | kStyleHotInverted, 0xFF0000, 0, 0 },
            { kStyleHotText, 0xFF0000, 1, 0 },
            { kStyleHotText, 0xFF0000, 2, 0 },
            { kStyleHotText | kStyleCursor, 0xFF0000, 0, 3 },
        };
        int name = font_name_add(1, "Arial");
        FontDesc desc;
        font_desc_clear(&desc);
        font_desc_set_face(&desc, "Arial");
        font_desc_set_size(&desc, 12);
        uint16_t font = uint16_t(font_add(name, &desc));
        std::vector<TextStyle> styles;
        for (const Row& row : rows) {
            TextStyle style;
            // The hot rows add their bits to the mask. The trigger values 0, 1 and 2 go with the
            // enum's single click, double click and pointer over, and only the last row carries
            // cursor 3 with kStyleCursor.
            style.mask = kStyleBitsMask | kStyleFont | kStyleSize | kStyleColor | row.extra_mask;
            style.slot_flags = kStyleInUse;
            style.font = font;
            style.font_name = uint16_t(name);
            style.size = 12;
            style.color = row.color;
            style.hot_trigger = row.trigger;
            style.cursor = row.cursor;
            styles.push_back(style);
        }
        // Replaces the slot's whole table with these six, so reopening a piece must call
        // make_styles again for its new slot.
        text_styles_replace(slot, std::move(styles), 0, kPlain);
    }

    // The stored form of a field with the text, runs, marks and draw mode.
    MemHandle stored(const std::string& text, std::vector<StyleRun> runs = { { 0, kPlain } },
        std::vector<Mark> marks = {}, uint16_t mode = 4, int32_t visible = 0,
        Rect display = kDisplay)
    {
        // The layout rectangle keeps the display's left, top and right but has
        // kEditUnlimitedBottom, so the text may lay out taller than the stored 40 pixels. The
        // display rectangle is passed separately.
        EditHandle field
            = edit_create(Rect { display.left, display.top, display.right, kEditUnlimitedBottom },
                display, slot, window);
        edit_replace_selection(field, text.data(), int32_t(text.size()));
        // Puts the selection back to an empty one at 0 before runs and marks are set and the field
        // is packed.
        edit_set_selection(field, {}, 0, 0);
        std::vector<EditRun> table;
        for (const StyleRun& r : runs) {
            EditRun run;
            run.first = r.first;
            run.style = r.style;
            table.push_back(run);
        }
        // The run table must be accepted; otherwise every later style check would test a field
        // with the default runs.
        EXPECT_EQ(edit_set_runs(field, table.data(), int32_t(table.size())), 0);
        for (const Mark& m : marks)
            edit_add_mark(field, EditMark { m.start, m.end, m.data, m.kind });
        // Draw mode, white background, single spacing. The message rows treat mode 4 as opaque and
        // mode 1 as transparent.
        edit_set_appearance(field, mode, 0xFFFFFF, kEditSingleSpacing);
        // A positive visible height gives the field a scrollbar showing that many pixels; the
        // scrolling test uses 30 and expects bounds 30 high.
        if (visible > 0) {
            edit_set_has_scrollbar(field, true);
            EXPECT_TRUE(edit_make_scrollbar(field, visible, nullptr));
        }
        edit_layout(field, {}, nullptr, 0);
        size_t length = 0;
        // Packs characters 0 to 0x7FFF, which covers every text these tests build, including the
        // 30000-character one. The caller owns the returned block; the field itself is destroyed
        // here.
        MemHandle packed = edit_pack(field, 0, 0x7FFF, &length);
        edit_destroy(field);
        return packed;
    }
    // Creates a text object on the stage list from a freshly stored block and frees the block at
    // once. The object must therefore hold all it needs once create returns. Answers the object's
    // id, or 0 when create fails.
    uint32_t make(const std::string& text, std::vector<StyleRun> runs = { { 0, kPlain } },
        std::vector<Mark> marks = {}, uint16_t mode = 4, int32_t visible = 0)
    {
        MemHandle block = stored(text, runs, marks, mode, visible);
        Rect bounds;
        uint32_t id = text_obj_create(block, icon, slot, 0, false, dlist_stage(), &bounds, 0);
        mem_free(block);
        return id;
    }
    // Runs f on the object's record while the stage list is locked. The pointer is valid only
    // inside f and must not be kept; f's result is returned.
    template <typename F> auto with(uint32_t id, F f)
    {
        DlistLock lock(dlist_stage());
        uint8_t* object = dlist_find(dlist_stage(), id);
        EXPECT_TRUE(object);
        return f(object);
    }
    int32_t send(uint32_t id, int message, DisplayMsgArg& arg)
    {
        return with(id, [&](uint8_t* object) { return dobj_send(object, message, &arg); });
    }
    // Builds a message argument with only the point and sub code set; every other field keeps its
    // default.
    int32_t send(uint32_t id, int message, int32_t x = 0, int32_t y = 0, int16_t sub_code = 0)
    {
        DisplayMsgArg arg;
        arg.x = x;
        arg.y = y;
        arg.sub_code = sub_code;
        return send(id, message, arg);
    }
    // Message 21: the run tagged tag has the value text now.
    int32_t value_changed(uint32_t id, int32_t tag, const char* text)
    {
        ScriptValue value;
        val_init(value);
        val_set_string(value, text);
        DisplayMsgArg arg;
        arg.word_param = tag;
        arg.caller_data = &value;
        int32_t answer = send(id, kMsgPropertyChanged, arg);
        val_free(value);
        return answer;
    }
    Rect bounds(uint32_t id)
    {
        return with(id, [](uint8_t* object) { return dobj_rect(object, kDobjBounds); });
    }
    EditHandle field(uint32_t id)
    {
        return with(id, [](uint8_t* object) { return text_obj_field(object); });
    }
    RectList list_of(uint32_t id, uint32_t word)
    {
        return with(id, [word](uint8_t* object) { return dobj_list_word(object, word); });
    }
    // Reads the little-endian 32-bit word at byte offset at of the object's record, as with
    // kTextObjAutoHeight or kTextObjHotShown.
    int32_t record_i32(uint32_t id, uint32_t at)
    {
        return with(id, [at](uint8_t* object) { return int32_t(plat::load_u32le(object + at)); });
    }
    std::string text_of_field(uint32_t id)
    {
        EditHandle f = field(id);
        // One byte more than the text for the terminator, then cut to the count
        // edit_copy_text_range reports.
        std::string out(size_t(edit_text_length(f)) + 1, '\0');
        out.resize(size_t(edit_copy_text_range(f, 0, edit_text_length(f), out.data(), out.size())));
        return out;
    }
    // The caret's place of a position: a point inside its character, halfway down the line.
    Point point_of(uint32_t id, int32_t position)
    {
        Rect caret, next;
        edit_position_rect(field(id), position, &caret, 0);
        edit_position_rect(field(id), position + 1, &next, 0);
        return Point { (caret.left + std::max(caret.left + 1, next.left)) / 2,
            (caret.top + caret.bottom) / 2 };
    }
    std::string sysvar_text(int index)
    {
        ScriptValue value;
        val_init(value);
        // Reads the system variable in the context of the piece slot, as the tests also write it
        // with var_set_text and var_set_int.
        var_get((uint32_t(slot) << 16) | 1, VariableId(kSysVarFirstId + index), 0, value);
        // Strings read as text, an empty value as "", integers as digits.
        bool is_text = val_type(value) == kValString;
        // Only the line and paragraph variables turn an integer into digits. Any other non-string
        // value reads as "", so a cleared hot-text variable compares equal to "".
        std::string out = is_text ? std::string(var_lock_value_data(value))
            : val_type(value) == kValInteger
                && (index == kSvLineClicked || index == kSvParagraphClicked)
            ? std::to_string(val_integer(value))
            : "";
        // The data was locked only for a string, so only then is it unlocked.
        if (is_text)
            var_unlock_value_data(value);
        val_free(value);
        return out;
    }
    void reopen(const std::string& piece);
    void show_text(const std::string& statements);
    void start_log()
    {
        // Each test's text trace goes to text.log on the host; stop_log reads it back.
        ASSERT_TRUE(plat::log_open(host("text.log")));
        trace_set(kTraceText);
    }
    std::vector<std::string> stop_log()
    {
        trace_set(0);
        plat::log_close();
        std::vector<std::string> lines;
        std::ifstream in(host("text.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line.substr(line.find(' ') + 1));
        return lines;
    }
};

// --- creation and layout ----------------------------------------------------------------------

TEST_F(TextObjTest, CreationUnpacksLaysOutAndTraces)
{
    start_log();
    // Three paragraphs split by \r, laid out on three lines because the display is wide enough for
    // each.
    uint32_t id = make("one\rtwo\rthree");
    ASSERT_NE(id, 0u);
    Rect b = bounds(id);
    // Auto height: the bounds end at the third line's bottom, not at the stored 60.
    int32_t line = edit_line(field(id), 1).top - edit_line(field(id), 0).top;
    EXPECT_EQ(b.left, kDisplay.left);
    EXPECT_EQ(b.top, kDisplay.top);
    EXPECT_EQ(b.bottom, kDisplay.top + 3 * line);
    // A new text object sits on the bottom plane and is visible, with no other flag set.
    EXPECT_EQ(with(id, [](uint8_t* o) { return dobj_flags(o); }),
        uint16_t(kDobjPlaneBottom | kDobjVisible));
    std::vector<std::string> lines = stop_log();
    ASSERT_EQ(lines.size(), 1u);
    // Creation traces exactly one line: the icon's number, 0, then the bounds as left, top, right,
    // bottom.
    EXPECT_EQ(lines[0],
        "text shown " + std::to_string(node_icon_number(icon)) + " 0 " + std::to_string(b.left)
            + " " + std::to_string(b.top) + " " + std::to_string(b.right) + " "
            + std::to_string(b.bottom));

    // Bytes that are no stored text make no object and leave the list as it was.
    uint32_t used = dlist_stage().used;
    MemHandle junk = mem_alloc_copy("\x01\x02\x03", 3);
    // With nullptr for bounds, create still fails on three stray bytes, and the list's used count
    // shows that no half-made record is left behind.
    EXPECT_EQ(text_obj_create(junk, icon, slot, 0, false, dlist_stage(), nullptr, 1), 0u);
    mem_free(junk);
    EXPECT_EQ(dlist_stage().used, used);
}

TEST_F(TextObjTest, RelayoutGrowsAndShrinksWithTheText)
{
    uint32_t id = make("one");
    Rect one = bounds(id);
    // Replaces the three characters of "one" directly in the field, so the object's bounds stay
    // stale until the relayout.
    edit_replace_range(field(id), "one\rtwo\rthree", 0, 3);
    with(id, [](uint8_t* o) { text_obj_relayout(o, {}); });
    Rect three = bounds(id);
    EXPECT_GT(three.bottom, one.bottom);
    // Growing in an opaque mode: the field paints what changed itself.
    EXPECT_NE(list_of(id, kDobjUpdate), 0);

    // Both lists are emptied so the next checks see only what the shrinking relayout adds.
    with(id, [](uint8_t* o) {
        dobj_set_list_word(o, kDobjUpdate, 0);
        dobj_set_list_word(o, kDobjDamage, 0);
    });
    edit_replace_range(field(id), "x", 0, edit_text_length(field(id)));
    with(id, [](uint8_t* o) { text_obj_relayout(o, {}); });
    EXPECT_EQ(bounds(id).bottom, one.bottom);
    // Shrinking: the planes below repaint down to the old bottom.
    Rect damaged {};
    ASSERT_TRUE(rlist_bounds(list_of(id, kDobjDamage), damaged));
    // The damage reaches at least the old three-line bottom, so the strip the text no longer
    // covers gets repainted.
    EXPECT_GE(damaged.bottom, three.bottom);
}

TEST_F(TextObjTest, SetBoundsKeepsAMinimumWidthAndUndoesAFailedLayout)
{
    uint32_t id = make("words to wrap");
    DisplayMsgArg arg;
    // A requested width of 5 pixels is widened: the right edge becomes 30 + 20 = 50.
    arg.rect = Rect { 30, 30, 35, 80 };
    EXPECT_EQ(send(id, kMsgSetBounds, arg), 0);
    EXPECT_EQ(bounds(id).left, 30);
    EXPECT_EQ(bounds(id).right, 50); // 20 pixels of text at least

    // A text that needs more lines than a field may have at 20 pixels stays in its old bounds.
    std::string many;
    // "a a " repeated up to 30000 characters: easy to hold at 400 pixels wide, too many lines at
    // 20.
    while (many.size() < 30000)
        many += "a a ";
    edit_replace_range(field(id), many.c_str(), 0, edit_text_length(field(id)));
    arg.rect = Rect { 30, 30, 430, 80 };
    EXPECT_EQ(send(id, kMsgSetBounds, arg), 0);
    Rect wide = bounds(id);
    // Fails to lay out at the minimum width, yet answers 0. The bounds stay the wide ones and the
    // field's last error is back at kEditLayoutOk.
    arg.rect = Rect { 30, 30, 35, 80 };
    EXPECT_EQ(send(id, kMsgSetBounds, arg), 0);
    EXPECT_TRUE(plat::equal_rect(bounds(id), wide));
    EXPECT_EQ(edit_last_error(), kEditLayoutOk);

    // When not even the old bounds hold the text, the failure is answered, not hidden.
    MemHandle block = stored("short", { { 0, kPlain } }, {}, 4, 0, Rect { 20, 20, 45, 60 });
    uint32_t narrow = text_obj_create(block, icon, slot, 0, false, dlist_stage(), nullptr, 1);
    mem_free(block);
    edit_replace_range(field(narrow), many.c_str(), 0, edit_text_length(field(narrow)));
    arg.rect = Rect { 30, 30, 35, 80 };
    EXPECT_EQ(send(narrow, kMsgSetBounds, arg), kEditLayoutTooManyLines);
}

// Tick at which the pass hook lets the button go. It is a global because the hook is a lambda
// without captures.
uint32_t s_release_at = 0;

// A scrolling text keeps the visible height it was stored with, pages on a press on its bar and
// scrolls back to the top once a resize shows all of it.
TEST_F(TextObjTest, ScrollingTextShowsItsVisiblePartAndTracksItsBar)
{
    std::string tall;
    for (int i = 1; i <= 12; i++)
        tall += (i > 1 ? "\r" : "") + std::string("line ") + std::to_string(i);
    uint32_t id = make(tall, { { 0, kPlain } }, {}, 4, 30);
    Rect b = bounds(id);
    EXPECT_EQ(b.bottom - b.top, 30);
    // The scrollbar sits right of the display, widening the bounds by kSbarWidth; auto height is
    // off for a scrolling text.
    EXPECT_EQ(b.right, kDisplay.right + kSbarWidth);
    EXPECT_EQ(record_i32(id, kTextObjAutoHeight), 0);

    // A press inside the text, away from the bar, answers 0 and leaves the scroll at the top.
    EXPECT_EQ(send(id, kMsgMouseDown, 100, 40), 0); // on the text: not the bar's
    EXPECT_EQ(edit_scroll_pos(field(id)), 0);
    // The button is held over the down arrow for a few passes of the bar's tracking.
    plat::Point arrow { b.right - 4, b.bottom - 4 };
    plat::client_to_screen(window, arrow);
    plat::set_cursor_pos(arrow.x, arrow.y);
    uint8_t state[256] = {};
    state[plat::VK_LBUTTON] = 0x80;
    plat::set_keyboard_state(state);
    // Each pass of the bar's tracking advances the clock one tick. After five ticks the hook
    // clears the keyboard state, so the held button is seen released and tracking ends.
    s_release_at = plat::get_tick_count() + 5;
    sbar_set_pass_hook([](SbarHandle) {
        plat::clock_advance(1);
        if (plat::get_tick_count() >= s_release_at) {
            uint8_t up[256] = {};
            plat::set_keyboard_state(up);
        }
    });
    // The bar takes the press, so the answer is 1 and the field has scrolled down.
    EXPECT_EQ(send(id, kMsgMouseDown, b.right - 4, b.bottom - 4), 1);
    sbar_set_pass_hook(nullptr);
    int32_t scrolled = edit_scroll_pos(field(id));
    EXPECT_GT(scrolled, 0);

    // Saved and restored, the text comes back scrolled as it was.
    static std::vector<uint8_t> saved;
    DisplayMsgArg keep;
    keep.stream = [](int, void* data, int32_t size, void*) -> int32_t {
        if (data) {
            saved.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            return 0;
        }
        return int32_t(mem_alloc_copy(saved.data(), saved.size()).id);
    };
    send(id, kMsgSaveData, keep);
    edit_set_scroll_pos(field(id), 0, false);
    send(id, kMsgRestoreData, keep);
    // sub_code 0 marks a restore that found its data; the message rows show 8 when it did not.
    EXPECT_EQ(keep.sub_code, 0);
    EXPECT_EQ(edit_scroll_pos(field(id)), scrolled);

    DisplayMsgArg arg;
    // 400 pixels tall shows all twelve lines, so the scroll goes back to 0 and the bounds take the
    // new bottom.
    arg.rect = Rect { b.left, b.top, b.right, b.top + 400 };
    EXPECT_EQ(send(id, kMsgSetBounds, arg), 0);
    EXPECT_EQ(edit_scroll_pos(field(id)), 0);
    EXPECT_EQ(bounds(id).bottom, b.top + 400);
}

// --- messages ---------------------------------------------------------------------------------

TEST_F(TextObjTest, MessagesOfTheKind)
{
    struct Row {
        const char* name;
        uint16_t mode;
        std::function<void(TextObjTest&, uint32_t)> check;
    };
    // Each row gets a fresh object for "n = 7 now". The '7' at position 4 is red and carries a
    // kind 4 mark with tag 1600, and the object is drawn in the row's mode.
    const Row rows[] = {
        { "opaque text is hit anywhere in its bounds", 4,
            [](TextObjTest& t, uint32_t id) {
                // x 210 lies inside the bounds' right edge of 220 and answers -1; x 300 lies
                // outside and answers 0.
                EXPECT_EQ(t.send(id, kMsgHitTest, 210, 25), -1);
                EXPECT_EQ(t.send(id, kMsgHitTest, 300, 25), 0);
            } },
        { "transparent text is hit only on its characters", 1,
            [](TextObjTest& t, uint32_t id) {
                Point on = t.point_of(id, 1);
                EXPECT_EQ(t.send(id, kMsgHitTest, on.x, on.y), -1);
                // In transparent mode, a point right of the short text on the same line misses
                // even though it is inside the bounds.
                EXPECT_EQ(t.send(id, kMsgHitTest, 210, on.y), 0);
            } },
        { "get bounds answers the field's", 4,
            [](TextObjTest& t, uint32_t id) {
                DisplayMsgArg arg;
                EXPECT_EQ(t.send(id, kMsgGetBounds, arg), 0);
                EXPECT_TRUE(plat::equal_rect(arg.rect, t.bounds(id)));
            } },
        { "49 answers 2", 4, [](TextObjTest& t, uint32_t id) { EXPECT_EQ(t.send(id, 49), 2); } },
        { "planes 2 and 4 are refused, the screen plane taken", 4,
            [](TextObjTest& t, uint32_t id) {
                // The middle plane is refused: the answer is 1, but the flags still say bottom.
                // The screen plane is answered the same way and is taken.
                EXPECT_EQ(t.send(id, kMsgSetPlane, 0, 0, kDobjPlaneMiddle), 1);
                EXPECT_EQ(t.with(id, [](uint8_t* o) { return dobj_flags(o) & kDobjPlaneBits; }),
                    kDobjPlaneBottom);
                EXPECT_EQ(t.send(id, kMsgSetPlane, 0, 0, kDobjPlaneScreen), 1);
                EXPECT_EQ(t.with(id, [](uint8_t* o) { return dobj_flags(o) & kDobjPlaneBits; }),
                    kDobjPlaneScreen);
            } },
        { "7 and 8 keep the bounds", 1,
            [](TextObjTest& t, uint32_t id) {
                // Each of the update and damage lists ends up bounded by exactly the object's
                // bounds.
                t.send(id, kMsgUpdate);
                t.send(id, kMsgDamage);
                for (uint32_t word : { uint32_t(kDobjUpdate), uint32_t(kDobjDamage) }) {
                    Rect kept {};
                    ASSERT_TRUE(rlist_bounds(t.list_of(id, word), kept));
                    EXPECT_TRUE(plat::equal_rect(kept, t.bounds(id)));
                }
            } },
        { "a draw keeps to the update list and frames nothing at border 1", 4,
            [](TextObjTest& t, uint32_t id) {
                gditest::Canvas canvas(320, 240);
                plat::pat_blt(canvas.dc, 0, 0, 320, 240, plat::WHITENESS);
                DisplayMsgArg arg;
                arg.dc = canvas.dc;
                arg.sub_code = kDobjPlaneBottom;
                t.send(id, kMsgDraw, arg);
                Rect b = t.bounds(id);
                auto inked = [&](int32_t top, int32_t bottom) {
                    int count = 0;
                    for (int32_t y = top; y < bottom; y++)
                        for (int32_t x = b.left - 2; x < b.right + 2; x++)
                            count += (plat::get_pixel(canvas.dc, x, y) & 0xFFFFFF) != 0xFFFFFF;
                    return count;
                };
                // With an empty update list, the draw inks nothing, not even in the two-pixel band
                // around the bounds.
                EXPECT_EQ(inked(b.top - 2, b.bottom + 2), 0);
                t.send(id, kMsgUpdate);
                t.send(id, kMsgDraw, arg);
                EXPECT_GT(inked(b.top, b.bottom), 0);
                // After kMsgUpdate, ink appears inside the bounds but none in the band above or
                // below, so border 1 draws no frame.
                EXPECT_EQ(inked(b.top - 2, b.top) + inked(b.bottom, b.bottom + 2), 0);
            } },
        { "20 evaluates the embedded runs in the mode given", 4,
            [](TextObjTest& t, uint32_t id) {
                // The text as created; a refresh with every run emptied brings the field back to
                // it.
                std::string emptied = t.text_of_field(id);
                t.value_changed(id, 1600, "4242");
                ASSERT_EQ(t.text_of_field(id), "n = 4242 now");
                DisplayMsgArg arg;
                arg.word_param = int32_t(t.icon);
                arg.sub_code = 2; // every run emptied
                EXPECT_EQ(t.send(id, kMsgRefreshMember, arg), 0);
                EXPECT_EQ(t.text_of_field(id), emptied);
            } },
        { "9 lays a changed text out before handing its damage over", 1,
            [](TextObjTest& t, uint32_t id) {
                Rect before = t.bounds(id);
                // The field's text changes without a relayout, so the bounds are stale when the
                // damage is taken.
                edit_replace_range(t.field(id), "n = 7 now\rand more", 0, 0x7FFF);
                DisplayMsgArg arg;
                arg.sub_code = kDobjPlaneBottom;
                RectList handed = RectList(t.send(id, kMsgTakeDamage, arg));
                EXPECT_GT(t.bounds(id).bottom, before.bottom);
                Rect damaged {};
                ASSERT_TRUE(rlist_bounds(handed, damaged));
                // The handed list reaches the new, lower bottom, and the object's own damage list
                // is left empty after handing it over.
                EXPECT_GE(damaged.bottom, t.bounds(id).bottom);
                EXPECT_EQ(t.list_of(id, kDobjDamage), 0);
            } },
        { "38 and 39 give and take the owner", 4,
            [](TextObjTest& t, uint32_t id) {
                auto owner = [&]() {
                    // The owner window is read straight from the locked field record and unlocked
                    // before returning.
                    EditField* f = static_cast<EditField*>(mem_lock(t.field(id)));
                    plat::WindowHandle w = f->owner;
                    mem_unlock(t.field(id));
                    return w;
                };
                t.send(id, kMsgWindowClosing);
                EXPECT_FALSE(owner());
                t.send(id, kMsgWindowShown);
                EXPECT_EQ(owner(), t.window);
            } },
        { "12 frees the field", 4,
            [](TextObjTest& t, uint32_t id) {
                t.send(id, kMsgDestroy);
                EXPECT_FALSE(t.field(id));
                // After destroy, the field handle reads as null and a hit test inside the bounds
                // answers 0.
                EXPECT_EQ(t.send(id, kMsgHitTest, 30, 25), 0);
            } },
        { "an embedded value is rewritten and traced", 4,
            [](TextObjTest& t, uint32_t id) {
                t.start_log();
                EXPECT_EQ(t.value_changed(id, 1600, "4242"), 0);
                EXPECT_EQ(t.text_of_field(id), "n = 4242 now");
                std::vector<std::string> lines = t.stop_log();
                ASSERT_EQ(lines.size(), 1u);
                // One trace line names the icon's number, the tag and the new value in quotes.
                EXPECT_EQ(lines[0],
                    "text value " + std::to_string(node_icon_number(t.icon)) + " 1600 \"4242\"");
            } },
        { "save and restore bring text, styles and marks back", 4,
            [](TextObjTest& t, uint32_t id) {
                static std::vector<uint8_t> saved;
                saved.clear();
                std::string before = t.text_of_field(id);
                DisplayMsgArg arg;
                // Only tag 1 is stored and given back; any other tag answers 0. Both the save and
                // the restore here go through tag 1.
                arg.stream = [](int tag, void* data, int32_t size, void*) -> int32_t {
                    if (tag != 1)
                        return 0;
                    if (data) {
                        saved.assign(
                            static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
                        return 0;
                    }
                    return int32_t(mem_alloc_copy(saved.data(), saved.size()).id);
                };
                EXPECT_EQ(t.send(id, kMsgSaveData, arg), 0);
                EXPECT_EQ(arg.sub_code, 0);
                ASSERT_FALSE(saved.empty());
                edit_replace_range(t.field(id), "gone", 0, edit_text_length(t.field(id)));
                EXPECT_EQ(t.send(id, kMsgRestoreData, arg), 0);
                EXPECT_EQ(arg.sub_code, 0);
                EXPECT_EQ(t.text_of_field(id), before);
                // After the restore, position 4 is red again and the one mark is back, so styles
                // and marks travel with the text.
                EXPECT_EQ(edit_style_at(t.field(id), 4), kRed);
                EXPECT_EQ(edit_mark_count(t.field(id)), 1);
                // Nothing to restore: the text stays and the failure is told.
                arg.stream = [](int, void*, int32_t, void*) -> int32_t { return 0; };
                EXPECT_EQ(t.send(id, kMsgRestoreData, arg), 0);
                EXPECT_EQ(arg.sub_code, 8);
                EXPECT_EQ(t.text_of_field(id), before);
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        uint32_t id = make("n = 7 now", { { 0, kPlain }, { 4, kRed }, { 5, kPlain } },
            { { 4, 5, 1600, 4 } }, row.mode);
        ASSERT_NE(id, 0u);
        row.check(*this, id);
        // Each row's object is erased and purged so the next row's object is alone on the stage.
        dobj_erase_all();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
    }
}

// Drawn through the object, the text equals the field's own drawing at the same place.
TEST_F(TextObjTest, DrawingEqualsTheFieldsOwn)
{
    // Modes 0, 1 and 4, each drawn through the object and by the field itself on two white
    // canvases.
    for (uint16_t mode : { uint16_t(0), uint16_t(1), uint16_t(4) }) {
        SCOPED_TRACE(mode);
        MemHandle block = stored(
            "Score: 7\rPick an apple now", { { 0, kPlain }, { 7, kRed }, { 8, kPlain } }, {}, mode);
        // The block is not freed here because the field's own drawing unpacks it again below.
        uint32_t id = text_obj_create(block, icon, slot, 0, false, dlist_stage(), nullptr, 0);
        ASSERT_NE(id, 0u);
        gditest::Canvas through(320, 240), own(320, 240);
        plat::pat_blt(through.dc, 0, 0, 320, 240, plat::WHITENESS);
        plat::pat_blt(own.dc, 0, 0, 320, 240, plat::WHITENESS);
        // Marks the whole object for update; without this the draw would paint nothing.
        send(id, kMsgUpdate);
        DisplayMsgArg arg;
        arg.dc = through.dc;
        arg.sub_code = kDobjPlaneBottom;
        send(id, kMsgDraw, arg);

        EditHandle field = edit_unpack_handle(block, slot, window);
        // Laid out keeping its stored height, then drawn. The colours are compared pixel by pixel
        // with the top byte masked off.
        edit_layout(field, own.dc, nullptr, kEditLayoutKeepHeight);
        edit_draw(field, own.dc, nullptr);
        edit_destroy(field);
        mem_free(block);
        int differing = 0;
        for (int32_t y = 0; y < 240; y++)
            for (int32_t x = 0; x < 320; x++)
                differing += (plat::get_pixel(through.dc, x, y) & 0xFFFFFF)
                    != (plat::get_pixel(own.dc, x, y) & 0xFFFFFF);
        EXPECT_EQ(differing, 0);
        dobj_erase_all();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
    }
}

// A Display icon's picture with a text record shows it as a member; saving and restoring the
// icon object brings the text back in a field of its own, not the saved run's handle.
TEST_F(TextObjTest, PictureTextsBecomeMembersThatSaveAndRestore)
{
    // The stored bytes are written as \x escapes into the piece description, so the piece maker
    // puts them in record 105's text byte for byte.
    MemHandle block
        = stored("Score: 7\rPick an apple now", { { 0, kPlain }, { 7, kRed }, { 8, kPlain } });
    std::string escaped;
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(mem_lock(block));
        char hex[8];
        for (size_t i = 0; i < mem_size(block); i++) {
            std::snprintf(hex, sizeof hex, "\\x%02x", bytes[i]);
            escaped += hex;
        }
        mem_unlock(block);
        mem_free(block);
    }
    // The styles are unloaded from the old slot before its piece closes; the reopened icon gets a
    // new slot and fresh styles.
    text_styles_unload(slot);
    piece_close(0);
    ASSERT_EQ(open_piece_file("kind PCRS\nrecord 105 52 raw\n    pic header 20 20 220 60\n"
                              "    pic text 20 20 220 60 \""
                  + escaped
                  + "\"\nend\n"
                    "icon map \"Top\" {\n    icon display \"Words\" {\n        attr 0x4040002 "
                    "105\n    }\n}\n"),
        0);
    icon = piece_icon("Words");
    slot = int16_t(node_icon_slot(icon));
    make_styles();
    start_log();
    // Showing the icon makes the picture's text a member, traced once as "text shown" at 20, 20
    // and 220. Only that prefix is checked, because the bottom follows the laid-out height.
    ASSERT_GT(icon_display(icon, 6), 0);
    std::vector<std::string> lines = stop_log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0].rfind("text shown " + std::to_string(node_icon_number(icon)) + " 0 20 20 220 ", 0),
        0u);

    // The member's text, found through the icon object.
    auto member_text = [&]() {
        DlistRecord object = dobj_find_icon(icon, 0);
        DisplayList members = group_members(object.get());
        DlistLock lock(members);
        uint8_t* member = dlist_first(members);
        if (!member || dobj_kind(member) != kTextObjKind || !text_obj_field(member))
            return std::string("none");
        EditHandle f = text_obj_field(member);
        std::string out(size_t(edit_text_length(f)) + 1, '\0');
        out.resize(size_t(edit_copy_text_range(f, 0, edit_text_length(f), out.data(), out.size())));
        return out;
    };
    EXPECT_EQ(member_text(), "Score: 7\rPick an apple now");

    static std::vector<std::pair<int, std::vector<uint8_t>>> pieces;
    pieces.clear();
    DisplayMsgArg save;
    // Keeps every piece the save writes, with its tag, in order. The icon object writes two: tag 1
    // and then tag 2, the member's.
    save.stream = [](int tag, void* data, int32_t size, void*) -> int32_t {
        pieces.emplace_back(tag,
            std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size));
        return 0;
    };
    {
        DlistRecord object = dobj_find_icon(icon, 0);
        dobj_send(object.get(), kMsgSaveData, &save);
    }
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].first, 1);
    EXPECT_EQ(pieces[1].first, 2);

    // The saved run's field is gone by the time a restore reads its bytes back.
    {
        DlistRecord object = dobj_find_icon(icon, 0);
        DisplayList members = group_members(object.get());
        DlistLock lock(members);
        // The live member's text is changed first, so a restore that reads back "Score: 7..." must
        // have used the saved bytes, not the live field.
        edit_replace_range(text_obj_field(dlist_first(members)), "changed", 0, 0x7FFF);
    }
    DisplayMsgArg restore;
    // Answers a copy of the saved piece for the asked tag when no data is passed, and 0 for any
    // tag it lacks.
    restore.stream = [](int tag, void* data, int32_t, void*) -> int32_t {
        for (const auto& [kept, bytes] : pieces)
            if (kept == tag && !data)
                return int32_t(mem_alloc_copy(bytes.data(), bytes.size()).id);
        return 0;
    };
    {
        DlistRecord object = dobj_find_icon(icon, 0);
        DisplayList old = group_members(object.get());
        // The restore gives the icon object a new members list. The old list still holds the live
        // member, which is destroyed and freed here as a purge would do.
        dobj_send(object.get(), kMsgRestoreData, &restore);
        EXPECT_EQ(restore.sub_code, 0);
        // The list the restore replaced still holds the live member: it goes as a purge would.
        DlistLock lock(old);
        dobj_send(dlist_first(old), kMsgDestroy, nullptr);
        lock.unlock();
        dlist_free(old);
    }
    EXPECT_EQ(member_text(), "Score: 7\rPick an apple now");

    // Without the member's piece the member is left out, and the restore tells so.
    pieces.pop_back();
    restore.sub_code = 0;
    {
        DlistRecord object = dobj_find_icon(icon, 0);
        DisplayList old = group_members(object.get());
        dobj_send(object.get(), kMsgRestoreData, &restore);
        EXPECT_EQ(restore.sub_code, 8);
        DlistLock lock(old);
        dobj_send(dlist_first(old), kMsgDestroy, nullptr);
        lock.unlock();
        dlist_free(old);
    }
    EXPECT_EQ(member_text(), "none");
}

// The piece maker's edit-text blocks give stored texts the field reads back whole: in a
// picture's text record and as an icon's property.
TEST_F(TextObjTest, PieceMakerEditTextBlocksUnpack)
{
    text_styles_unload(slot);
    piece_close(0);
    // The maker's statements are kind, start, end, data for a mark, the reverse of the Mark
    // struct's order. "Score: " is 7 characters, so 'n' is at 7, "\rPick an " ends at 17 and
    // "apple" covers 17 to 22.
    ASSERT_EQ(open_piece_file(R"(kind PCRS
record 105 52 raw
    pic header 40 40 440 200
    pic text 40 40 440 200 {
        mode 1
        background 102030
        run 1 "Score: "
        run 2 "n"
        mark 4 7 8 1600
        run 1 "\rPick an "
        run 3 "apple"
        mark 1 17 22 3
        run 1 " now"
    }
end
icon map "Top" {
    icon display "Words" {
        attr 0x4040002 105
        prop 2000 edit-text {
            scroll 30
            pending 2 3
        }
    }
}
)"),
        0);
    icon = piece_icon("Words");
    slot = int16_t(node_icon_slot(icon));
    make_styles();
    ASSERT_GT(icon_display(icon, 6), 0);
    {
        DlistRecord object = dobj_find_icon(icon, 0);
        DisplayList members = group_members(object.get());
        DlistLock lock(members);
        uint8_t* member = dlist_first(members);
        ASSERT_TRUE(member && text_obj_field(member));
        EditHandle f = text_obj_field(member);
        // Mode 1 from the description. The background written as 102030 reads back as 0x302010,
        // its bytes in reverse order.
        EXPECT_EQ(edit_draw_mode(f), 1);
        EditFieldInfo info;
        edit_selection_style(f, nullptr, nullptr, &info);
        EXPECT_EQ(info.background, 0x302010u);
        EXPECT_EQ(edit_style_at(f, 7), kRed);
        EXPECT_EQ(edit_style_at(f, 17), kHotInverted);
        int32_t from = 0, to = 0;
        // A position inside the apple run, 18, finds the kind 1 mark's whole span, 17 to 22.
        EXPECT_TRUE(edit_hot_text_extent(f, 18, &from, &to));
        EXPECT_EQ(from, 17);
        EXPECT_EQ(to, 22);
    }
    // Property 2000 holds a stored text with no characters, a scrollbar from "scroll 30" and two
    // pending styles from "pending 2 3".
    MemHandle prop = node_get_prop(icon, 2000);
    ASSERT_TRUE(prop);
    EditHandle pending = edit_unpack_handle(prop, slot, window);
    mem_free(prop);
    ASSERT_TRUE(pending);
    EXPECT_EQ(edit_text_length(pending), 0);
    EXPECT_TRUE(edit_has_scrollbar(pending));
    {
        EditField* f = static_cast<EditField*>(mem_lock(pending));
        EXPECT_EQ(idset_count(f->pending_styles), 2);
        mem_unlock(pending);
    }
    edit_destroy(pending);

    // Descriptions the maker refuses, each with its line.
    const char* refused[] = {
        "record 1 52 raw\n    pic text 0 0 10 10 {\n        run 1 \"ab\"\n        mark 1 0 3 1\n   "
        " }\nend\n",
        "record 1 52 raw\n    pic text 0 0 10 10 {\n        run 1 \"ab\"\n        pending 2\n    "
        "}\nend\n",
        "record 1 52 raw\n    pic text 0 0 10 10 {\n        colour 1\n    }\nend\n",
        "record 1 52 raw\n    pic text 0 0 10 10 {\n        run 1 \"ab\"\n",
    };
    for (const char* description : refused) {
        SCOPED_TRACE(description);
        PieceDescription piece;
        std::string error;
        // Each description fails to parse and leaves a non-empty error.
        EXPECT_FALSE(pm_parse(std::string("kind PCRS\n") + description, ".", piece, error));
        EXPECT_FALSE(error.empty());
    }
}

// The piece in place of the fixture's, with its icon "Words" and the styles.
void TextObjTest::reopen(const std::string& piece)
{
    // Unloads the old slot's styles before its piece closes, then writes the styles for the new
    // piece's slot.
    text_styles_unload(slot);
    piece_close(0);
    ASSERT_EQ(open_piece_file(piece), 0);
    icon = piece_icon("Words");
    slot = int16_t(node_icon_slot(icon));
    make_styles();
}

// A piece whose Display icon "Words" shows one text at (30, 30)-(230, 120) with the given
// edit-text statements before its runs, shown and flushed onto the stage.
void TextObjTest::show_text(const std::string& statements)
{
    // The given statements come before the runs of "Score: 42\rPick an apple now, and another
    // one". The runs are styles 1, 2 and 1, and "content 105" ties the record to "Words".
    ASSERT_NO_FATAL_FAILURE(reopen("kind PCRS\nrecord 105 52 raw\n    pic header 30 30 230 120\n"
                                   "    pic text 30 30 230 120 {\n        "
        + statements
        + "        run 1 \"Score: \"\n        run 2 \"42\"\n"
          "        run 1 \"\\rPick an apple now, and another one\"\n    }\nend\n"
          "icon map \"Top\" {\n    icon display \"Words\" {\n        content 105\n    }\n}\n"));
    ASSERT_GT(icon_display(icon, 6), 0);
    // Flushed so the text is drawn onto the stage, where the tests read its pixels.
    screen_flush();
}

// A frame one pixel outside the display rectangle for a border other than 1; none at 1.
TEST_F(TextObjTest, AFrameForABorderOtherThanOne)
{
    for (int border : { 1, 2 }) {
        SCOPED_TRACE(border);
        ASSERT_NO_FATAL_FAILURE(show_text("border " + std::to_string(border) + "\n"));
        plat::DcHandle stage = plat::get_dc(window);
        // (29, 60) is one pixel left of the left edge at 30, and (100, 29) one pixel above the
        // top: black for border 2, white for border 1.
        EXPECT_EQ(plat::get_pixel(stage, 29, 60) & 0xFFFFFF, border == 1 ? 0xFFFFFFu : 0u);
        EXPECT_EQ(plat::get_pixel(stage, 100, 29) & 0xFFFFFF, border == 1 ? 0xFFFFFFu : 0u);
        plat::release_dc(window, stage);
        // The erase is flushed before the purge, so the next border starts on a clean stage.
        dobj_erase_all();
        screen_flush();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
    }
}

// Through the refresh onto the stage, a text shows as the field draws itself at its place.
TEST_F(TextObjTest, DrawnThroughTheRefreshLikeTheFieldItself)
{
    for (int mode : { 0, 1, 4 }) {
        SCOPED_TRACE(mode);
        ASSERT_NO_FATAL_FAILURE(
            show_text("mode " + std::to_string(mode) + "\n        background FFFF00\n"));

        gditest::Canvas own(320, 240);
        plat::pat_blt(own.dc, 0, 0, 320, 240, plat::WHITENESS);
        Rect b {};
        {
            DlistRecord object = dobj_find_icon(icon, 0);
            DisplayList members = group_members(object.get());
            DlistLock lock(members);
            uint8_t* member = dlist_first(members);
            ASSERT_TRUE(member && text_obj_field(member));
            b = dobj_rect(member, kDobjBounds);
            size_t length = 0;
            // The member's field is packed and unpacked into a copy, so drawing the reference
            // leaves the live field untouched.
            MemHandle packed = edit_pack(text_obj_field(member), 0, 0x7FFF, &length);
            EditHandle copy = edit_unpack_handle(packed, slot, window);
            mem_free(packed);
            ASSERT_TRUE(copy);
            edit_layout(copy, own.dc, nullptr, kEditLayoutKeepHeight);
            edit_draw(copy, own.dc, nullptr);
            edit_destroy(copy);
        }
        plat::DcHandle stage = plat::get_dc(window);
        int differing = 0, inked = 0;
        for (int32_t y = b.top; y < b.bottom; y++)
            for (int32_t x = b.left; x < b.right; x++) {
                uint32_t shown = plat::get_pixel(stage, x, y) & 0xFFFFFF;
                differing += shown != (plat::get_pixel(own.dc, x, y) & 0xFFFFFF);
                inked += shown != 0xFFFFFF;
            }
        plat::release_dc(window, stage);
        // Some ink is required so that a stage left white cannot match by accident.
        EXPECT_GT(inked, 0);
        EXPECT_EQ(differing, 0);
        // The next mode starts on a clean stage: the erase is shown before the purge.
        dobj_erase_all();
        screen_flush();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
    }
}

// --- hot text and clicked words ---------------------------------------------------------------

TEST_F(TextObjTest, HotTextTakesItsOwnTrigger)
{
    struct Row {
        int16_t style;
        int16_t double_click;
        bool taken;
    };
    // kHotCursor fires on a single click and kHotDouble on a double click; a press of the other
    // kind is not taken.
    const Row rows[] = {
        { kHotCursor, 0, true },
        { kHotCursor, 1, false },
        { kHotDouble, 0, false },
        { kHotDouble, 1, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.style << " " << row.double_click);
        uint32_t id = make("Pick an apple now", { { 0, kPlain }, { 8, row.style }, { 13, kPlain } },
            { { 8, 13, uint32_t(row.style), 1 } });
        // Cleared before each row, so only a taken press writes "apple".
        ASSERT_TRUE(var_set_text(
            (uint32_t(slot) << 16) | 1, VariableId(kSysVarFirstId + kSvHotTextClicked), 0, ""));
        start_log();
        Point at = point_of(id, 10);
        int32_t answer = send(id, kMsgMouseDown, at.x, at.y, row.double_click);
        send(id, kMsgMouseUp, at.x, at.y);
        std::vector<std::string> lines = stop_log();
        EXPECT_EQ(answer, row.taken ? 1 : 0);
        EXPECT_EQ(sysvar_text(kSvHotTextClicked), row.taken ? "apple" : "");
        std::string node = std::to_string(node_icon_number(icon));
        // Every press traces a click with line, paragraph and word. A hot line follows only when
        // the press is taken.
        ASSERT_EQ(lines.size(), row.taken ? 2u : 1u);
        EXPECT_EQ(lines[0], "text click " + node + " line 1 paragraph 1 \"apple\"");
        if (row.taken) {
            EXPECT_EQ(lines[1], "text hot " + node + " \"apple\"");
        }
        dobj_erase_all();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
    }
}

TEST_F(TextObjTest, InvertedHotTextIsTakenOnlyWhenReleasedOverIt)
{
    uint32_t id = make("Pick an apple now", { { 0, kPlain }, { 8, kHotInverted }, { 13, kPlain } },
        { { 8, 13, kHotInverted, 1 } });
    Point on = point_of(id, 10), off = point_of(id, 2);
    for (bool release_on : { false, true }) {
        SCOPED_TRACE(release_on);
        // The press is taken at once and shows the word inverted, but the variable stays empty
        // until release.
        EXPECT_EQ(send(id, kMsgMouseDown, on.x, on.y), 1);
        EXPECT_EQ(record_i32(id, kTextObjHotShown), 1);
        EXPECT_EQ(sysvar_text(kSvHotTextClicked), "");
        // Moving off the word removes the inversion and moving back shows it again, all while the
        // button is held.
        send(id, kMsgTrackMove, off.x, off.y);
        EXPECT_EQ(record_i32(id, kTextObjHotShown), 0);
        send(id, kMsgTrackMove, on.x, on.y);
        EXPECT_EQ(record_i32(id, kTextObjHotShown), 1);
        Point at = release_on ? on : off;
        if (!release_on)
            send(id, kMsgTrackMove, off.x, off.y);
        // Released off the word, nothing is set. Released on it, "apple" is set. Either way, shown
        // and pressed both end at 0.
        send(id, kMsgMouseUp, at.x, at.y);
        EXPECT_EQ(record_i32(id, kTextObjHotShown), 0);
        EXPECT_EQ(record_i32(id, kTextObjHotPressed), 0);
        EXPECT_EQ(sysvar_text(kSvHotTextClicked), release_on ? "apple" : "");
    }
}

TEST_F(TextObjTest, PointerOverHotTextFiresOnceUntilThePointerLeaves)
{
    uint32_t id = make("Pick an apple now", { { 0, kPlain }, { 8, kHotOver }, { 13, kPlain } },
        { { 8, 13, kHotOver, 1 } });
    Point on = point_of(id, 10), plain = point_of(id, 2);
    // Each pass brackets one hit-by-point inside a rollover begin and end. Both the hot word and
    // the plain characters answer 1 with object_id -1.
    auto pass = [&](Point p) {
        text_rollover_begin();
        DisplayMsgArg arg;
        arg.x = p.x;
        arg.y = p.y;
        int32_t answer = send(id, kMsgHitByPoint, arg);
        text_rollover_end();
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(arg.object_id, -1);
    };
    uint32_t context = (uint32_t(slot) << 16) | 1;
    VariableId hot = VariableId(kSysVarFirstId + kSvHotTextClicked);
    pass(on);
    EXPECT_EQ(sysvar_text(kSvHotTextClicked), "apple");
    // Cleared by hand: a second pass over the word sets nothing, and only after a pass over plain
    // text does the word fire again.
    ASSERT_TRUE(var_set_text(context, hot, 0, ""));
    pass(on);
    EXPECT_EQ(sysvar_text(kSvHotTextClicked), "");
    pass(plain);
    pass(on);
    EXPECT_EQ(sysvar_text(kSvHotTextClicked), "apple");
    // Off the characters the object is not hit by the point.
    DisplayMsgArg below;
    below.x = 200;
    below.y = on.y;
    // x 200 lies past the line's characters, so the object answers 0.
    EXPECT_EQ(send(id, kMsgHitByPoint, below), 0);
}

TEST_F(TextObjTest, HotTextWithACursorAnswersIt)
{
    uint32_t id = make("Pick an apple now", { { 0, kPlain }, { 8, kHotCursor }, { 13, kPlain } },
        { { 8, 13, kHotCursor, 1 } });
    Point on = point_of(id, 10);
    DisplayMsgArg arg;
    arg.x = on.x;
    arg.y = on.y;
    // object_id and result carry the kind and value curs_from_number gives for cursor 3 of the
    // slot.
    EXPECT_EQ(send(id, kMsgHitByPoint, arg), 1);
    CursorSpec expected = curs_from_number(slot, 3);
    EXPECT_EQ(arg.object_id, expected.kind);
    EXPECT_EQ(arg.result, expected.value);
}

TEST_F(TextObjTest, ClickedWords)
{
    uint32_t id = make("one two\rthree");
    struct Row {
        const char* name;
        int32_t position; // -1: right of the first line's end, -2: below the last line
        const char* line;
        const char* paragraph;
        const char* word;
    };
    // In "one two\rthree", position 3 is the blank and position 9 falls inside "three", which
    // starts at 8 on the second line and paragraph.
    const Row rows[] = {
        { "a word", 1, "1", "1", "one" },
        { "the blank between two words", 3, "1", "1", " " },
        { "the second paragraph", 9, "2", "2", "three" },
        { "right of a line's end", -1, "-1", "-1", "unset" },
        { "below the last line", -2, "-1", "-1", "unset" },
    };
    uint32_t context = (uint32_t(slot) << 16) | 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Values no press gives: a row that sets nothing leaves them.
        ASSERT_TRUE(var_set_text(context, VariableId(kSysVarFirstId + kSvWordClicked), 0, "unset"));
        ASSERT_TRUE(var_set_int(context, VariableId(kSysVarFirstId + kSvLineClicked), 0, -1));
        ASSERT_TRUE(var_set_int(context, VariableId(kSysVarFirstId + kSvParagraphClicked), 0, -1));
        Point at = row.position >= 0 ? point_of(id, row.position) : point_of(id, 1);
        if (row.position == -1)
            at.x = 200;
        if (row.position == -2)
            at.y = edit_line(field(id), edit_line_count(field(id))).top + 1;
        send(id, kMsgMouseDown, at.x, at.y);
        EXPECT_EQ(sysvar_text(kSvLineClicked), row.line);
        EXPECT_EQ(sysvar_text(kSvParagraphClicked), row.paragraph);
        EXPECT_EQ(sysvar_text(kSvWordClicked), row.word);
    }
}

// --- found words ------------------------------------------------------------------------------

// A page search whose query matched the page "Words" as a whole (its picture says "An apple"):
// every text object of the page highlights the query's terms in the piece's colour while the
// highlight is on, and a redraw with it off removes them.
TEST_F(TextObjTest, FoundWordsAreHighlightedAndRemoved)
{
    // The map's prop 60 holds 0x00FFFF, the colour the highlight marks are expected to carry.
    ASSERT_NO_FATAL_FAILURE(
        reopen("kind PCRS\nrecord 105 52 raw\n    pic header 30 30 230 120\n"
               "    pic text 30 30 230 120 {\n        run 1 \"An apple\"\n    }\nend\n"
               "icon map \"Top\" {\n    attr 0x2080410 1\n    prop 60 u32 0x00FFFF\n"
               "    icon display \"Words\" {\n        content 105\n    }\n}\n"));
    FindParams params;
    params.text = "apple";
    // The search finds one match, the page "Words", and turns the highlight on.
    ASSERT_EQ(find_run(params), 1);
    ASSERT_TRUE(find_highlight_on());

    auto highlights = [&](uint32_t id) {
        std::vector<std::pair<int, int>> out;
        EditMark mark {};
        for (int32_t n = 1; edit_get_mark(field(id), n, &mark); n++)
            if (mark.kind == kMarkHighlight) {
                EXPECT_EQ(mark.data, 0x00FFFFu) << "the piece's colour";
                out.emplace_back(mark.start, mark.end);
            }
        return out;
    };
    const std::string text = "Apple pie\rpineapple APPLE";
    using Spans = std::vector<std::pair<int, int>>;
    uint32_t id = make(text);
    // Matches ignore case and fall inside words: "Apple" at 0 to 5, "apple" inside "pineapple" at
    // 14 to 19, and "APPLE" at 20 to 25.
    EXPECT_EQ(highlights(id), (Spans { { 0, 5 }, { 14, 19 }, { 20, 25 } }));
    // A redraw-text message with sub code 0 removes the highlights and answers 1; a second finds
    // none left and answers 0.
    EXPECT_EQ(send(id, kMsgRedrawText, 0, 0, 0), 1);
    EXPECT_EQ(highlights(id), Spans {});
    EXPECT_EQ(send(id, kMsgRedrawText, 0, 0, 0), 0);

    // A scrolling field selects the first match and scrolls to it.
    std::string tall;
    for (int i = 0; i < 12; i++)
        tall += "line\r";
    tall += "an apple";
    uint32_t scrolled = make(tall, { { 0, kPlain } }, {}, 4, 30);
    int32_t start = 0, end = 0;
    edit_get_selection(field(scrolled), &start, &end);
    // The last five characters, "apple", are selected, and the field is scrolled away from the top
    // to show them.
    EXPECT_EQ(start, int32_t(tall.size()) - 5);
    EXPECT_EQ(end, int32_t(tall.size()));
    EXPECT_GT(edit_scroll_pos(field(scrolled)), 0);

    // With the highlight off a new text shows nothing found.
    find_highlight_off();
    // With the highlight off, a new object of the same text gets no highlight marks.
    EXPECT_EQ(highlights(make(text)), Spans {});
}

} // namespace
