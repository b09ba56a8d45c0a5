/*
 * Implements the file and network script functions and binds them by table index through
 * kFileFunctions. Path arguments pass through path_arg, which converts the script text to a native
 * path, and spec_of, which makes a FileSpec that each handler frees before returning. Handlers
 * report through io_result or fn_set_io_status, which writes IOStatus in the running icon's
 * context. Writes turn CR into CR LF and reads turn line ends back into CR, while whole-file
 * writes go through fn_file_save_whole's temporary save. Several network functions are bound to
 * fixed answers.
 */
#include "runtime/calc/fn/fn_file.h"

#include "platform/kernel/error.h"
#include "platform/kernel/file.h"
#include "platform/kernel/file_save.h"
#include "platform/kernel/path.h"
#include "runtime/base/errcode.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/fn/fn_eval.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/files/file.h"
#include "runtime/files/file_ops.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/fspec_inet.h"
#include "runtime/files/net_wait.h"
#include "runtime/files/netprof.h"
#include "runtime/pieces/fileref.h"
#include "runtime/store/urldl.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// IOStatus codes the handlers set themselves, beside the file layer's own codes.
enum : int {
    kIoUnreachable = 1118,
    kIoDownloadFailed = 5006,
    kIoNotReady = 1005,
};

// Indexes of the functions in the table.
enum : int {
    kFnResetBandwidth = 47,
    kFnBandwidth = 48,
    kFnPostUrl = 49,
    kFnWriteExtFile = 60,
    kFnReadExtFile = 61,
    kFnAppendExtFile = 84,
    kFnDeleteFile = 96,
    kFnFileType = 97,
    kFnCatalog = 99,
    kFnCreateFolder = 100,
    kFnRenameFile = 129,
    kFnGoToNetPage = 182,
    kFnNetDownload = 183,
    kFnNetDownloadBackground = 184,
    kFnNetPercentDone = 185,
    kFnNetError = 186,
    kFnNetDownloadName = 187,
    kFnKalwaveStatus = 188,
    kFnNetAbort = 189,
    kFnNameless = 190,
    kFnNetFileSize = 191,
    kFnNetLastModDate = 192,
    kFnReadUrl = 193,
    kFnTestPlatform = 198,
};

// A final Ctrl+Z, the old end-of-text mark, is written over when appending.
constexpr uint8_t kCtrlZ = 0x1A;

// Empty until calc_set_file_hooks fills it; without a records_folder hook, paths are used as
// given.
CalcFileHooks s_file_hooks;

// Reports status in IOStatus and as the integer result.
void io_result(int status, ScriptValue& result)
{
    // IOStatus and the result carry the same code.
    fn_set_io_status(status);
    val_set_integer(status, result);
}

// Any backslash, slash or colon counts as naming a folder, so "C:x.txt" and "a/b" do and
// "notes.txt" does not.
bool has_folder(const char* path) { return std::strpbrk(path, "\\/:") != nullptr; }

// The path argument; false when it is not a text that fits.
bool path_arg(int argc, ScriptValue* args, int i, char* out, size_t size)
{
    // A non-text value, a path too long for size and an empty converted path all fail.
    return i < argc && pfs_value_to_native_path(args[i], out, size) != nullptr && out[0] != '\0';
}

// A new fspec of the path, taken in the records folder when it names no folder and place asks
// so; null when the fspec is unusable.
enum class Place { as_given, records_folder };
FileSpec* spec_of(const char* path, Place place)
{
    std::string full = path;
    // Joined by plain concatenation, relying on the hook's final separator.
    if (place == Place::records_folder && !has_folder(path) && s_file_hooks.records_folder)
        full = std::string(s_file_hooks.records_folder()) + path;
    FileSpec* fspec = nullptr;
    // A spec that parses but is not valid is freed here too, so the caller gets a usable spec or
    // null.
    if (fspec_from_path(full.c_str(), &fspec) != 0 || !fspec_is_valid(fspec)) {
        fspec_free(fspec);
        return nullptr;
    }
    return fspec;
}

// --- external text files ------------------------------------------------------------------

