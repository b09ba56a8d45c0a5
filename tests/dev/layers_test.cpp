// tools/check_layers.sh over a small library in a scratch tree, and over the checkout itself.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One file to add to the scratch tree: its path from the tree's top and its whole text.
struct File {
    const char* name;
    const char* text;
};

// What one run of the script gave: its exit status, or -1 when it did not exit normally, and all
// it wrote on standard error.
struct Checked {
    int status;
    std::string said;
};

// Runs tools/check_layers.sh over top with standard error sent to a file named by this process's
// id, then reads that file and removes it. Standard output is not captured.
Checked check_layers(const fs::path& top)
{
    fs::path said = fs::temp_directory_path() / ("layers_said_" + std::to_string(getpid()));
    std::string command = "bash '" STORVEL_SOURCE_DIR "/tools/check_layers.sh' '" + top.string()
        + "' 2>'" + said.string() + "'";
    // std::system returns a wait status rather than the script's own code, so it is unpacked
    // below.
    int status = std::system(command.c_str());
    std::ifstream in(said);
    std::ostringstream text;
    text << in.rdbuf();
    fs::remove(said);
    // A script ended by a signal gives -1, which no case expects, so such a run fails every status
    // check.
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str() };
}

// Each test starts from a fresh mkdtemp tree holding a two-layer library that passes the check.
// Cases then add files to it or overwrite files in it.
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
    // EachFaultIsNamed also calls this by hand between its cases.
    void TearDown() override { fs::remove_all(top_); }

    // Parent folders are made first, so a case can add a file under a folder the good tree lacks,
    // such as side/ or platform/. An existing file is truncated and rewritten.
    void write(const std::string& name, const std::string& text)
    {
        fs::create_directories((top_ / name).parent_path());
        std::ofstream(top_ / name) << text;
    }

    fs::path top_;
};

