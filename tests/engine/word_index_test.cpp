// Word-index and keyword records written by the piece maker and read back through the record
// store, and the slot table of such a record checked against hand-made bytes.
#include "platform/kernel/byte_io.h"
#include "platform/kernel/codepage.h"
#include "runtime/base/stem.h"
#include "runtime/base/str.h"
#include "runtime/text/page_index.h"
#include "tests/engine/engine_fixture.h"
#include "tools/piecemaker/pm_dump.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace enginetest {
namespace {

using Bytes = std::vector<uint8_t>;

// Nodes: Top 1, Blank 7, Veg 8, Fruit 9, Many 10.
constexpr const char* kWords = R"P(kind PCRS
icon map "Top" {
    icon display "Blank"
    icon display "Veg" {
        keywords "leek"
        word-index "leeks" "grow"
    }
    icon display "Fruit" {
        keywords "apple" "pear"
        word-index bitmap "bananas" "kiwis"
    }
    icon display "Many" {
        word-index
    }
}
)P";

class WordIndexTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(stem_init(), 1);
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        stem_term();
    }
};

TEST_F(WordIndexTest, EntriesWrittenByThePieceMakerAnswerForTheirWords)
{
    // A piece without these records: no entry.
    ASSERT_EQ(open_piece_file(kWalkPiece), 0);
    Bytes none;
    EXPECT_EQ(page_index_load_entry(piece_icon("One"), false, none), 5002);
    piece_close(0);
    ASSERT_EQ(open_piece_file(kWords), 0);
    struct Row {
        const char* icon;
        const char* word;
        int answer; // entry_has, or -2 when the icon has no entry
    };
    static const Row kRows[] = {
        { "Veg", "leek", 1 },
        { "Veg", "Leeks", 1 },
        { "Veg", "growing", 1 },
        { "Veg", "banana", 0 },
        { "Fruit", "banana", 1 },
        { "Fruit", "kiwi", 1 },
        { "Fruit", "leek", 0 },
        { "Many", "leek", 0 }, // an entry without words holds none
        { "Blank", "leek", -2 },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.icon) + " " + row.word);
        Bytes entry;
        ASSERT_EQ(page_index_load_entry(piece_icon(row.icon), false, entry), 0);
        if (row.answer == -2) {
            EXPECT_TRUE(entry.empty());
            continue;
        }
        EXPECT_EQ(page_index_entry_has(entry.data(), entry.size(), page_index_hash(row.word)),
            row.answer);
    }
    Bytes keywords = find_get_keywords(piece_icon("Fruit"));
    EXPECT_EQ(std::string(keywords.begin(), keywords.end()), std::string("apple\0pear\0\0", 12));
    EXPECT_TRUE(find_get_keywords(piece_icon("Blank")).empty());
    for (auto [count, end] : { std::pair { 0, 0 }, { 1, 6 }, { 2, 11 }, { 3, 11 } })
        EXPECT_EQ(find_keywords_end(keywords.data(), size_t(count), keywords.size()), size_t(end))
            << count;
    const uint8_t unended[] = { 'a', 'b' }; // a damaged list: the walk stops at its end
    EXPECT_EQ(find_keywords_end(unended, 5, sizeof unended), 2u);
    piece_close(0);
    std::string out; // the dump opens the file in a store of its own: last
    ASSERT_EQ(pm_dump_words(host("piece.v5r"), out), 0) << out;
    EXPECT_EQ(out,
        "words 8 count 2 coded\nkeywords 8 \"leek\"\nwords 9 count 2 bitmap\n"
        "keywords 9 \"apple\" \"pear\"\nwords 10 count 0 coded\n");
}

// The slot table: offsets from the record's start, rising from the table's end and staying
// inside the record.
TEST_F(WordIndexTest, SlotTablesThatDoNotRiseOrLeaveTheRecordGiveNoEntry)
{
    auto record
        = [](uint32_t first_slot_bytes, std::vector<std::pair<uint32_t, uint16_t>> patches) {
              Bytes r(kIndexOffsetTable, 0);
              uint16_t at = uint16_t(kIndexOffsetTable);
              for (uint32_t n = 0; n <= 256; n++) {
                  plat::store_u16le(r.data() + n * 2, at);
                  if (n == 0)
                      at = uint16_t(at + first_slot_bytes);
              }
              for (uint32_t b = 0; b < first_slot_bytes; b++)
                  r.push_back(uint8_t(0xA0 + b));
              for (auto [slot, value] : patches)
                  plat::store_u16le(r.data() + slot * 2, value);
              return r;
          };
    struct Row {
        const char* what;
        Bytes bytes;
        uint32_t slot;
        bool ok;
        Bytes entry;
    };
    const Row kRows[] = {
        { "slot 0 holds three bytes", record(3, {}), 0, true, { 0xA0, 0xA1, 0xA2 } },
        { "slot 1 is empty", record(3, {}), 1, true, {} },
        { "slot 256 is past the slots", record(3, {}), 256, false, {} },
        { "an offset inside the table", record(3, { { 0, 10 } }), 0, false, {} },
        { "offsets falling", record(3, { { 5, 514 } }), 1, false, {} },
        { "the end past the record", record(3, { { 256, 600 } }), 0, false, {} },
        { "a record shorter than its table", Bytes(100, 0), 0, false, {} },
    };
    for (const Row& row : kRows) {
        Bytes out = { 1 };
        EXPECT_EQ(page_index_record_slot(row.bytes.data(), row.bytes.size(), row.slot, out), row.ok)
            << row.what;
        EXPECT_EQ(out, row.entry) << row.what;
    }
}

// The search's questions: every word present, one absent, no entry; long words dropped; the
// answer for the same icon and text reused; a double-byte system never uses the index.
TEST_F(WordIndexTest, QueriesAnswerForWholeTexts)
{
    ASSERT_EQ(open_piece_file(kWords), 0);
    std::unique_ptr<PageIndexQuery> query = page_index_create(0);
    ASSERT_TRUE(query);
    std::string long_word(64, 'k');
    static const struct {
        const char* icon;
        std::string text;
        int answer;
    } kRows[] = {
        { "Veg", "Leeks, grow!", 1 }, { "Veg", "leek banana", -1 }, { "Veg", "", 1 },
        { "Veg", std::string(64, 'k'), 1 }, // every word dropped: nothing to test
        { "Veg", std::string(64, 'k') + " banana", -1 },
        { "Fruit", "kiwi's", 1 }, // the apostrophe stays inside the word: no lone "s"
        { "Fruit", "kiwis bananas", 1 }, { "Many", "leek", -1 },
        { "Blank", "leek", 0 }, // no entry: the text must be read
    };
    for (const auto& row : kRows)
        EXPECT_EQ(page_index_query(query.get(), piece_icon(row.icon), row.text.c_str()), row.answer)
            << row.icon << " " << row.text;
    IconId veg = piece_icon("Veg");
    EXPECT_EQ(page_index_query(query.get(), veg, "banana"), -1);
    piece_close(0);
    EXPECT_EQ(page_index_query(query.get(), veg, "banana"), -1) << "the last answer, reused";
    EXPECT_EQ(page_index_query(query.get(), veg, "grow"), 0) << "a new question finds no entry";

    ASSERT_TRUE(plat::set_active_code_page(949));
    str_init_from_entry(nullptr);
    EXPECT_EQ(page_index_create(0), nullptr);
    EXPECT_EQ(page_index_query(nullptr, veg, "grow"), -1);
    plat::codepage_reset();
    str_reset();
}

} // namespace
} // namespace enginetest