// Appends at the end, over a final Ctrl+Z.
uint32_t append_in_place(FileSpec* fspec, const std::string& bytes)
{
    // Opened for reading and writing, since the last byte is read before the write.
    FileHandle file = file_open_or_create(fspec, kFileModeReadWrite);
    if (!file)
        return file_take_last_error();
    int64_t end = file_length(file.handle, file.kind);
    uint8_t last = 0;
    // When the final byte is Ctrl+Z the write starts one byte earlier: appending to a 10-byte file
    // ending in Ctrl+Z writes at offset 9. An empty file, or a failed read of that byte, appends
    // at the end.
    if (end > 0 && file_read(file.handle, file.kind, &last, 1, kFileBegin, end - 1) == 1
        && last == kCtrlZ)
        --end;
    int32_t written
        = file_write(file.handle, file.kind, bytes.data(), int32_t(bytes.size()), kFileBegin, end);
    // The last error is taken before the file is closed, so it belongs to the write.
    uint32_t error = written == int32_t(bytes.size()) ? 0 : file_take_last_error();
    file_close(file.handle, file.kind);
    // A short write with no recorded error is reported as a full disk.
    return written == int32_t(bytes.size()) ? 0 : (error ? error : kFileErrDiskFull);
}

enum class WriteMode { replace, append };
void write_ext_file(int argc, ScriptValue* args, ScriptValue& result, WriteMode mode)
{
    char path[kNativePathSize];
    FileSpec* fspec
        = path_arg(argc, args, 0, path, sizeof path) ? spec_of(path, Place::as_given) : nullptr;
    if (!fspec) {
        io_result(kIoUnreachable, result);
        return;
    }
    // A missing second argument writes an empty text.
    std::string bytes = fn_file_write_line_ends(fn_text_arg(argc, args, 1));
    std::string native;
    // The steps run in order and stop at the first error: removable-media check, missing folders,
    // native path, then the write; a failed replace leaves the old contents through
    // fn_file_save_whole.
    uint32_t error = file_check_removable(fspec, kRemovableCreateFolders);
    if (error == 0)
        error = file_create_folders(fspec);
    if (error == 0)
        error = file_spec_path(fspec, native);
    if (error == 0)
        error = mode == WriteMode::append ? append_in_place(fspec, bytes)
                                          : fn_file_save_whole(native, bytes);
    fspec_free(fspec);
    io_result(int(error), result);
}

void fn_write_ext_file(int argc, ScriptValue* args, ScriptValue& result)
{
    write_ext_file(argc, args, result, WriteMode::replace);
}

void fn_append_ext_file(int argc, ScriptValue* args, ScriptValue& result)
{
    write_ext_file(argc, args, result, WriteMode::append);
}

// Fetches an address into a text (line ends read as CR); IOStatus 0, 1118 or 5006.
void read_address(const char* address, uint32_t wait_ms, int32_t cap, ScriptValue& result)
{
    // The result is empty text first, so every failure returns an empty string.
    fn_set_text(result, "");
    // Only http, https and file addresses are fetched; anything else is traced as a refused scheme
    // and reported as 1118.
    if (!inet_url_has_scheme(address, kUrlHttp | kUrlHttps | kUrlFile)) {
        net_trace_refused(address, NetRefusal::scheme);
        fn_set_io_status(kIoUnreachable);
        return;
    }
    MemHandle data {};
    int32_t count = 0;
    int cancelled = 0;
    // cap bounds what is kept: 32000 for ReadURL and 30000 for ReadExtFile.
    plat::NetLimits limits { cap, plat::NetCap::keep };
    int error = urldl_fetch_capped(address, wait_ms, limits, &data, nullptr, 0, &count, &cancelled);
    // Any error result leaves the result empty and reports 5006.
    if (error != kUrldlOk) {
        fn_set_io_status(kIoDownloadFailed);
        return;
    }
    {
        // The lock's scope ends before the block is freed; a failed lock gives empty text while
        // the status is still 0.
        MemLock lock(data);
        fn_set_text(result,
            lock ? fn_file_read_line_ends(lock.as<const char>(), size_t(count)) : std::string());
    }
    mem_free(data);
    fn_set_io_status(0);
}

