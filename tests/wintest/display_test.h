// The fixture of the end-to-end tests on a real display: the suite's own X server, a scratch
// folder, the tools that drive and photograph the screen, and the program's log.
#pragma once
#include "tests/wintest/display_support.h"

#include <gtest/gtest.h>

namespace wintest {

// A test on the suite's X server, in a scratch folder of its own; skipped without Xvfb.
class DisplayTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_display = new Display;
        if (!s_display->start(s_why)) {
            delete s_display;
            s_display = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        if (s_display)
            s_display->stop();
        delete s_display;
        s_display = nullptr;
    }

    void SetUp() override
    {
        if (!s_display)
            GTEST_SKIP() << "no X server for the display test: " << s_why;
        char pattern[] = "/tmp/wintest-display-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        if (!folder.empty())
            std::system(("rm -rf '" + folder + "'").c_str());
    }

    std::vector<std::string> display_env(const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> settings { "DISPLAY=" + s_display->name,
            "DBUS_SESSION_BUS_ADDRESS=disabled:" };
        settings.insert(settings.end(), more.begin(), more.end());
        return environment_with(settings);
    }

    // xdotool or import with the test's display; true when it ran and succeeded.
    bool tool(const std::vector<std::string>& argv)
    {
        pid_t pid = spawn(argv, display_env(), folder + "/tools.txt");
        return pid > 0 && wait_for_exit(pid) == 0;
    }

    bool log_has(const std::string& text) const
    {
        return read_text(folder + "/run.log").find(text) != std::string::npos;
    }

    bool wait_for_log(const std::string& text) const
    {
        auto deadline = Clock::now() + kPatience;
        while (!log_has(text)) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Photographs the screen until the pixel has the colour (the program paints after it logs).
    bool capture_when(int x, int y, uint32_t color, Picture& shot)
    {
        auto deadline = Clock::now() + kPatience;
        std::string path = folder + "/screen.png";
        do {
            if (tool({ "import", "-window", "root", path }) && read_png(path, shot)
                && shot.width > x && shot.height > y && shot.at(x, y) == color)
                return true;
        } while (Clock::now() < deadline);
        return false;
    }

    static long cpu_ticks(pid_t pid) { return process_cpu_ticks(pid); }

    std::string folder;
    static inline Display* s_display = nullptr;
    static inline std::string s_why;
};

} // namespace wintest
