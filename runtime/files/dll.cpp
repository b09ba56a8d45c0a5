/*
 * Checks a library file before loading it. The fspec becomes an absolute Windows path and a host
 * path; the host path must be an existing regular file, and the file's first bytes must be an ELF
 * shared-object header of this host's class, byte order and machine. Only then is the Windows path
 * handed to the platform loader. Every failure is recorded in one file-wide last-error value. A
 * DllLibrary counts the DllProc objects handed out for it, and releasing the last of them unloads
 * and deletes it.
 */
#include "runtime/files/dll.h"

#include "platform/kernel/error.h"
#include "platform/kernel/path.h"
#include "runtime/files/file.h"
#include "runtime/files/file_ops.h"

#include <elf.h>
#include <sys/stat.h>

namespace {

// Shared by every function here; no loading function resets it on success, so it keeps the most
// recent failure.
int32_t s_last_error = kDllOk;

#if defined(__x86_64__)
constexpr uint16_t kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kHostMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kHostMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kHostMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kHostMachine = EM_RISCV;
#else
#error "the loader needs this host's ELF machine number"
#endif
constexpr unsigned char kHostClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
// Used both as the minimum byte count in dll_header_is_native and as the read size in dll_is_pe32:
// 64 bytes on a 64-bit host, 52 on a 32-bit one.
constexpr size_t kHostHeaderSize = sizeof(void*) == 8 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);

// The copy avoids an unaligned read. The value is in host byte order, which is enough because the
// header check first requires the file's data encoding to match the host.
uint16_t host_u16(const uint8_t* at)
{
    uint16_t value;
    __builtin_memcpy(&value, at, sizeof value);
    return value;
}

// The absolute Windows path of the fspec and its host path; false when the fspec names nothing.
bool spec_paths(const FileSpec* fspec, std::string& full, std::string& host)
{
    std::string path;
    if (file_spec_path(fspec, path) != 0 || path.empty())
        return false;
    full = plat::get_full_path_name(path);
    host = full.empty() ? std::string() : plat::path_to_host(full);
    // A path that does not translate to one starting with '/' counts as naming nothing, so
    // dll_load reports it as not found.
    return !host.empty() && host[0] == '/';
}

bool is_regular_file(const std::string& host)
{
    struct stat info { };
    return stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

bool dll_header_is_native(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr || size < kHostHeaderSize)
        return false;
    const bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    // e_type and e_machine lie at offsets 16 and 18 in both the 32- and 64-bit headers, so the
    // Elf64_Ehdr offsets serve either class.
    return bytes[EI_MAG0] == ELFMAG0 && bytes[EI_MAG1] == ELFMAG1 && bytes[EI_MAG2] == ELFMAG2
        && bytes[EI_MAG3] == ELFMAG3 && bytes[EI_CLASS] == kHostClass
        && bytes[EI_DATA] == (little ? ELFDATA2LSB : ELFDATA2MSB)
        && host_u16(bytes + offsetof(Elf64_Ehdr, e_type)) == ET_DYN
        && host_u16(bytes + offsetof(Elf64_Ehdr, e_machine)) == kHostMachine;
}

bool dll_is_pe32(const FileSpec* fspec)
{
    uint8_t header[kHostHeaderSize] = {};
    int32_t got = -1;
    FileHandle file = file_open(fspec, kFileModeReadOnly);
    if (file) {
        got = file_read(file.handle, file.kind, header, int32_t(sizeof header), kFileBegin, 0);
        file_close(file.handle, file.kind);
    }
    // A failed open or a short read leaves got below the header size, so an unreadable file is
    // reported as not native.
    if (got == int32_t(sizeof header) && dll_header_is_native(header, sizeof header))
        return true;
    s_last_error = kDllNotNative;
    return false;
}

plat::ModuleHandle dll_load(const FileSpec* fspec)
{
    std::string full, host;
    if (!spec_paths(fspec, full, host) || !is_regular_file(host)) {
        s_last_error = kDllNotFound;
        return {};
    }
    // Opens the fspec a second time to read its header, and sets last error 3 itself when the
    // check fails.
    if (!dll_is_pe32(fspec))
        return {};
    // A drive-rooted path: the platform maps it to the host path checked above, never a search.
    plat::ModuleHandle module = plat::load_library(full);
    if (!module)
        s_last_error = int32_t(plat::get_last_error());
    return module;
}

void dll_free(plat::ModuleHandle module) { plat::free_library(module); }

int32_t dll_get_proc(DllProcRef* out, plat::ModuleHandle module, const char* name)
{
    // The module is stored even when the lookup fails.
    out->module = module;
    out->address = plat::get_proc_address(module, name);
    if (out->address)
        return kDllOk;
    s_last_error = kDllProcMissing;
    return kDllProcMissing;
}

int32_t dll_last_error() { return s_last_error; }

void dll_set_last_error(int32_t code) { s_last_error = code; }

DllLibrary* dll_library_new() { return new DllLibrary; }

void dll_library_delete(DllLibrary* library)
{
    if (library == nullptr)
        return;
    dll_library_unload(library);
    delete library;
}

void dll_library_unload(DllLibrary* library)
{
    if (library && library->module) {
        plat::free_library(library->module);
        library->module = {};
    }
}

int32_t dll_library_load_path(DllLibrary* library, const FileSpec* fspec)
{
    dll_library_unload(library);
    library->module = dll_load(fspec);
    if (library->module)
        return kDllOk;
    // Any other failure, including a platform code left by plat::load_library, is returned as 3,
    // while the last error keeps the platform's code.
    return s_last_error == kDllNotFound ? kDllNotFound : kDllNotNative;
}

DllProc* dll_library_get_proc(DllLibrary* library, const char* name)
{
    if (library == nullptr || !library->module)
        return nullptr;
    DllProcRef ref;
    if (dll_get_proc(&ref, library->module, name) != kDllOk)
        return nullptr;
    // Each DllProc holds one reference; the count is an int16_t.
    library->references++;
    return new DllProc { ref.address, library };
}

void dll_proc_release(DllProc* proc)
{
    if (proc == nullptr)
        return;
    DllLibrary* library = proc->library;
    delete proc;
    // The library pointer is read before the proc is deleted; at zero or below, dll_library_delete
    // frees the module first and then deletes the object.
    if (library && --library->references <= 0)
        dll_library_delete(library);
}
