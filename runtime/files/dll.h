// The library loader: every library the runtime binds by file (user-code libraries and the
// like) is checked to be a shared object of this host's class and machine before it is
// loaded, by its absolute path only, so that no search of the system (nor LD_LIBRARY_PATH)
// picks code in its place. The reason of the last failure is kept for the caller's message.
#pragma once
#include "platform/kernel/library.h"
#include "runtime/files/fspec.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The loader's last error: these, or the platform's code of a failed load (126).
enum DllError : int32_t {
    kDllOk = 0,
    kDllNotFound = 1, // the file does not exist, or its fspec names no file
    kDllProcMissing = 2, // the library lacks the procedure
    kDllNotNative = 3, // not a shared object of this host's class and machine
};

// True when the bytes begin with the ELF header of a shared object of this host's class, byte
// order and machine (the whole header within the bytes).
bool dll_header_is_native(const uint8_t* bytes, size_t size);
// The file's header judged as above; false with last error 3 (also when it cannot be read).
bool dll_is_pe32(const FileSpec* fspec);

// Loads the library the fspec names (relative paths from the current folder); a null handle
// with the last error set. The file is never handed to the loader when the checks fail.
plat::ModuleHandle dll_load(const FileSpec* fspec);
// Drops one reference of a loaded library.
void dll_free(plat::ModuleHandle module);

// A module with one of its procedures, as dll_get_proc fills it.
struct DllProcRef {
    plat::ModuleHandle module;
    void* address = nullptr;
};
// 0, or 2 (also the last error) when the module lacks the procedure.
[[nodiscard]] int32_t dll_get_proc(DllProcRef* out, plat::ModuleHandle module, const char* name);
inline void* dll_procref_address(const DllProcRef& ref) { return ref.address; }

int32_t dll_last_error();
// Sets the last error (the user-code layer's own lookups report through it too).
void dll_set_last_error(int32_t code);

// A library that lives as long as procedures of it live.
struct DllLibrary {
    int16_t references = 0;
    plat::ModuleHandle module;
};
struct DllProc {
    void* address = nullptr;
    DllLibrary* library = nullptr;
};

// A new library object without a module (count 0); dll_proc_release deletes it with its last
// procedure, else dll_library_delete.
DllLibrary* dll_library_new();
void dll_library_delete(DllLibrary* library);
// Frees the module when one is loaded.
void dll_library_unload(DllLibrary* library);
// 0; 1 when the file does not exist; 3 when it is no native library or the load failed.
[[nodiscard]] int32_t dll_library_load_path(DllLibrary* library, const FileSpec* fspec);
// A new procedure of the library (its count goes up), or null when it lacks the name.
DllProc* dll_library_get_proc(DllLibrary* library, const char* name);
// Lowers the library's count; the last release unloads and deletes the library.
void dll_proc_release(DllProc* proc);
inline void* dll_proc_address(const DllProc* proc) { return proc ? proc->address : nullptr; }
