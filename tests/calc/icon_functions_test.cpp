// The icon functions over a piece's tree: child lists of a Framework, a Decision's paths, kinds,
// titles, and IconID with the status it reports.
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_eval.h"
#include "runtime/calc/fn/fn_icon.h"
#include "runtime/calc/values/list_table.h"
#include "tests/calc/interp_fixture.h"
#include "tests/runtime/node_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Frame's children sit in three lists: Entry in list 3, Exit1 and Exit2 in list 4, Page1 and Page2
// in none. In the rows below, a list argument of 1 reaches Entry, 2 reaches the exits, and no
// argument reaches the pages. Twin and twin differ only in case, so IconID finds both for "Twin".
constexpr const char* kTree = R"(kind PCRS
var x 0
var y 0
icon map "Top" {
    icon framework "Frame" {
        icon calc "Entry" list 3
        icon calc "Page1"
        icon calc "Page2"
        icon calc "Exit1" list 4
        icon calc "Exit2" list 4
    }
    icon decision "Pick" {
        icon calc "P1"
        icon map "P2" {
            icon calc "Deep"
        }
    }
    icon interaction "Ask"
    icon calc "Leaf" {
        calc "x := 1\r\ny := 2"
    }
    icon calc "Twin"
    icon calc "twin"
}
)";

// SetUp builds the symbol dictionary, list tables and function table before the hooks and the
// piece that use them; TearDown undoes them in reverse order.
class IconFunctionsTest : public nodetest::NodeTest {
protected:
    void SetUp() override
    {
        NodeTest::SetUp();
        ASSERT_EQ(symdict_create(), 0);
        ASSERT_TRUE(list_tables_init());
        ASSERT_TRUE(sysfn_build_table());
        // hooks_ is a member, so the address handed to calc_set_hooks stays valid for the whole
        // test.
        hooks_ = calctest::table_hooks();
        calc_set_hooks(&hooks_);
        ASSERT_EQ(open_piece(1, kTree), 0);
    }
    void TearDown() override
    {
        calctest::variables().clear();
        calc_set_hooks(nullptr);
        sysfn_reset();
        list_tables_free();
        symdict_release();
        NodeTest::TearDown();
    }
    // The function of that index called from the icon "Leaf"; the result as text.
    std::string call(int index, std::vector<ScriptValue> args)
    {
        ScriptValue result;
        val_init(result);
        // The call runs as if from the icon "Leaf". The arguments are freed afterwards, so each
        // row's values are used only once.
        int error = sysfn_invoke(
            titled(1, "Leaf"), kSysFnFirstId + index, int(args.size()), args.data(), result);
        for (ScriptValue& v : args)
            val_free(v);
        // An error shows as "error N", a string in quotes, anything else as its integer; string
        // data is locked only while it is copied.
        std::string text = error ? "error " + std::to_string(error)
            : val_type(result) == kValString
            ? std::string("\"") + var_lock_value_data(result) + "\""
            : std::to_string(val_integer(result));
        if (val_type(result) == kValString)
            var_unlock_value_data(result);
        val_free(result);
        return text;
    }
    static ScriptValue n(int32_t x)
    {
        ScriptValue v;
        val_set_integer(x, v);
        return v;
    }
    // An icon is passed as its id in an integer value.
    static ScriptValue icon(const char* title) { return n(int32_t(titled(1, title))); }
    static ScriptValue text(const char* s)
    {
        ScriptValue v;
        val_init(v);
        val_set_string(v, s);
        return v;
    }
    static std::string id(const char* title) { return std::to_string(titled(1, title)); }
    static int32_t status() { return val_integer(calctest::variables().values[kVarEvalStatus]); }
    CalcHooks hooks_ {};
};

// Indices into the function table, offset from kSysFnFirstId in call().
enum : int {
    kIconTitle = 50,
    kIconNext = 148,
    kIconPrev = 149,
    kIconNumChildren = 150,
    kIconFirstChild = 151,
    kIconLastChild = 152,
    kIconParent = 153,
    kChildIdToNum = 154,
    kChildNumToId = 155,
    kIconTypeName = 156,
    kIconType = 172,
    kIconId = 261,
};

