/*
 * Implements the library-drawn display objects. ext_dll_object_create checks the creation record,
 * loads the library and resolves the entry, then stores them with the text and data in s_objects
 * under a fresh key that it writes into the record before the display object is made.
 * ext_dll_object_handler, registered for the kind by ext_dll_objects_install, turns display
 * messages into entry calls through call_entry, which finds the side entry by the record's key and
 * fills a StorvelObjectCall. Calls by object id travel as kMsgCustomCall, and their result comes
 * back in arg.result. Sprite pointers live in a separate map keyed by sprite object id, and reset
 * clears both maps.
 */
#include "runtime/icons/extobj.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/codepage.h"
#include "runtime/calc/ucode.h"
#include "runtime/display/display_sysvar.h"
#include "runtime/display/dobj_icon.h"
#include "runtime/display/group.h"
#include "runtime/display/refresh.h"
#include "runtime/files/dll.h"
#include "runtime/files/fspec_func.h"
#include "runtime/nodes/node_files.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The record after the header.
enum : uint32_t {
    // The record stores the display kind as a u16, the icon number as a u32 at +2 and the
    // side-table key as a u32 at +6, so the record ends 10 bytes past the header.
    kExtDisplayKind = kDobjHeaderSize, // u16 18, 20 or 24
    kExtIconNumber = kDobjHeaderSize + 2, // u32
    kExtKey = kDobjHeaderSize + 6, // u32 key of the side table
    kExtRecordSize = kDobjHeaderSize + 10,
};
constexpr uint32_t kExtKindHandler = kDobjMemberKinds + kMemberExternal;
constexpr uint32_t kSpriteKind = 10;
// Checked first in create, before any library is looked at, and answered with -3.
constexpr uint32_t kObjectDataLimit = 1024;
// The entry name is cut to at most 63 bytes by strnlen before its export name is built.
constexpr size_t kEntryNameLimit = 63;
constexpr size_t kTextLimit = 256;

using Entry = int32_t (*)(StorvelObjectCall*, int32_t);

// What a record cannot hold; the library is freed with the last reference.
struct ExtObject {
    plat::ModuleHandle module;
    Entry entry = nullptr;
    std::string text;
    std::vector<uint8_t> data;
    ExtObject() = default;
    // The destructor frees the module, so a copy would free it a second time.
    ExtObject(const ExtObject&) = delete;
    ExtObject& operator=(const ExtObject&) = delete;
    ~ExtObject()
    {
        // A failed load leaves module empty, and the early returns in create destroy the object
        // while it is still empty.
        if (module)
            dll_free(module);
    }
};

// A shared_ptr lets call_entry's copy keep the object and its library alive even if kMsgDestroy
// erases the entry during a call.
std::map<uint32_t, std::shared_ptr<ExtObject>> s_objects;
// Create pre-increments this counter, so the first key is 1.
uint32_t s_next_key = 0;
// 0x600A's pointers by sprite object id.
std::map<uint32_t, void*> s_sprite_pointers;

uint32_t key_of(const uint8_t* object) { return plat::load_u32le(object + kExtKey); }

// Returns null once the key has left the table, whether through destroy, a failed create or reset.
std::shared_ptr<ExtObject> find(const uint8_t* object)
{
    auto it = s_objects.find(key_of(object));
    return it == s_objects.end() ? nullptr : it->second;
}

// The text, at most 255 bytes (its block with the NUL at most 256), never cut inside a
// character of several bytes.
std::string bounded_text(const StorvelObjectCreate& record)
{
    // Only kind 44 records carry text, and every other kind gets an empty string.
    if (record.kind != 44 || !record.text)
        return std::string();
    size_t length = strnlen(record.text, kTextLimit);
    // For example, a 300-byte text is capped at 256 and cut to 255. If a 3-byte character fills
    // bytes 253-255, the loop steps back from the continuation bytes to its lead at 253, which
    // keeps bytes 0-252.
    if (length == kTextLimit) {
        --length;
        while (length > 0 && (static_cast<unsigned char>(record.text[length]) & 0xC0) == 0x80)
            --length;
    }
    return std::string(record.text, length);
}

