// The symbol table of a plug-in context: interned keys shared by every dictionary of the
// context (keys are then compared as addresses), each with a value (its number while the
// registration cache is written or read; the file dictionary in the registry's file index).
// The table owns an allocator of its own (4096-byte chunks, direct from 256 bytes), and its
// memory goes with it.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    kQovSymbolBucketCount = 71,
    kQovMaxKeyLength = 260, // bytes of a key, its NUL included
};

// One symbol; the key that the table hands out is the address of its bytes, which follow.
struct QovSymbol {
    QovSymbol* next;
    intptr_t value;
    uint16_t length; // every byte of the key, its NUL included
};

struct QovSymbolTable {
    IQovAllocator* allocator;
    QovSymbol* buckets[kQovSymbolBucketCount];
    QovSymbol** number_index; // by number, built on demand; null after a change
    uint32_t index_length;
    uint32_t count;
};

// 0 with a new empty table in out, or QOV_E_OUT_OF_MEMORY.
[[nodiscard]] QovResult qov_symbols_create(QovSymbolTable** out);
// Frees every symbol, the number index and the table.
void qov_symbols_free(QovSymbolTable* table);
// The bucket of a key's bytes: h = h * 33 + byte over every byte, modulo 71.
uint32_t qov_symbols_bucket(const void* bytes, uint32_t length);
// The interned key of a NUL-terminated text, adding it when new; a key of this table comes
// back unchanged. Null when the text is longer than 259 characters or memory runs out.
const char* qov_symbols_intern(QovSymbolTable* table, const char* text);
// The interned key of the text, or null when the table does not hold it.
const char* qov_symbols_lookup(const QovSymbolTable* table, const char* text);
// The symbol of length bytes, or null.
QovSymbol* qov_symbols_find(const QovSymbolTable* table, const void* bytes, uint32_t length);
// Sets the value of the symbol of length bytes (which end with their NUL), adding it when
// new: 0, QOV_E_INVALID_ARGUMENT for bytes that are no key, QOV_E_OUT_OF_MEMORY.
[[nodiscard]] QovResult qov_symbols_set_value(
    QovSymbolTable* table, const void* bytes, uint32_t length, intptr_t value);
// The key of the symbol whose value is number (1 up to the number of symbols), or null.
const char* qov_symbols_for_number(QovSymbolTable* table, intptr_t number);
// Gives every symbol a number from 1 upward in bucket order (each bucket from its head), or 0
// to every one when clear; answers the highest number given.
uint32_t qov_symbols_number_all(QovSymbolTable* table, bool clear);
// Orders every bucket by the symbols' numbers, the unnumbered (0) last in their order: after a
// cache is read, the next numbering then gives every symbol the number the file gave it.
void qov_symbols_order_by_number(QovSymbolTable* table);
// The symbol of a key this table handed out.
inline QovSymbol* qov_symbol_of(const char* key)
{
    return reinterpret_cast<QovSymbol*>(const_cast<char*>(key) - sizeof(QovSymbol));
}