TEST_F(IconFunctionsTest, TheTreeByListsAndPositions)
{
    struct Row {
        int index;
        std::vector<ScriptValue> args;
        std::string expected;
    };
    std::vector<Row> rows;
    rows.push_back({ kIconLastChild, { icon("Leaf") }, "0" }); // no children
    rows.push_back({ kIconLastChild, { icon("Frame") }, id("Page2") });
    rows.push_back({ kIconLastChild, { icon("Frame"), n(2) }, id("Exit2") });
    rows.push_back({ kIconFirstChild, { icon("Frame"), n(1) }, id("Entry") });
    rows.push_back({ kIconFirstChild, { icon("Frame"), n(3) }, "0" }); // no such list
    rows.push_back({ kIconNumChildren, { icon("Frame"), n(2) }, "2" });
    rows.push_back({ kIconNumChildren, { icon("Pick"), n(1) }, "0" }); // list 3 off a Framework
    // Path positions count from 1, so position 0 names no icon.
    rows.push_back({ kChildNumToId, { icon("Pick"), n(0) }, "0" });
    rows.push_back({ kChildNumToId, { icon("Pick"), n(2) }, id("P2") });
    rows.push_back({ kChildNumToId, { icon("Frame"), n(2), n(2) }, id("Exit2") });
    // Deep is not a direct child of Pick; the answer 2 is the position of P2, the path that
    // contains it.
    rows.push_back({ kChildIdToNum, { icon("Pick"), icon("Deep") }, "2" }); // the path holding it
    rows.push_back({ kChildIdToNum, { icon("Frame"), icon("Exit1") }, "0" }); // not in list 2
    rows.push_back({ kChildIdToNum, { icon("Frame"), icon("Exit1"), n(2) }, "1" });
    rows.push_back({ kIconPrev, { icon("Page2") }, id("Page1") });
    // Page2 is last among Frame's children in no list, so no Next is found even though Exit1
    // follows it in the tree.
    rows.push_back({ kIconNext, { icon("Page2") }, "0" });
    rows.push_back({ kIconParent, { icon("Deep") }, id("P2") });
    rows.push_back({ kIconParent, { n(0) }, "0" });
    rows.push_back({ kIconType, { icon("Ask") }, "4" });
    rows.push_back({ kIconType, { n(0) }, "0" });
    // 15 has a name and 16 gives an empty string, the answer for a kind with no name.
    rows.push_back({ kIconTypeName, { n(15) }, "\"Guidepack\"" });
    rows.push_back({ kIconTypeName, { n(16) }, "\"\"" });
    rows.push_back({ kIconTitle, { icon("Leaf") }, "\"Leaf\"" });
    rows.push_back({ kIconTitle, { icon("Top") }, "\"\"" }); // nodes up to 6 show none
    // The args are moved into call(), which frees them.
    for (Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.index) + " -> " + row.expected);
        EXPECT_EQ(call(row.index, std::move(row.args)), row.expected);
    }
}

// A number or a title of the current file; the status says why none was found.
TEST_F(IconFunctionsTest, IconIdReportsItsStatus)
{
    // Status 23 is returned for an empty or unknown title, 26 for a title shared by Twin and twin,
    // and 28 for a reserved title.
    static const struct {
        const char* title;
        const char* found;
        int32_t status;
    } kRows[] = {
        { "leaf", "Leaf", 0 }, // ignoring case
        { "", nullptr, 23 },
        { "Nowhere", nullptr, 23 },
        { "Twin", nullptr, 26 },
        { "Untitled", nullptr, 28 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(call(kIconId, { text(row.title) }), row.found ? id(row.found) : "0");
        EXPECT_EQ(status(), row.status);
    }
    // The low 16 bits of Deep's id, which is its node number alone, are enough to find the full
    // id; 30000 matches no node and gives status 23 like an unknown title.
    EXPECT_EQ(call(kIconId, { n(int32_t(titled(1, "Deep") & 0xFFFF)) }), id("Deep"));
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(call(kIconId, { n(30000) }), "0");
    EXPECT_EQ(status(), 23);
}

// CalcText's source: the names as they are now, each CR LF one CR.
TEST_F(IconFunctionsTest, CalcTextIsTheSourceWithSingleReturns)
{
    // The text comes back as a MemHandle that the caller frees; Twin has no calculation, so no
    // handle is returned.
    MemHandle text = sys_calc_text(titled(1, "Leaf"));
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(static_cast<const char*>(mem_address(text))),
        "DeletedVariable := 1\rDeletedVariable := 2");
    mem_free(text);
    EXPECT_FALSE(sys_calc_text(titled(1, "Twin")));
}

} // namespace
