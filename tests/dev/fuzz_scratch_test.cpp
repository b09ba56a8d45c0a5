// The fuzz targets' scratch folders (fuzz/scratch.h): each run of a target is a process of its
// own, so each case makes its folders in a child process under a TMPDIR of the test's, lets the
// child end as a run ends, and looks at what is left.
#include "fuzz/scratch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// How a child ends: as libFuzzer ends a run that found nothing (exit), or one stopped by a
// finding (_exit, no exit handlers).
enum class End { kExit, kFinding };

// In a child with TMPDIR set to temp: makes `count` scratch folders named `name`, with a file
// and a folder inside each, then ends as asked. The folders made, as the child wrote them.
std::vector<std::string> run_child(const fs::path& temp, const char* name, int count, End end)
{
    fs::path list = temp.parent_path() / "made.txt";
    fs::remove(list);
    std::fflush(nullptr); // the child's exit must not write the parent's output again
    pid_t child = fork();
    if (child == 0) {
        setenv("TMPDIR", temp.c_str(), 1);
        std::ofstream made(list);
        for (int i = 0; i < count; i++) {
            std::string folder = fuzz_scratch_folder(name);
            fs::create_directory(folder + "/inner");
            std::ofstream(folder + "/inner/m.mp4") << "bytes";
            made << folder << '\n';
        }
        made.close();
        if (end == End::kExit)
            std::exit(0);
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> folders;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);)
        folders.push_back(line);
    return folders;
}

TEST(FuzzScratchTest, FoldersGoWhenARunEndsAndStayWhenAFindingStopsIt)
{
    std::string pattern = (fs::temp_directory_path() / "scratchtest_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path top = pattern;
    const struct {
        const char* name;
        int count;
        End end;
        bool kept;
    } kCases[] = {
        { "fuzz_moviefile", 1, End::kExit, false },
        { "fuzz_piece", 3, End::kExit, false },
        { "fuzz_records", 2, End::kFinding, true },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const fs::path temp = top / c.name;
        fs::create_directory(temp);
        std::vector<std::string> made = run_child(temp, c.name, c.count, c.end);
        ASSERT_EQ(made.size(), size_t(c.count));
        for (const std::string& folder : made) {
            // Under TMPDIR, named NAME_ and six letters of its own.
            EXPECT_EQ(fs::path(folder).parent_path(), temp);
            EXPECT_EQ(fs::path(folder).filename().string().size(), strlen(c.name) + 7) << folder;
            EXPECT_EQ(fs::path(folder).filename().string().rfind(std::string(c.name) + "_", 0), 0u);
        }
        EXPECT_EQ(size_t(std::distance(fs::directory_iterator(temp), fs::directory_iterator())),
            c.kept ? made.size() : 0u);
        if (c.kept) {
            EXPECT_TRUE(fs::exists(made[0] + "/inner/m.mp4")); // as the input left it
        }
    }
    fs::remove_all(top);
}

} // namespace
