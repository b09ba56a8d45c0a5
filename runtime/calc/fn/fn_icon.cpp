// The system functions that walk the icon tree and name icons, the functions without an effect
// of their own here, RGB, Application, PostPict, and the text of an icon's calculation.
#include "runtime/calc/fn/fn_icon.h"

#include "platform/kernel/resource.h"
#include "runtime/base/mem.h"
#include "runtime/calc/code/detok.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/fn/fn_eval.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each kind's name is a separate entry in the module's string table, found by adding the kind to
// this base.
constexpr uint32_t kKindNameEntry = 6971; // + kind 1..15
constexpr uint16_t kPropCalculation = 1001;

// The optional list argument: 0 (or absent) the children, 1 and 2 a Framework's panes; -1 other.
int child_list(int argc, const ScriptValue* args, int i)
{
    // With a default of 0, an absent argument selects the children list. Every other number maps
    // to -1, which each caller catches with its list > 0 test before it touches the tree.
    switch (fn_int_arg(argc, args, i, 0)) {
    case 0: return kListChildren;
    case 1: return kListEntryPane;
    case 2: return kListExitPane;
    default: return -1;
    }
}

// Reads the argument as an icon id and gives 0 for any id that node_is_valid rejects. Each walker
// below can then test one id and answer 0 for a stale or made-up number.
IconId valid(const ScriptValue& v)
{
    IconId icon = IconId(val_integer(v));
    return node_is_valid(icon) ? icon : 0;
}

// The id goes into the script as a 32-bit integer, bit for bit, so the file slot in its upper 16
// bits is kept.
void set_icon(ScriptValue& result, IconId icon) { val_set_integer(int32_t(icon), result); }

void fn_icon_next(int, ScriptValue* args, ScriptValue& result)
{
    // An invalid argument answers 0 without asking the tree.
    IconId icon = valid(args[0]);
    set_icon(result, icon ? node_next(icon) : 0);
}

void fn_icon_prev(int, ScriptValue* args, ScriptValue& result)
{
    IconId icon = valid(args[0]);
    set_icon(result, icon ? node_prev_sibling(icon) : 0);
}

void fn_icon_parent(int, ScriptValue* args, ScriptValue& result)
{
    IconId icon = valid(args[0]);
    set_icon(result, icon ? node_parent(icon) : 0);
}

// An invalid icon, or an unknown list number, answers 0, the same as an empty list.
void fn_icon_num_children(int argc, ScriptValue* args, ScriptValue& result)
{
    IconId icon = valid(args[0]);
    int list = child_list(argc, args, 1);
    val_set_integer(icon && list > 0 ? node_child_count_in(icon, list) : 0, result);
}

void fn_icon_first_child(int argc, ScriptValue* args, ScriptValue& result)
{
    IconId icon = valid(args[0]);
    int list = child_list(argc, args, 1);
    set_icon(result, icon && list > 0 ? node_child_list(icon, list) : 0);
}

// Counts first and then asks for the count-th child, since positions start at 1. An empty list
// answers 0 instead of a lookup of child 0.
void fn_icon_last_child(int argc, ScriptValue* args, ScriptValue& result)
{
    IconId icon = valid(args[0]);
    int list = child_list(argc, args, 1);
    int count = icon && list > 0 ? node_child_count_in(icon, list) : 0;
    set_icon(result, count > 0 ? node_nth_child(count, icon, list) : 0);
}

// Positions count from 1, and an n below 1 answers 0 without a lookup. A number past the end is
// left to node_nth_child.
void fn_child_num_to_id(int argc, ScriptValue* args, ScriptValue& result)
{
    IconId container = valid(args[0]);
    int n = val_integer(args[1]);
    int list = child_list(argc, args, 2);
    set_icon(result, container && list > 0 && n >= 1 ? node_nth_child(n, container, list) : 0);
}

// The position of the container's child that is the icon or holds it, when that child lies in
// the list.
void fn_child_id_to_num(int argc, ScriptValue* args, ScriptValue& result)
{
    IconId container = valid(args[0]);
    IconId icon = valid(args[1]);
    int list = child_list(argc, args, 2);
    int position = 0;
    if (container && icon && list > 0) {
        // Climbs from the icon until its parent is the container, so a grandchild reports the
        // position of the child that holds it. An icon equal to the container climbs past it and
        // ends at 0.
        IconId child = icon;
        // Bounded: a damaged tree must not loop.
        for (int depth = 0; child && node_parent(child) != container && depth < 65536; ++depth)
            child = node_parent(child);
        // The parent is tested again because the loop also stops at 0 or at the depth bound. The
        // list test then keeps a child that lies in another list from counting: a pane child asked
        // for with list 0 answers 0.
        if (child && node_parent(child) == container
            && node_child_list_of(container, child) == list)
            position = node_child_index(child);
    }
    val_set_integer(position, result);
}

void fn_icon_type(int, ScriptValue* args, ScriptValue& result)
{
    IconId icon = valid(args[0]);
    // An invalid icon answers 0.
    val_set_integer(icon ? node_kind(icon) : 0, result);
}

void fn_icon_type_name(int, ScriptValue* args, ScriptValue& result)
{
    int kind = val_integer(args[0]);
    // Starts empty, so a rejected kind or a failed load still yields an empty, terminated text.
    char name[64] = "";
    if (node_is_icon_kind(kind))
        plat::load_string(
            plat::ModuleHandle {}, kKindNameEntry + uint32_t(kind), name, int(sizeof name));
    fn_set_text(result, name);
}

