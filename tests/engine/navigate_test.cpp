// Frameworks and Navigate icons over pieces the piece maker writes: the navigation kinds as one
// table, and golden traces of the kernel's moves (goto) and the navigation (nav) through panes,
// pages, calls from outside, nested Frameworks and a resume inside a page.
#include "platform/kernel/log.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/navigate/nav_state.h"
#include "runtime/engine/navigate/navigate.h"
#include "runtime/engine/navigate/page_history.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/nodes/node_title.h"
#include "tests/engine/engine_fixture.h"
#include "tools/piecemaker/pm_dump.h"

#include <cstring>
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
    attr 0x2000308 1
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
        trace_set(int(channels));
    }
    // The trace lines since start_log, without their times.
    Lines stop_log()
    {
        trace_set(0);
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
            nav_go_page(page(title), false, false);
            walk();
        }
        if (std::string(row.at) != "P1" || !row.history.empty()) {
            nav_go_page(page(row.at), false, false);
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

// Frameworks without pages: one with only an entry pane runs it and stops there, as the end of
// a page would; one with nothing at all is done at once and the piece goes on after it.
TEST_F(NavigateTest, FrameworksWithoutPages)
{
    constexpr const char* kEmpty = R"P(kind PCRS
icon map "Top" {
    icon framework "Bare"
    icon calc "Between"
    icon framework "Pane only" {
        icon calc "Intro" list 3
    }
    icon calc "After"
}
)P";
    ASSERT_EQ(open_piece_file(kEmpty), 0);
    start_log(kTraceNav | kTraceKernel);
    walk();
    EXPECT_EQ(stop_log(),
        (Lines { "kernel enter 1 map \"\"", "kernel enter 7 framework \"Bare\"", "kernel done 7",
            "kernel enter 8 calc \"Between\"", "kernel done 8",
            "kernel enter 9 framework \"Pane only\"", "kernel enter 10 calc \"Intro\"",
            "kernel done 10" }));
    EXPECT_EQ(where(), "Intro 8");
    EXPECT_EQ(hist_count(), 0u);
}

// Nodes: Top 1, Book 7, P1 8, CallOther 9, Here 10, P2 11, Other 12, Q1 13, InQ1 14, Leave 15,
// Q2 16, Inner 17, R1 18, Up 19.
constexpr const char* kCalls = R"P(kind PCRS
icon map "Top" {
    attr 0x2000308 1
    icon framework "Book" {
        icon map "P1" {
            icon navigate "CallOther" {
                navigate to "Q1" call
            }
            icon calc "Here"
        }
        icon map "P2"
    }
    icon framework "Other" {
        icon map "Q1" {
            icon calc "InQ1"
            icon navigate "Leave" {
                navigate exit
            }
        }
        icon map "Q2" {
            icon framework "Inner" {
                icon map "R1" {
                    icon navigate "Up" {
                        navigate exit
                    }
                }
            }
        }
    }
}
)P";

// A page of another Framework is called; its exit returns, and the caller goes on.
TEST_F(NavigateTest, APageCalledFromOutsideReturns)
{
    ASSERT_EQ(open_piece_file(kCalls), 0);
    start_log(kTraceNav | kTraceKernel | kTraceGoto);
    walk();
    Lines lines = stop_log();
    EXPECT_EQ(lines,
        (Lines { "kernel enter 1 map \"\"", "kernel enter 7 framework \"Book\"",
            "goto message 3 7 8", "nav page 8 1 0", "kernel enter 8 map \"P1\"",
            "kernel enter 9 navigate \"CallOther\"", "nav go 9 0 13", "goto op 4 0 0 0 0",
            "goto op 11 9 1 13 0", "goto call 13 depth 1", "goto message 14 9 0",
            "goto message 14 8 0", "goto message 14 7 0", "goto message 15 13 0",
            "goto message 15 12 0", "goto message 3 12 13", "kernel enter 13 map \"Q1\"",
            "kernel enter 14 calc \"InQ1\"", "kernel done 14", "kernel enter 15 navigate \"Leave\"",
            "goto op 2 15 0 0 3", "goto message 6 15 0", "goto op 2 13 0 0 3",
            "goto message 6 13 0", "goto op 9 12 0 0 2", "goto op 5 12 0 0 0",
            "goto op 12 13 0 0 0", "goto return 13 to 9", "goto message 14 13 0",
            "goto message 14 12 0", "goto message 15 9 0", "goto message 15 8 0",
            "goto message 15 7 0", "nav go 15 5 0", "kernel done 9",
            "kernel enter 10 calc \"Here\"", "kernel done 10", "kernel done 8" }));
    EXPECT_EQ(where(), "P1 8") << "the caller went on to the end of its page";
}

