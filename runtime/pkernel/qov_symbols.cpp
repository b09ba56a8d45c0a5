/*
 * Keeps interned keys in a table of 71 hash chains, each symbol being a header followed directly
 * by its key bytes, NUL included, allocated from the table's own allocator. Lookups hash the bytes
 * to a chain and match either the very address of a key the table handed out or equal length and
 * bytes. Each symbol carries a value; qov_symbols_for_number finds a symbol by that value through
 * an index built on first use and dropped by every add or value change. qov_symbols_number_all and
 * qov_symbols_order_by_number give symbols numbers and restore an order by number.
 */
#include "runtime/pkernel/qov_symbols.h"

#include "runtime/pkernel/qov_alloc.h"

#include <cstring>

namespace {

// The key bytes start right after the header; qov_symbol_of in the header steps back the same
// distance.
char* key_of(QovSymbol* symbol) { return reinterpret_cast<char*>(symbol) + sizeof(QovSymbol); }

void* table_alloc(QovSymbolTable* table, size_t size)
{
    return table->allocator->vtbl->Alloc(table->allocator, uint32_t(size));
}

void drop_number_index(QovSymbolTable* table)
{
    table->allocator->vtbl->Free(table->allocator, table->number_index);
    table->number_index = nullptr;
    table->index_length = 0;
}

// Does not look for an existing symbol, so callers search first. The new symbol goes to the head
// of its chain, making each chain newest first; the 16-bit length holds at most 260.
QovSymbol* add(QovSymbolTable* table, const void* bytes, uint32_t length)
{
    auto* symbol = static_cast<QovSymbol*>(table_alloc(table, sizeof(QovSymbol) + length));
    if (!symbol)
        return nullptr;
    symbol->length = uint16_t(length);
    std::memcpy(key_of(symbol), bytes, length);
    uint32_t bucket = qov_symbols_bucket(bytes, length);
    symbol->next = table->buckets[bucket];
    table->buckets[bucket] = symbol;
    table->count++;
    drop_number_index(table);
    return symbol;
}

// Text length with its NUL, or 0 when longer than a key may be.
uint32_t key_length(const char* text)
{
    // Example: "abc" gives strnlen 3 and a length of 4; a text of 260 or more characters is capped
    // at 260 by strnlen, 261 exceeds the limit, and the answer is 0, so a key has at most 259
    // characters.
    size_t length = strnlen(text, kQovMaxKeyLength) + 1;
    return length > kQovMaxKeyLength ? 0 : uint32_t(length);
}

bool build_number_index(QovSymbolTable* table)
{
    // Only values from 1 to count are indexed. Example: count 3 and values 1, 2 and 7 give highest
    // 2 and an index of 3 slots, slot 0 unused.
    uint32_t highest = 0;
    for (QovSymbol* bucket : table->buckets) {
        for (QovSymbol* symbol = bucket; symbol; symbol = symbol->next) {
            if (symbol->value > intptr_t(highest) && symbol->value <= intptr_t(table->count))
                highest = uint32_t(symbol->value);
        }
    }
    auto** index = static_cast<QovSymbol**>(table_alloc(table, (highest + 1) * sizeof(QovSymbol*)));
    if (!index)
        return false;
    for (QovSymbol* bucket : table->buckets) {
        for (QovSymbol* symbol = bucket; symbol; symbol = symbol->next) {
            // When two symbols share a value, the one met later in this walk holds the slot.
            if (symbol->value >= 1 && symbol->value <= intptr_t(highest))
                index[symbol->value] = symbol;
        }
    }
    table->number_index = index;
    table->index_length = highest + 1;
    return true;
}

} // namespace

// The table is itself allocated from its allocator, so releasing the allocator frees it together
// with every symbol.
QovResult qov_symbols_create(QovSymbolTable** out)
{
    *out = nullptr;
    IQovAllocator* allocator
        = qov_allocator_create(kQovSymbolChunkSize, kQovSymbolDirectThreshold, nullptr, 0);
    if (!allocator)
        return QOV_E_OUT_OF_MEMORY;
    auto* table
        = static_cast<QovSymbolTable*>(allocator->vtbl->Alloc(allocator, sizeof(QovSymbolTable)));
    if (!table) {
        allocator->vtbl->Release(allocator);
        return QOV_E_OUT_OF_MEMORY;
    }
    table->allocator = allocator;
    *out = table;
    return QOV_OK;
}

