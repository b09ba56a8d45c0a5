// The authoring functions: where an icon or response is posted (GetPostPoint, GetPostSize) by
// icon kind and response class, the status the pasting functions clear, the icon-property
// functions on icons that are not Sprite icons, and the functions that change nothing here.
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/fn/fn_eval.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/icons/icons.h"
#include "runtime/ui/windows/bitmap_res.h"
#include "tests/icons/icons_fixture.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace iconstest {
namespace {

// "Pic" and "Spr" hold two u16 values in properties 5 and 75, while "Short" holds one, too few to
// read a pair. Interaction "Q" gives one child of each response class. "Framed" and "Odd" differ
// in what the Interaction itself carries.
constexpr const char* kPiece = R"(kind PCRS
icon map "Top" {
    icon display "Pic" {
        prop 5 u16 40 30
        prop 75 u16 200 100
    }
    icon display "Bare"
    icon display "Short" {
        prop 5 u16 40
        prop 75 u16 200
    }
    icon interaction "Q" {
        icon calc "Answer" response text
        icon calc "Spot" response hot-spot {
            area 100 120 200 160
        }
        icon calc "Aim" response target {
            area 5 6 25 36
        }
        icon calc "Press" response button {
            area 10 20 70 45
        }
        icon calc "Clock" response time {
            prop 7 u16 300 200
        }
        icon calc "Key" response key
    }
    icon interaction "Framed" {
        entry rect 10 20 110 40
        icon calc "Typed" response text
    }
    icon interaction "Odd" {
        prop 13 u16 10 20
        icon calc "Cut" response text
    }
    icon movie "Film" {
        prop 28 u16 4098 0 0 0 0 0 0 0 64 48
        prop 33 u16 0 0 0 0 80 60
    }
    icon movie "Outside" {
        prop 33 u16 0 0 0 0 80 60
    }
    icon sprite "Spr" {
        prop 5 u16 7 8
        prop 75 u16 9 10
    }
    icon map "Group" {
        icon calc "Loose"
    }
    icon calc "Go"
}
)";

// Catalogue indexes of the system functions used by name; the call helper adds kSysFnFirstId to
// each.
enum : int {
    kSetIconProperty = 203,
    kGetIconProperty = 204,
    kPasteModel = 244,
    kGetCalc = 256,
    kImportMedia = 258,
    kGetPostPoint = 314,
    kGetPostSize = 316,
};

using XY = std::optional<std::pair<int32_t, int32_t>>;

class AuthorFunctionsTest : public IconsTest {
protected:
    void SetUp() override
    {
        IconsTest::SetUp();
        // The symbol dictionary, list tables and function and variable tables are built before
        // calculations are bound and the piece opens. TearDown releases them after IconsTest's own
        // teardown.
        ASSERT_EQ(symdict_create(), 0);
        ASSERT_TRUE(list_tables_init());
        ASSERT_TRUE(sysfn_build_table());
        sysvar_build_table();
        icons_bind_calculations();
        ASSERT_EQ(open_piece_file(kPiece), 0);
        context_ = piece_icon("Go");
    }
    void TearDown() override
    {
        // Clears any evaluation error a test left behind, so the next test's eval_error checks
        // start from 0.
        eval_set_error(0);
        IconsTest::TearDown();
        sysfn_reset();
        sysvar_reset_table();
        list_tables_free();
        symdict_release();
    }

