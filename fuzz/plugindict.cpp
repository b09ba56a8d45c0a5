// Bytes as a program of dictionary operations (keys from a small pool and up to 300 bytes
// long, values of every type and size) and of object-list pushes, removals and walks, checked
// against std::map and std::vector: every answer code, every stored value, the order by key
// address and the references objects hold.
#include "fuzz/pkernel_fuzz.h"
#include "runtime/pkernel/qov_alloc.h"
#include "runtime/pkernel/qov_dict.h"
#include "runtime/pkernel/qov_objlist.h"
#include "runtime/pkernel/qov_symbols.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Drives one dictionary through the bytes' operations while a std::map model predicts every answer
// code, and after each operation checks the dictionary's own entries against the model. Run holds
// the dictionary, its allocator and symbol table, a reference-counted stand-alone object that
// object-typed entries point at, and a count of those entries. An operation byte mod 5 picks put,
// get, remove, reserve or a burst of object-list steps, and list_ops builds its own list and four
// fresh dictionaries each time. At the end the dictionary is released and the object's count must
// be back to 1, so the dictionary drops a reference for each object entry it held.
struct Counted {
    IQovUnknown iface;
    uint32_t refs = 1;
};

const IQovUnknownVtbl kCountedVtbl = {
    [](IQovUnknown*, const QovGuid*, void** out) -> QovResult {
        *out = nullptr;
        return QOV_E_NO_INTERFACE;
    },
    [](IQovUnknown* self) -> uint32_t { return ++reinterpret_cast<Counted*>(self)->refs; },
    [](IQovUnknown* self) -> uint32_t { return --reinterpret_cast<Counted*>(self)->refs; },
};

// A model entry: the type put and the exact bytes a get of that type should copy out.
struct Value {
    int32_t type;
    std::string bytes;
};

// Holds an empty key and a one-letter key as edge cases.
const char* const kPool[]
    = { "ClassID", "InterfaceID", "FileName", "Date", "_rt_PlexaRef", "DirSpec", "", "x" };

std::string key_of(Reader& in)
{
    uint32_t pick = in.byte();
    if (pick < 200)
        return kPool[pick % 8];
    // A pick of 200 or more makes a run of one repeated letter, e.g. pick 210 and next byte 4 give
    // 30 + 1 = 31 copies of 'c' (210 % 26 = 2).
    uint32_t length = (pick - 200) * 3 + in.byte() % 3; // up to 300 bytes
    return std::string(length, char('a' + pick % 26));
}

// What a put of size bytes of type should answer and store, as the model sees it.
QovResult expected_put(int32_t type, const std::string& payload, uint32_t size, std::string& stored)
{
    // Type bytes of 0 and 13 fall here, since put draws type as byte % 14.
    if (type < 1 || type > 12)
        return QOV_E_WRONG_TYPE;
    if (type == QOV_TYPE_BLOCK) {
        if (size == 0)
            return QOV_E_BAD_SIZE;
        stored = payload.substr(0, size);
        return QOV_OK;
    }
    if (type == QOV_TYPE_TEXT) {
        // A zero size measures the text by its terminator, else at most size bytes; e.g. payload
        // "ab\0…" with size 2 gives length 2, and 2 < 3 makes it a bad size, while size 3 stores
        // "ab\0".
        size_t length = strnlen(payload.c_str(), size ? size : payload.size() + 1);
        if (size && size < length + 1)
            return QOV_E_BAD_SIZE;
        stored = payload.substr(0, length) + '\0';
        return QOV_OK;
    }
    // Fixed-size types take a size of 0 as "the type's own size"; any other size must match it
    // exactly.
    uint32_t fixed = plugin_dict_type_size(type);
    if (size != 0 && size != fixed)
        return QOV_E_BAD_SIZE;
    stored = payload.substr(0, fixed);
    return QOV_OK;
}

struct Run {
    IQovAllocator* allocator;
    QovSymbolTable* symbols;
    IQovDict* dict;
    Counted object;
    std::map<std::string, Value> model;
    uint32_t object_entries = 0;