void fn_read_url(int argc, ScriptValue* args, ScriptValue& result)
{
    std::string address = fn_text_arg(argc, args, 0);
    int32_t wait = fn_int_arg(argc, args, 1, 0);
    // A negative wait becomes 0 milliseconds.
    read_address(address.c_str(), uint32_t(std::max(wait, 0)), kReadUrlCap, result);
}

void fn_read_ext_file(int argc, ScriptValue* args, ScriptValue& result)
{
    fn_set_text(result, "");
    // Sized at 2048 so that an address longer than a native path's 261 bytes still fits.
    char path[kReadExtPathSize];
    if (!path_arg(argc, args, 0, path, sizeof path)) {
        fn_set_io_status(kIoUnreachable);
        return;
    }
    // A web or file address reads through read_address with the 30000 cap and no wait.
    if (inet_url_has_scheme(path, kUrlHttp | kUrlHttps | kUrlFile)) {
        read_address(path, 0, kReadExtFileCap, result);
        return;
    }
    FileSpec* fspec = spec_of(path, Place::as_given);
    FileHandle file = fspec ? file_open(fspec, kFileModeRead) : FileHandle {};
    fspec_free(fspec);
    if (!file) {
        // A failed open reports the file layer's error; an unusable path reports 1118.
        fn_set_io_status(fspec ? int(file_take_last_error()) : kIoUnreachable);
        return;
    }
    int64_t length = file_length(file.handle, file.kind);
    // The read is capped: a 50000-byte file gives 30000 bytes, and a negative length gives 0.
    int32_t wanted = int32_t(std::clamp<int64_t>(length, 0, kReadExtFileCap));
    std::string bytes(size_t(wanted) + 1, '\0');
    int32_t got
        = length < 0 ? -1 : file_read(file.handle, file.kind, bytes.data(), wanted, kFileBegin, 0);
    uint32_t error = got < 0 ? file_take_last_error() : 0;
    file_close(file.handle, file.kind);
    if (got < 0) {
        // A failed read with no recorded error reports kFileErrUnusable.
        fn_set_io_status(int(error ? error : kFileErrUnusable));
        return;
    }
    // Reading also stops at a NUL inside the bytes.
    fn_set_text(result, fn_file_read_line_ends(bytes.data(), size_t(got)));
    fn_set_io_status(0);
}

// --- files and folders ----------------------------------------------------------------------

void fn_delete_file(int argc, ScriptValue* args, ScriptValue& result)
{
    char path[kNativePathSize];
    FileSpec* fspec = path_arg(argc, args, 0, path, sizeof path)
        ? spec_of(path, Place::records_folder)
        : nullptr;
    if (!fspec) {
        io_result(kIoUnreachable, result);
        return;
    }
    uint32_t error = file_delete(fspec);
    fspec_free(fspec);
    io_result(int(error), result);
}

// Every missing folder of the path, which names a folder (with or without its separator).
void fn_create_folder(int argc, ScriptValue* args, ScriptValue& result)
{
    char path[kNativePathSize];
    FileSpec* fspec = nullptr;
    if (path_arg(argc, args, 0, path, sizeof path - 1)) {
        std::string folder = path;
        // A bare name is a folder inside the records folder.
        if (!has_folder(path) && s_file_hooks.records_folder)
            folder = s_file_hooks.records_folder() + folder;
        // Both forms end with a separator before parsing: "Data" and "Data\" both become "Data\".
        if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
            folder += '\\';
        // Unlike spec_of, validity is not checked here; only a parse error drops the spec.
        if (fspec_from_path(folder.c_str(), &fspec) != 0) {
            fspec_free(fspec);
            fspec = nullptr;
        }
    }
    uint32_t error = fspec ? file_create_folders(fspec) : uint32_t(kIoUnreachable);
    fspec_free(fspec);
    io_result(int(error), result);
}

