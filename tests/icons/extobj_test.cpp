// Display objects an entry of a library draws: made through message 0x6000 over a piece, each
// display message turned into the entry's call, calls and damage by id, the object's end; the
// palette messages and the pointer kept with a sprite object.
#include "runtime/base/symdict.h"
#include "runtime/calc/abi/storvel_usercode.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/display_sysvar.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_state.h"
#include "runtime/engine/vars/var.h"
#include "runtime/icons/ext/extapi.h"
#include "runtime/icons/ext/extobj.h"
#include "tests/icons/icons_fixture.h"

#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace iconstest {
namespace {

constexpr const char* kPiece = R"(kind PCRS
icon map "Top" {
    icon calc "Code"
}
)";

// Each test opens the piece, keeps its own dlopen reference to the fixture library so it can read
// the counters the library exports, and in TearDown ends every library object before that
// reference is dropped.
class ExtObjectTest : public IconsTest {
protected:
    std::string fixture = std::string(STORVEL_TEST_USERCODE) + "/ucfixture.u32";
    void* library = nullptr;
    // Rows of five numbers the fixture library exports, one row per call its entry took; taken()
    // reads at most 32 of them.
    int32_t (*calls)[5] = nullptr;
    int32_t* call_count = nullptr;

    void SetUp() override
    {
        IconsTest::SetUp();
        ASSERT_EQ(open_piece_file(kPiece), 0);
        // The test's own reference: the entry's notes stay readable after the object goes.
        library = dlopen(fixture.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr);
        calls = static_cast<int32_t(*)[5]>(dlsym(library, "object_calls"));
        call_count = static_cast<int32_t*>(dlsym(library, "object_call_count"));
        ASSERT_TRUE(calls && call_count);
        *call_count = 0;
    }
    void TearDown() override
    {
        // Objects end while the test still holds the library, so a last call made as an object
        // ends still lands in loaded code; IconsTest::TearDown comes last because the objects hang
        // off its piece.
        ext_dll_objects_reset();
        if (library)
            dlclose(library);
        IconsTest::TearDown();
    }
    plat::LResult send(uint32_t message, plat::WParam wparam, const void* record)
    {
        // Starting at 7 means a filter that never writes the result shows up as 7 rather than as a
        // chance 0.
        plat::LResult result = 7;
        EXPECT_TRUE(extapi_filter_message(
            {}, message, wparam, reinterpret_cast<plat::LParam>(record), result));
        return result;
    }
    plat::LResult create(const char* entry, uint32_t plane, const char* text = nullptr,
        const std::string& path = std::string())
    {
        // Static, so the pointer stays valid after this call returns; its three bytes are the data
        // length 3 seen in the fourth column of every call row.
        static const uint8_t data[3] = { 1, 2, 3 };
        StorvelObjectCreate record {};
        record.kind = text ? 44 : 0;
        // An empty path picks the fixture; the resume test passes the path of a copy instead.
        record.library = path.empty() ? fixture.c_str() : path.c_str();
        record.entry = entry;
        // The object spans 10 to 50 on both axes; the hit tests below show 50 itself falls
        // outside, so the right edge is not part of the object.
        record.left = record.top = 10;
        record.right = record.bottom = 50;
        // The plane chooses the icon kind the object is found under: plane 1 gives kind 20, and
        // objects made on planes 0 and 2 are found as kinds 18 and 24.
        record.plane = plane;
        record.data = data;
        record.data_length = sizeof data;
        record.text = text;
        return send(STORVEL_MSG_CREATE_OBJECT, 0, &record);
    }
    // The entry's notes since the last look: {code, argument1, argument2, data length, text
    // length}.
    std::vector<std::vector<int32_t>> taken()
    {
        std::vector<std::vector<int32_t>> out;
        // The count is reset after each look, so every call to taken() sees only the calls since
        // the previous one.
        for (int i = 0; i < *call_count && i < 32; ++i)
            out.push_back(std::vector<int32_t>(calls[i], calls[i] + 5));
        *call_count = 0;
        return out;
    }
    // Icon number 1 in the open piece's slot is where the objects made here are looked for.
    IconId context() const { return node_make_icon(uint32_t(piece_slot()), 1); }
    uint32_t object_id() const
    {
        DlistRecord object = dobj_find_icon(context(), 20);
        // 0 stands for no object, so a by-id call after a failed lookup reaches nothing.
        return object ? dobj_id(object.get()) : 0;
    }
};

