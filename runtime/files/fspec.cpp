/*
 * Gives every fspec kind its default behaviour and keeps the registry of live memory-based fspecs.
 * The generic part operations (base name, extension, folder block) read a part through a virtual
 * getter into a std::string with fspec_read_part, edit it there, and write it back through
 * set_name or set_folder. A subclass therefore gains them by overriding only get_name, set_name,
 * get_folder and set_folder. Text reaches caller buffers only through fspec_copy_text. Each
 * MemoryFileSpec enters s_spec under its serial when built and leaves when destroyed, which is
 * what fspec_memory_by_serial looks up.
 */
#include "runtime/files/fspec.h"

#include "runtime/base/errcode.h"
#include "runtime/base/str.h"
#include "runtime/files/fspec_mgr.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

static const char kMemoryDisplayText[] = "Memory Based File";

// Memory specs by serial, so that a file left open on a fspec that is gone cannot write into
// whatever object now sits at its address.
static struct {
    // Entries are added by the MemoryFileSpec constructor and erased by its destructor, so every
    // entry points at a live object.
    std::unordered_map<uint32_t, MemoryFileSpec*> live;
    // Starts at 1, so the first serial handed out differs from the field's default of 0.
    uint32_t next_serial = 1;
} s_spec;

bool fspec_fileref_text(FileRef* ref, int* changed, std::string& text)
{
    // Cleared first so the caller sees 0 on every early false return.
    if (changed)
        *changed = 0;
    if (ref == nullptr)
        return false;
    // The default provider answers null, so without a host this returns false. Otherwise the
    // resolved fspec is this function's to give back: its text is copied out before
    // fspec_manager_release.
    FileSpec* resolved = provider<FileRefServices>().resolve(ref, changed);
    if (resolved == nullptr)
        return false;
    text = fspec_text(*resolved);
    fspec_manager_release(resolved);
    return true;
}

void fspec_copy_text(char* buffer, int size, const std::string& text)
{
    if (buffer == nullptr || size <= 0)
        return;
    // Leaves room for the NUL and cuts on a character boundary. For example, size 4 and "abcdef"
    // copy "abc".
    int length = str_fit_length(text.c_str(), size - 1);
    std::memcpy(buffer, text.data(), size_t(length));
    buffer[length] = '\0';
}

std::string fspec_text(const FileSpec& fspec)
{
    const StringHolder* holder = fspec.path_holder();
    return holder ? str_holder_string(*holder) : std::string();
}

int fspec_read_part(
    const FileSpec& fspec, int (FileSpec::*getter)(char* buffer, int size) const, std::string& out)
{
    // A part is never longer than the whole text.
    std::vector<char> buffer(std::max<size_t>(fspec_text(fspec).size() + 1, kPathBufferSize));
    // Terminated in advance, so a getter that writes nothing still leaves "".
    buffer[0] = '\0';
    // The text is kept only on kErrOk, so kErrPartMissing and other errors give "" together with
    // their code.
    int result = (fspec.*getter)(buffer.data(), int(buffer.size()));
    out = result == kErrOk ? std::string(buffer.data()) : std::string();
    return result;
}

// Where the extension's dot stands in a name (double-byte aware); npos without one.
static size_t last_dot(const std::string& name)
{
    const char* dot = str_find_last_char(name.c_str(), '.');
    return dot ? size_t(dot - name.c_str()) : std::string::npos;
}

// --- generic operations ------------------------------------------------------------------

int FileSpec::make_temp_name()
{
    // The base kind has no temporary files: it only clears the fspec and reports success.
    reset();
    return kErrOk;
}

StringHolder* FileSpec::path_holder() { return nullptr; }

int FileSpec::set_from_fileref(FileRef*, int* changed)
{
    if (changed)
        *changed = 0;
    return kErrBadValue;
}

int FileSpec::set_folder_from_handle(MemHandle text)
{
    // A null handle means there is no folder to set, and that is not an error.
    if (!text)
        return kErrOk;
    const char* address = static_cast<const char*>(mem_lock(text));
    if (!address)
        return kErrOutOfMemory;
    // strnlen bounded by the block size stops at the block's end when the text has no NUL. The
    // copy is made so that the pointer is not used after mem_unlock.
    std::string folder(address, strnlen(address, mem_size(text)));
    mem_unlock(text);
    return set_folder(folder.c_str());
}

int FileSpec::set_folder(const char*) { return kErrBadValue; }

int FileSpec::get_folder_handle(MemHandle* out, int* size) const
{
    if (out == nullptr)
        return kErrBadValue;
    *out = MemHandle {};
    std::string folder;
    int result = fspec_read_part(*this, &FileSpec::get_folder, folder);
    // A missing folder still yields a block, holding "".
    if (result != kErrOk && result != kErrPartMissing)
        return result;
    MemHandle block = mem_alloc(kPathBufferSize, kMemMovableZero);
    if (!block)
        return kErrOutOfMemory;
    fspec_copy_text(static_cast<char*>(mem_address(block)), kPathBufferSize, folder);
    *out = block;
    if (size)
        *size = kPathBufferSize;
    return kErrOk;
}

