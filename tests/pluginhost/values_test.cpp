// Plug-in values: conversions with the runtime's values, the IQovValues and IQovValueConvert
// services reached through a host callback, and the text form.
#include "platform/kernel/codepage.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/plugins/host/values.h"
#include "tests/calc/calc_fixture.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

using namespace qov_builtin;
using calctest::describe;

// Fixture that opens a builtin plug-in session, makes a host-callback object through its
// IQovValues interface and asks the same object for IQovValueConvert; TearDown releases both and
// expects no builtin object left alive.
struct ValuesTest : calctest::CalcTest {
    QovSession* session = nullptr;
    IQovValues* values = nullptr;
    IQovValueConvert* convert = nullptr;
    // Cached vtable of values, so calls read v->Method(values, ...); it is valid only while values
    // holds its reference.
    const IQovValuesVtbl* v = nullptr;

    void SetUp() override
    {
        CalcTest::SetUp();
        pluginhost::open_builtin_session(&session);
        // open_builtin_session may record a fatal failure; returning here avoids creating an
        // instance on a session that was not opened.
        if (HasFatalFailure())
            return;
        void* out = nullptr;
        // The instance comes back as void* through the requested interface and is cast below.
        ASSERT_EQ(qov_create_instance(session, &kClassHostCallback, &kIValues, &out), QOV_OK);
        values = static_cast<IQovValues*>(out);
        v = values->vtbl;
        // QueryInterface on the same object yields the convert interface with its own reference,
        // which TearDown releases separately.
        ASSERT_EQ(values->vtbl->QueryInterface(values, &kIValueConvert, &out), QOV_OK);
        convert = static_cast<IQovValueConvert*>(out);
    }
    void TearDown() override
    {
        // Each is released only if SetUp got that far; a failed SetUp leaves the pointers null.
        if (convert)
            convert->vtbl->Release(convert);
        if (values)
            values->vtbl->Release(values);
        qov_session_close(session);
        // The session is closed before counting, so any reference a test forgot to release shows
        // up as a nonzero count here.
        EXPECT_EQ(qov_builtin_live_objects(), 0);
        CalcTest::TearDown();
    }

    // Makes a plug-in string through the service; the caller owns the result and must release it
    // with ReleaseValue.
    QovValue string_value(const char* text)
    {
        QovValue out {};
        EXPECT_EQ(v->StringToValue(values, text, &out), QOV_OK);
        return out;
    }
    // Floats are held in a block rather than inline, as CopiesOwnTheirPayload shows by their
    // differing payloads, so these values must be released too.
    QovValue float_value(double x)
    {
        QovValue out {};
        EXPECT_EQ(v->FloatToValue(values, x, &out), QOV_OK);
        return out;
    }
    std::string text(const QovValue& value)
    {
        // qov_value_to_text cuts its output to the buffer size, as TextForms shows with 4 bytes,
        // so 200 bytes only bound the text of these tests' values.
        char buffer[200];
        qov_value_to_text(buffer, sizeof buffer, &value);
        return buffer;
    }
};

// An object's reference count, left as it was.
uint32_t refs(const ScriptValue& object)
{
    // list_add_ref returns the new count, so subtracting one gives the count before the call, and
    // the release puts it back: an object held once gives 2 - 1 = 1 and is left as it was.
    uint32_t n = list_add_ref(object) - 1;
    list_release(object);
    return n;
}

// Builds a linear list of integers, reusing x for each item; the caller owns the list and frees it
// with val_free.
ScriptValue linear_list(std::initializer_list<int> items)
{
    ScriptValue list, x;
    EXPECT_TRUE(list_new(kValLinearList, 0, list));
    for (int i : items) {
        val_set_integer(i, x);
        EXPECT_EQ(list_append(list, x), 0);
    }
    return list;
}

