// ./dev installing packages while another package manager run holds the lock: the script runs
// with stand-ins for apt-get (refusing with apt-get's lock error for a set number of tries),
// dpkg-query (nothing installed), id (root), sleep (counts, returns at once) and cmake (stops
// the script where the build would begin).
#include "tests/dev/standins.h"

#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using devtest::read_text;

const char kAptGet[] = R"sh(#!/bin/sh
echo "$1" >>"$FAKE/calls"
left=$(cat "$FAKE/locked_$1" 2>/dev/null || echo 0)
if [ "$left" -gt 0 ]; then
    echo $((left - 1)) >"$FAKE/locked_$1"
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 15709 (apt-get)" >&2
    echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
    exit 100
fi
if [ -f "$FAKE/fails_$1" ]; then
    cat "$FAKE/fails_$1" >&2
    exit 100
fi
echo "output that is dropped"
)sh";

// The stand-ins' folder and what they record.
class DevPackagesTest : public devtest::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        tool("apt-get", kAptGet);
        tool("dpkg-query", "exit 1\n");
        tool("id", "echo 0\n");
        tool("sleep", "echo \"$1\" >>\"$FAKE/slept\"\n");
        tool("cmake", "echo cmake >>\"$FAKE/calls\"\nexit 3\n");
    }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(folder_ / name) << text;
    }
    // ./dev build with the stand-ins first on the path: its exit status.
    int run_dev(const std::string& environment = "")
    {
        std::string f = folder_.string();
        return run(environment + " bash '" STORVEL_SOURCE_DIR "/dev' build >'" + f + "/out' 2>'" + f
            + "/err'");
    }
    std::string calls() { return read_text(folder_ / "calls"); }
    std::string errors() { return read_text(folder_ / "err"); }
    int slept()
    {
        std::ifstream in(folder_ / "slept");
        int total = 0;
        for (int seconds = 0; in >> seconds;)
            total += seconds;
        return total;
    }
};

TEST_F(DevPackagesTest, AHeldLockIsWaitedForWithinTheLimit)
{
    const struct {
        const char* name;
        int update_locked, install_locked; // tries refused
        const char* environment;
        int status; // 3: the build began
        const char* calls;
        int slept;
        const char* said; // on stderr, besides the installing line
    } kCases[] = {
        { "free", 0, 0, "", 3, "update\ninstall\ncmake\n", 0, "" },
        { "the install waits", 0, 3, "", 3, "update\ninstall\ninstall\ninstall\ninstall\ncmake\n",
            15,
            "./dev: the package lock is held by process 15709 (apt-get); waiting at most 600 s" },
        { "the lists' update waits", 2, 0, "", 3, "update\nupdate\nupdate\ninstall\ncmake\n", 10,
            "process 15709 (apt-get)" },
        { "a long wait says so every half minute", 0, 8, "", 3, nullptr, 40,
            "./dev: still waiting for the package lock (30 of 600 s)" },
        { "held past the limit", 0, 1000, "STORVEL_APT_WAIT=12", 100, nullptr, 12,
            "./dev: the package lock was still held after 12 s (STORVEL_APT_WAIT)" },
        { "no waiting asked", 0, 1000, "STORVEL_APT_WAIT=0", 100, "update\ninstall\n", 0,
            "E: Could not get lock /var/lib/dpkg/lock-frontend" },
        { "a limit that is not a number", 0, 1, "STORVEL_APT_WAIT=soon", 2, "", 0,
            "./dev: STORVEL_APT_WAIT must be a number of seconds, not \"soon\"" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove(folder_ / "calls");
        fs::remove(folder_ / "slept");
        write("locked_update", std::to_string(c.update_locked));
        write("locked_install", std::to_string(c.install_locked));
        EXPECT_EQ(run_dev(c.environment), c.status) << errors();
        if (c.calls) {
            EXPECT_EQ(calls(), c.calls);
        }
        EXPECT_EQ(slept(), c.slept);
        EXPECT_NE(errors().find(c.said), std::string::npos) << errors();
        EXPECT_EQ(read_text(folder_ / "out"), "") << "apt-get's output is dropped";
        if (c.slept == 0) {
            EXPECT_EQ(errors().find("waiting"), std::string::npos) << errors();
        }
    }
}

// Any other refusal stops at once with apt-get's own error and status; warnings of a run that
// succeeds are shown too.
TEST_F(DevPackagesTest, OtherErrorsStopAtOnceAndWarningsShow)
{
    write("fails_install", "E: Unable to locate package nothing-of-the-kind\n");
    EXPECT_EQ(run_dev(), 100);
    EXPECT_EQ(calls(), "update\ninstall\n");
    EXPECT_EQ(slept(), 0);
    EXPECT_NE(errors().find("E: Unable to locate package nothing-of-the-kind"), std::string::npos);
    EXPECT_EQ(errors().find("lock"), std::string::npos) << errors();

    fs::remove(folder_ / "calls");
    fs::remove(folder_ / "fails_install");
    tool("apt-get", "echo \"$1\" >>\"$FAKE/calls\"\necho 'W: a warning' >&2\n");
    EXPECT_EQ(run_dev(), 3);
    EXPECT_EQ(calls(), "update\ninstall\ncmake\n");
    EXPECT_NE(errors().find("W: a warning"), std::string::npos) << errors();
}

} // namespace
