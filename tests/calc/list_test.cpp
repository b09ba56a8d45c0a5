/*
 * Tests script list values: their text forms, the fixed rect and point kinds, refusal of cycles
 * and over-deep nesting, sorting and sorted search, property lists by key, change signals to
 * holding variables, reuse of freed slots, save and restore, damaged saved blocks and holder
 * records. The ListTest fixture's make builds each list and records it in owned_, and TearDown
 * frees every recorded list before the base fixture tears down. Restores run between
 * list_restore_begin and list_restore_end, and the old ids are mapped to new ones and written back
 * into the values by the test.
 */
#include "tests/calc/assembler.h"
#include "tests/calc/calc_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace calctest;

namespace {

// Builds the value in a local and returns it, so table rows and calls can create values inline.
ScriptValue integer(int32_t x)
{
    ScriptValue v;
    val_set_integer(x, v);
    return v;
}

ScriptValue text(const char* s)
{
    ScriptValue v;
    val_set_string(v, s);
    return v;
}

// The interned symbol is looked up without regard to case, as PropertyListsByKey shows with "b"
// and "B".
ScriptValue symbol(const char* name)
{
    ScriptValue v;
    val_set_symbol(symdict_intern(name, 1), v);
    return v;
}

// Variable 8 with icon 2 packs to 0x00080002; a variable above 0xFFFF loses its high bits in the
// shift.
std::vector<uint32_t> s_signals; // variable << 16 | icon
// Installed as the trig_mark_variable hook; appending in call order lets tests compare the exact
// sequence of signals.
void record_signal(uint32_t variable, uint16_t icon) { s_signals.push_back(variable << 16 | icon); }

} // namespace

class ListTest : public CalcTest {
protected:
    void TearDown() override
    {
        // Only lists recorded by make are freed here; values built in other ways are freed by the
        // tests themselves or not at all.
        for (ScriptValue& v : owned_)
            val_free(v);
        CalcTest::TearDown();
    }
    // A new list of the kind holding the values (kept until the test ends).
    ScriptValue make(int kind, std::initializer_list<ScriptValue> values = {})
    {
        ScriptValue v;
        val_init(v);
        // The second argument is 0 here, unlike the 2 used in AFreedSlotIsToldFromItsNewObject.
        EXPECT_TRUE(list_new(kind, 0, v));
        for (ScriptValue x : values) {
            EXPECT_EQ(list_append(v, x), 0);
            // Each passed value is freed right after it is appended, so callers may pass
            // temporaries without leaking them.
            val_free(x);
        }
        // The returned copy names the same list that TearDown frees, so a test must not free it
        // unless it also clears owned_.
        owned_.push_back(v);
        return v;
    }
    std::vector<ScriptValue> owned_;
};

TEST_F(ListTest, TextForms)
{
    ScriptValue props = make(kValPropList);
    // The "l:" prefix marks a list, and an empty property list prints as "[:]".
    EXPECT_EQ(describe(props), "l:[:]");
    ScriptValue key = symbol("x"), value = text("a\"b\tc\\");
    ASSERT_EQ(list_prop_add(props, key, value), 0);
    // describe shows the string's quote, tab and backslash as they are, while list_to_text with
    // these flags escapes all three.
    EXPECT_EQ(describe(props), "l:[#x:\"a\"b\tc\\\"]");
    MemHandle escaped = list_to_text(props, 1, 0, 1);
    EXPECT_STREQ(static_cast<const char*>(mem_address(escaped)), "[#x:\"a\\\"b\\tc\\\\\"]");
    mem_free(escaped);
    val_free(value);
    ScriptValue linear = make(kValLinearList, { integer(1), symbol("b"), text("s") });
    EXPECT_EQ(describe(linear), "l:[1, #b, \"s\"]");
    // A new point already holds its two coordinates, both 0.
    ScriptValue point = make(kValPoint);
    EXPECT_EQ(describe(point), "l:point(0, 0)");
}

