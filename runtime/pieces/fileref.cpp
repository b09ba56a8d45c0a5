/*
 * Keeps a reference to a file as a sparse array of owned items, one slot per representation: plain
 * path, URL, long and short path pair, Mac volume form, or raw bytes for any other index.
 * pfs_fileref_read parses a stored block, either a leading word 1, an item count and size-prefixed
 * items, or an older three-slot form that it marks as changed. pfs_fileref_write and
 * pfs_fileref_size produce and measure that same layout, and pfs_fileref_resolve turns the
 * preferred present item into a FileSpec. Path helpers convert between backslash, colon-separated
 * and leading-colon relative forms, and Service exposes the whole as the file layer's
 * FileRefServices provider.
 */
#include "runtime/pieces/fileref.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/errcode.h"
#include "runtime/base/str.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/fspec_inet.h"
#include "runtime/files/fspec_mgr.h"

#include <algorithm>
#include <cstring>

// Bytes of a path that pfs_mac_path looks at; anything past this is dropped before conversion.
constexpr size_t kMacPathMax = 260;
// Size of the Mac form's fixed name field, read and written whole; reading forces its last byte to
// NUL so item.name is always terminated.
constexpr size_t kMacNameSize = 64;

// A stored text: its bytes up to the first NUL (a text without one ends with its bytes).
static std::string read_text(plat::ByteReader r)
{
    const uint8_t* start = r.current();
    size_t length = r.remaining();
    // Text ends at the first NUL within the remaining bytes, or at their end: remaining bytes
    // 'ab', NUL, 'cd' read as 'ab', and no bytes read as empty.
    const void* nul = std::memchr(start, 0, length);
    if (nul)
        length = size_t(static_cast<const uint8_t*>(nul) - start);
    return std::string(reinterpret_cast<const char*>(start), length);
}

// write_item's size words count text.size() + 1 for each text written here, so both must agree on
// one terminator byte.
static void write_text(plat::ByteWriter& w, const std::string& text) { w.cstring(text); }

// --- one representation ------------------------------------------------------------------

static int read_pair(FileRefItem& item, plat::ByteReader r)
{
    // A pair item with no bytes is valid and leaves both texts empty; a missing second text
    // likewise leaves the short path empty.
    if (r.remaining() == 0)
        return kErrOk;
    uint32_t size = r.u32le();
    // Each text is prefixed by its byte count; a count past the remaining bytes rejects the whole
    // item, and pfs_fileref_read then clears the reference.
    if (r.failed() || size > r.remaining())
        return kErrBadValue;
    item.first = read_text(r.sub(size));
    if (r.remaining() == 0)
        return kErrOk;
    size = r.u32le();
    if (r.failed() || size > r.remaining())
        return kErrBadValue;
    // A second count of 0 is how write_item records an empty short path.
    item.second = size ? read_text(r.sub(size)) : std::string();
    return kErrOk;
}

static int read_mac(FileRefItem& item, plat::ByteReader r)
{
    // The Mac form is big-endian, unlike the little-endian words around it.
    item.tag = r.u32be();
    uint16_t has_path = r.u16be();
    if (r.failed())
        return kErrBadValue;
    // Only the value 1 means a path text follows; any other value, including the 0 written for the
    // volume form, reads volume, folder and the 64-byte name instead.
    if (has_path == 1) {
        item.first = read_text(r);
        return kErrOk;
    }
    item.volume = r.i16be();
    item.folder_id = r.i32be();
    r.bytes(item.name, kMacNameSize);
    item.name[kMacNameSize - 1] = '\0';
    return r.failed() ? kErrBadValue : kErrOk;
}

static int read_item(FileRefItem& item, plat::ByteReader r, bool old_form)
{
    // The slot index chooses the layout; indices with no known layout keep their bytes verbatim in
    // raw, so writing gives them back unchanged.
    switch (item.index) {
    case kRefPath:
    case kRefUrl: item.first = read_text(r); return kErrOk;
    case kRefPathPair:
        if (old_form) { // the old form held the first path's text alone
            item.first = read_text(r);
            return kErrOk;
        }
        return read_pair(item, r);
    case kRefMac: return read_mac(item, r);
    default: item.raw.assign(r.current(), r.current() + r.remaining()); return kErrOk;
    }
}

