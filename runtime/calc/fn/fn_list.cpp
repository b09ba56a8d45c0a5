// The list, rect and point functions and the type functions. Lists are shared objects: a
// function that changes one in place changes it for every holder, and the list table signals
// the holders on each change.
#include "runtime/base/symdict.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/fn/fn_eval.h"
#include "runtime/calc/values/list_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// This is the answer of each list function whose argument fails its type test. It is also the
// answer when DeleteAtProperty finds no such key, when a sort's lists don't match, or when a
// sort's write fails.
constexpr int32_t kNotAList = -1;
constexpr int64_t kArrayMaxElements = int64_t(1) << 20; // all dimensions together

// Accepts any object type, and only while the list table still holds the object.
bool is_list(const ScriptValue& v) { return val_is_object_type(val_type(v)) && list_is_live(v); }
bool is_pair_list(const ScriptValue& v)
{
    // Property lists and event lists both hold key/value pairs, and the functions here treat them
    // alike.
    return (val_type(v) == kValPropList || val_type(v) == kValEventList) && list_is_live(v);
}
bool is_rect(const ScriptValue& v) { return val_type(v) == kValRect && list_is_live(v); }
bool is_point(const ScriptValue& v) { return val_type(v) == kValPoint && list_is_live(v); }

// Element i as the functions see it: the value of a pair, else the element.
int element_at(const ScriptValue& list, int i, ScriptValue& out)
{
    // i counts from 1. A status of 0 means the read succeeded.
    return is_pair_list(list) ? list_prop_value_at(list, i, out) : list_get_at(list, i, out);
}

// All elements (keys or values) as copies the caller frees.
std::vector<ScriptValue> elements_of(const ScriptValue& list, bool keys)
{
    // For a linear list the keys flag is ignored and each element is read with list_get_at. A
    // failed read leaves its slot initialized empty, so the vector always has count entries.
    std::vector<ScriptValue> out(size_t(list_count(list)));
    for (size_t i = 0; i < out.size(); ++i) {
        val_init(out[i]);
        int at = int(i + 1);
        if (is_pair_list(list))
            (void)(keys ? list_prop_key_at(list, at, out[i])
                        : list_prop_value_at(list, at, out[i]));
        else
            (void)list_get_at(list, at, out[i]);
    }
    return out;
}

void free_all(std::vector<ScriptValue>& values)
{
    for (ScriptValue& v : values)
        val_free(v);
}

void fn_add_linear(int argc, ScriptValue* args, ScriptValue& result)
{
    // Only a live linear list is accepted; pair lists, rects and points answer kNotAList.
    if (val_type(args[0]) != kValLinearList || !list_is_live(args[0])) {
        val_set_integer(kNotAList, result);
        return;
    }
    // Without a position the value is appended, and the answer is 0 or kValErrNoMemory. With a
    // position, list_insert_at's own status is returned.
    if (argc < 3)
        val_set_integer(list_add(args[0], args[1]) ? 0 : kValErrNoMemory, result);
    else
        val_set_integer(list_insert_at(args[0], val_integer(args[2]), args[1]), result);
}

void fn_add_property(int argc, ScriptValue* args, ScriptValue& result)
{
    if (!is_pair_list(args[0])) {
        val_set_integer(kNotAList, result);
        return;
    }
    // Without a position the pair goes through list_prop_add, and its status is the answer.
    if (argc < 4) {
        val_set_integer(list_prop_add(args[0], args[1], args[2]), result);
        return;
    }
    // An index past the count appends the pair, with no filler pairs before it.
    int i = std::min(val_integer(args[3]), int32_t(list_count(args[0]) + 1));
    val_set_integer(list_prop_insert_at(args[0], i, args[1], args[2]), result);
}

void fn_list_count(int, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(is_list(args[0]) ? list_count(args[0]) : kNotAList, result);
}

