// Any bytes as an outside text file, read as a piece reads one: ReadExtFile by path and as a
// file address, and ReadURL. Each read succeeds (IOStatus 0) with a text of no LF within its
// cap; the three agree where the caps do; and what WriteExtFile would write of the text reads
// back the same.
#include "platform/kernel/path.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_eval.h"
#include "runtime/calc/fn/fn_file.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/calc/values/value.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_mgr.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

constexpr const char* kPath = "T:\\IN.TXT";
std::string s_folder;
int s_io_status = -1;

int var_set(uint32_t, uint16_t variable, uint32_t, const ScriptValue& value)
{
    if (variable == kVarIoStatus)
        s_io_status = val_integer(value);
    return 0;
}

// The named function's text result with IOStatus 0; args are texts.
std::string call(const char* name, std::initializer_list<std::string> texts)
{
    ScriptValue args[2];
    int argc = 0;
    for (const std::string& text : texts)
        check(val_set_string_n(args[argc++], text.data(), text.size()));
    ScriptValue result;
    s_io_status = -1;
    int id = sysfn_find(name);
    check(id != 0 && sysfn_call(0, id, argc, args, result) == 0);
    check(s_io_status == 0);
    std::string text = var_lock_value_data(result);
    var_unlock_value_data(result);
    val_free(result);
    for (int i = 0; i < argc; i++)
        val_free(args[i]);
    return text;
}

void check_text(const std::string& text, size_t cap)
{
    check(text.size() <= cap && text.find('\n') == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        // The Windows folder is the run's own (fuzz/harness/own_folders.cpp): T: is beside it.
        auto windows = std::filesystem::path(std::getenv("STORVEL_WINDOWS_DIR"));
        s_folder = (windows.parent_path() / "T").string();
        std::filesystem::create_directories(s_folder);
        plat::set_drive_root('T', s_folder);
        fspec_manager_create();
        std::atexit(file_term);
        CalcHooks hooks {};
        hooks.var_set = var_set;
        hooks.call = sysfn_call_hook;
        calc_set_hooks(&hooks);
        return file_init() && sysfn_build_table();
    }();
    check(ready);
    if (size > 40000)
        return 0;
    std::ofstream(s_folder + "/IN.TXT", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));

    std::string by_path = call("ReadExtFile", { kPath });
    check_text(by_path, kReadExtFileCap);
    std::string address = "file://" + s_folder + "/IN.TXT";
    std::string by_address = call("ReadExtFile", { address });
    std::string by_url = call("ReadURL", { address });
    check_text(by_url, kReadUrlCap);
    check(by_address == by_path);
    if (size <= size_t(kReadExtFileCap))
        check(by_url == by_path);
    // What WriteExtFile would write of it reads back the same.
    std::string written = fn_file_write_line_ends(by_path);
    check(fn_file_read_line_ends(written.data(), written.size()) == by_path);
    // Made again by the next input's first call: the leak check after an input sees nothing.
    sysfn_free_name_index();
    return 0;
}
