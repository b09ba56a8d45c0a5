// Page search over a small book: the walk's order with the panes, the exclusion attribute,
// the word index deciding or sending to the texts, keywords, pages, details and context texts.
#include "platform/kernel/clock.h"
#include "platform/kernel/log.h"
#include "runtime/base/stem.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/navigate/find.h"
#include "runtime/engine/navigate/nav_state.h"
#include "runtime/engine/navigate/page_functions.h"
#include "runtime/engine/vars/var.h"
#include "runtime/nodes/node_title.h"
#include "tests/engine/engine_fixture.h"
#include "tests/runtime/text_scope.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace enginetest {
namespace {

constexpr const char* kBook = R"P(kind PCRS
icon map "Top" {
    icon framework "Book" {
        icon display "In" list 3
        icon map "Veg" {
            icon display "Leeks" {
                keywords "leek"
                word-index "leeks" "grow"
            }
        }
        icon map "Fruit" {
            icon display "Bananas" {
                keywords "apple" "pear"
                word-index bitmap "bananas" "kiwis"
            }
            icon display "Secret" {
                attr 0x2030204 1
            }
        }
        icon display "Out" list 4
    }
    icon calc "After"
}
)P";

// 한글abc 한글을 abc한글 in code page 949.
constexpr const char* kHangulWords = "\xC7\xD1\xB1\xDB"
                                     "abc \xC7\xD1\xB1\xDB\xC0\xBB abc\xC7\xD1\xB1\xDB";

// The texts the pictures would hold, by icon title.
const std::map<std::string, std::vector<std::string>> kTexts = {
    { "In", { "Welcome, grower of leeks" } },
    { "Leeks", { "Leeks grow slowly.\rLeeks again" } },
    { "Bananas", { "Bananas and kiwis" } },
    { "Secret", { "kiwis hidden" } },
    { "Out", { "Goodbye kiwis" } },
    { "Words", { kHangulWords } },
};

// Virtual milliseconds that reading one icon's texts takes.
uint32_t g_read_ms = 0;

int fake_texts(IconId icon, std::vector<std::string>& out)
{
    if (g_read_ms)
        plat::clock_advance(g_read_ms);
    char title[410] = {};
    (void)node_title(icon, title, sizeof title);
    auto found = kTexts.find(title);
    if (found != kTexts.end())
        out = found->second;
    return 1;
}
const FindHooks kHooks { fake_texts };

using Lines = std::vector<std::string>;

class PageSearchTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(stem_init(), 1);
        find_set_hooks(&kHooks);
        ASSERT_EQ(open_piece_file(kBook), 0);
    }
    void TearDown() override
    {
        find_reset();
        EngineTest::TearDown();
        stem_term();
    }
    // The found pages as "PAGE/ICON OBJECT START END WHERE" by title.
    static std::string found()
    {
        std::string out;
        FoundPage entry;
        for (int32_t n = 1; nav_found_get(n, entry); n++) {
            out += (out.empty() ? "" : ", ") + title_of(entry.page) + "/" + title_of(entry.icon)
                + " " + std::to_string(entry.object) + " " + std::to_string(entry.start) + " "
                + std::to_string(entry.end) + " " + std::to_string(entry.where);
        }
        return out;
    }
};

TEST_F(PageSearchTest, HitsInWalkOrderWithPanesExclusionIndexAndKeywords)
{
    struct Row {
        const char* text;
        int mode;
        bool partial, details, map_pages;
        const char* hits;
    };
    static const Row kRows[] = {
        // Pages first, then the entry pane, then the exit pane; Secret is excluded.
        { "kiwis", kFindTexts, true, false, false, "Bananas/Bananas -1 0 0 2, Out/Out -1 0 0 2" },
        // Whole words: Leeks by its index alone; In has no entry, so its text is read ("leeks"
        // there is no whole "leek"); Bananas' index says no.
        { "leek", kFindTexts, false, false, false, "Leeks/Leeks -1 0 0 2" },
        { "  grow*", kFindTexts, false, true, false, "Leeks/Leeks 0 6 10 2, In/In 0 9 15 2" },
        { "leeks", kFindTexts, true, true, false,
            "Leeks/Leeks 0 0 5 2, Leeks/Leeks 0 19 24 2, In/In 0 19 24 2" },
        { "pear", kFindKeywords, false, false, false, "Bananas/Bananas -1 0 0 4" },
        { "pear", kFindKeywords, false, true, false, "Bananas/Bananas 1 0 4 4" },
        { "apple", kFindTexts, false, false, false, "" },
        { "apple", kFindBoth, false, false, false, "Bananas/Bananas -1 0 0 4" },
        // Pages: Out lies outside any page and is dropped; a page is listed once.
        { "kiwis", kFindTexts, true, false, true, "Fruit/Bananas -1 0 0 2" },
        { "leek", kFindBoth, true, false, true, "Veg/Leeks -1 0 0 2" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.text + std::string(" mode ") + std::to_string(row.mode));
        FindParams params;
        params.text = row.text;
        params.mode = row.mode;
        params.partial = row.partial;
        params.details = row.details;
        params.map_pages = row.map_pages;
        std::string expected = row.hits;
        int32_t hits = find_run(params);
        EXPECT_EQ(found(), expected);
        EXPECT_EQ(hits, int32_t(nav_found_count()));
        EXPECT_EQ(find_match_count(), hits);
        EXPECT_EQ(find_percent_complete(), 100);
    }
    EXPECT_EQ(find_last_word(), "grower");
}

