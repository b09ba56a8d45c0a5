// The rows beside a hook table name its entries; the check reports the empty ones that no later
// module is waited for.
#include "runtime/base/hook_merge.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct DemoHooks {
    void (*shown)();
    int (*answer)(int);
    void (*waiting)();
    void (*missing)(const char*);
};
const HookEntry kDemoRows[] = {
    HOOK_ENTRY(DemoHooks, shown, installed),
    HOOK_ENTRY(DemoHooks, answer, installed),
    HOOK_ENTRY(DemoHooks, waiting, later),
    HOOK_ENTRY(DemoHooks, missing, installed),
};
static_assert(hook_rows_cover(sizeof(DemoHooks), std::size(kDemoRows)));

void note(const char* table, const char* entry, void* user)
{
    static_cast<std::vector<std::string>*>(user)->push_back(std::string(table) + "." + entry);
}

void nothing() { }
int twice(int n) { return 2 * n; }

TEST(HookTable, EmptyEntriesAreNamedExceptThoseLeftForLaterModules)
{
    static const struct {
        const char* name;
        DemoHooks hooks;
        std::vector<std::string> reported;
    } kCases[] = {
        { "all empty", {}, { "Demo.shown", "Demo.answer", "Demo.missing" } },
        { "the installed ones filled", { nothing, twice, nullptr, [](const char*) {} }, {} },
        { "one left out", { nothing, nullptr, nothing, [](const char*) {} }, { "Demo.answer" } },
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> seen;
        int count = hook_table_report_empty(
            "Demo", &row.hooks, kDemoRows, std::size(kDemoRows), note, &seen);
        EXPECT_EQ(seen, row.reported);
        EXPECT_EQ(count, int(row.reported.size()));
    }
}

// The rows say where each entry sits: a filled entry is seen at its own place only.
TEST(HookTable, EachRowReadsItsOwnEntry)
{
    DemoHooks hooks {};
    hooks.missing = [](const char*) {};
    for (const HookEntry& row : kDemoRows)
        EXPECT_EQ(hook_entry_filled(&hooks, row.offset), std::string(row.name) == "missing")
            << row.name;
}

// Two modules fill one table: each one's start and reset touch its own entries only, and a
// reset empties its entries even where a test put another function in.
TEST(HookTable, AModuleMergesAndEmptiesOnlyItsOwnEntries)
{
    static DemoHooks live {};
    const DemoHooks& (*get)() = []() -> const DemoHooks& { return live; };
    void (*set)(const DemoHooks*) = [](const DemoHooks* hooks) { live = *hooks; };
    static constexpr DemoHooks kFirst { nothing, twice, nullptr, nullptr };
    static constexpr DemoHooks kSecond { nullptr, nullptr, nullptr, [](const char*) {} };
    hook_entries_merge(get, set, kFirst, true);
    hook_entries_merge(get, set, kSecond, true);
    EXPECT_EQ(live.shown, &nothing);
    EXPECT_EQ(live.answer, &twice);
    EXPECT_EQ(live.waiting, nullptr);
    EXPECT_EQ(live.missing, kSecond.missing);
    live.answer = [](int n) { return n; };
    hook_entries_merge(get, set, kFirst, false);
    EXPECT_EQ(live.shown, nullptr);
    EXPECT_EQ(live.answer, nullptr);
    EXPECT_EQ(live.missing, kSecond.missing);
    hook_entries_merge(get, set, kSecond, false);
    for (const HookEntry& row : kDemoRows)
        EXPECT_FALSE(hook_entry_filled(&live, row.offset)) << row.name;
}

} // namespace