void fn_rename_file(int argc, ScriptValue* args, ScriptValue& result)
{
    char from_path[kNativePathSize], to_path[kNativePathSize];
    FileSpec* from = path_arg(argc, args, 0, from_path, sizeof from_path)
        ? spec_of(from_path, Place::as_given)
        : nullptr;
    FileSpec* to = path_arg(argc, args, 1, to_path, sizeof to_path)
        ? spec_of(to_path, Place::as_given)
        : nullptr;
    // Either path being unusable gives 1118; the removable check covers only the destination, with
    // flags 0, where writing passes kRemovableCreateFolders.
    uint32_t error = kIoUnreachable;
    if (from && to) {
        error = file_check_removable(to, 0);
        if (error == 0)
            error = file_rename(from, to);
    }
    fspec_free(from);
    fspec_free(to);
    io_result(int(error), result);
}

void fn_file_type(int argc, ScriptValue* args, ScriptValue& result)
{
    char path[kNativePathSize];
    FileSpec* fspec
        = path_arg(argc, args, 0, path, sizeof path) ? spec_of(path, Place::as_given) : nullptr;
    // An unusable path classifies as kFileMissing; this function returns only the kind and writes
    // no IOStatus.
    val_set_integer(fspec ? file_classify(fspec) : kFileMissing, result);
    fspec_free(fspec);
}

// What Catalog lists.
struct CatalogKinds {
    // Both true is the default, used when there is no second argument or it names neither kind.
    bool files = true;
    bool folders = true;
};

CatalogKinds catalog_kinds(int argc, ScriptValue* args)
{
    if (argc < 2)
        return {};
    std::string kinds = fn_text_arg(argc, args, 1);
    // An f or F anywhere asks for files and a d or D for folders, so "dirs" lists folders only and
    // "x" falls back to both.
    bool files = kinds.find_first_of("fF") != std::string::npos;
    bool folders = kinds.find_first_of("dD") != std::string::npos;
    if (!files && !folders)
        return {};
    return { files, folders };
}

void fn_catalog(int argc, ScriptValue* args, ScriptValue& result)
{
    fn_set_text(result, "");
    char path[kNativePathSize];
    FileSpec* fspec
        = path_arg(argc, args, 0, path, sizeof path) ? spec_of(path, Place::as_given) : nullptr;
    if (!fspec) {
        fn_set_io_status(kIoUnreachable);
        return;
    }
    // A volume that does not answer reports 1005 before any search.
    if (!file_volume_ready(fspec)) {
        fspec_free(fspec);
        fn_set_io_status(kIoNotReady);
        return;
    }
    CatalogKinds kinds = catalog_kinds(argc, args);
    std::string listing;
    FileSpec* entry = fspec_new();
    bool made = entry != nullptr;
    // When entry cannot be made, the search is skipped with a nonzero found and IOStatus becomes
    // out of memory.
    int found = entry ? file_find_first_named(fspec) : 2;
    int is_folder = 0;
    bool listed_lost = false; // a name listed with '?' for letters the code page lacks
    // The loop runs only when the first search call returned 0, and goes on while file_find_next
    // yields another entry.
    while (found == 0 && file_find_next(entry, &is_folder)) {
        char name[kNativePathSize];
        // Names the spec cannot give are skipped, as is any name beginning with a dot, which drops
        // "." and "..".
        if (fspec_get_name(entry, name, sizeof name) != 0 || name[0] == '.')
            continue;
        if (is_folder ? !kinds.folders : !kinds.files)
            continue;
        // Names are joined by CR with none at the end: "a" and "b" give "a\rb".
        if (!listing.empty())
            listing += '\r';
        listing += name;
        listed_lost = listed_lost || plat::path_name_lost(name);
    }
    // Called even when the search never began.
    file_find_end();
    fspec_free(entry);
    fspec_free(fspec);
    fn_set_text(result, listing);
    // A folder that is not there lists nothing; one whose name cannot be held says so, and so
    // does a listing that holds such a name, which no file function will reach.
    bool lost = found == int(plat::ERROR_NO_UNICODE_TRANSLATION) || listed_lost;
    // Out of memory outranks a lost name; any other search failure still ends with status 0.
    fn_set_io_status(!made ? kErrOutOfMemory : lost ? int(plat::ERROR_NO_UNICODE_TRANSLATION) : 0);
}

// --- the platform test, the counters and the fixed answers ---------------------------------