uint16_t plane_bits_of(uint32_t plane)
{
    // Plane 1 gives bottom, 2 gives screen and any other value gives middle, the same split create
    // uses to choose kinds 20, 24 and 18.
    return plane == 1 ? kDobjPlaneBottom : plane == 2 ? kDobjPlaneScreen : kDobjPlaneMiddle;
}

} // namespace

namespace {

// The named requests' part of a call (SetProperty, GetProperty, CloseWindow).
struct NamedCall {
    const char* property = nullptr;
    const char* value = nullptr;
    std::string answer;
};

int32_t call_entry(
    const uint8_t* object, int32_t code, int32_t argument1, int32_t argument2, NamedCall* named)
{
    std::shared_ptr<ExtObject> ext = find(object); // keeps the library while the entry runs
    if (!ext || !ext->entry)
        return 0;
    // The bounds are read on every call, so the entry always sees the current rectangle.
    Rect bounds = dobj_rect(object, kDobjBounds);
    StorvelObjectCall call {};
    call.size = sizeof call;
    call.object = dobj_id(object);
    call.icon = int32_t(plat::load_u32le(object + kExtIconNumber));
    call.window = screen_window().id;
    call.argument1 = argument1;
    call.argument2 = argument2;
    call.left = bounds.left;
    call.top = bounds.top;
    call.right = bounds.right;
    call.bottom = bounds.bottom;
    // The data and text pointers point into the ExtObject, and ext holds that object for the
    // length of the call.
    call.data = ext->data.data();
    call.data_length = uint32_t(ext->data.size());
    call.text = ext->text.c_str();
    if (named) {
        call.property = named->property;
        call.value = named->value;
    }
    int32_t result = ext->entry(&call, code);
    // The library keeps its text: copied before the library can go, at most 30000 bytes.
    if (named && call.answer)
        named->answer.assign(call.answer, strnlen(call.answer, kUcodeTextLimit));
    return result;
}

// Names are the object's text without regard to case: ASCII folded, the platform's comparison
// from the first byte of 0x80 or more on.
bool names_text(const std::string& text, const char* name)
{
    if (!name)
        return false;
    const auto* a = reinterpret_cast<const unsigned char*>(text.c_str());
    const auto* b = reinterpret_cast<const unsigned char*>(name);
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (;; ++a, ++b) {
        // Up to the first byte of 0x80 or more, bytes are compared with A-Z folded. From that byte
        // on, lstrcmpi decides for the rest of both strings.
        if (*a >= 0x80 || *b >= 0x80)
            return plat::lstrcmpi(
                       reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b))
                == 0;
        if (fold(*a) != fold(*b))
            return false;
        // The two bytes are equal at this point, so a NUL here means both names ended together, as
        // "Ball" against "BALL" does.
        if (*a == 0)
            return true;
    }
}

// Messages 54 to 56: taken (1) when they name this object's text.
int32_t named_request(uint8_t* object, int message, DisplayMsgArg* arg)
{
    auto* request = static_cast<DobjNamedRequest*>(arg->caller_data);
    std::shared_ptr<ExtObject> ext = find(object);
    // A null request, a missing side entry or a different name answers 0, so the request is not
    // taken.
    if (!request || !ext || !names_text(ext->text, request->object))
        return 0;
    NamedCall named;
    switch (message) {
    case kMsgSetPropertyByName:
        named.property = request->property;
        named.value = request->value;
        (void)call_entry(object, STORVEL_OBJ_SET_PROPERTY, 0, 0, &named);
        return 1;
    case kMsgGetPropertyByName:
        named.property = request->property;
        (void)call_entry(object, STORVEL_OBJ_GET_PROPERTY, 0, 0, &named);
        // The answer is copied only when the caller supplied a place for it.
        if (request->answer)
            *request->answer = named.answer;
        return 1;
    default:
        // This branch serves kMsgCloseByName. An entry result of 0 lets the erase happen, and any
        // other result keeps the object shown.
        if (call_entry(object, STORVEL_OBJ_CLOSE, 0, 0, nullptr) == 0) {
            DisplayMsgArg erase;
            (void)dobj_send(object, kMsgErase, &erase);
        }
        return 1;
    }
}

} // namespace

