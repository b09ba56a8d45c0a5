/*
 * Implements the kernel's IQovDict as an array of entries kept sorted by the address of each
 * interned key, so a lookup resolves the key text to its interned pointer once and then bisects by
 * address. A put runs through stored_size, make_value and store, while gets, removes and info
 * calls go through find_key, which only looks keys up and never interns them. Objects and nested
 * dictionaries are held by reference, and release_entry gives those references back and frees
 * value blocks. That release runs only after the array is consistent again, because it may call
 * back into the dictionary.
 */
#include "runtime/pkernel/qov_dict.h"

#include "runtime/pkernel/qov_object.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The interface is PluginDict's first member, so its address is the dictionary's own.
PluginDict* self_of(IQovDict* iface) { return reinterpret_cast<PluginDict*>(iface); }

// Both types hold a counted IQovUnknown pointer rather than copied bytes.
bool is_object(int32_t type) { return type == QOV_TYPE_DICT || type == QOV_TYPE_OBJECT; }

// A held object may be of any interface (a dictionary, a list, a plug-in's own); a dropped
// value is null and gets nothing.
void count_object(const PluginDictEntry& entry, bool add)
{
    if (auto* object = static_cast<IQovUnknown*>(entry.value.pointer))
        add ? qov_any_add_ref(object) : qov_any_release(object);
}

// Bisection by key address; the entry's index, or where it would go (false).
bool find(const PluginDict* self, const char* key, int32_t* at)
{
    // The search range is half-open, [low, high); a key above every entry of five ends with low at
    // 5, the append slot.
    uint32_t low = 0;
    uint32_t high = uint32_t(self->count);
    while (low < high) {
        // This rounds down inside the range: low 0 and high 2 give 0, so both branches shrink the
        // range.
        uint32_t middle = (low + high - 1) / 2;
        const char* there = self->entries[middle].key;
        if (there == key) {
            *at = int32_t(middle);
            return true;
        }
        // The order is by numeric address, not by text, which is the same order sort_entries
        // produces.
        if (reinterpret_cast<uintptr_t>(there) < reinterpret_cast<uintptr_t>(key))
            low = middle + 1;
        else
            high = middle;
    }
    *at = int32_t(low);
    return false;
}

// Looks a key up without adding it to the symbol table: a key the table does not hold is in
// no dictionary.
QovResult find_key(const PluginDict* self, const char* key, int32_t* at)
{
    if (!key)
        return QOV_E_INVALID_ARGUMENT;
    // Looking the key up instead of interning it keeps gets and removes from growing the symbol
    // table.
    const char* interned = qov_symbols_lookup(self->symbols, key);
    // An unknown key of kQovMaxKeyLength characters or more reports QOV_E_OUT_OF_MEMORY, and a
    // shorter unknown key reports QOV_E_KEY_NOT_FOUND.
    if (!interned)
        return strnlen(key, kQovMaxKeyLength) >= kQovMaxKeyLength ? QOV_E_OUT_OF_MEMORY
                                                                  : QOV_E_KEY_NOT_FOUND;
    return find(self, interned, at) ? QOV_OK : QOV_E_KEY_NOT_FOUND;
}

// Gives back what an entry owns: one reference for an object, otherwise one use. The block is
// freed only when the last use goes and the value lies in a block, so an inline value or an entry
// already emptied (use_count 0) frees nothing.
void release_entry(PluginDict* self, PluginDictEntry& entry)
{
    if (is_object(entry.type)) {
        count_object(entry, false);
        return;
    }
    uint8_t uses = entry.use_count;
    if (uses > 0)
        entry.use_count = uint8_t(uses - 1);
    if (uses == 1 && plugin_dict_entry_in_block(entry))
        self->allocator->vtbl->Free(self->allocator, entry.value.pointer);
}

// Moves the entries into a fresh array of capacity entries. On failure the old array and count
// stay untouched; callers always pass a capacity no smaller than count.
bool grow(PluginDict* self, int32_t capacity)
{
    auto* entries = static_cast<PluginDictEntry*>(self->allocator->vtbl->Alloc(
        self->allocator, uint32_t(capacity) * sizeof(PluginDictEntry)));
    if (!entries)
        return false;
    if (self->count > 0)
        std::memcpy(entries, self->entries, size_t(self->count) * sizeof(PluginDictEntry));
    self->allocator->vtbl->Free(self->allocator, self->entries);
    self->entries = entries;
    self->capacity = capacity;
    return true;
}

