/*
 * Implements the host side of four plug-in interfaces (piece, player, stage change, stage-change
 * bind) as vtables whose methods are wrapped by qov_guarded and reach their instance through the
 * header behind the interface pointer. Piece methods turn an icon's picture into a handle, compile
 * and run text in the running icon's context, read and write variables (making custom ones on
 * request), hand out palettes, resolve paths and post events through xevt_post. Palettes given out
 * are listed until set_stage_palette takes one or qov_piece_palettes_free deletes the rest. A
 * stage-change instance is bound to a display object id, later looked up in the stage list when a
 * damage or update rect arrives; any such call raises a flag read by qov_stage_change_reported
 * until qov_stage_change_clear.
 */
#include "runtime/plugins/piece/pieceservices.h"

#include "platform/gdi/gdi_object.h"
#include "runtime/base/platwrap.h"
#include "runtime/calc/code/compile.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/picture/pig_draw.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/engine/vars/var.h"
#include "runtime/files/fspec_func.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/fileref.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pkernel/qov_host_guard.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/graphics.h"
#include "runtime/plugins/host/hostservices.h"
#include "runtime/plugins/host/values.h"
#include "runtime/plugins/piece/events.h"
#include "runtime/store/rec_store.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Palettes GetPalette handed out and nobody took back; deleted when the piece closes.
std::vector<uint32_t> g_palettes;

// The cast takes self to be a QovInterfaceObject; its owner is the instance header holding the
// callback and per-instance fields.
QovInstanceHeader* owner_of(void* self)
{
    return reinterpret_cast<QovInterfaceObject*>(self)->owner;
}

// The icon whose code runs, else the piece's top icon.
uint32_t calc_context()
{
    // 0 means no icon's code is running, so the piece's top icon stands in.
    uint32_t icon = eval_current_icon();
    return icon ? icon : piece_top_icon();
}

// ---- pictures

QovResult QOV_CALL get_icon_dib(IQovPiece* self, int32_t* handle, uint32_t palette, uint32_t icon)
{
    // The handle is zeroed first, so every later failure leaves the caller 0.
    if (!handle)
        return QOV_E_INVALID_ARGUMENT;
    *handle = 0;
    // Only display icons are accepted; any other kind is an argument error rather than not found.
    if (!node_is_valid(icon) || node_kind(icon) != kKindDisplay)
        return QOV_E_INVALID_ARGUMENT;
    IconId owner = lib_resolve_icon(icon);
    uint16_t number = lib_icon_content_record(icon);
    // A 0 owner or record number means the icon has no picture.
    if (!owner || !number)
        return QOV_E_NOT_FOUND; // no picture
    int32_t slot = int32_t(node_icon_slot(owner));
    RecordId id = rec_make_id(uint32_t(slot), number);
    MemHandle picture = rec_get(id);
    if (!picture)
        return QOV_E_NOT_FOUND;
    // The record is released right after conversion, whether or not a DIB came back, so failure
    // paths need not release it.
    MemHandle dib = pig_to_dib(picture, slot, icon, 0, plat::GdiObject { palette });
    rec_release(id, kReleaseOne);
    if (!dib)
        return QOV_E_OUT_OF_MEMORY;
    IQovCallback* callback = owner_of(self)->callback;
    void* found = nullptr;
    // The DIB is freed here when no handle table can be had, since nothing else holds it yet.
    if (!callback || callback->vtbl->QueryInterface(callback, &QOV_IID_HANDLES, &found) != QOV_OK) {
        (void)mem_free(dib);
        return QOV_E_WRONG_STATE;
    }
    auto* handles = static_cast<IQovHandles*>(found);
    *handle = qov_handles_adopt(handles, dib);
    // Release drops the reference QueryInterface added; a 0 handle means the table did not adopt
    // the DIB, so it is freed below.
    handles->vtbl->Release(handles);
    if (!*handle) {
        (void)mem_free(dib);
        return QOV_E_OUT_OF_MEMORY;
    }
    return QOV_OK;
}