TEST_F(ListTest, FixedListsRefuseGrowth)
{
    ScriptValue rect = make(kValRect);
    ScriptValue one = integer(1);
    // A rect always holds exactly four elements, so every change of length is refused.
    EXPECT_EQ(list_count(rect), 4);
    EXPECT_EQ(list_append(rect, one), kValErrBadList);
    EXPECT_EQ(list_insert_at(rect, 1, one), kValErrBadList);
    EXPECT_EQ(list_delete_at(rect, 1), kValErrBadList);
    // Index 5 is past the four fields, so this is refused like growth; index 3 below lies inside
    // and is accepted.
    EXPECT_EQ(list_set_at(rect, 5, one), kValErrBadList);
    ASSERT_EQ(list_set_at(rect, 3, text("640")), 0);
    // The text "640" is stored as the number 640, which is why the integer search on the next line
    // finds it at 3.
    EXPECT_EQ(describe(rect), "l:rect(0, 0, 640, 0)");
    EXPECT_EQ(list_find_value(rect, integer(640), 0), 3);
}

TEST_F(ListTest, CyclesAndDeepNestingAreRefused)
{
    ScriptValue outer = make(kValLinearList);
    ScriptValue inner = make(kValLinearList);
    // From here on outer contains inner, which gives the second refusal in the loop its cycle.
    ASSERT_EQ(list_append(outer, inner), 0);
    // Each row is one way of storing an element, so every refusal is checked for append, set and
    // insert alike.
    static const struct {
        const char* name;
        int (*store)(const ScriptValue& into, const ScriptValue& x);
    } kStores[] = {
        { "append", [](const ScriptValue& l, const ScriptValue& x) { return list_append(l, x); } },
        { "set", [](const ScriptValue& l, const ScriptValue& x) { return list_set_at(l, 1, x); } },
        { "insert",
            [](const ScriptValue& l, const ScriptValue& x) { return list_insert_at(l, 1, x); } },
    };
    for (const auto& row : kStores) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.store(outer, outer), kValErrBadList); // into itself
        // Storing outer inside inner would make outer contain itself through inner.
        EXPECT_EQ(row.store(inner, outer), kValErrBadList); // into a list it contains
    }
    ScriptValue props = make(kValPropList);
    ASSERT_EQ(list_prop_add(props, symbol("k"), outer), 0);
    // inner is a linear list, so a property store is refused whatever the value.
    EXPECT_EQ(list_prop_set(inner, symbol("k"), props), kValErrBadList); // not a property list
    ScriptValue inner_props = make(kValPropList);
    ASSERT_EQ(list_append(inner, inner_props), 0);
    // props holds outer, which holds inner, which holds inner_props; storing props in inner_props
    // would close that loop.
    EXPECT_EQ(list_prop_set(inner_props, symbol("k"), props), kValErrBadList);
    // Only the empty property list appended above shows, proving none of the refused stores
    // landed.
    EXPECT_EQ(describe(outer), "l:[[[:]]]");

    // A chain of lists may not pass the nesting limit, whichever end it grows at.
    ScriptValue top = make(kValLinearList), bottom = top;
    int stored = 0;
    // Each pass hangs a new list under the deepest one and stops at the first refusal, so stored
    // below 40 shows the limit lies under 40.
    for (int i = 0; i < 40; ++i) {
        ScriptValue next = make(kValLinearList);
        if (list_append(bottom, next) != 0)
            break;
        bottom = next;
        ++stored;
    }
    EXPECT_LT(stored, 40);
    ScriptValue chain = make(kValLinearList);
    // top is already as deep as allowed, so placing it under one more list passes the limit from
    // the other end.
    EXPECT_EQ(list_append(chain, top), kValErrBadList);
}