void fn_icon_title(int, ScriptValue* args, ScriptValue& result)
{
    IconId icon = valid(args[0]);
    char title[kTitleMax] = "";
    // Icons numbered below kFirstTitledNode are not asked for a title and answer the empty text. A
    // negative return from node_title_text clears whatever it may have written.
    if (icon && node_icon_number(icon) >= kFirstTitledNode
        && node_title_text(icon, title, sizeof title) < 0)
        title[0] = 0;
    fn_set_text(result, title);
}

std::string error_text(int code, const char* detail)
{
    // Code 0 is success and carries no message.
    if (code == 0)
        return "";
    // eval_error_text builds the message into a memory block. Its text is copied into a
    // std::string and the block is freed here. A null block gives the empty text.
    MemHandle block = eval_error_text(code, detail, 0, int(std::strlen(detail)));
    std::string text = block ? static_cast<const char*>(mem_address(block)) : "";
    mem_free(block);
    return text;
}

// A node number of the current file, or a title looked up there; EvalStatus and EvalMessage
// tell how it went.
void fn_icon_id(int, ScriptValue* args, ScriptValue& result)
{
    // The slot is the upper 16 bits of the running icon, so titles and numbers resolve only within
    // the current file.
    uint32_t slot = sysfn_current_icon() >> 16;
    IconId icon = 0;
    int code = 0;
    std::string detail;
    if (val_type(args[0]) == kValString) {
        detail = ArgText(args[0]).str();
        uint16_t node = 0;
        // An empty title is refused as unknown without a lookup.
        code = detail.empty() ? kScriptErrUnknownIcon
                              : eval_resolve_icon_title(int(slot), detail.c_str(), &node);
        if (code == 0)
            icon = node_make_icon(slot, node);
    } else {
        int32_t node = val_integer(args[0]);
        // The detail is the number as text, so the message names what was asked for.
        detail = std::to_string(node);
        // The number must fit the 16-bit node part. For example, 0, -3 and 70000 all fail as
        // unknown and answer icon 0.
        IconId candidate = node > 0 && node <= 0xFFFF ? node_make_icon(slot, uint32_t(node)) : 0;
        if (candidate && node_is_valid(candidate))
            icon = candidate;
        else
            code = kScriptErrUnknownIcon;
    }
    // Reports on every call, with code 0 when the icon was found.
    fn_report_eval(code, error_text(code, detail.c_str()));
    set_icon(result, icon);
}

// Each part clamped to a byte: a larger value would spill into the next colour.
void fn_rgb(int, ScriptValue* args, ScriptValue& result)
{
    auto part = [&](int i) { return uint32_t(std::clamp(val_integer(args[i]), 0, 255)); };
    // Red goes in the low byte. For example, RGB(300, -5, 128) clamps to 255, 0 and 128 and gives
    // 255 | 0 << 8 | 128 << 16 = 8388863.
    val_set_integer(int32_t(part(0) | part(1) << 8 | part(2) << 16), result);
}

void fn_application(int, ScriptValue*, ScriptValue& result) { fn_set_text(result, "KVD "); }

// No longer supported: the call stops the calculation with 21.
void fn_post_pict(int, ScriptValue*, ScriptValue& result)
{
    // The result is left as a defined empty value before the error is raised.
    val_init(result);
    eval_set_error(kEvalNoFunction);
}

// Pairs each system function number with its handler. Numbers bound to sysfn_no_op are accepted
// and do nothing.
const SysFnBinding kIconFunctions[] = {
    { 50, fn_icon_title }, // IconTitle
    { 71, fn_application }, // Application
    { 104, fn_post_pict }, // PostPict
    { 111, sysfn_no_op }, // ShowTitleBar
    { 130, sysfn_no_op }, // DisableCmdSpace
    { 148, fn_icon_next }, // IconNext
    { 149, fn_icon_prev }, // IconPrev
    { 150, fn_icon_num_children }, // IconNumChildren
    { 151, fn_icon_first_child }, // IconFirstChild
    { 152, fn_icon_last_child }, // IconLastChild
    { 153, fn_icon_parent }, // IconParent
    { 154, fn_child_id_to_num }, // ChildIDToNum
    { 155, fn_child_num_to_id }, // ChildNumToID
    { 156, fn_icon_type_name }, // IconTypeName
    { 172, fn_icon_type }, // IconType
    { 177, fn_rgb }, // RGB
    { 178, sysfn_no_op }, // Trace
    { 260, sysfn_no_op }, // ShowWindow
    { 261, fn_icon_id }, // IconID
};

} // namespace

void fn_bind_icon_functions() { fn_bind_all(kIconFunctions); }

MemHandle sys_calc_text(uint32_t icon)
{
    uint16_t length = 0;
    // An invalid icon is never locked. An icon without the property leaves data null, and the
    // function returns an empty handle.
    const uint8_t* data
        = node_is_valid(icon) ? node_lock_prop(icon, kPropCalculation, &length) : nullptr;
    if (!data)
        return MemHandle {};
    std::vector<uint8_t> block(data, data + length);
    node_unlock_prop(icon, kPropCalculation, 0, data);
    std::string text = code_decompile_text(icon & 0xFFFF0000u, block.data());
    // CR LF pairs become one CR.
    std::string collapsed;
    collapsed.reserve(text.size());
    // For example, "a\r\nb" becomes "a\rb". A lone LF, or a CR at the very end, is kept as it is.
    for (size_t i = 0; i < text.size(); ++i) {
        collapsed += text[i];
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    // The size + 1 takes in the terminating NUL that c_str provides.
    return mem_alloc_copy(collapsed.c_str(), collapsed.size() + 1);
}