// Builds a one-pair list of the given kind mapping symbol a to 1; property and event lists both
// use it and both come back as property lists (type 8).
ScriptValue pair_list(int kind)
{
    ScriptValue list, key, x;
    EXPECT_TRUE(list_new(kind, 0, list));
    val_set_symbol(symdict_intern("a", 0), key);
    val_set_integer(1, x);
    EXPECT_EQ(list_prop_add(list, key, x), 0);
    return list;
}

TEST_F(ValuesTest, RuntimeValuesRoundTripWithAndWithoutConsume)
{
    // Each row: a factory for a fresh runtime value, the plug-in type code it must map to, and the
    // runtime kind it must map back to.
    struct Row {
        const char* name;
        std::function<ScriptValue()> make;
        int32_t plugin_type;
        int back_kind; // runtime kind after the way back
    };
    const Row rows[] = {
        { "integer",
            [] {
                ScriptValue x;
                val_set_integer(-7, x);
                return x;
            },
            1, kValInteger },
        { "real",
            [] {
                ScriptValue x;
                val_set_real(2.5, x);
                return x;
            },
            2, kValReal },
        { "short text",
            [] {
                ScriptValue x;
                val_set_string(x, "ab");
                return x;
            },
            3, kValString },
        { "long text",
            [] {
                ScriptValue x;
                val_set_string(x, "a text longer than inline");
                return x;
            },
            3, kValString },
        { "symbol",
            [] {
                ScriptValue x;
                val_set_symbol(symdict_intern("probe", 0), x);
                return x;
            },
            4, kValSymbol },
        { "point",
            [] {
                ScriptValue x;
                EXPECT_TRUE(list_new(kValPoint, 0, x));
                EXPECT_EQ(list_point_set(x, 3, 4), 0);
                return x;
            },
            5, kValPoint },
        { "rect",
            [] {
                ScriptValue x;
                EXPECT_TRUE(list_new(kValRect, 0, x));
                EXPECT_EQ(list_rect_set(x, 1, 2, 3, 4), 0);
                return x;
            },
            6, kValRect },
        { "list",
            [] {
                return linear_list({ 1, 2 });
            },
            7, kValLinearList },
        { "property list", [] { return pair_list(kValPropList); }, 8, kValPropList },
        { "event list", [] { return pair_list(kValEventList); }, 8, kValPropList },
    };
    for (const Row& row : rows) {
        // All four combinations of consuming on the way in and on the way out are tried, so
        // ownership is checked in both directions for every row.
        for (int consume_in : { 0, 1 }) {
            for (int consume_out : { 0, 1 }) {
                SCOPED_TRACE(std::string(row.name) + " in " + std::to_string(consume_in) + " out "
                    + std::to_string(consume_out));
                ScriptValue source = row.make();
                std::string want = describe(source);
                // Only object types carry a reference count; for plain values before stays 0 and
                // the count check after the round trip is skipped.
                bool object = val_is_object_type(val_type(source));
                uint32_t before = object ? refs(source) : 0;
                QovValue plugin {};
                ASSERT_EQ(qov_value_from_runtime(source, &plugin, consume_in), QOV_OK);
                EXPECT_EQ(plugin.type, row.plugin_type);
                if (consume_in) {
                    // Consuming takes the value out of the source, which is left as a string kind,
                    // the emptied state.
                    EXPECT_EQ(val_type(source), kValString) << "emptied";
                }
                ScriptValue back;
                // Byte copy of the plug-in value, used to show that a non-consuming conversion
                // back leaves it untouched.
                QovValue kept = plugin;
                ASSERT_EQ(qov_value_to_runtime(&plugin, back, consume_out), QOV_OK);
                EXPECT_EQ(val_type(back), row.back_kind);
                EXPECT_EQ(describe(back), want);
                if (consume_out)
                    EXPECT_EQ(plugin.type, 0);
                else
                    EXPECT_EQ(std::memcmp(&plugin, &kept, sizeof kept), 0) << "source kept";
                // Release must work both on a consumed value, already type 0, and on a kept one,
                // and always ends with type 0.
                EXPECT_EQ(qov_value_release(&plugin), QOV_OK);
                EXPECT_EQ(plugin.type, 0);
                val_free(back);
                // Without consume the runtime value keeps its reference count.
                if (object && !consume_in) {
                    EXPECT_EQ(refs(source), before);
                }
                // source is freed in every case; after a consuming conversion it holds only the
                // emptied string.
                val_free(source);
            }
        }
    }
}