using Calls = std::vector<std::vector<int32_t>>;

TEST_F(ExtObjectTest, DisplayMessagesBecomeTheEntrysCalls)
{
    // Creation is the entry's first call: text length 3 for "abc", data length 3 from the static
    // block.
    plat::LResult id = create("Draw", 1, "abc");
    ASSERT_GT(id, 0);
    EXPECT_EQ(taken(), (Calls { { STORVEL_OBJ_CREATED, 0, 0, 3, 3 } }));
    DlistRecord object = dobj_find_icon(context(), 20); // plane 1: kind 20
    ASSERT_TRUE(object);
    EXPECT_EQ(dobj_id(object.get()), uint32_t(id));

    struct Case {
        const char* name;
        int message;
        int32_t x, y;
        int16_t sub_code;
        int32_t answer;
        Calls calls;
    };
    // A hit the entry accepts answers -1 and one it refuses answers 0; points outside 10..50 never
    // reach the entry. The sub code is added to the press code, so a double press arrives as
    // STORVEL_OBJ_MOUSE_DOWN + 1.
    const Case cases[] = {
        { "draw", kMsgDraw, 0, 0, 0, 0, { { STORVEL_OBJ_DRAW, 0, 0, 3, 3 } } },
        { "hit the entry takes", kMsgHitTest, 15, 15, 0, -1,
            { { STORVEL_OBJ_HIT_TEST, 15, 15, 3, 3 } } },
        { "hit the entry refuses", kMsgHitTest, 30, 15, 0, 0,
            { { STORVEL_OBJ_HIT_TEST, 30, 15, 3, 3 } } },
        { "outside: no call", kMsgHitTest, 60, 15, 0, 0, {} },
        { "right edge is outside", kMsgHitTest, 50, 15, 0, 0, {} },
        { "press", kMsgMouseDown, 12, 13, 0, 0, { { STORVEL_OBJ_MOUSE_DOWN, 12, 13, 3, 3 } } },
        { "double press", kMsgMouseDown, 12, 13, 1, 0,
            { { STORVEL_OBJ_MOUSE_DOWN + 1, 12, 13, 3, 3 } } },
        { "track", kMsgTrackMove, 14, 15, 0, 0, { { STORVEL_OBJ_TRACK, 14, 15, 3, 3 } } },
        { "release", kMsgMouseUp, 16, 17, 0, 0, { { STORVEL_OBJ_MOUSE_UP, 16, 17, 3, 3 } } },
        { "window shown", kMsgWindowShown, 0, 0, 0, 0, { { STORVEL_OBJ_SHOWN, 0, 0, 3, 3 } } },
        { "window closing", kMsgWindowClosing, 0, 0, 0, 0,
            { { STORVEL_OBJ_CLOSING, 0, 0, 3, 3 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayMsgArg arg;
        arg.x = c.x;
        arg.y = c.y;
        arg.sub_code = c.sub_code;
        // Each case reads the entry's notes straight after its message, so a case without a call
        // must leave the notes empty.
        EXPECT_EQ(ext_dll_object_handler(object.get(), c.message, &arg), c.answer);
        EXPECT_EQ(taken(), c.calls);
    }
    // The record is let go before the by-id messages below, which look the object up on their own.
    object.unlock();

    // By id: a library's own code answers through 0x6002; damage reaches the damage list only.
    StorvelObjectArgs args { int32_t(id), 4, 5 };
    // The wparam 99 reaches the entry as the code, with 4 and 5 as its arguments; the entry's
    // return value comes back as the message result.
    EXPECT_EQ(send(STORVEL_MSG_CALL_OBJECT, 99, &args), 9);
    EXPECT_EQ(taken(), (Calls { { 99, 4, 5, 3, 3 } }));
    // The rectangle 20..30 is given by id; the entry gets no call, and only the object's damage
    // word turns nonzero.
    StorvelObjectDamage damage { int32_t(id), 1, 20, 20, 30, 30 };
    EXPECT_EQ(send(STORVEL_MSG_DAMAGE_OBJECT, 0, &damage), 0);
    EXPECT_TRUE(taken().empty());
    DlistRecord damaged = dobj_find_icon(context(), 20);
    ASSERT_TRUE(damaged);
    EXPECT_NE(dobj_list_word(damaged.get(), kDobjDamage), 0);

    // The object's end is the entry's last call; the library is let go.
    ext_dll_object_handler(damaged.get(), kMsgDestroy, nullptr);
    EXPECT_EQ(taken(), (Calls { { STORVEL_OBJ_DELETED, 0, 0, 3, 3 } }));
    EXPECT_EQ(ext_dll_call(damaged.get(), 99, 1, 1), 0);
    EXPECT_TRUE(taken().empty());
}

// What creation judges once the library is loaded, and the text the entry sees.
TEST_F(ExtObjectTest, CreationKeepsTheTextWholeAndRefusesWhatCannotBeAdded)
{
    const std::string long_text(300, 'x');
    // 254 ASCII bytes then a two-byte character across the 256-byte bound: cut before it.
    const std::string wide = std::string(254, 'y') + "\xc3\xa9" + "z";
    struct Case {
        const char* name;
        const char* entry;
        uint32_t plane;
        const char* text;
        bool made;
        int32_t text_length;
    };
    // The first three cases fill planes 0, 2 and 1; the fourth asks for plane 1 again and gets -2
    // without a creation call, as does the entry "Nope", which the library lacks.
    const Case cases[] = {
        { "odd text kept whole", "Draw", 0, "abcde", true, 5 },
        { "long text cut at 255", "Draw", 2, long_text.c_str(), true, 255 },
        { "a character is never split", "Draw", 1, wide.c_str(), true, 254 },
        { "one object of a kind per icon", "Draw", 1, nullptr, false, 0 },
        { "an entry the library lacks", "Nope", 3, nullptr, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::LResult id = create(c.entry, c.plane, c.text);
        Calls calls = taken();
        if (c.made) {
            EXPECT_GT(id, 0);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0][4], c.text_length);
        } else {
            EXPECT_EQ(id, -2);
            EXPECT_TRUE(calls.empty());
        }
    }
    // Two of the objects made above are still there: those from planes 0 and 2.
    EXPECT_TRUE(dobj_icon_exists(context(), 18));
    EXPECT_TRUE(dobj_icon_exists(context(), 24));
}

// SetProperty, GetProperty and CloseWindow reach the object whose text they name (case
// folded): its entry keeps the value and answers the property through GetProperty; a close it
// does not refuse ends the object.
TEST_F(ExtObjectTest, NamedPropertiesAndClosingReachTheObjectByItsText)
{
    // The system functions need the symbol dictionary, list tables, function table and display
    // calculations in place; the end of the test frees them in reverse order.
    ASSERT_EQ(symdict_create(), 0);
    ASSERT_TRUE(list_tables_init());
    ASSERT_TRUE(sysfn_build_table());
    display_bind_calculations();
    // invoke turns each text into a string value, calls function kSysFnFirstId + index as if from
    // the "Code" icon, and returns the result only when it is a string (otherwise empty), freeing
    // every value it made.
    auto invoke = [&](int index, std::vector<const char*> texts) {
        std::vector<ScriptValue> args(texts.size());
        for (size_t i = 0; i < texts.size(); ++i)
            val_set_string(args[i], texts[i]);
        ScriptValue result;
        val_init(result);
        (void)sysfn_invoke(
            piece_icon("Code"), kSysFnFirstId + index, int(args.size()), args.data(), result);
        std::string text;
        if (val_type(result) == kValString) {
            text = var_lock_value_data(result);
            var_unlock_value_data(result);
        }
        for (ScriptValue& arg : args)
            val_free(arg);
        val_free(result);
        return text;
    };
    enum : int { kSetProperty = 122, kGetProperty = 123, kCloseWindow = 124 };
    // "Gauge" has five letters, so every later call row shows text length 5.
    ASSERT_GT(create("Draw", 1, "Gauge"), 0);
    taken();
    struct Row {
        const char* name;
        int index;
        std::vector<const char*> args;
        std::string answer;
        Calls calls;
    };
    const Row kRows[] = {
        { "set by the folded name", kSetProperty, { "gAUGE", "level", "7" }, "",
            { { STORVEL_OBJ_SET_PROPERTY, 0, 0, 3, 5 } } },
        { "get", kGetProperty, { "Gauge", "level" }, "level=7",
            { { STORVEL_OBJ_GET_PROPERTY, 0, 0, 3, 5 } } },
        { "another name: nobody answers", kGetProperty, { "Gauges", "level" }, "", {} },
        { "a close refused", kCloseWindow, { "Gauge" }, "", { { STORVEL_OBJ_CLOSE, 0, 0, 3, 5 } } },
    };
    // While this is 1 the entry refuses a close and the object stays; once it is 0 the close ends
    // the object.
    int32_t* close_answer = static_cast<int32_t*>(dlsym(library, "object_close_answer"));
    ASSERT_NE(close_answer, nullptr);
    *close_answer = 1;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(invoke(row.index, row.args), row.answer);
        EXPECT_EQ(taken(), row.calls);
    }
    EXPECT_TRUE(dobj_icon_exists(context(), 20));
    *close_answer = 0;
    // The name is given in upper case to show that closing folds case as well.
    invoke(kCloseWindow, { "GAUGE" });
    EXPECT_EQ(taken().front()[0], STORVEL_OBJ_CLOSE);
    EXPECT_FALSE(dobj_icon_exists(context(), 20)) << "the object asked to end is erased";
    sysfn_reset();
    list_tables_free();
    symdict_release();
}

// Saved with the stage, the object keeps the library's block (code 3: its click count) and
// gets it back through code 4 after a resume, which loads the library again; a block over
// 32000 bytes keeps nothing, and a library gone by the resume leaves no object.
TEST_F(ExtObjectTest, TheLibrarysBlockIsSavedWithTheStageAndBackAtAResume)
{
    // clicks counts the presses the entry takes; save_size sets the size of the block the entry
    // gives at a save.
    auto* clicks = static_cast<int32_t*>(dlsym(library, "object_clicks"));
    auto* save_size = static_cast<uint32_t*>(dlsym(library, "object_save_size"));
    ASSERT_TRUE(clicks && save_size);
    // One state buffer is passed through init, save, restore and release, so a restore reads what
    // the save wrote.
    uint8_t state[kPresentationStateSize] = {};
    auto send_state = [&state](int type) {
        ModuleMessage message;
        message.message = type;
        message.state = state;
        message.size = kPresentationStateSize;
        return screen_state_module_handler(&message);
    };
    // The copy lives at its own path, so deleting it before the restore leaves the resume no
    // library to load.
    const std::string gone = host("gone.u32");
    struct Row {
        const char* name;
        uint32_t save_size; // 0: the count's 4 bytes
        bool library_gone;
        bool back;
        int32_t clicks_after;
        Calls restore_calls;
    };
    const Row kRows[] = {
        { "the count comes back", 0, false, true, 3, { { STORVEL_OBJ_RESTORE, 0, 0, 3, 5 } } },
        { "a block of 32000 bytes is kept", 32000, false, true, 0,
            { { STORVEL_OBJ_RESTORE, 0, 0, 3, 5 } } },
        { "32001 bytes keep nothing", 32001, false, true, 0, {} },
        { "the library is gone", 0, true, false, 0, {} },
    };
    // Each row inits a stage, makes an object, presses it three times, saves, clears the count,
    // restores and releases; only the restore's calls and their effects are checked.
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(send_state(kModInit), 0);
        if (row.library_gone)
            std::filesystem::copy_file(
                fixture, gone, std::filesystem::copy_options::overwrite_existing);
        ASSERT_GT(create("Draw", 1, "Gauge", row.library_gone ? gone : std::string()), 0);
        *clicks = 0;
        *save_size = row.save_size;
        for (int i = 0; i < 3; ++i)
            (void)ext_dll_call_by_id(object_id(), STORVEL_OBJ_MOUSE_DOWN, 1, 1);
        // The copy is loaded as its own image with its own counters, so presses sent to it never
        // move the fixture's count.
        EXPECT_EQ(*clicks, row.library_gone ? 0 : 3); // the copy counts its own
        ASSERT_EQ(send_state(kModSave), 0);
        *clicks = 0; // as a fresh run's library starts
        if (row.library_gone)
            std::filesystem::remove(gone);
        taken();
        ASSERT_EQ(send_state(kModRestore), 0);
        Calls calls = taken();
        if (!row.library_gone) {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.front()[0], STORVEL_OBJ_DELETED) << "the live object ends first";
            calls.erase(calls.begin());
        }
        // A 32000-byte block still gets its restore call while the count stays 0; at 32001 bytes
        // the object comes back with no restore call at all.
        EXPECT_EQ(calls, row.restore_calls);
        EXPECT_EQ(*clicks, row.clicks_after);
        EXPECT_EQ(dobj_icon_exists(context(), 20), row.back);
        if (row.back) {
            // The object is whole again: its presses reach the entry with its text and data.
            (void)ext_dll_call_by_id(object_id(), STORVEL_OBJ_MOUSE_DOWN, 1, 1);
            EXPECT_EQ(taken(), (Calls { { STORVEL_OBJ_MOUSE_DOWN, 1, 1, 3, 5 } }));
            EXPECT_EQ(*clicks, row.clicks_after + 1);
        }
        // Releasing ends the row's object, and taken() drops its notes so the next row starts
        // empty.
        send_state(kModRelease);
        taken();
    }
    *save_size = 0;
}