TEST_F(ListTest, SortOrderAndSearch)
{
    ScriptValue numbers = make(kValLinearList, { integer(10), integer(9) });
    // Order 1 sorts ascending and order 2 descending, as the results here show.
    ASSERT_EQ(list_sort(numbers, 1), 0);
    EXPECT_EQ(describe(numbers), "l:[9, 10]");
    ScriptValue texts = make(kValLinearList, { text("9"), text("10") });
    ASSERT_EQ(list_sort(texts, 1), 0);
    // Texts compare as text, so "10" comes before "9".
    EXPECT_EQ(describe(texts), "l:[\"10\", \"9\"]");

    ScriptValue sorted = make(kValLinearList, { integer(5), integer(1), integer(3), integer(3) });
    ASSERT_EQ(list_sort(sorted, 2), 0);
    EXPECT_EQ(describe(sorted), "l:[5, 3, 3, 1]");
    // In the descending list [5, 3, 3, 1] the 4 goes after 5, so list_add returns position 2 and
    // the list becomes [5, 4, 3, 3, 1].
    EXPECT_EQ(list_add(sorted, integer(4)), 2); // keeps the order
    EXPECT_EQ(list_sort_order(sorted), 2);
    // After the add the two 3s sit at positions 3 and 4.
    EXPECT_EQ(list_find_value(sorted, integer(3), 0), 3); // the first of the equal ones
    // The text "5" matches the integer 5 at position 1.
    EXPECT_EQ(list_find_value(sorted, text("5"), 0), 1);
    EXPECT_EQ(list_find_value(sorted, integer(2), 0), 0);
    ScriptValue real;
    val_set_real(1.0, real);
    // The real 1.0 matches the integer 1, now at position 5.
    EXPECT_EQ(list_find_value(sorted, real, 0), 5);
    // Every other change forgets the order.
    static const struct {
        const char* name;
        int (*change)(const ScriptValue& l);
    } kChanges[] = {
        { "append", [](const ScriptValue& l) { return list_append(l, integer(0)); } },
        { "set", [](const ScriptValue& l) { return list_set_at(l, 1, integer(99)); } },
        { "insert", [](const ScriptValue& l) { return list_insert_at(l, 1, integer(9)); } },
    };
    // Each row sorts again first, so every change starts from a list that has an order.
    for (const auto& row : kChanges) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(list_sort(sorted, 1), 0);
        ASSERT_EQ(row.change(sorted), 0);
        EXPECT_EQ(list_sort_order(sorted), 0);
    }
    ScriptValue empty = make(kValLinearList);
    // An empty list with no order takes the value at position 1.
    EXPECT_EQ(list_add(empty, integer(3)), 1);
}

TEST_F(ListTest, PropertyListsByKey)
{
    ScriptValue props = make(kValPropList);
    ASSERT_EQ(list_prop_set(props, symbol("b"), integer(2)), 0); // appended
    ASSERT_EQ(list_prop_set(props, symbol("a"), integer(1)), 0);
    // "B" finds the pair under "b", so its value becomes 3 in place and the key keeps its first
    // spelling.
    ASSERT_EQ(list_prop_set(props, symbol("B"), integer(3)), 0); // symbols ignore case
    EXPECT_EQ(describe(props), "l:[#b:3, #a:1]");
    ScriptValue out;
    EXPECT_EQ(list_prop_get(props, symbol("a"), out), 0);
    EXPECT_EQ(describe(out), "i:1");
    EXPECT_EQ(list_prop_get(props, symbol("zz"), out), kValErrBadList);
    // A property list sorts by key, so #a moves before #b.
    ASSERT_EQ(list_sort(props, 1), 0);
    EXPECT_EQ(describe(props), "l:[#a:1, #b:3]");
    // Value 3 belongs to the pair at position 2 after the sort.
    EXPECT_EQ(list_find_value(props, integer(3), 1), 2);
    // Deleting at an index removes the whole pair, key and value together.
    ASSERT_EQ(list_delete_at(props, 1), 0);
    EXPECT_EQ(describe(props), "l:[#b:3]");
}

