// The piece's menu bar with the real kernel: what the bar holds after the broadcasts of mixes
// of perpetual and other menu responses, an interaction titled File taking the default menu's
// place, "(" items, commands while suspended, accelerators and the content kept in slot 14.
#include "runtime/base/errcode.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/ui/presentation/menu.h"
#include "runtime/ui/presentation/resp_menu.h"
#include "tests/engine/engine_fixture.h"
#include "tests/runtime/text_scope.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace enginetest {
namespace {

// Node numbers: Mixed 7, &Red 8, (Blue) 9, Always 10; File 11, Open 12; Only 13, Kept 14.
constexpr const char* kMenuPiece = R"P(kind PCRS
icon map "Top" {
    window preset 3 title-bar menu-bar title "Menus"
    icon interaction "Mixed" {
        icon calc "&Red" response menu {
            keys "R"
        }
        icon calc "(Blue)" response menu
        icon calc "Always" response menu {
            perpetual
        }
    }
    icon interaction "File" {
        icon calc "Open" response menu
    }
    icon interaction "Only" {
        icon calc "Kept" response menu {
            perpetual
        }
    }
}
)P";

// "TITLE[ITEM,ITEM-]" per menu of the bar, a disabled item marked "-", key names left out.
std::string describe()
{
    std::string out;
    auto label = [](const MenuItem& item) {
        std::string text = item.text;
        return text.substr(0, text.find('\t')) + (item.state & kMenuItemDisabled ? "-" : "");
    };
    for (const MenuEntry& entry : resp_menu_bar().items) {
        out += (out.empty() ? "" : " ") + label(entry.item) + "[";
        for (size_t n = 0; n < entry.popup.size(); n++)
            out += (n ? "," : "") + label(entry.popup[n].item);
        out += "]";
    }
    return out;
}

// The id of a response's item.
int item_id(const char* label)
{
    for (const MenuEntry& entry : resp_menu_bar().items)
        for (const MenuEntry& item : entry.popup)
            if (std::string(item.item.text).rfind(label, 0) == 0)
                return item.id;
    return 0;
}

class RespMenuTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        resp_menu_install();
        ASSERT_EQ(open_piece_file(kMenuPiece), 0);
    }
    void TearDown() override
    {
        piece_close(0);
        resp_menu_reset();
        EngineTest::TearDown();
    }
    void send(const char* interaction, int message)
    {
        if (message == kRmActivate || message == kRmRefresh)
            exec_set_current(piece_icon(interaction), kStateWaiting);
        resp_broadcast_message(piece_icon(interaction), message);
    }
};

TEST_F(RespMenuTest, TheBarFollowsTheBroadcasts)
{
    EXPECT_EQ(describe(), "File[Quit]");
    struct Row {
        const char* interaction;
        int message;
        const char* bar;
    };
    const Row rows[] = {
        { "Mixed", kRmActivate, "File[Quit] Mixed[&Red,(Blue)-,Always]" },
        { "Mixed", kRmJudgingStarts, "File[Quit] Mixed[&Red-,(Blue)-,Always]" },
        { "Mixed", kRmRefresh, "File[Quit] Mixed[&Red,(Blue)-,Always]" },
        { "Mixed", kRmDeactivate, "File[Quit] Mixed[Always]" }, // the perpetual one stays
        { "Mixed", kRmActivate, "File[Quit] Mixed[&Red,(Blue)-,Always]" }, // refilled
        { "Only", kRmActivate, "File[Quit] Mixed[&Red,(Blue)-,Always] Only[Kept]" },
        { "Only", kRmDeactivate, "File[Quit] Mixed[&Red,(Blue)-,Always] Only[Kept]" },
        { "Mixed", kRmDeactivate, "File[Quit] Mixed[Always] Only[Kept]" },
        { "File", kRmActivate, "Mixed[Always] Only[Kept] File[Open]" }, // in the default's place
        { "File", kRmDeactivate, "Mixed[Always] Only[Kept]" },
        { "Only", kRmRefreshAfterCall, "Mixed[Always] Only[Kept]" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.interaction << " " << row.message);
        send(row.interaction, row.message);
        EXPECT_EQ(describe(), row.bar);
    }
    // Released with their context, the perpetual responses take their menus away.
    resp_release_in_context(piece_icon("Only"));
    resp_release_in_context(piece_icon("Mixed"));
    EXPECT_EQ(describe(), "");
}

