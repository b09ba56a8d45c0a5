// The key queue with the real kernel: normalizing, the 160-event limit with groups queued whole,
// the last and previous key, the states that hold keys back, the chain taking a key through a
// waiting interaction's hot key, a key nobody takes waiting first, Ctrl+Q and accelerators as a
// key arrives, PressKey's events and the pairing of a double-byte character's halves.
#include "platform/kernel/log.h"
#include "runtime/base/trace.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_hot_keys.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "tests/engine/engine_fixture.h"
#include "tests/runtime/text_scope.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace enginetest {
namespace {

// Node numbers: Q 7, "a|b" 8.
constexpr const char* kKeysPiece = R"(kind PCRS
icon map "Top" {
    icon interaction "Q" {
        icon calc "a|b" response key
    }
}
)";

KeyEvent down(KeyCode code, int repeat = 0)
{
    return KeyEvent { kKeyEventDown, int32_t(code), repeat, 0 };
}
KeyEvent character(int byte) { return KeyEvent { kKeyEventChar, byte, 0, byte }; }

std::vector<KeyEvent> queued()
{
    std::vector<KeyEvent> out;
    KeyEvent event;
    while (exec_key_pop(event))
        out.push_back(event);
    for (auto it = out.rbegin(); it != out.rend(); ++it)
        exec_key_unget(*it);
    return out;
}

std::vector<std::string> kinds_and_codes(const std::vector<KeyEvent>& events)
{
    std::vector<std::string> out;
    char text[32];
    for (const KeyEvent& e : events) {
        std::snprintf(text, sizeof text, "%d 0x%X", e.kind, unsigned(e.code));
        out.push_back(text);
    }
    return out;
}

TEST(KeyNormalize, KeepsWhatTheKeyMeans)
{
    struct Row {
        const char* name;
        KeyEvent event;
        bool queued;
        KeyCode code;
    };
    const Row rows[] = {
        { "Shift with A: the character carries it", down(kKeyShift | 'A'), true, 'A' },
        { "Shift with F1 keeps it", down(kKeyShift | kKeyF1), true, kKeyShift | kKeyF1 },
        { "Shift with blank keeps it", down(kKeyShift | ' '), true, kKeyShift | ' ' },
        { "Caps Lock and the internal flag go", down(kKeyCapsLock | 0x200000 | kKeyCtrl | 'Q'),
            true, kKeyCtrl | 'Q' },
        { "no key part", down(kKeyShift), false, 0 },
        { "a key up as it is", KeyEvent { kKeyEventUp, int32_t(kKeyShift | 'A'), 0, 0 }, true,
            kKeyShift | 'A' },
        { "a character as it is", character('a'), true, 'a' },
        { "another kind", KeyEvent { 3, 'a', 0, 0 }, false, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KeyEvent event = row.event;
        EXPECT_EQ(exec_key_normalize(event), row.queued);
        if (row.queued) {
            EXPECT_EQ(KeyCode(event.code), row.code);
        }
    }
}

class KeyQueueTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(open_piece_file(kKeysPiece), 0);
        exec_key_flush();
    }
    void TearDown() override
    {
        hook_install<KeyTabHooks>(nullptr);
        hook_install<KeyBlinkHooks>(nullptr);
        provider_install<PulldownMenuHooks>(nullptr);
        trace_set(-1);
        EngineTest::TearDown();
    }
    void wait_in_q()
    {
        exec_set_current(piece_icon("Q"), kStateWaiting);
        resp_broadcast_message(piece_icon("Q"), kRmActivate);
    }
    std::vector<std::string> traced(const std::function<void()>& run)
    {
        EXPECT_TRUE(plat::log_open(host("keys.log")));
        trace_set(kTraceInput);
        run();
        plat::log_close();
        trace_set(-1);
        std::vector<std::string> lines;
        std::ifstream in(host("keys.log"));
        for (std::string line; std::getline(in, line);)
            if (line.find(" key ") != std::string::npos)
                lines.push_back(line.substr(line.find(' ') + 1));
        return lines;
    }
};

