// Course management through the fixture Plexa "CourseTest" (coursetest.p32): the two names of
// an entry, the system variables' reads and assignments, the session's end, and message 274
// when no Plexa answers.
#include "platform/kernel/clock.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/plugins/piece/course.h"
#include "runtime/plugins/piece/scripting.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace pluginhost {
namespace {

struct CourseTest : VozovaFixture {
    void SetUp() override
    {
        // The base fixture is set up before the system-variable table, splx and cmi are installed,
        // and TearDown undoes them in reverse order before the base fixture's own TearDown runs.
        VozovaFixture::SetUp();
        sysvar_build_table();
        splx_install();
        cmi_install();
    }
    void TearDown() override
    {
        cmi_reset();
        splx_reset();
        cmi_reset_error_prompt();
        splx_reset_error_prompt();
        sysvar_reset_table();
        VozovaFixture::TearDown();
    }
    void start(bool with_course)
    {
        // The Plexa is copied into place only when it is wanted; without it the services start
        // with no Plexa, the case that raises message 274.
        if (with_course)
            put("coursetest.p32", "exe/VOZOVA/coursetest.p32");
        ASSERT_EQ(qov_services_start(), 1);
        if (with_course)
            std::memset(log(), 0, 4096);
    }
    static char* log()
    {
        // Finds the 4096-byte log buffer the Plexa exports; the pointer is used after
        // free_library, so this is valid only while the services started by start(true) keep the
        // module loaded.
        plat::ModuleHandle module = plat::load_library("T:\\exe\\VOZOVA\\coursetest.p32");
        auto* text = static_cast<char*>(plat::get_proc_address(module, "scripter_cmi_log"));
        plat::free_library(module);
        return text;
    }
    static std::string take_log()
    {
        std::string text = log();
        // Clears the buffer after copying it, so each take sees only the calls made since the
        // previous one.
        std::memset(log(), 0, 4096);
        return text;
    }
    static ScriptValue read(uint16_t id)
    {
        ScriptValue v;
        val_init(v);
        // Ids are given relative to kSysVarFirstId; the caller owns the value and must free it.
        sysvar_read(0, uint16_t(kSysVarFirstId + id), 0, v);
        return v;
    }
    static void assign(uint16_t id, int32_t x)
    {
        ScriptValue v;
        val_set_integer(x, v);
        (void)sysvar_assign(0, uint16_t(kSysVarFirstId + id), 0, v);
        val_free(v);
    }
    // Takes ownership of v: the text is copied while ArgText is in scope, then v is freed.
    static std::string text_of(ScriptValue v)
    {
        std::string s;
        {
            ArgText t(v);
            s = t.str();
        }
        val_free(v);
        return s;
    }
    std::vector<std::string> boxes() { return lines("message box \""); }
};

TEST_F(CourseTest, EntriesAnswerByEitherName)
{
    // The second argument picks an entry's other name, as entry 47 with true gives a KL name; 57
    // lies past the 56 entries and gives an empty name.
    EXPECT_EQ(cmi_name(1, false), "CMIGetUserID");
    EXPECT_EQ(cmi_name(47, true), "KLAddInteraction");
    EXPECT_EQ(cmi_name(56, false), "CMIGetLastError");
    EXPECT_EQ(cmi_name(57, false), "");
    start(true);
    EXPECT_EQ(val_integer(read(kSvCMIScore)), 87);
    // The user-id read falls back to the second name, as the log below shows.
    EXPECT_EQ(text_of(read(kSvCMIUserID)), "learner-7"); // only KLGetUserID exists
    EXPECT_EQ(take_log(), "CMIGetScore\nKLGetUserID\n");
    EXPECT_TRUE(boxes().empty());
}

// The 56 entries' functions fill two runs of the table, 264-313 and 318-323; the four rows
// between belong to the authoring functions and stay theirs.
TEST_F(CourseTest, FunctionsFillTheirRowsAroundThePostedPlaceFunctions)
{
    sysfn_reset();
    cmi_install();
    for (int index = 260; index < kSysFnCount; ++index) {
        // The two runs hold 50 + 6 = 56 rows; scanning from 260 also checks that the rows before
        // 264 and rows 314 to 317 are left empty.
        bool course = (index >= 264 && index <= 313) || (index >= 318 && index <= 323);
        EXPECT_EQ(sysfn_desc(kSysFnFirstId + index).handler != nullptr, course) << index;
    }
    sysfn_reset();
}

TEST_F(CourseTest, AssignmentsCallTheirEntries)
{
    start(true);
    struct Row {
        uint16_t variable;
        int32_t value;
        const char* calls;
    };
    // A false Passed or Failed calls the opposite entry, while a false Started or TimedOut calls
    // nothing.
    const Row rows[] = {
        { kSvCMIScore, 55, "CMISetScore 55\n" },
        { kSvCMIPassed, 0, "CMISetFailed\n" },
        { kSvCMIPassed, 1, "CMISetPassed\n" },
        { kSvCMIFailed, 0, "CMISetPassed\n" },
        { kSvCMIStarted, 0, "" },
        { kSvCMITimedOut, 1, "CMISetTimedOut\n" },
        { kSvCMITimedOut, 0, "" },
        { kSvCMILoggedOut, 1, "CMISetLoggedOut\n" },
        { kSvCMITime, 12, "CMISetTime 12\n" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.variable) + " := " + std::to_string(row.value));
        assign(row.variable, row.value);
        EXPECT_EQ(take_log(), row.calls);
    }
}

