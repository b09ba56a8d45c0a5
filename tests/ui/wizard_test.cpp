// The link to an authoring window: an in-program SVXMainClass window stands in for the author,
// answering calls busy or not, with a result packet or a forged one, and notifications.
#include "platform/backend/backend.h"
#include "platform/kernel/clock.h"
#include "platform/window/defproc.h"
#include "platform/window/message.h"
#include "platform/window/styles.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "platform/window/wndclass.h"
#include "runtime/calc/interp/link_packet.h"
#include "runtime/ui/presentation/wizard.h"
#include "tests/calc/calc_fixture.h"

#include <string>
#include <vector>

namespace {

using namespace plat;
using calctest::text_of;

// What the stand-in author does with a call.
enum class Reply { result, nothing, forged_tokens, two_values };

struct Author {
    int busy = 0; // answers 57 this many times first
    Reply reply = Reply::result;
    int notify_answer = 1;
    int sends = 0;
    std::vector<std::string> args; // the texts of the last call's values
    std::vector<LParam> notified;
} g_author;

std::vector<int> g_said; // message 259's reasons
int g_quits = 0;

void answer_call(WindowHandle caller, const CopyDataStruct& call)
{
    std::span<const uint8_t> bytes(static_cast<const uint8_t*>(call.lp_data), call.cb_data);
    LinkHeader header;
    ASSERT_EQ(link_read_header(bytes, header), 0);
    std::vector<ScriptValue> values;
    ASSERT_EQ(link_unpack(bytes, 0, values), 0);
    g_author.args.clear();
    for (ScriptValue& v : values) {
        g_author.args.push_back(text_of(v));
        val_free(v);
    }
    if (g_author.reply == Reply::nothing)
        return;
    ScriptValue results[3];
    val_init(results[0]);
    ASSERT_TRUE(val_set_string(results[0], "from author"));
    val_set_integer(0, results[1]);
    val_set_integer(0, results[2]);
    LinkHeader back = header;
    back.code = 0;
    if (g_author.reply == Reply::forged_tokens)
        back.tokens[0] += 3;
    std::vector<uint8_t> packet;
    int count = g_author.reply == Reply::two_values ? 2 : 3;
    ASSERT_EQ(link_pack(back, results, count, packet), 0);
    val_free(results[0]);
    CopyDataStruct data { kLinkResultData, uint32_t(packet.size()), packet.data() };
    send_message(caller, WM_COPYDATA, 0, LParam(reinterpret_cast<intptr_t>(&data)));
}

LResult author_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    if (message == WM_COPYDATA) {
        const auto& data = *reinterpret_cast<const CopyDataStruct*>(lparam);
        if (data.dw_data != kLinkCallData)
            return 0;
        g_author.sends++;
        if (g_author.busy > 0) {
            g_author.busy--;
            return 57;
        }
        answer_call(WindowHandle(uint32_t(wparam)), data);
        return 0;
    }
    if (message == kLinkNotifyMessage) {
        g_author.notified.push_back(lparam);
        return g_author.notify_answer;
    }
    return def_window_proc(window, message, wparam, lparam);
}

LResult runtime_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    LResult result = 0;
    if (wizard_window_message(window, message, wparam, lparam, result))
        return result;
    return def_window_proc(window, message, wparam, lparam);
}

class WizardTest : public calctest::CalcTest {
protected:
    void SetUp() override
    {
        CalcTest::SetUp();
        backend_set(nullptr);
        clock_reset();
        clock_use_virtual(1000, 0);
        window_system_reset();
        g_author = Author {};
        g_said.clear();
        g_quits = 0;
        WizardHooks hooks { [](WindowHandle, int reason) { g_said.push_back(reason); },
            [] { g_quits++; } };
        wizard_set_hooks(&hooks);
        const std::pair<const char*, WindowProc> classes[] = {
            { "SVXMainClass", author_proc },
            { "Runtime", runtime_proc },
            { "Other", author_proc },
        };
        for (auto [name, proc] : classes) {
            WindowClass window_class;
            window_class.proc = proc;
            window_class.class_name = name;
            ASSERT_NE(register_class(window_class), 0);
        }
        author = create_window_ex(
            0, "SVXMainClass", "Author", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, {}, 0, {}, nullptr);
        runtime = create_window_ex(
            0, "Runtime", "Runtime", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, {}, 0, {}, nullptr);
        link_to(author);
        wizard_set_window(runtime);
    }
    void TearDown() override
    {
        wizard_term();
        wizard_set_hooks(nullptr);
        window_system_reset();
        clock_reset();
        CalcTest::TearDown();
    }
    static void link_to(WindowHandle target)
    {
        std::string line = "svrun32 -targetwindow " + std::to_string(target.id) + " -targeticon 7";
        wizard_parse_options(line.c_str());
    }
    ScriptValue text(const char* s)
    {
        ScriptValue v;
        val_init(v);
        EXPECT_TRUE(val_set_string(v, s));
        return v;
    }
    // Calls UpperCase on the target: the code and the first result's text.
    std::pair<int, std::string> call(const char* argument)
    {
        ScriptValue arg = text(argument);
        ScriptValue results[3];
        for (ScriptValue& v : results)
            val_init(v);
        int code = wizard_call_target(31019, 1, &arg, results);
        std::string first = val_type(results[0]) == kValString ? text_of(results[0]) : "";
        for (ScriptValue& v : results)
            val_free(v);
        val_free(arg);
        return { code, first };
    }

