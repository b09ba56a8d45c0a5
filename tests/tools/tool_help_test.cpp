// Every build-time tool the README lists answers --help and -h with its usage on standard output
// and status 0, and an unknown option with its usage on standard error and status 2.
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads a whole file as bytes; a missing file gives an empty string.
std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The tools the README's layout names in its tools/ row, in order.
std::vector<std::string> readme_tools()
{
    std::istringstream lines(read_text(STORVEL_SOURCE_DIR "/README.md"));
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        // Only rows that begin exactly with "| `tools/` |" are used.
        if (line.rfind("| `tools/` |", 0) != 0)
            continue;
        // Drops the first cell, then cuts at the first '(' so names quoted in a parenthetical
        // remark are not taken.
        std::string row = line.substr(line.find('|', 1) + 1);
        row = row.substr(0, row.find('('));
        // Each pair of backticks gives one name; after a name, the search resumes past its closing
        // backtick.
        for (size_t at = row.find('`'); at != std::string::npos; at = row.find('`', at + 1)) {
            size_t end = row.find('`', at + 1);
            names.push_back(row.substr(at + 1, end - at - 1));
            at = end;
        }
    }
    return names;
}

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

Ran run(const std::string& program, const std::string& argument)
{
    // mkdtemp fills in the X's in place, so the name must be a writable array; if it fails, the
    // result keeps status -1 and empty output.
    char folder[] = "/tmp/tool-help-XXXXXX";
    Ran ran;
    if (!mkdtemp(folder))
        return ran;
    std::string out = std::string(folder) + "/out", err = std::string(folder) + "/err";
    // The command runs through the shell with each stream sent to its own file, so standard output
    // and standard error can be checked apart.
    int status = std::system((program + " " + argument + " >" + out + " 2>" + err).c_str());
    // A tool that did not exit normally, for instance one killed by a signal, counts as status -1.
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.out = read_text(out);
    ran.err = read_text(err);
    unlink(out.c_str());
    unlink(err.c_str());
    rmdir(folder);
    return ran;
}

TEST(ToolHelp, HelpGoesToStandardOutputAndAWrongOptionToStandardError)
{
    std::vector<std::string> tools = readme_tools();
    // If the README row changes shape, this count stops the test before it quietly checks fewer
    // tools.
    ASSERT_EQ(tools.size(), 10u) << "the README's tools/ row";
    for (const std::string& tool : tools) {
        SCOPED_TRACE(tool);
        // Each tool is expected at tools/<name>/<name> under the build folder.
        const std::string program = STORVEL_BINARY_DIR "/tools/" + tool + "/" + tool;
        for (const char* help : { "--help", "-h" }) {
            SCOPED_TRACE(help);
            Ran ran = run(program, help);
            EXPECT_EQ(ran.status, 0);
            // rfind at position 0 checks that the output starts with "usage: " followed by the
            // tool's name.
            EXPECT_EQ(ran.out.rfind("usage: " + tool, 0), 0u) << ran.out;
            EXPECT_EQ(ran.err, "");
        }
        Ran wrong = run(program, "--no-such-option");
        EXPECT_EQ(wrong.status, 2);
        EXPECT_EQ(wrong.out, "");
        // For a wrong option the usage may appear anywhere in standard error, for instance after
        // an error message.
        EXPECT_NE(wrong.err.find("usage: " + tool), std::string::npos) << wrong.err;
    }
}

} // namespace