// CMIReadComplete, CMITimedOut and CMILoggedOut are stored: they read what the running piece's
// variable store holds for them (the empty value before), while an assignment still reports.
TEST_F(CourseTest, StoredSwitchesReadTheVariableStore)
{
    static const uint16_t kStored[] = { kSvCMIReadComplete, kSvCMITimedOut, kSvCMILoggedOut };
    struct Store final : SysVarHooks {
        bool holds = false;
        int store_get(uint16_t id, ScriptValue& out) override
        {
            // store_get receives absolute ids, so kSysVarFirstId is subtracted before matching; it
            // answers 1 only for the stored switches and only while holds is set.
            if (!holds || !std::count(std::begin(kStored), std::end(kStored), id - kSysVarFirstId))
                return 0;
            val_set_integer(1, out);
            return 1;
        }
    };
    Store store;
    // The hooks are removed at the end of the test so later reads don't see this store.
    provider_install<SysVarHooks>(&store);
    start(true);
    for (bool holds : { false, true }) {
        store.holds = holds;
        for (uint16_t id : kStored) {
            SCOPED_TRACE(std::to_string(id) + (holds ? " stored" : " empty"));
            EXPECT_TRUE(sysvar_is_bound(id));
            ScriptValue value = read(id);
            EXPECT_EQ(val_is_true(value) != 0, holds);
            val_free(value);
        }
    }
    // Even with a store installed, assigning still calls the Plexa's entry.
    assign(kSvCMILoggedOut, 1);
    EXPECT_EQ(take_log(), "CMISetLoggedOut\n");
    provider_install<SysVarHooks>(nullptr);
}

TEST_F(CourseTest, WithoutAPlexaMessage274UntilSilenced)
{
    start(false);
    // With no Plexa, the read gives 0 and raises message 274 once.
    EXPECT_EQ(val_integer(read(kSvCMIScore)), 0);
    EXPECT_EQ(boxes().size(), 1u);
    std::vector<plat::ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(plat::script_parse("answer Don't Show Further Errors\n", commands, error)) << error;
    plat::script_start(commands);
    // Runs the parsed commands until none remain or one fails.
    while (plat::script_has_next() && plat::script_run_next(error)) { }
    EXPECT_EQ(text_of(read(kSvCMIUserID)), "");
    EXPECT_EQ(val_integer(read(kSvCMIScore)), 0);
    std::vector<std::string> shown = boxes();
    // With the answer queued, the later reads raise one more box, which is answered with the
    // silencing button, and none after it, so two boxes in all.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1],
        "message box \"Storvel\" \"Cannot complete CMI operation because the CMI Scripting Plexa "
        "was not found or could not be initialized.\" buttons \"Continue\" \"Don't Show Further "
        "Errors\"");
}

