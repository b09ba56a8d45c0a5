// Linked into every fuzz target: before anything of the target runs, the Windows folder (WIN.INI,
// the log, the records' and the plug-ins' files) is a scratch folder of the run's own, so that
// no input reads the user's settings or writes into the user's real folder, whatever it calls.
#include "fuzz/scratch.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

[[maybe_unused]] const bool s_own_windows_folder = [] {
    std::string windows = fuzz_scratch_folder(program_invocation_short_name) + "/Windows";
    return setenv("STORVEL_WINDOWS_DIR", windows.c_str(), 1) == 0;
}();

} // namespace