    static ScriptValue symbol(const char* name)
    {
        ScriptValue v;
        val_set_symbol(symdict_intern(name, 0), v);
        return v;
    }
    static ScriptValue integer(int32_t n)
    {
        ScriptValue v;
        val_set_integer(n, v);
        return v;
    }
    // The call as the interpreter makes it; the result is the caller's.
    ScriptValue call(int index, std::vector<ScriptValue> args)
    {
        // The result is initialised before the call and handed back to the caller, who must free
        // it.
        ScriptValue result;
        val_init(result);
        // sysfn_invoke itself must always answer 0; what the function answered is only in the
        // result.
        EXPECT_EQ(
            sysfn_invoke(context_, kSysFnFirstId + index, int(args.size()), args.data(), result),
            0);
        return result;
    }
    XY post(int index, const char* title, const char* kind)
    {
        // A null title stands for an icon the piece does not hold, passed as an id that matches
        // none of its icons.
        IconId icon = title ? piece_icon(title) : IconId(0x7FFF1234);
        ScriptValue result = call(index, { integer(int32_t(icon)), symbol(kind) });
        XY out;
        int32_t x = 0, y = 0;
        // A result of type 0 is the empty value, meaning no place. Anything else must read as a
        // point list, whose two numbers become the pair.
        if (val_type(result) != 0) {
            EXPECT_EQ(list_point_get(result, &x, &y), 0);
            out = std::make_pair(x, y);
        }
        val_free(result);
        return out;
    }
    int32_t io_status()
    {
        ScriptValue v;
        val_init(v);
        (void)calc_hooks().var_get(context_, kVarIoStatus, 0, v);
        int32_t status = val_integer(v);
        val_free(v);
        return status;
    }
    void set_io_status(int32_t status)
    {
        (void)calc_hooks().var_set(context_, kVarIoStatus, 0, integer(status));
        // Reads the status back, so a hook that ignored the set fails here rather than later in a
        // row.
        ASSERT_EQ(io_status(), status);
    }

    IconId context_ = 0;
};

TEST_F(AuthorFunctionsTest, PostedPlacesBySizeKindAndResponseClass)
{
    // Clock's point is its property 7 pair less the offsets of glyph 51. The assert keeps the row
    // from passing on the raw 300, 200 when both offsets are 0.
    int32_t clock_x = 300 - glyph_offset_x(51), clock_y = 200 - glyph_offset_y(51);
    ASSERT_NE(std::make_pair(clock_x, clock_y), std::make_pair(300, 200));
    using P = std::pair<int32_t, int32_t>;
    struct Row {
        const char* title; // null: no such icon
        const char* kind;
        XY point;
        XY size;
    };
    // Places come from areas as left, top and right minus left, bottom minus top. Spot's area 100
    // 120 200 160 gives point 100, 120 and size 100 by 40. Framed's entry rect 10 20 110 40 gives
    // 10, 20 and 100 by 20. "Answer", with no entry rect, gets 150, 150 and 170 by 18.
    const Row kRows[] = {
        { "Pic", "display", P { 40, 30 }, P { 200, 100 } },
        { "Pic", "DISPLAY", P { 40, 30 }, P { 200, 100 } }, // symbols ignore case
        { "Pic", "response", {}, {} }, // not a response
        { "Pic", "elsewhere", {}, {} },
        { "Bare", "display", {}, {} },
        { "Short", "display", {}, {} }, // properties shorter than read
        { "Spr", "display", P { 7, 8 }, P { 9, 10 } },
        { "Film", "display", {}, P { 64, 48 } }, // the stored movie's size comes first
        { "Outside", "display", {}, P { 80, 60 } },
        { "Group", "display", {}, {} },
        { "Go", "display", {}, {} },
        { nullptr, "display", {}, {} },
        { "Answer", "response", P { 150, 150 }, P { 170, 18 } },
        { "Answer", "display", {}, {} },
        { "Answer", "elsewhere", {}, {} },
        { "Typed", "response", P { 10, 20 }, P { 100, 20 } },
        { "Cut", "response", {}, {} },
        { "Spot", "response", P { 100, 120 }, P { 100, 40 } },
        { "Aim", "response", P { 5, 6 }, P { 20, 30 } },
        { "Press", "response", P { 10, 20 }, P { 60, 25 } },
        { "Clock", "response", P { clock_x, clock_y }, {} },
        { "Key", "response", {}, {} },
        { "Loose", "response", {}, {} }, // its parent is no Interaction
        { nullptr, "response", {}, {} },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.title ? row.title : "(invalid)") + " " + row.kind);
        EXPECT_EQ(post(kGetPostPoint, row.title, row.kind), row.point);
        EXPECT_EQ(post(kGetPostSize, row.title, row.kind), row.size);
    }
    // None of the rows, including those that answer nothing, leaves an evaluation error.
    EXPECT_EQ(eval_error(), 0);
}

