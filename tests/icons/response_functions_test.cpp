// DisplayResponse and EraseResponse: a response of an Interaction hears 17 or 18 through its
// kind's handler; other icons hear nothing, and a call made while the same function runs (a
// calculation run by the showing) answers at once.
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/display_sysvar.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/nodes/node_title.h"
#include "tests/icons/icons_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace iconstest {
namespace {

constexpr const char* kPiece = R"(kind PCRS
icon map "Top" {
    icon interaction "Q" {
        icon calc "Go" response button
        icon calc "Other" response button
    }
    icon calc "Loose"
}
)";

enum : int { kDisplayResponse = 262, kEraseResponse = 263 };

std::vector<std::pair<std::string, int>> s_heard;
// What the button hears makes it call the function again on the other button.
int s_again = 0;
IconId s_other = 0;

// Calls system function kSysFnFirstId + index with the response id as its only integer argument
// and returns the result read as an integer. The status sysfn_invoke returns is dropped, so
// callers check only the answer. The result is initialised before the call and freed after
// reading.
int invoke(int index, IconId response)
{
    ScriptValue arg, result;
    val_set_integer(int32_t(response), arg);
    val_init(result);
    (void)sysfn_invoke(response, kSysFnFirstId + index, 1, &arg, result);
    int answer = val_integer(result);
    val_free(result);
    return answer;
}

// Only show and erase messages are recorded; any other message a button receives leaves s_heard
// untouched. When s_again is set, the handler calls that function on s_other while the outer call
// is still running, which is how a row makes a nested call.
void button_heard(IconId response, int message)
{
    if (message != kRmShowObject && message != kRmEraseObject)
        return;
    // Zero-filled so the title stays terminated even if node_title writes nothing into it.
    char title[64] = {};
    (void)node_title(response, title, sizeof title);
    s_heard.push_back({ title, message });
    if (s_again)
        (void)invoke(s_again, s_other);
}

// The live buttons, whose messages are heard on the way.
struct HeardButtons final : ButtonHooks {
    // Set in SetUp to the provider that was installed before. Every hook except button_message is
    // passed on to it, so buttons still get created, enabled and drawn while their messages are
    // diverted to button_heard.
    ButtonHooks* live = nullptr;
    void continue_button_create(IconId icon) override { live->continue_button_create(icon); }
    int continue_button_exists() override { return live->continue_button_exists(); }
    void continue_button_erase() override { live->continue_button_erase(); }
    void continue_enable(IconId interaction, bool enable) override
    {
        live->continue_enable(interaction, enable);
    }
    void buttons_refresh_pending() override { live->buttons_refresh_pending(); }
    void button_message(IconId response, int message) override { button_heard(response, message); }
    void area_moved(IconId response, const Rect& area) override
    {
        live->area_moved(response, area);
    }
    bool press_focus_button() override { return live->press_focus_button(); }
    void button_feedback(IconId response) override { live->button_feedback(response); }
    void buttons_show(IconId icon, int shown) override { live->buttons_show(icon, shown); }
};

class ResponseFunctionsTest : public IconsTest {
protected:
    HeardButtons heard_buttons;
    void SetUp() override
    {
        IconsTest::SetUp();
        ASSERT_EQ(symdict_create(), 0);
        ASSERT_TRUE(list_tables_init());
        ASSERT_TRUE(sysfn_build_table());
        display_bind_calculations();
        ASSERT_EQ(open_piece_file(kPiece), 0);
        // Read before heard_buttons is installed, so live holds the earlier provider and not
        // heard_buttons itself.
        heard_buttons.live = &provider<ButtonHooks>();
        provider_install<ButtonHooks>(&heard_buttons);
        s_heard.clear();
        s_again = 0;
        // Looked up once the piece is open; the nested call in button_heard aims at this button.
        s_other = piece_icon("Other");
    }
    void TearDown() override
    {
        // Clears these hook providers before the fixture's own teardown. After that, the sysfn
        // table, list tables and symbol dictionary go in the reverse of the order SetUp built
        // them.
        provider_install<EventResponseHooks>(nullptr);
        provider_install<CursorAreaHooks>(nullptr);
        provider_install<DropActionHooks>(nullptr);
        IconsTest::TearDown();
        sysfn_reset();
        list_tables_free();
        symdict_release();
    }
};

TEST_F(ResponseFunctionsTest, ResponsesHearShowAndEraseOnce)
{
    struct Row {
        const char* name;
        int index;
        IconId icon;
        int again; // the function the button calls while it hears (0 none)
        std::vector<std::pair<std::string, int>> heard;
    };
    // In the two nested rows, Go hears show and then calls again on Other. With the same function
    // (DisplayResponse) the inner call answers at once and Other hears nothing. With EraseResponse
    // the inner call runs, so Other hears erase after Go's show.
    const Row kRows[] = {
        { "show", kDisplayResponse, piece_icon("Go"), 0, { { "Go", kRmShowObject } } },
        { "erase", kEraseResponse, piece_icon("Go"), 0, { { "Go", kRmEraseObject } } },
        { "not a response", kDisplayResponse, piece_icon("Loose"), 0, {} },
        { "the interaction itself", kDisplayResponse, piece_icon("Q"), 0, {} },
        { "no icon", kEraseResponse, IconId(12345), 0, {} },
        { "the same function inside refuses", kDisplayResponse, piece_icon("Go"), kDisplayResponse,
            { { "Go", kRmShowObject } } },
        { "the other function inside runs", kDisplayResponse, piece_icon("Go"), kEraseResponse,
            { { "Go", kRmShowObject }, { "Other", kRmEraseObject } } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        s_heard.clear();
        s_again = row.again;
        // Every row answers 0, whether or not anything was heard, so the heard list alone tells
        // the rows apart.
        EXPECT_EQ(invoke(row.index, row.icon), 0);
        EXPECT_EQ(s_heard, row.heard);
    }
    // After the refused nested call, a fresh DisplayResponse on Go must still reach the button.
    // Exactly one message heard shows the guard against re-entry was released.
    s_heard.clear();
    s_again = 0;
    EXPECT_EQ(invoke(kDisplayResponse, piece_icon("Go")), 0);
    EXPECT_EQ(s_heard.size(), 1u) << "a refused call leaves the guard open";
}

} // namespace
} // namespace iconstest
