// Starting OLE on a system without it: nothing to do without a piece or for a piece whose node
// table names no OLE objects; otherwise message 203 names the support library, Browse asks
// for another file (which fails in turn and is named by the next message), and Continue
// Without OLE or a cancelled dialog ends the try.
#include "runtime/files/fspec_func.h"
#include "runtime/pieces/file_ask.h"
#include "runtime/plugins/ole/ole.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <string>
#include <vector>

namespace pluginhost {
namespace {

// What the file dialog was asked, and what it answers: a file, or Cancel when empty.
struct Asked {
    int title_index = 0, filter_index = 0, folder_index = 0;
    std::string text;
};
std::vector<Asked> g_asked;
std::string g_choose;

int fake_ask(FileDialogSpec& dialog, const char* text)
{
    g_asked.push_back(
        { dialog.title_index, dialog.filter_index, dialog.folder_index, text ? text : "" });
    if (g_choose.empty())
        return 0;
    return fspec_from_path(g_choose.c_str(), &dialog.result) == 0 && dialog.result ? 1 : 0;
}

struct OleStartTest : VozovaFixture {
    void SetUp() override
    {
        VozovaFixture::SetUp();
        g_asked.clear();
        static const FileAskHooks kAsk = { fake_ask, nullptr };
        file_ask_set_hooks(&kAsk);
    }
    void TearDown() override
    {
        file_ask_set_hooks(nullptr);
        VozovaFixture::TearDown();
    }
    void script(const std::string& source)
    {
        std::vector<plat::ScriptCommand> commands;
        std::string error;
        ASSERT_TRUE(plat::script_parse(source, commands, error)) << error;
        plat::script_start(commands);
        while (plat::script_has_next() && plat::script_run_next(error)) { }
    }
    std::vector<std::string> boxes() { return lines("message box \""); }
};

TEST_F(OleStartTest, WithoutAPieceOrItsOleRecordNothingShows)
{
    EXPECT_EQ(ole_start(), 1); // start-up, no current file
    ASSERT_EQ(open_piece_file("kind PCRS\nicon map \"Top\" {\n}\n"), 0);
    EXPECT_EQ(ole_start(), 1);
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(g_asked.empty());
}

TEST_F(OleStartTest, Message203UntilTheLearnerGivesUp)
{
    ASSERT_EQ(open_piece_file("kind PCRS\ndir 1 5\nicon map \"Top\" {\n}\n"), 0);
    struct Case {
        const char* name;
        std::string answers;
        std::string choose;
        size_t boxes, asked;
    } cases[] = {
        { "continue", "answer Continue Without OLE\n", "", 1, 0 },
        { "browse, cancel", "answer Browse\n", "", 1, 1 },
        { "browse, a file, continue", "answer Browse\nanswer Continue Without OLE\n",
            "T:\\fake.dll", 2, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = boxes().size();
        g_asked.clear();
        g_choose = c.choose;
        script(c.answers);
        EXPECT_EQ(ole_start(), 0);
        std::vector<std::string> shown = boxes();
        ASSERT_EQ(shown.size() - before, c.boxes) << lines("").back();
        EXPECT_NE(shown[before].find("V5WOLE32.DLL"), std::string::npos) << shown[before];
        EXPECT_EQ(
            shown[before].rfind("message box \"Storvel\" \"Cannot load a DLL needed for OLE: ", 0),
            0u)
            << shown[before];
        ASSERT_EQ(g_asked.size(), c.asked) << testing::PrintToString(lines(""));
        if (c.asked) {
            EXPECT_EQ(g_asked[0].title_index, 25); // "Where is %s?"
            EXPECT_EQ(g_asked[0].filter_index, 27); // "DLLs|*.dll|All files|*.*|"
            EXPECT_EQ(g_asked[0].folder_index, 11); // the program's folder
            EXPECT_EQ(g_asked[0].text, "V5WOLE32.DLL");
        }
        if (c.boxes > 1) {
            EXPECT_NE(shown[before + 1].find("fake.dll"), std::string::npos) << shown[before + 1];
        }
        EXPECT_EQ(ole_available(), 0);
    }
    g_choose.clear();
}

} // namespace
} // namespace pluginhost