// The size a put stores, or the code that refuses it.
QovResult stored_size(int32_t type, const void* data, uint32_t size, uint32_t* stored)
{
    // A block takes the caller's size as it is, from 1 to kQovMaxValueSize.
    if (type == QOV_TYPE_BLOCK) {
        if (size == 0 || size > kQovMaxValueSize)
            return QOV_E_BAD_SIZE;
        *stored = size;
        return QOV_OK;
    }
    if (type == QOV_TYPE_TEXT) {
        auto* text = static_cast<const char*>(data);
        // Text with size 0 is measured up to its NUL, and with a size given the NUL must lie
        // inside it. For "abcd", size 5 passes (length 4, stores 5) and size 4 is refused.
        size_t length = size ? strnlen(text, size) : strlen(text);
        if ((size && size < length + 1) || length + 1 > kQovMaxValueSize)
            return QOV_E_BAD_SIZE;
        *stored = uint32_t(length + 1);
        return QOV_OK;
    }
    // A fixed type accepts size 0 or its exact size: a 32-bit integer with size 0 or 4 stores 4,
    // and with size 8 it is refused.
    uint32_t fixed = plugin_dict_type_size(type);
    if (size != 0 && size != fixed)
        return QOV_E_BAD_SIZE;
    *stored = fixed;
    return QOV_OK;
}

// Fills the new entry's value: a reference on an object, a copy inline or in a block.
bool make_value(PluginDict* self, PluginDictEntry& entry, const void* data)
{
    if (is_object(entry.type)) {
        // data points at the caller's pointer variable, so the pointer itself is copied out, not
        // the object.
        std::memcpy(&entry.value.pointer, data, sizeof(void*));
        count_object(entry, true);
        return true;
    }
    // Values of up to 4 bytes are copied into the entry itself.
    if (!plugin_dict_entry_in_block(entry)) {
        std::memcpy(entry.value.bytes, data, entry.size);
        return true;
    }
    // A larger value gets its own block, which the entry owns through the use_count of 1 set by
    // the put.
    void* block = self->allocator->vtbl->Alloc(self->allocator, entry.size);
    if (!block)
        return false;
    std::memcpy(block, data, entry.size);
    entry.value.pointer = block;
    return true;
}

QovResult store(PluginDict* self, PluginDictEntry& entry)
{
    int32_t at = 0;
    // An existing key is replaced in place, which keeps both the order and the count.
    if (find(self, entry.key, &at)) {
        PluginDictEntry old = self->entries[at];
        self->entries[at] = entry;
        release_entry(self, old); // last: a release may call back into the dictionary
        return QOV_OK;
    }
    // When the array is full it grows by kQovDictGrowth, up to kQovDictMaxCapacity. At the cap, or
    // when the grow fails, the new value is given back so the put leaves no value behind; the
    // interned key stays in the symbol table.
    if (self->count == self->capacity
        && (self->capacity >= kQovDictMaxCapacity
            || !grow(
                self, std::min<int32_t>(self->capacity + kQovDictGrowth, kQovDictMaxCapacity)))) {
        release_entry(self, entry);
        return QOV_E_OUT_OF_MEMORY;
    }
    // Shifts the tail one slot right to open the insertion point that the bisection found.
    std::memmove(self->entries + at + 1, self->entries + at,
        size_t(self->count - at) * sizeof(PluginDictEntry));
    self->entries[at] = entry;
    self->count++;
    return QOV_OK;
}

