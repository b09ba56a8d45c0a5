// Lists for plug-ins: every operation gives the list back to the plug-in's value, failing or
// not, and maps the list errors.
#include "runtime/calc/values/list_table.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/plugins/host/values.h"
#include "tests/calc/calc_fixture.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace qov_builtin;

// Each interface pointer is its own reference, all taken from one host callback object made for
// kIValues. TearDown gives back all four before closing the session, then checks that no built-in
// object is still alive, so a row that leaks a value or a reference fails there.
struct ListsTest : calctest::CalcTest {
    QovSession* session = nullptr;
    IQovValues* values = nullptr;
    IQovListsOld* old = nullptr;
    IQovList* lists = nullptr;
    IQovPropList* props = nullptr;

    void SetUp() override
    {
        CalcTest::SetUp();
        pluginhost::open_builtin_session(&session);
        // open_builtin_session reports trouble through gtest assertions, so a fatal failure there
        // ends SetUp before `values` is used; the pointers stay null and TearDown skips them.
        if (HasFatalFailure())
            return;
        // One output slot serves every query below; each pointer is copied out before the slot is
        // overwritten.
        void* out = nullptr;
        ASSERT_EQ(qov_create_instance(session, &kClassHostCallback, &kIValues, &out), QOV_OK);
        values = static_cast<IQovValues*>(out);
        ASSERT_EQ(values->vtbl->QueryInterface(values, &QOV_IID_LISTS_OLD, &out), QOV_OK);
        old = static_cast<IQovListsOld*>(out);
        ASSERT_EQ(values->vtbl->QueryInterface(values, &QOV_IID_LIST, &out), QOV_OK);
        lists = static_cast<IQovList*>(out);
        ASSERT_EQ(values->vtbl->QueryInterface(values, &QOV_IID_PROP_LIST, &out), QOV_OK);
        props = static_cast<IQovPropList*>(out);
    }
    void TearDown() override
    {
        // Released in the reverse of the order they were queried; a null pointer from a SetUp that
        // stopped part way is skipped.
        for (IQovUnknown* i :
            { reinterpret_cast<IQovUnknown*>(props), reinterpret_cast<IQovUnknown*>(lists),
                reinterpret_cast<IQovUnknown*>(old), reinterpret_cast<IQovUnknown*>(values) })
            if (i)
                qov_any_release(i);
        qov_session_close(session);
        // Checked after the session is closed, so it counts only objects that outlive every
        // reference given back above.
        EXPECT_EQ(qov_builtin_live_objects(), 0);
        CalcTest::TearDown();
    }
    // A failed conversion is recorded as a test failure, but the zero-initialized value is still
    // returned so the row can go on.
    QovValue integer(int32_t x)
    {
        QovValue out {};
        EXPECT_EQ(values->vtbl->IntegerToValue(values, x, &out), QOV_OK);
        return out;
    }
    // Two steps: the name is interned to a symbol id, then the id is wrapped in a value; the #a,
    // #b and #c keys of the rows all come from here.
    QovValue symbol(const char* name)
    {
        uint32_t id = 0;
        EXPECT_EQ(values->vtbl->StringToSymbol(values, name, &id), QOV_OK);
        QovValue out {};
        EXPECT_EQ(values->vtbl->SymbolToValue(values, id, &out), QOV_OK);
        return out;
    }
    // Formats into a fixed 200-byte buffer, enough for the short texts the rows compare, such as
    // "20" or "#b".
    std::string text(const QovValue& value)
    {
        char buffer[200];
        qov_value_to_text(buffer, sizeof buffer, &value);
        return buffer;
    }
    // Goes through the values interface, so a release that fails is recorded rather than ignored.
    void release(QovValue& value) { EXPECT_EQ(values->vtbl->ReleaseValue(values, &value), QOV_OK); }
};

// Each row runs on a fresh [10, 20, 30] and [#a: 1, #b: 2]; the value passed must still hold
// its list afterwards, with the count the row says.
struct ListCase {
    const char* name;
    // Gets the fixture, the fresh linear list, the fresh property list and the output slot; its
    // return is compared with `result`.
    std::function<QovResult(ListsTest&, QovValue& linear, QovValue& pairs, QovValue& out)> run;
    QovResult result;
    // Counts read after `run`, so a row that fails must leave 3 and 2.
    int32_t linear_count;
    int32_t pairs_count;
    const char* out; // the text of the value handed out ("" none)
};

