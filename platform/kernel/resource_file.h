// A module's resources as a file of their own: what a library that has no resource section of
// its own (a plug-in) keeps beside it. The resource compiler writes it (rc --binary,
// tools/rc/README.md gives the bytes); its entries are in the store's order and its data is
// every resource's bytes, as a linked table holds them.
#pragma once
#include "platform/kernel/resource.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

constexpr char kResourceFileMagic[] = "SVRS";
constexpr uint32_t kResourceFileMaxEntries = 4096;

// The file's resources as a table for the store. The table points into the object, so it
// stays where it was made.
struct ResourceFile {
    std::string module_name;
    std::vector<uint8_t> data;
    std::deque<std::string> names; // the entries' type and resource names, in upper case
    std::vector<ResourceEntry> entries;
    ResourceModuleTable table {};

    ResourceFile() = default;
    ResourceFile(const ResourceFile&) = delete;
    ResourceFile& operator=(const ResourceFile&) = delete;
};

// Checks every count, length, name and offset against the bytes there; null for a damaged
// file (the order of the entries is the store's to check when it is registered).
std::unique_ptr<ResourceFile> read_resource_file(ResourceBytes bytes, std::string_view module_name);

// Reads the host file and registers its table as a library module: null when the file is
// missing (error 2), damaged or refused by the store (error 1812).
ModuleHandle load_resource_file(const std::string& host_path, std::string_view module_name,
    std::unique_ptr<ResourceFile>& keep);

} // namespace plat
