/*
 * Builds and reads each icon's word-index entry, and answers whether a search text's words can be
 * in an icon. page_index_encode reduces, sorts and deduplicates stem hashes, then writes a header
 * and either a bitmap indexed by hash or the coded form. The coded form holds a presence bit per
 * bucket of m hashes, a unary count per non-empty bucket, then each hash's k-bit remainder.
 * page_index_entry_has rebuilds the same parameters from the stored count and walks those parts.
 * page_index_query loads the icon's slot, hashes the text once per distinct text, and keeps its
 * answer in the PageIndexQuery for the next call.
 */
#include "runtime/text/page_index.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/key.h"
#include "runtime/base/mem.h"
#include "runtime/base/stem.h"
#include "runtime/base/str.h"
#include "runtime/nodes/node_files.h"
#include "runtime/store/rec_store.h"
#include "runtime/text/charmap.h"

#include <algorithm>
#include <cmath>

namespace {

// The substitution table page_index_hash8 steps through: after the first byte, each byte picks the
// next value as the table entry at the current value, XORed with that byte.
constexpr uint8_t kPermutation[256] = {
    0x35,
    0xBD,
    0x8E,
    0x2F,
    0x95,
    0xEB,
    0x7E,
    0xF5,
    0xAE,
    0x6E,
    0x25,
    0xC9,
    0x6D,
    0x1F,
    0x4E,
    0x87,
    0x33,
    0x4B,
    0x62,
    0x01,
    0xBA,
    0xE7,
    0x0F,
    0xA0,
    0xFB,
    0x12,
    0xF0,
    0xD2,
    0x5B,
    0xFA,
    0x18,
    0x49,
    0x2D,
    0x7D,
    0xB6,
    0x9A,
    0x53,
    0x0B,
    0xD4,
    0x1D,
    0xD6,
    0x5F,
    0xD8,
    0x7C,
    0x40,
    0x8B,
    0x88,
    0xCF,
    0x22,
    0x6C,
    0x55,
    0xBB,
    0x3D,
    0xF2,
    0xE1,
    0x84,
    0xA3,
    0x17,
    0x4A,
    0xA7,
    0xC4,
    0xB1,
    0x9D,
    0xE0,
    0x3E,
    0x5A,
    0xB0,
    0xEC,
    0xC2,
    0x1A,
    0x9C,
    0x91,
    0x9E,
    0x71,
    0x93,
    0x02,
    0x8D,
    0xF4,
    0x9F,
    0xA1,
    0xF3,
    0x57,
    0x8A,
    0x51,
    0xB8,
    0x8C,
    0xFC,
    0xE4,
    0x3C,
    0x7B,
    0xB9,
    0x38,
    0xBC,
    0x42,
    0xDE,
    0x81,
    0x90,
    0x78,
    0xC6,
    0x19,
    0xD9,
    0x68,
    0x45,
    0x2C,
    0xC8,
    0x82,
    0x5E,
    0xCE,
    0xAA,
    0xE6,
    0x09,
    0xE3,
    0xEF,
    0xA9,
    0xD3,
    0xA4,
    0xA8,
    0xAD,
    0xA2,
    0x46,
    0x0E,
    0x69,
    0x77,
    0x92,
    0x3F,
    0x2E,
    0xB7,
    0x96,
    0x32,
    0x61,
    0xE9,
    0x86,
    0x28,
    0x36,
    0x6B,
    0x1E,
    0xB4,
    0x3B,
    0x6A,
    0x8F,
    0x31,
    0x27,
    0x43,
    0x83,
    0xCB,
    0xE5,
    0xBF,
    0x99,
    0x4F,
    0x56,
    0x08,
    0xD7,
    0x75,
    0xC0,
    0x29,
    0x37,
    0x59,
    0x65,
    0x0A,
    0xF8,
    0x79,
    0x4D,
    0x67,
    0x05,
    0x47,
    0xDD,
    0xB5,
    0xA5,
    0xBE,
    0x4C,
    0x16,
    0x04,
    0x00,
    0xE2,
    0xC1,
    0x58,
    0x54,
    0x48,
    0x3A,
    0xDF,
    0x11,
    0x24,
    0x23,
    0x5C,
    0xD5,
    0x06,
    0xCD,
    0x94,
    0xC7,
    0xCA,
    0x10,
    0xED,
    0x52,
    0x0C,
    0x34,
    0x73,
    0xAB,
    0xD1,
    0x50,
    0x21,
    0xF1,
    0xEE,
    0x74,
    0x64,
    0x39,
    0x44,
    0x2B,
    0x9B,
    0xF9,
    0x41,
    0xFF,
    0xB2,
    0x72,
    0x26,
    0x03,
    0x07,
    0x1C,
    0x13,
    0xB3,
    0xC5,
    0xD0,
    0x5D,
    0xFD,
    0x14,
    0xAC,
    0x98,
    0x6F,
    0xCC,
    0x63,
    0xDC,
    0x20,
    0xC3,
    0x30,
    0x80,
    0xDA,
    0xA6,
    0x89,
    0x7F,
    0x60,
    0x85,
    0x0D,
    0xEA,
    0x2A,
    0xAF,
    0x66,
    0x1B,
    0xF7,
    0x15,
    0xE8,
    0xFE,
    0x70,
    0x97,
    0x76,
    0xDB,
    0xF6,
    0x7A,
};

// The coded form's parameters for n words, in 64 bits.
struct Coding {
    // m is the hashes per bucket, q the bucket count needed to cover the modulus, and k the bits
    // per remainder. bits(n) is q presence bits, plus n bits of unary counts (a bucket of c hashes
    // takes c bits), plus n remainders of k bits.
    uint64_t m = 0, q = 0, k = 0;
    uint64_t bits(uint64_t n) const { return n * (k + 1) + q; }
};

// For n = 1000: m = ceil(346.58) = 347, q = ceil(500009 / 347) = 1441, and 347 lies between 256
// and 512 so k = 9. That gives bits = 1000 × 10 + 1441 = 11441. Encoder and reader derive
// everything from n alone, so the stored count must be the exact number of hashes written.
Coding coding_for(uint64_t n)
{
    Coding c;
    c.m = uint64_t(std::ceil(std::log(2.0) * double(kIndexModulus) / double(n)));
    c.m = std::max<uint64_t>(c.m, 1);
    c.q = (kIndexModulus + c.m - 1) / c.m;
    uint64_t high = 0;
    // high becomes floor(log2 m); a power of two keeps k = high, and m = 1 gives k = 0, so
    // remainders then take no bits.
    while ((uint64_t(1) << (high + 1)) <= c.m)
        high++;
    c.k = high + ((c.m & (c.m - 1)) ? 1 : 0);
    return c;
}

// Reads bits of data [0, bits): false when a read would pass the end.
struct BitReader {
    const uint8_t* data;
    uint64_t bits;
    bool bit(uint64_t at, int& out) const
    {
        if (at >= bits)
            return false;
        out = data[at / 8] >> (7 - at % 8) & 1;
        return true;
    }
    // Reads width bits as an unsigned number, most significant first, matching
    // BitWriter::put_value; on false, out holds only the bits read so far.
    bool value(uint64_t at, uint64_t width, uint64_t& out) const
    {
        out = 0;
        for (uint64_t i = 0; i < width; i++) {
            int b = 0;
            if (!bit(at + i, b))
                return false;
            out = out << 1 | uint64_t(b);
        }
        return true;
    }
};

struct BitWriter {
    std::vector<uint8_t>& out;
    uint64_t at = 0;
    void put(int b)
    {
        if (at / 8 >= out.size())
            out.push_back(0);
        if (b)
            out[at / 8] = uint8_t(out[at / 8] | 0x80 >> (at % 8));
        at++;
    }
    void put_value(uint64_t v, uint64_t width)
    {
        for (uint64_t i = width; i-- > 0;)
            put(int(v >> i & 1));
    }
};

} // namespace