// A whole word of double-byte text starts and ends where the character class changes: Hangul
// next to Latin letters, not next to more Hangul. In code page 1252 the bytes are all letters.
TEST_F(PageSearchTest, WholeWordsOfDoubleByteTextStartAndEndWhereTheClassChanges)
{
    piece_close(0);
    ASSERT_EQ(open_piece_file("kind PCRS\nicon map \"Top\" {\n    icon display \"Words\"\n}\n"), 0);
    struct Row {
        uint32_t code_page;
        const char* language;
        const char* hits;
    };
    static const Row kRows[] = {
        { 1252, "E", "" },
        { 949, "K", "Words/Words 0 0 4 2, Words/Words 0 18 22 2" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.code_page);
        TextScope scope(row.code_page, row.language);
        FindParams params;
        params.text = "\xC7\xD1\xB1\xDB";
        params.mode = kFindTexts;
        params.details = true;
        (void)find_run(params);
        EXPECT_EQ(found(), row.hits);
    }
}

TEST_F(PageSearchTest, BlankTextChangesNothingAndAScopeBelowAStartIcon)
{
    FindParams params;
    params.text = "kiwis";
    params.partial = true;
    ASSERT_EQ(find_run(params), 2);
    params.text = " \t\r\n";
    EXPECT_EQ(find_run(params), 0);
    EXPECT_EQ(nav_found_count(), 2u) << "a blank search leaves the last results";
    EXPECT_EQ(find_match_count(), 2);
    // Below Fruit only; the top icon as start means the whole piece.
    params.text = "kiwis";
    params.start = piece_icon("Fruit");
    EXPECT_EQ(find_run(params), 1);
    params.start = piece_icon("Top");
    EXPECT_EQ(find_run(params), 2);
    params.start = piece_icon("After");
    EXPECT_EQ(find_run(params), 0);
    EXPECT_EQ(find_percent_complete(), 100);
}

TEST_F(PageSearchTest, TraceLines)
{
    ASSERT_TRUE(plat::log_open(host("search.log")));
    trace_set(int(kTraceSearch));
    FindParams params;
    params.text = "banana";
    EXPECT_EQ(find_run(params), 1);
    trace_set(0);
    plat::log_close();
    Lines lines;
    std::ifstream in(host("search.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find(' ') + 1));
    auto n
        = [this](const char* title) { return std::to_string(node_icon_number(piece_icon(title))); };
    EXPECT_EQ(lines,
        (Lines { "search run \"banana\" from 0 mode 0 whole 1 details 0",
            "search index " + n("Leeks") + " -1", "search index " + n("Bananas") + " 1",
            "search hit " + n("Bananas") + " " + n("Bananas") + " -1 0 0 2",
            "search index " + n("In") + " 0", "search index " + n("Out") + " 0",
            "search end 1 100" }));
}

// The searched text is the code page's; the log quotes it in UTF-8, as every line does.
TEST_F(PageSearchTest, TheRunLineQuotesTheTextInUtf8)
{
    static const struct {
        uint32_t code_page;
        const char* language;
        const char* text;
        const char* line;
    } kRows[] = {
        { 1252, "E", "caf\xE9 \"x\"", "search run \"café \\\"x\\\"\" from 0 mode 0" },
        { 949, "K", "\xC7\xD1\xB1\xDB", "search run \"한글\" from 0 mode 0" },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.line);
        TextScope scope(row.code_page, row.language);
        ASSERT_TRUE(plat::log_open(host("search.log")));
        trace_set(int(kTraceSearch));
        FindParams params;
        params.text = row.text;
        (void)find_run(params);
        trace_set(0);
        plat::log_close();
        std::ifstream in(host("search.log"));
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line.substr(line.find(' ') + 1).rfind(row.line, 0), 0u) << line;
    }
}

