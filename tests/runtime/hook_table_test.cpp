// The rows beside a hook table name its entries; the check reports the empty ones that no later
// module is waited for.
#include "runtime/base/hook_table.h"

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

// A provider installs its table whole and empties it whole; another table is its own.
TEST(HookTable, AnInstalledTableIsCopiedWholeAndEmptiedWhole)
{
    struct OtherHooks {
        void (*shown)();
    };
    static constexpr DemoHooks kOwn { nothing, twice, nullptr, [](const char*) {} };
    static constexpr OtherHooks kOther { nothing };
    hook_install(&kOther);
    hook_install(&kOwn);
    EXPECT_EQ(hook_table<DemoHooks>().shown, &nothing);
    EXPECT_EQ(hook_table<DemoHooks>().answer(4), 8);
    EXPECT_EQ(hook_table<DemoHooks>().missing, kOwn.missing);
    hook_install<DemoHooks>(nullptr);
    for (const HookEntry& row : kDemoRows)
        EXPECT_FALSE(hook_entry_filled(&hook_table<DemoHooks>(), row.offset)) << row.name;
    EXPECT_EQ(hook_table<OtherHooks>().shown, &nothing);
    hook_install<OtherHooks>(nullptr);
}

} // namespace
