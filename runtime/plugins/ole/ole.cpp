/*
 * Stands in for an OLE container on a system with no OLE runtime. ole_start asks for the support
 * library only when the current piece's node table has a nonzero directory word 1, and that search
 * always ends in failure. The object operations answer fixed values, 1 for a non-null object where
 * they report success, and ole_object_update_now is the only one that touches the display,
 * queueing a redraw of the object's bounds. The nine calculation functions turn their icon
 * argument into a Display or Interaction icon's OLE member and return the operation's answer.
 * ole_install binds them when turned on and sets or clears the picture converter and the member
 * kind.
 */
#include "runtime/plugins/ole/ole.h"

#include "platform/kernel/resource.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/dobj_record.h"
#include "runtime/display/picture/pig_swap.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/msg.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/file_ask.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/plugins/ole/ole_member.h"
#include "runtime/plugins/ole/ole_record.h"

#include <string>

namespace {

// Leaves an empty string, so callers that show the buffer never see stale bytes; a null buffer or
// zero size is left untouched.
void clear_text(char* buffer, size_t size)
{
    if (buffer && size)
        buffer[0] = 0;
}

} // namespace

namespace {

constexpr uint32_t kMsgNoSupportLibrary = 203; // buttons "&Browse", "&Continue Without OLE"
constexpr uint32_t kStringSupportLibrary = 7408; // "V5WOLE32.DLL"
constexpr int kOleWhereIsTitle = 25; // string 1264 + 25: "Where is %s?"
constexpr int kOleLibraryFilter = 27; // string 6758 + 27: "DLLs|*.dll|All files|*.*|"
constexpr int kBrowse = 1;

// Reads one part of the spec through the given member getter; the status is ignored, so a failed
// read yields whatever fspec_read_part left in the string.
std::string file_part(const FileSpec& fspec, int (FileSpec::*getter)(char*, int) const)
{
    std::string out;
    (void)fspec_read_part(fspec, getter, out);
    return out;
}

// There is no OLE runtime here: the support library never loads, and nothing is read from a
// file in its place (a chosen file could only be another system's library). Message 203 says
// so; Browse lets the learner name another file, which is refused in turn. False when the
// learner gives up.
bool load_support_library()
{
    char name[64] = {};
    plat::load_string(msg_resource_module(), kStringSupportLibrary, name, sizeof name);
    FileSpec* path = nullptr;
    // Without a spec for the library's name there is nothing to name in the message, so the
    // learner is not asked at all.
    if (fspec_from_path(name, &path) != 0 || !path)
        return false;
    // Each pass shows message 203 with the current path, and any answer but Browse ends the loop.
    // A file the learner picks replaces the path, so the next message names that file; nothing is
    // ever loaded, so only giving up leaves the loop.
    for (;;) {
        std::string text = fspec_text(*path);
        if (msg_show(kMsgNoSupportLibrary, text.c_str()) != kBrowse)
            break;
        FileDialogSpec dialog;
        dialog.title_index = kOleWhereIsTitle;
        dialog.filter_index = kOleLibraryFilter;
        dialog.folder_index = kProgramFolder;
        std::string shown = file_part(*path, &FileSpec::get_name);
        // A cancelled dialog, or one that returns no spec, also ends the search while the current
        // spec is still owned here.
        if (!file_ask(dialog, shown.c_str()) || !dialog.result)
            break;
        // The old spec is freed before the dialog's result is taken over, so one spec is held at a
        // time and the last is freed once after the loop.
        fspec_free(path);
        path = dialog.result;
    }
    fspec_free(path);
    return false;
}

} // namespace

int ole_start()
{
    // ole_available answers 0 here, so this return is never taken.
    if (ole_available())
        return 1;
    // A missing piece spec, slot 0 or a zero directory word 1 each answer 1 without any message.
    int slot = piece_slot();
    // Only a piece whose node table names OLE objects needs OLE.
    if (!piece_spec() || slot == 0 || node_dir_word(slot, 1) == 0)
        return 1;
    // load_support_library always answers false, so a piece that names OLE objects gets 0 once the
    // learner gives up.
    return load_support_library() ? 1 : 0;
}

int ole_available() { return 0; }
int ole_on_piece_open() { return 1; }
int ole_on_piece_close() { return 1; }
void ole_stop() { }

int ole_object_verb_count(uint8_t*) { return 0; }

int ole_object_verb_name(uint8_t*, int, char* buffer, size_t size, int)
{
    clear_text(buffer, size);
    return 0;
}

// A null object gives 0; any real member reports 1 although no verb runs.
int ole_object_do_verb_by_name(uint8_t* object, const char*) { return object ? 1 : 0; }
int ole_object_iconize(uint8_t* object, int) { return object ? 1 : 0; }
int ole_object_set_auto_update(uint8_t* object, int) { return object ? 1 : 0; }

int ole_object_update_now(uint8_t* object)
{
    if (!object)
        return 0;
    // Queues the object's bounds as an area to repaint, so it is drawn again from its kept
    // picture.
    dobj_add_update(object, dobj_rect(object, kDobjBounds));
    return 1;
}