void fn_delete_at_index(int, ScriptValue* args, ScriptValue& result)
{
    // Accepts any live list, pair lists included. A bad index is left to list_delete_at, whose
    // status is the answer.
    val_set_integer(
        is_list(args[0]) ? list_delete_at(args[0], val_integer(args[1])) : kNotAList, result);
}

// The first i from start whose element (keys: key) equals x; 0 when none.
int32_t find_from(const ScriptValue& list, const ScriptValue& x, int32_t start, bool keys)
{
    int32_t count = list_count(list);
    // A start below 1 is raised to 1, so FindValue(l, x, 0) searches the whole list. A start past
    // the count answers 0.
    for (int32_t i = std::max(start, int32_t(1)); i <= count; ++i) {
        ScriptValue e;
        val_init(e);
        // Without keys, a pair list is searched by its values through element_at.
        int status = keys ? list_prop_key_at(list, i, e) : element_at(list, i, e);
        // A failed read never matches. Each read hands the caller a value, so e is freed on every
        // pass.
        bool equal = status == 0 && list_compare_elements(e, x) == 0;
        val_free(e);
        if (equal)
            return i;
    }
    return 0;
}

void fn_delete_at_property(int, ScriptValue* args, ScriptValue& result)
{
    // Only the first pair whose key equals the argument is deleted. No match answers kNotAList,
    // the same as a wrong type.
    int32_t i = is_pair_list(args[0]) ? find_from(args[0], args[1], 1, true) : 0;
    val_set_integer(i ? list_delete_at(args[0], i) : kNotAList, result);
}

void fn_find_value(int argc, ScriptValue* args, ScriptValue& result)
{
    if (!is_list(args[0])) {
        val_set_integer(kNotAList, result);
        return;
    }
    // The optional third argument is the start position, which defaults to 1.
    val_set_integer(find_from(args[0], args[1], fn_int_arg(argc, args, 2, 1), false), result);
}

void fn_find_property(int argc, ScriptValue* args, ScriptValue& result)
{
    if (!is_pair_list(args[0])) {
        val_set_integer(kNotAList, result);
        return;
    }
    // Searches keys only, so a value equal to x does not count.
    val_set_integer(find_from(args[0], args[1], fn_int_arg(argc, args, 2, 1), true), result);
}

void fn_set_at_index(int, ScriptValue* args, ScriptValue& result)
{
    const ScriptValue& list = args[0];
    // The arguments come in the order list, value, index.
    int32_t i = val_integer(args[2]);
    if (!is_list(list)) {
        val_set_integer(kNotAList, result);
        return;
    }
    if (!is_pair_list(list)) {
        val_set_integer(list_set_at(list, i, args[1]), result);
        return;
    }
    // A pair list keeps the key already at i and replaces only the value. For an i outside
    // 1..count the key is integer 0, and list_prop_set_at decides what such an index does.
    ScriptValue key;
    val_init(key);
    if (i >= 1 && i <= list_count(list))
        (void)list_prop_key_at(list, i, key); // i is in range
    else
        val_set_integer(0, key);
    val_set_integer(list_prop_set_at(list, i, key, args[1]), result);
    val_free(key);
}

// --- sorting ----------------------------------------------------------------------------------

// Puts the elements (both halves of a pair list) in the order of permutation.
int apply_permutation(const ScriptValue& list, const std::vector<size_t>& permutation)
{
    bool pairs = is_pair_list(list);
    // For a linear list, 'keys' holds the elements themselves, since elements_of ignores the flag
    // there, so one vector serves both cases.
    std::vector<ScriptValue> keys = elements_of(list, true);
    std::vector<ScriptValue> values = pairs ? elements_of(list, false) : std::vector<ScriptValue>();
    int status = 0;
    // Every element is read before anything is written, so a write never overwrites a slot still
    // to be read. permutation[i] names the old index that moves to position i + 1. The loop stops
    // at the first failing write and returns its status.
    for (size_t i = 0; i < permutation.size() && status == 0; ++i) {
        int at = int(i + 1);
        size_t from = permutation[i];
        status = pairs ? list_prop_set_at(list, at, keys[from], values[from])
                       : list_set_at(list, at, keys[from]);
    }
    free_all(keys);
    free_all(values);
    return status;
}