QovResult QOV_CALL dict_put(
    IQovDict* iface, int32_t type, const void* data, uint32_t size, const char* key)
{
    PluginDict* self = self_of(iface);
    // The type is checked first, so stored_size and plugin_dict_type_size only ever see types from
    // kQovTypeFirst to kQovTypeLast.
    if (type < kQovTypeFirst || type > kQovTypeLast)
        return QOV_E_WRONG_TYPE;
    if (!data || !key)
        return QOV_E_INVALID_ARGUMENT;
    uint32_t stored = 0;
    if (QovResult refused = stored_size(type, data, size, &stored))
        return refused;
    if (type == QOV_TYPE_DICT) {
        IQovDict* nested = nullptr;
        std::memcpy(&nested, data, sizeof(nested));
        if (nested && !plugin_dict_of(nested))
            return QOV_E_INVALID_ARGUMENT;
    }
    PluginDictEntry entry {};
    // Interning happens after every check, so a refused argument adds no key to the symbol table.
    entry.key = qov_symbols_intern(self->symbols, key);
    if (!entry.key)
        return QOV_E_OUT_OF_MEMORY;
    entry.size = uint16_t(stored);
    entry.type = uint8_t(type);
    // A use_count of 1 means the entry owns its value block until release_entry drops it.
    entry.use_count = 1;
    if (!make_value(self, entry, data))
        return QOV_E_OUT_OF_MEMORY;
    return store(self, entry);
}

QovResult QOV_CALL dict_get(
    IQovDict* iface, int32_t type, void* buffer, uint32_t size, const char* key)
{
    PluginDict* self = self_of(iface);
    int32_t at = 0;
    if (QovResult missing = find_key(self, key, &at))
        return missing;
    const PluginDictEntry& entry = self->entries[at];
    if (entry.type != type)
        return QOV_E_WRONG_TYPE;
    // The buffer must hold the whole stored size; for text that is the length plus its NUL.
    if (size < entry.size)
        return QOV_E_BAD_SIZE;
    // A value emptied by plugin_dict_drop_type (size 0) succeeds without touching buffer.
    if (entry.size == 0)
        return QOV_OK;
    if (!buffer)
        return QOV_E_INVALID_ARGUMENT;
    const void* from = plugin_dict_entry_in_block(entry) ? entry.value.pointer : entry.value.bytes;
    std::memcpy(buffer, from, entry.size);
    return QOV_OK;
}

QovResult QOV_CALL dict_reserve(IQovDict* iface, int32_t capacity)
{
    PluginDict* self = self_of(iface);
    // The cap is checked before the no-op case, so an oversized request fails even if it would
    // otherwise change nothing.
    if (capacity > kQovDictMaxCapacity)
        return QOV_E_INVALID_ARGUMENT;
    if (capacity <= self->capacity)
        return QOV_OK;
    return grow(self, capacity) ? QOV_OK : QOV_E_OUT_OF_MEMORY;
}

QovResult QOV_CALL dict_new_sub_dict(IQovDict* iface, IQovDict** out, const char* key)
{
    PluginDict* self = self_of(iface);
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    IQovDict* sub = nullptr;
    // The child shares this dictionary's allocator and symbol table and gets the default capacity.
    if (QovResult failed = plugin_dict_create(self->allocator, self->symbols, 0, &sub))
        return failed;
    QovResult result = dict_put(iface, QOV_TYPE_DICT, &sub, 0, key);
    sub->vtbl->Release(sub); // the entry holds the only reference, or the put failed
    // On success out is a borrowed pointer, and the caller holds no reference of its own.
    if (result == QOV_OK)
        *out = sub;
    return result;
}

QovResult QOV_CALL dict_remove(IQovDict* iface, const char* key)
{
    PluginDict* self = self_of(iface);
    int32_t at = 0;
    if (QovResult missing = find_key(self, key, &at))
        return missing;
    PluginDictEntry old = self->entries[at];
    std::memmove(self->entries + at, self->entries + at + 1,
        size_t(self->count - at - 1) * sizeof(PluginDictEntry));
    self->count--;
    // The value is released only after the gap is closed and count lowered, so a release that
    // reenters the dictionary sees a consistent array.
    release_entry(self, old);
    return QOV_OK;
}

QovResult QOV_CALL dict_count(IQovDict* iface, int32_t* count)
{
    if (!count)
        return QOV_E_INVALID_ARGUMENT;
    *count = self_of(iface)->count;
    return QOV_OK;
}

// Either output may be null, and a null output is skipped.
void tell_entry(const PluginDictEntry& entry, int32_t* type, uint32_t* size)
{
    if (type)
        *type = entry.type;
    if (size)
        *size = entry.size;
}

