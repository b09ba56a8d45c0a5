#include "runtime/icons/ext/extobj.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/codepage.h"
#include "runtime/calc/fn/ucode.h"
#include "runtime/display/display_sysvar.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/group.h"
#include "runtime/display/screen/screen_refresh.h"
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
    kExtDisplayKind = kDobjHeaderSize, // u16 18, 20 or 24
    kExtIconNumber = kDobjHeaderSize + 2, // u32
    kExtKey = kDobjHeaderSize + 6, // u32 key of the side table
    kExtRecordSize = kDobjHeaderSize + 10,
};
constexpr uint32_t kExtKindHandler = kDobjMemberKinds + kMemberExternal;
constexpr uint32_t kSpriteKind = 10;
constexpr uint32_t kObjectDataLimit = 1024;
constexpr size_t kEntryNameLimit = 63;
constexpr size_t kTextLimit = 256;
// What a library may keep with a saved stage (code 3); more keeps nothing.
constexpr uint32_t kSavedBlockLimit = 32000;
constexpr size_t kLibraryPathLimit = 4096;
// The object's saved pieces: the library's own block, and what loads the library again.
constexpr int kPieceBlock = 1;
constexpr int kPieceIdentity = 2;

using Entry = int32_t (*)(StorvelObjectCall*, int32_t);

// What a record cannot hold; the library is freed with the last reference.
struct ExtObject {
    std::string library; // as the creation named it: a resume loads it again
    std::string entry_name;
    plat::ModuleHandle module;
    Entry entry = nullptr;
    std::string text;
    std::vector<uint8_t> data;
    ExtObject() = default;
    ExtObject(const ExtObject&) = delete;
    ExtObject& operator=(const ExtObject&) = delete;
    ~ExtObject()
    {
        if (module)
            dll_free(module);
    }
};

std::map<uint32_t, std::shared_ptr<ExtObject>> s_objects;
uint32_t s_next_key = 0;
// 0x600A's pointers by sprite object id.
std::map<uint32_t, void*> s_sprite_pointers;

uint32_t key_of(const uint8_t* object) { return plat::load_u32le(object + kExtKey); }

std::shared_ptr<ExtObject> find(const uint8_t* object)
{
    auto it = s_objects.find(key_of(object));
    return it == s_objects.end() ? nullptr : it->second;
}

// The text, at most 255 bytes (its block with the NUL at most 256), never cut inside a
// character of several bytes.
std::string bounded_text(const StorvelObjectCreate& record)
{
    if (record.kind != 44 || !record.text)
        return std::string();
    size_t length = strnlen(record.text, kTextLimit);
    if (length == kTextLimit) {
        --length;
        while (length > 0 && (static_cast<unsigned char>(record.text[length]) & 0xC0) == 0x80)
            --length;
    }
    return std::string(record.text, length);
}

uint16_t plane_bits_of(uint32_t plane)
{
    return plane == 1 ? kDobjPlaneBottom : plane == 2 ? kDobjPlaneScreen : kDobjPlaneMiddle;
}

} // namespace

namespace {

// The parts of a call only some codes use: the named requests' (SetProperty, GetProperty,
// CloseWindow) and the saved block's (codes 3 and 4).
struct NamedCall {
    const char* property = nullptr;
    const char* value = nullptr;
    std::string answer;
    const void* block = nullptr;
    uint32_t block_length = 0;
    std::vector<uint8_t> kept; // code 3's block, copied
};

int32_t call_entry(
    const uint8_t* object, int32_t code, int32_t argument1, int32_t argument2, NamedCall* named)
{
    std::shared_ptr<ExtObject> ext = find(object); // keeps the library while the entry runs
    if (!ext || !ext->entry)
        return 0;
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
    call.data = ext->data.data();
    call.data_length = uint32_t(ext->data.size());
    call.text = ext->text.c_str();
    if (named) {
        call.property = named->property;
        call.value = named->value;
        call.block = named->block;
        call.block_length = named->block_length;
    }
    int32_t result = ext->entry(&call, code);
    // The library keeps its text and block: copied before the library can go.
    if (named && call.answer)
        named->answer.assign(call.answer, strnlen(call.answer, kUcodeTextLimit));
    if (named && code == STORVEL_OBJ_SAVE && call.block && call.block_length <= kSavedBlockLimit) {
        const auto* bytes = static_cast<const uint8_t*>(call.block);
        named->kept.assign(bytes, bytes + call.block_length);
    }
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
        if (*a >= 0x80 || *b >= 0x80)
            return plat::lstrcmpi(
                       reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b))
                == 0;
        if (fold(*a) != fold(*b))
            return false;
        if (*a == 0)
            return true;
    }
}

