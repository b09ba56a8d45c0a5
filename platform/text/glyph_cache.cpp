/*
 * Turns text into code points and keeps one monochrome bitmap and advance per realized font and
 * code point. Text is decoded through the active code page, or through the symbol encoding when
 * the font's match says symbol. Measuring (glyph_advances, glyph_extents) and drawing (glyph_get)
 * share each_char's decoding and glyph_get's cache, so a measured width is the drawn width. All
 * state lives in s_glyphs: the glyph map, a 256-slot array of one font's recent glyphs, the bitmap
 * byte count and one code page's decoding table. Each entry point that reads glyphs first runs
 * check_generation, which empties the cache when realized font ids may name other fonts or the
 * bitmaps outgrew their limit.
 */
#include "platform/text/glyph_cache.h"

#include <array>
#include <ft2build.h>
#include <string>
#include <unordered_map>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "platform/kernel/codepage.h"

namespace plat {

// Past this many bitmap bytes the cache starts again (huge fonts make huge glyphs).
constexpr size_t kMaxCacheBytes = size_t(64) << 20;
// U+FFFD, the Unicode replacement character, stands for any byte or pair that decodes to nothing.
constexpr uint32_t kNoCharacter = 0xFFFD;

// The symbol encoding from 0x20 (0: no character): Greek for Latin letters, maths and arrows.
static const uint16_t kSymbolEncoding[224] = {
    0x0020,
    0x0021,
    0x2200,
    0x0023,
    0x2203,
    0x0025,
    0x0026,
    0x220B, // 0x20
    0x0028,
    0x0029,
    0x2217,
    0x002B,
    0x002C,
    0x2212,
    0x002E,
    0x002F,
    0x0030,
    0x0031,
    0x0032,
    0x0033,
    0x0034,
    0x0035,
    0x0036,
    0x0037, // 0x30
    0x0038,
    0x0039,
    0x003A,
    0x003B,
    0x003C,
    0x003D,
    0x003E,
    0x003F,
    0x2245,
    0x0391,
    0x0392,
    0x03A7,
    0x0394,
    0x0395,
    0x03A6,
    0x0393, // 0x40
    0x0397,
    0x0399,
    0x03D1,
    0x039A,
    0x039B,
    0x039C,
    0x039D,
    0x039F,
    0x03A0,
    0x0398,
    0x03A1,
    0x03A3,
    0x03A4,
    0x03A5,
    0x03C2,
    0x03A9, // 0x50
    0x039E,
    0x03A8,
    0x0396,
    0x005B,
    0x2234,
    0x005D,
    0x22A5,
    0x005F,
    0x203E,
    0x03B1,
    0x03B2,
    0x03C7,
    0x03B4,
    0x03B5,
    0x03C6,
    0x03B3, // 0x60
    0x03B7,
    0x03B9,
    0x03D5,
    0x03BA,
    0x03BB,
    0x03BC,
    0x03BD,
    0x03BF,
    0x03C0,
    0x03B8,
    0x03C1,
    0x03C3,
    0x03C4,
    0x03C5,
    0x03D6,
    0x03C9, // 0x70
    0x03BE,
    0x03C8,
    0x03B6,
    0x007B,
    0x007C,
    0x007D,
    0x223C,
    0x0000,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0, // 0x80
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0, // 0x90
    0x20AC,
    0x03D2,
    0x2032,
    0x2264,
    0x2044,
    0x221E,
    0x0192,
    0x2663, // 0xA0
    0x2666,
    0x2665,
    0x2660,
    0x2194,
    0x2190,
    0x2191,
    0x2192,
    0x2193,
    0x00B0,
    0x00B1,
    0x2033,
    0x2265,
    0x00D7,
    0x221D,
    0x2202,
    0x2022, // 0xB0
    0x00F7,
    0x2260,
    0x2261,
    0x2248,
    0x2026,
    0x23D0,
    0x23AF,
    0x21B5,
    0x2135,
    0x2111,
    0x211C,
    0x2118,
    0x2297,
    0x2295,
    0x2205,
    0x2229, // 0xC0
    0x222A,
    0x2283,
    0x2287,
    0x2284,
    0x2282,
    0x2286,
    0x2208,
    0x2209,
    0x2220,
    0x2207,
    0x00AE,
    0x00A9,
    0x2122,
    0x220F,
    0x221A,
    0x22C5, // 0xD0
    0x00AC,
    0x2227,
    0x2228,
    0x21D4,
    0x21D0,
    0x21D1,
    0x21D2,
    0x21D3,
    0x25CA,
    0x2329,
    0x00AE,
    0x00A9,
    0x2122,
    0x2211,
    0x239B,
    0x239C, // 0xE0
    0x239D,
    0x23A1,
    0x23A2,
    0x23A3,
    0x23A7,
    0x23A8,
    0x23A9,
    0x23AA,
    0x0000,
    0x232A,
    0x222B,
    0x2320,
    0x23AE,
    0x2321,
    0x239E,
    0x239F, // 0xF0
    0x23A0,
    0x23A4,
    0x23A5,
    0x23A6,
    0x23AB,
    0x23AC,
    0x23AD,
    0x0000,
};

// Decoding table of a single code page; table_for rebuilds it whenever the active code page
// differs.
struct CodePageTable {
    uint32_t code_page = 0;
    // Code point of each single byte; lead bytes hold kNoCharacter here, since they only decode as
    // part of a pair.
    std::array<uint32_t, 256> single {};
    std::array<bool, 256> lead {}; // looked up once: decoding asks for every byte
    // Filled lazily by pair_code, one entry per pair ever asked for, failures included.
    std::unordered_map<uint32_t, uint32_t> pairs; // lead << 8 | trail
};

// The glyphs of the first 256 characters of the font used last, found without hashing (text
// is measured one character at a time). The map's nodes stay put until it is cleared.
struct RecentGlyphs {
    uint32_t font = 0;
    // Pointers into the glyph map, which stay valid across rehashing because unordered_map nodes
    // do not move; glyph_cache_clear resets this array whenever it clears the map.
    std::array<const Glyph*, 256> glyphs {};
};

struct GlyphState {
    // Font id in the high 32 bits, so the same code in two fonts gets two entries.
    std::unordered_map<uint64_t, Glyph> glyphs; // realized font id << 32 | code
    RecentGlyphs recent;
    uint32_t generation = 0; // font_realized_generation of the entries
    // Bitmap bytes plus sizeof(Glyph) for each entry; compared with kMaxCacheBytes in
    // check_generation.
    size_t bytes = 0;
    GlyphCacheStats stats;
    CodePageTable table;
};

static GlyphState s_glyphs;

// --- Decoding ------------------------------------------------------------------------------

static uint32_t first_code(uint32_t code_page, std::string_view bytes)
{
    // Only the first character of the conversion is kept; an empty result means the bytes do not
    // decode.
    std::u16string wide = multi_byte_to_wide(code_page, bytes);
    if (wide.empty())
        return kNoCharacter;
    uint32_t code = wide[0];
    // A high surrogate followed by a second unit is combined into one code point above 0xFFFF.
    if (code >= 0xD800 && code < 0xDC00 && wide.size() > 1)
        code = 0x10000 + ((code - 0xD800) << 10) + (uint32_t(wide[1]) - 0xDC00);
    return code;
}

static CodePageTable& table_for(uint32_t code_page)
{
    CodePageTable& table = s_glyphs.table;
    // Only one code page is kept, so switching code pages rebuilds the table and drops every
    // cached pair.
    if (table.code_page == code_page)
        return table;
    table.code_page = code_page;
    table.pairs.clear();
    for (uint32_t byte = 0; byte < 256; byte++) {
        char c = char(byte);
        table.lead[byte] = is_dbcs_lead_byte_ex(code_page, uint8_t(byte));
        table.single[byte]
            = table.lead[byte] ? kNoCharacter : first_code(code_page, std::string_view(&c, 1));
    }
    return table;
}

static uint32_t pair_code(CodePageTable& table, uint8_t lead, uint8_t trail)
{
    uint32_t key = uint32_t(lead) << 8 | trail;
    auto found = table.pairs.find(key);
    if (found != table.pairs.end())
        return found->second;
    char bytes[2] = { char(lead), char(trail) };
    uint32_t code = first_code(table.code_page, std::string_view(bytes, 2));
    // The result is stored even when it is kNoCharacter, so a pair that does not decode is
    // converted only once.
    table.pairs.emplace(key, code);
    return code;
}

static uint32_t symbol_code(uint8_t byte)
{
    // Control bytes below 0x20 pass through unchanged; the table starts at 0x20.
    if (byte < 0x20)
        return byte;
    uint32_t code = kSymbolEncoding[byte - 0x20];
    // A zero slot means the encoding has no character there.
    return code ? code : kNoCharacter;
}

// Calls each(TextChar) for every character of the text, in order.
template <typename Each>
static void each_char(const RealizedFont& font, const char* text, size_t length, Each each)
{
    if (!text)
        return;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    // In symbol fonts every byte is one character, with no lead bytes.
    if (font.match.symbol) {
        for (size_t i = 0; i < length; i++)
            each(TextChar { symbol_code(bytes[i]), uint32_t(i), 1 });
        return;
    }
    CodePageTable& table = table_for(get_active_code_page());
    for (size_t i = 0; i < length;) {
        // A lead byte as the last byte has no trail, so it falls to the single table and decodes
        // to kNoCharacter.
        if (i + 1 < length && table.lead[bytes[i]]) {
            each(TextChar { pair_code(table, bytes[i], bytes[i + 1]), uint32_t(i), 2 });
            i += 2;
        } else {
            each(TextChar { table.single[bytes[i]], uint32_t(i), 1 });
            i++;
        }
    }
}

void glyph_decode(
    const RealizedFont& font, const char* text, size_t length, std::vector<TextChar>& out)
{
    // The output is replaced, not appended to.
    out.clear();
    each_char(font, text, length, [&](const TextChar& c) { out.push_back(c); });
}

// Empties the cache when fonts were realized again since it was filled, or when it grew past
// its limit. Inlined: drawing makes this check for every glyph it gets.
[[gnu::always_inline]] inline static void check_generation()
{
    uint32_t generation = font_realized_generation();
    // A new generation means ids may have been reused for other fonts, so every glyph keyed by id
    // must go.
    if (s_glyphs.generation != generation || s_glyphs.bytes > kMaxCacheBytes) {
        glyph_cache_clear();
        s_glyphs.generation = generation;
    }
}

// glyph_get's advance, read from the recent glyphs without a call when they hold it: text is
// measured far more often than drawn. The caller made check_generation's check for the text.
static int32_t advance_of(const RealizedFont& font, uint32_t code)
{
    const RecentGlyphs& recent = s_glyphs.recent;
    // Only codes below 256 of the font used last are held; any miss goes through glyph_get, which
    // also fills the slot.
    if (code < recent.glyphs.size() && recent.font == font.id && recent.glyphs[code]) {
        s_glyphs.stats.hits++;
        return recent.glyphs[code]->advance;
    }
    return glyph_get(font, code).advance;
}

int64_t glyph_advances(const RealizedFont& font, const char* text, size_t length, int32_t extra)
{
    check_generation();
    int64_t width = 0;
    each_char(
        font, text, length, [&](const TextChar& c) { width += advance_of(font, c.code) + extra; });
    return width;
}

int64_t glyph_extents(const RealizedFont& font, const char* text, size_t length, int32_t extra,
    int32_t max_extent, int32_t* extent, int32_t* fit)
{
    int64_t width = 0;
    check_generation();
    if (!fit) {
        // The extents alone, with only the width carried from one character to the next: a
        // click in a full field measures its line this way.
        each_char(font, text, length, [&](const TextChar& c) {
            width += advance_of(font, c.code) + extra;
            if (extent) {
                // Extents are indexed by byte offset; both bytes of a pair get the width after the
                // pair.
                extent[c.offset] = int32_t(width);
                if (c.length == 2)
                    extent[c.offset + 1] = int32_t(width);
            }
        });
        return width;
    }
    int32_t running = 0;
    int32_t fitting = 0;
    each_char(font, text, length, [&](const TextChar& c) {
        int32_t advance = advance_of(font, c.code) + extra;
        running += advance;
        width += advance;
        // fitting only grows while every earlier character fitted: with advances 5, 5, 5 and
        // max_extent 12, the running widths are 5, 10 and 15, so fit ends at 2 bytes.
        if (running <= max_extent && fitting == int32_t(c.offset))
            fitting = int32_t(c.offset + c.length);
        if (extent) {
            extent[c.offset] = running;
            if (c.length == 2)
                extent[c.offset + 1] = running;
        }
    });
    if (fit)
        *fit = fitting;
    return width;
}

uint32_t glyph_code_of(const RealizedFont& font, uint32_t character)
{
    // Symbol fonts take only single bytes, so any character above 0xFF has no code.
    if (font.match.symbol)
        return character > 0xFF ? kNoCharacter : symbol_code(uint8_t(character));
    CodePageTable& table = table_for(get_active_code_page());
    if (character <= 0xFF)
        return table.single[character];
    // A value above 0xFF is read as a pair, lead byte high and trail low: 0x82A0 is lead 0x82,
    // trail 0xA0, decoded only if 0x82 is a lead byte in the active code page.
    uint8_t lead = uint8_t(character >> 8);
    if (character > 0xFFFF || !is_dbcs_lead_byte_ex(table.code_page, lead))
        return kNoCharacter;
    return pair_code(table, lead, uint8_t(character));
}

// --- Rasterising ---------------------------------------------------------------------------

// The face that has the character: the font's own, else the first linked face that has it,
// else the font's own missing-glyph shape.
static const FontFaceSize& face_for(const RealizedFont& font, uint32_t code, FT_UInt& index)
{
    // FreeType's glyph index 0 means the face lacks the character.
    index = FT_Get_Char_Index(font.primary.face, code);
    if (index != 0)
        return font.primary;
    for (const FontFaceSize& linked : font.linked) {
        index = FT_Get_Char_Index(linked.face, code);
        if (index != 0)
            return linked;
    }
    // With no face having it, index stays 0, which loads the primary face's missing-glyph shape.
    return font.primary;
}

static void copy_bitmap(const FT_Bitmap& bitmap, Glyph& glyph, bool smear)
{
    // The smear moves ink one pixel right, so a non-empty bitmap grows by the overhang: width 8
    // becomes 9, and the stride grows from 1 to 2 bytes.
    glyph.width = int32_t(bitmap.width) + (smear && bitmap.width > 0 ? kSynthBoldOverhang : 0);
    glyph.height = int32_t(bitmap.rows);
    glyph.stride = (size_t(glyph.width) + 7) / 8;
    glyph.bits.assign(glyph.stride * size_t(glyph.height), 0);
    size_t source_stride = (size_t(bitmap.width) + 7) / 8;
    for (int32_t row = 0; row < glyph.height; row++) {
        // Pitch may be negative for bottom-up bitmaps, so the offset is computed signed.
        const uint8_t* source = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
        uint8_t* target = glyph.bits.data() + size_t(row) * glyph.stride;
        for (size_t i = 0; i < source_stride; i++)
            target[i] = source[i];
        if (!smear)
            continue;
        // Each ink pixel also inks its right neighbour: the row ORed with itself moved right.
        uint8_t carry = 0;
        for (size_t i = 0; i < glyph.stride; i++) {
            uint8_t byte = target[i];
            // Each byte ORs in itself shifted right one pixel and the top bit carried from the
            // previous byte's lowest pixel: 0b10000001 becomes 0b11000001 and gives 0b10000000 to
            // the next byte.
            target[i] = uint8_t(byte | byte >> 1 | carry);
            carry = uint8_t(byte << 7);
        }
    }
}

static Glyph rasterise(const RealizedFont& font, uint32_t code)
{
    Glyph glyph;
    if (!font.loaded) {
        // A font with no face still measures: each character gets the average width and draws
        // nothing.
        glyph.advance = font.metrics.ave_char_width;
        return glyph;
    }
    FT_UInt index = 0;
    const FontFaceSize& face = face_for(font, code, index);
    // Activation is needed first because faces are shared, and another font may have left a
    // different size current; on failure the glyph stays empty with advance 0.
    if (!font_activate(face) || FT_Load_Glyph(face.face, index, face.load_flags) != 0)
        return glyph;
    FT_GlyphSlot slot = face.face->glyph;
    glyph.advance
        = int32_t((slot->advance.x + 32) >> 6) + (face.synth_bold ? kSynthBoldOverhang : 0);
    if (face.synth_italic && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // The matrix maps x to x plus shear times y, so points above the baseline move right and
        // those below move left.
        FT_Matrix shear { 0x10000, kSynthItalicShear, 0, 0x10000 };
        FT_Outline_Transform(&slot->outline, &shear);
    }
    // Only one-bit bitmaps are copied; any other result keeps the advance but draws nothing.
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0
        || slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
        return glyph;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    copy_bitmap(slot->bitmap, glyph, face.synth_bold);
    return glyph;
}

const Glyph& glyph_get(const RealizedFont& font, uint32_t code)
{
    check_generation();
    RecentGlyphs& recent = s_glyphs.recent;
    bool near = code < recent.glyphs.size();
    if (near && recent.font == font.id && recent.glyphs[code]) {
        s_glyphs.stats.hits++;
        return *recent.glyphs[code];
    }
    // The map is searched only after the recent array misses, including for codes of 256 and
    // above.
    uint64_t key = uint64_t(font.id) << 32 | code;
    auto found = s_glyphs.glyphs.find(key);
    const Glyph* glyph = nullptr;
    if (found != s_glyphs.glyphs.end()) {
        s_glyphs.stats.hits++;
        glyph = &found->second;
    } else {
        s_glyphs.stats.rasterised++;
        // The entry is created before rasterising, so the pointer returned refers to the stored
        // glyph, not a copy.
        Glyph& made = s_glyphs.glyphs[key];
        made = rasterise(font, code);
        s_glyphs.bytes += made.bits.size() + sizeof(Glyph);
        glyph = &made;
    }
    if (near) {
        if (recent.font != font.id)
            recent = RecentGlyphs { font.id, {} };
        recent.glyphs[code] = glyph;
    }
    return *glyph;
}

void glyph_cache_clear()
{
    s_glyphs.glyphs.clear();
    // The recent pointers refer to map nodes, so they must go with the map.
    s_glyphs.recent = RecentGlyphs {};
    s_glyphs.bytes = 0;
}

GlyphCacheStats glyph_cache_stats()
{
    GlyphCacheStats stats = s_glyphs.stats;
    // The glyph count is read at call time; the other counters accumulate in s_glyphs.stats and
    // are never reset here.
    stats.glyphs = s_glyphs.glyphs.size();
    return stats;
}

} // namespace plat
