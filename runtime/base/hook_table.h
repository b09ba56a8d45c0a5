// Hook tables: where a lower library must reach a higher one, it calls through a struct of
// function pointers that the higher one's modules fill at start-up. Beside each struct stands a
// row per entry, so that a start-up check can name the entries that nobody filled; a row marked
// later or tests is empty in the program on purpose.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator> // std::size of the rows, beside each table

enum class HookFill : uint8_t {
    installed, // a module of a higher library fills it at start-up
    later, // empty on purpose until something outside the program offers it (a plug-in)
    tests, // empty in the program on purpose: tests, or a tool built on the same libraries, fill it
};

struct HookEntry {
    const char* name;
    size_t offset;
    HookFill fill;
};

// The row of one entry. A macro only for the name's text; a misspelt entry does not build.
#define HOOK_ENTRY(Table, entry, fill_kind)                                                        \
    HookEntry { #entry, offsetof(Table, entry), HookFill::fill_kind }

// True when the rows name every entry of a table of that size (each entry is one function
// pointer), so that an entry added without its row does not build.
constexpr bool hook_rows_cover(size_t table_size, size_t rows)
{
    return table_size == rows * sizeof(void (*)());
}

// Whether the entry at offset holds a function.
bool hook_entry_filled(const void* table, size_t offset);

using HookReport = void (*)(const char* table, const char* entry, void* user);
// Calls report for each empty entry whose row is marked installed; the number reported.
int hook_table_report_empty(const char* table_name, const void* table, const HookEntry* rows,
    size_t count, HookReport report, void* user);

// The live copy of a table that one provider installs whole, one per table type: the provider
// calls hook_install(&kItsTable) when it starts and hook_install<Table>(nullptr) when it is reset
// (every entry empty); callers read hook_table<Table>().
template <typename Table> inline Table g_hook_table {};
template <typename Table> void hook_install(const Table* table)
{
    g_hook_table<Table> = table ? *table : Table {};
}
template <typename Table> const Table& hook_table() { return g_hook_table<Table>; }

// Where every entry of a table comes from one module, the table is one interface instead: the
// lower library declares a struct of virtual functions whose own bodies do what an empty entry
// does, and the providing module derives one final class from it and installs its one instance
// (provider_install(&its) when it starts, provider_install<Iface>(nullptr) when it is reset).
// Callers call provider<Iface>().entry(...); each entry leads to its one override. The start-up
// check asks provider_installed<Iface>() instead of reading entries.
template <typename Iface> inline Iface g_provider_empty {};
template <typename Iface> inline Iface* g_provider = &g_provider_empty<Iface>;
template <typename Iface> void provider_install(Iface* provider)
{
    g_provider<Iface> = provider ? provider : &g_provider_empty<Iface>;
}
template <typename Iface> Iface& provider() { return *g_provider<Iface>; }
template <typename Iface> bool provider_installed()
{
    return g_provider<Iface> != &g_provider_empty<Iface>;
}
