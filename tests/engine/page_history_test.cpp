// The page history over an opened piece: adding, stepping back, the recent entries and the
// purge as rows; the module's small state and record against hand-checked bytes, and the
// stored states a resume refuses.
#include "platform/kernel/byte_io.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/navigate/nav_state.h"
#include "runtime/engine/navigate/navigate.h"
#include "runtime/engine/navigate/page_functions.h"
#include "runtime/engine/navigate/page_history.h"
#include "runtime/engine/vars/trig.h"
#include "tests/engine/engine_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace enginetest;

// Pieces opened by each test. Node 20 is an untitled page, so the title functions skip it. Watch's
// properties 1600 and 1601 call the history functions and carry the deps the entered-page test
// relies on. Shelf's page title gives IconTitleShort "Row ", and Plain is a map with no Framework,
// for the PageContaining rows.
constexpr const char* kPages = R"P(kind PCRS
icon map "Top" {
    icon framework "Book" {
        icon map "A"
        icon map "B"
        icon map "" node 20
    }
    icon display "Watch" {
        code 1600 "PageHistoryTitle(1)"
        deps 1600 17 31141
        code 1601 "PageHistoryID(2)"
        deps 1601 20 0
    }
    icon framework "Shelf" {
        icon map "Row -- the second shelf" {
            icon calc "Item"
        }
    }
    icon map "Plain" {
        icon calc "Loose"
    }
}
)P";

// Every test starts with kPages open in its slot, the page system functions bound, and a and b
// holding the icon ids of pages A and B.
class PageHistoryTest : public CalcEngineTest {
protected:
    void SetUp() override
    {
        CalcEngineTest::SetUp();
        // Binds the page system functions, so that sysfn_call with the ids these tests use (31140
        // to 31144, 31157, 31158) reaches them.
        page_bind_system_functions();
        ASSERT_EQ(open_piece_file(kPages), 0);
        a = piece_icon("A");
        b = piece_icon("B");
    }
    // A page by number: only the history's own rows use pages that are not in the piece.
    static IconId page(uint32_t n) { return node_make_icon(uint32_t(piece_slot()), 1000 + n); }
    // Wraps the caller's buffer as the module message state, which save writes into and restore
    // reads. Size is the buffer's current length as int16_t, so a test that resizes the buffer
    // makes restore see the new size.
    static int send(int32_t type, std::vector<uint8_t>& state, int slot = kSlotPageHistory)
    {
        ModuleMessage message;
        message.message = type;
        message.size = int16_t(state.size());
        message.state = state.data();
        return modmsg_send(slot, &message);
    }
    // The same message, sent to the navigation module's slot instead of the page history's.
    static int send_nav(int32_t type, std::vector<uint8_t>& state)
    {
        return send(type, state, kSlotNavigation);
    }
    // The text or integer result of a system function called from the top icon.
    std::string call(int id, std::vector<int32_t> numbers) const
    {
        // Each number becomes an integer script value. The call is made as from Top and must
        // answer 0.
        std::vector<ScriptValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); i++)
            val_set_integer(numbers[i], args[i]);
        ScriptValue result;
        // The result is initialised before sysfn_call fills it, and freed once its text has been
        // taken.
        val_init(result);
        EXPECT_EQ(sysfn_call(piece_icon("Top"), id, int(args.size()), args.data(), result), 0)
            << id;
        // Integer results come back as decimal text. Other results are read through lock and
        // released again by the matching unlock.
        std::string out = val_type(result) == kValInteger ? std::to_string(val_integer(result))
                                                          : var_lock_value_data(result);
        if (val_type(result) != kValInteger)
            var_unlock_value_data(result);
        val_free(result);
        return out;
    }
    // Set in SetUp from the piece's own pages.
    IconId a = 0, b = 0;
};

