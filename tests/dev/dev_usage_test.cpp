// ./dev's usage: asked for, it goes to standard output with status 0, so that `./dev --help | less`
// shows it; a command ./dev does not know (or none) prints it on standard error with status 2.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DevUsage, HelpGoesToStandardOutputAndAWrongCommandFails)
{
    const struct {
        const char* arguments;
        int status;
        bool on_stdout; // else on stderr
    } kCases[] = {
        { "--help", 0, true },
        { "-h", 0, true },
        { "help", 0, true },
        { "", 2, false },
        { "bogus", 2, false },
        { "--bogus", 2, false },
    };
    std::string pattern = (fs::temp_directory_path() / "devusage_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fs::path folder = pattern;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.arguments);
        std::string command = "bash '" STORVEL_SOURCE_DIR "/dev' " + std::string(c.arguments)
            + " >'" + (folder / "out").string() + "' 2>'" + (folder / "err").string() + "'";
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        std::string out = read_text(folder / "out");
        std::string err = read_text(folder / "err");
        const std::string& usage = c.on_stdout ? out : err;
        const std::string& other = c.on_stdout ? err : out;
        EXPECT_EQ(usage.rfind("usage: ./dev COMMAND\n", 0), 0u) << usage;
        EXPECT_NE(usage.find("\n  build "), std::string::npos) << usage;
        EXPECT_EQ(other, "");
    }
    fs::remove_all(folder);
}

} // namespace