static void write_item(const FileRefItem& item, plat::ByteWriter& w)
{
    // Must stay the exact inverse of read_item, and item_size measures an item by running this.
    switch (item.index) {
    case kRefPath:
    case kRefUrl: write_text(w, item.first); return;
    case kRefPathPair:
        // An empty pair writes zero bytes, so its slot is stored with size 0 and read_items skips
        // it: such an item does not survive a write and a read.
        if (item.first.empty())
            return; // nothing at all without a first path
        w.u32le(uint32_t(item.first.size() + 1));
        write_text(w, item.first);
        // An empty short path is stored as a count of 0, which read_pair turns back into an empty
        // text.
        w.u32le(item.second.empty() ? 0 : uint32_t(item.second.size() + 1));
        if (!item.second.empty())
            write_text(w, item.second);
        return;
    case kRefMac:
        w.u32be(item.tag);
        // A non-empty path wins over the volume form: flag 1 and the path are written, and volume,
        // folder and name are not stored.
        w.u16be(item.first.empty() ? 0 : 1);
        if (!item.first.empty()) {
            write_text(w, item.first);
            return;
        }
        // Volume and folder go out as unsigned bits and come back through i16be and i32be, so
        // negative values round-trip.
        w.u16be(uint16_t(item.volume));
        w.u32be(uint32_t(item.folder_id));
        w.bytes(item.name, kMacNameSize);
        return;
    default: w.bytes(item.raw.data(), item.raw.size()); return;
    }
}

static size_t item_size(const FileRefItem& item)
{
    // Measured by writing into a scratch buffer, so pfs_fileref_size agrees with what
    // pfs_fileref_write emits.
    std::vector<uint8_t> bytes;
    plat::ByteWriter w(bytes);
    write_item(item, w);
    return bytes.size();
}

std::string pfs_item_text(const FileRefItem& item)
{
    switch (item.index) {
    case kRefPath:
    case kRefUrl: return item.first;
    case kRefPathPair:
        if (item.first.empty())
            return {};
        // A pair shows its first path with the second in brackets, e.g. 'a.txt' and 'A~1.TXT' give
        // 'a.txt (A~1.TXT)'; an empty first hides the second too.
        return item.second.empty() ? item.first : item.first + " (" + item.second + ")";
    // A Mac item without a path shows its stored name field.
    case kRefMac: return item.first.empty() ? std::string(item.name) : item.first;
    default: return "Unknown";
    }
}

// --- conversions ---------------------------------------------------------------------------

static bool is_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

std::string pfs_mac_path(const std::string& path)
{
    // Trace 'C:\Dir\f.txt': byte 1 is a separator, so skipping starts there and drops ':' and '\',
    // leaving 'Dir\f.txt', which becomes 'Dir:f.txt'. Without a drive, only leading separators are
    // dropped.
    std::string text = path.substr(0, std::min(path.size(), kMacPathMax));
    size_t start = text.size() > 1 && is_separator(text[1]) ? 1 : 0;
    while (start < text.size() && is_separator(text[start]))
        start++;
    std::string out;
    const char* p = text.c_str() + start;
    while (*p) {
        // Characters are stepped with str_next_char, so only a single-byte slash or backslash is
        // turned into a colon and multi-byte characters are copied whole.
        const char* next = str_next_char(p);
        if (next == p + 1 && (*p == '\\' || *p == '/'))
            out += ':';
        else
            out.append(p, size_t(next - p));
        p = next;
    }
    return out;
}

std::string pfs_path_from_mac(const std::string& path)
{
    // A text with no colon is taken as already native and returned untouched.
    if (path.find(':') == std::string::npos)
        return path;
    // Always rooted on drive C: 'Dir:f.txt' becomes 'C:\Dir:f.txt', and from byte 2 each
    // single-byte colon turns into a backslash, giving 'C:\Dir\f.txt'; the drive's own colon comes
    // with the first two bytes.
    std::string out = "C:\\" + path;
    const char* p = out.c_str() + 2;
    std::string result = out.substr(0, 2);
    while (*p) {
        const char* next = str_next_char(p);
        result += next == p + 1 && *p == ':' ? std::string("\\") : std::string(p, size_t(next - p));
        p = next;
    }
    return result;
}