TEST_F(ListTest, ChangesSignalEveryHoldingVariable)
{
    static constexpr CalcTrigHooks kTrig { .trig_mark_variable = record_signal };
    hook_install(&kTrig);
    s_signals.clear();
    ScriptValue outer = make(kValLinearList);
    ScriptValue inner = make(kValLinearList);
    ASSERT_EQ(list_append(outer, inner), 0);
    // Two holders of outer: variable 7 with icon 0 and variable 8 with icon 2.
    ASSERT_EQ(list_add_var_holder(7, 0, outer), 0);
    ASSERT_EQ(list_add_var_holder(8, 2, outer), 0);
    // Signals raised while setting up are cleared, so only the change below is counted.
    s_signals.clear();
    ASSERT_EQ(list_append(inner, integer(1)), 0);
    // inner has no holder of its own, yet its change signals both holders of outer, in the order
    // they were added.
    EXPECT_EQ(s_signals, (std::vector<uint32_t> { 7u << 16, 8u << 16 | 2 }));
    ASSERT_EQ(list_drop_var_holder(8, 2, outer), 0);
    // A holder already dropped cannot be dropped again.
    EXPECT_EQ(list_drop_var_holder(8, 2, outer), kValErrBadList);
    s_signals.clear();
    ASSERT_EQ(list_delete_at(inner, 1), 0);
    EXPECT_EQ(s_signals, (std::vector<uint32_t> { 7u << 16 }));
}

TEST_F(ListTest, AFreedSlotIsToldFromItsNewObject)
{
    ScriptValue old;
    val_init(old);
    ASSERT_TRUE(list_new(kValLinearList, 2, old));
    // A live list answers with its nonzero id.
    uint32_t id = list_check_value(old);
    EXPECT_NE(id, 0u);
    // The copy keeps the old id after the list is released.
    ScriptValue stale = old;
    EXPECT_EQ(list_release(old), 0u);
    ScriptValue fresh = make(kValLinearList);
    // The new list takes the freed id, yet list_check_value tells the stale copy from it.
    EXPECT_EQ(val_object_id(fresh), id);
    EXPECT_EQ(list_check_value(stale), 0u);
    EXPECT_EQ(list_check_value(fresh), id);
    // Releasing the stale copy does nothing to the new list, which still answers its count below.
    EXPECT_EQ(list_release(stale), kListNotLive);
    EXPECT_EQ(list_count(fresh), 0);
    ScriptValue element;
    EXPECT_EQ(list_get_at(stale, 1, element), kValErrBadList);
}

TEST_F(ListTest, NestedListsSurviveSaveAndRestore)
{
    ScriptValue inner = make(kValPropList);
    ASSERT_EQ(list_prop_add(inner, symbol("k"), text("v")), 0);
    ScriptValue outer = make(kValLinearList, { integer(1) });
    ASSERT_EQ(list_append(outer, inner), 0);
    // Variable 3 holds outer, and outer holds inner, so each list has one holder to save.
    ASSERT_EQ(list_add_var_holder(3, 0, outer), 0);

    uint32_t inner_size = 0, outer_size = 0;
    MemHandle inner_block = list_save_value(inner, &inner_size);
    MemHandle outer_block = list_save_value(outer, &outer_size);
    // inner's holder is outer and outer's is variable 3; each stores two values (inner's key and
    // value, outer's 1 and the inner list), so both sizes match.
    EXPECT_EQ(inner_size, 13u + 8 + 2 * 16); // one holder, one pair
    EXPECT_EQ(outer_size, 13u + 8 + 2 * 16);
    // The bytes are copied before the handles are freed, since restore reads them afterwards.
    std::vector<uint8_t> inner_bytes(static_cast<uint8_t*>(mem_address(inner_block)),
        static_cast<uint8_t*>(mem_address(inner_block)) + inner_size);
    std::vector<uint8_t> outer_bytes(static_cast<uint8_t*>(mem_address(outer_block)),
        static_cast<uint8_t*>(mem_address(outer_block)) + outer_size);
    mem_free(inner_block);
    mem_free(outer_block);
    // The ids are read before the lists are freed below.
    uint32_t outer_id = val_object_id(outer), inner_id = val_object_id(inner);
    // A few unrelated lists take the freed ids' places first.
    for (ScriptValue& v : owned_)
        val_free(v);
    // Cleared so TearDown does not free these lists a second time.
    owned_.clear();
    // These new lists may take the freed ids, so restore has to hand out others.
    for (int i = 0; i < 3; ++i)
        make(kValLinearList);

    ScriptValue restored_outer, restored_inner;
    val_set_object(kValLinearList, outer_id, 0, restored_outer);
    val_set_object(kValPropList, inner_id, 0, restored_inner);
    ScriptValue early = restored_outer;
    // A restore outside list_restore_begin and list_restore_end is refused.
    EXPECT_EQ(list_restore_value(outer_bytes.data(), outer_bytes.size(), early), kValErrNoRestore);
    ASSERT_EQ(list_restore_begin(), 0);
    // outer is restored before inner although it contains it; its reference to inner's old id
    // still resolves through the mapping.
    ASSERT_EQ(list_restore_value(outer_bytes.data(), outer_bytes.size(), restored_outer), 0);
    ASSERT_EQ(list_restore_value(inner_bytes.data(), inner_bytes.size(), restored_inner), 0);
    uint32_t new_outer = list_map_restored_id(outer_id), new_inner = list_map_restored_id(inner_id);
    // The old id is taken by one of the lists made above, so outer gets a new one.
    EXPECT_NE(new_outer, outer_id);
    ASSERT_EQ(list_restore_end(), 0);
    // The restored values still carry the old ids until the mapped ones are written into them.
    val_put_u32(restored_outer, 2, new_outer);
    val_put_u32(restored_inner, 2, new_inner);
    EXPECT_EQ(describe(restored_outer), "l:[1, [#k:\"v\"]]");
    ScriptValue element;
    ASSERT_EQ(list_get_at(restored_outer, 2, element), 0);
    // The element inside outer names inner's new id, showing the nested reference was remapped.
    EXPECT_EQ(val_object_id(element), new_inner);
    EXPECT_TRUE(val_equal(element, restored_inner));
    val_free(element);
    // The outer list keeps its own hold on the inner list, so it still prints whole after this
    // free.
    val_free(restored_inner); // the outer list still holds it
    EXPECT_EQ(describe(restored_outer), "l:[1, [#k:\"v\"]]");
    val_free(restored_outer);
}

