/*
 * Tests how serial port numbers map to device paths and how a probe reports a port. SetUp makes a
 * fresh directory under /tmp and points PLAT_SERIAL at a "ttyS%d" pattern in it; TearDown unsets
 * the variable and removes the directory. The files the tests create there stand for ports: one
 * missing, one present, and one held with flock by another descriptor.
 */
#include "platform/kernel/error.h"
#include "platform/kernel/serial.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

class SerialTest : public ::testing::Test {
protected:
    std::string folder;
    void SetUp() override
    {
        char pattern[] = "/tmp/plat-serial-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        ::setenv("PLAT_SERIAL", (folder + "/ttyS%d").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("PLAT_SERIAL");
        std::filesystem::remove_all(folder);
    }
};

TEST_F(SerialTest, PortsMapToThePatternWithTheDigitLessOne)
{
    // Port n fills the pattern with n - 1; only ports 1 to 4 map, and 0 and 5 give an empty path.
    EXPECT_EQ(plat::serial_port_path(1), folder + "/ttyS0");
    EXPECT_EQ(plat::serial_port_path(4), folder + "/ttyS3");
    EXPECT_EQ(plat::serial_port_path(0), "");
    EXPECT_EQ(plat::serial_port_path(5), "");
    // A second directive or a stray percent is no format for the host's printf.
    ::setenv("PLAT_SERIAL", "/x/%d%s%d%", 1);
    // Only the first %d is filled in, with 1 for port 2; the rest of the text is kept as written.
    EXPECT_EQ(plat::serial_port_path(2), "/x/1%s%d%");
    ::unsetenv("PLAT_SERIAL");
    // With PLAT_SERIAL unset, paths come from /dev/ttyS%d.
    EXPECT_EQ(plat::serial_port_path(3), "/dev/ttyS2");
}

TEST_F(SerialTest, ProbeTellsFreeBusyAndMissing)
{
    std::ofstream(folder + "/ttyS0").put('x');
    std::ofstream(folder + "/ttyS1").put('x');
    int holder = ::open((folder + "/ttyS1").c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    // LOCK_NB makes the test fail, not hang, if the lock cannot be taken.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(plat::serial_probe(1), plat::ERROR_SUCCESS);
    // An exclusive lock held through another descriptor reads as busy.
    EXPECT_EQ(plat::serial_probe(2), plat::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(plat::serial_probe(3), plat::ERROR_FILE_NOT_FOUND);
    // Port 9 has no path, so it is reported like a missing file.
    EXPECT_EQ(plat::serial_probe(9), plat::ERROR_FILE_NOT_FOUND);
    ::close(holder);
    EXPECT_EQ(plat::serial_probe(2), plat::ERROR_SUCCESS);
    // The probe leaves no lock behind: a second probe finds the port free again.
    EXPECT_EQ(plat::serial_probe(1), plat::ERROR_SUCCESS);
}

} // namespace