namespace {

// Every colon and slash from byte from on becomes a backslash; double-byte characters stay whole.
std::string backslashes_from(const std::string& text, size_t from)
{
    // The first from bytes are copied as they are, which keeps a drive's colon when from is 2.
    std::string out = text.substr(0, from);
    for (const char* p = text.c_str() + from; *p;) {
        const char* next = str_next_char(p);
        bool single = next == p + 1;
        out += single && (*p == ':' || *p == '/') ? std::string("\\")
                                                  : std::string(p, size_t(next - p));
        p = next;
    }
    return out;
}

std::string native_path(const std::string& text)
{
    // http and file URLs keep their slashes and colons.
    if (inet_url_has_scheme(text.c_str(), kUrlHttp | kUrlFile))
        return text;
    // A drive path is converted only when another colon follows byte 2: 'C:/a/b' stays as it is,
    // while 'C:/a:b' becomes 'C:\a\b'.
    if (text.size() >= 3 && text[1] == ':' && (text[2] == '\\' || text[2] == '/'))
        return text.find(':', 3) == std::string::npos ? text : backslashes_from(text, 2);
    if (text.empty() || text[0] != ':')
        return text;
    // Leading colons give the relative depth: one is the current folder, each further one climbs a
    // level. ':Dir:f' gives '.\Dir\f' and ':::f' gives '..\..\f'.
    size_t colons = text.find_first_not_of(':');
    if (colons == std::string::npos)
        colons = text.size();
    std::string out = colons == 1 ? std::string(".\\") : std::string();
    for (size_t i = 1; i < colons; ++i)
        out += "..\\";
    std::string rest = text.substr(colons);
    out += rest;
    // Slashes in the rest are converted only when it also holds a colon; starting at byte 2 leaves
    // the built '.\' or '..' prefix alone.
    return rest.find(':') == std::string::npos ? out : backslashes_from(out, 2);
}

} // namespace

const char* pfs_path_to_native(const char* text, char* out, size_t size)
{
    // Returns null only when there is no buffer; a null text converts as empty.
    if (!out || size == 0)
        return nullptr;
    str_copy_bounded(out, native_path(text ? text : "").c_str(), int(size));
    return out;
}

// --- the reference --------------------------------------------------------------------------

FileRef* pfs_fileref_new() { return new FileRef; }

void pfs_fileref_clear(FileRef* ref)
{
    // Items are owned by the reference; clearing also resets the changed flag.
    if (!ref)
        return;
    for (FileRefItem* item : ref->items)
        delete item;
    ref->items.clear();
    ref->changed = 0;
}

void pfs_fileref_destroy(FileRef* ref)
{
    pfs_fileref_clear(ref);
    delete ref;
}

int pfs_fileref_set_at(FileRef* ref, FileRefItem* item)
{
    // Takes ownership of item in every case: on a null reference or an index outside 0 to 0xFFFF
    // it is deleted here.
    if (!ref || !item || item->index < 0 || item->index > 0xFFFF) {
        delete item;
        return kErrBadValue;
    }
    size_t index = size_t(item->index);
    // The array is sparse: growing to index + 1 fills skipped slots with null, and an item already
    // at the index is deleted and replaced.
    if (ref->items.size() <= index)
        ref->items.resize(index + 1, nullptr);
    delete ref->items[index];
    ref->items[index] = item;
    return kErrOk;
}