TEST_F(ListTest, DamagedSavedBlocksRestoreNothing)
{
    static const struct {
        const char* name;
        int kind;
        const char* hex;
    } kRows[] = {
        { "shorter than the header", kValLinearList, "07 00000000 00000000" },
        { "another kind", kValPropList, "07 00000000 00000000 00000000" },
        { "not a list kind", 4, "04 00000000 00000000 00000000" },
        { "holders not whole records", kValLinearList, "07 04000000 00000000 00000000 01000000" },
        { "holders past the end", kValLinearList, "07 08000000 00000000 00000000" },
        { "elements past the end", kValLinearList,
            "07 00000000 01000000 10000000 0001 0000 0000 0000" },
        { "count and bytes differ", kValLinearList,
            "07 00000000 02000000 10000000 0001 0100 0000 0000 0000 0000 0000 0000" },
        { "values of a pair list missing", kValPropList,
            "08 00000000 01000000 10000000 0001 0100 0000 0000 0000 0000 0000 0000" },
        { "rect with three numbers", kValRect,
            "05 00000000 03000000 0c000000 01000000 02000000 03000000" },
        { "holder of an unknown kind", kValLinearList,
            "07 08000000 00000000 00000000 0300 01000000 0000" },
        { "a handle string", kValLinearList,
            "07 00000000 01000000 10000000 0000 0100 0900 0000 0100 0000 0000 0000" },
        { "inline string without its NUL", kValLinearList,
            "07 00000000 01000000 10000000 0000 0000 0900 0000 6161 6161 6161 6161" },
        { "inline string of a wrong length", kValLinearList,
            "07 00000000 01000000 10000000 0000 0000 0500 0000 6100 0000 0000 0000" },
        { "an object of id 0", kValLinearList,
            "07 00000000 01000000 10000000 0007 0000 0000 0000 0000 0000 0000 0000" },
        { "a first byte not 0", kValLinearList,
            "07 00000000 01000000 10000000 0101 0100 0000 0000 0000 0000 0000 0000" },
        { "a type past the lists", kValLinearList,
            "07 00000000 01000000 10000000 000a 0100 0000 0000 0000 0000 0000 0000" },
    };
    // One begin covers every row; each row is expected to fail without adding a mapping.
    ASSERT_EQ(list_restore_begin(), 0);
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> block = hex_bytes(row.hex);
        ScriptValue v;
        // Each row restores into id 77 of the row's kind, so a block of another kind counts as
        // damage too.
        val_set_object(row.kind, 77, 0, v);
        EXPECT_EQ(list_restore_value(block.data(), block.size(), v), kValErrBadList);
        // A failed restore maps nothing, so 77 still maps to itself.
        EXPECT_EQ(list_map_restored_id(77), 77u);
    }
    // A sound one of each form, for contrast.
    std::vector<uint8_t> good
        = hex_bytes("07 00000000 01000000 10000000 0000 0000 0200 0000 6100 0000 0000 0000");
    ScriptValue v;
    val_set_object(kValLinearList, 77, 0, v);
    EXPECT_EQ(list_restore_value(good.data(), good.size(), v), 0);
    EXPECT_EQ(describe(v), "l:[\"a\"]");
    // The mapped id is written into the value before the restore ends, and the release then
    // returns 0.
    val_put_u32(v, 2, list_map_restored_id(77));
    EXPECT_EQ(list_restore_end(), 0);
    EXPECT_EQ(list_release(v), 0u);
}