// Exit from a nested Framework's page, without a call: the outer page goes on after it.
TEST_F(NavigateTest, ExitFromANestedFramework)
{
    ASSERT_EQ(open_piece_file(kCalls), 0);
    walk();
    start_log(kTraceNav | kTraceKernel | kTraceGoto);
    nav_go_page(piece_icon("R1"), false, false);
    walk();
    Lines lines = stop_log();
    EXPECT_EQ(lines,
        (Lines { "goto 8 18 3", "goto op 2 8 0 18 3", "goto message 6 8 0", "goto op 2 7 0 18 3",
            "goto message 6 7 0", "goto op 1 1 1 12 3", "goto op 4 12 0 0 0", "goto op 1 12 1 16 3",
            "goto message 5 12 0", "goto message 3 12 16", "goto op 1 16 1 17 3",
            "goto op 4 17 0 0 0", "goto op 1 17 1 18 3", "goto message 5 17 0",
            "goto message 3 17 18", "goto op 10 18 0 0 3", "nav page 18 2 1",
            "kernel enter 18 map \"R1\"", "kernel enter 19 navigate \"Up\"", "goto op 2 19 0 0 3",
            "goto message 6 19 0", "goto op 2 18 0 0 3", "goto message 6 18 0",
            "goto op 2 17 0 0 3", "goto message 6 17 0", "goto op 13 17 0 0 0", "nav go 19 5 0",
            "kernel done 17", "kernel done 16" }));
    EXPECT_EQ(where(), "Q2 8") << "the outer page went on after the inner Framework";
}

// Closed on a page and opened again: the kernel resumes on that page with its history.
TEST_F(NavigateTest, ResumingInsideAPage)
{
    ASSERT_EQ(open_piece_file(kBook), 0);
    walk();
    ASSERT_EQ(nav_go(request(kNavNext)), 1);
    walk();
    ASSERT_EQ(where(), "P2 8");
    FoundPage hit;
    hit.page = hit.icon = page("P1");
    hit.where = kFoundInText;
    nav_found_add(hit);
    find_highlight_set_on();
    close_piece();
    std::string dump;
    ASSERT_EQ(pm_dump_learner(host("piece.rec"), host("piece.v5r"), dump), 0) << dump;
    EXPECT_NE(dump.find("\nhistory count 2 cursor 1 pages 9 10\nnavigation highlight 1 found 1\n"),
        std::string::npos)
        << dump;
    ASSERT_EQ(reopen(), 0);
    start_log(kTraceNav | kTraceKernel);
    walk();
    EXPECT_EQ(stop_log(), (Lines {})) << "the kernel stays at the end of the page";
    EXPECT_EQ(where(), "P2 8");
    EXPECT_EQ(hist_count(), 2u);
    EXPECT_EQ(hist_get_recent(1), piece_icon("P2"));
    EXPECT_EQ(icon_stat_selected_child(piece_icon("Book")), piece_icon("P2"));
    FoundPage found;
    EXPECT_EQ(nav_found_get(1, found), 1);
    EXPECT_EQ(found.page, page("P1"));
    EXPECT_TRUE(find_highlight_on());
    EXPECT_EQ(nav_go(request(kNavPrevious, "P2")), 1);
    walk();
    EXPECT_EQ(where(), "P1 8");
}

// A call to a page of the Framework that holds the navigating icon jumps; the highlight of
// found words goes off with any navigation.
TEST_F(NavigateTest, ACallWithinItsFrameworkJumps)
{
    ASSERT_EQ(open_piece_file(kBook), 0);
    walk();
    find_highlight_set_on();
    start_log(kTraceGoto);
    NavRequest r = request(kNavDirect);
    r.target = page("P3");
    r.call = 1;
    EXPECT_EQ(nav_go(r), 1);
    walk();
    for (const std::string& line : stop_log())
        EXPECT_EQ(line.find("goto call"), std::string::npos) << line;
    EXPECT_EQ(where(), "P3 8");
    EXPECT_FALSE(find_highlight_on());
}

// Navigate controls as perpetual responses in the entry pane: taking one calls into the pane,
// which must leave the Framework's current page as it is, so that next and previous count from
// the page shown.
TEST_F(NavigateTest, ControlsInTheEntryPaneCountFromThePageShown)
{
    ASSERT_EQ(open_piece_file(R"P(kind PCRS
icon map "Top" {
    icon framework "Deck" {
        icon interaction "Controls" list 3 {
            icon navigate "Onward" response menu {
                perpetual
                navigate next
            }
            icon navigate "Backward" response menu {
                perpetual
                navigate previous
            }
        }
        icon map "Q1"
        icon map "Q2"
        icon map "Q3"
    }
}
)P"),
        0);
    walk();
    ASSERT_EQ(where(), "Q1 8");
    struct Step {
        const char* control;
        const char* page;
    };
    static const Step kSteps[] = {
        { "Onward", "Q2" },
        { "Onward", "Q3" },
        { "Backward", "Q2" },
        { "Backward", "Q1" },
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(std::string(step.control) + " to " + step.page);
        resp_take(piece_icon(step.control), 0);
        walk();
        EXPECT_EQ(where(), std::string(step.page) + " 8");
        EXPECT_EQ(icon_stat_selected_child(piece_icon("Deck")), piece_icon(step.page));
    }
}

