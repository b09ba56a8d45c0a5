// Hot keys: key lists as the parser reads them, the two sets across activation, judging and
// deactivation, a hot key taking its response, and the sets kept with the learner's records.
#include "runtime/base/errcode.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_hot_keys.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/nodes/node_tree.h"
#include "tests/engine/engine_fixture.h"
#include "tests/runtime/text_scope.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace enginetest {
namespace {

// Node numbers: Q 7, "a|b" 8, Spot 9, Menu 10, "x" 11; R 12, "z" 13.
constexpr const char* kKeysPiece = R"(kind PCRS
icon map "Top" {
    attr 0x2000308 1
    icon interaction "Q" {
        icon calc "a|b" response key
        icon calc "Spot" response hot-spot {
            area 10 10 50 30
            prop 10 textz "F12"
        }
        icon calc "Menu" response menu {
            prop 10 textz "q"
        }
        icon calc "x" response key {
            perpetual
        }
    }
    icon interaction "R" {
        icon calc "z" response key
    }
}
)";

std::vector<KeyCode> parse(const std::string& text, bool for_menu = false)
{
    // Passing data and size gives the parser the text's exact length, so the length limit rows
    // below can be measured.
    return resp_parse_keys(text.data(), text.size(), for_menu);
}

std::vector<KeyCode> sorted(std::vector<KeyCode> keys)
{
    // Compares key sets whatever the order they come back in.
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(HotKeyParser, ItemsGiveKeys)
{
    struct Row {
        const char* name;
        std::string text;
        bool for_menu;
        std::vector<KeyCode> keys;
    };
    // An item starting with "?" is any key whatever follows; "--" ends the whole list; empty,
    // unknown and repeated items add nothing; menus add Ctrl and upper-case a letter but leave
    // named keys and Alt keys as they are; only the first 409 characters are read, so "c" counts
    // at character 409 and is dropped at 410.
    const Row rows[] = {
        { "any key", "?", false, { kKeyAny } },
        { "a question mark begins the item", "?x|a", false, { kKeyAny, 'a' } },
        { "two items", "a|b", false, { 'a', 'b' } },
        { "an escaped bar", "\\|", false, { '|' } },
        { "a comment ends the list", "a--b|c", false, { 'a' } },
        { "escaped dashes are no comment", "\\-|x", false, { '-', 'x' } },
        { "modifiers and named keys", "Ctrla|F12", false, { kKeyCtrl | 'A', 0x1007B } },
        { "empty and unknown items", "||Foo|", false, {} },
        { "a repeated key once", "a|a", false, { 'a' } },
        { "menu: a letter gets Ctrl, upper case", "q", true, { kKeyCtrl | 'Q' } },
        { "menu: Shift kept", "Shifta", true, { kKeyCtrl | kKeyShift | 'A' } },
        { "menu: a named key stays", "F12", true, { 0x1007B } },
        { "menu: Alt stays", "AltX", true, { kKeyAlt | 'X' } },
        { "the 409th character counts", "b" + std::string(407, '|') + "c", false, { 'b', 'c' } },
        { "the 410th does not", "b" + std::string(408, '|') + "c", false, { 'b' } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse(row.text, row.for_menu), row.keys);
    }
}

TEST(HotKeyParser, DoubleByteCharactersFoldToTheirNarrowForm)
{
    TextScope scope(932, "J");
    EXPECT_EQ(parse("\\\x82\x60"), std::vector<KeyCode> { 'A' }); // a full-width A
    EXPECT_EQ(parse("\\\x88\x9F"), std::vector<KeyCode> { 0x889F }); // a kanji stays two bytes
    EXPECT_EQ(parse("\\\x82\x60|\\\x82\x81"), (std::vector<KeyCode> { 'A', 'a' }));
}

class HotKeysTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Each hot key test starts in a freshly opened copy of kKeysPiece.
        ASSERT_EQ(open_piece_file(kKeysPiece), 0);
    }
    IconId icon(const char* title) const { return piece_icon(title); }
};