// Index order is key-address order, so indices shift whenever keys are added or removed.
QovResult QOV_CALL dict_get_entry_info(
    IQovDict* iface, int32_t index, int32_t* type, uint32_t* size, const char** key)
{
    PluginDict* self = self_of(iface);
    if (index < 0 || index >= self->count)
        return QOV_E_KEY_NOT_FOUND;
    tell_entry(self->entries[index], type, size);
    if (key)
        *key = self->entries[index].key;
    return QOV_OK;
}

QovResult QOV_CALL dict_get_info(IQovDict* iface, int32_t* type, uint32_t* size, const char* key)
{
    PluginDict* self = self_of(iface);
    int32_t at = 0;
    if (QovResult missing = find_key(self, key, &at))
        return missing;
    tell_entry(self->entries[at], type, size);
    return QOV_OK;
}

const char* QOV_CALL dict_intern_key(IQovDict* iface, const char* key)
{
    // The returned pointer is the same one that entries store as their key.
    return qov_symbols_intern(self_of(iface)->symbols, key);
}

QovResult QOV_CALL dict_query_interface(IQovDict* iface, const QovGuid* iid, void** out)
{
    if (!out || !iid)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    // Only the base and dictionary interfaces are answered, both with the same pointer and one
    // more reference.
    if (!qov_guid_equal(iid, &QOV_IID_UNKNOWN) && !qov_guid_equal(iid, &QOV_IID_DICT))
        return QOV_E_NO_INTERFACE;
    self_of(iface)->ref_count++;
    *out = iface;
    return QOV_OK;
}

uint32_t QOV_CALL dict_add_ref(IQovDict* iface) { return ++self_of(iface)->ref_count; }

uint32_t QOV_CALL dict_release(IQovDict* iface)
{
    PluginDict* self = self_of(iface);
    uint32_t count = --self->ref_count;
    if (count != 0)
        return count;
    // Entries are released before the array is freed, since a release may reach back into the
    // dictionary.
    plugin_dict_clear(iface);
    self->allocator->vtbl->Free(self->allocator, self->entries);
    // The interface table is switched before the memory goes, so plugin_dict_of stops matching
    // this pointer.
    self->iface.vtbl = &kQovDestroyedDict;
    self->allocator->vtbl->Free(self->allocator, self);
    return count;
}

// Aggregate initialisation, so the order must follow IQovDictVtbl's member order.
const IQovDictVtbl kDictVtbl = {
    dict_query_interface,
    dict_add_ref,
    dict_release,
    dict_reserve,
    dict_new_sub_dict,
    dict_get,
    dict_put,
    dict_remove,
    dict_count,
    dict_get_entry_info,
    dict_get_info,
    dict_intern_key,
};

uintptr_t address_of(const PluginDictEntry& entry)
{
    return reinterpret_cast<uintptr_t>(entry.key);
}

// Quicksort by key address: the middle entry is the pivot, the left part is sorted by
// recursion and the right part by the loop.
void sort_entries(PluginDictEntry* entries, int32_t low, int32_t high)
{
    while (low < high) {
        // The pivot is the middle entry: for low 0 and high 4 it is entry 2.
        uintptr_t pivot = address_of(entries[low + (high - low) / 2]);
        int32_t left = low;
        int32_t right = high;
        // This is a Hoare partition. When it stops, everything up to right is no greater than the
        // pivot and everything from left is no smaller; entries equal to the pivot may land on
        // either side.
        while (left <= right) {
            while (address_of(entries[left]) < pivot)
                left++;
            while (address_of(entries[right]) > pivot)
                right--;
            if (left <= right) {
                std::swap(entries[left], entries[right]);
                left++;
                right--;
            }
        }
        // Only the left part recurses, and the right part is handled by the outer loop, so only
        // the left side adds stack depth.
        if (low < right)
            sort_entries(entries, low, right);
        low = left;
    }
}

} // namespace

uint32_t plugin_dict_type_size(int32_t type)
{
    // Indexed by type number. Entries 8 and 9 are 0 because blocks and text are sized at each put
    // by stored_size.
    static const uint32_t kSizes[] = {
        0, // no type 0
        sizeof(void*), // 1 dictionary: a pointer in memory (4 bytes only in the cache file)
        sizeof(void*), // 2 object
        4, // 3 32-bit integer
        4, // 4 32-bit value
        8, // 5 file date
        1, // 6 byte
        16, // 7 GUID
        0, // 8 byte block, sized at each put
        0, // 9 text, sized by its NUL
        8, // 10
        8, // 11
        16, // 12
    };
    // The range check keeps the index inside kSizes.
    return type >= kQovTypeFirst && type <= kQovTypeLast ? kSizes[type] : 0;
}

