// The module bus: listeners hear an event in their rank's order whichever joined first, once per
// module, and a module that leaves hears nothing more.
#include "runtime/base/module_bus.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string g_heard;

void heard_a(int detail) { g_heard += "a" + std::to_string(detail); }
void heard_b(int detail) { g_heard += "b" + std::to_string(detail); }
void heard_c(int detail) { g_heard += "c" + std::to_string(detail); }

const BusListen kA { BusEvent::piece_closed, 10, "a", heard_a };
const BusListen kB { BusEvent::piece_closed, 20, "b", heard_b };
const BusListen kC { BusEvent::piece_closed, 20, "c", heard_c };

void forget_all()
{
    for (const char* module : { "a", "b", "c" })
        bus_forget(BusEvent::piece_closed, module);
    g_heard.clear();
}

TEST(ModuleBus, ListenersHearInRankOrderWhicheverJoinedFirst)
{
    static const struct {
        const char* name;
        std::vector<BusListen> joins;
        const char* heard;
    } kCases[] = {
        { "in rank order", { kA, kB, kC }, "a7b7c7" },
        { "backwards", { kC, kB, kA }, "a7c7b7" }, // equal ranks keep their joining order
        { "joined twice", { kB, kA, kB }, "a7b7" },
        { "nobody", {}, "" },
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        forget_all();
        for (const BusListen& join : row.joins)
            bus_listen(join);
        bus_post(BusEvent::piece_closed, 7);
        EXPECT_EQ(g_heard, row.heard);
        // Another event's post reaches none of them.
        g_heard.clear();
        bus_post(BusEvent::piece_closing);
        EXPECT_EQ(g_heard, "");
    }
    forget_all();
}

TEST(ModuleBus, AModuleThatLeavesHearsNothingMore)
{
    forget_all();
    bus_listen(kA);
    bus_listen(kB);
    EXPECT_TRUE(bus_listens(BusEvent::piece_closed, "b"));
    bus_forget(BusEvent::piece_closed, "b");
    bus_forget(BusEvent::piece_closed, "never joined");
    EXPECT_FALSE(bus_listens(BusEvent::piece_closed, "b"));
    EXPECT_FALSE(bus_listens(BusEvent::piece_closing, "a"));
    bus_post(BusEvent::piece_closed);
    EXPECT_EQ(g_heard, "a0");
    forget_all();
}

// A listener that makes its module leave while the event is heard: the others still hear it.
TEST(ModuleBus, ALeavingListenerDoesNotCutThePostShort)
{
    forget_all();
    bus_listen({ BusEvent::piece_closed, 10, "a", [](int) {
                    g_heard += "a";
                    bus_forget(BusEvent::piece_closed, "a");
                } });
    bus_listen(kB);
    bus_post(BusEvent::piece_closed, 1);
    bus_post(BusEvent::piece_closed, 2);
    EXPECT_EQ(g_heard, "ab1b2");
    forget_all();
}

} // namespace