static int read_items(FileRef* ref, plat::ByteReader& r, uint32_t count, bool old_form)
{
    for (uint32_t index = 0; index < count; index++) {
        // Each slot is a 4-byte size and that many bytes, and the slot's position is its index.
        uint32_t size = r.u32le();
        if (r.failed() || size > r.remaining())
            return kErrBadValue;
        plat::ByteReader data = r.sub(size);
        // A size of 0 leaves the slot empty, as write produces for null slots and empty pairs.
        if (size == 0)
            continue;
        FileRefItem* item = new FileRefItem;
        item->index = int(index);
        int result = read_item(*item, data, old_form);
        // A failed item is deleted here; pfs_fileref_read clears any items already placed.
        if (result != kErrOk) {
            delete item;
            return result;
        }
        result = pfs_fileref_set_at(ref, item);
        if (result != kErrOk)
            return result;
    }
    return kErrOk;
}

// The old form: its first word's low half is not 1, or the three leading words add up to the
// block (summed in 64 bits: stored words may be anything).
static bool is_old_form(const uint8_t* data, size_t length)
{
    plat::ByteReader r(data, length);
    uint32_t first = r.u32le();
    if ((first & 0xFFFF) != 1)
        return true;
    // Example: a 20-byte block whose leading words are 1, 0 and 7 has low half 1, but 12 + 1 + 0 +
    // 7 = 20, so it is read as the old form.
    uint64_t sum = uint64_t(first) + r.u32le() + r.u32le();
    return !r.failed() && uint64_t(length) == 12 + sum;
}

int pfs_fileref_read(FileRef* ref, const uint8_t* data, size_t length)
{
    if (!ref)
        return kErrBadValue;
    // Previous items are dropped first, so null or empty data leaves an empty reference and
    // succeeds.
    pfs_fileref_clear(ref);
    if (!data || length == 0)
        return kErrOk;
    plat::ByteReader r(data, length);
    int result;
    if (is_old_form(data, length)) {
        // The old form holds three slots and is marked changed, so the next resolve reports it.
        result = read_items(ref, r, 3, true);
        ref->changed = 1;
    } else {
        r.u32le();
        uint32_t count = r.u32le();
        // Each slot needs at least its 4-byte size, so a count above remaining/4 cannot fit: with
        // 8 bytes left, a count of 3 is rejected before anything is allocated.
        if (r.failed() || count > r.remaining() / 4)
            return kErrBadValue;
        result = read_items(ref, r, count, false);
    }
    // No partly read reference survives a failure.
    if (result != kErrOk)
        pfs_fileref_clear(ref);
    return result;
}

size_t pfs_fileref_size(const FileRef* ref)
{
    // 8 bytes for the leading word and the count, then 4 per slot, empty or not, plus its item's
    // bytes; unlike read, ref must not be null here.
    size_t size = 8;
    for (const FileRefItem* item : ref->items)
        size += 4 + (item ? item_size(*item) : 0);
    return size;
}

void pfs_fileref_write(const FileRef* ref, std::vector<uint8_t>& out)
{
    plat::ByteWriter w(out);
    // The leading 1 is what is_old_form looks for in the first word's low half.
    w.u32le(1);
    w.u32le(uint32_t(ref->items.size()));
    for (const FileRefItem* item : ref->items) {
        std::vector<uint8_t> bytes;
        if (item) {
            plat::ByteWriter iw(bytes);
            write_item(*item, iw);
        }
        w.u32le(uint32_t(bytes.size()));
        w.bytes(bytes.data(), bytes.size());
    }
}

int pfs_fileref_set_spec(FileRef* ref, FileSpec* fspec)
{
    if (!ref || !fspec)
        return kErrBadValue;
    // The spec builds an item of its own kind, and that item's index decides which slot it
    // replaces.
    FileRefItem* item = fspec->new_fileref_item();
    if (!item)
        return kErrOutOfMemory;
    return pfs_fileref_set_at(ref, item);
}

static const FileRefItem* item_at(const FileRef* ref, int index)
{
    return size_t(index) < ref->items.size() ? ref->items[size_t(index)] : nullptr;
}

static FileSpec* spec_of_path(const std::string& path)
{
    if (path.empty())
        return nullptr;
    FileSpec* fspec = nullptr;
    // A failed conversion may still have produced a spec, which is freed here.
    if (fspec_from_path(path.c_str(), &fspec) != kErrOk) {
        fspec_free(fspec);
        return nullptr;
    }
    return fspec;
}

