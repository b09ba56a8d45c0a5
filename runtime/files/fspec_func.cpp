/*
 * Wraps each file-spec operation in a plain function that checks its pointer and then works out
 * which of three kinds the fspec is: disk, Internet or memory-based. Disk and Internet specs are
 * sent to their own setters or to the FileSpec virtual operations, while memory specs are handled
 * here by copying their data blocks. Making, cloning and freeing all go through the fspec manager,
 * and file references go through the host's FileRefServices provider. The free-space queries share
 * one helper. That helper first makes a relative spec absolute against the manager's current
 * piece, then reads either the exact byte count or the three-value geometry.
 */
#include "runtime/files/fspec_func.h"

#include "runtime/base/errcode.h"
#include "runtime/base/str.h"
#include "runtime/files/fspec_disk.h"
#include "runtime/files/fspec_inet.h"
#include "runtime/files/fspec_mgr.h"

#include <climits>
#include <cstring>

// Extensions travel as codes of three characters and a NUL.
constexpr int kExtensionCodeLength = 3;

// Checks the kind before the static_cast, so a disk or Internet spec gives null and is never read
// as a memory spec.
static MemoryFileSpec* as_memory(FileSpec* fspec)
{
    return fspec && fspec->kind() == kSpecMemory ? static_cast<MemoryFileSpec*>(fspec) : nullptr;
}

static const MemoryFileSpec* as_memory(const FileSpec* fspec)
{
    return fspec && fspec->kind() == kSpecMemory ? static_cast<const MemoryFileSpec*>(fspec)
                                                 : nullptr;
}

// --- making and freeing ------------------------------------------------------------------

FileSpec* fspec_new() { return fspec_manager_new_spec(); }

FileSpec* fspec_new_memory() { return fspec_manager_new_memory(); }

int fspec_from_path(const char* path, FileSpec** out)
{
    if (out == nullptr)
        return kErrBadValue;
    // This takes the manager's disk spec type directly, because fspec_disk_set_path needs a
    // DiskFileSpec and not the base class.
    DiskFileSpec* fspec = fspec_manager_new_spec();
    if (fspec == nullptr)
        return kErrOutOfMemory;
    *out = fspec;
    // out is filled before the path is set, so on a setter error the caller still owns the fspec
    // and must free it.
    return fspec_disk_set_path(*fspec, path);
}

int fspec_from_folder(const char* folder, FileSpec** out)
{
    if (out == nullptr)
        return kErrBadValue;
    FileSpec* fspec = fspec_new();
    if (fspec == nullptr)
        return kErrOutOfMemory;
    *out = fspec;
    return fspec->set_folder(folder);
}

int fspec_from_fileref(FileRef* ref, FileSpec** out, int* changed)
{
    if (out == nullptr)
        return kErrBadValue;
    FileSpec* fspec = fspec_new();
    if (fspec == nullptr)
        return kErrOutOfMemory;
    *out = fspec;
    return fspec->set_from_fileref(ref, changed);
}

FileSpec* fspec_clone(const FileSpec* fspec) { return fspec_manager_clone(fspec); }

int fspec_copy(FileSpec* destination, const FileSpec* source)
{
    return fspec_manager_copy(destination, source);
}

void fspec_free(FileSpec* fspec) { fspec_manager_release(fspec); }

FileRef* fspec_fileref_new() { return provider<FileRefServices>().create(); }

FileRef* fspec_fileref_from_data(MemHandle data, int32_t length)
{
    return provider<FileRefServices>().from_data(data, length);
}

int fspec_fileref_set(FileRef* ref, FileSpec* fspec)
{
    if (ref == nullptr || fspec == nullptr)
        return kErrBadValue;
    return provider<FileRefServices>().set_spec(ref, fspec);
}

void fspec_fileref_free(FileRef* ref)
{
    if (ref != nullptr)
        provider<FileRefServices>().destroy(ref);
}

// --- setters -----------------------------------------------------------------------------

int fspec_set_path(FileSpec* fspec, const char* path)
{
    if (DiskFileSpec* disk = fspec_as_disk(fspec))
        return fspec_disk_set_path(*disk, path);
    if (InetFileSpec* inet = fspec_as_inet(fspec))
        return inet_spec_set_url(*inet, path);
    return kErrBadValue;
}

int fspec_set_folder(FileSpec* fspec, const char* folder)
{
    return fspec ? fspec->set_folder(folder) : kErrBadValue;
}

int fspec_set_folder_handle(FileSpec* fspec, MemHandle folder)
{
    return fspec ? fspec->set_folder_from_handle(folder) : kErrBadValue;
}

int fspec_set_name(FileSpec* fspec, const char* name)
{
    return fspec ? fspec->set_name(name) : kErrBadValue;
}

int fspec_set_extension_code(FileSpec* fspec, uint32_t code)
{
    if (fspec == nullptr)
        return kErrBadValue;
    // The extra zeroed byte ends the text. A zero byte inside the code ends it sooner, so code 0
    // gives "" and the extension is removed.
    char text[kExtensionCodeLength + 1] = {};
    // This unpacks the low byte first, the reverse of fspec_extension_code. For example, 0x747874
    // gives 't','x','t'.
    for (int i = 0; i < kExtensionCodeLength; ++i)
        text[i] = char((code >> (8 * i)) & 0xFF);
    return fspec->set_extension(text);
}

