/*
 * Answers the library messages that reach the presentation window: the filter checks the range and
 * the sender, then hands each message to the object, palette, sprite, expression or variable code.
 * Compiled expressions live in movable runtime memory whose ids are kept in s_codes; compile adds
 * an id, evaluation frees and removes it, and reset frees any left over. Variable requests resolve
 * a name against the calling icon and fall back to the file's custom variables. extapi_install
 * must run before any message is handled, and extapi_reset undoes it.
 */
#include "runtime/icons/ext/extapi.h"

#include "platform/ipc/ipc.h"
#include "platform/window/message.h"
#include "runtime/base/mem.h"
#include "runtime/calc/abi/storvel_usercode.h"
#include "runtime/calc/code/compile.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/fn/ucode.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/screen/fx.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/vars/var.h"
#include "runtime/files/dll.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/util.h"
#include "runtime/icons/ext/extobj.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pieces/piece_current.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Code handles 0x6007 gave that nobody ran yet: 0x6008 runs only these.
std::set<uint32_t> s_codes;

// The icon whose code runs (the library's caller), else node 1 of the piece.
uint32_t context_icon()
{
    // With no calling icon, node 1 of the current piece gives compiling and variable lookup an
    // icon to work from.
    uint32_t icon = ucode_calling_icon();
    return icon ? icon : node_make_icon(uint32_t(piece_slot()), 1);
}

// The high 16 bits name the file, so icon 0x00030007 gives 0x00030000, the key that custom
// variables are kept under.
uint32_t file_of(uint32_t icon) { return icon & 0xFFFF0000u; }

// Runs before every result is filled, so a failed request never leaves a stale number or text
// pointer behind.
void clear(StorvelResult& result)
{
    result.integer = 0;
    result.real = 0;
    result.text = nullptr;
}

// The value in the wanted form; the text a copy with its NUL.
int store_result(StorvelResult& result, const ScriptValue& value)
{
    int form = result.form;
    clear(result);
    // Form 3 asks for the value's own type: an integer gives form 1, a real gives 2, anything else
    // becomes text (0).
    if (form == 3) {
        int type = val_type(value);
        form = type == kValInteger ? 1 : type == kValReal ? 2 : 0;
    }
    if (form < 0 || form > 2)
        return kScriptErrCallbackParameter;
    static const int kTypes[] = { kValString, kValInteger, kValReal };
    ScriptValue copy;
    val_init(copy);
    // Converting a copy leaves the caller's value in its own type; a failed copy, or a conversion
    // that does not reach the wanted type, is reported as lack of memory.
    if (val_copy(copy, value) != 0 || val_convert(copy, kTypes[form]) != kTypes[form]) {
        val_free(copy);
        return kScriptErrNoMemory;
    }
    int error = 0;
    if (form == 1)
        result.integer = val_integer(copy);
    else if (form == 2)
        result.real = val_real(copy);
    else {
        const char* chars = var_lock_value_data(copy);
        size_t length = chars ? std::strlen(chars) : 0;
        // The text is a fresh malloc block handed to the library; the runtime keeps no pointer to
        // it.
        result.text = static_cast<char*>(std::malloc(length + 1));
        if (result.text) {
            std::memcpy(result.text, chars ? chars : "", length);
            result.text[length] = 0;
        } else
            error = kScriptErrNoMemory;
        var_unlock_value_data(copy);
    }
    val_free(copy);
    // Reports the form actually stored, which is what tells the library the type when it asked for
    // form 3.
    result.form = form;
    return error;
}

int compile(StorvelEvalRecord& record)
{
    // Cleared first so a failed compile hands back no code handle and no stale error span.
    record.code = 0;
    record.code_size = 0;
    record.error_offset = record.error_length = 0;
    std::vector<uint8_t> block;
    // A null expression compiles as empty text; code_compile fills the error offset and length
    // when it fails.
    int error = code_compile(context_icon(), record.expression ? record.expression : "", block,
        kCompileExpression, '.', ',', &record.error_offset, &record.error_length);
    if (error)
        return error;
    MemHandle code = mem_alloc(block.size(), kMemMovable);
    if (!code)
        return kScriptErrNoMemory;
    std::memcpy(mem_address(code), block.data(), block.size());
    // Recording the id is what lets eval accept this handle later.
    s_codes.insert(code.id);
    record.code = code.id;
    record.code_size = uint32_t(block.size());
    return 0;
}