TEST_F(ValuesTest, RefusedValuesReferenceNothing)
{
    // point and list stay alive so their ids can be named by rows of the wrong type; dead is freed
    // so its id names a list that no longer exists.
    ScriptValue point, list = linear_list({ 1 });
    ASSERT_TRUE(list_new(kValPoint, 0, point));
    int32_t point_id = int32_t(val_object_id(point)), list_id = int32_t(val_object_id(list));
    ScriptValue dead = linear_list({});
    int32_t dead_id = int32_t(val_object_id(dead));
    val_free(dead);
    // Rows as {type, payload}: unused type codes, payloads naming an object of another kind or a
    // freed one, and string or float types with no readable block.
    const QovValue rows[] = {
        { 9, 0 },
        { -1, 5 },
        { 5, list_id }, // a point naming a list
        { 7, point_id }, // a list naming a point
        { 7, dead_id },
        { 8, 12345 },
        { 2, 0 }, // float without a block
        { 2, 0x7FFFFF }, // no such block
        { 3, 0 },
    };
    for (const QovValue& row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + " " + std::to_string(row.payload));
        for (int consume : { 0, 1 }) {
            QovValue value = row;
            ScriptValue out;
            // Each refusal must leave out as a string kind and the plug-in value byte for byte as
            // it was, whether or not consume is asked.
            EXPECT_EQ(qov_value_to_runtime(&value, out, consume), QOV_E_INVALID_ARGUMENT);
            EXPECT_EQ(val_type(out), kValString);
            EXPECT_EQ(std::memcmp(&value, &row, sizeof row), 0);
        }
    }
    // After all the refusals point and list still hold one reference each, so no failed conversion
    // kept one.
    EXPECT_EQ(refs(point), 1u);
    EXPECT_EQ(refs(list), 1u);
    ScriptValue reference;
    val_set_reference(3, 0, 0, reference);
    QovValue out { 1, 99 };
    // A reference value has no plug-in form; even with consume the call fails and leaves out's
    // type at its previous 1.
    EXPECT_EQ(qov_value_from_runtime(reference, &out, 1), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(out.type, 1);
    val_free(point);
    val_free(list);
}

TEST_F(ValuesTest, PointsAndRectsSwapTheirFields)
{
    // QovPoint lists v before h while the runtime point reads x then y, so {20, 10} comes back as
    // x 10, y 20: h maps to x and v to y.
    QovPoint point { 20, 10 }; // v, h
    QovValue value {};
    ASSERT_EQ(v->PointToValue(values, &point, &value), QOV_OK);
    int32_t type = 0;
    // The result code is not checked here; only the type written into type matters.
    v->GetValueType(values, &value, &type);
    EXPECT_EQ(type, QOV_TYPE_POINT);
    ScriptValue object;
    ASSERT_EQ(qov_value_to_runtime(&value, object, 0), QOV_OK);
    int32_t x = 0, y = 0;
    ASSERT_EQ(list_point_get(object, &x, &y), 0);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    // Two references: object itself and the plug-in value, which still names the point because
    // this conversion did not consume.
    EXPECT_EQ(refs(object), 2u);
    val_free(object);
    QovPoint back {};
    EXPECT_EQ(v->ValueToPoint(values, &value, &back), QOV_OK);
    EXPECT_EQ(back.v, 20);
    EXPECT_EQ(back.h, 10);
    QovRect rect_back {};
    EXPECT_EQ(v->ValueToRect(values, &value, &rect_back), QOV_E_NOT_A_RECT);
    v->ReleaseValue(values, &value);

    // QovRect is top, left, bottom, right and the runtime rect reads left, top, right, bottom, so
    // {1, 2, 3, 4} reads back as left 2, top 1, right 4, bottom 3.
    QovRect rect { 1, 2, 3, 4 }; // top, left, bottom, right
    ASSERT_EQ(v->RectToValue(values, &rect, &value), QOV_OK);
    // Consuming here and again at the way back hands the one object between the two forms, so only
    // value needs releasing at the end.
    ASSERT_EQ(qov_value_to_runtime(&value, object, 1), QOV_OK);
    int32_t left, top, right, bottom;
    ASSERT_EQ(list_rect_get(object, &left, &top, &right, &bottom), 0);
    EXPECT_EQ(left, 2);
    EXPECT_EQ(top, 1);
    EXPECT_EQ(right, 4);
    EXPECT_EQ(bottom, 3);
    ASSERT_EQ(qov_value_from_runtime(object, &value, 1), QOV_OK);
    ASSERT_EQ(v->ValueToRect(values, &value, &rect_back), QOV_OK);
    EXPECT_EQ(std::memcmp(&rect, &rect_back, sizeof rect), 0);
    // The failed read zeroes its output: back held 20 and 10 before this call and both fields end
    // 0.
    EXPECT_EQ(v->ValueToPoint(values, &value, &back), QOV_E_NOT_A_POINT);
    EXPECT_EQ(back.v | back.h, 0);
    v->ReleaseValue(values, &value);
}

