// tools/check_layers.sh over a small library in a scratch tree, and over the checkout itself.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct Checked {
    int status;
    std::string said;
};

Checked check_layers(const fs::path& top)
{
    fs::path said = fs::temp_directory_path() / ("layers_said_" + std::to_string(getpid()));
    std::string command = "bash '" STORVEL_SOURCE_DIR "/tools/check_layers.sh' '" + top.string()
        + "' 2>'" + said.string() + "'";
    int status = std::system(command.c_str());
    std::ifstream in(said);
    std::ostringstream text;
    text << in.rdbuf();
    fs::remove(said);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str() };
}

class LayersTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "layerstest_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        top_ = pattern;
        // runtime/lib: low below high, each with a header; high's source includes low's.
        write("runtime/lib/layers", "# lowest first\nlow   # the ground\nhigh  # above it\n");
        write("runtime/lib/low/a.h", "#pragma once\n");
        write("runtime/lib/high/b.h", "#pragma once\n#include \"runtime/lib/low/a.h\"\n");
        write("runtime/lib/high/b.cpp", "#include \"runtime/lib/high/b.h\"\n");
    }
    void TearDown() override { fs::remove_all(top_); }

    void write(const std::string& name, const std::string& text)
    {
        fs::create_directories((top_ / name).parent_path());
        std::ofstream(top_ / name) << text;
    }

    fs::path top_;
};

TEST_F(LayersTest, AnIncludeAgainstTheOrderIsNamed)
{
    const struct {
        const char* name;
        const char* file; // added to the good tree
        const char* text;
        const char* platform_layers; // platform/layers, when the case has one
        int status;
        const char* said;
    } kCases[] = {
        { "the good tree", nullptr, nullptr, nullptr, 0, "" },
        { "an upward include", "runtime/lib/low/c.cpp", "#include \"runtime/lib/high/b.h\"\n",
            nullptr, 1,
            "check_layers: runtime/lib/low/c.cpp includes runtime/lib/high/b.h, which "
            "runtime/lib/layers puts after it" },
        { "a top-level header from a folder", "runtime/lib/low/d.cpp",
            "#include \"runtime/lib/top.h\"\n", nullptr, 1,
            "runtime/lib/low/d.cpp includes runtime/lib/top.h" },
        { "a folder the list leaves out", "runtime/lib/side/e.cpp",
            "#include \"runtime/lib/low/a.h\"\n", nullptr, 1,
            "check_layers: runtime/lib/layers does not list runtime/lib/side" },
        { "an allow no include needs", "runtime/lib/layers",
            "low\nhigh\nallow runtime/lib/low/a.h runtime/lib/high/b.h a reason\n", nullptr, 1,
            "allows runtime/lib/low/a.h runtime/lib/high/b.h, which no include needs" },
        { "the platform library, in order", "platform/window/w.cpp",
            "#include \"platform/kernel/k.h\"\n", "kernel\nwindow\n", 0, "" },
        { "the platform library against it", "platform/kernel/k.cpp",
            "#include \"platform/window/w.h\"\n", "kernel\nwindow\n", 1,
            "platform/kernel/k.cpp includes platform/window/w.h, which platform/layers" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.file)
            write(c.file, c.text);
        if (c.platform_layers)
            write("platform/layers", c.platform_layers);
        Checked got = check_layers(top_);
        EXPECT_EQ(got.status, c.status) << got.said;
        if (*c.said)
            EXPECT_NE(got.said.find(c.said), std::string::npos) << got.said;
        else
            EXPECT_EQ(got.said, "");
        TearDown();
        SetUp();
    }
}

// An allow that an include needs is taken; a file git does not know is read all the same.
TEST_F(LayersTest, AnAllowedIncludeHolds)
{
    write("runtime/lib/low/c.cpp", "#include \"runtime/lib/high/b.h\"\n");
    write(
        "runtime/lib/layers", "low\nhigh\nallow runtime/lib/low/c.cpp runtime/lib/high/b.h why\n");
    Checked got = check_layers(top_);
    EXPECT_EQ(got.status, 0) << got.said;
}

TEST(LayersOfTheTree, EveryLibraryKeepsItsOrder)
{
    Checked got = check_layers(STORVEL_SOURCE_DIR);
    EXPECT_EQ(got.status, 0) << got.said;
}

} // namespace