void qov_symbols_free(QovSymbolTable* table)
{
    if (table)
        table->allocator->vtbl->Release(table->allocator); // every block of the table with it
}

// Example: the key "a" with its NUL gives 97 * 33 + 0 = 3201, and 3201 % 71 = 6.
uint32_t qov_symbols_bucket(const void* bytes, uint32_t length)
{
    uint32_t hash = 0;
    auto* at = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < length; i++)
        hash = hash * 33 + at[i];
    return hash % kQovSymbolBucketCount;
}

QovSymbol* qov_symbols_find(const QovSymbolTable* table, const void* bytes, uint32_t length)
{
    if (length == 0 || length > kQovMaxKeyLength)
        return nullptr;
    for (QovSymbol* symbol = table->buckets[qov_symbols_bucket(bytes, length)]; symbol;
         symbol = symbol->next) {
        // The address test lets a key handed out by this table find its own symbol without
        // comparing bytes; the length includes the NUL, so "ab" and the same bytes with no NUL
        // never match.
        if (key_of(symbol) == bytes
            || (symbol->length == length && std::memcmp(key_of(symbol), bytes, length) == 0))
            return symbol;
    }
    return nullptr;
}

const char* qov_symbols_lookup(const QovSymbolTable* table, const char* text)
{
    // A null text, or one too long to be a key, gives null without searching.
    uint32_t length = text ? key_length(text) : 0;
    QovSymbol* symbol = length ? qov_symbols_find(table, text, length) : nullptr;
    return symbol ? key_of(symbol) : nullptr;
}

const char* qov_symbols_intern(QovSymbolTable* table, const char* text)
{
    uint32_t length = text ? key_length(text) : 0;
    if (length == 0)
        return nullptr;
    QovSymbol* symbol = qov_symbols_find(table, text, length);
    if (!symbol)
        symbol = add(table, text, length);
    return symbol ? key_of(symbol) : nullptr;
}

QovResult qov_symbols_set_value(
    QovSymbolTable* table, const void* bytes, uint32_t length, intptr_t value)
{
    // The final byte must be the NUL so that the key stays a C string that qov_symbols_lookup and
    // qov_symbols_intern can find.
    if (!bytes || length == 0 || length > kQovMaxKeyLength
        || static_cast<const char*>(bytes)[length - 1] != 0)
        return QOV_E_INVALID_ARGUMENT;
    QovSymbol* symbol = qov_symbols_find(table, bytes, length);
    if (!symbol)
        symbol = add(table, bytes, length);
    if (!symbol)
        return QOV_E_OUT_OF_MEMORY;
    symbol->value = value;
    drop_number_index(table);
    return QOV_OK;
}

const char* qov_symbols_for_number(QovSymbolTable* table, intptr_t number)
{
    // The range test comes before building, so a number out of range never costs an index.
    if (number < 1 || number > intptr_t(table->count))
        return nullptr;
    if (!table->number_index && !build_number_index(table))
        return nullptr;
    if (number >= intptr_t(table->index_length) || !table->number_index[number])
        return nullptr;
    return key_of(table->number_index[number]);
}

uint32_t qov_symbols_number_all(QovSymbolTable* table, bool clear)
{
    // Numbers follow bucket order and then chain order; with clear every value becomes 0 and the
    // answer is 0.
    drop_number_index(table);
    uint32_t number = 0;
    for (QovSymbol* bucket : table->buckets) {
        for (QovSymbol* symbol = bucket; symbol; symbol = symbol->next)
            symbol->value = clear ? 0 : intptr_t(++number);
    }
    return number;
}

void qov_symbols_order_by_number(QovSymbolTable* table)
{
    auto before = [](const QovSymbol* a, const QovSymbol* b) {
        // An unnumbered symbol never goes before another; equal numbers do not count as before, so
        // a tie is placed after the symbol already there and keeps its order.
        return a->value != 0 && (b->value == 0 || a->value < b->value);
    };
    for (QovSymbol*& bucket : table->buckets) {
        QovSymbol* sorted = nullptr; // insertion sort: chains are short, and it keeps ties in order
        while (QovSymbol* symbol = bucket) {
            bucket = symbol->next;
            QovSymbol** place = &sorted;
            while (*place && !before(symbol, *place))
                place = &(*place)->next;
            symbol->next = *place;
            *place = symbol;
        }
        bucket = sorted;
    }
}