TEST_F(ListTest, PairsAtAnIndex)
{
    using PairOp
        = int (*)(const ScriptValue& list, int i, const ScriptValue& key, const ScriptValue& x);
    static const struct {
        const char* name;
        PairOp op;
        int index;
        int status;
        const char* expected;
    } kCases[] = {
        { "set the first", list_prop_set_at, 1, 0, "l:[#x:9, #b:2]" },
        { "set past the count", list_prop_set_at, 4, 0, "l:[#a:1, #b:2, 0:0, #x:9]" },
        { "set at 0", list_prop_set_at, 0, kValErrBadList, "l:[#a:1, #b:2]" },
        { "set past the limit", list_prop_set_at, 32768, kValErrBadList, "l:[#a:1, #b:2]" },
        { "insert first", list_prop_insert_at, 1, 0, "l:[#x:9, #a:1, #b:2]" },
        { "insert last", list_prop_insert_at, 3, 0, "l:[#a:1, #b:2, #x:9]" },
        { "insert past the count", list_prop_insert_at, 4, 0, "l:[#a:1, #b:2, 0:0, #x:9]" },
        { "insert at 0", list_prop_insert_at, 0, kValErrBadList, "l:[#a:1, #b:2]" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptValue props = make(kValPropList);
        ASSERT_EQ(list_prop_add(props, symbol("a"), integer(1)), 0);
        ASSERT_EQ(list_prop_add(props, symbol("b"), integer(2)), 0);
        EXPECT_EQ(c.op(props, c.index, symbol("x"), integer(9)), c.status);
        EXPECT_EQ(describe(props), c.expected);
        // A pair naming the list itself is refused whole: neither half changes.
        EXPECT_EQ(c.op(props, 1, symbol("y"), props), kValErrBadList);
        EXPECT_EQ(describe(props), c.expected);
        ScriptValue linear = make(kValLinearList, { integer(1) });
        EXPECT_EQ(c.op(linear, 1, symbol("x"), integer(9)), kValErrBadList);
    }
}

TEST_F(ListTest, SortedPropertyListsKeepTheirOrderWhenAdding)
{
    static const struct {
        const char* name;
        int order;
        const char* expected;
    } kCases[] = {
        { "ascending", 1, "l:[#b:2, #c:3, #d:4]" },
        { "descending", 2, "l:[#d:4, #c:3, #b:2]" },
        { "no order: appended", 0, "l:[#d:4, #b:2, #c:3]" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptValue props = make(kValPropList);
        ASSERT_EQ(list_prop_add(props, symbol("d"), integer(4)), 0);
        ASSERT_EQ(list_prop_add(props, symbol("b"), integer(2)), 0);
        if (c.order) {
            ASSERT_EQ(list_sort(props, c.order), 0);
        }
        ASSERT_EQ(list_prop_set(props, symbol("c"), integer(3)), 0); // a new key: added
        EXPECT_EQ(describe(props), c.expected);
        EXPECT_EQ(list_sort_order(props), c.order);
        ScriptValue out;
        EXPECT_EQ(list_prop_get(props, symbol("c"), out), 0);
        EXPECT_EQ(describe(out), "i:3");
        EXPECT_EQ(list_find_value(props, symbol("c"), 0), 2 + (c.order == 0));
    }
}

TEST_F(ListTest, RectAndPointFieldsSignalTheirHolders)
{
    static constexpr CalcTrigHooks kTrig { .trig_mark_variable = record_signal };
    hook_install(&kTrig);
    ScriptValue rect = make(kValRect), point = make(kValPoint);
    ASSERT_EQ(list_add_var_holder(4, 0, rect), 0);
    ASSERT_EQ(list_add_var_holder(5, 0, point), 0);
    s_signals.clear();
    ASSERT_EQ(list_rect_set(rect, 1, 2, 640, 480), 0);
    ASSERT_EQ(list_point_set(point, -3, 7), 0);
    ASSERT_EQ(list_set_at(point, 1, integer(10)), 0);
    EXPECT_EQ(s_signals, (std::vector<uint32_t> { 4u << 16, 5u << 16, 5u << 16 }));
    EXPECT_EQ(describe(rect), "l:rect(1, 2, 640, 480)");
    int32_t l = 0, t = 0, r = 0, b = 0, x = 0, y = 0;
    ASSERT_EQ(list_rect_get(rect, &l, &t, &r, &b), 0);
    EXPECT_EQ((std::vector<int32_t> { l, t, r, b }), (std::vector<int32_t> { 1, 2, 640, 480 }));
    ASSERT_EQ(list_point_get(point, &x, &y), 0);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 7);
    // Each kind answers for its own fields only.
    EXPECT_EQ(list_rect_get(point, &l, &t, &r, &b), kValErrBadList);
    EXPECT_EQ(list_point_set(rect, 0, 0), kValErrBadList);
    EXPECT_EQ(list_point_get(make(kValLinearList), &x, &y), kValErrBadList);
    EXPECT_EQ(describe(rect), "l:rect(1, 2, 640, 480)");
}

TEST_F(ListTest, HolderRecordsAndChains)
{
    ScriptValue outer = make(kValLinearList), inner = make(kValLinearList);
    uint32_t size = 99;
    // With no holders, the call returns no handle and resets size from 99 to 0.
    EXPECT_FALSE(list_collect_holders(val_object_id(inner), &size));
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(list_add_var_holder(0x2001, 3, inner), 0);
    ASSERT_EQ(list_append(outer, inner), 0);
    MemHandle records = list_collect_holders(val_object_id(inner), &size);
    ASSERT_TRUE(records);
    char outer_id[9];
    // The id fits in one byte here, so its four little-endian bytes are that byte and three zero
    // bytes.
    std::snprintf(outer_id, sizeof outer_id, "%02x000000", unsigned(val_object_id(outer)));
    std::vector<uint8_t> expected
        = hex_bytes((std::string("0100 01200000 0300 0200 ") + outer_id + " 0000").c_str());
    const uint8_t* bytes = static_cast<const uint8_t*>(mem_address(records));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), expected);
    // A chain built from the collected records gets a nonzero id.
    uint32_t chain = list_insert_holders(bytes, size);
    EXPECT_NE(chain, 0u);
    // The first record alone makes a second chain with its own id.
    uint32_t second = list_insert_holders(bytes, kListHolderBytes);
    EXPECT_NE(second, chain);
    list_free_holder_chain(chain);
    // Once freed, the chain's id is handed out again by the next insert.
    EXPECT_EQ(list_insert_holders(bytes, size), chain); // a freed chain's slot is taken again
    list_free_holder_chain(chain);
    list_free_holder_chain(second);
    mem_free(records);

    static const struct {
        const char* name;
        const char* hex;
    } kDamaged[] = {
        { "no records", "" },
        { "part of a record", "0100 01000000" },
        { "a holder of kind 3", "0300 01000000 0000" },
        { "a holder of kind 0", "0100 01000000 0000 0000 00000000 0000" },
    };
    // Every damaged block builds no chain and answers 0.
    for (const auto& row : kDamaged) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> block = hex_bytes(row.hex);
        EXPECT_EQ(list_insert_holders(block.data(), uint32_t(block.size())), 0u);
    }
}