void sort_lists(int argc, ScriptValue* args, ScriptValue& result, bool by_keys)
{
    const ScriptValue& first = args[0];
    if (by_keys ? !is_pair_list(first) : !is_list(first)) {
        val_set_integer(kNotAList, result);
        return;
    }
    int count = list_count(first);
    // lists counts the arguments that are lists to reorder; a trailing order flag is removed from
    // it below.
    int lists = argc;
    bool ascending = true;
    // A trailing non-object argument is the order: true sorts ascending and false descending. The
    // argc > 1 test keeps a lone argument from being read as its own flag.
    if (argc > 1 && !val_is_object_type(val_type(args[argc - 1]))) {
        ScriptValue order;
        val_copy(order, args[argc - 1]);
        ascending = val_is_true(order) != 0;
        val_free(order);
        lists = argc - 1;
    }
    // Each companion list must be live and exactly as long as the first. Otherwise nothing is
    // reordered and the answer is kNotAList.
    for (int i = 1; i < lists; ++i) {
        if (!is_list(args[i]) || list_count(args[i]) != count) {
            val_set_integer(kNotAList, result);
            return;
        }
    }
    // Only the first list decides the order, by its elements for SortByValue or by its keys for
    // SortByProperty. Every companion then follows the same permutation.
    std::vector<ScriptValue> keys = elements_of(first, by_keys);
    std::vector<size_t> permutation(keys.size());
    std::iota(permutation.begin(), permutation.end(), size_t(0));
    // Descending flips the comparison instead of reversing the result, so equal keys keep their
    // old order either way. For example, the keys 2, 1, 2 sorted descending give the permutation
    // 0, 2, 1.
    std::stable_sort(permutation.begin(), permutation.end(), [&](size_t a, size_t b) {
        int c = list_compare_elements(keys[a], keys[b]);
        return ascending ? c < 0 : c > 0;
    });
    // The keys are no longer needed once the permutation exists, because apply_permutation reads
    // each list afresh.
    free_all(keys);
    // A list given twice is one object: it is reordered once.
    std::vector<uint32_t> done;
    int status = 0;
    for (int i = 0; i < lists && status == 0; ++i) {
        // Lists are told apart by object id, not by argument position.
        uint32_t id = val_object_id(args[i]);
        if (std::find(done.begin(), done.end(), id) != done.end())
            continue;
        done.push_back(id);
        status = apply_permutation(args[i], permutation);
    }
    val_set_integer(status == 0 ? 0 : kNotAList, result);
}

void fn_sort_by_value(int argc, ScriptValue* args, ScriptValue& result)
{
    sort_lists(argc, args, result, false);
}
void fn_sort_by_property(int argc, ScriptValue* args, ScriptValue& result)
{
    sort_lists(argc, args, result, true);
}

void fn_property_at_index(int, ScriptValue* args, ScriptValue& result)
{
    // The key is written straight into result. A wrong type or a failed read leaves result as an
    // empty value.
    if (!is_pair_list(args[0]) || list_prop_key_at(args[0], val_integer(args[1]), result) != 0)
        val_init(result);
}

void fn_value_at_index(int, ScriptValue* args, ScriptValue& result)
{
    // A pair list answers the value at the index, and any other list answers the element.
    if (!is_list(args[0]) || element_at(args[0], val_integer(args[1]), result) != 0)
        val_init(result);
}

// --- copies and arrays ------------------------------------------------------------------------

int copy_list(const ScriptValue& list, ScriptValue& out);

// A copy for a new list: lists copied in turn, other values as they are.
int copy_element(const ScriptValue& v, ScriptValue& out)
{
    // Object values recurse into copy_list, so nested lists are duplicated at every depth. A dead
    // list among the elements makes the whole copy fail.
    if (val_is_object_type(val_type(v)))
        return copy_list(v, out);
    // val_copy returns 0 on success, and this is turned into the true-or-false that these helpers
    // return.
    return val_copy(out, v) == 0;
}