// A holds the waiting interaction's keys and is emptied at judging and deactivation; B holds
// the perpetual responses' keys and only grows.
TEST_F(HotKeysTest, TheSetsFollowActivationJudgingAndDeactivation)
{
    // Q's keys: 'a' and 'b' from the key response's title, F12 from the hot spot's text, and
    // Ctrl+Q from the menu's "q", which gains Ctrl as a menu key.
    const std::vector<KeyCode> q_keys = sorted({ 'a', 'b', 0x1007B, kKeyCtrl | 'Q' });
    const std::vector<KeyCode> perpetual { 'x' };
    exec_set_current(icon("Q"), kStateWaiting);
    resp_broadcast_message(icon("Q"), kRmActivate);
    // Passing false reads set A, the waiting interaction's keys; true reads set B, the perpetual
    // ones.
    EXPECT_EQ(sorted(resp_hot_keys(false)), q_keys);
    EXPECT_EQ(resp_hot_keys(true), perpetual);
    EXPECT_EQ(resp_is_hot_key(kKeyCtrl | 'Q'), 1);
    EXPECT_EQ(resp_is_hot_key('z'), 0);
    // resp_key_matches tests one key against a single response's keys only.
    EXPECT_EQ(resp_key_matches('b', icon("a|b")), 1);
    EXPECT_EQ(resp_key_matches('x', icon("a|b")), 0);

    resp_broadcast_message(icon("Q"), kRmJudgingStarts);
    EXPECT_TRUE(resp_hot_keys(false).empty());
    // A refresh refills set A after judging emptied it.
    resp_broadcast_message(icon("Q"), kRmRefresh);
    EXPECT_EQ(sorted(resp_hot_keys(false)), q_keys);
    resp_broadcast_message(icon("Q"), kRmDeactivate);
    EXPECT_TRUE(resp_hot_keys(false).empty());
    resp_broadcast_message(icon("R"), kRmActivate);
    // R's activation replaces set A with its own key while set B keeps 'x'.
    EXPECT_EQ(resp_hot_keys(false), std::vector<KeyCode> { 'z' });
    EXPECT_EQ(resp_hot_keys(true), perpetual);
    // The perpetual key is still hot; judged, it matches no active response and goes on.
    EXPECT_EQ(resp_is_hot_key('x'), 1);
}

TEST_F(HotKeysTest, AHotKeyTakesItsResponse)
{
    exec_set_current(icon("Q"), kStateWaiting);
    resp_broadcast_message(icon("Q"), kRmActivate);
    // 'z' belongs to R, not to the waiting Q, so it is refused and Q stays current.
    EXPECT_EQ(resp_hot_key('z'), 0);
    EXPECT_EQ(exec_context().icon, icon("Q"));
    EXPECT_EQ(resp_hot_key('b'), 1);
    EXPECT_EQ(exec_context().icon, icon("a|b"));
}

// A perpetual Keypress stays listening after its interaction is left: its key, pressed while
// another interaction waits, calls it; released with its context, its key matches nothing.
TEST_F(HotKeysTest, APerpetualKeypressTakesItsKeyWhileAnotherInteractionWaits)
{
    resp_broadcast_message(icon("Q"), kRmActivate);
    // Q's activation put its perpetual key into set B, and deactivation leaves it there.
    resp_broadcast_message(icon("Q"), kRmDeactivate);
    exec_set_current(icon("R"), kStateWaiting);
    resp_broadcast_message(icon("R"), kRmActivate);
    EXPECT_EQ(resp_hot_key('x'), 1);
    EXPECT_EQ(exec_context().icon, icon("x"));

    exec_set_current(icon("R"), kStateWaiting);
    // Releasing Q's context takes away the perpetual key, so 'x' no longer calls its response.
    resp_release_in_context(icon("Q"));
    EXPECT_EQ(resp_hot_key('x'), 0);
    EXPECT_EQ(exec_context().icon, icon("R"));
}