int32_t ext_dll_call(const uint8_t* object, int32_t code, int32_t argument1, int32_t argument2)
{
    return call_entry(object, code, argument1, argument2, nullptr);
}

int32_t ext_dll_object_handler(uint8_t* object, int message, DisplayMsgArg* arg)
{
    // blank stands in for a null arg so every case can read its fields, and damage is an empty
    // argument for the damage step of destroy.
    DisplayMsgArg blank, damage;
    if (!arg)
        arg = &blank;
    switch (message) {
    // The drawing context's id reaches the entry as argument1.
    case kMsgDraw: ext_dll_call(object, STORVEL_OBJ_DRAW, int32_t(arg->dc.id), 0); return 0;
    case kMsgHitTest: {
        Rect bounds = dobj_rect(object, kDobjBounds);
        bool inside = arg->x >= bounds.left && arg->x < bounds.right && arg->y >= bounds.top
            && arg->y < bounds.bottom;
        // Right and bottom are exclusive. With bounds 10,10,20,20 the point (20,15) answers 0
        // without calling the entry, and an inside point answers -1 only when the entry returns 0.
        return inside && ext_dll_call(object, STORVEL_OBJ_HIT_TEST, arg->x, arg->y) == 0 ? -1 : 0;
    }
    case kMsgTrackMove:
    case kMsgMouseUp:
        ext_dll_call(object, message == kMsgTrackMove ? STORVEL_OBJ_TRACK : STORVEL_OBJ_MOUSE_UP,
            arg->x, arg->y);
        return 0;
    case kMsgMouseDown:
        return ext_dll_call(object,
            arg->sub_code ? STORVEL_OBJ_MOUSE_DOWN + 1 : STORVEL_OBJ_MOUSE_DOWN, arg->x, arg->y);
    case kMsgWindowShown:
    case kMsgWindowClosing:
        ext_dll_call(
            object, message == kMsgWindowShown ? STORVEL_OBJ_SHOWN : STORVEL_OBJ_CLOSING, 0, 0);
        return 0;
    case kMsgDestroy:
        // The entry hears code DELETED while its side entry still exists. Then the area is damaged
        // for a redraw, and the entry is erased, which frees the library unless a running call
        // still holds it.
        ext_dll_call(object, STORVEL_OBJ_DELETED, 0, 0);
        dobj_default_handler(object, kMsgDamage, &damage);
        s_objects.erase(key_of(object));
        return dobj_default_handler(object, message, arg);
    case kMsgSetPropertyByName:
    case kMsgGetPropertyByName:
    case kMsgCloseByName: return named_request(object, message, arg);
    case kMsgCustomCall:
        // The damage code adds arg->rect to the damage list and does not call the entry.
        if (arg->word_param == STORVEL_OBJ_DAMAGE)
            dobj_add_damage(object, arg->rect);
        else
            arg->result = ext_dll_call(object, arg->word_param, arg->x, arg->y);
        return dobj_default_handler(object, message, arg);
    default: return dobj_default_handler(object, message, arg);
    }
}

