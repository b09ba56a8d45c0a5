/*
 * Turns a parsed module into output files. rc_finish_module must run first: it gathers the strings
 * into block resources, sorts all resources by type and then by name, and rejects duplicates. The
 * writers rely on that order. Both writers lay the data out with 4-byte alignment. One emits a C++
 * source with a data array, an entry table and a registration, and the other a binary resource
 * file. rc_write_depfile lists the module's inputs. Every file is written to a temporary file that
 * is then renamed into place.
 */
#include "tools/rc/rc_emit.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/resource.h"
#include "platform/kernel/resource_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

using plat::kStringsPerBlock;

constexpr size_t kDataAlignment = 4; // each resource starts on a 4-byte boundary, as in Win32
// How many byte values each line of the generated array holds.
constexpr int kValuesPerLine = 24;

// A code_page of 0 means no string has set it yet. The entries point into module.strings, which
// must not change while the blocks are in use.
struct StringBlock {
    uint32_t code_page = 0;
    const RcString* entries[kStringsPerBlock] = {};
};

static std::string where(const std::string& file, int line)
{
    return file + ":" + std::to_string(line);
}

static bool add_to_block(std::map<uint32_t, StringBlock>& blocks, const RcString& s, RcError& error)
{
    // Block numbers start at 1. With 16 strings per block, id 37 goes to block 37 / 16 + 1 = 3,
    // slot 37 % 16 = 5.
    StringBlock& block = blocks[s.id / kStringsPerBlock + 1];
    const RcString*& slot = block.entries[s.id % kStringsPerBlock];
    if (slot) {
        error = { s.file, s.line,
            "string " + std::to_string(s.id) + " is already defined at "
                + where(slot->file, slot->line) };
        return false;
    }
    // The first string placed decides the block's code page. While that is still 0, any code page
    // is accepted.
    if (block.code_page && block.code_page != s.code_page) {
        error = { s.file, s.line,
            "string " + std::to_string(s.id) + " is in code page " + std::to_string(s.code_page)
                + " but its block of 16 is in code page " + std::to_string(block.code_page) };
        return false;
    }
    block.code_page = s.code_page;
    slot = &s;
    return true;
}

// A block: u16 code page, then 16 entries of {u16 length, bytes}; a missing entry is empty.
static RcResource write_block(uint32_t number, const StringBlock& block)
{
    // The resource takes the file and line of its first present string, so duplicate errors point
    // to a source line.
    RcResource r;
    r.type.number = plat::RT_STRING;
    r.name.number = number;
    r.bytes.reserve(kRcWriterReserve);
    plat::ByteWriter w(r.bytes);
    w.u16le(uint16_t(block.code_page));
    for (const RcString* s : block.entries) {
        w.u16le(s ? uint16_t(s->text.size()) : 0);
        if (s) {
            w.bytes(s->text.data(), s->text.size());
            if (!r.line)
                r.file = s->file, r.line = s->line;
        }
    }
    return r;
}

// Numbered ids sort before named ones. Numbers compare by value and names by bytes.
static int compare_ids(const RcId& a, const RcId& b)
{
    if (a.name.empty() != b.name.empty())
        return a.name.empty() ? -1 : 1;
    if (a.name.empty())
        return a.number == b.number ? 0 : (a.number < b.number ? -1 : 1);
    return a.name.compare(b.name) < 0 ? -1 : (a.name == b.name ? 0 : 1);
}

static int compare_resources(const RcResource& a, const RcResource& b)
{
    int order = compare_ids(a.type, b.type);
    return order ? order : compare_ids(a.name, b.name);
}

// Known numeric types get a word, and anything else reads as "custom" plus the type's number or
// name.
static std::string describe(const RcResource& r)
{
    static const struct {
        uint32_t type;
        const char* word;
    } kTypeWords[] = { { plat::RT_CURSOR, "cursor image" }, { plat::RT_BITMAP, "bitmap" },
        { plat::RT_ICON, "icon image" }, { plat::RT_MENU, "menu" }, { plat::RT_DIALOG, "dialog" },
        { plat::RT_ACCELERATOR, "accelerators" }, { plat::RT_RCDATA, "rcdata" },
        { plat::RT_GROUP_CURSOR, "cursor" }, { plat::RT_GROUP_ICON, "icon" },
        { plat::RT_MESSAGE, "message" } };
    std::string type
        = "custom " + (r.type.name.empty() ? std::to_string(r.type.number) : r.type.name);
    for (const auto& row : kTypeWords) {
        if (r.type.name.empty() && r.type.number == row.type)
            type = row.word;
    }
    return type + " " + (r.name.name.empty() ? std::to_string(r.name.number) : r.name.name);
}

