// Frameworks and Navigate icons over pieces the piece maker writes: the navigation kinds as one
// table, and golden traces of the kernel's moves (goto) and the navigation (nav) through panes,
// pages, calls from outside, nested Frameworks and a resume inside a page.
#include "platform/kernel/log.h"
#include "runtime/engine/goto.h"
#include "runtime/engine/icon_stats.h"
#include "runtime/engine/navigate.h"
#include "runtime/engine/page_history.h"
#include "tests/engine/engine_fixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace enginetest {
namespace {

// Nodes: Top 1, Book 7, Intro 8, P1 9, P2 10, P3 11, Outro 12, After 13, Other 14, Leaf 15,
// Go 16, ToP2 17, ToIntro 18 (their pages by number: the piece opens in file slot 1).
constexpr const char* kBook = R"P(kind PCRS
icon map "Top" {
    icon framework "Book" {
        icon calc "Intro" list 3
        icon map "P1"
        icon map "P2"
        icon map "P3"
        icon calc "Outro" list 4
    }
    icon calc "After"
    icon framework "Other" {
        icon calc "Leaf"
    }
    icon navigate "Go"
    icon navigate "ToP2" {
        code 1045 "65546"
    }
    icon navigate "ToIntro" {
        code 1045 "65544"
    }
}
)P";

using Lines = std::vector<std::string>;

class NavigateTest : public EngineTest {
protected:
    void start_log(unsigned channels)
    {
        ASSERT_TRUE(plat::log_open(host("nav.log")));
        exec_trace_set(int(channels));
    }
    // The trace lines since start_log, without their times.
    Lines stop_log()
    {
        exec_trace_set(0);
        plat::log_close();
        Lines lines;
        std::ifstream in(host("nav.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line.substr(line.find(' ') + 1));
        return lines;
    }
    IconId page(const char* title) const { return piece_icon(title); }
    // A request of the kind from the icon titled (Go when none).
    NavRequest request(int16_t kind, const char* from = "P1") const
    {
        NavRequest r;
        r.kind = kind;
        r.icon = piece_icon(from);
        r.property_icon = r.icon;
        return r;
    }
};

TEST_F(NavigateTest, KindsChooseTheirPage)
{
    struct Row {
        const char* what;
        const char* at; // the page the kernel stands on first (entered through navigation)
        std::vector<const char*> history; // pages entered before, by title
        int16_t kind;
        const char* target; // kind 0: the page; kind 9: the Navigate icon with the expression
        const char* where; // after the walk
        int result;
        int32_t cursor;
    };
    static const Row kRows[] = {
        { "next", "P1", {}, kNavNext, nullptr, "P2", 1, 1 },
        { "next on the last gives the first", "P3", {}, kNavNext, nullptr, "P1", 1, 1 },
        { "previous on the first gives the last", "P1", {}, kNavPrevious, nullptr, "P3", 1, 1 },
        { "previous", "P3", {}, kNavPrevious, nullptr, "P2", 1, 1 },
        { "first", "P3", {}, kNavFirst, nullptr, "P1", 1, 1 },
        { "last", "P1", {}, kNavLast, nullptr, "P3", 1, 1 },
        { "direct", "P1", {}, kNavDirect, "P3", "P3", 1, 1 },
        { "direct to an icon that is no page", "P1", {}, kNavDirect, "After", "P1", 0, 0 },
        { "computed", "P1", {}, kNavComputed, "ToP2", "P2", 1, 1 },
        { "computed to a non-page does nothing", "P1", {}, kNavComputed, "ToIntro", "P1", 0, 0 },
        { "back", "P3", { "P2" }, kNavBack, nullptr, "P2", 1, 0 },
        { "recent and find do nothing here", "P1", {}, kNavRecent, nullptr, "P1", 1, 0 },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(open_piece_file(kBook), 0);
        ASSERT_EQ(piece_slot(), 1);
        walk();
        ASSERT_EQ(where(), "P1 8") << "the first page after the entry pane";
        for (const char* title : row.history) {
            ASSERT_EQ(nav_go_page(page(title), false, false), 1);
            walk();
        }
        if (std::string(row.at) != "P1" || !row.history.empty()) {
            ASSERT_EQ(nav_go_page(page(row.at), false, false), 1);
            walk();
        }
        hist_clear();
        for (const char* title : row.history)
            (void)hist_add(page(title), false);
        (void)hist_add(page(row.at), false);
        ASSERT_EQ(icon_stat_selected_child(page("Book")), page(row.at));
        NavRequest r = request(row.kind, row.at);
        if (row.kind == kNavDirect)
            r.target = page(row.target);
        if (row.kind == kNavComputed) {
            r.property_icon = page(row.target);
            r.property = kPropNavPage;
        }
        EXPECT_EQ(nav_go(r), row.result);
        walk();
        EXPECT_EQ(where().substr(0, where().find(' ')), row.where);
        EXPECT_EQ(hist_cursor(), row.cursor);
        piece_close(0);
    }
}

// Without a current page previous does nothing; back with an empty history does nothing; exit
// without a Framework does nothing.
TEST_F(NavigateTest, KindsWithoutAPlaceToGoDoNothing)
{
    ASSERT_EQ(open_piece_file(kBook), 0);
    walk();
    icon_stat_set_selected_child(page("Book"), 0);
    hist_clear();
    start_log(kTraceNav);
    EXPECT_EQ(nav_go(request(kNavPrevious)), 0);
    EXPECT_EQ(nav_go(request(kNavBack)), 0);
    EXPECT_EQ(nav_go(request(kNavExit, "After")), 0);
    EXPECT_EQ(stop_log(), (Lines { "nav go 9 2 0", "nav go 9 6 0", "nav go 13 5 0" }));
    EXPECT_EQ(where(), "P1 8");
}

// Entering the Framework runs the entry pane, then the first page, which the history records;
// leaving it runs the exit pane and goes on after it.
TEST_F(NavigateTest, PanesAndPagesInOrder)
{
    ASSERT_EQ(open_piece_file(kBook), 0);
    start_log(kTraceNav | kTraceKernel);
    walk();
    ASSERT_EQ(where(), "P1 8");
    EXPECT_EQ(nav_go(request(kNavExit)), 1);
    walk();
    Lines lines = stop_log();
    EXPECT_EQ(lines,
        (Lines { "kernel enter 1 map \"\"", "kernel enter 7 framework \"Book\"",
            "kernel enter 8 calc \"Intro\"", "kernel done 8", "nav page 9 1 0",
            "kernel enter 9 map \"P1\"", "kernel done 9", "nav go 9 5 0",
            "kernel enter 12 calc \"Outro\"", "kernel done 12", "kernel done 7",
            "kernel enter 13 calc \"After\"", "kernel done 13",
            // Without an entry pane the first page comes at once.
            "kernel enter 14 framework \"Other\"", "nav page 15 2 1",
            "kernel enter 15 calc \"Leaf\"", "kernel done 15" }));
    EXPECT_EQ(where(), "Leaf 8") << "the end of a page stops the kernel";
}

} // namespace
} // namespace enginetest