// A program in the Korean code page shows its default menu in Korean; the piece's own File menu
// still takes its place.
TEST_F(RespMenuTest, TheDefaultMenuSpeaksTheProgramsLanguage)
{
    piece_close(0);
    TextScope korean(949, "K");
    ASSERT_EQ(open_piece_file(kMenuPiece), 0);
    EXPECT_EQ(describe(), "\xC6\xC4\xC0\xCF(&F)[\xB3\xA1\xB3\xBB\xB1\xE2]"); // 파일(&F)[끝내기]
    send("File", kRmActivate);
    EXPECT_EQ(describe(), "File[Open]");
}

// A chosen item or its accelerator activates the response; nothing happens while the engine is
// suspended or for a disabled item.
TEST_F(RespMenuTest, CommandsAndAcceleratorsActivateTheirResponse)
{
    send("Mixed", kRmActivate);
    ASSERT_NE(item_id("&Red"), 0);
    EXPECT_EQ(resp_menu_accelerator(kKeyCtrl | 'R'), 1);
    EXPECT_EQ(exec_context().icon, piece_icon("&Red"));

    send("Mixed", kRmActivate);
    modmsg_suspend_all(0);
    EXPECT_EQ(resp_menu_command(item_id("&Red")), 0);
    EXPECT_EQ(resp_menu_accelerator(kKeyCtrl | 'R'), 0);
    modmsg_suspend_all(1);
    EXPECT_EQ(exec_context().icon, piece_icon("Mixed"));
    EXPECT_EQ(resp_menu_command(item_id("(Blue)")), 1); // a command by id is the response's
    EXPECT_EQ(exec_context().icon, piece_icon("(Blue)"));
    EXPECT_EQ(resp_menu_command(0x8000 | item_id("&Red")), 0);
}

TEST_F(RespMenuTest, LabelsAndAccelerators)
{
    struct Row {
        const char* text;
        const char* label;
        KeyCode key;
    };
    const Row rows[] = {
        { "R", "R", kKeyCtrl | 'R' },
        { "r", "r", kKeyCtrl | 'r' }, // case kept
        { "Tab", "Tab", 9 },
        { "Enter", "Enter", 13 },
        { "F3", "F3", 0x10072 },
        { "Ctrla", "Ctrla", kKeyCtrl | 'A' },
        { "a|b", "a|b", 0 },
        { "Save \\-- now", "Save -- now", 0 }, // an escaped dash is no comment
        { "Open -- a comment", "Open ", 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::string text = row.text;
        EXPECT_EQ(resp_menu_label(text.data(), text.size()), row.label);
        if (row.key || text.find('|') != std::string::npos) {
            EXPECT_EQ(resp_menu_accelerator_key(text.data(), text.size()), row.key);
        }
    }
}

// Slot 14: {u16 record, i32 shown, i32 task bar}; the record an IdSet of 30000 and node numbers.
TEST_F(RespMenuTest, TheContentIsKeptAndReplayed)
{
    send("Mixed", kRmActivate);
    send("Only", kRmActivate);
    exec_set_task_bar(1);
    EXPECT_EQ(resp_menu_numbers(), (std::vector<int> { 30000, 7, 13 }));
    uint8_t state[kMenuSavedSize] = {};
    ModuleMessage message;
    message.message = kModSave;
    message.size = kMenuSavedSize;
    message.state = state;
    ASSERT_EQ(resp_menu_module(&message), 0);
    uint16_t record = uint16_t(state[0] | state[1] << 8);
    ASSERT_NE(record, 0);
    EXPECT_EQ(std::vector<uint8_t>(state + 2, state + 10),
        (std::vector<uint8_t> { 1, 0, 0, 0, 1, 0, 0, 0 }));
    std::vector<uint8_t> bytes;
    ASSERT_EQ(urec_read(record, bytes), 0);
    EXPECT_EQ(bytes, (std::vector<uint8_t> { 3, 0, 0x30, 0x75, 7, 0, 13, 0 }));

    // Replayed: the default menu, interactions of the piece; another node is passed over.
    const std::vector<uint8_t> stored { 3, 0, 13, 0, 0x30, 0x75, 8, 0 };
    ASSERT_EQ(urec_write(record, stored.data(), stored.size()), 0);
    message.message = kModRestore;
    ASSERT_EQ(resp_menu_module(&message), 0);
    EXPECT_EQ(describe(), "Only[Kept] File[Quit]");
    EXPECT_EQ(exec_task_bar(), 1);

    message.size = kMenuSavedSize - 1;
    EXPECT_EQ(resp_menu_module(&message), kErrStateSize);
    message.size = kMenuSavedSize;
    state[0] = 0xF0;
    state[1] = 0x7F; // a record that is not there
    EXPECT_EQ(resp_menu_module(&message), kErrOutOfMemory);
}

} // namespace
} // namespace enginetest