TEST_F(KeyQueueTest, HoldsAHundredAndSixtyEventsAndQueuesGroupsWhole)
{
    for (int n = 0; n < kKeyQueueSize - 2; n++)
        ASSERT_TRUE(exec_key_enqueue(down('x')));
    EXPECT_FALSE(exec_key_inject('a')); // three events where two fit: none
    EXPECT_EQ(exec_key_count(), kKeyQueueSize - 2);
    EXPECT_TRUE(exec_key_inject(kKeyF1)); // a named key: down and up
    EXPECT_EQ(exec_key_count(), kKeyQueueSize);
    std::vector<std::string> lines = traced([] { EXPECT_FALSE(exec_key_enqueue(down('y'))); });
    EXPECT_EQ(lines, std::vector<std::string> { "key dropped 0x00079" });
    EXPECT_EQ(exec_key_count(), kKeyQueueSize);
    exec_key_flush();
    EXPECT_EQ(exec_key_count(), 0);

    // PressKey of a letter: down, character, up.
    EXPECT_TRUE(exec_key_inject('a'));
    EXPECT_EQ(
        kinds_and_codes(queued()), (std::vector<std::string> { "1 0x61", "2 0x61", "0 0x61" }));
}

TEST_F(KeyQueueTest, PopAndUngetKeepTheLastAndPreviousKey)
{
    for (KeyCode code : { KeyCode('a'), KeyCode('b'), KeyCode(0x10010) })
        ASSERT_TRUE(exec_key_enqueue(down(code)));
    KeyEvent event;
    ASSERT_TRUE(exec_key_pop(event));
    ASSERT_TRUE(exec_key_pop(event));
    EXPECT_EQ(exec_key_last(), KeyCode('b'));
    exec_key_unget(event);
    EXPECT_EQ(exec_key_last(), KeyCode('a'));
    ASSERT_TRUE(exec_key_pop(event));
    ASSERT_TRUE(exec_key_pop(event)); // Shift: a modifier is no last key
    EXPECT_EQ(exec_key_last(), KeyCode('b'));
    EXPECT_FALSE(exec_key_pop(event));
}

// Typed ahead while an icon runs, a key waits for the interaction; one nobody takes stays first
// with the keys behind it, reported once.
TEST_F(KeyQueueTest, KeysWaitForAnIconThatTakesThem)
{
    wait_in_q();
    ASSERT_TRUE(exec_key_enqueue(down('b')));
    for (int32_t state : { kStateRunning, kStateWaitDrawing, kStateSyncWaiting }) {
        exec_set_state(state);
        EXPECT_EQ(exec_key_drain(), 0) << state;
        EXPECT_EQ(exec_key_count(), 1) << state;
    }
    exec_set_current(piece_icon("Q"), kStateWaiting);
    std::vector<std::string> lines = traced([] { EXPECT_EQ(exec_key_drain(), 1); });
    EXPECT_EQ(lines, std::vector<std::string> { "key hotkey 0x00062" });
    EXPECT_EQ(exec_context().icon, piece_icon("a|b"));

    // While the kernel waits for a sound nobody takes a key: it waits, reported once. Then the
    // interaction takes the first (judged, matching nothing) and the hot key the second.
    wait_in_q();
    exec_set_state(kStateWaitingSound);
    ASSERT_TRUE(exec_key_enqueue(down('z')));
    ASSERT_TRUE(exec_key_enqueue(down('a')));
    lines = traced([] {
        EXPECT_EQ(exec_key_drain(), 0);
        EXPECT_EQ(exec_key_drain(), 0);
    });
    EXPECT_EQ(lines, std::vector<std::string> { "key waits 0x0007A" });
    EXPECT_EQ(kinds_and_codes(queued()), (std::vector<std::string> { "1 0x7A", "1 0x61" }));
    exec_set_state(kStateWaiting);
    lines = traced([] {
        EXPECT_EQ(exec_key_drain(), 1);
        EXPECT_EQ(exec_key_drain(), 1);
    });
    EXPECT_EQ(lines, (std::vector<std::string> { "key icon 0x0007A", "key hotkey 0x00061" }));
    EXPECT_EQ(exec_context().icon, piece_icon("a|b"));
}