TEST_F(PageHistoryTest, AddBackRecentAndPurge)
{
    // Each row: the pages entered (0: Back), then what the questions answer.
    struct Row {
        const char* what;
        std::vector<int> steps; // n > 0 adds page n, 0 steps back, -1 purges
        uint32_t count;
        int32_t cursor;
        int32_t recent_n;
        uint32_t recent; // page number, 0 none
        uint32_t last_back; // what the last Back gave
    };
    static const Row kRows[] = {
        { "the same page twice adds once", { 1, 1 }, 1, 0, 1, 1, 0 },
        { "two pages", { 1, 2 }, 2, 1, 2, 1, 0 },
        { "0 gives nothing", { 1, 2 }, 2, 1, 0, 0, 0 },
        { "count + 1 gives nothing", { 1, 2 }, 2, 1, 3, 0, 0 },
        { "back", { 1, 2, 3, 0 }, 3, 1, 1, 3, 2 },
        { "back from the first entry", { 1, 0 }, 1, -1, 1, 1, 0 },
        { "back twice from the first stays at -1", { 1, 0, 0 }, 1, -1, 1, 1, 0 },
        { "an add after back sets the cursor again", { 1, 2, 0, 2 }, 2, 1, 1, 2, 1 },
        { "purge, then back", { 1, 2, -1, 0 }, 0, 0, 1, 0, 0 },
    };
    // Each row starts from an empty history. back stays 0 unless the row steps back. For example,
    // row "back" adds 1, 2, 3, leaving the cursor at 2. Back then gives page 2 and cursor 1, while
    // count stays 3 and recent 1 is still page 3.
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        hist_clear();
        IconId back = 0;
        // A negative step goes to hist_clear, so a purge and a clear are the same call here.
        for (int step : row.steps) {
            if (step > 0)
                (void)hist_add(page(uint32_t(step)), false);
            else if (step == 0)
                back = hist_back();
            else
                hist_clear();
        }
        EXPECT_EQ(hist_count(), row.count);
        EXPECT_EQ(hist_cursor(), row.cursor);
        EXPECT_EQ(hist_get_recent(row.recent_n), row.recent ? page(row.recent) : 0u);
        EXPECT_EQ(back, row.last_back ? page(row.last_back) : 0u);
    }
    // A step back is entered without being recorded.
    hist_clear();
    EXPECT_TRUE(hist_add(page(1), false));
    // hist_add answers whether it recorded. A repeat of the newest page is not recorded, and
    // neither is any page entered with the step-back flag set.
    EXPECT_FALSE(hist_add(page(1), false));
    EXPECT_FALSE(hist_add(page(2), true));
    EXPECT_EQ(hist_count(), 1u);
    // The 101st page drops the oldest.
    hist_clear();
    // After 101 adds the count stays at 100 and the cursor is 99, the newest index. Page 1 has
    // been dropped, so recent 100 is page 2 and recent 101 is past the count, which gives 0.
    for (uint32_t n = 1; n <= 101; n++)
        EXPECT_TRUE(hist_add(page(n), false));
    EXPECT_EQ(hist_count(), 100u);
    EXPECT_EQ(hist_cursor(), 99);
    EXPECT_EQ(hist_get_recent(100), page(2));
    EXPECT_EQ(hist_get_recent(1), page(101));
    EXPECT_EQ(hist_get_recent(101), 0u);
}