// Cycles are named in the layers file under a "# Cycles that remain:" line, as "# - members:
// reason". The "a named cycle" case writes "high/c, high/b" and still passes, although stderr
// prints that cycle as high/b high/c.
TEST_F(LayersTest, EachFaultIsNamed)
{
    // high/c.h builds on b.h, and b's source reads c.h: b and c reach each other.
    const File kCycle[] = {
        { "runtime/lib/high/c.h", "#pragma once\n#include \"runtime/lib/high/b.h\"\n" },
        { "runtime/lib/high/b.cpp",
            "#include \"runtime/lib/high/b.h\"\n#include \"runtime/lib/high/c.h\"\n" },
    };
    const struct {
        const char* name;
        // Written in this order, so a later entry replaces an earlier one with the same path. For
        // example, kCycle[1] rewrites the good tree's b.cpp.
        std::vector<File> files; // added to the good tree, in order
        int status;
        // A part of standard error to find. An empty string means standard error must be empty.
        const char* said;
    } kCases[] = {
        { "the good tree", {}, 0, "" },
        { "an upward include",
            { { "runtime/lib/low/c.cpp", "#include \"runtime/lib/high/b.h\"\n" } }, 1,
            "check_layers: runtime/lib/low/c.cpp includes runtime/lib/high/b.h, which "
            "runtime/lib/layers puts after it" },
        { "a top-level header from a folder",
            { { "runtime/lib/low/d.cpp", "#include \"runtime/lib/top.h\"\n" } }, 1,
            "runtime/lib/low/d.cpp includes runtime/lib/top.h" },
        { "a folder the list leaves out",
            { { "runtime/lib/side/e.cpp", "#include \"runtime/lib/low/a.h\"\n" } }, 1,
            "check_layers: runtime/lib/layers does not list runtime/lib/side" },
        { "an allow no include needs",
            { { "runtime/lib/layers",
                "low\nhigh\nallow runtime/lib/low/a.h runtime/lib/high/b.h a reason\n" } },
            1, "allows runtime/lib/low/a.h runtime/lib/high/b.h, which no include needs" },
        { "the platform library, in order",
            { { "platform/layers", "kernel\nwindow\n" },
                { "platform/window/w.cpp", "#include \"platform/kernel/k.h\"\n" } },
            0, "" },
        { "the platform library against it",
            { { "platform/layers", "kernel\nwindow\n" },
                { "platform/kernel/k.cpp", "#include \"platform/window/w.h\"\n" } },
            1, "platform/kernel/k.cpp includes platform/window/w.h, which platform/layers" },
        { "a tool's library against it",
            { { "tools/tool/layers", "kernel\nwindow\n" },
                { "tools/tool/kernel/k.cpp", "#include \"tools/tool/window/w.h\"\n" } },
            1, "tools/tool/kernel/k.cpp includes tools/tool/window/w.h, which tools/tool/layers" },
        { "the tutor's library against it",
            { { "typing/layers", "data\nscreens\n" },
                { "typing/data/d.cpp", "#include \"typing/screens/s.h\"\n" } },
            1, "typing/data/d.cpp includes typing/screens/s.h, which typing/layers" },
        { "a cycle the file does not name", { kCycle[0], kCycle[1] }, 1,
            "check_layers: runtime/lib/layers does not name the cycle high/b high/c\n" },
        { "a named cycle",
            { kCycle[0], kCycle[1],
                { "runtime/lib/layers",
                    "low\nhigh\n# Cycles that remain:\n# - high/c, high/b: c builds on b\n" } },
            0, "" },
        { "a named cycle without its reason",
            { kCycle[0], kCycle[1],
                { "runtime/lib/layers",
                    "low\nhigh\n# Cycles that remain:\n# - high/b high/c:\n" } },
            1,
            "check_layers: runtime/lib/layers names the cycle high/b high/c without a reason\n" },
        { "a named cycle that is gone",
            { { "runtime/lib/high/c.h", "#pragma once\n" }, kCycle[1],
                { "runtime/lib/layers",
                    "low\nhigh\n# Cycles that remain:\n# - high/b high/c: c builds on b\n" } },
            1,
            "check_layers: runtime/lib/layers names the cycle high/b high/c, which the includes "
            "do not make\n" },
        { "a named cycle grown by a module",
            { kCycle[0], kCycle[1],
                { "runtime/lib/high/d.h", "#pragma once\n#include \"runtime/lib/high/c.h\"\n" },
                { "runtime/lib/high/b.h", "#pragma once\n#include \"runtime/lib/high/d.h\"\n" },
                { "runtime/lib/layers",
                    "low\nhigh\n# Cycles that remain:\n# - high/b high/c: c builds on b\n" } },
            1, "does not name the cycle high/b high/c high/d\n" },
        { "a cycle between folders, allowed up",
            { kCycle[0], { "runtime/lib/low/a.cpp", "#include \"runtime/lib/high/c.h\"\n" },
                { "runtime/lib/layers",
                    "low\nhigh\nallow runtime/lib/low/a.cpp runtime/lib/high/c.h a reason\n" } },
            1, "does not name the cycle high/b high/c low/a\n" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        for (const File& file : c.files)
            write(file.name, file.text);
        Checked got = check_layers(top_);
        EXPECT_EQ(got.status, c.status) << got.said;
        // *c.said is false only for "": then the script must print nothing at all.
        if (*c.said)
            EXPECT_NE(got.said.find(c.said), std::string::npos) << got.said;
        else
            EXPECT_EQ(got.said, "");
        // Rebuilds the good tree so no file from this case, such as side/e.cpp, reaches the next
        // one. The framework's own TearDown still removes the last tree.
        TearDown();
        SetUp();
    }
}

// An allow that an include needs is taken; a file git does not know is read all the same.
TEST_F(LayersTest, AnAllowedIncludeHolds)
{
    // An upward include from low into high, as in "an upward include", which the allow line below
    // lets through by naming that exact pair with a reason.
    write("runtime/lib/low/c.cpp", "#include \"runtime/lib/high/b.h\"\n");
    write(
        "runtime/lib/layers", "low\nhigh\nallow runtime/lib/low/c.cpp runtime/lib/high/b.h why\n");
    Checked got = check_layers(top_);
    EXPECT_EQ(got.status, 0) << got.said;
}

// Runs the same check over the real checkout, so its layers files must match the includes there.
TEST(LayersOfTheTree, EveryLibraryKeepsItsOrder)
{
    Checked got = check_layers(STORVEL_SOURCE_DIR);
    EXPECT_EQ(got.status, 0) << got.said;
}

// The check reads only libraries that have a layers file: one without it could grow a cycle
// unseen.
TEST(LayersOfTheTree, EveryRuntimeLibraryHasALayersFile)
{
    // Counting the libraries makes an empty runtime folder fail, where the loop alone would pass
    // with nothing checked.
    int libraries = 0;
    for (const fs::directory_entry& lib :
        fs::directory_iterator(fs::path(STORVEL_SOURCE_DIR) / "runtime")) {
        // Plain files directly under runtime/ are not libraries and need no layers file.
        if (!lib.is_directory())
            continue;
        libraries++;
        EXPECT_TRUE(fs::exists(lib.path() / "layers")) << lib.path();
    }
    EXPECT_GT(libraries, 0);
}

} // namespace
