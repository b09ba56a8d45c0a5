// Any bytes as a stack file: loaded and peeked without a crash; a stack that loads pops to
// empty, each pop one count lower, and a push and a save write back what the reader takes.
#include "fuzz/scratch.h"
#include "platform/kernel/path.h"
#include "runtime/engine/jumps/jump_stack.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/pieces/fileref.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The scratch folder is mapped as drive T once, and the host-side writes go into it.
std::string s_folder;

void write_host(const uint8_t* data, size_t size)
{
    // The file is truncated, so no bytes from an earlier input stay behind.
    std::ofstream(s_folder + "/RESUME.VP0", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

FileSpec* spec_of(const char* path)
{
    FileSpec* file = nullptr;
    // A path that fails to resolve traps rather than returning null.
    check(fspec_from_path(path, &file) == 0);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs once per process: the drive mapping, file references, spec manager and file layer are
    // set up, and file_term is registered for exit.
    static const int ready = [] {
        s_folder = fuzz_scratch_folder("fuzz_jumpstack");
        plat::set_drive_root('T', s_folder);
        std::atexit(file_term);
        pfs_fileref_install();
        fspec_manager_create();
        return file_init() ? 1 : 0;
    }();
    check(ready == 1);
    write_host(data, size);
    const std::string path = "T:\\RESUME.VP0";
    fspec_free(jump_stack_peek_file(path));
    if (jump_stack_load(path)) {
        // Pops exactly as many entries as the loaded count, each of which must succeed and lower
        // the count by one.
        for (int count = jump_stack_count(); count > 0; --count) {
            FileSpec* piece = nullptr;
            FileSpec* records = nullptr;
            std::string patterns;
            check(jump_stack_pop(&piece, &records, &patterns));
            check(jump_stack_count() == count - 1);
            fspec_free(piece);
            fspec_free(records);
        }
        check(jump_stack_is_empty());
    }
    FileSpec* piece = spec_of("T:\\a.v5r");
    FileSpec* records = spec_of("T:\\a.rec");
    // A known entry is pushed, whatever was loaded before it, so the following save and load must
    // reproduce the pushed bytes exactly.
    check(jump_stack_push(piece, records, "Score*"));
    fspec_free(piece);
    fspec_free(records);
    std::vector<uint8_t> pushed = jump_stack_bytes();
    check(jump_stack_save(path) == 0);
    check(jump_stack_load(path) && jump_stack_bytes() == pushed);
    jump_stack_free();
    return 0;
}