int eval(StorvelEvalRecord& record)
{
    // Only handles made by compile and not yet evaluated are accepted, so an arbitrary number is
    // refused before its memory is read.
    if (!record.code || !s_codes.count(record.code))
        return kScriptErrCallbackParameter;
    MemHandle code { record.code };
    std::vector<uint8_t> block(static_cast<const uint8_t*>(mem_address(code)),
        static_cast<const uint8_t*>(mem_address(code)) + mem_size(code));
    ScriptValue value;
    val_init(value);
    int error = eval_code(context_icon(), block.data(), block.size(), value, 1);
    if (!error)
        error = store_result(record.result, value);
    else
        clear(record.result);
    val_free(value);
    return error;
}

// The code is the runtime's: once run it is freed (a library has no way to free it).
int eval_once(StorvelEvalRecord& record)
{
    int error = eval(record);
    // erase removes nothing for a handle that was never tracked, so such a handle is not freed and
    // record.code keeps its value.
    if (s_codes.erase(record.code)) {
        mem_free(MemHandle { record.code });
        record.code = 0;
    }
    return error;
}

int compile_eval(StorvelEvalRecord& record)
{
    int error = compile(record);
    // A failed compile returns before evaluating; a successful one is evaluated and freed at once,
    // leaving record.code at 0.
    return error ? error : eval_once(record);
}

int resolve(const StorvelVarRecord& record, VariableRef& ref, uint32_t& at)
{
    uint32_t context = context_icon();
    at = 0;
    // The icon number counts only when no title is given, and it must be a valid icon of the
    // current piece.
    if (!record.icon_title && record.icon) {
        if (node_icon_slot(record.icon) != uint32_t(piece_slot()) || !node_is_valid(record.icon))
            return kScriptErrUnknownIcon;
        at = record.icon;
    }
    // The third argument is the title when one is given, an empty string when only a number is
    // given, and null when neither is.
    int error = eval_resolve_variable_name(context, record.name ? record.name : "",
        record.icon_title ? record.icon_title : (record.icon ? "" : nullptr), &ref);
    // Custom variables live with the file, where a value without "@" is kept.
    if (error == kScriptErrUnknownVariable && !record.icon_title && !record.icon && record.name) {
        if (VariableId custom = var_find_custom(file_of(context), record.name)) {
            ref = VariableRef { custom, 0, 0 };
            error = 0;
        }
    }
    // A titled name reports only an icon number, so it is joined to the context's slot to get the
    // icon to read or write.
    if (!error && record.icon_title)
        at = node_make_icon(node_icon_slot(context), ref.icon);
    return error;
}

int get_variable(StorvelVarRecord& record)
{
    VariableRef ref {};
    uint32_t at = 0;
    int error = resolve(record, ref, at);
    if (error) {
        clear(record.result);
        return error;
    }
    ScriptValue value;
    val_init(value);
    var_get(context_icon(), ref.id, at, value);
    error = store_result(record.result, value);
    return error; // var_get's value owns nothing
}

int set_variable(StorvelVarRecord& record)
{
    VariableRef ref {};
    uint32_t at = 0;
    int error = resolve(record, ref, at);
    // With flag bit 1, an unknown plain name is created as a custom variable of the context's
    // file; a name with a title or icon number is never created.
    if (error == kScriptErrUnknownVariable && (record.flags & 1) && !record.icon_title
        && !record.icon && record.name) {
        ref = VariableRef { var_custom_create(file_of(context_icon()), record.name), 0, 0 };
        error = ref.id ? 0 : kScriptErrNoMemory;
    }
    if (error)
        return error;
    if (!eval_is_assignable(ref))
        return kScriptErrImproperAssignment;
    ScriptValue value;
    val_init(value);
    // Kind 0 is text (null taken as empty), 1 an integer and 2 a real; any other kind is refused.
    switch (record.kind) {
    case 0:
        if (!val_set_string(value, record.text ? record.text : ""))
            return kScriptErrNoMemory;
        break;
    case 1: val_set_integer(record.integer, value); break;
    case 2: val_set_real(record.real, value); break;
    default: return kScriptErrCallbackParameter;
    }
    // A value the store refuses is dropped, as a calculation's assignment drops it.
    (void)var_set(context_icon(), ref.id, at, &value);
    val_free(value);
    return 0;
}

// A pending transition runs before the palette changes under it.
void flush_transition()
{
    if (fx_pending_effect())
        screen_flush();
}