TEST_F(PageSearchTest, ContextTextsAroundTheMatches)
{
    FindParams params;
    params.text = "grow*";
    params.details = true;
    ASSERT_EQ(find_run(params), 2);
    struct Row {
        int32_t first, last, length;
        const char* text;
    };
    static const Row kRows[] = {
        { 1, 2, 40, "Leeks grow slowly.\rgrower of\r" },
        { 2, 2, 8, "grower\r" },
        { 1, 2, 1, "g\rg\r" }, // shares of at least 2: the match's first character
        { 0, 1, 40, "" },
        { 2, 1, 40, "" },
        { 1, 3, 40, "" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::to_string(row.first) + ".." + std::to_string(row.last));
        EXPECT_EQ(find_texts_containing(row.first, row.last, row.length), row.text);
    }
}

// Each text read takes 1000 virtual ms: the first slice ends after 2000 ms, each scheduler tick
// then gives one slice of 50 ms; a paused search skips its ticks, and a new search ends it.
TEST_F(PageSearchTest, BackgroundSearchGoesOnInSlicesOfTheScheduler)
{
    plat::clock_use_virtual(1000, 0);
    g_read_ms = 1000;
    ASSERT_TRUE(plat::log_open(host("slices.log")));
    trace_set(int(kTraceSearch));
    FindParams params;
    params.text = "kiwis";
    params.partial = true;
    params.background = true;
    // Top, Book, Veg, Leeks (1000 ms), Fruit, Bananas (2000 ms): 6 of 10 icons.
    EXPECT_EQ(find_run(params), 1);
    EXPECT_TRUE(find_running());
    EXPECT_EQ(find_percent_complete(), 60);
    struct Step {
        bool paused;
        int32_t count, percent;
        bool running;
    };
    static const Step kSteps[] = {
        { false, 1, 80, true }, // Secret (excluded, not read), In (read: slice used up)
        { true, 1, 80, true }, // paused: the tick does nothing
        { false, 2, 90, true }, // Out
        { false, 2, 100, false }, // After: the scope is exhausted
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.percent);
        find_pause(step.paused);
        (void)sched_tick(0xFFFF);
        EXPECT_EQ(find_match_count(), step.count);
        EXPECT_EQ(find_percent_complete(), step.percent);
        EXPECT_EQ(find_running(), step.running);
    }
    EXPECT_EQ(sched_ms_to_next(0), 0xFFFFFFFEu) << "the task removed itself";
    trace_set(0);
    plat::log_close();
    std::ifstream in(host("slices.log"));
    std::string last;
    for (std::string line; std::getline(in, line);)
        last = line.substr(line.find(' ') + 1);
    EXPECT_EQ(last, "search end 2 100");

    // A new search ends the one in the background; without the flag it runs to its end.
    EXPECT_EQ(find_run(params), 1);
    ASSERT_TRUE(find_running());
    params.background = false;
    EXPECT_EQ(find_run(params), 2);
    EXPECT_FALSE(find_running());
    EXPECT_EQ(find_percent_complete(), 100);
    EXPECT_EQ(sched_ms_to_next(0), 0xFFFFFFFEu);

    // Suspending the piece ends a background search where it stands.
    params.background = true;
    EXPECT_EQ(find_run(params), 1);
    ModuleMessage suspend;
    suspend.message = kModSuspend;
    EXPECT_EQ(nav_module_message(&suspend), 0);
    EXPECT_FALSE(find_running());
    EXPECT_EQ(sched_ms_to_next(0), 0xFFFFFFFEu);
    EXPECT_EQ(find_percent_complete(), 60);
    g_read_ms = 0;
    plat::clock_use_real();
}

// FindText through its table entry: a start icon that is no container or group runs no search.
TEST_F(PageSearchTest, FindTextChecksItsStartIcon)
{
    ASSERT_TRUE(sysfn_build_table());
    page_bind_system_functions();
    auto find_text = [this](const char* text, IconId start) {
        ScriptValue args[4];
        val_init(args[0]);
        EXPECT_TRUE(val_set_string(args[0], text));
        val_set_integer(int32_t(start), args[1]);
        val_set_integer(kFindTexts, args[2]);
        val_set_integer(1, args[3]); // partial words
        ScriptValue result;
        val_init(result);
        EXPECT_EQ(sysfn_call(piece_icon("Top"), 31146, 4, args, result), 0);
        int32_t hits = val_type(result) == kValInteger ? val_integer(result) : -1;
        val_free(result);
        val_free(args[0]);
        return hits;
    };
    EXPECT_EQ(find_text("kiwis", piece_icon("Bananas")), 0) << "a Display icon";
    EXPECT_EQ(nav_found_count(), 0u);
    EXPECT_EQ(find_text("kiwis", piece_icon("Fruit")), 1);
    EXPECT_EQ(find_text("kiwis", piece_icon("Book")), 2);
    EXPECT_EQ(find_text("kiwis", 0), 2);
    sysfn_reset();
}

} // namespace
} // namespace enginetest