    WindowHandle author, runtime;
};

TEST_F(WizardTest, OptionsNameTheTargetWindowAndIcon)
{
    struct Case {
        const char* line;
        uint32_t window;
        int32_t icon;
    };
    const Case cases[] = {
        { "svrun32 -TargetWindow 123 -targeticon 7 a.svp", 123, 7 }, { "svrun32 a.svp", 0, 0 },
        { "svrun32 -targeticon   12", 0, 12 },
        { "svrun32 -targetwindow 000000000123456", 12, 0 }, // 11 characters at most
        { "svrun32 -targetwindow 99999999999 -targeticon 7", 0, 7 }, // no handle that large
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        wizard_parse_options(c.line);
        EXPECT_EQ(wizard_link().target.id, c.window);
        EXPECT_EQ(wizard_link().icon, c.icon);
    }
}

// Codes of a call as the author behaves; a result counts only when it names the pending call
// with three values, and a busy author is sent to a bounded number of times.
TEST_F(WizardTest, ACallEndsWithTheAuthorsResultOrAFailure)
{
    struct Case {
        const char* name;
        int busy;
        Reply reply;
        int code;
        int sends;
        const char* first;
    };
    const Case cases[] = {
        { "answered", 0, Reply::result, 0, 1, "from author" },
        { "busy twice", 2, Reply::result, 0, 3, "from author" },
        { "busy too long", 100, Reply::result, 18, 51, "" },
        { "answered 0 without a result", 0, Reply::nothing, 18, 1, "" },
        { "a result for another call", 0, Reply::forged_tokens, 18, 1, "" },
        { "a result of two values", 0, Reply::two_values, 18, 1, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_author = Author {};
        g_author.busy = c.busy;
        g_author.reply = c.reply;
        auto [code, first] = call("a long text of many bytes");
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(g_author.sends, c.sends);
        EXPECT_EQ(first, c.first);
        if (c.busy <= 50) {
            EXPECT_EQ(g_author.args, std::vector<std::string> { "a long text of many bytes" });
        }
    }
}

TEST_F(WizardTest, NothingIsSentWithoutATargetOrForAValueThatCannotTravel)
{
    ScriptValue reference;
    val_set_reference(1, 0, 1, reference);
    ScriptValue results[3];
    for (ScriptValue& v : results)
        val_init(v);
    EXPECT_EQ(wizard_call_target(31019, 1, &reference, results), 52);
    EXPECT_EQ(g_author.sends, 0);

    WindowHandle other = create_window_ex(
        0, "Other", "Other", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, {}, 0, {}, nullptr);
    link_to(other);
    EXPECT_EQ(call("abc").first, 48);
    wizard_set_window({});
    link_to(author);
    EXPECT_EQ(wizard_call_target(31019, 0, nullptr, results), 18);
    EXPECT_EQ(g_author.sends, 0);
}

TEST_F(WizardTest, ARequiredNotificationNotAnsweredOkSaysWhyAndQuits)
{
    struct Case {
        int answer;
        int required;
        int said; // 0: nothing said, no quit
    };
    const Case cases[] = {
        { 1, 1, 0 },
        { 4, 0, 0 },
        { 4, 1, kWizardReasonRunning },
        { 0, 1, kWizardReasonNoTarget },
        { 0x18, 1, kWizardReasonToolbox },
        { 8, 1, kWizardReasonModal },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        g_said.clear();
        g_quits = 0;
        g_author.notify_answer = c.answer;
        g_author.notified.clear();
        EXPECT_EQ(wizard_notify_target(WParam(runtime.id), c.required), c.answer);
        EXPECT_EQ(g_author.notified, std::vector<LParam> { c.required });
        EXPECT_EQ(g_said, c.said ? std::vector<int> { c.said } : std::vector<int> {});
        EXPECT_EQ(g_quits, c.said ? 1 : 0);
    }
}

// CallTarget's refusals end the wizard with the reason each status names.
TEST_F(WizardTest, ARefusedCallSaysWhyAndQuits)
{
    const std::pair<int, int> cases[]
        = { { 47, 0 }, { 48, kWizardReasonNoTarget }, { 49, kWizardReasonModal },
              { 50, kWizardReasonRunning }, { 51, kWizardReasonToolbox }, { 52, 0 } };
    for (auto [status, reason] : cases) {
        SCOPED_TRACE(status);
        g_said.clear();
        g_quits = 0;
        wizard_refused(status);
        EXPECT_EQ(g_said, reason ? std::vector<int> { reason } : std::vector<int> {});
        EXPECT_EQ(g_quits, reason ? 1 : 0);
    }
}

TEST_F(WizardTest, TheAuthorStaysDirectlyBelowTheRuntimeUnlessMinimised)
{
    show_window(author, SW_SHOWNORMAL);
    show_window(runtime, SW_SHOWNORMAL);
    WindowHandle between = create_window_ex(
        0, "Other", "Other", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, {}, 0, {}, nullptr);
    show_window(between, SW_SHOWNORMAL);
    set_window_pos(runtime, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    EXPECT_EQ(get_window(runtime, GW_HWNDNEXT), author);

    show_window(author, SW_SHOWMINIMIZED);
    set_window_pos(between, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    set_window_pos(runtime, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    EXPECT_EQ(get_window(runtime, GW_HWNDNEXT), between);
}

} // namespace