TEST_F(ValuesTest, ReadersAnswerTheirCodesAndLeaveTheValue)
{
    // probe is interned so the symbol reader can print the match by name.
    uint32_t probe = symdict_intern("probe", 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Input {
        const char* name;
        std::function<QovValue()> make;
    };
    // 1e12 and -1e12 lie beyond the int32 range, nan has no integer form and none is the all-zero
    // value of type 0.
    const Input inputs[] = {
        { "42",
            [] {
                return QovValue { 1, 42 };
            } },
        { "-2.7", [&] { return float_value(-2.7); } },
        { "1e12", [&] { return float_value(1e12); } },
        { "-1e12", [&] { return float_value(-1e12); } },
        { "nan", [&] { return float_value(nan); } },
        { "abcdef", [&] { return string_value("abcdef"); } },
        { "#probe",
            [&] {
                return QovValue { 4, int32_t(probe) };
            } },
        { "none", [] { return QovValue {}; } },
    };
    // Each reader: its output as text, and its code.
    using Reader = std::function<QovResult(const QovValue*, std::string*)>;
    struct Op {
        const char* name;
        Reader read;
    };
    // Each reader starts its output at a marker (-1, 99, "zzzzzzz", 5,5), so the rows show whether
    // a failing call writes zero or leaves the output alone.
    const Op ops[] = {
        { "integer",
            [&](const QovValue* x, std::string* out) {
                int32_t n = -1;
                QovResult r = v->ValueToInteger(values, x, &n);
                *out = std::to_string(n);
                return r;
            } },
        { "float",
            [&](const QovValue* x, std::string* out) {
                double d = -1;
                QovResult r = v->ValueToFloat(values, x, &d);
                char buf[40];
                std::snprintf(buf, sizeof buf, "%g", d);
                *out = buf;
                return r;
            } },
        { "symbol",
            [&](const QovValue* x, std::string* out) {
                uint32_t s = 99;
                QovResult r = v->ValueToSymbol(values, x, &s);
                *out = s == probe ? "probe" : std::to_string(s);
                return r;
            } },
        { "length",
            [&](const QovValue* x, std::string* out) {
                int32_t n = -1;
                QovResult r = v->StringLength(values, x, &n);
                *out = std::to_string(n);
                return r;
            } },
        { "string4",
            [&](const QovValue* x, std::string* out) {
                char buf[8] = "zzzzzzz";
                QovResult r = v->ValueToString(values, x, buf, 4);
                *out = buf;
                return r;
            } },
        { "point",
            [&](const QovValue* x, std::string* out) {
                QovPoint p { 5, 5 };
                QovResult r = v->ValueToPoint(values, x, &p);
                *out = std::to_string(p.v) + "," + std::to_string(p.h);
                return r;
            } },
    };
    struct Row {
        const char* input;
        const char* op;
        const char* out;
        QovResult code;
    };
    // Worked rows: -2.7 truncates toward zero to -2, 1e12 clamps to 2147483647 and -1e12 to
    // -2147483648, failed number reads write 0, a 4-byte buffer keeps "abc" plus its NUL, and a
    // non-string leaves the buffer untouched.
    const Row rows[] = {
        { "42", "integer", "42", QOV_OK },
        { "-2.7", "integer", "-2", QOV_OK },
        { "1e12", "integer", "2147483647", QOV_OK },
        { "-1e12", "integer", "-2147483648", QOV_OK },
        { "nan", "integer", "0", QOV_E_NOT_A_NUMBER },
        { "abcdef", "integer", "0", QOV_E_NOT_A_NUMBER },
        { "none", "integer", "0", QOV_E_NOT_A_NUMBER },
        { "42", "float", "42", QOV_OK },
        { "-2.7", "float", "-2.7", QOV_OK },
        { "#probe", "float", "0", QOV_E_INVALID_ARGUMENT },
        { "#probe", "symbol", "probe", QOV_OK },
        { "42", "symbol", "0", QOV_E_INVALID_ARGUMENT },
        { "abcdef", "length", "6", QOV_OK },
        { "42", "length", "0", QOV_E_NOT_A_STRING },
        { "abcdef", "string4", "abc", QOV_OK },
        { "#probe", "string4", "zzzzzzz", QOV_E_NOT_A_STRING },
        { "42", "point", "0,0", QOV_E_NOT_A_POINT },
        { "abcdef", "point", "0,0", QOV_E_NOT_A_POINT },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.op) + " of " + row.input);
        // Input and reader are found by name; a misspelled row fails this ASSERT instead of
        // calling through null.
        const Input* input = nullptr;
        for (const Input& i : inputs)
            if (std::strcmp(i.name, row.input) == 0)
                input = &i;
        const Op* op = nullptr;
        for (const Op& o : ops)
            if (std::strcmp(o.name, row.op) == 0)
                op = &o;
        ASSERT_TRUE(input && op);
        QovValue value = input->make();
        QovValue before = value;
        std::string out;
        EXPECT_EQ(op->read(&value, &out), row.code);
        EXPECT_EQ(out, row.out);
        // Every reader must leave the value byte-identical; it is then released once, as made.
        EXPECT_EQ(std::memcmp(&value, &before, sizeof value), 0);
        v->ReleaseValue(values, &value);
    }
}