// Messages 54 to 56: taken (1) when they name this object's text.
int32_t named_request(uint8_t* object, int message, DisplayMsgArg* arg)
{
    auto* request = static_cast<DobjNamedRequest*>(arg->caller_data);
    std::shared_ptr<ExtObject> ext = find(object);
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
        if (request->answer)
            *request->answer = named.answer;
        return 1;
    default:
        if (call_entry(object, STORVEL_OBJ_CLOSE, 0, 0, nullptr) == 0) {
            DisplayMsgArg erase;
            (void)dobj_send(object, kMsgErase, &erase);
        }
        return 1;
    }
}

// Loads the library and finds the entry; false when either fails (the module goes with ext).
bool load(ExtObject& ext)
{
    FileSpec* fspec = nullptr;
    if (fspec_from_path(ext.library.c_str(), &fspec) != 0) {
        fspec_free(fspec);
        return false;
    }
    ext.module = dll_load(fspec);
    fspec_free(fspec);
    if (!ext.module)
        return false;
    ext.entry = reinterpret_cast<Entry>(
        plat::get_proc_address(ext.module, ucode_export_name(ext.entry_name).c_str()));
    return ext.entry != nullptr;
}

void put_string(std::vector<uint8_t>& out, const void* bytes, size_t length)
{
    uint8_t prefix[2];
    plat::store_u16le(prefix, uint16_t(length));
    out.insert(out.end(), prefix, prefix + 2);
    out.insert(
        out.end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
}

// The identity piece: u16-counted library path, entry name, text and data.
std::vector<uint8_t> identity_of(const ExtObject& ext)
{
    std::vector<uint8_t> out;
    put_string(out, ext.library.data(), ext.library.size());
    put_string(out, ext.entry_name.data(), ext.entry_name.size());
    put_string(out, ext.text.data(), ext.text.size());
    put_string(out, ext.data.data(), ext.data.size());
    return out;
}

// The saved piece read back within its bytes and each field's own limit.
bool read_identity(const uint8_t* bytes, size_t size, ExtObject& ext)
{
    const size_t limits[4]
        = { kLibraryPathLimit, kEntryNameLimit, kTextLimit - 1, kObjectDataLimit };
    std::string* strings[3] = { &ext.library, &ext.entry_name, &ext.text };
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (size - at < 2)
            return false;
        size_t length = plat::load_u16le(bytes + at);
        at += 2;
        if (length > limits[i] || length > size - at)
            return false;
        const uint8_t* field = bytes + at;
        if (i < 3)
            strings[i]->assign(reinterpret_cast<const char*>(field), length);
        else
            ext.data.assign(field, field + length);
        at += length;
    }
    // A name with a NUL in it is not the one that was saved.
    return !ext.library.empty() && !ext.entry_name.empty()
        && ext.library.find('\0') == std::string::npos
        && ext.entry_name.find('\0') == std::string::npos;
}

// A piece of the saved stage, copied out of its block; empty when there is none.
std::vector<uint8_t> read_piece(DisplayMsgArg* arg, int tag)
{
    MemHandle block { uint32_t(arg->stream(tag, nullptr, 0, arg->caller_data)) };
    if (!block)
        return {};
    std::vector<uint8_t> bytes(mem_size(block));
    if (const void* base = mem_lock(block)) {
        std::memcpy(bytes.data(), base, bytes.size());
        mem_unlock(block);
    } else {
        bytes.clear();
    }
    mem_free(block);
    return bytes;
}