TEST_F(ListsTest, EveryOperationGivesTheListBackAndMapsItsErrors)
{
    // Captured by the rows that need a symbol key; each call makes a new symbol value from the
    // name.
    auto key = [](ListsTest& t, const char* name) { return t.symbol(name); };
    const ListCase cases[] = {
        { "append",
            [](ListsTest& t, QovValue& l, QovValue&, QovValue&) {
                QovValue x = t.integer(40);
                return t.lists->vtbl->Append(t.lists, &l, &x);
            },
            QOV_OK, 4, 2, "" },
        { "old append to a property list",
            [](ListsTest& t, QovValue&, QovValue& p, QovValue&) {
                QovValue x = t.integer(40);
                // The older interface refuses a property list here, and the pairs keep their count
                // of 2.
                return t.old->vtbl->Append(t.old, &p, &x);
            },
            QOV_E_INVALID_ARGUMENT, 3, 2, "" },
        { "get at 2",
            [](ListsTest& t, QovValue& l, QovValue&, QovValue& out) {
                return t.lists->vtbl->GetAt(t.lists, &l, 2, &out);
            },
            QOV_OK, 3, 2, "20" },
        { "get at 0",
            [](ListsTest& t, QovValue& l, QovValue&, QovValue& out) {
                // Positions start at 1: on [10, 20, 30], 0 and 4 are both refused, while 2 gives
                // 20.
                return t.old->vtbl->GetAt(t.old, &l, 0, &out);
            },
            QOV_E_INVALID_ARGUMENT, 3, 2, "" },
        { "get at past the end",
            [](ListsTest& t, QovValue& l, QovValue&, QovValue& out) {
                return t.lists->vtbl->GetAt(t.lists, &l, 4, &out);
            },
            QOV_E_INVALID_ARGUMENT, 3, 2, "" },
        { "set at 5 fills with zeros",
            [](ListsTest& t, QovValue& l, QovValue&, QovValue&) {
                QovValue x = t.integer(7);
                // Setting position 5 of a 3-element list grows it to 5: position 4 is filled with
                // a zero and position 5 holds 7.
                return t.lists->vtbl->SetAt(t.lists, &l, 5, &x);
            },
            QOV_OK, 5, 2, "" },
        { "insert at 1",
            [](ListsTest& t, QovValue& l, QovValue&, QovValue& out) {
                QovValue x = t.integer(5);
                QovResult r = t.lists->vtbl->InsertAt(t.lists, &l, 1, &x);
                (void)t.lists->vtbl->GetAt(t.lists, &l, 1, &out);
                return r;
            },
            QOV_OK, 4, 2, "5" },
        { "delete at 3",
            [](ListsTest& t, QovValue& l, QovValue&, QovValue&) {
                return t.lists->vtbl->DeleteAt(t.lists, &l, 3);
            },
            QOV_OK, 2, 2, "" },
        { "delete at 9",
            [](ListsTest& t, QovValue& l, QovValue&, QovValue&) {
                // Deleting past the end is refused and the list keeps all 3 elements.
                return t.lists->vtbl->DeleteAt(t.lists, &l, 9);
            },
            QOV_E_INVALID_ARGUMENT, 3, 2, "" },
        { "find 30",
            [](ListsTest& t, QovValue& l, QovValue&, QovValue& out) {
                QovValue x = t.integer(30);
                int32_t index = -1;
                QovResult r = t.lists->vtbl->FindElement(t.lists, &l, &x, &index);
                // The found position goes out as an integer value: 30 is third, so "3".
                out = t.integer(index);
                return r;
            },
            QOV_OK, 3, 2, "3" },
        { "find a missing value",
            [](ListsTest& t, QovValue& l, QovValue&, QovValue& out) {
                QovValue x = t.integer(31);
                int32_t index = -1;
                QovResult r = t.lists->vtbl->FindElement(t.lists, &l, &x, &index);
                // On a miss the call returns an error and writes 0 to the index, which becomes
                // "0".
                out = t.integer(index);
                return r;
            },
            QOV_E_INVALID_ARGUMENT, 3, 2, "0" },
        { "add a property to a linear list",
            [key](ListsTest& t, QovValue& l, QovValue&, QovValue&) {
                QovValue k = key(t, "c");
                QovValue x = t.integer(3);
                return t.props->vtbl->AddProp(t.props, &l, &k, &x);
            },
            QOV_E_OUT_OF_MEMORY, 3, 2, "" },
        { "add a property",
            [key](ListsTest& t, QovValue&, QovValue& p, QovValue&) {
                QovValue k = key(t, "c");
                QovValue x = t.integer(3);
                return t.old->vtbl->AddProp(t.old, &p, &k, &x);
            },
            QOV_OK, 3, 3, "" },
        { "get a property",
            [key](ListsTest& t, QovValue&, QovValue& p, QovValue& out) {
                QovValue k = key(t, "b");
                return t.props->vtbl->GetProp(t.props, &p, &k, &out);
            },
            QOV_OK, 3, 2, "2" },
        { "get a missing property",
            [key](ListsTest& t, QovValue&, QovValue& p, QovValue& out) {
                QovValue k = key(t, "z");
                return t.old->vtbl->GetProp(t.old, &p, &k, &out);
            },
            QOV_E_INVALID_ARGUMENT, 3, 2, "" },
        { "set a property",
            [key](ListsTest& t, QovValue&, QovValue& p, QovValue& out) {
                QovValue k = key(t, "a");
                QovValue x = t.integer(9);
                QovResult r = t.props->vtbl->SetProp(t.props, &p, &k, &x);
                (void)t.props->vtbl->GetProp(t.props, &p, &k, &out);
                return r;
            },
            QOV_OK, 3, 2, "9" },
        { "key at 2",
            [](ListsTest& t, QovValue&, QovValue& p, QovValue& out) {
                return t.old->vtbl->GetPropKeyAt(t.old, &p, 2, &out);
            },
            QOV_OK, 3, 2, "#b" },
        { "key at 2 of a linear list",
            [](ListsTest& t, QovValue& l, QovValue&, QovValue& out) {
                return t.old->vtbl->GetPropKeyAt(t.old, &l, 2, &out);
            },
            QOV_E_INVALID_ARGUMENT, 3, 2, "" },
        { "pair 2 gives its value",
            [](ListsTest& t, QovValue&, QovValue& p, QovValue& out) {
                QovValue k {};
                QovResult r = t.props->vtbl->GetAt(t.props, &p, 2, &k, &out);
                // The pair's key comes back as its own value, checked as text and released here so
                // the session ends with no live objects.
                EXPECT_EQ(t.text(k), "#b");
                t.release(k);
                return r;
            },
            QOV_OK, 3, 2, "2" },
        { "pair 3 empties both outputs",
            [](ListsTest& t, QovValue&, QovValue& p, QovValue& out) {
                // Both outputs are preset with a non-empty value so the row can see that a refused
                // position clears them: the key's type becomes 0 and `out` turns out empty.
                QovValue k { 1, 5 };
                out = { 1, 5 };
                QovResult r = t.props->vtbl->GetAt(t.props, &p, 3, &k, &out);
                EXPECT_EQ(k.type, 0);
                return r;
            },
            QOV_E_INVALID_ARGUMENT, 3, 2, "" },
        { "set pair 1",
            [key](ListsTest& t, QovValue&, QovValue& p, QovValue& out) {
                QovValue k = key(t, "x");
                QovValue x = t.integer(8);
                // Setting pair 1 replaces its key as well as its value: #a becomes #x with 8, and
                // the count stays 2.
                QovResult r = t.props->vtbl->SetAt(t.props, &p, 1, &k, &x);
                (void)t.props->vtbl->GetProp(t.props, &p, &k, &out);
                return r;
            },
            QOV_OK, 3, 2, "8" },
        { "insert pair 1",
            [key](ListsTest& t, QovValue&, QovValue& p, QovValue& out) {
                QovValue k = key(t, "x");
                QovValue x = t.integer(8);
                QovResult r = t.props->vtbl->InsertAt(t.props, &p, 1, &k, &x);
                QovValue first {};
                (void)t.props->vtbl->GetAt(t.props, &p, 1, &first, &out);
                EXPECT_EQ(t.text(first), "#x");
                t.release(first);
                return r;
            },
            QOV_OK, 3, 3, "8" },
        { "find a property value",
            [](ListsTest& t, QovValue&, QovValue& p, QovValue& out) {
                QovValue x = t.integer(2);
                int32_t index = -1;
                // Searches the pairs' values, not their keys: value 2 belongs to #b, the second
                // pair.
                QovResult r = t.props->vtbl->FindPropValue(t.props, &p, &x, &index);
                out = t.integer(index);
                return r;
            },
            QOV_OK, 3, 2, "2" },
        { "delete a property",
            [key](ListsTest& t, QovValue&, QovValue& p, QovValue&) {
                QovValue k = key(t, "a");
                return t.props->vtbl->DeleteProp(t.props, &p, &k);
            },
            QOV_OK, 3, 1, "" },
        { "delete a missing property",
            [key](ListsTest& t, QovValue&, QovValue& p, QovValue&) {
                QovValue k = key(t, "q");
                return t.props->vtbl->DeleteProp(t.props, &p, &k);
            },
            QOV_E_INVALID_ARGUMENT, 3, 2, "" },
        { "delete pair 2",
            [](ListsTest& t, QovValue&, QovValue& p, QovValue&) {
                return t.props->vtbl->DeleteAt(t.props, &p, 2);
            },
            QOV_OK, 3, 1, "" },
        { "a null element",
            [](ListsTest& t, QovValue& l, QovValue&, QovValue&) {
                // A null element is refused before the list is touched, so its count stays 3.
                return t.lists->vtbl->Append(t.lists, &l, nullptr);
            },
            QOV_E_INVALID_ARGUMENT, 3, 2, "" },
    };
    // Every row gets freshly built lists, so no row depends on what an earlier row changed.
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        QovValue linear {}, pairs {}, out {};
        ASSERT_EQ(lists->vtbl->NewList(lists, &linear), QOV_OK);
        // The linear list is filled through the older interface, so both interfaces must agree on
        // the same list value.
        for (int32_t x : { 10, 20, 30 }) {
            QovValue v = integer(x);
            ASSERT_EQ(old->vtbl->Append(old, &linear, &v), QOV_OK);
        }
        ASSERT_EQ(props->vtbl->NewPropList(props, &pairs), QOV_OK);
        for (const char* name : { "a", "b" }) {
            QovValue k = symbol(name);
            // The values follow the letters: 'a' - 'a' + 1 is 1 and 'b' gives 2, giving [#a: 1,
            // #b: 2].
            QovValue v = integer(name[0] - 'a' + 1);
            ASSERT_EQ(props->vtbl->AddProp(props, &pairs, &k, &v), QOV_OK);
        }
        EXPECT_EQ(c.run(*this, linear, pairs, out), c.result);
        // Whatever the call returned, both values must still carry their list type, so a failing
        // operation never strips the list from the caller's value.
        EXPECT_EQ(linear.type, QOV_TYPE_LIST);
        EXPECT_EQ(pairs.type, 8);
        EXPECT_EQ(lists->vtbl->Count(lists, &linear), c.linear_count);
        EXPECT_EQ(props->vtbl->Count(props, &pairs), c.pairs_count);
        // An output left with type 0 compares as "", which is how a row states that nothing was
        // handed out.
        EXPECT_EQ(out.type ? text(out) : std::string(), c.out);
        // Released even when empty; releasing a zero value must also return QOV_OK.
        release(out);
        release(linear);
        release(pairs);
    }
}

TEST_F(ListsTest, ValuesThatAreNotListsAreRefused)
{
    QovValue number = integer(5);
    QovValue out {};
    // Count gives 0 both for a value that is not a list and for a null pointer, with no error
    // code.
    EXPECT_EQ(lists->vtbl->Count(lists, &number), 0);
    EXPECT_EQ(old->vtbl->Count(old, nullptr), 0);
    EXPECT_EQ(lists->vtbl->GetAt(lists, &number, 1, &out), QOV_E_INVALID_ARGUMENT);
    QovValue x = integer(1);
    EXPECT_EQ(lists->vtbl->Append(lists, &number, &x), QOV_E_INVALID_ARGUMENT);
    // The refused value keeps the type it had.
    EXPECT_EQ(number.type, 1);
    // A hand-built value not made through the values interface: any result but QOV_OK passes, and
    // the value must come back untouched.
    QovValue stale { 7, 0x7FFF };
    EXPECT_NE(lists->vtbl->Append(lists, &stale, &x), QOV_OK);
    EXPECT_EQ(stale.type, 7); // left as it was
    // A null output slot is refused rather than written.
    EXPECT_EQ(lists->vtbl->NewList(lists, nullptr), QOV_E_INVALID_ARGUMENT);
}

} // namespace