int ole_object_set_trigger(uint8_t* object, int) { return object ? 1 : 0; }
int ole_object_trigger(uint8_t*) { return 0; }
int ole_object_set_trigger_verb(uint8_t* object, const char*) { return object ? 1 : 0; }

int ole_object_trigger_verb(uint8_t*, char* buffer, size_t size)
{
    clear_text(buffer, size);
    return 0;
}

int ole_inplace_deactivate() { return 1; }
int ole_inplace_focus() { return 0; }
int ole_inplace_active(uint8_t*) { return 0; }
void ole_inplace_resize() { }
int ole_forward_palette_changed(uint32_t, uintptr_t, intptr_t) { return 0; }

// --- the OLE functions ------------------------------------------------------------------------

int ole_on_argument(int argc, const ScriptValue* args)
{
    // Example: OLEIconize(icon) gives 1, OLEIconize(icon, 0) gives 0, OLEIconize(icon, 5) gives 1,
    // and a text second argument gives 1 whatever it holds.
    return argc < 2 || val_type(args[1]) != kValInteger || val_integer(args[1]) != 0;
}

namespace {

constexpr size_t kVerbText = 41; // 40 characters and the end

// The OLE member of a Display or Interaction icon; null for another kind, an invalid icon or
// an icon whose display holds none.
uint8_t* object_of(uint32_t icon)
{
    // An invalid id is rejected before its kind is read.
    if (!node_is_valid(icon))
        return nullptr;
    int kind = node_kind(icon);
    if (kind != kKindDisplay && kind != kKindInteraction)
        return nullptr;
    return dobj_find_ole_object(icon);
}

void fn_ole_do_verb(int argc, ScriptValue* args, ScriptValue& result)
{
    // Argument 1 is the verb name as text; args[0] is the icon id.
    std::string verb = fn_text_arg(argc, args, 1);
    val_set_integer(
        ole_object_do_verb_by_name(object_of(val_integer(args[0])), verb.c_str()), result);
}

void fn_ole_iconize(int argc, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(
        ole_object_iconize(object_of(val_integer(args[0])), ole_on_argument(argc, args)), result);
}

void fn_ole_set_auto_update(int argc, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(
        ole_object_set_auto_update(object_of(val_integer(args[0])), ole_on_argument(argc, args)),
        result);
}

void fn_ole_update_now(int, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(ole_object_update_now(object_of(val_integer(args[0]))), result);
}

void fn_ole_set_trigger(int argc, ScriptValue* args, ScriptValue& result)
{
    // Argument 1 is the new trigger, 0 when it is absent.
    val_set_integer(
        ole_object_set_trigger(object_of(val_integer(args[0])), fn_int_arg(argc, args, 1, 0)),
        result);
}

void fn_ole_get_trigger(int, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(ole_object_trigger(object_of(val_integer(args[0]))), result);
}

void fn_ole_set_trigger_verb(int argc, ScriptValue* args, ScriptValue& result)
{
    std::string verb = fn_text_arg(argc, args, 1);
    val_set_integer(
        ole_object_set_trigger_verb(object_of(val_integer(args[0])), verb.c_str()), result);
}

void fn_ole_get_trigger_verb(int, ScriptValue* args, ScriptValue& result)
{
    char text[kVerbText];
    // ole_object_trigger_verb empties text even for a null object, so this function always answers
    // empty text.
    ole_object_trigger_verb(object_of(val_integer(args[0])), text, sizeof text);
    fn_set_text(result, text);
}

// Each verb's stripped text followed by a carriage return.
void fn_ole_get_object_verbs(int argc, ScriptValue* args, ScriptValue& result)
{
    // With no arguments the current icon is used. The verb count is 0 here, so the loop never runs
    // and the result is empty text.
    uint8_t* object = object_of(argc > 0 ? uint32_t(val_integer(args[0])) : sysfn_current_icon());
    std::string verbs;
    int count = ole_object_verb_count(object);
    for (int n = 1; n <= count; n++) {
        char text[kVerbText];
        ole_object_verb_name(object, n, text, sizeof text, 1);
        verbs += text;
        verbs += '\r';
    }
    fn_set_text(result, verbs);
}

// Each pair binds a system function number to its handler; fn_bind_all takes the whole array.
const SysFnBinding kOleFunctions[] = {
    { 159, fn_ole_do_verb }, // OLEDoVerb
    { 160, fn_ole_iconize }, // OLEIconize
    { 161, fn_ole_set_auto_update }, // OLESetAutoUpdate
    { 162, fn_ole_update_now }, // OLEUpdateNow
    { 163, fn_ole_set_trigger }, // OLESetTrigger
    { 164, fn_ole_get_trigger }, // OLEGetTrigger
    { 165, fn_ole_set_trigger_verb }, // OLESetTriggerVerb
    { 166, fn_ole_get_trigger_verb }, // OLEGetTriggerVerb
    { 167, fn_ole_get_object_verbs }, // OLEGetObjectVerbs
};

} // namespace

void ole_bind_calculations() { fn_bind_all(kOleFunctions); }

void ole_install(bool on)
{
    if (on)
        ole_bind_calculations();
    // Off clears the converter so the picture swap no longer converts stored OLE records; the
    // bound functions are not unbound.
    pig_swap_set_ole_converter(on ? ole_record_swap : nullptr);
    ole_member_install(on);
}