TEST_F(CourseTest, CachedListsAreReadOnceUntilTheSessionEnds)
{
    start(true);
    ScriptValue attempts = read(kSvCMIAttempts);
    // CMIGetAttempt gives the count, 2, and then six getters run for each attempt in the order of
    // the list's keys.
    const std::string calls
        = "CMIGetAttempt\n"
          "CMIGetAttemptScore 1\nCMIGetAttemptStatus 1\nCMIIsAttemptCompleted 1\n"
          "CMIIsAttemptFailed 1\nCMIIsAttemptPassed 1\nCMIIsAttemptStarted 1\n"
          "CMIGetAttemptScore 2\nCMIGetAttemptStatus 2\nCMIIsAttemptCompleted 2\n"
          "CMIIsAttemptFailed 2\nCMIIsAttemptPassed 2\nCMIIsAttemptStarted 2\n";
    EXPECT_EQ(take_log(), calls);
    ASSERT_EQ(list_count(attempts), 2);
    ScriptValue second;
    val_init(second);
    // List positions start at 1.
    ASSERT_EQ(list_get_at(attempts, 2, second), 0);
    const char* const keys[] = { "Score", "Status", "Completed", "Failed", "Passed", "Started" };
    const char* const values[] = { "20", "attempt 2", "1", "0", "0", "0" };
    ASSERT_EQ(list_count(second), 6);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(keys[i]);
        ScriptValue key, value;
        val_init(key), val_init(value);
        ASSERT_EQ(list_prop_key_at(second, i + 1, key), 0);
        ASSERT_EQ(list_prop_value_at(second, i + 1, value), 0);
        EXPECT_EQ(val_type(key), kValSymbol);
        EXPECT_EQ(val_word(key), symdict_find(keys[i]));
        // The value is converted to a string so numbers and text compare alike.
        val_convert(value, kValString);
        EXPECT_EQ(text_of(value), values[i]);
        val_free(key);
    }
    val_free(second);

    // A read is a copy: changing it leaves the next read alone, which calls nothing.
    ScriptValue zero;
    val_set_integer(0, zero);
    // Changes only this copy, which is freed straight after.
    ASSERT_EQ(list_set_at(attempts, 1, zero), 0);
    val_free(attempts);
    attempts = read(kSvCMIAttempts);
    EXPECT_EQ(take_log(), "");
    EXPECT_EQ(val_type(attempts), kValLinearList);
    ScriptValue first;
    val_init(first);
    ASSERT_EQ(list_get_at(attempts, 1, first), 0);
    // The cached list still holds a property list at position 1, not the 0 written into the copy.
    EXPECT_EQ(val_type(first), kValPropList);
    val_free(first);
    val_free(attempts);

    // The session's end drops the list: the next read asks again.
    cmi_end_session();
    // Discards the calls made by the session's end.
    take_log();
    attempts = read(kSvCMIAttempts);
    val_free(attempts);
    EXPECT_EQ(take_log(), calls);

    // No objective count: message 274 once, and a list without elements.
    ScriptValue objectives = read(kSvCMIObjectives);
    EXPECT_EQ(list_count(objectives), 0);
    EXPECT_EQ(val_type(objectives), kValLinearList);
    val_free(objectives);
    // The single box in this test is the one raised by the objectives read.
    EXPECT_EQ(boxes().size(), 1u);
}

// The piece maker's course-management options are what the session's end reports.
TEST_F(CourseTest, TheSessionEndReportsByThePiecesOptions)
{
    start(true);
    ASSERT_EQ(open_piece_file("kind PCRS\nicon map \"Top\" {\n"
                              "    course-management report-score log-out\n}\n"),
        0);
    cmi_end_session();
    // Both options are reported, report-score with a score of 0 here.
    EXPECT_EQ(take_log(), "CMISetScore 0\nCMISetLoggedOut\n");
}