TEST_F(ValuesTest, StringEdgesAndSymbols)
{
    QovValue s = string_value("abcdef");
    char buffer[4] = { 'x', 'x', 'x', 'x' };
    // Sizes 0 and -5 still answer QOV_OK but write nothing; a size of 1 leaves room only for the
    // terminating NUL.
    EXPECT_EQ(v->ValueToString(values, &s, buffer, 0), QOV_OK);
    EXPECT_EQ(v->ValueToString(values, &s, buffer, -5), QOV_OK);
    EXPECT_EQ(buffer[0], 'x') << "a size of 0 or less writes nothing";
    EXPECT_EQ(v->ValueToString(values, &s, buffer, 1), QOV_OK);
    EXPECT_EQ(buffer[0], 0);
    // A double-byte character that does not fit whole is left out.
    if (plat::set_active_code_page(932)) {
        QovValue wide = string_value("ab\x82\xa0z");
        char cut[4] = "";
        EXPECT_EQ(v->ValueToString(values, &wide, cut, 4), QOV_OK);
        EXPECT_STREQ(cut, "ab");
        char whole[5] = "";
        EXPECT_EQ(v->ValueToString(values, &wide, whole, 5), QOV_OK);
        EXPECT_STREQ(whole, "ab\x82\xa0");
        v->ReleaseValue(values, &wide);
        plat::set_active_code_page(1252);
    }
    const char* locked = nullptr;
    // LockString points into the value's text and is paired with UnlockString; for a non-string
    // both calls fail and locked is set to null.
    ASSERT_EQ(v->LockString(values, &s, &locked), QOV_OK);
    EXPECT_STREQ(locked, "abcdef");
    EXPECT_EQ(v->UnlockString(values, &s), QOV_OK);
    QovValue number { 1, 3 };
    EXPECT_EQ(v->LockString(values, &number, &locked), QOV_E_NOT_A_STRING);
    EXPECT_EQ(locked, nullptr);
    EXPECT_EQ(v->UnlockString(values, &number), QOV_E_NOT_A_STRING);

    // A block without its NUL is read only within itself.
    MemHandle raw = mem_alloc_copy("xyz", 3);
    QovValue unended { 3, int32_t(raw.id) };
    int32_t length = -1;
    EXPECT_EQ(v->StringLength(values, &unended, &length), QOV_OK);
    EXPECT_LE(length, int32_t(mem_size(raw)));
    v->ReleaseValue(values, &unended);

    uint32_t symbol = 0;
    EXPECT_EQ(v->StringToSymbol(values, "", &symbol), QOV_E_OUT_OF_MEMORY);
    ASSERT_EQ(v->StringToSymbol(values, "Probe", &symbol), QOV_OK);
    char name[16];
    EXPECT_EQ(v->SymbolToString(values, symbol, name, sizeof name), QOV_OK);
    EXPECT_STREQ(name, "Probe");
    EXPECT_EQ(v->SymbolToString(values, 54321, name, sizeof name), QOV_E_INVALID_ARGUMENT);
    v->ReleaseValue(values, &s);
    QovValue none {};
    // The call answers QOV_OK while out stays the zero value of type 0.
    EXPECT_EQ(v->HandleToStringValue(values, 1, &none), QOV_OK); // no block numbered 1
    EXPECT_EQ(none.type, 0);
}

