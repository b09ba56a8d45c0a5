// The scratch folders of a fuzz target: made under the system's temporary folder (TMPDIR, else
// /tmp) and removed with all they hold when the process exits, so that a campaign leaves nothing
// behind. A run stopped by a finding (libFuzzer ends it without the exit handlers) keeps its
// folder as the input left it.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fuzzscratch {

inline std::vector<std::string>& made()
{
    static std::vector<std::string> folders;
    return folders;
}

inline void remove_made()
{
    for (const std::string& folder : made()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

} // namespace fuzzscratch

// A new folder NAME_XXXXXX (the X's made unique) in the temporary folder, removed at exit.
inline std::string fuzz_scratch_folder(const char* name)
{
    std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "_XXXXXX";
    if (!mkdtemp(pattern.data()))
        __builtin_trap();
    if (fuzzscratch::made().empty())
        std::atexit(fuzzscratch::remove_made);
    fuzzscratch::made().push_back(pattern);
    return pattern;
}
