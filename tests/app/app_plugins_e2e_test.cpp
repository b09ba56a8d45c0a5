// End to end: svrun32 copied into a folder with VOZOVA beside it, playing the demo headless with
// the plugins trace: the plug-in system starts and stops with the program, its cache goes to the
// Windows folder, and the second run takes the registrations from it.
#include "tests/wintest/wintest_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace wintest;

const std::string kInterrogate
    = "plugins interrogate \"counter.p32\" {C0C0C002-0001-0001-C0C1-C2C3C4C5C6C7}";
const std::string kTerminate
    = "plugins terminate \"counter.p32\" {C0C0C003-0001-0001-C0C1-C2C3C4C5C6C7}";

class PluginsRun : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(folder + "/bin/VOZOVA");
        fs::create_directories(folder + "/windows");
        fs::copy_file(SVRUN32_PATH, program());
        for (const char* plugin : { "basic.p32", "counter.p32" })
            put(plugin, plugin);
        std::ofstream(folder + "/bin/VOZOVA/broken.p32") << "not a library\n";
    }
    std::string program() const { return folder + "/bin/svrun32"; }
    void put(const char* plugin, const std::string& place)
    {
        fs::path to = fs::path(folder + "/bin/VOZOVA") / place;
        fs::create_directories(to.parent_path());
        fs::copy_file(fs::path(QOV_TEST_PLUGINS) / plugin, to);
    }
    std::vector<std::string> play(const std::string& answers = "", const std::string& more_env = "")
    {
        std::vector<std::string> env { "STORVEL_WINDOWS_DIR=" + folder + "/windows",
            "STORVEL_TRACE=plugins" };
        if (!more_env.empty())
            env.push_back(more_env);
        HeadlessRun run = run_headless(program(), folder,
            answers + "wait 1000\nkey Ctrl+Q\nwait 100\n", { DEMO_PIECE_PATH }, env);
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        return events_of(run.log);
    }
    static int count(const std::vector<std::string>& events, const std::string& line)
    {
        return int(std::count(events.begin(), events.end(), line));
    }
    static int index(const std::vector<std::string>& events, const std::string& line)
    {
        auto at = std::find(events.begin(), events.end(), line);
        return at == events.end() ? -1 : int(at - events.begin());
    }
    static int boxes(const std::vector<std::string>& events)
    {
        return int(std::count_if(events.begin(), events.end(),
            [](const std::string& e) { return e.rfind("message box \"", 0) == 0; }));
    }

    ScratchFolder scratch { "svrun32-plugins" };
    const std::string& folder = scratch.path();
};

TEST_F(PluginsRun, StartAndStopWithTheProgramAndTheCacheOnTheSecondRun)
{
    std::vector<std::string> first = play();
    EXPECT_EQ(count(first, "plugins classes \"\" 51 library"), 1);
    EXPECT_EQ(count(first, "plugins loaded \"basic.p32\""), 1);
    EXPECT_EQ(count(first, "plugins refused \"broken.p32\" 0x80040009"), 1);
    EXPECT_EQ(count(first, kInterrogate), 1);
    EXPECT_EQ(boxes(first), 0);
    int started = index(first, "plugins start 0x00000000");
    int quit = index(first, "key down Ctrl+Q");
    int terminated = index(first, kTerminate);
    int written = -1;
    for (int i = 0; i < int(first.size()); i++)
        if (first[i].rfind("plugins cache written \"", 0) == 0
            && first[i].find("Run32V50.mch\" files 3") != std::string::npos)
            written = i;
    int stopped = index(first, "plugins stop");
    EXPECT_GE(started, 0);
    EXPECT_LT(started, terminated);
    EXPECT_EQ(count(first, kTerminate), 1);
    EXPECT_LT(terminated, written);
    EXPECT_LT(written, stopped);
    if (quit >= 0) {
        EXPECT_LT(quit, terminated);
    }
    EXPECT_TRUE(fs::exists(folder + "/windows/Run32V50.mch"));

    std::vector<std::string> second = play();
    EXPECT_EQ(count(second, "plugins classes \"basic.p32\" 6 cache"), 1);
    EXPECT_EQ(count(second, "plugins loaded \"basic.p32\""), 0);
    EXPECT_EQ(count(second, kInterrogate), 1);
    EXPECT_EQ(count(second, kTerminate), 1);
}

TEST_F(PluginsRun, ACopyInASubFolderShowsTheDuplicateMessageOnce)
{
    put("basic.p32", "sub/basic.p32");
    std::vector<std::string> events = play("answer Continue\n");
    EXPECT_EQ(boxes(events), 1);
    EXPECT_EQ(count(events, "message box closed \"Continue\""), 1);
    EXPECT_EQ(count(events, "plugins start 0x00000000"), 1);
    EXPECT_EQ(
        count(events,
            std::string("piece opened \"") + DEMO_PIECE_PATH + "\" title \"Shapes and Words\""),
        1); // start-up went on
}

TEST_F(PluginsRun, AProbeReachesTheValueAndStreamServices)
{
    put("probe.p32", "probe.p32");
    const std::string out = folder + "/probe.txt";
    std::vector<std::string> events = play("", "QOV_PROBE_OUT=" + out);
    EXPECT_EQ(count(events, "plugins start 0x00000000"), 1);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text,
        "integer 42 type 1\n"
        "float -2.7 type 6 integer -2\n"
        "cut \"abcdef\" 4 \"abc\"\n"
        "wrong-reader \"abc\" integer 0 0x800407D9\n"
        "convert 42 3 \"42\"\n"
        "convert 42 9 0x80040001\n"
        "symbol \"probe\" \"probe\"\n"
        "point h 10 v 20 type 8 back h 10 v 20\n"
        "rect 1 2 3 4 type 9 back 1 2 3 4\n"
        "memory growable wrote 3000 detach 3000\n"
        "memory fixed wrote 100 of 150 0x80040058\n"
        "memory read 4 of 10 0x80040054\n"
        "memory position -1 0x80040056\n");
    // Without the variable the probe writes nothing.
    fs::remove(out);
    play();
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