bool rc_finish_module(RcModule& module, RcError& error)
{
    std::map<uint32_t, StringBlock> blocks;
    for (const RcString& s : module.strings) {
        if (!add_to_block(blocks, s, error))
            return false;
    }
    // String blocks are appended after the parsed resources.
    for (const auto& [number, block] : blocks)
        module.resources.push_back(write_block(number, block));
    // After sorting, equal resources sit next to each other, so checking neighbours finds every
    // duplicate. The stable sort keeps the earlier one first, so the error names the later one and
    // points at the earlier.
    std::stable_sort(module.resources.begin(), module.resources.end(),
        [](const RcResource& a, const RcResource& b) { return compare_resources(a, b) < 0; });
    for (size_t i = 1; i < module.resources.size(); ++i) {
        const RcResource& first = module.resources[i - 1];
        const RcResource& again = module.resources[i];
        if (compare_resources(first, again) == 0) {
            error = { again.file, again.line,
                describe(again) + " is already defined at " + where(first.file, first.line) };
            return false;
        }
    }
    return true;
}

// Numbered ids have no name and are emitted as nullptr.
static std::string c_name(const RcId& id)
{
    return id.name.empty() ? "nullptr" : "\"" + id.name + "\"";
}

struct Layout {
    std::vector<uint8_t> data;
    std::vector<uint32_t> offsets;
};

// Before each resource, the data is padded up to a multiple of 4; for example, after 5 bytes the
// next resource starts at 8. The limit check keeps offsets and padding within 32 bits. offsets
// runs parallel to module.resources.
static bool lay_out(const RcModule& module, Layout& layout, std::string& message)
{
    for (const RcResource& r : module.resources) {
        layout.data.resize(
            (layout.data.size() + kDataAlignment - 1) / kDataAlignment * kDataAlignment);
        if (r.bytes.size() > 0xFFFFFFF0u - layout.data.size()) {
            message = "the resources exceed 4 GiB";
            return false;
        }
        layout.offsets.push_back(uint32_t(layout.data.size()));
        layout.data.insert(layout.data.end(), r.bytes.begin(), r.bytes.end());
    }
    return true;
}

static void write_data(FILE* f, const std::vector<uint8_t>& data)
{
    std::fprintf(f, "alignas(8) const uint8_t kData[] = {\n");
    // A line ends after every 24th value and after the last one.
    for (size_t i = 0; i < data.size(); ++i)
        std::fprintf(
            f, "%u,%s", data[i], (i + 1) % kValuesPerLine == 0 || i + 1 == data.size() ? "\n" : "");
    if (data.empty())
        std::fprintf(f, "0\n"); // an array cannot be empty; data_size stays 0
    std::fprintf(f, "};\n\n");
}

// With no resources the entry array is left out, because it could not be empty, and the table
// points to nullptr instead.
static void write_table(FILE* f, const RcModule& module, const Layout& layout,
    const std::string& module_name, ModuleKind kind)
{
    const std::vector<RcResource>& resources = module.resources;
    if (!resources.empty()) {
        std::fprintf(f, "const plat::ResourceEntry kEntries[] = {\n");
        for (size_t i = 0; i < resources.size(); ++i) {
            const RcResource& r = resources[i];
            std::fprintf(f, "    {%u, %s, %u, %s, %u, %zu},\n", r.type.number,
                c_name(r.type).c_str(), r.name.number, c_name(r.name).c_str(), layout.offsets[i],
                r.bytes.size());
        }
        std::fprintf(f, "};\n\n");
    }
    std::fprintf(f,
        "const plat::ResourceModuleTable kTable = {\"%s\", plat::ResourceModuleKind::%s, %s, %zu, "
        "kData, %zu};\n\n",
        module_name.c_str(), kind == ModuleKind::program ? "program" : "library",
        resources.empty() ? "nullptr" : "kEntries", resources.size(), layout.data.size());
}

// The module name becomes part of a C++ variable name, which is why rc requires it to be an
// identifier.
static void write_registration(FILE* f, const std::string& module_name)
{
    std::fprintf(f,
        "} // namespace\n\n"
        "// Registered before main: the build links this object whole into every program of "
        "the\n"
        "// library's users, which never name the table.\n"
        "[[maybe_unused]] static const plat::ModuleHandle storvel_resources_%s\n"
        "    = plat::register_resource_module(kTable);\n",
        module_name.c_str());
}