int fspec_set_memory(FileSpec* fspec, MemHandle data, int32_t length, int32_t capacity)
{
    MemoryFileSpec* memory = as_memory(fspec);
    // mem_size(data) is the upper limit for length. A length of 0 passes for any block, including
    // a null one.
    if (memory == nullptr || length < 0 || size_t(length) > mem_size(data))
        return kErrBadValue;
    MemHandle copy;
    // The copy is made before the reset, so a failed allocation returns 8 with the fspec's old
    // data still in place.
    if (data) {
        copy = mem_alloc(size_t(length), kMemMovableZero);
        if (!copy)
            return kErrOutOfMemory;
        if (length > 0)
            std::memcpy(mem_address(copy), mem_address(data), size_t(length));
    }
    // reset() comes before the fields are set so that they all describe only the new copy.
    memory->reset();
    memory->data = copy;
    memory->length = length;
    memory->capacity = capacity;
    return kErrOk;
}

// --- getters -----------------------------------------------------------------------------

int fspec_get_path(const FileSpec* fspec, char* buffer, int size)
{
    // For null, this answers kErrPartMissing rather than kErrBadValue and leaves the buffer
    // untouched.
    return fspec ? fspec_mgr_get_path(fspec, buffer, size) : kErrPartMissing;
}

int fspec_get_full_path(const FileSpec* fspec, char* buffer, int size)
{
    return fspec ? fspec->get_full_path(buffer, size) : kErrPartMissing;
}

int fspec_get_short_path(const FileSpec* fspec, char* buffer, int size)
{
    return fspec ? fspec_mgr_get_short_path(fspec, buffer, size) : kErrBadValue;
}

int fspec_get_folder(const FileSpec* fspec, char* buffer, int size)
{
    return fspec ? fspec->get_folder(buffer, size) : kErrBadValue;
}

int fspec_get_folder_handle(const FileSpec* fspec, MemHandle* out, int* size)
{
    return fspec ? fspec->get_folder_handle(out, size) : kErrBadValue;
}

int fspec_get_root(const FileSpec* fspec, char* buffer, int size)
{
    return fspec ? fspec->get_root(buffer, size) : kErrBadValue;
}

int fspec_get_name(const FileSpec* fspec, char* buffer, int size)
{
    return fspec ? fspec->get_name(buffer, size) : kErrBadValue;
}

int fspec_get_base_name(const FileSpec* fspec, char* buffer, int size)
{
    return fspec ? fspec->get_base_name(buffer, size) : kErrBadValue;
}

int fspec_get_extension(const FileSpec* fspec, char* buffer, int size)
{
    if (fspec == nullptr)
        return kErrBadValue;
    std::string extension;
    // The read's result is kept and returned, but the buffer is filled in any case, with "" when
    // there is no extension.
    int result = fspec_read_part(*fspec, &FileSpec::get_extension, extension);
    // The extension is trimmed with str_fit_length to at most three characters, so "jpeg" comes
    // back as "jpe".
    extension.resize(size_t(str_fit_length(extension.c_str(), kExtensionCodeLength)));
    fspec_copy_text(buffer, size, extension);
    return result;
}

int fspec_get_display_text(const FileSpec* fspec, char* buffer, int size, int form)
{
    // Only the low byte selects the form, so 0x105 and 5 ask for the same display.
    return fspec ? fspec->display_text(buffer, size, form & 0xFF) : kErrBadValue;
}

int fspec_get_memory(const FileSpec* fspec, MemHandle* copy, int32_t* length, int32_t* capacity)
{
    const MemoryFileSpec* memory = as_memory(fspec);
    if (memory == nullptr || copy == nullptr)
        return kErrBadValue;
    *copy = MemHandle {};
    if (memory->data) {
        *copy = mem_duplicate(memory->data);
        if (!*copy)
            return kErrOutOfMemory;
    }
    if (length)
        *length = memory->length;
    if (capacity)
        *capacity = memory->capacity;
    return kErrOk;
}

// --- tests and measures ------------------------------------------------------------------

bool fspec_is_memory(const FileSpec* fspec) { return as_memory(fspec) != nullptr; }

static bool inet_is_valid(const InetFileSpec& fspec)
{
    std::string name;
    if (fspec_read_part(fspec, &FileSpec::get_name, name) != kErrOk
        || name.size() >= size_t(kPathBufferSize))
        return false;
    return name.find(' ') == std::string::npos;
}

bool fspec_is_valid(const FileSpec* fspec)
{
    if (const DiskFileSpec* disk = fspec_as_disk(fspec))
        return fspec_disk_is_valid(*disk);
    if (const InetFileSpec* inet = fspec_as_inet(fspec))
        return inet_is_valid(*inet);
    // A memory spec is always valid. null gives false because as_memory(nullptr) is null.
    return as_memory(fspec) != nullptr;
}