// The piece maker's navigate statements as the requests they make.
TEST_F(NavigateTest, NavigateStatementsMakeTheirRequests)
{
    struct Row {
        const char* statement;
        int16_t kind;
        const char* target;
        uint16_t call;
        int16_t scope, mode;
        uint16_t at_once, context;
        int32_t property;
        int32_t value; // the property's value
    };
    static const Row kRows[] = {
        { "navigate to \"P2\" call", kNavDirect, "P2", 1, 0, 0, 0, 0, 0, 0 },
        { "navigate next", kNavNext, nullptr, 0, 0, 0, 0, 0, 0, 0 },
        { "navigate exit", kNavExit, nullptr, 0, 0, 0, 0, 0, 0, 0 },
        { "navigate computed \"65546\"", kNavComputed, nullptr, 0, 0, 0, 0, 0, kPropNavPage,
            65546 },
        { "navigate find \"2 + 3\" scope framework search keywords at-once context", kNavFind,
            nullptr, 0, 1, 1, 1, 1, kPropNavSearch, 5 },
        { "navigate find search texts", kNavFind, nullptr, 0, 0, 2, 0, 0, kPropNavSearch, -1 },
        { "navigate recent", kNavRecent, nullptr, 0, 0, 0, 0, 0, 0, 0 },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.statement);
        std::string piece
            = std::string("kind PCRS\nicon map \"Top\" {\n icon framework \"Book\" {\n"
                          "  icon map \"P1\"\n  icon map \"P2\"\n }\n icon navigate \"Go\" {\n  ")
            + row.statement + "\n }\n}\n";
        ASSERT_EQ(open_piece_file(piece), 0);
        NavRequest r;
        ASSERT_EQ(nav_request_from_icon(page("Go"), r), 1);
        EXPECT_EQ(r.kind, row.kind);
        EXPECT_EQ(r.target, row.target ? page(row.target) : 0u);
        EXPECT_EQ(r.call, row.call);
        EXPECT_EQ(r.scope, row.scope);
        EXPECT_EQ(r.mode, row.mode);
        EXPECT_EQ(r.at_once, row.at_once);
        EXPECT_EQ(r.context, row.context);
        EXPECT_EQ(r.property, row.property);
        if (row.property) {
            EXPECT_EQ(icon_eval_property_int(page("Go"), uint16_t(row.property), -1), row.value);
        }
        piece_close(0);
    }
}

// Nodes: Top 1, Book 7, P1 8, P2 9, P3 10, Go 11, Other 12, Plain 13, an untitled Navigate 14.
constexpr const char* kLinks = R"P(kind PCRS
icon map "Top" {
    icon framework "Book" {
        icon map "P1"
        icon map "P2"
        icon map "P3"
    }
    icon navigate "Go" {
        navigate last
    }
    icon navigate "Other" {
        navigate first
    }
    icon calc "Plain"
    icon navigate {
        navigate back
    }
}
)P";

// A text's marks in memory, as the editor offers them.
struct Marks {
    std::vector<EditMark> marks;
    EmbedText text()
    {
        EmbedText t {};
        t.field = this;
        t.edit_get_mark = [](void* field, int n, EditMark& out) {
            const std::vector<EditMark>& all = static_cast<Marks*>(field)->marks;
            if (n < 1 || size_t(n) > all.size())
                return 0;
            out = all[size_t(n) - 1];
            return 1;
        };
        return t;
    }
};