// Writes through a temporary file, so that a failed run never leaves half a source behind.
static bool write_atomically(const std::string& path, std::string& message,
    void (*write)(FILE*, const void*), const void* context)
{
    // The temporary file sits next to the target so the rename stays in one folder.
    std::string temporary = path + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        message = "cannot write '" + temporary + "': " + std::strerror(errno);
        return false;
    }
    // The callback cannot report failure. Only stream errors caught by ferror, fflush or fclose
    // fail the write.
    write(f, context);
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        message = "cannot write '" + path + "': " + std::strerror(errno);
        // On any failure the temporary file is removed, and message carries errno from the call
        // that failed.
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Shared by both writers. The binary writer passes an empty name and never reads the kind.
struct SourceContext {
    const RcModule* module;
    const Layout* layout;
    const std::string* module_name;
    ModuleKind kind;
};

static void write_source_file(FILE* f, const void* context)
{
    const SourceContext& c = *static_cast<const SourceContext*>(context);
    std::fprintf(f,
        "// Generated by the resource compiler from the sources of module %s; edits are lost.\n",
        c.module_name->c_str());
    std::fprintf(f, "#include \"platform/kernel/resource.h\"\n\nnamespace {\n\n");
    write_data(f, c.layout->data);
    write_table(f, *c.module, *c.layout, *c.module_name, c.kind);
    write_registration(f, *c.module_name);
}

bool rc_write_source(const RcModule& module, const std::string& module_name, ModuleKind kind,
    const std::string& path, std::string& message)
{
    Layout layout;
    if (!lay_out(module, layout, message))
        return false;
    SourceContext context { &module, &layout, &module_name, kind };
    return write_atomically(path, message, write_source_file, &context);
}

// The resource file: magic, u32 entry count, the entries {u32 type number, u32 name number,
// u32 offset, u32 size, u8 type name length, u8 name length, the names' bytes}, then the data.
static void write_binary_file(FILE* f, const void* context)
{
    const SourceContext& c = *static_cast<const SourceContext*>(context);
    std::vector<uint8_t> out;
    out.reserve(kRcWriterReserve);
    plat::ByteWriter w(out);
    // The magic is written without the terminating NUL of its string.
    w.bytes(plat::kResourceFileMagic, sizeof plat::kResourceFileMagic - 1);
    w.u32le(uint32_t(c.module->resources.size()));
    for (size_t i = 0; i < c.module->resources.size(); ++i) {
        const RcResource& r = c.module->resources[i];
        w.u32le(r.type.number);
        w.u32le(r.name.number);
        // Offsets count from the start of the data, which follows the entry headers.
        w.u32le(c.layout->offsets[i]);
        w.u32le(uint32_t(r.bytes.size()));
        w.u8(uint8_t(r.type.name.size()));
        w.u8(uint8_t(r.name.name.size()));
        w.bytes(r.type.name.data(), r.type.name.size());
        w.bytes(r.name.name.data(), r.name.name.size());
    }
    // The headers are built in memory and written before the laid-out data.
    std::fwrite(out.data(), 1, out.size(), f);
    std::fwrite(c.layout->data.data(), 1, c.layout->data.size(), f);
}

bool rc_write_binary(const RcModule& module, const std::string& path, std::string& message)
{
    // The count and both name lengths are checked before layout, because each name's length is
    // stored in a single byte.
    if (module.resources.size() > plat::kResourceFileMaxEntries) {
        message = "a resource file holds at most " + std::to_string(plat::kResourceFileMaxEntries)
            + " resources";
        return false;
    }
    for (const RcResource& r : module.resources) {
        if (r.type.name.size() > UINT8_MAX || r.name.name.size() > UINT8_MAX) {
            message = describe(r) + ": a resource file's names are at most 255 bytes";
            return false;
        }
    }
    Layout layout;
    if (!lay_out(module, layout, message))
        return false;
    std::string no_name;
    SourceContext context { &module, &layout, &no_name, ModuleKind::library };
    return write_atomically(path, message, write_binary_file, &context);
}

// Make's escaping, which Ninja reads: blanks and '#' take a backslash, '$' doubles.
static std::string depfile_escape(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#')
            out += '\\';
        if (c == '$')
            out += '$';
        out += c;
    }
    return out;
}

struct DepfileContext {
    const RcModule* module;
    const std::string* target;
};

static void write_depfile_lines(FILE* f, const void* context)
{
    const DepfileContext& c = *static_cast<const DepfileContext*>(context);
    // The target is followed by each input on its own continuation line. Repeated inputs are
    // written once, in the order they were first seen.
    std::fprintf(f, "%s:", depfile_escape(*c.target).c_str());
    std::set<std::string> written;
    for (const std::string& input : c.module->inputs) {
        if (written.insert(input).second)
            std::fprintf(f, " \\\n  %s", depfile_escape(input).c_str());
    }
    std::fprintf(f, "\n");
}

bool rc_write_depfile(const RcModule& module, const std::string& target, const std::string& path,
    std::string& message)
{
    DepfileContext context { &module, &target };
    return write_atomically(path, message, write_depfile_lines, &context);
}