// There are no metafiles here.
QovResult QOV_CALL get_icon_metafile(IQovPiece*, uint32_t* metafile, uint32_t)
{
    if (metafile)
        *metafile = 0;
    return QOV_E_NOT_IMPLEMENTED;
}

// ---- calculations and variables

QovResult QOV_CALL eval_expression(IQovPiece*, const char* text, QovValue* out, int32_t statements,
    int32_t* error_start, int32_t* error_end)
{
    if (!text)
        return QOV_E_INVALID_ARGUMENT;
    uint32_t context = calc_context();
    std::vector<uint8_t> block;
    int offset = 0;
    int length = 0;
    // On a compile error the span is reported as start and end: offset 4, length 3 gives 4 and 7.
    if (int error = code_compile(context, text, block,
            statements ? kCompileStatements : kCompileExpression, 0, 0, &offset, &length)) {
        if (error_start)
            *error_start = offset;
        if (error_end)
            *error_end = offset + length;
        return script_error_to_qov(error);
    }
    ScriptValue result {};
    int error = eval_code(context, block.data(), block.size(), result, 1);
    if (error) {
        val_free(result);
        return script_error_to_qov(error);
    }
    if (!out) {
        val_free(result);
        return QOV_OK;
    }
    // The result is freed here only when conversion fails; with flag 1 a successful conversion
    // leaves its contents with out.
    QovResult r = qov_value_from_runtime(result, out, 1);
    if (r != QOV_OK)
        val_free(result);
    return r;
}

QovResult QOV_CALL find_icon_by_title(IQovPiece*, const char* title, uint32_t* icon)
{
    if (!title || !icon)
        return QOV_E_INVALID_ARGUMENT;
    *icon = 0;
    uint16_t node = 0;
    // The title is resolved in the open piece's slot, and the icon id is built from that slot and
    // the node.
    int slot = piece_slot();
    if (int error = eval_resolve_icon_title(slot, title, &node))
        return script_error_to_qov(error);
    *icon = node_make_icon(uint32_t(slot), node);
    return QOV_OK;
}

// at stays 0 unless the name carried "@TITLE"; then it is the icon that title named.
struct ResolvedVariable {
    uint32_t context;
    VariableRef ref;
    uint32_t at;
};

// Keeps the high 16 bits: 0x00030012 gives 0x00030000.
uint32_t file_of(uint32_t icon) { return icon & 0xFFFF0000u; }

// NAME or NAME@TITLE in the context icon (0: the icon whose code runs, else the top icon).
// Custom variables live with the file, where a name without "@" finds them.
int resolve_variable(const char* name, uint32_t context, ResolvedVariable& out)
{
    out = { context ? context : calc_context(), {}, 0 };
    std::string text = name;
    std::string at_text;
    // Splits at the first "@": "Score@Intro" looks up "Score" titled "Intro".
    size_t at = text.find('@');
    bool titled = at != std::string::npos;
    if (titled) {
        at_text = text.substr(at + 1);
        text.resize(at);
    }
    int error = eval_resolve_variable_name(
        out.context, text.c_str(), titled ? at_text.c_str() : nullptr, &out.ref);
    // Only an unknown untitled name falls back to the file's custom variables, looked up by the
    // whole name.
    if (error == kScriptErrUnknownVariable && !titled) {
        if (VariableId custom = var_find_custom(file_of(out.context), name)) {
            out.ref = VariableRef { custom, 0, 0 };
            error = 0;
        }
    }
    if (!error && titled)
        out.at = node_make_icon(node_icon_slot(out.context), out.ref.icon);
    return error;
}

QovResult QOV_CALL get_variable_value(IQovPiece*, const char* name, uint32_t context, QovValue* out)
{
    if (!name || !out)
        return QOV_E_INVALID_ARGUMENT;
    // out is cleared before resolving, so an unknown name leaves it empty.
    qov_value_clear(out);
    ResolvedVariable v;
    if (int error = resolve_variable(name, context, v))
        return script_error_to_qov(error);
    ScriptValue value {};
    (void)var_get(v.context, v.ref.id, v.at, value);
    return qov_value_from_runtime(value, out, 0); // the store keeps what it holds
}