TEST_F(ValuesTest, CopiesOwnTheirPayloadAndWritersLeaveOutAlone)
{
    QovValue s = string_value("shared");
    QovValue copy = s;
    // CopyValue works in place: copy starts as a byte copy of s and gets a block of its own, so
    // releasing s afterwards leaves copy readable.
    ASSERT_EQ(v->CopyValue(values, &copy), QOV_OK);
    EXPECT_NE(copy.payload, s.payload);
    v->ReleaseValue(values, &s);
    EXPECT_EQ(text(copy), "\"shared\"");

    QovValue f = float_value(1.5), fcopy = f;
    ASSERT_EQ(v->CopyValue(values, &fcopy), QOV_OK);
    EXPECT_NE(fcopy.payload, f.payload);
    v->ReleaseValue(values, &f);
    double d = 0;
    EXPECT_EQ(v->ValueToFloat(values, &fcopy, &d), QOV_OK);
    EXPECT_EQ(d, 1.5);
    v->ReleaseValue(values, &fcopy);

    ScriptValue list = linear_list({ 1 });
    QovValue lv {};
    ASSERT_EQ(qov_value_from_runtime(list, &lv, 0), QOV_OK);
    QovValue lcopy = lv;
    ASSERT_EQ(v->CopyValue(values, &lcopy), QOV_OK);
    // Three references: the list itself, lv and lcopy, so copying a list value takes a reference
    // instead of a new block; both releases bring it back to 1.
    EXPECT_EQ(refs(list), 3u);
    v->ReleaseValue(values, &lv);
    v->ReleaseValue(values, &lcopy);
    EXPECT_EQ(refs(list), 1u);
    val_free(list);

    // Writing into out does not release what it held: copy still names its block.
    QovValue out = copy;
    EXPECT_EQ(v->IntegerToValue(values, 7, &out), QOV_OK);
    EXPECT_EQ(out.type, 1);
    EXPECT_EQ(text(copy), "\"shared\"");
    // copy is released here because IntegerToValue did not release it when overwriting out.
    v->ReleaseValue(values, &copy);
}