uint8_t page_index_hash8(const char* word, uint8_t seed)
{
    if (!word[0])
        return 0;
    // The first byte, offset by the seed, is XORed with the table's first entry rather than looked
    // up, so each seed starts the chain at a different value.
    uint8_t v = uint8_t(((uint8_t(word[0]) + seed) ^ kPermutation[0]) & 0xFF);
    for (const char* p = word + 1; *p; p++)
        v = uint8_t(kPermutation[v] ^ uint8_t(*p));
    return v;
}

uint32_t page_index_hash(const char* word)
{
    char stem[kStemRoom];
    // The stem is hashed, not the word as typed, so the encoder and every query must stem alike to
    // agree.
    stem_word(stem, word);
    uint32_t h = uint32_t(page_index_hash8(stem, 0)) | uint32_t(page_index_hash8(stem, 1)) << 8
        | uint32_t(page_index_hash8(stem, 2)) << 16;
    return h % kIndexModulus;
}

int page_index_entry_has(const uint8_t* entry, size_t size, uint32_t hash)
{
    if (size < 2)
        return -1;
    // This is checked before the header's length, so a two-byte entry of zeros is valid and holds
    // nothing.
    if (entry[0] == 0 && entry[1] == 0)
        return 0; // an icon without words
    if (size < kIndexHeader)
        return -1;
    bool bitmap = entry[2] & 0x80;
    uint64_t n = uint64_t(entry[2] & 0x7F) << 16 | uint64_t(entry[3]) << 8 | entry[4];
    BitReader data { entry + kIndexHeader, uint64_t(size - kIndexHeader) * 8 };
    if (n == 0)
        return 0;
    if (hash >= kIndexModulus)
        return 0;
    int b = 0;
    if (bitmap)
        return size - kIndexHeader >= kIndexBitmapBytes && data.bit(hash, b) ? b : -1;
    Coding c = coding_for(n);
    // Without room for all three parts the entry is damaged, and the caller must read the text
    // instead.
    if (c.bits(n) > data.bits)
        return -1;
    uint64_t q = hash / c.m;
    if (q >= c.q)
        return 0;
    if (!data.bit(q, b))
        return -1;
    if (!b)
        return 0;
    // Count groups exist only for non-empty buckets, so the set presence bits before q say how
    // many groups to skip.
    uint64_t before = 0; // set bucket bits before q
    for (uint64_t i = 0; i < q; i++) {
        if (!data.bit(i, b))
            return -1;
        before += uint64_t(b);
    }
    // The count groups: skip `before` groups, adding their values, then read this bucket's.
    uint64_t at = c.q, earlier = 0, count = 0;
    for (uint64_t group = 0; group <= before; group++) {
        uint64_t values = 1;
        for (;;) {
            if (at >= c.q + n || !data.bit(at++, b))
                return -1; // the groups must stay within their n bits
            if (!b)
                break;
            values++;
        }
        if (group < before)
            earlier += values;
        else
            count = values;
    }
    if (earlier + count > n)
        return -1;
    // Remainders are sorted within each bucket, so the scan stops at the first one not below the
    // wanted value. With m = 347, hash 1000 is bucket 2 with remainder 306; if buckets 0 and 1
    // hold three hashes, its remainders start at bit q + n + 3k.
    uint64_t wanted = hash % c.m;
    for (uint64_t i = 0; i < count; i++) {
        uint64_t r = 0;
        if (!data.value(c.q + n + (earlier + i) * c.k, c.k, r))
            return -1;
        if (r >= wanted)
            return r == wanted ? 1 : 0;
    }
    return 0;
}