int32_t ext_dll_object_create(const StorvelObjectCreate& record, uint32_t icon)
{
    if (record.data_length > kObjectDataLimit)
        return -3;
    if (!record.library || !record.library[0])
        return 0;
    if (!record.entry || !record.entry[0])
        return -1;
    auto ext = std::make_shared<ExtObject>();
    ext->text = bounded_text(record);
    // Data is copied only when both the pointer and the length are nonzero.
    if (record.data && record.data_length)
        ext->data.assign(static_cast<const uint8_t*>(record.data),
            static_cast<const uint8_t*>(record.data) + record.data_length);
    FileSpec* fspec = nullptr;
    if (fspec_from_path(record.library, &fspec) != 0) {
        // The file spec is freed on the failure path too.
        fspec_free(fspec);
        return -2;
    }
    ext->module = dll_load(fspec);
    fspec_free(fspec);
    if (!ext->module)
        return -2;
    std::string entry(record.entry, strnlen(record.entry, kEntryNameLimit));
    ext->entry = reinterpret_cast<Entry>(
        plat::get_proc_address(ext->module, ucode_export_name(entry).c_str()));
    // Returning here destroys ext, and its destructor frees the library that was just loaded.
    if (!ext->entry)
        return -2;

    uint16_t kind = record.plane == 1 ? 20 : record.plane == 2 ? 24 : 18;
    std::vector<uint8_t> bytes(kExtRecordSize + kIconTailSize, 0);
    plat::store_u16le(bytes.data(), uint16_t(kExtRecordSize));
    dobj_set_rect(
        bytes.data(), kDobjBounds, Rect { record.left, record.top, record.right, record.bottom });
    plat::store_u16le(bytes.data() + kExtDisplayKind, kind);
    plat::store_u32le(bytes.data() + kExtIconNumber, node_icon_number(icon));
    uint32_t key = ++s_next_key;
    plat::store_u32le(bytes.data() + kExtKey, key);
    s_objects[key] = ext;
    uint32_t id = dobj_create_for_icon(
        bytes.data(), kExtKindHandler, icon, kind, plane_bits_of(record.plane), 0);
    if (id == 0) {
        // Erasing the entry drops the last reference, which frees the library.
        s_objects.erase(key);
        return -2;
    }
    // Code CREATED goes by id, so it reaches the entry through the handler's kMsgCustomCall case.
    ext_dll_call_by_id(id, STORVEL_OBJ_CREATED, 0, 0);
    return int32_t(id);
}

int32_t ext_dll_call_by_id(uint32_t object_id, int32_t code, int32_t argument1, int32_t argument2)
{
    DisplayMsgArg arg;
    arg.word_param = code;
    arg.x = argument1;
    arg.y = argument2;
    dobj_send_by_id(object_id, kMsgCustomCall, &arg);
    return arg.result;
}

void ext_dll_damage_by_id(uint32_t object_id, int32_t plane, const Rect& rect)
{
    DisplayMsgArg arg;
    arg.word_param = STORVEL_OBJ_DAMAGE;
    // The plane rides in sub_code, and the rectangle goes to the object's damage list.
    arg.sub_code = int16_t(plane);
    arg.rect = rect;
    dobj_send_by_id(object_id, kMsgCustomCall, &arg);
}

bool ext_sprite_set_pointer(uint32_t icon, void* pointer)
{
    struct Search {
        uint32_t icon;
        uint32_t id = 0;
    } search { icon };
    dobj_for_each_icon(
        [](uint8_t* object, void* data, void*) {
            auto* s = static_cast<Search*>(data);
            if (dobj_icon_of(object) != s->icon || dobj_icon_kind_handler(object) != kSpriteKind)
                return 1;
            s->id = dobj_id(object);
            return 0;
        },
        &search, nullptr, nullptr);
    if (!search.id)
        return false;
    // A second call for the same sprite replaces the earlier pointer.
    s_sprite_pointers[search.id] = pointer;
    return true;
}

void* ext_sprite_pointer(uint32_t object_id)
{
    auto it = s_sprite_pointers.find(object_id);
    return it == s_sprite_pointers.end() ? nullptr : it->second;
}

void ext_dll_objects_install() { dobj_register_kind(kExtKindHandler, ext_dll_object_handler); }

void ext_dll_objects_reset()
{
    // The kind is unregistered only while this handler still holds it, so a handler registered
    // since then stays.
    if (dobj_handler_of(kExtKindHandler) == ext_dll_object_handler)
        dobj_register_kind(kExtKindHandler, nullptr);
    // Clearing drops every reference, which frees each library unless a running call holds it.
    s_objects.clear();
    s_sprite_pointers.clear();
}