int copy_list(const ScriptValue& list, ScriptValue& out)
{
    // A non-list or a dead list answers 0 and leaves out untouched.
    if (!is_list(list))
        return 0;
    bool pairs = is_pair_list(list);
    std::vector<ScriptValue> keys = elements_of(list, true);
    std::vector<ScriptValue> values = pairs ? elements_of(list, false) : std::vector<ScriptValue>();
    val_init(out);
    // The new list has the same type as the source and starts empty. Its elements are then set at
    // 1..n in order.
    bool ok = list_new(val_type(list), 0, out) != 0;
    for (size_t i = 0; ok && i < keys.size(); ++i) {
        ScriptValue key, value;
        val_init(key), val_init(value);
        // Both halves of each pair are copied. For a linear list only 'keys' is used, and value
        // stays empty.
        ok = copy_element(keys[i], key) && (!pairs || copy_element(values[i], value));
        int at = int(i + 1);
        if (ok)
            ok = (pairs ? list_prop_set_at(out, at, key, value) : list_set_at(out, at, key)) == 0;
        val_free(key), val_free(value);
    }
    free_all(keys);
    free_all(values);
    // On any failure the partial copy is freed, and the callers reset out with val_init.
    if (!ok)
        val_free(out);
    return ok;
}

void fn_copy_list(int, ScriptValue* args, ScriptValue& result)
{
    if (!copy_list(args[0], result))
        val_init(result);
}

int make_array(const ScriptValue& initial, const int32_t* dims, int count, ScriptValue& out)
{
    // A negative dimension makes an empty list at that level.
    int32_t size = std::max(dims[0], int32_t(0));
    out = initial; // list_new reads the initial value from out
    if (!list_new(kValLinearList, size, out))
        return val_init(out), 0;
    bool ok = true;
    // The loop runs only when there is a deeper dimension or the initial value is an object. A
    // flat list of plain values is left as list_new made it from the initial value.
    for (int32_t i = 1; ok && i <= size && (count > 1 || val_is_object_type(val_type(initial)));
         ++i) {
        ScriptValue element;
        val_init(element);
        // For example, Array(0, 2, 3) makes a list of 2 lists, each holding 3 zeros. Any failure
        // frees what was built so far.
        ok = count > 1 ? make_array(initial, dims + 1, count - 1, element) != 0
                       : val_copy(element, initial) == 0;
        ok = ok && list_set_at(out, i, element) == 0;
        val_free(element);
    }
    if (!ok)
        val_free(out);
    return ok;
}

void fn_array(int argc, ScriptValue* args, ScriptValue& result)
{
    std::vector<int32_t> dims;
    int64_t total = 1;
    for (int i = 1; i < argc; ++i) {
        dims.push_back(val_integer(args[i]));
        // Dimensions below 1 count as 1 in the product. So Array(x, 1024, 1024) passes at exactly
        // 2^20, while Array(x, 1024, 1025) is refused with an empty result.
        total *= std::max<int64_t>(dims.back(), 1);
        // Dimensions whose product no memory holds are refused before anything is made.
        if (total > kArrayMaxElements) {
            val_init(result);
            return;
        }
    }
    // No dimensions, or a failed build, leaves the result empty.
    if (dims.empty() || !make_array(args[0], dims.data(), int(dims.size()), result))
        val_init(result);
}

// --- rects and points -------------------------------------------------------------------------

void new_rect(int32_t left, int32_t top, int32_t right, int32_t bottom, ScriptValue& result)
{
    val_init(result);
    // A failure frees the half-made rect.
    if (!list_new(kValRect, 4, result) || list_rect_set(result, left, top, right, bottom) != 0)
        val_free(result);
}

int32_t integer_of(const ScriptValue& v)
{
    ScriptValue n;
    // Converts a copy, so the argument keeps its type. A value that does not become an integer
    // reads as 0.
    val_copy(n, v);
    val_convert(n, kValInteger);
    int32_t x = val_type(n) == kValInteger ? val_integer(n) : 0;
    val_free(n);
    return x;
}