    void put(Reader& in)
    {
        std::string key = key_of(in);
        int32_t type = int32_t(in.byte() % 14);
        uint32_t size = in.byte() % 24;
        std::string payload;
        for (int i = 0; i < 24; i++)
            payload += char(in.byte());
        payload.resize(24);
        // A key this long fails only after its type and size pass, so the check below turns only
        // an expected success into out-of-memory.
        bool too_long = key.size() >= kQovMaxKeyLength;
        QovResult result = 0;
        std::string stored;
        QovResult expected = expected_put(type, payload, size, stored);
        // The entry stores the object pointer itself; an odd size is sent as 0 and an even one as
        // the pointer's size, and both must succeed.
        if (type == QOV_TYPE_OBJECT) {
            IQovUnknown* pointer = &object.iface;
            stored.assign(reinterpret_cast<const char*>(&pointer), sizeof(pointer));
            result = dict->vtbl->Put(
                dict, type, &pointer, size % 2 ? 0 : sizeof(pointer), key.c_str());
            expected = QOV_OK;
        } else if (type == QOV_TYPE_DICT) {
            IQovDict* none = nullptr;
            stored.assign(sizeof(none), '\0');
            result = dict->vtbl->Put(dict, type, &none, 0, key.c_str());
            expected = QOV_OK;
        } else {
            result = dict->vtbl->Put(dict, type, payload.c_str(), size, key.c_str());
        }
        if (expected == QOV_OK && too_long)
            expected = QOV_E_OUT_OF_MEMORY;
        check(result == expected);
        if (result != QOV_OK)
            return;
        // Replacing an object entry drops its reference, so the count of object entries is
        // adjusted before the new value lands.
        auto old = model.find(key);
        if (old != model.end() && old->second.type == QOV_TYPE_OBJECT)
            object_entries--;
        if (type == QOV_TYPE_OBJECT)
            object_entries++;
        model[key] = Value { type, stored };
    }

    void get(Reader& in)
    {
        std::string key = key_of(in);
        int32_t type = int32_t(in.byte() % 13);
        uint32_t room = in.byte() % 32;
        uint8_t buffer[32] = {};
        QovResult result = dict->vtbl->Get(dict, type, buffer, room, key.c_str());
        auto found = model.find(key);
        // The checks follow the order the dictionary must test in: key length, then presence, then
        // type, then room.
        if (key.size() >= kQovMaxKeyLength)
            check(result == QOV_E_OUT_OF_MEMORY);
        else if (found == model.end())
            check(result == QOV_E_KEY_NOT_FOUND);
        else if (found->second.type != type)
            check(result == QOV_E_WRONG_TYPE);
        else if (room < found->second.bytes.size())
            check(result == QOV_E_BAD_SIZE);
        else
            check(result == QOV_OK
                && std::memcmp(buffer, found->second.bytes.data(), found->second.bytes.size())
                    == 0);
    }

    void remove(Reader& in)
    {
        std::string key = key_of(in);
        QovResult result = dict->vtbl->Remove(dict, key.c_str());
        auto found = model.find(key);
        // A too-long key can never be in the model, because its put always fails.
        if (found == model.end()) {
            check(result
                == (key.size() >= kQovMaxKeyLength ? QOV_E_OUT_OF_MEMORY : QOV_E_KEY_NOT_FOUND));
            return;
        }
        check(result == QOV_OK);
        if (found->second.type == QOV_TYPE_OBJECT)
            object_entries--;
        model.erase(found);
    }

    void check_whole()
    {
        PluginDict* self = plugin_dict_of(dict);
        check(self->count == int32_t(model.size()));
        check(self->count <= self->capacity);
        // Entries must stay sorted, strictly increasing, by key pointer, which also rules out
        // duplicate keys.
        for (int32_t i = 1; i < self->count; i++)
            check(self->entries[i - 1].key < self->entries[i].key);
        for (int32_t i = 0; i < self->count; i++) {
            int32_t type = 0;
            uint32_t size = 0;
            const char* key = nullptr;
            check(dict->vtbl->GetEntryInfo(dict, i, &type, &size, &key) == QOV_OK);
            auto found = model.find(key);
            check(found != model.end() && found->second.type == type
                && found->second.bytes.size() == size);
        }
        // The dictionary holds exactly one reference on the object per object entry.
        check(object.refs == 1 + object_entries);
    }
};