bool fspec_equal(const FileSpec* a, const FileSpec* b)
{
    // The kinds must match, and memory specs never compare equal, not even to themselves.
    if (a == nullptr || b == nullptr || a->kind() != b->kind() || a->kind() == kSpecMemory)
        return false;
    return a->equals(b) != 0;
}

// Only a is checked for null. A null b is passed on to the operation, which treats it as empty.
static bool comparable(const FileSpec* a, const FileSpec* b)
{
    return a != nullptr && !as_memory(a) && !as_memory(b);
}

bool fspec_same_folder(const FileSpec* a, const FileSpec* b)
{
    return comparable(a, b) && a->same_folder(b) != 0;
}

bool fspec_same_name(const FileSpec* a, const FileSpec* b)
{
    return comparable(a, b) && a->same_name(b) != 0;
}

bool fspec_same_extension(const FileSpec* a, const FileSpec* b)
{
    return comparable(a, b) && a->same_extension(b) != 0;
}

// Asks slot 25 of the fspec, or of a copy made absolute against the piece when the fspec lies
// elsewhere, so that a relative path is measured where the piece would open it.
static int ask_free_space(const FileSpec* fspec, int32_t* clusters, int32_t* per_cluster,
    int32_t* per_sector, uint64_t* bytes)
{
    const FileSpec* piece = fspec_manager_piece();
    FileSpec* clone = nullptr;
    // When the fspec is the piece itself, it is measured as stored. Otherwise a clone made
    // absolute against the piece is measured, so the caller's fspec is never changed.
    if (piece != nullptr && fspec_equal(fspec, piece) == 0) {
        clone = fspec_clone(fspec);
        if (clone == nullptr || clone->make_absolute(piece) != kErrOk) {
            // fspec_free does nothing for null, so this one call covers both a failed clone and a
            // failed make_absolute.
            fspec_free(clone);
            return kErrPartMissing;
        }
        fspec = clone;
    }
    int result = fspec->disk_free(clusters, per_cluster, per_sector);
    if (result == kErrOk && bytes) {
        const DiskFileSpec* disk = fspec_as_disk(fspec);
        // The exact 64-bit count is preferred. Otherwise the product is computed in 64 bits so
        // that large volumes do not wrap, e.g. 2,000,000 clusters × 8 × 512 = 8,192,000,000.
        if (disk == nullptr || fspec_disk_free_bytes(*disk, bytes) != kErrOk)
            *bytes = uint64_t(*clusters) * uint64_t(*per_cluster) * uint64_t(*per_sector);
    }
    // This frees the clone, or does nothing when the fspec was measured directly.
    fspec_free(clone);
    return result;
}

int fspec_disk_free_ex(const FileSpec* fspec, uint64_t* bytes)
{
    // bytes is zeroed before anything else, so every failure, including a null fspec, leaves it at
    // 0.
    if (bytes)
        *bytes = 0;
    if (fspec == nullptr)
        return kErrBadValue;
    int32_t clusters = 0, per_cluster = 0, per_sector = 0;
    return ask_free_space(fspec, &clusters, &per_cluster, &per_sector, bytes);
}

int32_t fspec_disk_free(const FileSpec* fspec)
{
    if (fspec == nullptr)
        return 0;
    int32_t clusters = 0, per_cluster = 0, per_sector = 0;
    // Failure answers INT32_MAX rather than 0, as the header explains.
    if (ask_free_space(fspec, &clusters, &per_cluster, &per_sector, nullptr) != kErrOk)
        return INT32_MAX;
    // The product is taken in double so it cannot overflow int32_t. For example, 1,000,000 × 8 ×
    // 512 = 4,096,000,000 is capped to 2147483647.
    double product = double(clusters) * double(per_cluster) * double(per_sector);
    return product > double(INT32_MAX) ? INT32_MAX : int32_t(product);
}

int32_t fspec_cluster_size(const FileSpec* fspec)
{
    if (fspec == nullptr)
        return 0;
    int32_t clusters = 0, per_cluster = 0, per_sector = 0;
    if (ask_free_space(fspec, &clusters, &per_cluster, &per_sector, nullptr) != kErrOk)
        return 0;
    // For example, 8 sectors per cluster × 512 bytes per sector gives 4096.
    return per_cluster * per_sector;
}

int fspec_expand_long_names(FileSpec* fspec)
{
    DiskFileSpec* disk = fspec_as_disk(fspec);
    // Non-disk specs and disk specs whose long-name switch is off return 0 untouched.
    if (disk == nullptr || !disk->long_names)
        return kErrOk;
    return fspec_disk_expand_long_names(*disk);
}

int fspec_check_arg(const void* pointer) { return pointer ? kErrOk : kErrBadValue; }

uint32_t fspec_extension_code(const char* text)
{
    if (text == nullptr)
        return 0;
    // At most three characters are packed, as str_fit_length measures them. The first character
    // goes in the low byte, so "txt" gives 0x747874.
    int length = str_fit_length(text, kExtensionCodeLength);
    uint32_t code = 0;
    for (int i = 0; i < length; ++i)
        code |= uint32_t(uint8_t(text[i])) << (8 * i);
    return code;
}