TEST_F(AuthorFunctionsTest, PastingClearsTheStatusAndTheRestChangesNothing)
{
    ScriptValue text;
    val_set_constant(text, "x", 1);
    ScriptValue any = integer(5), icon = integer(int32_t(piece_icon("Pic"))),
                kind = symbol("display");
    // PasteModel takes only a text and ImportMedia an icon and a text. Both answer 0 and bring the
    // status from 7 back to 0.
    for (int index : { kPasteModel, kImportMedia }) {
        set_io_status(7);
        ScriptValue result
            = index == kPasteModel ? call(index, { text }) : call(index, { icon, text });
        EXPECT_EQ(val_integer(result), 0);
        EXPECT_EQ(io_status(), 0) << index;
    }
    struct Row {
        int index;
        std::vector<ScriptValue> args;
        int type; // of the result: integer 0, the empty value, or the empty string
    };
    // Each of these functions answers without effect: integer results must be 0, strings empty.
    // Type 0 is the empty value. Rows with the unheld id 0x7FFF1234 show a missing icon changes
    // nothing either.
    const Row kRows[] = {
        { 245, { text }, 0 }, // GetVariable
        { 246, { any, text }, kValInteger }, // SetVariable
        { 247, { text }, 0 }, // GetInitialValue
        { 248, { any, text }, kValInteger }, // SetInitialValue
        { 249, { icon, text }, kValInteger }, // SetIconTitle
        { 250, {}, kValInteger }, // SelectIcon
        { 251, {}, kValInteger }, // CutIcons
        { 252, {}, kValInteger }, // CopyIcons
        { 253, {}, kValInteger }, // PasteIcons
        { 254, {}, kValInteger }, // ClearIcons
        { 255, { icon, kind }, kValInteger }, // SetPasteHand
        { kGetCalc, { icon }, kValString },
        { 257, { icon, text }, kValInteger }, // SetCalc
        { 259, { icon, icon }, kValInteger }, // SetEmpty
        { 315, { icon, kind, any }, kValInteger }, // SetPostPoint
        { 317, { icon, kind, any }, kValInteger }, // SetPostSize
        { 324, { text, any, text }, kValInteger }, // NewVariable
        { 325, { kind }, 0 }, // GetFileProperty
        { 326, { kind, any }, kValInteger }, // SetFileProperty
        { 327, {}, kValInteger }, // SaveFile
        { kSetIconProperty, { icon, kind, any }, kValInteger },
        { kGetIconProperty, { icon, kind }, 0 },
        { kSetIconProperty, { integer(0x7FFF1234), kind, any }, kValInteger },
        { kGetIconProperty, { integer(0x7FFF1234), kind }, 0 },
    };
    // Set once before the table; every row then checks the status still reads 7, so none of these
    // functions clears it.
    set_io_status(7);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.index);
        ScriptValue result = call(row.index, row.args);
        EXPECT_EQ(val_type(result), row.type);
        if (row.type == kValInteger) {
            EXPECT_EQ(val_integer(result), 0);
        }
        if (row.type == kValString) {
            // ArgText gives the string result as text; GetCalc must answer the empty string.
            ArgText got(result);
            EXPECT_STREQ(got.c_str(), "");
        }
        val_free(result);
        EXPECT_EQ(eval_error(), 0);
        EXPECT_EQ(io_status(), 7);
    }
}

TEST_F(AuthorFunctionsTest, IconPropertiesNeedTheirWholeCallAndASpriteIcon)
{
    // A calculation always passes SetIconProperty's three arguments; the handler itself
    // refuses fewer.
    SysFnHandler set = sysfn_desc(kSysFnFirstId + kSetIconProperty).handler;
    ASSERT_NE(set, nullptr);
    ScriptValue args[3] = { integer(int32_t(piece_icon("Spr"))), symbol("speed"), integer(3) };
    ScriptValue result;
    set(2, args, result);
    EXPECT_EQ(val_integer(result), 0);
    EXPECT_EQ(eval_error(), 0);
    // A Sprite icon whose asset cannot be made (no plug-in provides its type) answers 0 and
    // the run goes on; getting answers the empty value.
    set(3, args, result);
    EXPECT_EQ(val_type(result), kValInteger);
    EXPECT_EQ(val_integer(result), 0);
    EXPECT_EQ(eval_error(), 0);
    // One past SetIconProperty in the catalogue is GetIconProperty (204).
    SysFnHandler get = sysfn_desc(kSysFnFirstId + kSetIconProperty + 1).handler;
    ASSERT_NE(get, nullptr);
    get(2, args, result);
    EXPECT_TRUE(val_is_empty_string(result));
    EXPECT_EQ(eval_error(), 0);
}

} // namespace
} // namespace iconstest
