/*
 * Parses a resource file into a ResourceFile that owns its entries, names and data, and points a
 * library ResourceModuleTable into them. The bytes are a magic string, a u32 count and that many
 * entries, then the data. Each entry is 18 fixed bytes followed by its optional type and name
 * bytes. Names are kept in a deque so the c_str pointers held by entries stay valid as more names
 * are added. load_resource_file registers the table and hands the ResourceFile to keep, which must
 * outlive the registration.
 */
#include "platform/kernel/resource_file.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/error.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace plat {

// The magic literal's closing NUL is not stored in the file.
constexpr size_t kMagicSize = sizeof kResourceFileMagic - 1;
constexpr size_t kEntryFixedSize = 18; // four u32 and two u8 lengths

// A name of the given length (0: the number stands alone); no NUL inside.
static bool read_name(
    ByteReader& in, uint8_t length, std::deque<std::string>& names, const char*& out)
{
    out = nullptr;
    if (length == 0)
        return true;
    std::string name(length, '\0');
    // A NUL inside would cut the name when it is read as a C string.
    if (!in.bytes(name.data(), length) || name.find('\0') != std::string::npos)
        return false;
    names.push_back(std::move(name));
    out = names.back().c_str();
    return true;
}

std::unique_ptr<ResourceFile> read_resource_file(ResourceBytes bytes, std::string_view module_name)
{
    if (!bytes.data || module_name.empty())
        return nullptr;
    ByteReader in(bytes.data, bytes.size);
    char magic[kMagicSize];
    if (!in.bytes(magic, kMagicSize) || std::memcmp(magic, kResourceFileMagic, kMagicSize) != 0)
        return nullptr;
    uint32_t count = in.u32le();
    // Each entry takes at least 18 bytes, so 100 remaining bytes allow at most 5 entries; reserve
    // never grows beyond what the bytes can back.
    if (in.failed() || count > kResourceFileMaxEntries || count > in.remaining() / kEntryFixedSize)
        return nullptr;
    auto file = std::make_unique<ResourceFile>();
    file->entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ResourceEntry e {};
        e.type_number = in.u32le();
        e.name_number = in.u32le();
        e.offset = in.u32le();
        e.size = in.u32le();
        uint8_t type_length = in.u8();
        uint8_t name_length = in.u8();
        if (in.failed() || !read_name(in, type_length, file->names, e.type_name)
            || !read_name(in, name_length, file->names, e.name_name))
            return nullptr;
        file->entries.push_back(e);
    }
    // The data is the rest of the file; every entry lies inside it.
    file->data.assign(in.current(), in.current() + in.remaining());
    // Offsets are checked against the data area here; registration checks them again, along with
    // the order of the entries.
    for (const ResourceEntry& e : file->entries) {
        if (e.offset > file->data.size() || e.size > file->data.size() - e.offset)
            return nullptr;
    }
    // The name is copied, so the caller's view need not outlive the file.
    file->module_name = module_name;
    ResourceModuleTable& t = file->table;
    t.module_name = file->module_name.c_str();
    t.kind = ResourceModuleKind::library;
    t.entries = file->entries.data();
    t.entry_count = uint32_t(file->entries.size());
    static const uint8_t kNoData = 0;
    // An empty data area still gets a non-null pointer, because table_is_valid refuses null data.
    t.data = file->data.empty() ? &kNoData : file->data.data();
    t.data_size = uint32_t(file->data.size());
    return file;
}

ModuleHandle load_resource_file(
    const std::string& host_path, std::string_view module_name, std::unique_ptr<ResourceFile>& keep)
{
    std::ifstream in(host_path, std::ios::binary);
    if (!in) {
        set_last_error(ERROR_FILE_NOT_FOUND);
        return {};
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // Refused because ResourceBytes holds a 32-bit size.
    if (bytes.size() > UINT32_MAX) {
        set_last_error(ERROR_RESOURCE_DATA_NOT_FOUND);
        return {};
    }
    std::unique_ptr<ResourceFile> file
        = read_resource_file({ bytes.data(), uint32_t(bytes.size()) }, module_name);
    ModuleHandle module = file ? register_resource_module(file->table) : ModuleHandle {};
    // A parse failure and a refused registration give the same error. keep changes only on
    // success; otherwise the parsed file is freed here.
    if (!module) {
        set_last_error(ERROR_RESOURCE_DATA_NOT_FOUND);
        return {};
    }
    keep = std::move(file);
    return module;
}

} // namespace plat