TEST_F(PageHistoryTest, SaveWritesTheStateAndTheListRecordAndRestoreChecksThem)
{
    // Nothing entered: no record is taken.
    std::vector<uint8_t> empty(kHistStateSize, 0xEE);
    // Every byte is filled with 0xEE first, so the comparison proves that save writes the whole
    // state. The record field at offset 20 stays 0.
    ASSERT_EQ(send(kModSave, empty), 0);
    EXPECT_EQ(empty,
        (std::vector<uint8_t> {
            0, 0, 0, 0, 0x90, 1, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    // After two adds and one Back, the cursor is 0, on a. That is the cursor the saved bytes must
    // hold.
    EXPECT_TRUE(hist_add(a, false));
    EXPECT_TRUE(hist_add(b, false));
    EXPECT_EQ(hist_back(), a);
    std::vector<uint8_t> state(kHistStateSize, 0xEE);
    ASSERT_EQ(send(kModSave, state), 0);
    // The record id sits little-endian at offset 20 and is nonzero once pages have been entered.
    uint16_t record = plat::load_u16le(state.data() + 20);
    ASSERT_NE(record, 0);
    // handle 0, size 400, count 2, capacity 100, cursor 0, the record
    std::vector<uint8_t> expected = { 0, 0, 0, 0, 0x90, 1, 0, 0, 2, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0,
        0, uint8_t(record), uint8_t(record >> 8) };
    EXPECT_EQ(state, expected);
    std::vector<uint8_t> list;
    // The record holds the full capacity of 400 bytes, one 32-bit page id per entry: a, then b,
    // with unused slots zero. list[8] checks the third slot.
    ASSERT_EQ(urec_read(record, list), 0);
    ASSERT_EQ(list.size(), 400u);
    EXPECT_EQ(plat::load_u32le(list.data()), a);
    EXPECT_EQ(plat::load_u32le(list.data() + 4), b);
    EXPECT_EQ(list[8], 0);

    struct Restore {
        const char* what;
        size_t size;
        uint32_t count;
        int32_t cursor;
        int list; // 0 as saved, 1 399 bytes, 2 a page of another piece, 3 a missing record,
                  // 4 record 0 (none taken yet)
        int answer;
    };
    static const Restore kRestores[] = {
        { "as saved", kHistStateSize, 2, 0, 0, 0 },
        { "back from the first entry", kHistStateSize, 2, -1, 0, 0 },
        { "another size", kHistStateSize + 1, 2, 0, 0, kErrStateSize },
        { "more than 100", kHistStateSize, 101, 0, 0, kErrStateSize },
        { "cursor past the count", kHistStateSize, 2, 2, 0, kErrStateSize },
        { "cursor below -1", kHistStateSize, 2, -2, 0, kErrStateSize },
        { "a short record", kHistStateSize, 2, 0, 1, kErrStateSize },
        { "an icon not of the piece", kHistStateSize, 2, 0, 2, kErrStateSize },
        { "a missing record", kHistStateSize, 2, 0, 3, kErrOutOfMemory },
        { "pages without a record", kHistStateSize, 2, 0, 4, kErrStateSize },
        { "no record, no pages", kHistStateSize, 0, 0, 4, 0 },
    };
    // Each row starts from the saved bytes and patches count at offset 8 and cursor at 16. Some
    // rows also patch the record id at 20. The record is then rewritten with the row's list bytes,
    // and the state is restored into a cleared history.
    for (const Restore& r : kRestores) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> stored = expected;
        stored.resize(r.size);
        plat::store_u32le(stored.data() + 8, r.count);
        plat::store_u32le(stored.data() + 16, uint32_t(r.cursor));
        std::vector<uint8_t> bytes = list;
        // 399 bytes, one short of the 400 that 100 entries take.
        if (r.list == 1)
            bytes.pop_back();
        // The second entry becomes an icon of the next slot, which is not this piece.
        if (r.list == 2)
            plat::store_u32le(bytes.data() + 4, node_make_icon(uint32_t(piece_slot()) + 1, 8));
        // An id 100 past the saved record, which nothing in this test writes. The module answers
        // kErrOutOfMemory for it.
        if (r.list == 3)
            plat::store_u16le(stored.data() + 20, uint16_t(record + 100));
        if (r.list == 4)
            plat::store_u16le(stored.data() + 20, 0);
        // The record is written fresh from the saved list on every row, so a short or altered list
        // does not carry into the next row.
        ASSERT_EQ(urec_write(record, bytes.data(), bytes.size()), 0);
        hist_clear();
        EXPECT_EQ(send(kModRestore, stored), r.answer);
        // Only a restore that succeeds is checked for contents. With count 0, recent 1 must be 0.
        if (r.answer == 0) {
            EXPECT_EQ(hist_count(), r.count);
            EXPECT_EQ(hist_cursor(), r.cursor);
            EXPECT_EQ(hist_get_recent(1), r.count ? b : 0u);
        }
    }
}

// PageHistoryID, PageHistoryTitle and PurgePageHistory through their table entries.
TEST_F(PageHistoryTest, PageHistoryFunctions)
{
    // Node 20 is kPages' untitled page. The history becomes a, untitled, b, so recent 1 is b, 2
    // the untitled page, and 3 is a.
    IconId untitled = node_make_icon(uint32_t(piece_slot()), 20);
    (void)hist_add(a, false);
    (void)hist_add(untitled, false);
    (void)hist_add(b, false);
    // 31140 answers an icon id and 31141 the titles of a range of entries, newest first, each
    // ended by \r. For example, {1, 3} walks B, the untitled page (skipped) and A. {2, 1} runs
    // backwards and {4, 9} starts past the count, so both give nothing.
    static const struct {
        int id;
        std::vector<int32_t> args;
        std::string result;
    } kRows[] = {
        { 31140, { 1 }, "" }, // B, filled in below
        { 31140, { 4 }, "0" },
        { 31140, { 0 }, "0" },
        { 31141, { 1, 3 }, "B\rA\r" }, // the untitled page is skipped
        { 31141, { 1 }, "B\r" },
        { 31141, { 3 }, "A\r" },
        { 31141, { 1, 9 }, "B\rA\r" }, // the end is clamped to the history
        { 31141, { 2, 1 }, "" },
        { 31141, { 4, 9 }, "" },
    };
    for (const auto& row : kRows) {
        std::string expected
            = row.result.empty() && row.id == 31140 ? std::to_string(b) : row.result;
        EXPECT_EQ(call(row.id, row.args), expected) << row.id << " " << row.args.size();
    }
    // 31142 answers 0 and empties the history. Back then has nowhere to go, and the titles come
    // back empty.
    EXPECT_EQ(call(31142, {}), "0");
    EXPECT_EQ(hist_count(), 0u);
    EXPECT_EQ(hist_back(), 0u);
    EXPECT_EQ(call(31141, { 1, 2 }), "");
}

// Entering a page marks what follows the history: a property calling PageHistoryTitle (event 17
// of that function) and one on the history's own event 20 are evaluated again.
std::vector<std::string> g_applied;

TEST_F(PageHistoryTest, AnEnteredPageReachesThePropertiesThatFollowTheHistory)
{
    g_applied.clear();
    // Each display trigger applied is noted as "property text". An integer becomes decimal text,
    // and other values are read under lock. The lambda captures nothing, so it writes to the
    // global g_applied.
    trig_set_handler(kTrigDisplay, [](IconId, uint16_t property, ScriptValue* value, int32_t) {
        std::string text = val_type(*value) == kValInteger ? std::to_string(val_integer(*value))
                                                           : var_lock_value_data(*value);
        if (val_type(*value) != kValInteger)
            var_unlock_value_data(*value);
        g_applied.push_back(std::to_string(property) + " " + text);
    });
    IconId watch = piece_icon("Watch");
    // Both Watch properties are registered. The first update evaluates them once, and its output
    // is cleared so that only changes from entering pages are seen.
    ASSERT_EQ(trig_register(kTrigDisplay, watch, 1600, 0, 0), 1);
    ASSERT_EQ(trig_register(kTrigDisplay, watch, 1601, 0, 0), 1);
    trig_update();
    g_applied.clear();
    using Lines = std::vector<std::string>;
    // With only A held, PageHistoryTitle(1) is "A\r" and PageHistoryID(2) has no second entry, so
    // it gives 0.
    nav_page_entered(a, 0);
    trig_update();
    EXPECT_EQ(g_applied, (Lines { "1600 A\r", "1601 0" })); // nothing was held before
    g_applied.clear();
    // Entering B moves A to recent 2, so PageHistoryID(2) now gives a's id.
    nav_page_entered(b, 0);
    trig_update();
    EXPECT_EQ(g_applied, (Lines { "1600 B\r", "1601 " + std::to_string(a) }));
    g_applied.clear();
    nav_page_entered(a, kGotoNoHistory); // a step back: marked, but nothing changed
    trig_update();
    EXPECT_TRUE(g_applied.empty());
    // The step back was not recorded, so the history still holds a and b.
    EXPECT_EQ(hist_count(), 2u);
    // The handler is removed so that later triggers stop writing to g_applied.
    trig_set_handler(kTrigDisplay, nullptr);
}

// PageFoundID and PageFoundTitle over the found pages, PageContaining and IconTitleShort over
// the piece, all through their table entries.
TEST_F(PageHistoryTest, FoundPageAndTitleFunctions)
{
    // The same untitled node 20 as in the history test.
    IconId untitled = node_make_icon(uint32_t(piece_slot()), 20);
    // A hit found in text, whose page and icon are the same icon.
    auto found = [](IconId page) {
        FoundPage entry;
        entry.page = page;
        entry.icon = page;
        entry.where = kFoundInText;
        return entry;
    };
    // Found list order: a, the untitled page, a hit with page 0, then b. So 31143 gives b for
    // entry 4 and 0 for entry 5.
    nav_found_add(found(a));
    nav_found_add(found(untitled));
    nav_found_add(found(0)); // a hit outside any page
    nav_found_add(found(b));
    auto id = [](IconId icon) { return std::to_string(icon); };
    IconId row = piece_icon("Row -- the second shelf");
    IconId item = piece_icon("Item");
    IconId shelf = piece_icon("Shelf");
    IconId book = piece_icon("Book");
    IconId plain = piece_icon("Plain");
    IconId loose = piece_icon("Loose");
    // 31144 lists titles over a clamped range and skips the untitled page and the page-0 hit.
    // 31157 gives the page holding an icon, optionally within the Framework given second. For
    // example, Item lies inside Row under Shelf, so it gives Row, but under Book it gives 0. 31158
    // gives a short title, such as "Row " for Shelf's page.
    const struct {
        int id;
        std::vector<int32_t> args;
        std::string result;
    } kRows[] = {
        { 31143, { 1 }, id(a) },
        { 31143, { 4 }, id(b) },
        { 31143, { 5 }, "0" },
        { 31143, { 0 }, "0" },
        { 31144, { 1, 9 }, "A\rB\r" }, // stops after the fourth; skips the untitled and the empty
        { 31144, { 4 }, "B\r" },
        { 31144, { 2, 1 }, "" },
        { 31157, { int32_t(a) }, id(a) }, // a page is its own page
        { 31157, { int32_t(item) }, id(row) },
        { 31157, { int32_t(item), int32_t(shelf) }, id(row) },
        { 31157, { int32_t(item), int32_t(book) }, "0" }, // not a page of that one
        { 31157, { int32_t(loose) }, "0" },
        { 31157, { int32_t(a), int32_t(plain) }, "0" }, // not a Framework
        { 31157, { 0 }, "0" },
        { 31158, { int32_t(row) }, "Row " },
        { 31158, { int32_t(a) }, "A" },
        { 31158, { int32_t(node_make_icon(uint32_t(piece_slot()), 1)) }, "" },
        { 31158, { int32_t(node_make_icon(uint32_t(piece_slot()), 6)) }, "" },
        { 31158, { 0 }, "" },
    };
    for (const auto& r : kRows)
        EXPECT_EQ(call(r.id, r.args), r.result) << r.id << " " << (r.args.empty() ? 0 : r.args[0]);
    // With the found list cleared, the title range has nothing to list.
    nav_found_clear();
    EXPECT_EQ(call(31144, { 1, 3 }), "");
}

// Module 22: the 70-byte state with three window places, the found list's length and record,
// the ownership flag and the highlight; the found pages as 22-byte entries; what a resume
// refuses, and a list of entries that are not this piece's dropped.
TEST_F(PageHistoryTest, NavigationStateSavedAndRestored)
{
    std::vector<uint8_t> empty(kNavStateSize, 0xEE);
    // A fresh module saves all zeros. With the 0xEE fill, this shows every byte is written and
    // that no record id is given.
    ASSERT_EQ(send_nav(kModSave, empty), 0);
    EXPECT_EQ(empty, std::vector<uint8_t>(kNavStateSize, 0)) << "nothing remembered, no record";

    // One remembered place (Find context), one hit found in keywords, and the highlight turned on.
    nav_dialog_rect_set(kNavDialogFindContext, plat::Rect { 10, 20, 310, 220 });
    FoundPage hit;
    hit.page = a;
    hit.icon = b;
    hit.object = 2;
    hit.start = 5;
    hit.end = 9;
    hit.where = kFoundInKeywords;
    nav_found_add(hit);
    find_highlight_set_on();
    std::vector<uint8_t> state(kNavStateSize, 0xEE);
    ASSERT_EQ(send_nav(kModSave, state), 0);
    // The found list's record id sits little-endian at offset 56.
    uint16_t record = plat::load_u16le(state.data() + 56);
    ASSERT_NE(record, 0);
    // All bytes not set below stay zero, since only the Find-context place was remembered. That
    // place is stored from offset 16.
    std::vector<uint8_t> expected(kNavStateSize, 0);
    const uint8_t place[16] = { 10, 0, 0, 0, 20, 0, 0, 0, 0x36, 1, 0, 0, 220, 0, 0, 0 };
    std::copy(place, place + 16, expected.begin() + 16);
    expected[52] = 22; // length
    expected[56] = uint8_t(record);
    expected[57] = uint8_t(record >> 8);
    expected[60] = 1; // the list is a record
    expected[64] = 1; // highlight
    EXPECT_EQ(state, expected);
    std::vector<uint8_t> list;
    ASSERT_EQ(urec_read(record, list), 0);
    // Each entry is 22 bytes: page at 0, icon at 4, object at 8, start at 10, end at 14, and the
    // location at 18. The restore rows patch these offsets.
    std::vector<uint8_t> entry(22, 0);
    plat::store_u32le(entry.data(), a);
    plat::store_u32le(entry.data() + 4, b);
    const uint8_t rest[] = { 2, 0, 5, 0, 0, 0, 9, 0, 0, 0, 4, 0, 0, 0 };
    std::copy(std::begin(rest), std::end(rest), entry.begin() + 8);
    EXPECT_EQ(list, entry);

    struct Restore {
        const char* what;
        size_t size;
        uint32_t length;
        int list; // 0 as saved, 1 a short record, 2 another piece's page, 3 where 3,
                  // 4 start after end, 5 a missing record, 6 record 0
        int answer;
        uint32_t found; // entries after it
    };
    static const Restore kRestores[] = {
        { "as saved", kNavStateSize, 22, 0, 0, 1 },
        { "another size", kNavStateSize - 1, 22, 0, kErrStateSize, 0 },
        { "a length that is no entry", kNavStateSize, 21, 0, kErrStateSize, 0 },
        { "a length beside its record", kNavStateSize, 44, 0, kErrStateSize, 0 },
        { "a short record", kNavStateSize, 22, 1, kErrStateSize, 0 },
        { "a missing record", kNavStateSize, 22, 5, kErrOutOfMemory, 0 },
        { "entries without a record", kNavStateSize, 22, 6, kErrStateSize, 0 },
        { "another piece's page: dropped", kNavStateSize, 22, 2, 0, 0 },
        { "an unknown place: dropped", kNavStateSize, 22, 3, 0, 0 },
        { "start after end: dropped", kNavStateSize, 22, 4, 0, 0 },
    };
    // Each row restores a patched copy of the saved state into a reset module. The length is
    // written at 52 when the state is long enough, and the record is rewritten from the saved
    // entry.
    for (const Restore& r : kRestores) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> stored = expected;
        stored.resize(r.size);
        // Guards the write at offset 52 for a state cut below 56 bytes. The 69-byte row still
        // holds it.
        if (r.size >= 56)
            plat::store_u32le(stored.data() + 52, r.length);
        std::vector<uint8_t> bytes = entry;
        if (r.list == 1)
            bytes.pop_back();
        if (r.list == 2)
            plat::store_u32le(bytes.data(), node_make_icon(uint32_t(piece_slot()) + 1, 8));
        // Location 3 is not one the module accepts. The entry is dropped, yet the restore still
        // answers 0 with no found pages.
        if (r.list == 3)
            bytes[18] = 3;
        // Start becomes 10, past the end of 9, so the entry is dropped.
        if (r.list == 4)
            bytes[10] = 10;
        if (r.list == 5)
            plat::store_u16le(stored.data() + 56, uint16_t(record + 100));
        if (r.list == 6)
            plat::store_u16le(stored.data() + 56, 0);
        ASSERT_EQ(urec_write(record, bytes.data(), bytes.size()), 0);
        // Resetting first means the found count reflects this restore alone.
        nav_state_reset();
        EXPECT_EQ(send_nav(kModRestore, stored), r.answer);
        EXPECT_EQ(nav_found_count(), r.found);
        if (r.answer == 0) {
            EXPECT_EQ(find_highlight_on(), r.found != 0) << "no highlight without its pages";
            plat::Rect place;
            // The remembered place comes back even when entries are dropped. The Find dialog's
            // place was never set, so asking for it answers 0.
            EXPECT_EQ(nav_dialog_rect_get(kNavDialogFindContext, place), 1);
            EXPECT_EQ(place, (plat::Rect { 10, 20, 310, 220 }));
            EXPECT_EQ(nav_dialog_rect_get(kNavDialogFind, place), 0);
        }
    }
    FoundPage back;
    // A reset also empties the found list, so entry 1 is gone.
    nav_state_reset();
    EXPECT_EQ(nav_found_get(1, back), 0);
}

// Remembered window places are moved and cut to lie on the screen (1024 x 768 here).
TEST_F(PageHistoryTest, RememberedPlacesLieOnTheScreen)
{
    // Each stored place is moved onto the 1024 x 768 screen, keeping its size where it fits and
    // cut to the screen where it does not. For example, {900, 700, 1200, 900} is 300 x 200, so it
    // ends at 1024, 768 and starts at 724, 568. The extreme values give the whole screen.
    static const struct {
        plat::Rect stored;
        plat::Rect given;
    } kRows[] = {
        { { 100, 100, 400, 300 }, { 100, 100, 400, 300 } },
        { { -50, -20, 250, 180 }, { 0, 0, 300, 200 } },
        { { 900, 700, 1200, 900 }, { 724, 568, 1024, 768 } },
        { { 0, 0, 5000, 4000 }, { 0, 0, 1024, 768 } },
        { { INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX }, { 0, 0, 1024, 768 } },
        { { 300, 300, 100, 100 }, { 300, 300, 300, 300 } }, // upside down: empty
    };
    for (const auto& row : kRows) {
        nav_dialog_rect_set(kNavDialogRecent, row.stored);
        plat::Rect given;
        EXPECT_EQ(nav_dialog_rect_get(kNavDialogRecent, given), 1);
        EXPECT_EQ(given, row.given) << row.stored.left << " " << row.stored.top;
    }
    plat::Rect none;
    // A dialog number the module does not know answers 0.
    EXPECT_EQ(nav_dialog_rect_get(99, none), 0);
}

} // namespace