QovResult QOV_CALL set_variable_value(
    IQovPiece*, const char* name, uint32_t context, int32_t create, const QovValue* value)
{
    if (!name || !value)
        return QOV_E_INVALID_ARGUMENT;
    ResolvedVariable v;
    int error = resolve_variable(name, context, v);
    // A custom variable is made only for an unknown name, with create set and no "@"; a 0 id is
    // reported as no memory.
    if (error == kScriptErrUnknownVariable && create && !std::strchr(name, '@')) {
        v.ref = VariableRef { var_custom_create(file_of(v.context), name), 0, 0 };
        error = v.ref.id ? 0 : kScriptErrNoMemory;
    }
    if (error)
        return script_error_to_qov(error);
    // Checked after any creation, so a new custom variable must also pass.
    if (!eval_is_assignable(v.ref))
        return script_error_to_qov(kScriptErrImproperAssignment);
    // The conversion takes a non-const pointer, so it gets a local copy rather than the caller's
    // value.
    QovValue copy = *value;
    ScriptValue x {};
    if (QovResult r = qov_value_to_runtime(&copy, x, 0))
        return r;
    bool stored = var_set(v.context, v.ref.id, v.at, &x);
    // x is freed whether or not the store accepted it.
    val_free(x);
    return stored ? QOV_OK : QOV_E_OUT_OF_MEMORY;
}

// ---- the palette

QovResult QOV_CALL get_palette(IQovPiece*, uint32_t* palette)
{
    if (!palette)
        return QOV_E_INVALID_ARGUMENT;
    *palette = 0;
    plat::GdiObject made;
    // A copy of the current palette, else a new piece palette; either way it is listed below so
    // the piece's close deletes it if the plug-in never passes it on.
    if (plat::GdiObject current = pal_current())
        made = util_palette_copy(current);
    else
        (void)pal_create_piece_palette(made);
    if (!made)
        return QOV_E_OUT_OF_MEMORY;
    g_palettes.push_back(made.id);
    *palette = made.id;
    return QOV_OK;
}

// The palette module takes the palette over (as the stage's, or deleted once merged), so it
// leaves the list of those the piece's close deletes.
QovResult QOV_CALL set_stage_palette(IQovPiece*, uint32_t palette, int32_t use_as_is, int32_t flags)
{
    plat::GdiObject object { palette };
    // Only a real palette object is accepted.
    if (plat::get_object_type(object) != plat::OBJ_PAL)
        return QOV_E_INVALID_ARGUMENT;
    // Only the low byte counts: 0x100 selects merged.
    PalUse use = (use_as_is & 0xFF) ? PalUse::as_is : PalUse::merged;
    if (!pal_set_palette(object, uint32_t(flags), use))
        return QOV_E_OUT_OF_MEMORY;
    // Removed only after pal_set_palette succeeds; a failed call leaves it listed for deletion.
    std::erase(g_palettes, palette);
    return QOV_OK;
}

// Answers 1 done, 0 not, as the palette module does.
QovResult QOV_CALL use_piece_palette(IQovPiece*) { return pal_use_piece_palette() ? 1 : 0; }

// ---- paths

constexpr size_t kResolvePathMax = 260;