void fn_test_platform(int argc, ScriptValue* args, ScriptValue& result)
{
    // Fewer than two arguments give 0; otherwise the second argument comes back as it is, and a
    // failed copy gives an empty value.
    if (argc < 2)
        val_set_integer(0, result);
    else if (val_copy(result, args[1]) != 0)
        val_init(result);
}

// The counter kind a Bandwidth argument names; -1 for none.
int counter_kind(const ScriptValue& v)
{
    static const uint32_t kKinds[] = { kTransferDiskRead, kTransferUrl, kTransferInet };
    // A symbol matches one of the first three table symbols by position, skipping any that is 0,
    // and any other value is read as an integer. Either way 0, 1 and 2 pick disk reads, URL
    // transfers and internet transfers, and anything else gives -1.
    int which = -1;
    if (val_type(v) == kValSymbol) {
        for (int i = 0; i < 3; ++i)
            if (val_word(v) == sysfn_symbol(i) && sysfn_symbol(i) != 0)
                which = i;
    } else {
        which = val_integer(v);
    }
    return which >= 0 && which < 3 ? int(kKinds[which]) : -1;
}

void fn_bandwidth(int argc, ScriptValue* args, ScriptValue& result)
{
    int kind = argc > 0 ? counter_kind(args[0]) : -1;
    // The second argument picks the query and defaults to the rate.
    int what = fn_int_arg(argc, args, 1, kQueryRate);
    // An unknown counter answers 0 without a query.
    val_set_integer(kind < 0 ? 0 : netprof_query(uint32_t(kind), what), result);
}

void fn_reset_bandwidth(int argc, ScriptValue* args, ScriptValue& result)
{
    int kind = argc > 0 ? counter_kind(args[0]) : -1;
    // Resetting an unknown counter does nothing; the result is 0 either way.
    if (kind >= 0)
        netprof_reset(uint32_t(kind));
    val_set_integer(0, result);
}

// PostURL sends nothing: empty text and IOStatus 0.
void fn_post_url(int, ScriptValue*, ScriptValue& result)
{
    fn_set_text(result, "");
    fn_set_io_status(0);
}

// Fixed answers for network functions that make no transfer: NetDownload and NetDownloadName give
// empty text, NetPercentDone 100, NetError -15, and the unnamed entry and NetFileSize -1.
void fn_empty_text(int, ScriptValue*, ScriptValue& result) { fn_set_text(result, ""); }
void fn_hundred(int, ScriptValue*, ScriptValue& result) { val_set_integer(100, result); }
void fn_minus_fifteen(int, ScriptValue*, ScriptValue& result) { val_set_integer(-15, result); }
void fn_minus_one(int, ScriptValue*, ScriptValue& result) { val_set_integer(-1, result); }

void fn_net_last_mod_date(int argc, ScriptValue* args, ScriptValue& result)
{
    // A third argument of 1 asks for a number, answered with -1.0; anything else gets empty text,
    // and only a failed allocation of that text reports out of memory.
    if (fn_int_arg(argc, args, 2, 0) == 1)
        val_set_real(-1.0, result);
    else if (!val_set_string(result, "")) {
        fn_set_io_status(kErrOutOfMemory);
        return;
    }
    fn_set_io_status(0);
}

void fn_kalwave_status(int, ScriptValue*, ScriptValue& result)
{
    fn_set_text(result, "Runtime enabled");
}

const SysFnBinding kFileFunctions[] = {
    { kFnResetBandwidth, fn_reset_bandwidth },
    { kFnBandwidth, fn_bandwidth },
    { kFnPostUrl, fn_post_url },
    { kFnWriteExtFile, fn_write_ext_file },
    { kFnReadExtFile, fn_read_ext_file },
    { kFnAppendExtFile, fn_append_ext_file },
    { kFnDeleteFile, fn_delete_file },
    { kFnFileType, fn_file_type },
    { kFnCatalog, fn_catalog },
    { kFnCreateFolder, fn_create_folder },
    { kFnRenameFile, fn_rename_file },
    { kFnGoToNetPage, sysfn_no_op },
    { kFnNetDownload, fn_empty_text },
    { kFnNetDownloadBackground, sysfn_no_op },
    { kFnNetPercentDone, fn_hundred },
    { kFnNetError, fn_minus_fifteen },
    { kFnNetDownloadName, fn_empty_text },
    { kFnKalwaveStatus, fn_kalwave_status },
    { kFnNetAbort, sysfn_no_op },
    { kFnNameless, fn_minus_one },
    { kFnNetFileSize, fn_minus_one },
    { kFnNetLastModDate, fn_net_last_mod_date },
    { kFnReadUrl, fn_read_url },
    { kFnTestPlatform, fn_test_platform },
};

} // namespace

