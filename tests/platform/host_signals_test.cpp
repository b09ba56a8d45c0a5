/*
 * Tests host_signals, which turns SIGTERM, SIGHUP and SIGINT into a one-time end request and makes
 * the wait's descriptor readable when a signal arrives. The fixture installs the handlers before
 * each test and removes them after, then resets process state. readable polls that descriptor, and
 * zombie_children scans /proc for ended children still uncollected. Together they show that a
 * child's end wakes the wait and is collected without being taken as an end request.
 */
#include "platform/kernel/host_signals.h"
#include "platform/kernel/process.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

using namespace plat;

class HostSignalsTest : public testing::Test {
protected:
    void SetUp() override { host_signals_install(); }
    void TearDown() override
    {
        host_signals_uninstall();
        process_reset();
    }

    // Polls the signals descriptor for up to ms milliseconds, retrying when a handler interrupts
    // the poll with EINTR.
    static bool readable(int ms)
    {
        pollfd wanted { host_signals_descriptor(), POLLIN, 0 };
        int ready = 0;
        do {
            ready = poll(&wanted, 1, ms); // a handler running during the poll ends it early
        } while (ready < 0 && errno == EINTR);
        // One descriptor is polled, so 1 means it is readable and 0 means the time ran out.
        return ready == 1;
    }
};

// The children of this process that ended and were not collected.
int zombie_children()
{
    int zombies = 0;
    // Numeric names under /proc are process ids; everything else is skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        std::ifstream file(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), {});
        // The command name sits in parentheses and may itself contain spaces or ')'. The last ')'
        // therefore marks where the state and parent id begin.
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        // In "123 (sh) Z 456 ...", this reads state Z and parent 456; only zombies whose parent is
        // this process count.
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2
            && parent == getpid() && state == 'Z')
            zombies++;
    }
    return zombies;
}

TEST_F(HostSignalsTest, EachEndSignalIsNotedOnceAndWakesTheWait)
{
    for (int number : { SIGTERM, SIGHUP, SIGINT }) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(host_signals_take());
        raise(number);
        EXPECT_TRUE(readable(0));
        EXPECT_TRUE(host_signals_take());
        EXPECT_FALSE(readable(0)) << "the pipe is emptied";
        EXPECT_FALSE(host_signals_take()) << "told once";
        // Reinstalling gives each signal a fresh start, so the next pass's first take must again
        // be false.
        host_signals_uninstall();
        host_signals_install();
    }
}

// A program that takes too long to close ends at the same signal again.
TEST_F(HostSignalsTest, TheSameSignalAgainEndsTheProgramAtOnce)
{
    // Runs in a forked child. The first SIGINT is only noted, and raising it again once noted must
    // kill the process with SIGINT; reaching _exit(0) fails the expectation.
    EXPECT_EXIT(
        {
            raise(SIGINT);
            if (host_signals_take())
                raise(SIGINT);
            _exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
}

// A started program that ended wakes the wait and is collected: no zombie stays behind.
TEST_F(HostSignalsTest, AStartedProgramIsCollectedAsItEnds)
{
    ProcessHandle process = process_start({ "/bin/sh", "-c", "exit 3" }, "");
    ASSERT_TRUE(process);
    ASSERT_TRUE(process_close(process));
    // Waits up to five seconds for SIGCHLD to make the descriptor readable.
    ASSERT_TRUE(readable(5000)) << "SIGCHLD wakes the wait";
    // A child's end wakes the wait but must not count as a request to end.
    EXPECT_FALSE(host_signals_take()) << "a child's end is no request to end";
    EXPECT_EQ(zombie_children(), 0);
}

} // namespace