QovResult QOV_CALL resolve_path(IQovPiece*, const char* path, char* buffer, int32_t size)
{
    // Paths longer than 260 characters and non-positive sizes are refused before any conversion.
    if (!path || !buffer || size <= 0 || std::strlen(path) > kResolvePathMax)
        return QOV_E_INVALID_ARGUMENT;
    std::string native = pfs_path_from_mac(path);
    FileSpec* named = nullptr;
    // Any failure to build a file spec from the path is reported as out of memory.
    if (fspec_from_path(native.c_str(), &named) != 0 || !named) {
        fspec_free(named);
        return QOV_E_OUT_OF_MEMORY;
    }
    FileSpec* found = nullptr;
    int located = piece_locate_file(named, &found);
    std::vector<char> full(size_t(size) + 1, 0);
    // When the piece locates the file, the located spec is used if given, else the named one; not
    // located counts as failed.
    int failed = located ? fspec_get_full_path(found ? found : named, full.data(), size) : 1;
    fspec_free(found);
    fspec_free(named);
    // An empty full path is treated as not found.
    if (failed || !full[0])
        return QOV_E_NOT_FOUND;
    std::memcpy(buffer, full.data(), size_t(size));
    // The copy is cut at size bytes and terminated at buffer[size - 1], so at most size - 1
    // characters reach the caller.
    buffer[size - 1] = 0;
    return QOV_OK;
}

QovResult QOV_CALL get_stage_gc(IQovPiece* self, IQovDrawSurface** out)
{
    return qov_stage_gc(owner_of(self)->callback, out);
}

// ---- events

QovResult post(uint32_t event, IQovEventSender* sender, int32_t count, const QovValue* arguments,
    int32_t refcon, int32_t wants_reply)
{
    // Posts through IQovPiece carry no Sprite icon, so the sender itself must name who posted.
    return xevt_post(event, sender, count, arguments, refcon, wants_reply, 0);
}

QovResult QOV_CALL post_event(
    IQovPiece*, uint32_t event, IQovEventSender* sender, int32_t count, const QovValue* arguments)
{
    // Without a reply the refcon is 0, as xevt_post expects.
    return post(event, sender, count, arguments, 0, 0);
}

QovResult QOV_CALL post_event_with_reply(IQovPiece*, uint32_t event, IQovEventSender* sender,
    int32_t count, const QovValue* arguments, int32_t refcon)
{
    return post(event, sender, count, arguments, refcon, 1);
}

// Entries follow IQovPieceVtbl's slot order; every method runs inside qov_guarded.
const IQovPieceVtbl kPieceVtbl = {
    qov_slot_query<IQovPiece>,
    qov_slot_add_ref<IQovPiece>,
    qov_slot_release<IQovPiece>,
    qov_guarded<get_icon_dib>,
    qov_guarded<get_icon_metafile>,
    qov_guarded<eval_expression>,
    qov_guarded<find_icon_by_title>,
    qov_guarded<get_variable_value>,
    qov_guarded<set_variable_value>,
    qov_guarded<get_palette>,
    qov_guarded<set_stage_palette>,
    qov_guarded<use_piece_palette>,
    qov_guarded<resolve_path>,
    qov_guarded<get_stage_gc>,
    qov_guarded<post_event>,
    qov_guarded<post_event_with_reply>,
};

// ---- the player

QovResult QOV_CALL get_active_piece(IQovPlayer* self, IQovPiece** out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    IQovCallback* callback = owner_of(self)->callback;
    // A piece is offered only when one is specified and open and a callback exists; otherwise not
    // found.
    if (!piece_spec() || !piece_is_open() || !callback)
        return QOV_E_NOT_FOUND;
    void* made = nullptr;
    // Each call makes a new piece instance through the callback; out is set only on QOV_OK.
    QovResult r = callback->vtbl->CreateInstance(callback, &QOV_CLSID_PIECE, &QOV_IID_PIECE, &made);
    if (r == QOV_OK)
        *out = static_cast<IQovPiece*>(made);
    return r;
}

QovResult QOV_CALL stop_sound(IQovPlayer*)
{
    sound_stop(true);
    return QOV_OK;
}

const IQovPlayerVtbl kPlayerVtbl = {
    qov_slot_query<IQovPlayer>,
    qov_slot_add_ref<IQovPlayer>,
    qov_slot_release<IQovPlayer>,
    qov_guarded<get_active_piece>,
    qov_guarded<stop_sound>,
};

// ---- stage changes