int FileSpec::get_folder(char* buffer, int size) const
{
    // Writes "" so the caller's buffer is terminated even though the call fails.
    fspec_copy_text(buffer, size, "");
    return kErrBadValue;
}

// get_root and get_name both fall back to get_folder, so they answer "" and kErrBadValue unless
// overridden.
int FileSpec::get_root(char* buffer, int size) const { return get_folder(buffer, size); }

int FileSpec::get_full_path(char* buffer, int size) const
{
    return fspec_mgr_get_full_path(this, buffer, size);
}

int FileSpec::set_name(const char*) { return kErrBadValue; }

int FileSpec::get_name(char* buffer, int size) const { return get_folder(buffer, size); }

int FileSpec::get_base_name(char* buffer, int size) const
{
    std::string name;
    int result = fspec_read_part(*this, &FileSpec::get_name, name);
    // Keeps the name up to its last dot; npos keeps the whole name. For example, "archive.tar.gz"
    // gives "archive.tar" and "readme" stays "readme".
    fspec_copy_text(buffer, size, name.substr(0, last_dot(name)));
    return result;
}

int FileSpec::set_extension(const char* text)
{
    std::string extension = text ? text : "";
    std::string name;
    int result = fspec_read_part(*this, &FileSpec::get_name, name);
    if (result != kErrOk && result != kErrPartMissing)
        return result;
    // With no name, an empty extension is kErrPartMissing and any other extension becomes the
    // whole name, for example ".txt".
    if (name.empty())
        return extension.empty() ? kErrPartMissing : set_name(("." + extension).c_str());
    // Bytes left for the base. Extension "txt" leaves 259 - 4 = 255; an extension of 259 bytes or
    // more goes negative and is refused.
    int room = kNameWithExtensionMax - (extension.empty() ? 0 : 1 + int(extension.size()));
    if (room < 0)
        return kErrBadValue;
    std::string base = name.substr(0, last_dot(name));
    // The base is shortened on a character boundary so that the base, dot and extension fit the
    // limit.
    base.resize(size_t(str_fit_length(base.c_str(), room)));
    if (!extension.empty())
        base += "." + extension;
    return set_name(base.c_str());
}

int FileSpec::get_extension(char* buffer, int size) const
{
    std::string name;
    int result = fspec_read_part(*this, &FileSpec::get_name, name);
    size_t dot = last_dot(name);
    // The text after the last dot: "a.b.c" gives "c", and a name without a dot gives "".
    fspec_copy_text(buffer, size, dot == std::string::npos ? "" : name.substr(dot + 1));
    return result;
}

// The base kind has no comparable text, so every comparison answers 0.
int FileSpec::equals(const FileSpec*) const { return 0; }
int FileSpec::same_folder(const FileSpec*) const { return 0; }
int FileSpec::same_name(const FileSpec*) const { return 0; }
int FileSpec::same_extension(const FileSpec*) const { return 0; }
int FileSpec::resolve_shortcut() { return kErrOk; }
int FileSpec::make_relative(const FileSpec*) { return kErrOk; }
int FileSpec::make_absolute(const FileSpec*) { return kErrOk; }

int FileSpec::disk_free(
    int32_t* clusters, int32_t* sectors_per_cluster, int32_t* bytes_per_sector) const
{
    // Each given out-parameter is zeroed before the missing part is reported.
    for (int32_t* out : { clusters, sectors_per_cluster, bytes_per_sector })
        if (out)
            *out = 0;
    return kErrPartMissing;
}

FileRefItem* FileSpec::new_fileref_item() const { return nullptr; }

// --- memory-based specs ------------------------------------------------------------------

MemoryFileSpec::MemoryFileSpec()
    : serial(s_spec.next_serial++)
{
    s_spec.live[serial] = this;
}

MemoryFileSpec::~MemoryFileSpec()
{
    // Erased first, so a lookup made while the object is being destroyed no longer finds it.
    s_spec.live.erase(serial);
    if (data)
        mem_free(data);
}

void MemoryFileSpec::reset()
{
    // The block is the fspec's own copy: clearing the handle without freeing it would leak it.
    if (data)
        mem_free(data);
    // The handle is cleared after freeing, so the destructor does not free the same block again.
    data = MemHandle {};
    length = 0;
    capacity = 0;
}

int MemoryFileSpec::display_text(char* buffer, int size, int) const
{
    // The same text serves every form; the form argument is ignored.
    fspec_copy_text(buffer, size, kMemoryDisplayText);
    return kErrOk;
}

MemoryFileSpec* fspec_memory_by_serial(uint32_t serial)
{
    auto found = s_spec.live.find(serial);
    return found == s_spec.live.end() ? nullptr : found->second;
}