uint32_t fn_file_save_whole(const std::string& path, const std::string& bytes)
{
    // A path that does not reach the host keeps its own error (1113 for a name the code page
    // lost letters of), not the "not found" of an empty host path.
    std::string host = plat::path_to_host(path);
    plat::FileSave save;
    if (host.empty() || !plat::save_begin_host(host, save)) {
        // A failure with no recorded error falls back to kFileErrUnusable.
        uint32_t error = plat::get_last_error();
        return error ? error : kFileErrUnusable;
    }
    // The whole text is written and the file then ends where the text ends.
    bool written = plat::write_file(save.file, bytes.data(), uint32_t(bytes.size()), nullptr)
        && plat::set_end_of_file(save.file);
    // The write's error is captured before the commit, and a failed commit replaces it with the
    // commit's own error. A save marked committed counts as saved even when the commit call
    // answers false, and a failed write abandons the save.
    uint32_t code = plat::get_last_error();
    bool saved = written && (plat::save_commit(save) || save.committed);
    if (written && !saved)
        code = plat::get_last_error();
    else if (!written)
        plat::save_abandon(save);
    // Both handles are closed on every path; the old-bytes handle only when the save opened one.
    plat::close_handle(save.file);
    if (save.old_bytes)
        plat::close_handle(save.old_bytes);
    return saved ? 0 : (code ? code : kFileErrUnusable);
}

void calc_set_file_hooks(const CalcFileHooks* hooks)
{
    // A null pointer clears the hook.
    s_file_hooks = hooks ? *hooks : CalcFileHooks {};
}

const CalcFileHooks& calc_file_hooks() { return s_file_hooks; }

void fn_set_io_status(int status)
{
    auto set = calc_hooks().var_set;
    // Without a variable setter the status is dropped.
    if (!set)
        return;
    ScriptValue v;
    val_set_integer(status, v);
    set(sysfn_current_icon(), kVarIoStatus, 0, v);
}

const char* pfs_value_to_native_path(const ScriptValue& value, char* out, size_t size)
{
    // A null buffer, zero size or non-text value fails before anything is locked.
    if (!out || size == 0 || val_type(value) != kValString)
        return nullptr;
    ArgText text(value);
    // Each leading colon becomes at most three characters.
    std::vector<char> native(std::strlen(text.c_str()) * 3 + 4);
    (void)pfs_path_to_native(text.c_str(), native.data(), native.size());
    size_t length = std::strlen(native.data());
    // The NUL needs a byte too, so with size 261 at most 260 characters fit.
    if (length >= size)
        return nullptr;
    std::memcpy(out, native.data(), length + 1);
    return out;
}

std::string fn_file_read_line_ends(const char* bytes, size_t size)
{
    std::string text;
    text.reserve(size);
    // size bounds the scan even when there is no NUL.
    for (size_t i = 0; i < size && bytes[i] != '\0'; ++i) {
        // A CR followed by LF keeps only the LF, which then becomes CR; a lone CR stays as it is,
        // so "a\r\nb\nc\rd" reads as "a\rb\rc\rd".
        if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n')
            ++i;
        text += bytes[i] == '\n' ? '\r' : bytes[i];
    }
    return text;
}

std::string fn_file_write_line_ends(const std::string& text)
{
    std::string bytes;
    // The extra sixteenth only presizes the string; more CRs than that simply grow it.
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        bytes += c;
        // A lone LF is written unchanged, so only CR becomes CR LF.
        if (c == '\r')
            bytes += '\n';
    }
    return bytes;
}

void fn_bind_file_functions() { fn_bind_all(kFileFunctions); }