bool plugin_dict_entry_in_block(const PluginDictEntry& entry)
{
    // The split is at 4 bytes: a non-object value of 5 bytes or more lives in a block, and one of
    // 4 or fewer lives inline.
    return !is_object(entry.type) && entry.size > 4;
}

bool plugin_dict_entry_cacheable(const PluginDictEntry& entry)
{
    return entry.type != QOV_TYPE_OBJECT && std::strncmp(entry.key, "_rt_", 4) != 0;
}

QovResult plugin_dict_create(
    IQovAllocator* allocator, QovSymbolTable* symbols, int32_t capacity, IQovDict** out)
{
    *out = nullptr;
    if (capacity < 0 || capacity > kQovDictMaxCapacity)
        return QOV_E_INVALID_ARGUMENT;
    if (capacity == 0)
        capacity = kQovDictDefaultCapacity;
    auto* self = static_cast<PluginDict*>(allocator->vtbl->Alloc(allocator, sizeof(PluginDict)));
    if (!self)
        return QOV_E_OUT_OF_MEMORY;
    self->entries = static_cast<PluginDictEntry*>(
        allocator->vtbl->Alloc(allocator, uint32_t(capacity) * sizeof(PluginDictEntry)));
    // If the entry array cannot be had, the dictionary struct is freed before returning.
    if (!self->entries) {
        allocator->vtbl->Free(allocator, self);
        return QOV_E_OUT_OF_MEMORY;
    }
    self->iface.vtbl = &kDictVtbl;
    self->allocator = allocator;
    self->symbols = symbols;
    // The single reference belongs to the caller.
    self->ref_count = 1;
    self->capacity = capacity;
    *out = &self->iface;
    return QOV_OK;
}

PluginDict* plugin_dict_of(IQovDict* dict)
{
    // Dictionaries are recognised by the identity of their interface table, so only ones built by
    // plugin_dict_create match.
    return dict && dict->vtbl == &kDictVtbl ? self_of(dict) : nullptr;
}

void plugin_dict_clear(IQovDict* dict)
{
    PluginDict* self = self_of(dict);
    // Entries leave one at a time from the end, so a release that reaches back into the
    // dictionary finds only live ones.
    while (self->count > 0) {
        PluginDictEntry old = self->entries[--self->count];
        release_entry(self, old);
    }
}

void plugin_dict_drop_type(IQovDict* dict, int32_t type)
{
    PluginDict* self = self_of(dict);
    for (int32_t i = 0; i < self->count; i++) {
        PluginDictEntry& entry = self->entries[i];
        if (entry.type != type)
            continue;
        PluginDictEntry old = entry;
        // The entry is emptied before its old value is released, so a release that reenters the
        // dictionary finds null and size 0 there.
        entry.value.pointer = nullptr;
        entry.size = 0;
        entry.use_count = 0;
        release_entry(self, old);
    }
}

QovResult plugin_dict_get(
    IQovDict* dict, const char* key, IQovAllocator* allocator, void** block, uint32_t* size)
{
    PluginDict* self = self_of(dict);
    *block = nullptr;
    *size = 0;
    int32_t at = 0;
    if (QovResult missing = find_key(self, key, &at))
        return missing;
    const PluginDictEntry& entry = self->entries[at];
    // The copy is exactly entry.size bytes and comes from the caller's allocator, not the
    // dictionary's.
    void* copy = allocator->vtbl->Alloc(allocator, entry.size);
    if (!copy)
        return QOV_E_OUT_OF_MEMORY;
    const void* from = plugin_dict_entry_in_block(entry) ? entry.value.pointer : entry.value.bytes;
    std::memcpy(copy, from, entry.size);
    *block = copy;
    *size = entry.size;
    return QOV_OK;
}

void plugin_dict_sort(IQovDict* dict)
{
    PluginDict* self = self_of(dict);
    // store already keeps the order, so sorting is only needed for entries placed some other way.
    if (self->count > 1)
        sort_entries(self->entries, 0, self->count - 1);
}
