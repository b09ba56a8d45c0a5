// Course management through the fixture Plexa "CourseTest" (coursetest.p32): the two names of
// an entry, the system variables' reads and assignments, the session's end, and message 274
// when no Plexa answers.
#include "runtime/calc/fn_common.h"
#include "runtime/calc/sysfn_table.h"
#include "runtime/calc/sysvar.h"
#include "runtime/plugins/course.h"
#include "runtime/plugins/scripting.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <cstring>

namespace pluginhost {
namespace {

struct CourseTest : VozovaFixture {
    void SetUp() override
    {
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
        if (with_course)
            put("coursetest.p32", "exe/VOZOVA/coursetest.p32");
        ASSERT_EQ(qov_services_start(), 1);
        if (with_course)
            std::memset(log(), 0, 4096);
    }
    static char* log()
    {
        plat::ModuleHandle module = plat::load_library("T:\\exe\\VOZOVA\\coursetest.p32");
        auto* text = static_cast<char*>(plat::get_proc_address(module, "scripter_cmi_log"));
        plat::free_library(module);
        return text;
    }
    static std::string take_log()
    {
        std::string text = log();
        std::memset(log(), 0, 4096);
        return text;
    }
    static ScriptValue read(uint16_t id)
    {
        ScriptValue v;
        val_init(v);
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
    EXPECT_EQ(cmi_name(1, false), "CMIGetUserID");
    EXPECT_EQ(cmi_name(47, true), "KLAddInteraction");
    EXPECT_EQ(cmi_name(56, false), "CMIGetLastError");
    EXPECT_EQ(cmi_name(57, false), "");
    start(true);
    EXPECT_EQ(val_integer(read(kSvCMIScore)), 87);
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

TEST_F(CourseTest, WithoutAPlexaMessage274UntilSilenced)
{
    start(false);
    EXPECT_EQ(val_integer(read(kSvCMIScore)), 0);
    EXPECT_EQ(boxes().size(), 1u);
    std::vector<plat::ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(plat::script_parse("answer Don't Show Further Errors\n", commands, error)) << error;
    plat::script_start(commands);
    while (plat::script_has_next() && plat::script_run_next(error)) { }
    EXPECT_EQ(text_of(read(kSvCMIUserID)), "");
    EXPECT_EQ(val_integer(read(kSvCMIScore)), 0);
    std::vector<std::string> shown = boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1],
        "message box \"Storvel\" \"Cannot complete CMI operation because the CMI Scripting Plexa "
        "was not found or could not be initialized.\" buttons \"Continue\" \"Don't Show Further "
        "Errors\"");
}

} // namespace
} // namespace pluginhost