void list_ops(Reader& in, IQovAllocator* allocator, QovSymbolTable* symbols)
{
    IQovObjList* list = nullptr;
    check(plugin_objlist_create(allocator, &list) == QOV_OK);
    IQovDict* items[4] = {};
    for (IQovDict*& item : items)
        check(plugin_dict_create(allocator, symbols, 0, &item) == QOV_OK);
    std::vector<IQovDict*> model; // head first
    for (int step = 0; step < 32 && in.more(); step++) {
        uint32_t op = in.byte();
        // Bits 0 and 1 choose the step, bits 2 and 3 the item, and bit 6 makes a walk remove what
        // it visits.
        IQovDict* item = items[(op >> 2) % 4];
        bool held = std::find(model.begin(), model.end(), item) != model.end();
        switch (op % 4) {
        case 0:
            // Push adds at the head and refuses an item already in the list.
            check(list->vtbl->Push(list, item) == (held ? QOV_E_INVALID_ARGUMENT : QOV_OK));
            if (!held)
                model.insert(model.begin(), item);
            break;
        case 1:
            check(list->vtbl->Remove(list, item) == (held ? QOV_OK : QOV_NOT_IN_LIST));
            model.erase(std::remove(model.begin(), model.end(), item), model.end());
            break;
        case 2:
            check(list->vtbl->Reverse(list) == QOV_OK);
            std::reverse(model.begin(), model.end());
            break;
        case 3: { // a walk that removes the items it is told to
            std::vector<IQovDict*> before = model;
            std::vector<IQovDict*> seen;
            QovListCursor cursor {};
            for (QovResult at = list->vtbl->First(list, &cursor); at == QOV_OK;
                 at = list->vtbl->Next(list, &cursor)) {
                seen.push_back(cursor.item);
                if (op & 0x40) {
                    check(list->vtbl->Remove(list, cursor.item) == QOV_OK);
                    model.erase(std::remove(model.begin(), model.end(), cursor.item), model.end());
                }
            }
            // Removing the current item during a walk must not skip or repeat any item: the walk
            // sees the list as it was before.
            check(seen == before);
            break;
        }
        }
        for (int i = 0; i < 4; i++) {
            bool in_list = std::find(model.begin(), model.end(), items[i]) != model.end();
            // The list holds one reference on each item it contains.
            check(plugin_dict_of(items[i])->ref_count == (in_list ? 2u : 1u));
        }
    }
    // Releasing the list must drop its references, leaving each item at 1 before its own release.
    list->vtbl->Release(list);
    for (IQovDict* item : items) {
        check(plugin_dict_of(item)->ref_count == 1);
        item->vtbl->Release(item);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in { data, size };
    Run run {};
    run.object.iface.vtbl = &kCountedVtbl;
    run.allocator = qov_allocator_create(1024, 256, nullptr, 0);
    check(qov_symbols_create(&run.symbols) == QOV_OK);
    // The first input byte gives the initial capacity, 0 to 5.
    check(plugin_dict_create(run.allocator, run.symbols, int32_t(in.byte() % 6), &run.dict)
        == QOV_OK);
    while (in.more()) {
        switch (in.byte() % 5) {
        case 0: run.put(in); break;
        case 1: run.get(in); break;
        case 2: run.remove(in); break;
        case 3: {
            // Byte × 200 spans 0 to 51000, e.g. byte 3 asks for 600; only a request over the
            // maximum is refused.
            int32_t capacity = int32_t(in.byte() * 200);
            QovResult expected = capacity > kQovDictMaxCapacity ? QOV_E_INVALID_ARGUMENT : QOV_OK;
            check(run.dict->vtbl->Reserve(run.dict, capacity) == expected);
            break;
        }
        case 4: list_ops(in, run.allocator, run.symbols); break;
        }
        run.check_whole();
    }
    run.dict->vtbl->Release(run.dict);
    // Releasing the dictionary must have dropped every reference its object entries held.
    check(run.object.refs == 1);
    qov_symbols_free(run.symbols);
    run.allocator->vtbl->Release(run.allocator);
    return 0;
}
