// The tests of ./dev run it with stand-ins for the tools it calls: a scratch folder whose bin/
// goes first on the path, each stand-in a small shell script there.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace devtest {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class StandinTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "devtest_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::create_directory(folder_ / "bin");
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A stand-in named name: body, under "#!/bin/sh" unless it brings its own first line.
    void tool(const char* name, const std::string& body)
    {
        fs::path path = folder_ / "bin" / name;
        std::ofstream(path) << (body.rfind("#!", 0) == 0 ? body : "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all);
    }
    // The shell command's exit status, with FAKE naming the folder and the stand-ins first.
    int run(const std::string& command)
    {
        std::string f = folder_.string();
        int status
            = std::system(("FAKE='" + f + "' PATH='" + f + "/bin':\"$PATH\" " + command).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path folder_;
};

} // namespace devtest