constexpr const char* kTracked = R"(kind PCRS
icon map "Top" {
    icon interaction "Quiz" {
        attr 0x20904F0 0
        icon calc "Wrong" class 6 {
            attr 0x100020C 2
        }
        icon calc "Right" class 6 {
            attr 0x100020C 1
        }
        icon calc "Neutral" class 3
    }
    icon interaction "Named" {
        attr 0x20904F0 0
        code 1052 "\"q-\" ^ 7"
        code 1053 "\"obj\""
        code 1054 "2.5"
        code 1055 "\"L\""
        icon calc "Only" class 6 {
            attr 0x100020C 1
        }
    }
    icon interaction "TITLE" {
        icon calc "Other" class 6
    }
}
)";

TEST_F(CourseTest, TheInteractionReport)
{
    start(true);
    const std::string long_title(120, 'x');
    std::string piece = kTracked;
    // The 120-character title shows that the report cuts titles to 99 characters.
    piece.replace(piece.find("TITLE"), 5, long_title);
    ASSERT_EQ(open_piece_file(piece), 0);
    IconId quiz = piece_icon("Quiz"), named = piece_icon("Named");
    IconId titled_long = piece_icon(long_title.c_str());
    IconId wrong = piece_icon("Wrong"), right = piece_icon("Right");
    struct Row {
        const char* what;
        IconId icon;
        uint32_t mode;
        int wrong_matches, right_matches;
        std::vector<std::string> texts; // 3 to 10 (the date and time are checked apart)
    };
    const std::string cut(99, 'x');
    const Row rows[] = {
        { "nothing matched", quiz, 0, 0, 0,
            { "Quiz", "", "C", "2", "", "N", "0.000000", "00:00:00" } },
        { "a wrong match", quiz, 0, 1, 0,
            { "Quiz", "", "C", "2", "", "W", "0.000000", "00:00:00" } },
        { "a right match wins", quiz, 0, 1, 1,
            { "Quiz", "", "C", "2", "", "C", "0.000000", "00:00:00" } },
        { "fill-in: titles", quiz, 1, 0, 0,
            { "Quiz", "", "F", "Right", "", "N", "0.000000", "00:00:00" } },
        { "another mode", quiz, 3, 0, 0, { "Quiz", "", "", "", "", "N", "0.000000", "00:00:00" } },
        { "properties", named, 2, 0, 0,
            { "q-7", "obj", "L", "1", "", "N", "2.500000", "00:00:00" } },
        { "a long title", titled_long, 0, 0, 0,
            { cut, "", "C", "", "", "N", "0.000000", "00:00:00" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The interaction's mode attribute chooses the type letter: 0 gives C, 1 gives F with the
        // matched title, 3 gives an empty type.
        node_set_attr(row.icon, 0x20904F0, row.mode);
        icon_state_set_matches(wrong, uint8_t(row.wrong_matches));
        // The match counts on the two calc icons give the result: N with none, W with a wrong
        // match, C whenever there is a right match, even alongside a wrong one.
        icon_state_set_matches(right, uint8_t(row.right_matches));
        plat::SystemTime now;
        // The time is read before the report so the two dates agree.
        plat::get_local_time(now);
        std::vector<std::string> report = cmi_interaction_report(row.icon);
        ASSERT_EQ(report.size(), 10u);
        char date[16];
        // The date is formatted as dd/mm/yy.
        std::snprintf(date, sizeof date, "%02d/%02d/%02d", now.day, now.month, now.year % 100);
        EXPECT_EQ(report[0], date);
        EXPECT_EQ(report[1].size(), 8u);
        EXPECT_EQ(std::vector<std::string>(report.begin() + 2, report.end()), row.texts);
    }
    // The call: ten texts to CMIAddInteraction.
    take_log();
    // Quiz keeps the state of the last row that set it, mode 3 with no matches, so the call
    // carries the "another mode" texts.
    cmi_add_interaction(quiz);
    std::string logged = take_log();
    EXPECT_EQ(logged.rfind("CMIAddInteraction \"", 0), 0u) << logged;
    EXPECT_NE(logged.find("\" \"Quiz\" \"\" \"\" \"\" \"\" \"N\" \"0.000000\" \"00:00:00\"\n"),
        std::string::npos)
        << logged;
}

} // namespace
} // namespace pluginhost
