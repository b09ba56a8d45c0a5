// End-to-end: an active edit field on the test stage takes svrun32's keys, characters, the
// clipboard and the input method, scrolls with its own bar, is packed into a stored text at
// the close and shows that stored text again in the next run.
#include "platform/kernel/byte_io.h"
#include "tests/platform/gdi_test_support.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace wintest;

class FieldRun : public testing::Test {
protected:
    ScratchFolder scratch { "svrun32-field" };
    const std::string& folder = scratch.path();
    struct {
        int x = -1, y = -1;
    } origin; // the client area on the screen

    void SetUp() override
    {
        ASSERT_FALSE(folder.empty());
        PieceDescription piece;
        std::string error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(pm_parse("kind PCRS\nicon map \"Top\"\n", folder, piece, error)) << error;
        ASSERT_TRUE(pm_make(piece, bytes, error)) << error;
        std::ofstream(folder + "/piece.v5r", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::filesystem::create_directory(folder + "/windows");
    }
    // The field's log lines, without their prefix.
    std::vector<std::string> run(
        const std::string& stage, const std::string& script, const std::string& code_page = "")
    {
        std::ofstream(folder + "/stage.txt") << stage;
        std::vector<std::string> environment { "STORVEL_TEST_STAGE=" + folder + "/stage.txt",
            "STORVEL_WINDOWS_DIR=" + folder + "/windows" };
        if (!code_page.empty())
            environment.push_back("PLAT_CODEPAGE=" + code_page);
        HeadlessRun result = run_headless(SVRUN32_PATH, folder, "wait 300\n" + script + "quit\n",
            { folder + "/piece.v5r" }, environment);
        EXPECT_EQ(result.exit_code, 0) << result.errors;
        std::vector<std::string> out;
        std::smatch at;
        for (const std::string& event : events_of(result.log))
            if (event.rfind("svrun32 test: field ", 0) == 0)
                out.push_back(event.substr(20));
            else if (std::regex_match(
                         event, at, std::regex("svrun32 test: stage at (-?[0-9]+) (-?[0-9]+)")))
                origin.x = std::stoi(at[1]), origin.y = std::stoi(at[2]);
        return out;
    }
};

std::string twelve_lines()
{
    std::string text;
    for (int i = 1; i <= 12; i++)
        text += (i > 1 ? "\\r" : "") + std::string("line ") + std::to_string(i);
    return text;
}

TEST_F(FieldRun, KeysClipboardAndPagingScrollTheFieldAndItsStoredTextComesBack)
{
    std::string stored = folder + "/field.stx";
    std::vector<std::string> lines = run("size 320 240\nfield 20 20 220 80 visible 60 stored "
            + stored + " \"" + twelve_lines() + "\"\n",
        "key Ctrl+Home\ntype Hi,\nkey Shift+Left\nkey Shift+Left\nkey Ctrl+C\nkey Ctrl+End\nkey "
        "Ctrl+V\n"
        "key Ctrl+Home\nkey PageDown\nshot field.png\n");
    ASSERT_GE(lines.size(), 12u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, std::regex("lines 12 height ([0-9]+) visible 60")))
        << lines[0];
    int height = std::stoi(m[1]);
    EXPECT_GT(height, 120);
    std::string text = twelve_lines();
    auto state = [](const std::string& t, int s, int e, int scroll) {
        return "\"" + t + "\" selection " + std::to_string(s) + " " + std::to_string(e) + " scroll "
            + std::to_string(scroll);
    };
    // \r stands as two characters in the log but one byte in the text.
    int length = int(text.size()) - 11;
    std::vector<std::string> expected {
        state(text, 0, 0, 0), // shown
        state(text, 0, 0, 0), // Ctrl+Home
        state("H" + text, 1, 1, 0), state("Hi" + text, 2, 2, 0), state("Hi," + text, 3, 3, 0),
        state("Hi," + text, 2, 3, 0), state("Hi," + text, 1, 3, 0),
        state("Hi," + text, 1, 3, 0), // Ctrl+C
        state("Hi," + text, length + 3, length + 3, height - 60), // Ctrl+End
        state("Hi," + text + "i,", length + 5, length + 5, height - 60), // Ctrl+V
        state("Hi," + text + "i,", 0, 0, 0), // Ctrl+Home
    };
    ASSERT_EQ(lines.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end() - 1), expected);
    // PageDown moves the caret a page down with the text.
    EXPECT_TRUE(
        std::regex_match(lines.back(), std::regex(".* selection ([1-9][0-9]*) \\1 scroll 60")))
        << lines.back();

    // The bar stands right of the field, 16 pixels wide, from one pixel above it.
    Picture shot;
    ASSERT_TRUE(read_png(folder + "/field.png", shot));
    ASSERT_GE(origin.x, 0);
    uint32_t white = shot.at(origin.x + 300, origin.y + 200);
    for (int y : { 30, 50, 70 }) {
        EXPECT_NE(shot.at(origin.x + 220, origin.y + y), white) << y;
        EXPECT_NE(shot.at(origin.x + 235, origin.y + y), white) << y;
        EXPECT_EQ(shot.at(origin.x + 236, origin.y + y), white) << y;
    }
    // The stored text: version 10, own platform, a bar present and scrolled by 60; the parts add
    // up.
    std::ifstream file(stored, std::ios::binary);
    std::vector<uint8_t> record(
        (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(record.size(), 76u);
    EXPECT_EQ(plat::load_u32le(record.data()), 10u);
    EXPECT_EQ(record[72], 1);
    EXPECT_EQ(plat::load_u16le(record.data() + 52), 1);
    EXPECT_EQ(plat::load_u16le(record.data() + 54), 60);
    size_t parts = 76;
    for (size_t at : { 26, 38, 60, 64, 68 })
        parts += plat::load_u32le(record.data() + at);
    EXPECT_EQ(parts + parts % 2, record.size());

    lines = run("size 320 240\nfield 20 20 220 80 from " + stored + "\n", "");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], state("Hi," + text + "i,", 0, 0, 60));
}

TEST_F(FieldRun, ComposedDoubleByteTextIsTypedAndBackspaceTakesAWholeCharacter)
{
    std::vector<std::string> lines
        = run("size 320 240\nfield 20 20 220 80\n", "compose 한글\nkey Backspace\n", "949");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "\"한\" selection 2 2 scroll 0");
}

} // namespace