static FileSpec* spec_of_url(const std::string& url)
{
    FileSpec* fspec = fspec_manager_new_inet();
    if (fspec && fspec_set_path(fspec, url.c_str()) == kErrOk)
        return fspec;
    fspec_free(fspec);
    return nullptr;
}

FileSpec* pfs_fileref_resolve(FileRef* ref, int* changed)
{
    // changed gets the flag as it was before this call, and the flag is then reset, so an old-form
    // read is reported once.
    if (changed)
        *changed = ref ? ref->changed : 0;
    if (!ref)
        return nullptr;
    ref->changed = 0;
    // Preference runs URL, path pair, plain path, Mac form: the first present slot decides, and if
    // its spec cannot be made the result is null without trying the others.
    if (const FileRefItem* url = item_at(ref, kRefUrl))
        return spec_of_url(url->first);
    // A pair falls back to its short path when the long one is empty.
    if (const FileRefItem* pair = item_at(ref, kRefPathPair))
        return spec_of_path(pair->first.empty() ? pair->second : pair->first);
    if (const FileRefItem* plain = item_at(ref, kRefPath))
        return spec_of_path(plain->first);
    // A Mac item with a path has it converted to a native one; without one, its bare name field is
    // used as the path.
    if (const FileRefItem* mac = item_at(ref, kRefMac))
        return spec_of_path(
            mac->first.empty() ? std::string(mac->name) : pfs_path_from_mac(mac->first));
    return nullptr;
}

void pfs_fileref_text(const FileRef* ref, char* buffer, int size)
{
    const FileRefItem* pair = ref ? item_at(ref, kRefPathPair) : nullptr;
    // Only the path pair is shown; a reference without one gives empty text.
    fspec_copy_text(buffer, size, pair ? pfs_item_text(*pair) : std::string());
}

// --- the file layer's service -----------------------------------------------------------------

static FileRef* service_from_data(MemHandle data, int32_t length)
{
    FileRef* ref = pfs_fileref_new();
    // No data gives an empty reference rather than null; null is kept for data that fails to
    // parse.
    if (!data || length <= 0)
        return ref;
    // The stated length is capped at the handle's real size, and the handle stays locked only
    // while parsing.
    size_t size = std::min(size_t(length), mem_size(data));
    const uint8_t* bytes = static_cast<const uint8_t*>(mem_lock(data));
    int result = pfs_fileref_read(ref, bytes, size);
    mem_unlock(data);
    if (result != kErrOk) {
        pfs_fileref_destroy(ref);
        return nullptr;
    }
    return ref;
}

static FileRefItem* new_pair_item(const char* path, const char* short_path)
{
    FileRefItem* item = new FileRefItem;
    item->index = kRefPathPair;
    // Null texts become empty; an empty long path makes the pair write no bytes at all.
    item->first = path ? path : "";
    item->second = short_path ? short_path : "";
    return item;
}

static FileRefItem* new_url_item(const char* url)
{
    FileRefItem* item = new FileRefItem;
    item->index = kRefUrl;
    item->first = url ? url : "";
    return item;
}

namespace {
// Adapts the functions above to the FileRefServices interface; one static instance serves every
// caller.
struct Service final : FileRefServices {
    FileRef* create() override { return pfs_fileref_new(); }
    FileRef* from_data(MemHandle data, int32_t length) override
    {
        return service_from_data(data, length);
    }
    int set_spec(FileRef* ref, FileSpec* fspec) override
    {
        return pfs_fileref_set_spec(ref, fspec);
    }
    FileSpec* resolve(FileRef* ref, int* changed) override
    {
        return pfs_fileref_resolve(ref, changed);
    }
    void destroy(FileRef* ref) override { pfs_fileref_destroy(ref); }
    FileRefItem* new_path_item(const char* path, const char* short_path) override
    {
        return new_pair_item(path, short_path);
    }
    FileRefItem* new_url_item(const char* url) override { return ::new_url_item(url); }
} s_service;
} // namespace

// Registers s_service as the FileRefServices provider.
void pfs_fileref_install() { provider_install<FileRefServices>(&s_service); }