QovStageChangeInstance* stage_of(void* self)
{
    // The instance header is taken to be a QovStageChangeInstance, whose object holds the bound
    // display object id.
    return reinterpret_cast<QovStageChangeInstance*>(owner_of(self));
}

// The rectangle's fields are 16-bit coordinates.
Rect stage_rect(const QovRect& r)
{
    // Each coordinate is truncated to 16 bits: 70000 becomes 4464.
    return { int16_t(r.left), int16_t(r.top), int16_t(r.right), int16_t(r.bottom) };
}

// Set by any add_rect with a non-null rect, even when the object is gone; cleared only by
// qov_stage_change_clear.
bool g_stage_change_reported = false;

QovResult add_rect(void* self, const QovRect* rect, void (*add)(uint8_t*, const Rect&))
{
    if (!rect)
        return QOV_E_INVALID_ARGUMENT;
    g_stage_change_reported = true;
    uint32_t id = stage_of(self)->object;
    // The stage list stays locked while the object is found and the rect added; an unbound id or
    // failed lock reports the object gone.
    DlistLock lock(dlist_stage());
    uint8_t* object = id && lock ? dlist_find_top(dlist_stage(), id) : nullptr;
    if (!object)
        return QOV_E_OBJECT_GONE;
    add(object, stage_rect(*rect));
    return QOV_OK;
}

QovResult QOV_CALL add_damage_rect(IQovStageChange* self, const QovRect* rect)
{
    return add_rect(self, rect, dobj_add_damage);
}

QovResult QOV_CALL add_update_rect(IQovStageChange* self, const QovRect* rect)
{
    return add_rect(self, rect, dobj_add_update);
}

const IQovStageChangeVtbl kStageChangeVtbl = {
    qov_slot_query<IQovStageChange>,
    qov_slot_add_ref<IQovStageChange>,
    qov_slot_release<IQovStageChange>,
    qov_guarded<add_damage_rect>,
    qov_guarded<add_update_rect>,
};

QovResult QOV_CALL set_display_object(IQovStageChangeBind* self, uint32_t object)
{
    // The id is not checked here; each later add looks it up again in the stage list.
    stage_of(self)->object = object;
    return QOV_OK;
}

const IQovStageChangeBindVtbl kStageChangeBindVtbl = {
    qov_slot_query<IQovStageChangeBind>,
    qov_slot_add_ref<IQovStageChangeBind>,
    qov_slot_release<IQovStageChangeBind>,
    qov_guarded<set_display_object>,
};

} // namespace

// Deletes the palettes still listed, those no set_stage_palette took over.
void qov_piece_palettes_free()
{
    for (uint32_t palette : g_palettes)
        (void)plat::delete_object(plat::GdiObject { palette });
    g_palettes.clear();
}

bool qov_stage_change_reported() { return g_stage_change_reported; }
void qov_stage_change_clear() { g_stage_change_reported = false; }

QovResult QOV_CALL qov_stage_change_init(QovInstanceHeader* instance)
{
    // A new instance starts unbound, so rects added before set_display_object report the object
    // gone.
    reinterpret_cast<QovStageChangeInstance*>(instance)->object = 0;
    return QOV_OK;
}

const QovBuiltinInterface* qov_piece_interface()
{
    // A function-local static, built once and shared by every caller, pairing the vtable with two
    // null entries.
    static const QovBuiltinInterface part { &kPieceVtbl, nullptr, nullptr };
    return &part;
}
const QovBuiltinInterface* qov_player_interface()
{
    static const QovBuiltinInterface part { &kPlayerVtbl, nullptr, nullptr };
    return &part;
}
const QovBuiltinInterface* qov_stage_change_interface()
{
    static const QovBuiltinInterface part { &kStageChangeVtbl, nullptr, nullptr };
    return &part;
}
const QovBuiltinInterface* qov_stage_change_bind_interface()
{
    static const QovBuiltinInterface part { &kStageChangeBindVtbl, nullptr, nullptr };
    return &part;
}
