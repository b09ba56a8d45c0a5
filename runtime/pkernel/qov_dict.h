// Typed-value dictionaries (IQovDict): entries kept sorted by the address of their interned
// key, values of up to 4 bytes and object pointers inline, larger values in a block of the
// dictionary's allocator. Dictionaries hang in object lists through their list link.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"
#include "runtime/pkernel/qov_symbols.h"

#include <cstddef>
#include <cstdint>

enum : int32_t {
    kQovDictDefaultCapacity = 4,
    kQovDictGrowth = 4,
    kQovDictMaxCapacity = 32767,
    kQovTypeFirst = QOV_TYPE_DICT,
    kQovTypeLast = QOV_TYPE_WORD128,
    kQovMaxValueSize = 65535,
};

struct PluginDictEntry {
    const char* key; // interned in the dictionary's symbol table
    union {
        void* pointer; // an object, or the value's block
        uint8_t bytes[sizeof(void*)]; // a value of up to 4 bytes, left-aligned
    } value;
    uint16_t size;
    uint8_t type;
    uint8_t use_count; // 1 while the entry owns its value block
};

struct PluginObjList;

struct PluginDict {
    IQovDict iface;
    IQovAllocator* allocator;
    PluginDict* list_link; // the next item of the object list that holds it
    QovSymbolTable* symbols;
    uint32_t ref_count;
    int32_t capacity;
    int32_t count;
    PluginDictEntry* entries;
    PluginObjList* list; // the list that holds it, or null
};

// The size of a type's values; 0 for the types sized at each put, 0 outside 1-12.
uint32_t plugin_dict_type_size(int32_t type);
// True when the entry's value lies in a block of its own.
bool plugin_dict_entry_in_block(const PluginDictEntry& entry);
// True when the entry may go to the registration cache: not an object, key not "_rt_...".
bool plugin_dict_entry_cacheable(const PluginDictEntry& entry);

// 0 with a new dictionary (one reference) of capacity entries (0: 4) in out;
// QOV_E_INVALID_ARGUMENT for a capacity outside 0-32767; QOV_E_OUT_OF_MEMORY.
[[nodiscard]] QovResult plugin_dict_create(
    IQovAllocator* allocator, QovSymbolTable* symbols, int32_t capacity, IQovDict** out);
// The kernel dictionary behind an interface, or null when it is not one.
PluginDict* plugin_dict_of(IQovDict* dict);
// Releases every entry; the capacity stays.
void plugin_dict_clear(IQovDict* dict);
// Releases the values of every entry of one type and leaves them empty (value null, size 0).
void plugin_dict_drop_type(IQovDict* dict, int32_t type);
// Copies the value under key into a new block of allocator: 0 with block and size;
// QOV_E_KEY_NOT_FOUND; QOV_E_OUT_OF_MEMORY.
[[nodiscard]] QovResult plugin_dict_get(
    IQovDict* dict, const char* key, IQovAllocator* allocator, void** block, uint32_t* size);
// Sorts the entries by key address, as entries read in another run's order must be.
void plugin_dict_sort(IQovDict* dict);
