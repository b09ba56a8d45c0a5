/*
 * Turns a piece description's icons into the node store's records and appends them to the
 * description's record list. pm_icons_build runs in a fixed order: it numbers the icons, gives
 * linking icons their link numbers, compiles calculations and swaps titles for node numbers, fills
 * each icon's layout and kind blocks, then links parents, siblings and children. Only after that
 * does build_records write the title records, the per-group header, property, word index and
 * keyword records, the links, functions, variables, cursors and finally directory record 1.
 * Builder carries the description, a BuiltIcon per icon at the same index, and the first error.
 * Output adds the record numbering and the directory words that each record fills.
 */
#include "tools/piecemaker/records/pm_icons.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/stem.h"
#include "runtime/nodes/node_title.h"
#include "runtime/pieces/lib.h"
#include "runtime/store/fhdr.h"
#include "runtime/text/page_index.h"
#include "tools/piecemaker/records/pm_calc.h"
#include "tools/piecemaker/records/pm_vars.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

namespace {

// Index = kind; "free" is never a word a description may give.
const char* const kKindNames[]
    = { "free", "display", "motion", "erase", "interaction", "decision", "map", "wait", "calc",
          "movie", "sound", "video", "framework", "navigate", "sprite", "guidepack" };

// Bytes of the layout block for layout classes 0 to 15.
const uint8_t kLayoutBlockSize[16] = { 0, 1, 2, 12, 10, 1, 1, 14, 2, 2, 1, 12, 2, 0, 0, 0 };

constexpr uint32_t kGroupSize = 256;
constexpr uint32_t kGroups = 128;
// Words the directory holds in memory; add_directory writes out only as many bytes of them as the
// description's directory_bytes asks for.
constexpr uint32_t kDirectoryWords = 606;
constexpr uint32_t kFirstTitled = 7; // nodes below have no title
// An offset table of 257 u16 entries, 514 bytes: one entry per slot plus the end offset.
constexpr uint32_t kHeaderTable = 2 * (kGroupSize + 1);
// The same table with u32 entries, 1028 bytes, used by the property groups.
constexpr uint32_t kPropertyTable = 4 * (kGroupSize + 1);
constexpr uint32_t kTitleIdMax = 0x3FFFFF; // 22 bits: 0 to 19, then 22 and 23

// Directory words this module fills.
enum : uint32_t {
    // Word indexes into Output::directory; each record written with add_record stores its number
    // in its word.
    kWordTitles = 2,
    kWordLinkTable = 4,
    kWordLinkRecords = 5,
    kWordLinkNames = 6,
    kWordLibraries = 7,
    kWordRecordedNames = 9,
    kWordLibraryRefs = 36,
    kWordFunctionEntries = 13,
    kWordFunctionSignatures = 15,
    kWordFunctionLibraries = 16,
    kWordFunctionNames = 17,
    kWordTitleHash = 28,
    kWordVariableNames = 10,
    kWordVariableDefinitions = 12,
    kWordNameDictionary = 35,
    kWordCursors = 24,
    kWordMapped = 38,
    kWordPending = 39,
    // A group g uses four words from here: 94 + 4g for headers, +1 for properties, +2 for the word
    // index and +3 for keywords.
    kWordGroups = 94,
};

// Record types.
enum : int {
    kTypeDirectory = 1,
    kTypePool = 2,
    kTypeHash = 28,
    kTypeWordSet = 34, // u16 words: the title sets
    kTypeHeaders = 36,
    kTypeProperties = 37,
    // Both share the value -2, so the word index and keyword records carry the same type.
    kTypeWordIndex = -2, // the word index and keywords stay in native order
    kTypeKeywords = -2,
};

// The built form of one icon: its number, links and blocks.
struct BuiltIcon {
    uint32_t node = 0;
    // Bits 28 to 31 hold the kind and 24 to 27 the layout class; attributes 1 and 9 set bits 20
    // and 21; the title id takes bits 0 to 19, 22 and 23.
    uint32_t word0 = 0;
    uint16_t links[3] = {}; // parent, next sibling, first child
    // layout has a fixed size set by the layout class; kind can grow as bytes and attributes reach
    // past its end.
    std::vector<uint8_t> layout, kind;
};

struct Builder {
    PieceDescription& piece;
    // Parallel to piece.nodes.icons: built[n] is the built form of icons[n].
    std::vector<BuiltIcon> built;
    // Only the first failure is kept; every step stops as soon as it sets this.
    std::string error;
    // The node number the first unnumbered top-level icon receives.
    uint32_t top = 1;
};

bool fail_at(Builder& b, const PieceIcon& icon, const std::string& message)
{
    b.error = "line " + std::to_string(icon.line) + ": " + message;
    return false;
}

// Libraries reserve node 1, so their top icon becomes node 2.
bool is_library(const PieceDescription& piece)
{
    return piece.magic == kKindLibrary || piece.magic == fhdr_magic("VLIB");
}

// Given numbers stay; the first unnumbered top icon is the file's top icon (1, or 2 in a
// library), every other one the lowest free number from 7 up, where titles count.
bool number_icons(Builder& b)
{
    // First pass collects the numbers the description gives, so the second pass never hands one of
    // them out.
    std::set<uint32_t> used;
    for (const PieceIcon& icon : b.piece.nodes.icons)
        if (icon.node != 0 && !used.insert(icon.node).second)
            return fail_at(b, icon, "node " + std::to_string(icon.node) + " is given twice");
    // Automatic numbers start here and only move upward. Given 7 already, unnumbered icons get 8,
    // 9 and so on, while 2 to 6 are never assigned automatically.
    uint32_t next = kFirstTitled;
    // When some icon is given the top number outright, no unnumbered icon becomes the top icon.
    bool top_taken = used.count(b.top) != 0;
    for (size_t n = 0; n < b.piece.nodes.icons.size(); n++) {
        const PieceIcon& icon = b.piece.nodes.icons[n];
        uint32_t node = icon.node;
        if (node == 0 && icon.parent < 0 && !top_taken) {
            node = b.top;
            top_taken = true;
        }
        while (node == 0 && used.count(next))
            next++;
        if (node == 0)
            node = next++;
        // 128 groups of 256 nodes hold nodes 0 to 32767; a given number of 32768 or more is
        // refused here as well.
        if (node >= kGroups * kGroupSize)
            return fail_at(b, icon, "more icons than 32767 nodes hold");
        used.insert(node);
        b.built[n].node = node;
    }
    return true;
}

// The first icon of each list of the parent, and every icon's next sibling in its list.
void link_icons(Builder& b)
{
    // Requires number_icons to have run, since every link stores the node numbers it assigned.
    const std::vector<PieceIcon>& icons = b.piece.nodes.icons;
    // Siblings are chained in icon order within each (parent, list) pair, so the same parent's
    // lists stay independent.
    std::map<std::pair<int, int>, size_t> last; // (parent, list) -> its last icon so far
    for (size_t n = 0; n < icons.size(); n++) {
        BuiltIcon& icon = b.built[n];
        int parent = icons[n].parent;
        if (parent < 0)
            continue;
        icon.links[0] = uint16_t(b.built[size_t(parent)].node);
        auto key = std::make_pair(parent, icons[n].list);
        auto found = last.find(key);
        // A later icon of the same list becomes the next sibling of the one before it.
        if (found != last.end()) {
            b.built[found->second].links[1] = uint16_t(icon.node);
        } else {
            BuiltIcon& p = b.built[size_t(parent)];
            // List 2 is the header's first-child link; list 3 and up go into the parent's kind
            // block, two bytes per list. List 3 writes at offset 0 and list 4 at offset 2.
            if (icons[n].list == 2)
                p.links[2] = uint16_t(icon.node);
            else
                plat::store_u16le(p.kind.data() + 2 * (icons[n].list - 3), uint16_t(icon.node));
        }
        last[key] = n;
    }
    // Links the description gives outright (non-negative) replace the computed ones.
    for (size_t n = 0; n < icons.size(); n++)
        for (int k = 0; k < 3; k++)
            if (icons[n].links[k] >= 0)
                b.built[n].links[k] = uint16_t(icons[n].links[k]);
}

// Grows a block to hold end bytes.
void reach(std::vector<uint8_t>& block, size_t end)
{
    if (block.size() < end)
        block.resize(end, 0);
}

// A computed attribute the piece maker writes as the field it stands for: the descriptor, or
// 0 when it has none for this icon.
uint32_t computed_field(const PieceIcon& icon, const PieceIcon* parent, uint32_t number)
{
    // A computed attribute is turned into a real field descriptor, which put_field then decodes.
    struct Field {
        uint32_t number;
        int kind; // 0: any kind
        uint32_t descriptor;
    };
    // One row per kind that keeps the field in its kind block; a missing row means none.
    static const Field kFields[] = {
        { 4, 4, 0x2080640 },
        { 5, 1, 0x20604F0 },
        { 5, 14, 0x20604F0 },
        { 5, 2, 0x20004F0 },
        { 5, 4, 0x20704F0 },
        { 5, 9, 0x20404F0 },
        { 7, 4, 0x2080430 },
        { 9, 1, 0x2030410 },
        { 9, 4, 0x2030410 },
        { 9, 9, 0x2030410 },
        { 9, 14, 0x2030410 },
        { 10, 1, 0x2060204 },
        { 10, 14, 0x2060204 },
        { 10, 4, 0x2080102 },
        { 10, 9, 0x2050204 },
    };
    // The table is checked first. Kinds 1, 2, 4, 9 and 14 are display, motion, interaction, movie
    // and sprite in kKindNames.
    for (const Field& f : kFields)
        if (f.number == number && f.kind == icon.kind)
            return f.descriptor;
    // When no row matches, number 4 has a field of its own under a decision parent (kind 5), and
    // number 7 for any icon with a layout class.
    if (number == 4 && parent && parent->kind == 5)
        return 0x1000520;
    if (number == 7 && icon.layout_class != 0)
        return 0x10006C0;
    return 0;
}

bool put_field(
    Builder& b, const PieceIcon& icon, BuiltIcon& out, uint32_t descriptor, uint32_t value)
{
    // Descriptor layout: top byte the field kind, then a byte offset, a shift and a low byte. For
    // example 0x1020308 gives kind 1, offset 2, shift 3, mask 0x08, so bit 3 of layout byte 2
    // takes bit 0 of the value.
    uint32_t kind = descriptor >> 24, offset = descriptor >> 16 & 0xFF;
    uint32_t shift = descriptor >> 8 & 0xFF, low = descriptor & 0xFF;
    // Field kinds 1 and 3 live in the layout block; any other kind goes in the kind block.
    std::vector<uint8_t>& block = kind == 1 || kind == 3 ? out.layout : out.kind;
    // Kinds up to 2 are bit fields in one byte masked by low; higher kinds are low bytes of
    // little-endian integer.
    uint32_t count = kind <= 2 ? 1 : low;
    // The layout block's size is fixed by its class, so a field past its end is an error; the kind
    // block just grows.
    if (kind == 1 || kind == 3) {
        if (offset > block.size() || count > block.size() - offset)
            return fail_at(b, icon,
                "the attribute lies past the layout block of class "
                    + std::to_string(icon.layout_class));
    } else {
        reach(block, offset + count);
    }
    if (kind <= 2) {
        // Clears the mask bits and then sets only those value bits, shifted, that fall inside the
        // mask; the byte's other bits stay.
        block[offset] = uint8_t((block[offset] & ~low) | ((value << shift) & low));
        return true;
    }
    for (uint32_t n = 0; n < count; n++)
        block[offset + n] = uint8_t(n < 4 ? value >> (8 * n) : 0);
    return true;
}

bool put_attr(Builder& b, size_t n, const PieceIcon::Attr& attr)
{
    const PieceIcon& icon = b.piece.nodes.icons[n];
    const PieceIcon* parent
        = icon.parent >= 0 ? &b.piece.nodes.icons[size_t(icon.parent)] : nullptr;
    BuiltIcon& out = b.built[n];
    // A nonzero top byte means the description wrote an explicit field; otherwise the low byte
    // numbers a computed attribute.
    if (attr.descriptor >> 24 != 0)
        return put_field(b, icon, out, attr.descriptor, attr.value);
    uint32_t number = attr.descriptor & 0xFF;
    if (uint32_t field = computed_field(icon, parent, number))
        return put_field(b, icon, out, field, attr.value);
    // Attributes 1 and 9 have no block field and go into header word0 as bits 20 and 21, set or
    // cleared from the value's bit 0.
    if (number == 1 || number == 9) {
        uint32_t bit = number == 1 ? 1u << 20 : 1u << 21;
        out.word0 = attr.value & 1 ? out.word0 | bit : out.word0 & ~bit;
        return true;
    }
    return fail_at(b, icon,
        "computed attribute " + std::to_string(number) + " is not one the piece maker writes for a "
            + pm_kind_name(icon.kind));
}

// Rebuilds the blocks from scratch, so it must run before link_icons, which writes child links
// into the kind block.
bool fill_blocks(Builder& b, size_t n)
{
    const PieceIcon& icon = b.piece.nodes.icons[n];
    BuiltIcon& out = b.built[n];
    // Kind in the top four bits, layout class below it; put_attr and add_titles later OR more bits
    // into this word.
    out.word0 = uint32_t(icon.kind) << 28 | uint32_t(icon.layout_class) << 24;
    out.layout.assign(kLayoutBlockSize[icon.layout_class], 0);
    // A framework kind block starts at four bytes; kind_block_size can only enlarge a block, never
    // shrink it.
    out.kind.assign(icon.kind == kPieceFramework ? 4 : 0, 0);
    reach(out.kind, icon.kind_block_size);
    // Raw bytes come before attributes, so an attribute that writes the same place wins.
    for (const PieceIcon::Bytes& bytes : icon.bytes) {
        std::vector<uint8_t>& block = bytes.kind_block ? out.kind : out.layout;
        if (!bytes.kind_block
            && (bytes.offset > block.size() || bytes.bytes.size() > block.size() - bytes.offset))
            return fail_at(b, icon, "the bytes lie past the layout block");
        reach(block, bytes.offset + bytes.bytes.size());
        std::copy(bytes.bytes.begin(), bytes.bytes.end(), block.begin() + bytes.offset);
    }
    // Attribute values named by title already hold node numbers, because resolve_titles runs
    // first.
    for (const PieceIcon::Attr& attr : icon.attrs)
        if (!put_attr(b, n, attr))
            return false;
    return true;
}

// --- records ---------------------------------------------------------------------------------

std::vector<uint8_t> header_bytes(const BuiltIcon& icon)
{
    // Ten fixed bytes: word0 and the three u16 links, then the two blocks, padded to an even
    // length.
    std::vector<uint8_t> out;
    plat::ByteWriter w(out);
    w.u32le(icon.word0);
    for (uint16_t link : icon.links)
        w.u16le(link);
    w.bytes(icon.layout.data(), icon.layout.size());
    w.bytes(icon.kind.data(), icon.kind.size());
    if (out.size() % 2)
        w.u8(0);
    return out;
}

// A TagList of the icon's properties in the order given, each padded to even length.
std::vector<uint8_t> property_bytes(const PieceIcon& icon)
{
    // Each entry is u16 tag, u16 size and data. The size is cut to 16 bits, which resolve_titles
    // keeps in range by capping property data at 65498 bytes.
    std::vector<uint8_t> out;
    plat::ByteWriter w(out);
    for (const PieceIcon::Prop& prop : icon.props) {
        w.u16le(prop.tag);
        w.u16le(uint16_t(prop.data.size()));
        w.bytes(prop.data.data(), prop.data.size());
        if (prop.data.size() % 2)
            w.u8(0);
    }
    // The zero tag ends the list, so an icon without properties gives just these two bytes.
    w.u16le(0);
    return out;
}

// A group record: an offset table of 257 entries (2 or 4 bytes each), then the slots' bytes.
std::vector<uint8_t> group_record(const std::vector<std::vector<uint8_t>>& slots, bool wide)
{
    std::vector<uint8_t> table, body;
    plat::ByteWriter t(table);
    // Offsets count from the record's start, so the first slot begins right after the table.
    uint32_t at = wide ? kPropertyTable : kHeaderTable;
    // Entry n is where slot n starts and the final entry is the end. Narrow slots of 10 and 12
    // bytes give 514, 524 and then 536.
    for (const std::vector<uint8_t>& slot : slots) {
        wide ? t.u32le(at) : t.u16le(uint16_t(at));
        body.insert(body.end(), slot.begin(), slot.end());
        at += uint32_t(slot.size());
    }
    wide ? t.u32le(at) : t.u16le(uint16_t(at));
    table.insert(table.end(), body.begin(), body.end());
    return table;
}

// The description's records keep their numbers; the node store's take the free ones from 2.
struct Numbers {
    // Seeded by build_records with every number the description's own records use.
    std::set<uint32_t> used;
    // Starts at 2 because record 1 is always the directory.
    uint32_t next = 2;
    uint32_t take()
    {
        while (used.count(next))
            next++;
        used.insert(next);
        return next++;
    }
};

struct Output {
    Builder& b;
    Numbers numbers;
    std::vector<uint16_t> directory; // kDirectoryWords words
};

// Appends a record in the file's order (a header group only in native order: the runtime has
// no converter for the icon kinds' blocks) and names it in the directory.
void add_record(Output& o, int type, uint32_t word, std::vector<uint8_t> bytes, bool zlib)
{
    const PieceNodes& nodes = o.b.piece.nodes;
    PieceRecord r;
    r.number = o.numbers.take();
    r.type = type;
    // Storage 1 forces scheme 1, storage 2 forces scheme 2; with any other storage the zlib
    // argument picks scheme 2 or 1.
    r.scheme = uint16_t(nodes.storage == 1 ? 1 : nodes.storage == 2 || zlib ? 2 : 1);
    // Header groups never take the foreign flag, matching the native-order rule above.
    r.foreign = o.b.piece.foreign && type != kTypeHeaders;
    r.bytes = std::move(bytes);
    o.b.piece.records.push_back(std::move(r));
    // Record numbers are cut to 16 bits to fit a directory word.
    o.directory[word] = uint16_t(o.b.piece.records.back().number);
}

// The word index (directory word 96 + 4g) and keyword (97 + 4g) records of a group, when one of
// its icons has an entry: 257 u16 offsets from the record's start, then the slots' bytes.
bool add_word_records(Output& o, uint32_t g)
{
    // Slots are indexed by node modulo 256 among the icons of group g; slots of unindexed icons
    // stay empty.
    const std::vector<PieceIcon>& icons = o.b.piece.nodes.icons;
    std::vector<std::vector<uint8_t>> index(kGroupSize), keywords(kGroupSize);
    bool any_index = false, any_keywords = false;
    for (size_t n = 0; n < icons.size(); n++) {
        if (o.b.built[n].node / kGroupSize != g)
            continue;
        const PieceIcon& icon = icons[n];
        size_t slot = o.b.built[n].node % kGroupSize;
        if (icon.indexed) {
            // The stemmer loads lazily, once, the first time any icon is indexed.
            if (!stem_count() && !stem_init()) {
                o.b.error = "the stemmer's resources are missing";
                return false;
            }
            std::vector<uint32_t> hashes;
            for (const std::string& word : icon.index_words)
                hashes.push_back(page_index_hash(word.c_str()));
            index[slot] = page_index_encode(hashes, icon.index_bitmap);
            any_index = true;
        }
        if (!icon.keywords.empty()) {
            // Each keyword is kept with its NUL, and one extra NUL closes the slot's list.
            for (const std::string& word : icon.keywords)
                keywords[slot].insert(
                    keywords[slot].end(), word.c_str(), word.c_str() + word.size() + 1);
            keywords[slot].push_back(0);
            any_keywords = true;
        }
    }
    // Pass 0 writes the word index and pass 1 the keywords; a pass is skipped when none of the
    // group's icons had an entry.
    for (int which = 0; which < 2; which++) {
        if (!(which ? any_keywords : any_index))
            continue;
        std::vector<uint8_t> record = group_record(which ? keywords : index, false);
        // Offsets in this record are u16, so the record must fit in 65535 bytes.
        if (record.size() > 0xFFFF) {
            o.b.error = "the word index or keywords of group " + std::to_string(g)
                + " need more than 65535 bytes";
            return false;
        }
        add_record(o, which ? kTypeKeywords : kTypeWordIndex,
            kWordGroups + 4 * g + 2 + uint32_t(which), std::move(record), true);
    }
    return true;
}

// Header and property groups of every group that holds an icon.
bool add_groups(Output& o, uint32_t group_count)
{
    const std::vector<PieceIcon>& icons = o.b.piece.nodes.icons;
    for (uint32_t g = 0; g < group_count; g++) {
        // A slot with no icon holds 10 zero bytes, an empty header.
        std::vector<std::vector<uint8_t>> headers(kGroupSize, std::vector<uint8_t>(10, 0));
        // An empty property slot holds only the two-byte list terminator.
        std::vector<std::vector<uint8_t>> props(kGroupSize, std::vector<uint8_t>(2, 0));
        bool any = false;
        for (size_t n = 0; n < icons.size(); n++) {
            if (o.b.built[n].node / kGroupSize != g)
                continue;
            headers[o.b.built[n].node % kGroupSize] = header_bytes(o.b.built[n]);
            props[o.b.built[n].node % kGroupSize] = property_bytes(icons[n]);
            any = true;
        }
        // Groups without any icon get no records, and their directory words stay 0.
        if (!any)
            continue;
        std::vector<uint8_t> header_group = group_record(headers, false);
        // Header offsets are u16; property groups use u32 offsets and need no such check.
        if (header_group.size() > 0xFFFF) {
            o.b.error = "the icons of group " + std::to_string(g) + " need more than 65535 bytes";
            return false;
        }
        add_record(o, kTypeHeaders, kWordGroups + 4 * g, std::move(header_group), true);
        add_record(o, kTypeProperties, kWordGroups + 4 * g + 1, group_record(props, true), false);
        if (!add_word_records(o, g))
            return false;
    }
    return true;
}

// The title pool (identical titles share a string), the titles' ids in the headers, the hash
// record and the two title sets.
bool add_titles(Output& o, uint32_t node_count)
{
    // The pool begins with 8 bytes (u32 0 and the u32 used size), so the first title's id is 8.
    std::vector<uint8_t> pool(8, 0);
    std::map<std::string, uint32_t> ids;
    std::vector<uint8_t> hashes;
    plat::ByteWriter hash_writer(hashes);
    std::vector<uint16_t> hash_of(node_count, 0);
    std::vector<uint16_t> sets[2]; // mapped, pending
    const std::vector<PieceIcon>& icons = o.b.piece.nodes.icons;
    for (size_t n = 0; n < icons.size(); n++) {
        const PieceIcon& icon = icons[n];
        BuiltIcon& out = o.b.built[n];
        if (icon.mapped)
            sets[0].push_back(uint16_t(out.node));
        if (icon.pending)
            sets[1].push_back(uint16_t(out.node));
        if (!icon.titled)
            continue;
        // An id is the title's byte offset in the pool; emplace returns the earlier offset for a
        // title seen before, so the text is stored once.
        auto found = ids.emplace(icon.title, uint32_t(pool.size()));
        if (found.second)
            pool.insert(pool.end(), icon.title.c_str(), icon.title.c_str() + icon.title.size() + 1);
        uint32_t id = found.first->second;
        if (id > kTitleIdMax)
            return fail_at(o.b, icon, "the titles need more than 22 bits of offsets");
        // The id is split around bits 20 and 21: 0x100005 ORs in 0x400005.
        out.word0 |= (id & 0xFFFFF) | (id >> 20) << 22;
        // Nodes below 7 keep hash 0, as they carry no title.
        if (out.node >= kFirstTitled && out.node < node_count)
            hash_of[out.node] = node_title_hash(icon.title.c_str());
    }
    // The used size is only known once every title has been added.
    plat::store_u32le(pool.data() + 4, uint32_t(pool.size()));
    add_record(o, kTypePool, kWordTitles, std::move(pool), true);
    if (o.b.piece.nodes.title_hash) {
        for (uint16_t h : hash_of)
            hash_writer.u16le(h);
        add_record(o, kTypeHash, kWordTitleHash, std::move(hashes), true);
    }
    // Each set is a u16 count followed by the nodes, in icon order.
    for (int s = 0; s < 2; s++) {
        if (sets[s].empty())
            continue;
        std::vector<uint8_t> set;
        plat::ByteWriter w(set);
        w.u16le(uint16_t(sets[s].size()));
        for (uint16_t node : sets[s])
            w.u16le(node);
        add_record(o, kTypeWordSet, s == 0 ? kWordMapped : kWordPending, std::move(set), false);
    }
    return true;
}

void add_directory(Output& o, uint32_t node_count)
{
    const PieceNodes& nodes = o.b.piece.nodes;
    // Word 0 holds the description's node count when it gives one, not the whole-group count used
    // to size the other tables.
    o.directory[0] = uint16_t(node_count);
    // Words the description sets override the computed ones, record numbers included, because the
    // directory is written last.
    for (const PieceNodes::Word& word : nodes.words)
        o.directory[word.word] = word.value;
    std::vector<uint8_t> bytes;
    plat::ByteWriter w(bytes);
    // Exactly directory_bytes bytes are written; when that count is odd, the last byte is the low
    // byte of the next word.
    for (uint32_t n = 0; n < nodes.directory_bytes / 2; n++)
        w.u16le(o.directory[n]);
    if (nodes.directory_bytes % 2)
        w.u8(uint8_t(o.directory[nodes.directory_bytes / 2]));
    PieceRecord r;
    // Fixed at 1. build_records refuses a description record 1, and Numbers never hands it out.
    r.number = 1;
    r.type = kTypeDirectory;
    r.scheme = uint16_t(nodes.storage == 1 ? 1 : 2);
    r.foreign = o.b.piece.foreign;
    r.bytes = std::move(bytes);
    o.b.piece.records.push_back(std::move(r));
}

// A StringPool block {u32 0, u32 used, strings}; add gives a text's offset.
struct Pool {
    // The first 8 bytes are the header, so the first offset add returns is 8.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);
    uint32_t add(const std::string& text)
    {
        uint32_t offset = uint32_t(bytes.size());
        bytes.insert(bytes.end(), text.c_str(), text.c_str() + text.size() + 1);
        return offset;
    }
    std::vector<uint8_t> done()
    {
        plat::store_u32le(bytes.data() + 4, uint32_t(bytes.size()));
        return bytes;
    }
};

constexpr uint16_t kArrayHeaderMark = 0x8000;

// The header item of an array record: {u16 0x8000, u32 0, u32 count}, padded to the item size.
std::vector<uint8_t> array_header(uint32_t count, uint32_t item_size)
{
    std::vector<uint8_t> bytes;
    plat::ByteWriter w(bytes);
    w.u16le(kArrayHeaderMark);
    w.u32le(0);
    w.u32le(count);
    // The header becomes one item of the array, so it takes the same size as the items that follow
    // it.
    bytes.resize(item_size, 0);
    return bytes;
}

// One tagged field of a tag list being written.
void add_tagged(plat::ByteWriter& w, uint16_t tag, const std::vector<uint8_t>& data)
{
    w.u16le(tag);
    w.u16le(uint16_t(data.size()));
    w.bytes(data.data(), data.size());
    // Odd data get a pad byte so the next tag starts on an even offset.
    if (data.size() % 2)
        w.u8(0);
}

// The library list (word 7) and the libraries' file references (word 36, a tag list keyed by
// each library's number).
void add_libraries(Output& o)
{
    const std::vector<PieceLibrary>& libraries = o.b.piece.nodes.libraries;
    std::vector<uint8_t> list = array_header(uint32_t(libraries.size()), kLibraryItemSize);
    std::vector<uint8_t> refs;
    plat::ByteWriter r(refs);
    for (size_t i = 0; i < libraries.size(); i++) {
        // Libraries are numbered from 1 in list order; link records and links refer to them by
        // that number.
        uint16_t number = uint16_t(i + 1);
        std::vector<uint8_t> item(kLibraryItemSize, 0);
        plat::store_u16le(item.data(), uint16_t(libraries[i].internal ? 0x0101 : 0x0001));
        plat::store_u16le(item.data() + 2, number);
        list.insert(list.end(), item.begin(), item.end());
        // Internal libraries are listed but have no file reference entry.
        if (libraries[i].internal)
            continue;
        add_tagged(r, number, pm_file_reference(libraries[i].path));
    }
    r.u16le(0);
    add_record(o, -1, kWordLibraries, std::move(list), false);
    add_record(o, -1, kWordLibraryRefs, std::move(refs), false);
}

std::vector<uint8_t> text_field(const std::string& text)
{
    // A NUL-terminated copy of the text.
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// The user functions: names (word 17), entries (13, "%" for none), signatures (15) and the
// libraries' file references (16), each a tag list keyed by the function's number.
void add_functions(Output& o)
{
    const std::vector<PieceFunction>& functions = o.b.piece.nodes.functions;
    if (functions.empty())
        return;
    std::vector<uint8_t> names, entries, signatures, libraries;
    plat::ByteWriter n(names), e(entries), s(signatures), l(libraries);
    for (size_t i = 0; i < functions.size(); i++) {
        // Tags run from 1 in function order, so the same tag matches one function's entries across
        // all four lists.
        uint16_t tag = uint16_t(i + 1);
        add_tagged(n, tag, text_field(functions[i].name));
        add_tagged(e, tag, text_field(functions[i].entry.empty() ? "%" : functions[i].entry));
        // A function with the plexa flag gets only a name and an entry, with no signature or
        // library reference.
        if (functions[i].plexa)
            continue;
        add_tagged(s, tag, text_field(functions[i].signature));
        add_tagged(l, tag, pm_file_reference(functions[i].library));
    }
    // Each of the four lists ends with a zero tag, even when plexa functions left a list empty.
    for (plat::ByteWriter* w : { &n, &e, &s, &l })
        w->u16le(0);
    add_record(o, -1, kWordFunctionNames, std::move(names), false);
    add_record(o, -1, kWordFunctionEntries, std::move(entries), false);
    add_record(o, -1, kWordFunctionSignatures, std::move(signatures), false);
    add_record(o, -1, kWordFunctionLibraries, std::move(libraries), false);
}

// Link records (word 5) with their expected names (word 6), the names recorded for icons
// (link table word 4, pool word 9), and the libraries.
void add_links(Output& o, uint32_t node_count)
{
    const std::vector<PieceIcon>& icons = o.b.piece.nodes.icons;
    // Libraries alone are enough to write the link records and the library lists, even when no
    // icon links.
    bool any_link = !o.b.piece.nodes.libraries.empty();
    bool any_name = false;
    for (const PieceIcon& icon : icons) {
        any_link = any_link || icon.link_library != 0;
        any_name = any_name || icon.has_link_name;
    }
    if (any_name) {
        Pool names;
        // Four bytes per node, holding the name's pool offset shifted left by 8; nodes without a
        // name, or at node_count and above, stay 0.
        std::vector<uint8_t> table(size_t(node_count) * 4, 0);
        for (size_t n = 0; n < icons.size(); n++)
            if (icons[n].has_link_name && o.b.built[n].node < node_count)
                plat::store_u32le(
                    table.data() + 4 * o.b.built[n].node, names.add(icons[n].link_name) << 8);
        add_record(o, -1, kWordLinkTable, std::move(table), false);
        add_record(o, kTypePool, kWordRecordedNames, names.done(), false);
    }
    if (!any_link)
        return;
    Pool expected;
    std::vector<uint8_t> records;
    uint32_t count = 0;
    // Records follow icon order under the same link_library test as number_links, so link number k
    // is record k after the header item.
    for (size_t n = 0; n < icons.size(); n++) {
        const PieceIcon& icon = icons[n];
        if (!icon.link_library)
            continue;
        std::vector<uint8_t> link;
        plat::ByteWriter w(link);
        // Per record: u16 1, u16 0, library, node, kind, u16 0, then the pool offset of the
        // expected name.
        w.u16le(1);
        w.u16le(0);
        w.u16le(uint16_t(icon.link_library));
        w.u16le(uint16_t(icon.link_node));
        w.u16le(uint16_t(icon.kind));
        w.u16le(0);
        w.u32le(expected.add(icon.link_expected));
        records.insert(records.end(), link.begin(), link.end());
        count++;
    }
    std::vector<uint8_t> bytes = array_header(count, kLinkRecordSize);
    bytes.insert(bytes.end(), records.begin(), records.end());
    add_record(o, -1, kWordLinkRecords, std::move(bytes), false);
    add_record(o, kTypePool, kWordLinkNames, expected.done(), false);
    add_libraries(o);
}

// Each linking icon's kind block starts with its link number (1 up, in icon order), which
// selects link record number + 1.
bool number_links(Builder& b)
{
    // The numbers 1, 2 and so on must match the order add_links writes link records in.
    uint16_t next = 1;
    for (PieceIcon& icon : b.piece.nodes.icons) {
        if (!icon.link_library)
            continue;
        static const int kLinkKinds[]
            = { 1, 4, 8, 9, 10 }; // display, interaction, calc, movie, sound
        if (std::find(std::begin(kLinkKinds), std::end(kLinkKinds), icon.kind)
            == std::end(kLinkKinds))
            return fail_at(b, icon, "only display, interaction, calc, movie and sound icons link");
        // link_library counts from 1, with 0 meaning no link, so it may equal the library count
        // but not exceed it.
        if (icon.link_library > b.piece.nodes.libraries.size())
            return fail_at(b, icon,
                "link names library " + std::to_string(icon.link_library) + " of "
                    + std::to_string(b.piece.nodes.libraries.size()));
        // Queued as raw kind-block bytes at offset 0, little-endian, so fill_blocks writes it; it
        // is added to the description itself.
        icon.bytes.push_back({ true, 0, { uint8_t(next), uint8_t(next >> 8) } });
        next++;
    }
    return true;
}

// Names, definitions (long texts in records of their own) and the name dictionary. These
// records stay in native order: tagged fields have no converter.
void add_variables(Output& o)
{
    const PieceDescription& piece = o.b.piece;
    if (piece.variables.empty())
        return;
    // One entry per variable, parallel to piece.variables: the number of its text record, or 0
    // when its value fits inline.
    std::vector<uint16_t> text_records;
    for (const PieceVariable& v : piece.variables) {
        uint16_t number = 0;
        if (pm_var_needs_record(v)) {
            PieceRecord r;
            r.number = number = uint16_t(o.numbers.take());
            r.type = -1;
            // The value is stored with a closing NUL as a record of its own with type -1.
            r.bytes.assign(v.value.begin(), v.value.end());
            r.bytes.push_back(0);
            o.b.piece.records.push_back(std::move(r));
        }
        text_records.push_back(number);
    }
    add_record(o, -2, kWordVariableNames, pm_var_names(piece), false);
    // Each record's foreign flag is cleared right after add_record sets it, which keeps these
    // records in native order.
    o.b.piece.records.back().foreign = false;
    add_record(o, -2, kWordVariableDefinitions, pm_var_definitions(piece, text_records), false);
    o.b.piece.records.back().foreign = false;
    if (piece.name_dictionary) {
        add_record(o, -1, kWordNameDictionary, pm_var_name_dictionary(piece), false);
        o.b.piece.records.back().foreign = false;
    }
}

// The cursor list: a tag list of the cursors under their numbers, native order.
void add_cursors(Output& o)
{
    const std::vector<PieceCursor>& cursors = o.b.piece.cursors;
    if (cursors.empty())
        return;
    std::vector<uint8_t> list;
    for (const PieceCursor& c : cursors) {
        // Four u16 fields in ten bytes, the last two zero, then the masks.
        std::vector<uint8_t> item(10, 0);
        for (int i = 0; i < 4; i++)
            plat::store_u16le(item.data() + 2 * i, uint16_t(c.fields[i]));
        item.insert(item.end(), c.masks.begin(), c.masks.end());
        uint8_t head[4];
        // Each cursor is a tagged entry with a u16 number, u16 size and padding to even.
        plat::store_u16le(head, c.number);
        plat::store_u16le(head + 2, uint16_t(item.size()));
        list.insert(list.end(), head, head + 4);
        list.insert(list.end(), item.begin(), item.end());
        if (item.size() % 2)
            list.push_back(0);
    }
    // The closing zero tag.
    list.insert(list.end(), { 0, 0 });
    add_record(o, -2, kWordCursors, std::move(list), false);
    o.b.piece.records.back().foreign = false;
}

// Calculations are compiled, then icons named by title in properties (erase lists, references)
// and attributes (a Navigate icon's page) get their node numbers; a title must name exactly one
// icon.
bool resolve_titles(Builder& b)
{
    std::vector<PieceIcon>& icons = b.piece.nodes.icons;
    // Exact, case-sensitive match over titled icons only. It fails on zero or on two or more
    // matches and otherwise yields the node.
    auto node_titled = [&](const PieceIcon& icon, const std::string& title, uint32_t& node) {
        size_t count = 0, found = 0;
        for (size_t n = 0; n < icons.size(); n++)
            if (icons[n].titled && icons[n].title == title) {
                count++;
                found = n;
            }
        if (count != 1)
            return fail_at(b, icon,
                (count ? "more than one icon is titled \"" : "no icon is titled \"") + title
                    + "\"");
        node = b.built[found].node;
        return true;
    };
    // "@" titles as the runtime finds them: folded, ignoring case.
    PmTitleLookup calc_titles = [&](const std::string& title, uint32_t& node) {
        char key[kTitleKeyBytes + 1], other[kTitleKeyBytes + 1];
        node_title_fold(title.c_str(), key);
        size_t count = 0;
        for (size_t n = 0; n < icons.size(); n++) {
            if (!icons[n].titled)
                continue;
            node_title_fold(icons[n].title.c_str(), other);
            if (std::strcmp(key, other) == 0 && count++ == 0)
                node = b.built[n].node;
        }
        return count;
    };
    for (PieceIcon& icon : icons) {
        for (PieceIcon::Prop& prop : icon.props) {
            // Only properties with a nonzero source line are compiled; others keep the data the
            // description gave.
            if (prop.line == 0)
                continue;
            std::string error;
            PmCalcKind kind
                = prop.calc_statements ? PmCalcKind::statements : PmCalcKind::expression;
            // Compilation comes before the title patches below, since their offsets point into
            // prop.data.
            if (!pm_compile(
                    b.piece, prop.calc, kind, prop.calc_keep, prop.data, error, calc_titles))
                b.error = "line " + std::to_string(prop.line) + ": " + error;
            else if (prop.data.size() > 65498)
                b.error
                    = "line " + std::to_string(prop.line) + ": a property holds 1 to 65498 bytes";
            if (!b.error.empty())
                return false;
        }
        for (PieceIcon::Prop& prop : icon.props)
            for (const auto& [offset, title] : prop.titles) {
                uint32_t node = 0;
                if (!node_titled(icon, title, node))
                    return false;
                plat::store_u16le(prop.data.data() + offset, uint16_t(node));
            }
        // An attribute's title becomes its value, and fill_blocks later stores it like any other
        // value.
        for (PieceIcon::Attr& attr : icon.attrs)
            if (!attr.title.empty() && !node_titled(icon, attr.title, attr.value))
                return false;
    }
    return true;
}

// Runs after link_icons: headers serialize word0, the links and the blocks as they stand.
bool build_records(Builder& b)
{
    Output o { b, {}, std::vector<uint16_t>(kDirectoryWords, 0) };
    for (const PieceRecord& r : b.piece.records) {
        // Record 1 is reserved for the directory add_directory writes.
        if (r.number == 1) {
            b.error = "line " + std::to_string(r.line)
                + ": record 1 is the node directory of the icons";
            return false;
        }
        o.numbers.used.insert(r.number);
    }
    uint32_t highest = 0;
    for (const BuiltIcon& icon : b.built)
        highest = std::max(highest, icon.node);
    // A highest node of 300 gives 2 groups and, unless the description sets a count, 512 nodes.
    uint32_t group_count = highest / kGroupSize + 1;
    uint32_t node_count
        = b.piece.nodes.node_count ? b.piece.nodes.node_count : group_count * kGroupSize;
    // add_titles must precede add_groups, because it ORs the title ids into word0 before
    // header_bytes writes it.
    if (!add_titles(o, std::max(node_count, group_count * kGroupSize))
        || !add_groups(o, group_count))
        return false;
    // Tables are sized to at least whole groups, so every numbered node has an entry.
    add_links(o, std::max(node_count, group_count * kGroupSize));
    add_functions(o);
    add_variables(o);
    add_cursors(o);
    add_directory(o, node_count);
    // Description records and built records were appended as they came; sorting by number puts the
    // directory first.
    std::sort(b.piece.records.begin(), b.piece.records.end(),
        [](const PieceRecord& x, const PieceRecord& y) { return x.number < y.number; });
    return true;
}

} // namespace

// A file reference of one representation, the path pair with its first path only:
// {u32 1, u32 2, u32 0 (index 0 empty), u32 size, u32 path size, path NUL, u32 0}.
// One representation, the path pair with its first path only: {u32 1, u32 2, u32 0 (index 0
// empty), u32 size, u32 path size, path NUL, u32 0}.
std::vector<uint8_t> pm_file_reference(const std::string& path)
{
    // The pair's first word counts the path's bytes with its NUL.
    std::vector<uint8_t> pair;
    plat::ByteWriter p(pair);
    p.u32le(uint32_t(path.size() + 1));
    p.cstring(path);
    p.u32le(0);
    std::vector<uint8_t> bytes;
    plat::ByteWriter w(bytes);
    w.u32le(1);
    w.u32le(2);
    w.u32le(0);
    // The fourth header word is the pair's byte length.
    w.u32le(uint32_t(pair.size()));
    w.bytes(pair.data(), pair.size());
    return bytes;
}

int pm_kind_number(const std::string& word)
{
    // One or two digits give a kind number; a number above 15 gives 0, and so does "0", the same
    // as an unknown word.
    if (!word.empty() && word.size() <= 2 && std::all_of(word.begin(), word.end(), ::isdigit)) {
        int kind = std::stoi(word);
        return kind <= 15 ? kind : 0;
    }
    // Names are looked up from 1, so "free" is never accepted.
    for (int kind = 1; kind < int(std::size(kKindNames)); kind++)
        if (word == kKindNames[kind])
            return kind;
    return 0;
}

std::string pm_kind_name(int kind)
{
    // Kinds outside the name table come back as text such as "kind 16".
    if (kind >= 0 && kind < int(std::size(kKindNames)))
        return kKindNames[kind];
    return "kind " + std::to_string(kind);
}

bool pm_icons_build(PieceDescription& piece, std::string& error)
{
    // Every step reads and writes b, and the first failure leaves its message in b.error.
    Builder b { piece, std::vector<BuiltIcon>(piece.nodes.icons.size()), {} };
    b.top = is_library(piece) ? 2 : 1;
    // The order is required: links and titles need node numbers, and fill_blocks needs the link
    // numbers and the resolved attribute values.
    bool ok = number_icons(b) && number_links(b) && resolve_titles(b);
    for (size_t n = 0; ok && n < piece.nodes.icons.size(); n++)
        ok = fill_blocks(b, n);
    if (ok) {
        link_icons(b);
        ok = build_records(b);
    }
    // error is set only on failure; on success the new records have been appended to
    // piece.records.
    if (!ok)
        error = b.error;
    return ok;
}