void fn_rect(int argc, ScriptValue* args, ScriptValue& result)
{
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Two points give the rect they span, sorted so that left <= right and top <= bottom. For
    // example, Point(10,5) and Point(2,8) give left 2, top 5, right 10 and bottom 8.
    if (argc == 2 && list_point_get(args[0], &x1, &y1) == 0
        && list_point_get(args[1], &x2, &y2) == 0) {
        new_rect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), result);
    } else if (argc == 4) {
        new_rect(integer_of(args[0]), integer_of(args[1]), integer_of(args[2]), integer_of(args[3]),
            result);
    } else {
        val_init(result);
    }
}

void fn_point(int, ScriptValue* args, ScriptValue& result)
{
    val_init(result);
    // The coordinates are read with val_integer, without the conversion that integer_of does.
    if (!list_new(kValPoint, 2, result)
        || list_point_set(result, val_integer(args[0]), val_integer(args[1])) != 0)
        val_free(result);
}

struct RectFields {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

bool rect_fields(const ScriptValue& v, RectFields& r)
{
    return is_rect(v) && list_rect_get(v, &r.left, &r.top, &r.right, &r.bottom) == 0;
}

void fn_intersect(int, ScriptValue* args, ScriptValue& result)
{
    RectFields a, b;
    if (!rect_fields(args[0], a) || !rect_fields(args[1], b)) {
        val_init(result);
        return;
    }
    // There is no test for disjoint rects. For example, (0,0,5,5) and (10,10,20,20) give left 10,
    // top 10, right 5 and bottom 5.
    new_rect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom), result);
}

void fn_union_rect(int, ScriptValue* args, ScriptValue& result)
{
    RectFields a, b;
    if (!rect_fields(args[0], a) || !rect_fields(args[1], b)) {
        val_init(result);
        return;
    }
    new_rect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
        std::max(a.bottom, b.bottom), result);
}