// Message 66: the library's block (code 3) and what loads it again.
void save(uint8_t* object, DisplayMsgArg* arg)
{
    std::shared_ptr<ExtObject> ext = find(object);
    if (!ext || !arg->stream)
        return;
    std::vector<uint8_t> identity = identity_of(*ext);
    arg->stream(kPieceIdentity, identity.data(), int32_t(identity.size()), arg->caller_data);
    NamedCall call;
    (void)call_entry(object, STORVEL_OBJ_SAVE, 0, 0, &call);
    if (!call.kept.empty())
        arg->stream(kPieceBlock, call.kept.data(), int32_t(call.kept.size()), arg->caller_data);
}

// Message 67. A record from saved bytes names another run's object: its library is loaded
// again from the identity piece, or the object goes as a failed creation would.
void restore(uint8_t* object, DisplayMsgArg* arg)
{
    if (!arg->stream)
        return;
    if (arg->word_param) {
        plat::store_u32le(object + kExtKey, 0);
        auto ext = std::make_shared<ExtObject>();
        std::vector<uint8_t> identity = read_piece(arg, kPieceIdentity);
        if (!read_identity(identity.data(), identity.size(), *ext) || !load(*ext)) {
            dobj_set_flags(object, uint16_t((dobj_flags(object) | kDobjDeleted) & ~kDobjVisible));
            return;
        }
        uint32_t key = ++s_next_key;
        plat::store_u32le(object + kExtKey, key);
        s_objects[key] = ext;
    }
    if (!find(object))
        return;
    std::vector<uint8_t> kept = read_piece(arg, kPieceBlock);
    if (kept.empty())
        return; // saved without a block: the library starts from its creation data
    NamedCall call;
    call.block = kept.data();
    call.block_length = uint32_t(kept.size());
    (void)call_entry(object, STORVEL_OBJ_RESTORE, 0, 0, &call);
}

} // namespace

int32_t ext_dll_call(const uint8_t* object, int32_t code, int32_t argument1, int32_t argument2)
{
    return call_entry(object, code, argument1, argument2, nullptr);
}

int32_t ext_dll_object_handler(uint8_t* object, int message, DisplayMsgArg* arg)
{
    DisplayMsgArg blank, damage;
    if (!arg)
        arg = &blank;
    // A record cut short (restored from damaged bytes) has no fields to read.
    if (dobj_length(object) < kExtRecordSize + kIconTailSize)
        return dobj_default_handler(object, message, arg);
    switch (message) {
    case kMsgDraw: ext_dll_call(object, STORVEL_OBJ_DRAW, int32_t(arg->dc.id), 0); return 0;
    case kMsgHitTest: {
        Rect bounds = dobj_rect(object, kDobjBounds);
        bool inside = arg->x >= bounds.left && arg->x < bounds.right && arg->y >= bounds.top
            && arg->y < bounds.bottom;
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
        ext_dll_call(object, STORVEL_OBJ_DELETED, 0, 0);
        dobj_default_handler(object, kMsgDamage, &damage);
        s_objects.erase(key_of(object));
        return dobj_default_handler(object, message, arg);
    case kMsgSetPropertyByName:
    case kMsgGetPropertyByName:
    case kMsgCloseByName: return named_request(object, message, arg);
    case kMsgSaveData: save(object, arg); return dobj_default_handler(object, message, arg);
    case kMsgRestoreData: restore(object, arg); return dobj_default_handler(object, message, arg);
    case kMsgCustomCall:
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
    if (record.data && record.data_length)
        ext->data.assign(static_cast<const uint8_t*>(record.data),
            static_cast<const uint8_t*>(record.data) + record.data_length);
    ext->library.assign(record.library, strnlen(record.library, kLibraryPathLimit + 1));
    ext->entry_name.assign(record.entry, strnlen(record.entry, kEntryNameLimit));
    if (ext->library.size() > kLibraryPathLimit || !load(*ext))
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
        s_objects.erase(key);
        return -2;
    }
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
    if (dobj_handler_of(kExtKindHandler) == ext_dll_object_handler)
        dobj_register_kind(kExtKindHandler, nullptr);
    s_objects.clear();
    s_sprite_pointers.clear();
}
