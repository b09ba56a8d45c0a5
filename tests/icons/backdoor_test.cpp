// BackDoor's selectors over an open piece with a library and a stage: each row a call and its
// answer, with the effect the row names where there is one.
#include "runtime/base/mem.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/display/backdoor.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/util.h"
#include "tests/display/stage_window.h"
#include "tests/icons/icons_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <variant>
#include <vector>

namespace iconstest {
namespace {

// Counts calls of the sound-stop hook installed in SetUp. Only the "stop the sound" row may raise
// it, and the test expects exactly one.
int s_stops = 0;
void count_stop() { ++s_stops; }

using Arg = std::variant<int32_t, const char*>;

class BackDoorTest : public IconsTest {
protected:
    plat::WindowHandle window;

    void SetUp() override
    {
        IconsTest::SetUp();
        // A 200 by 100 stage. TearDown checks the handle before closing it because a failed ASSERT
        // here returns early.
        window = disptest::open_fresh_stage("BackDoorStage", 200, 100);
        ASSERT_TRUE(window);
        // The library must exist before the piece that names it as T:\lib.v5e opens. The library
        // rows compare against this file's path.
        make_file("lib.v5e", "kind PLIB\nicon map \"Lib\" node 1\n");
        ASSERT_EQ(open_piece_file("kind PCRS\nlibrary \"T:\\\\lib.v5e\"\nicon map \"Top\"\n"), 0);
        util_set_sound_stop(count_stop);
        // Zeroed after the hook is installed, so only this test's calls are counted.
        s_stops = 0;
    }
    void TearDown() override
    {
        util_set_sound_stop(nullptr);
        if (window)
            disptest::close_fresh_stage(window);
        IconsTest::TearDown();
    }
    // BackDoor(selector, args...): the integer, or the text in quotes.
    static std::string call(std::vector<Arg> args)
    {
        // Each Arg becomes an integer or string value. A failed val_set_string fails the test, but
        // the value stays initialised and is freed all the same.
        std::vector<ScriptValue> values(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            val_init(values[i]);
            if (auto* n = std::get_if<int32_t>(&args[i]))
                val_set_integer(*n, values[i]);
            else
                EXPECT_TRUE(val_set_string(values[i], std::get<const char*>(args[i])));
        }
        ScriptValue result;
        val_init(result);
        backdoor_function(int(values.size()), values.data(), result);
        // Integers come back as digits and anything else as text in quotes, so "\"\"" is the empty
        // text.
        std::string answer = val_type(result) == kValInteger ? std::to_string(val_integer(result))
                                                             : "\"" + ArgText(result).str() + "\"";
        val_free(result);
        for (ScriptValue& v : values)
            val_free(v);
        return answer;
    }
};

TEST_F(BackDoorTest, SelectorsAnswerAndAct)
{
    // Plane mode 1 first, so the "planes untouched" row reads 1 before the table sets mode 7,
    // which reads back as 3.
    ASSERT_EQ(screen_set_plane_mode(1), 1);
    const int64_t budget = mem_budget();
    char path[300] = {};
    fspec_get_path(disk("lib.v5e"), path, sizeof path);
    const std::string library = path;
    struct Case {
        const char* name;
        std::vector<Arg> args;
        std::string answer;
    };
    // Rows run in order and share state: the "planes now" and budget rows depend on the rows
    // before them.
    const Case cases[] = {
        { "below the table", { 0 }, "0" },
        { "past the table", { 25 }, "0" },
        { "a plane mode from a text: nothing", { 1, "2" }, "0" },
        { "planes untouched", { 2 }, "1" },
        { "plane mode 7 is taken as 3", { 1, 7 }, "3" },
        { "planes now", { 2 }, "3" },
        { "a budget from a text", { 7, "100" }, std::to_string(budget + 100) },
        { "the budget stays positive", { 7, -2000000000 }, "1" },
        { "the budget without an argument", { 7 }, "0" },
        { "bitmap cache without an integer", { 6, "4" }, "-1" },
        { "bitmap cache off", { 6, 0 }, "0" },
        { "bitmap cache made", { 6, 8 }, "1" },
        { "empty", { 8 }, "\"\"" },
        { "one", { 16 }, "1" },
        { "plug-in event senders: none", { 12, 0 }, "0" },
        { "no sender to name", { 12, 1, 0, 5 }, "\"\"" },
        { "plug-in list without the host", { 13 }, "\"\"" },
        { "library 1's path", { 18, 1 }, "\"" + library + "\"" },
        { "a library number in a text", { 18, "1" }, "\"" + library + "\"" },
        { "no library 2", { 18, 2 }, "\"\"" },
        { "no library argument", { 18 }, "\"\"" },
        { "slot 0 is none", { 22, 0 }, "0" },
        { "slot 26 is none", { 22, 26 }, "0" },
        { "stop the sound", { 10 }, "\"\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.args), c.answer);
    }
    EXPECT_EQ(s_stops, 1);
    // The piece's own slot is not one of the slots 0 and 26 the table found empty, and it answers
    // a positive number.
    EXPECT_GT(std::stoi(call({ 22, piece_slot() })), 0);
    EXPECT_EQ(mem_budget(), 1);
    mem_budget_add(budget - 1);
}

} // namespace
} // namespace iconstest