TEST_F(ValuesTest, TextForms)
{
    // DecimalScope pins '.' as the decimal mark, so the float texts below do not depend on the
    // locale in force.
    calctest::DecimalScope decimal('.');
    ScriptValue list = linear_list({ 1, 2 });
    QovValue lv {};
    // The list is consumed into lv, so lv is the one released at the end.
    ASSERT_EQ(qov_value_from_runtime(list, &lv, 1), QOV_OK);
    QovValue f = float_value(2.5), s = string_value("abc");
    QovValue sym { 4, int32_t(symdict_intern("probe", 0)) };
    EXPECT_EQ(text(QovValue { 1, 42 }), "42");
    EXPECT_EQ(text(QovValue { 1, -3 }), "-3");
    EXPECT_EQ(text(sym), "#probe");
    EXPECT_EQ(text(s), "\"abc\"");
    EXPECT_EQ(text(f), "2.5");
    QovValue third = float_value(1.0 / 3);
    EXPECT_EQ(text(third), "0.33333333333") << "eleven decimals";
    v->ReleaseValue(values, &third);
    EXPECT_EQ(text(lv), "[1, 2]");
    EXPECT_EQ(text(QovValue {}), "<0, 0>");
    EXPECT_EQ(text(QovValue { 7, 777 }), "<7, 309>") << "a dead list";
    char small[4];
    // The return is the count of characters written before the NUL: of the five in "\"abc\"" only
    // three fit a 4-byte buffer.
    EXPECT_EQ(qov_value_to_text(small, sizeof small, &s), 3);
    EXPECT_STREQ(small, "\"ab");
    v->ReleaseValue(values, &lv);
    v->ReleaseValue(values, &f);
    v->ReleaseValue(values, &s);
}

TEST_F(ValuesTest, ConvertValue)
{
    calctest::DecimalScope decimal('.');
    // Each row: a factory for the input, the target type, the expected code, and the type and text
    // of the result.
    struct Row {
        std::function<QovValue()> make;
        int32_t type;
        QovResult code;
        int32_t out_type;
        const char* out_text;
    };
    // Worked rows: 42 to a string gives "\"42\"", 42 to a rect is refused with out left at type 0,
    // -2.7 to an integer truncates to -2, and a string with no block is refused.
    const Row rows[] = {
        { [] {
             return QovValue { 1, 42 };
         },
            QOV_TYPE_STRING, QOV_OK, 3, "\"42\"" },
        { [] {
             return QovValue { 1, 42 };
         },
            QOV_TYPE_RECT, QOV_E_INVALID_ARGUMENT, 0, "" },
        { [] {
             return QovValue { 1, 42 };
         },
            QOV_TYPE_FLOAT, QOV_OK, 2, "42" },
        { [&] { return string_value("12"); }, QOV_TYPE_INTEGER, QOV_OK, 1, "12" },
        { [&] { return float_value(-2.7); }, QOV_TYPE_INTEGER, QOV_OK, 1, "-2" },
        { [] {
             return QovValue { 3, 0 };
         },
            QOV_TYPE_STRING, QOV_E_INVALID_ARGUMENT, 0, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.out_text);
        // out starts zeroed, so a refused row can be checked against type 0 and ReleaseValue runs
        // on it either way.
        QovValue value = row.make(), before = value, out {};
        EXPECT_EQ(convert->vtbl->ConvertValue(convert, &value, row.type, &out), row.code);
        // ConvertValue must not alter its input, whether it succeeds or fails.
        EXPECT_EQ(std::memcmp(&value, &before, sizeof value), 0);
        EXPECT_EQ(out.type, row.out_type);
        if (row.code == QOV_OK) {
            EXPECT_EQ(text(out), row.out_text);
        }
        v->ReleaseValue(values, &out);
        v->ReleaseValue(values, &value);
    }
}

} // namespace