// A letter is one key in each case: responses titled A and a each take their own.
TEST_F(EngineTest, KeypressLettersMatchByCase)
{
    ASSERT_EQ(open_piece_file(R"(kind PCRS
icon map "Top" {
    attr 0x2000308 1
    icon interaction "Case" {
        icon calc "A" response key
        icon calc "a" response key
        icon calc "Ctrlb" response key
    }
}
)"),
        0);
    // Titles are found without case: the responses by their places.
    const IconId interaction = piece_icon("Case");
    // The responses are reached by place, as the title "a" would also find "A".
    const IconId upper = node_first_child(interaction);
    const IconId lower = node_next(upper);
    const IconId ctrl_b = node_next(lower);
    struct Case {
        KeyCode key;
        IconId taken; // the interaction: the key goes on
    };
    // 'b' and 'B' match none of the responses, Ctrlb included, so the interaction stays current.
    const Case cases[] = { { 'A', upper }, { 'a', lower }, { kKeyCtrl | 'B', ctrl_b },
        { 'b', interaction }, { 'B', interaction } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        exec_set_current(interaction, kStateWaiting);
        resp_broadcast_message(interaction, kRmActivate);
        // 1 only when a response takes the key.
        EXPECT_EQ(resp_hot_key(int32_t(c.key)), c.taken != interaction ? 1 : 0);
        EXPECT_EQ(exec_context().icon, c.taken);
    }
    // Neither letter matches the response titled with the other case.
    EXPECT_EQ(resp_key_matches('a', upper), 0);
    EXPECT_EQ(resp_key_matches('A', lower), 0);
}

TEST_F(HotKeysTest, TheSetsAreKeptWithTheRecords)
{
    resp_broadcast_message(icon("Q"), kRmActivate);
    std::vector<KeyCode> a = resp_hot_keys(false);
    close_piece();
    // Both sets come back after the records are closed and reopened.
    ASSERT_EQ(reopen(), 0);
    EXPECT_EQ(resp_hot_keys(false), a);
    EXPECT_EQ(resp_hot_keys(true), std::vector<KeyCode> { 'x' });

    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        int answer;
        size_t count;
    };
    const Row rows[] = {
        { "empty", { 0, 0, 0, 0 }, 0, 0 },
        { "two keys", { 2, 0, 0, 0, 'a', 0, 0, 0, 0x7B, 0, 1, 0 }, 0, 2 },
        { "a count past the end", { 2, 0, 0, 0, 'a', 0, 0, 0 }, kErrStateSize, 0 },
        { "bytes after the keys", { 1, 0, 0, 0, 'a', 0, 0, 0, 9 }, kErrStateSize, 0 },
        { "a negative count", { 0xFF, 0xFF, 0, 0 }, kErrStateSize, 0 },
        { "nothing", {}, kErrStateSize, 0 },
    };
    // A row whose bytes do not fit its count is refused with kErrStateSize, as is no bytes at all,
    // and set B is left empty; the "empty" row loads and clears it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(resp_hot_keys_load(true, row.bytes.data(), row.bytes.size()), row.answer);
        EXPECT_EQ(resp_hot_keys(true).size(), row.count);
    }

    ModuleMessage message;
    uint8_t state[kHotKeysSavedSize] = {};
    message.message = kModRestore;
    // One byte short of the saved size is refused before any field is read.
    message.size = kHotKeysSavedSize - 1;
    message.state = state;
    EXPECT_EQ(resp_hot_keys_module(&message), kErrStateSize);
    state[8] = 0xF0; // a record that is not there
    state[9] = 0x7F;
    message.size = kHotKeysSavedSize;
    // With a full-sized state that names a missing record, the restore fails with kErrOutOfMemory
    // and set A is left empty.
    EXPECT_EQ(resp_hot_keys_module(&message), kErrOutOfMemory);
    EXPECT_TRUE(resp_hot_keys(false).empty());
}

} // namespace
} // namespace enginetest