// Ctrl+Q and the accelerators run as the key arrives, though a key waits before it; other keys
// keep their order. Q without Ctrl is queued.
int g_command = 0;
std::vector<KeyCode> g_accelerated;
TEST_F(KeyQueueTest, CtrlQAndAcceleratorsRunAsTheKeyArrives)
{
    g_command = 0;
    g_accelerated.clear();
    struct Menus final : PulldownMenuHooks {
        int menu_command(int command) override
        {
            g_command = command;
            return 1;
        }
        int menu_accelerator(KeyCode code) override
        {
            if (code != (kKeyCtrl | 'R'))
                return 0;
            g_accelerated.push_back(code);
            return 1;
        }
    };
    static Menus menus;
    provider_install<PulldownMenuHooks>(&menus);
    wait_in_q();
    exec_set_state(kStateWaitingSound);
    exec_key_post(down('z'));
    std::vector<std::string> lines = traced([] {
        EXPECT_EQ(exec_key_drain(), 0);
        exec_key_post(down(kKeyCtrl | 'R'));
        exec_key_post(down('Q'));
        exec_key_post(down(kKeyCtrl | 'Q'));
    });
    EXPECT_EQ(lines,
        (std::vector<std::string> { "key waits 0x0007A", "key menu 0x40052", "key quit 0x40051" }));
    EXPECT_EQ(g_command, 30001);
    EXPECT_EQ(g_accelerated, std::vector<KeyCode> { kKeyCtrl | 'R' });
    EXPECT_EQ(kinds_and_codes(queued()), (std::vector<std::string> { "1 0x7A", "1 0x51" }));
}

// Code page 949: a lead byte waits for its trail; the pair is one character whose key down is
// made when the last key down had another code, with a key up after it. Alt goes when the Alt
// key is not down.
TEST_F(KeyQueueTest, DoubleByteHalvesArePairedIntoOneKey)
{
    TextScope scope(949, "K");
    ASSERT_TRUE(exec_key_enqueue(down(kKeyAlt | 'r')));
    ASSERT_TRUE(exec_key_enqueue(character(0xB0)));
    EXPECT_EQ(exec_key_count(), 1);
    ASSERT_TRUE(exec_key_enqueue(character(0xA1)));
    EXPECT_EQ(kinds_and_codes(queued()),
        (std::vector<std::string> { "1 0x80072", "1 0xB0A1", "2 0xB0A1", "2 0xB0A1", "0 0xB0A1" }));
    exec_key_flush();
    // A lead byte before a byte that cannot trail it stays alone.
    ASSERT_TRUE(exec_key_enqueue(character(0xB0)));
    ASSERT_TRUE(exec_key_enqueue(character(0x0D)));
    EXPECT_EQ(kinds_and_codes(queued()), (std::vector<std::string> { "2 0xB0", "2 0xD" }));

    // Delivered one event a call, but both halves of the character in one.
    exec_key_flush();
    ASSERT_TRUE(exec_key_enqueue(character(0xB0)));
    ASSERT_TRUE(exec_key_enqueue(character(0xA1)));
    ASSERT_EQ(exec_key_count(), 4);
    exec_set_state(kStatePieceEnded); // an ended piece takes every key
    EXPECT_EQ(exec_key_drain(), 1);
    EXPECT_EQ(exec_key_count(), 3);
    EXPECT_EQ(exec_key_drain(), 1);
    EXPECT_EQ(exec_key_count(), 1);
}

} // namespace
} // namespace enginetest
