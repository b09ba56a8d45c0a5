// Where a benchmark writes its files (pieces, libraries, pictures, records): a folder of the
// run's own under the temporary folder ($TMPDIR, else /tmp), named so that no other run takes
// it, and removed with all it holds when its owner ends, a run that gives up half-way too (one
// killed by a signal leaves it). Two runs at once never share a file.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// A folder made as PARENT/PREFIX_XXXXXX: its path, or "" when it cannot be made.
inline std::string bench_make_folder(const std::filesystem::path& parent, const std::string& prefix)
{
    std::string pattern = (parent / (prefix + "_XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

class BenchFolder {
public:
    explicit BenchFolder(const std::string& prefix)
    {
        std::error_code failed;
        std::filesystem::path temporary = std::filesystem::temp_directory_path(failed);
        path_ = bench_make_folder(failed ? std::filesystem::path("/tmp") : temporary, prefix);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    ~BenchFolder() { remove(); }

    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Removes the folder now, for an owner whose files must go before the program ends.
    void remove()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
        path_.clear();
    }

private:
    std::string path_;
};

// The run's folder: made at its first use, removed when the program ends.
inline const BenchFolder& bench_folder()
{
    static BenchFolder folder("storvel_bench");
    return folder;
}

// A new folder inside the run's, PREFIX_XXXXXX: its path, or "" when it cannot be made. It
// goes with the run's folder unless removed earlier.
inline std::string bench_subfolder(const std::string& prefix)
{
    return bench_folder().made() ? bench_make_folder(bench_folder().path(), prefix) : "";
}