// The link of hot-text runs: settings packed in four bytes (the kind in byte 2's high nibble,
// call in its bit 3), a target page, a property, or a Navigate icon that lends its settings.
TEST_F(NavigateTest, HotTextLinks)
{
    ASSERT_EQ(open_piece_file(kLinks), 0);
    struct Row {
        const char* what;
        std::vector<EditMark> marks;
        int first, last;
        int result;
        int16_t kind;
        const char* target;
        uint16_t call;
        int32_t property;
    };
    const Row kRows[] = {
        { "packed settings: next", { { 0, 5, 0x100000, 3 } }, 2, 3, 1, kNavNext, nullptr, 0, 0 },
        { "a target page", { { 0, 5, 10, 2 } }, 0, 0, 1, kNavDirect, "P3", 0, 0 },
        { "a target of node 0 is none", { { 0, 5, 0, 2 } }, 0, 1, 0, 0, nullptr, 0, 0 },
        { "packed call with a target", { { 0, 5, 0x080000, 3 }, { 0, 5, 9, 2 } }, 1, 2, 1,
            kNavDirect, "P2", 1, 0 },
        { "computed with its property", { { 0, 5, 0x900000, 3 }, { 0, 5, 1600, 5 } }, 0, 1, 1,
            kNavComputed, nullptr, 0, 1600 },
        { "a Navigate icon lends its settings", { { 0, 5, 11, 1 } }, 0, 1, 1, kNavLast, nullptr, 0,
            0 },
        { "packed settings win over a named icon", { { 0, 5, 11, 1 }, { 0, 5, 0x300000, 3 } }, 0, 1,
            1, kNavFirst, nullptr, 0, 0 },
        { "a named icon that is no Navigate icon", { { 0, 5, 13, 1 } }, 0, 1, 0, 0, nullptr, 0, 0 },
        { "runs outside the range", { { 0, 5, 0x100000, 3 }, { 8, 9, 10, 2 } }, 5, 8, 0, 0, nullptr,
            0, 0 },
        { "an embedded value is no link", { { 0, 5, 1600, 4 } }, 0, 1, 0, 0, nullptr, 0, 0 },
        { "a kind past 9", { { 0, 5, 0xA00000, 3 } }, 0, 1, 0, 0, nullptr, 0, 0 },
    };
    IconId p1 = page("P1");
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        Marks marks { row.marks };
        NavRequest out;
        ASSERT_EQ(nav_hot_text_link(p1, marks.text(), row.first, row.last, out), row.result);
        if (!row.result)
            continue;
        EXPECT_EQ(out.kind, row.kind);
        EXPECT_EQ(out.icon, p1) << "the hot text's icon navigates";
        EXPECT_EQ(out.property_icon, p1);
        EXPECT_EQ(out.target, row.target ? page(row.target) : 0u);
        EXPECT_EQ(out.call, row.call);
        EXPECT_EQ(out.property, row.property);
    }
}

// What an untitled Navigate icon shows as its title, by its kind and link.
TEST_F(NavigateTest, LinkDescriptions)
{
    ASSERT_EQ(open_piece_file(kLinks), 0);
    IconId go = page("Go");
    struct Row {
        uint32_t kind;
        uint32_t link; // node
        size_t room;
        const char* text;
    };
    static const Row kRows[] = {
        { 0, 0, 100, "Link to nothing" },
        { 0, 9, 100, "Go to page \"P2\"" },
        { 12, 9, 100, "Go to page \"P2\"" },
        { 0, 9, 15, "Go to page " }, // the quoted title does not fit
        { 0, 11, 100, "Link to this icon" },
        { 1, 0, 100, "Next page" },
        { 2, 0, 100, "Previous page" },
        { 3, 0, 100, "First page" },
        { 4, 0, 100, "Last page" },
        { 5, 0, 100, "Exit framework" },
        { 6, 0, 100, "Go back" },
        { 7, 0, 100, "Recent pages" },
        { 8, 0, 100, "Find" },
        { 13, 0, 100, "Find" },
        { 9, 0, 100, "Calculated page" },
        { 14, 0, 100, "Calculated page" },
        { 10, 0, 100, "Link to nothing" },
        { 15, 0, 100, "Link to nothing" },
    };
    for (const Row& row : kRows) {
        node_set_attr(go, kAttrNavKind, row.kind);
        node_set_attr(go, kAttrNavLink, row.link);
        std::vector<char> buffer(row.room, 'x');
        int length = nav_link_description(go, buffer.data(), buffer.size());
        EXPECT_EQ(std::string(buffer.data()), row.text) << row.kind << " " << row.link;
        EXPECT_EQ(length, int(std::strlen(row.text)));
    }
    // Two Navigate icons that name each other describe without following the other's link.
    IconId to_p2 = page("Other");
    node_set_attr(go, kAttrNavKind, 0);
    node_set_attr(go, kAttrNavLink, node_icon_number(to_p2));
    node_set_attr(to_p2, kAttrNavKind, 0);
    node_set_attr(to_p2, kAttrNavLink, node_icon_number(go));
    char title[100] = {};
    (void)nav_link_description(go, title, sizeof title);
    EXPECT_STREQ(title, "Go to page ");
    // The description is the title of an untitled Navigate icon.
    (void)node_title(node_make_icon(uint32_t(piece_slot()), 14), title, sizeof title);
    EXPECT_STREQ(title, "Go back");
}

} // namespace
} // namespace enginetest