TEST_F(ExtObjectTest, SpritePointerAndPalette)
{
    // A display record with room for the header, 8 more bytes and the icon's tail, spanning 0..10
    // on each side; it is made as a kind-10 object of the "Code" icon.
    std::vector<uint8_t> record
        = disptest::make_record(kDobjHeaderSize + 8, 0, 0, Rect { 0, 0, 10, 10 });
    record.resize(record.size() + kIconTailSize);
    IconId code = piece_icon("Code");
    uint32_t sprite = dobj_create_for_icon(record.data(), 10, code, 0, 0, 0);
    ASSERT_NE(sprite, 0u);
    int marker = 0;
    plat::LResult result = 7;
    // The wparam carries the pointer and the lparam an icon number; the pointer is kept with that
    // icon's sprite, and ext_sprite_pointer gives it back.
    EXPECT_TRUE(extapi_filter_message({}, STORVEL_MSG_SPRITE_POINTER,
        reinterpret_cast<plat::WParam>(&marker), plat::LParam(node_icon_number(code)), result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ext_sprite_pointer(sprite), &marker);
    EXPECT_TRUE(extapi_filter_message(
        {}, STORVEL_MSG_SPRITE_POINTER, reinterpret_cast<plat::WParam>(&marker), 1, result));
    // The same pointer sent with icon number 1 is refused with -1.
    EXPECT_EQ(result, -1);

    plat::GdiObject palette;
    // The set answers 1, and the get then returns the id of the current palette, which is now the
    // palette made here.
    ASSERT_NE(pal_from_colors({}, 1, &palette), 0u);
    EXPECT_EQ(send(STORVEL_MSG_SET_PALETTE, palette.id,
                  reinterpret_cast<const void*>(uintptr_t(kPalFlagNoStatic | 2))),
        1);
    EXPECT_EQ(send(STORVEL_MSG_GET_PALETTE, 0, nullptr), plat::LResult(pal_current().id));
    EXPECT_EQ(pal_current(), palette);
    // A set with no palette answers 0; the piece message answers 0 and makes the piece's palette
    // current.
    EXPECT_EQ(send(STORVEL_MSG_SET_PALETTE, 0, nullptr), 0);
    EXPECT_EQ(send(STORVEL_MSG_PIECE_PALETTE, 0, nullptr), 0);
    EXPECT_TRUE(pal_current_is_piece());
}

} // namespace
} // namespace iconstest