std::vector<uint8_t> page_index_encode(std::vector<uint32_t> hashes, bool bitmap)
{
    for (uint32_t& h : hashes)
        h %= kIndexModulus;
    std::sort(hashes.begin(), hashes.end());
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
    uint64_t n = hashes.size();
    std::vector<uint8_t> out = { 0, 0 };
    if (n == 0)
        return out;
    n = std::min<uint64_t>(n, 0x7FFFFF);
    hashes.resize(size_t(n));
    Coding c = coding_for(n);
    // The bitmap is used when asked for, or when the coded form would take at least as many bits
    // as the bitmap.
    bitmap = bitmap || c.bits(n) >= kIndexModulus;
    // A non-empty entry starts 1, 0, so its first two bytes are never both zero; then come the
    // flag and the 23-bit count.
    out = { 1, 0, uint8_t((bitmap ? 0x80 : 0) | (n >> 16 & 0x7F)), uint8_t(n >> 8), uint8_t(n) };
    std::vector<uint8_t> data;
    BitWriter w { data };
    if (bitmap) {
        data.assign(kIndexBitmapBytes, 0);
        for (uint32_t h : hashes)
            data[h / 8] = uint8_t(data[h / 8] | 0x80 >> (h % 8));
    } else {
        std::vector<uint64_t> per_bucket(size_t(c.q), 0);
        for (uint32_t h : hashes)
            per_bucket[size_t(h / c.m)]++;
        for (uint64_t count : per_bucket)
            w.put(count ? 1 : 0);
        // Each non-empty bucket's count is written in unary: count − 1 ones and a closing zero.
        for (uint64_t count : per_bucket) {
            for (uint64_t i = 1; i < count; i++)
                w.put(1);
            if (count)
                w.put(0);
        }
        for (uint32_t h : hashes) // sorted: bucket by bucket, ascending within each
            w.put_value(h % c.m, c.k);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

bool page_index_record_slot(
    const uint8_t* record, size_t size, uint32_t slot, std::vector<uint8_t>& out)
{
    out.clear();
    if (slot >= 256 || size < kIndexOffsetTable)
        return false;
    uint32_t previous = uint32_t(kIndexOffsetTable);
    // All 257 offsets are checked, not just the slot's two. Each must be at least the previous
    // one, starting from the table's end, and none may pass size, so any slot's range lies inside
    // the record.
    for (uint32_t n = 0; n <= 256; n++) {
        uint32_t offset = plat::load_u16le(record + n * 2);
        if (offset < previous || offset > size)
            return false;
        previous = offset;
    }
    // Slot n's bytes run from offset n to offset n + 1; equal offsets give an empty slot and still
    // return true.
    uint32_t from = plat::load_u16le(record + slot * 2),
             to = plat::load_u16le(record + slot * 2 + 2);
    out.assign(record + from, record + to);
    return true;
}

int page_index_load_entry(uint32_t icon, bool keywords, std::vector<uint8_t>& out)
{
    constexpr int kErrNoEntry = 5002;
    out.clear();
    // The icon gives the file slot and the node number. Nodes go kNodeGroupSize to a group, and
    // each group's directory words sit 4 apart.
    int slot = int(node_icon_slot(icon));
    uint32_t node = node_icon_number(icon);
    uint32_t group = node / kNodeGroupSize;
    if (group >= uint32_t(kNodeGroups))
        return kErrNoEntry;
    uint16_t number
        = node_dir_word(slot, (keywords ? kDirKeywordsBase : kDirWordIndexBase) + 4 * group);
    if (number == 0)
        return kErrNoEntry;
    RecordId id = rec_make_id(uint32_t(slot), number);
    MemHandle block = rec_get(id);
    if (!block)
        return kErrNoEntry;
    // The smaller of the unpacked size and the block's size bounds the offset checks, so reads
    // stay inside both.
    size_t size = std::min<size_t>(rec_size(id, kSizeUnpacked), mem_size(block));
    bool read = page_index_record_slot(
        static_cast<const uint8_t*>(mem_address(block)), size, node % kNodeGroupSize, out);
    rec_release(id, kReleaseOne);
    return read ? 0 : kErrNoEntry;
}

namespace {

// Bytes up to the space and ASCII punctuation split words, except the apostrophe; letters, digits,
// 0x7F and higher bytes stay inside words.
bool splits_words(uint8_t c)
{
    if (c == '\'')
        return false;
    return c <= ' ' || (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40)
        || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// The hashes of the text's words, in order, as the index is asked about them.
void hash_words(const std::string& text, std::vector<uint32_t>& out)
{
    out.clear();
    size_t taken = 0;
    size_t at = 0;
    // Words over kIndexWordMax are skipped without counting. Others are taken until 512 bytes are
    // used, and the word crossing the limit is cut: with 500 taken, a 20-byte word is hashed from
    // its first 12 bytes.
    while (at < text.size() && taken < kIndexTextMax) {
        while (at < text.size() && splits_words(uint8_t(text[at])))
            at++;
        size_t start = at;
        while (at < text.size() && !splits_words(uint8_t(text[at])))
            at++;
        size_t length = at - start;
        if (length == 0 || length > kIndexWordMax)
            continue;
        length = std::min(length, kIndexTextMax - taken);
        taken += length;
        out.push_back(page_index_hash(text.substr(start, length).c_str()));
    }
}

// 1, -1 or 0 as page_index_query, for one text's word hashes.
int ask(const std::vector<uint8_t>& entry, const std::vector<uint32_t>& hashes)
{
    // The first damaged answer gives 0 (read the text), the first missing word gives -1, and no
    // hashes at all give 1.
    for (uint32_t hash : hashes) {
        int has = page_index_entry_has(entry.data(), entry.size(), hash);
        if (has < 0)
            return 0;
        if (has == 0)
            return -1;
    }
    return 1;
}

} // namespace

std::unique_ptr<PageIndexQuery> page_index_create(uint32_t icon)
{
    if (str_settings().double_byte)
        return nullptr;
    auto query = std::make_unique<PageIndexQuery>();
    query->icon = icon;
    query->answer = 0;
    // An empty text never passes page_index_query's reuse check, so the first question is always
    // worked out.
    query->text.clear();
    return query;
}

int page_index_query(PageIndexQuery* query, uint32_t icon, const char* text)
{
    if (!query)
        return -1;
    if (query->icon == icon && !query->text.empty() && query->text == text)
        return query->answer;
    std::vector<uint8_t> entry;
    int answer = 0;
    // A missing record or an empty slot leaves the answer 0. Two zero bytes still reach ask and
    // answer -1 for any word.
    if (page_index_load_entry(icon, false, entry) == 0 && !entry.empty()) {
        // Stemming and hashing run only when the text changes; a new text also forgets the
        // translated hashes.
        if (query->hashed != text) {
            query->hashed = text;
            hash_words(query->hashed, query->hashes);
            query->translated = -1;
        }
        answer = ask(entry, query->hashes);
        const CharsetMap* map = str_charmap();
        // Only a no is retried: when the map applies to the index, the words are translated from
        // Windows to Mac characters and asked again.
        if (answer == -1 && map && str_charmap_maps_index(map)) {
            if (query->translated < 0) {
                std::string words = text;
                // This is worked out once per text; a text without high characters is marked 0,
                // since translating would leave it unchanged.
                query->translated = str_charmap_has_high_chars(map, words.c_str()) ? 1 : 0;
                if (query->translated) {
                    str_charmap_translate(map, words.data(), kKeyPlatformWindows, kKeyPlatformMac);
                    hash_words(words, query->translated_hashes);
                }
            }
            if (query->translated == 1)
                answer = ask(entry, query->translated_hashes);
        }
    }
    query->icon = icon;
    query->text = text;
    query->answer = answer;
    return answer;
}

std::vector<uint8_t> find_get_keywords(uint32_t icon)
{
    std::vector<uint8_t> list;
    if (page_index_load_entry(icon, true, list) != 0)
        return {};
    const CharsetMap* map = str_charmap();
    // Keywords are translated the other way from query words, Mac to Windows, over the whole list
    // including its NULs.
    if (map && str_charmap_maps_index(map) && !list.empty())
        str_charmap_translate_n(map, reinterpret_cast<char*>(list.data()), list.size(),
            kKeyPlatformMac, kKeyPlatformWindows);
    return list;
}

std::vector<std::string> find_keyword_words(uint32_t icon)
{
    std::vector<std::string> out;
    std::vector<uint8_t> list = find_get_keywords(icon);
    // The loop stops at the first empty word or the list's end; a last word without its NUL is
    // still taken.
    for (size_t at = 0; at < list.size() && list[at];) {
        size_t end = at;
        while (end < list.size() && list[end])
            end++;
        out.emplace_back(list.begin() + ptrdiff_t(at), list.begin() + ptrdiff_t(end));
        at = end + 1;
    }
    return out;
}

// For the six bytes "ab\0c\0\0", count 1 gives 3, and count 5 stops at the empty word, giving 5.
size_t find_keywords_end(const uint8_t* list, size_t count, size_t size)
{
    size_t at = 0;
    for (size_t n = 0; n < count && at < size && list[at]; n++) {
        while (at < size && list[at])
            at++;
        if (at < size)
            at++; // the word's NUL
    }
    return at;
}