// Coordinates wrap as 32-bit integers do in the language.
int32_t add_wrapping(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

void fn_inflate_rect(int, ScriptValue* args, ScriptValue& result)
{
    RectFields r;
    if (!rect_fields(args[0], r)) {
        val_set_integer(kNotAList, result);
        return;
    }
    int32_t dx = val_integer(args[1]), dy = val_integer(args[2]);
    // The rect is changed in place, so every holder sees the change, and the answer is
    // list_rect_set's status. For example, (0,0,10,10) inflated by 2 and 3 becomes (-2,-3,12,13).
    val_set_integer(list_rect_set(args[0], add_wrapping(r.left, -dx), add_wrapping(r.top, -dy),
                        add_wrapping(r.right, dx), add_wrapping(r.bottom, dy)),
        result);
}

void fn_offset_rect(int, ScriptValue* args, ScriptValue& result)
{
    RectFields r;
    if (!rect_fields(args[0], r)) {
        val_set_integer(kNotAList, result);
        return;
    }
    int32_t dx = val_integer(args[1]), dy = val_integer(args[2]);
    // The rect moves in place, like InflateRect.
    val_set_integer(list_rect_set(args[0], add_wrapping(r.left, dx), add_wrapping(r.top, dy),
                        add_wrapping(r.right, dx), add_wrapping(r.bottom, dy)),
        result);
}

void fn_point_in_rect(int, ScriptValue* args, ScriptValue& result)
{
    RectFields r;
    int32_t x = 0, y = 0;
    // The edges count as inside, because right and bottom are inclusive.
    bool inside = rect_fields(args[0], r) && is_point(args[1])
        && list_point_get(args[1], &x, &y) == 0 && r.left <= x && x <= r.right && r.top <= y
        && y <= r.bottom;
    val_set_integer(inside ? 1 : 0, result);
}

// --- aggregates -------------------------------------------------------------------------------

// The integers an aggregate works on: a lone list's elements from the last to the first, else
// the arguments. false for a list that has gone.
bool aggregate_inputs(int argc, ScriptValue* args, std::vector<int32_t>& out)
{
    // Only a lone object argument is read as a list. With two or more arguments, every argument
    // after the first is read with val_integer.
    if (argc == 1 && val_is_object_type(val_type(args[0]))) {
        if (!list_is_live(args[0]))
            return false;
        for (int i = list_count(args[0]); i >= 1; --i) {
            ScriptValue e;
            val_init(e);
            // Pair lists give their values. Elements that do not convert count as 0.
            element_at(args[0], i, e);
            out.push_back(integer_of(e));
            val_free(e);
        }
        return true;
    }
    for (int i = 0; i < argc; ++i)
        out.push_back(i == 0 ? integer_of(args[0]) : val_integer(args[i]));
    return true;
}

void fn_min(int argc, ScriptValue* args, ScriptValue& result)
{
    std::vector<int32_t> xs;
    bool live = aggregate_inputs(argc, args, xs);
    int32_t m = std::numeric_limits<int32_t>::max();
    for (int32_t x : xs)
        m = std::min(m, x);
    // A dead list leaves xs empty with live false, so the answer is the largest integer. An empty
    // live list answers 0.
    val_set_integer(live && xs.empty() ? 0 : m, result);
}

void fn_max(int argc, ScriptValue* args, ScriptValue& result)
{
    std::vector<int32_t> xs;
    bool live = aggregate_inputs(argc, args, xs);
    int32_t m = std::numeric_limits<int32_t>::min();
    for (int32_t x : xs)
        m = std::max(m, x);
    // Like Min, a dead list answers the smallest integer and an empty live list answers 0.
    val_set_integer(live && xs.empty() ? 0 : m, result);
}

int32_t wrapping_sum(const std::vector<int32_t>& xs)
{
    // Adds as unsigned, so overflow wraps at 32 bits. For example, 2147483647 + 1 gives
    // -2147483648.
    uint32_t sum = 0;
    for (int32_t x : xs)
        sum += uint32_t(x);
    return int32_t(sum);
}

void fn_sum(int argc, ScriptValue* args, ScriptValue& result)
{
    std::vector<int32_t> xs;
    aggregate_inputs(argc, args, xs);
    val_set_integer(wrapping_sum(xs), result);
}

void fn_average(int argc, ScriptValue* args, ScriptValue& result)
{
    std::vector<int32_t> xs;
    aggregate_inputs(argc, args, xs);
    // The wrapped sum is divided and truncated toward zero: Average(1, 2) is 1 and Average(-3, 0)
    // is -1. No inputs, as with a dead list, answers 0.
    val_set_integer(
        xs.empty() ? 0 : int32_t(int64_t(wrapping_sum(xs)) / int64_t(xs.size())), result);
}

// --- types ------------------------------------------------------------------------------------

void converted_copy(const ScriptValue& v, int target, ScriptValue& result)
{
    // Converts a copy, so the argument stays as it was.
    val_copy(result, v);
    val_convert(result, target);
}

void fn_number(int, ScriptValue* args, ScriptValue& result)
{
    converted_copy(args[0], kValNumber, result);
}
void fn_real(int, ScriptValue* args, ScriptValue& result)
{
    converted_copy(args[0], kValReal, result);
}
void fn_string(int, ScriptValue* args, ScriptValue& result)
{
    converted_copy(args[0], kValString, result);
}

void fn_fraction(int, ScriptValue* args, ScriptValue& result)
{
    double x = val_real(args[0]);
    // Keeps the sign, so -2.75 gives -0.75. Infinities and NaN give 0.
    val_set_real(std::isfinite(x) ? x - std::trunc(x) : 0.0, result);
}

void fn_symbol(int, ScriptValue* args, ScriptValue& result)
{
    if (val_type(args[0]) == kValString) {
        std::string name = ArgText(args[0]).str();
        // One leading # is dropped, so "#abc" and "abc" give the same symbol.
        val_set_symbol(symdict_intern(name.c_str() + (name[0] == '#' ? 1 : 0), 1), result);
        return;
    }
    ScriptValue s;
    converted_copy(args[0], kValSymbol, s);
    char name[64];
    uint32_t id = val_type(s) == kValSymbol ? val_word(s) : 0;
    val_free(s);
    // A converted symbol is kept only if symdict_name finds a name for its id. Otherwise the
    // answer is symbol 0.
    val_set_symbol(id && symdict_name(id, name, sizeof name) ? id : 0, result);
}

void fn_type_of(int, ScriptValue* args, ScriptValue& result)
{
    static const char* const kTypeNames[] = { "string", "integer", "real", nullptr, "symbol",
        "rect", "point", "linearList", "propList", "event" };
    int type = val_type(args[0]);
    // The table is indexed by type number. Entry 3 has no name, and any type outside
    // 0..kValEventList answers symbol 0.
    const char* name = type >= 0 && type <= kValEventList ? kTypeNames[type] : nullptr;
    val_set_symbol(name ? symdict_intern(name, 0) : 0, result);
}

void fn_list(int, ScriptValue* args, ScriptValue& result)
{
    const ScriptValue& v = args[0];
    int status = 0;
    std::string message;
    // A live linear list passes through with val_copy. Text that reads as a list literal is
    // evaluated for the running icon, and any message it produces is reported. Anything else
    // becomes a one-element list.
    if (val_type(v) == kValLinearList && list_is_live(v)) {
        val_copy(result, v);
    } else if (val_type(v) == kValString && fn_text_is_list_literal(ArgText(v).c_str())) {
        status = fn_eval_list_literal(sysfn_current_icon(), ArgText(v).c_str(), result, message);
    } else {
        val_init(result);
        if (!list_new(kValLinearList, 0, result) || list_append(result, v) != 0) {
            val_free(result);
            status = kValErrNoMemory;
        }
    }
    // The report is made on every call. The pass-through and wrapping cases report status 0 unless
    // memory ran out.
    fn_report_eval(status, message);
}

const SysFnBinding kListFunctions[] = {
    { 46, fn_list }, // List
    { 209, fn_add_linear }, // AddLinear
    { 210, fn_add_property }, // AddProperty
    { 211, fn_array }, // Array
    { 212, fn_list_count }, // ListCount
    { 213, fn_delete_at_index }, // DeleteAtIndex
    { 214, fn_delete_at_property }, // DeleteAtProperty
    { 215, fn_property_at_index }, // PropertyAtIndex
    { 216, fn_find_value }, // FindValue
    { 217, fn_find_property }, // FindProperty
    { 218, fn_set_at_index }, // SetAtIndex
    { 219, fn_sort_by_value }, // SortByValue
    { 220, fn_sort_by_property }, // SortByProperty
    { 221, fn_value_at_index }, // ValueAtIndex
    { 222, fn_copy_list }, // CopyList
    { 223, fn_min }, // Min
    { 224, fn_max }, // Max
    { 225, fn_rect }, // Rect
    { 226, fn_point }, // Point
    { 227, fn_inflate_rect }, // InflateRect
    { 228, fn_point_in_rect }, // PointInRect
    { 229, fn_intersect }, // Intersect
    { 230, fn_offset_rect }, // OffsetRect
    { 231, fn_union_rect }, // UnionRect
    { 232, fn_sum }, // Sum
    { 233, fn_average }, // Average
    { 234, fn_fraction }, // Fraction
    { 235, fn_symbol }, // Symbol
    { 236, fn_string }, // String
    { 237, fn_real }, // Real
    { 238, fn_number }, // Number
    { 239, fn_type_of }, // TypeOf
};

} // namespace

void fn_bind_list_functions() { fn_bind_all(kListFunctions); }

// This is the file's one entry point for copying lists. On failure out is reset with val_init, so
// the caller gets an empty value.
bool fn_copy_list_value(const ScriptValue& list, ScriptValue& out)
{
    if (copy_list(list, out))
        return true;
    val_init(out);
    return false;
}