intptr_t library_send(uint32_t window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // The window number arrives bare and is wrapped as a handle; this is the send that install
    // gives the libraries.
    return plat::send_message(plat::WindowHandle { window }, message, wparam, lparam);
}

} // namespace

bool extapi_filter_message(plat::WindowHandle, uint32_t message, plat::WParam wparam,
    plat::LParam lparam, plat::LResult& result)
{
    // false lets the window procedure handle messages outside the range itself.
    if (message < kExtApiFirstMessage || message > kExtApiLastMessage)
        return false;
    result = 0;
    // The records are addresses in this process: nobody else may hand them in.
    if (plat::get_message_sender_process() != 0)
        return true;
    void* record = reinterpret_cast<void*>(lparam);
    switch (message) {
    case STORVEL_MSG_CREATE_OBJECT:
        if (record)
            result = ext_dll_object_create(
                *static_cast<const StorvelObjectCreate*>(record), context_icon());
        break;
    // Erase passes the object id in lparam itself, not a record address.
    case STORVEL_MSG_ERASE_OBJECT: dobj_send_by_id(uint32_t(lparam), kMsgErase, nullptr); break;
    case STORVEL_MSG_CALL_OBJECT:
        if (record) {
            const auto& args = *static_cast<const StorvelObjectArgs*>(record);
            result = ext_dll_call_by_id(
                uint32_t(args.object), int32_t(wparam), args.argument1, args.argument2);
        }
        break;
    case STORVEL_MSG_DAMAGE_OBJECT:
        if (record) {
            const auto& damage = *static_cast<const StorvelObjectDamage*>(record);
            ext_dll_damage_by_id(uint32_t(damage.object), damage.plane,
                Rect { damage.left, damage.top, damage.right, damage.bottom });
        }
        break;
    case STORVEL_MSG_GET_PALETTE: result = pal_current().id; break;
    case STORVEL_MSG_SET_PALETTE:
        flush_transition();
        // Bit 2 of lparam asks for the palette as it is instead of merged; the result is 1 on
        // success and 0 otherwise.
        result = pal_set_palette(plat::GdiObject { uint32_t(wparam) }, uint32_t(lparam),
                     (lparam & 2) ? PalUse::as_is : PalUse::merged)
            ? 1
            : 0;
        break;
    case STORVEL_MSG_PIECE_PALETTE:
        flush_transition();
        pal_use_piece_palette();
        break;
    case STORVEL_MSG_SPRITE_POINTER:
        // lparam is an icon number in the current piece and wparam the pointer to keep; the result
        // is 0 when a sprite was found and -1 when not.
        result = ext_sprite_set_pointer(node_make_icon(uint32_t(piece_slot()), uint32_t(lparam)),
                     reinterpret_cast<void*>(wparam))
            ? 0
            : -1;
        break;
    case STORVEL_MSG_COMPILE:
    case STORVEL_MSG_EVAL:
    case STORVEL_MSG_COMPILE_EVAL: {
        // A null record gets result 0.
        if (!record)
            return true;
        auto& eval_record = *static_cast<StorvelEvalRecord*>(record);
        // Plain evaluation also frees the code, so each handle from compile serves one evaluation.
        result = message == STORVEL_MSG_COMPILE ? compile(eval_record)
            : message == STORVEL_MSG_EVAL       ? eval_once(eval_record)
                                                : compile_eval(eval_record);
        break;
    }
    case STORVEL_MSG_GET_VARIABLE:
        if (record)
            result = get_variable(*static_cast<StorvelVarRecord*>(record));
        break;
    case STORVEL_MSG_SET_VARIABLE:
        if (record)
            result = set_variable(*static_cast<StorvelVarRecord*>(record));
        break;
    case STORVEL_MSG_STOP_SOUND: util_stop_sound(); break;
    default: break;
    }
    return true;
}

void extapi_install()
{
    plat::ipc_register_own_messages(kExtApiFirstMessage, kExtApiLastMessage);
    ucode_set_send(library_send);
    ext_dll_objects_install();
}

void extapi_reset()
{
    // The libraries lose their send and the messages are unregistered; code blocks never evaluated
    // are freed here.
    ucode_set_send(nullptr);
    plat::ipc_reset_own_messages();
    ext_dll_objects_reset();
    for (uint32_t code : s_codes)
        mem_free(MemHandle { code });
    s_codes.clear();
}
