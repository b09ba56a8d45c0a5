/*
 * Encodes one picture statement, an operation word with its arguments, as records appended to a
 * PIG picture's bytes. pm_picture_statement looks the word up in kOps and calls its handler with a
 * Context. The Context bundles the arguments, the folder that file names are resolved against, the
 * output bytes and the error text. The header statement must come first on an empty buffer; each
 * later record passes through count_record, which bumps the header's record count and sets its
 * length to the whole buffer. Fixed records carry an opcode and 16-bit fields; variable records
 * carry an opcode, a total length and a body.
 */
#include "tools/piecemaker/records/pm_picture.h"

#include "platform/gdi/bmp.h"
#include "platform/gdi/rle.h"
#include "platform/kernel/byte_io.h"
#include "runtime/display/picture/pig_image.h"
#include "runtime/display/picture/pig_stream.h"
#include "tools/piecemaker/piece/pm_piece.h"

using namespace plat;

namespace {

// Holds references only: handlers append to the caller's bytes and set the caller's error
// directly.
struct Context {
    const std::vector<PmPicArg>& args;
    const std::string& folder;
    std::vector<uint8_t>& bytes;
    std::string& error;
};

// Returns false so a handler can end with return fail(...).
bool fail(Context& c, const std::string& message)
{
    c.error = message;
    return false;
}

// Reads count numbers starting at argument first. A missing or quoted argument fails; arguments
// after them are not checked here.
bool numbers(Context& c, size_t count, std::vector<int64_t>& out, size_t first = 0)
{
    out.clear();
    for (size_t i = first; i < first + count; i++) {
        if (i >= c.args.size() || c.args[i].is_text)
            return fail(c, "expected " + std::to_string(count) + " numbers");
        out.push_back(c.args[i].number);
    }
    return true;
}

// Values are cut to their low 16 bits, so a negative field such as -1 is stored as FF FF.
void put16(std::vector<uint8_t>& b, int64_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, int64_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, (v >> 16) & 0xFFFF);
}

// Keeps the header (when the record starts with one) counting the records written.
void count_record(std::vector<uint8_t>& b)
{
    // Only a buffer that begins with the header (a zero word, then PIG) is counted. The length
    // becomes the whole buffer, so bytes appended without counting, such as dib output, are taken
    // in at the next counted record.
    if (b.size() < kPigHeaderSize || load_u16le(b.data()) != 0
        || std::string(b.begin() + 2, b.begin() + 5) != "PIG")
        return;
    store_u32le(b.data() + kPigHeaderCount, load_u32le(b.data() + kPigHeaderCount) + 1);
    store_u32le(b.data() + kPigHeaderLength, uint32_t(b.size()));
}

// A record of fixed length: opcode and i16 fields.
bool fixed(Context& c, uint16_t opcode, size_t fields)
{
    // rect with 4 fields writes 10 bytes: the opcode and four 16-bit values.
    std::vector<int64_t> v;
    if (!numbers(c, fields, v))
        return false;
    put16(c.bytes, opcode);
    for (int64_t x : v)
        put16(c.bytes, x);
    count_record(c.bytes);
    return true;
}

// A variable record: opcode, its total length, then the body.
void variable(Context& c, uint16_t opcode, const std::vector<uint8_t>& body)
{
    put16(c.bytes, opcode);
    // The stored length adds kPigVarHead to the body's size.
    put32(c.bytes, int64_t(body.size() + kPigVarHead));
    c.bytes.insert(c.bytes.end(), body.begin(), body.end());
    count_record(c.bytes);
}

bool byte_record(Context& c, uint16_t opcode, size_t count, size_t length)
{
    std::vector<int64_t> v;
    if (!numbers(c, count, v))
        return false;
    put16(c.bytes, opcode);
    for (int64_t x : v)
        c.bytes.push_back(uint8_t(x));
    // Each field takes one byte and zeros fill the record to length, opcode included: fill-color
    // is 2 + 3 + 3 = 8 bytes. Every length in kOps leaves room for its fields.
    c.bytes.resize(c.bytes.size() + (length - 2 - count), 0);
    count_record(c.bytes);
    return true;
}

bool header(Context& c)
{
    std::vector<int64_t> v;
    if (!numbers(c, 4, v))
        return false;
    // The header must be the first bytes, because count_record looks for it at offset 0.
    if (!c.bytes.empty())
        return fail(c, "a picture header starts its record");
    put16(c.bytes, 0);
    // Each tag is written with its terminating zero, 4 bytes apiece.
    for (const char* tag : { "PIG", "WIN", "001" })
        c.bytes.insert(c.bytes.end(), tag, tag + 4);
    put32(c.bytes, 0);
    put32(c.bytes, 0);
    put32(c.bytes, 0);
    // The four numbers are written twice, one copy after the other.
    for (int copy = 0; copy < 2; copy++)
        for (int64_t x : v)
            put16(c.bytes, x);
    count_record(c.bytes);
    return true;
}

struct Bmp {
    std::vector<uint8_t> file;
    BmpFile parts;
};

bool load_bmp(Context& c, size_t at, Bmp& out)
{
    if (at >= c.args.size() || !c.args[at].is_text)
        return fail(c, "expected a quoted BMP file name");
    const std::string& name = c.args[at].text;
    // A relative name is joined to the folder. An absolute or empty name, or an empty folder,
    // leaves the name unchanged.
    std::string path
        = name.empty() || name[0] == '/' || c.folder.empty() ? name : c.folder + "/" + name;
    if (!pm_read_file(path, out.file) || !bmp_read(out.file, out.parts))
        return fail(c, "cannot read BMP '" + name + "'");
    // Later code writes the header as a 40-byte info header and takes the rows in bottom-up order.
    if (out.parts.format.header.size < kBitmapInfoHeaderSize || out.parts.format.top_down)
        return fail(c, "BMP '" + name + "' is not a bottom-up DIB with a 40-byte or longer header");
    return true;
}

// A 1-bit image coded with the run-length escapes, 4 or 8 pixels to a unit.
std::vector<uint8_t> mono_rle(const Bmp& bmp, int per_unit)
{
    const DibFormat& f = bmp.parts.format;
    // Units per row round up: a width of 10 in 4-pixel units gives 3 units.
    int32_t units = (f.width + per_unit - 1) / per_unit;
    size_t stride = dib_stride(f.width, 1);
    std::vector<uint8_t> values(size_t(units) * size_t(f.height), 0);
    for (int32_t y = 0; y < f.height; y++)
        for (int32_t x = 0; x < f.width; x++)
            if (bmp.parts.bits[stride * size_t(y) + size_t(x / 8)] & (0x80 >> (x % 8)))
                values[size_t(y) * size_t(units) + size_t(x / per_unit)]
                    |= uint8_t(1 << (per_unit - 1 - x % per_unit));
    std::vector<uint8_t> out;
    rle_encode(values.data(), per_unit, units, f.height, out);
    return out;
}

// The image's header and bits (a mask: with two colour entries between), as images in
// pictures store them: without a colour table. Option words: mono-rle4, mono-rle8.
bool image_bytes(
    Context& c, const Bmp& bmp, bool mask, const std::string& option, std::vector<uint8_t>& out)
{
    const DibFormat& f = bmp.parts.format;
    // A copy of the file's header, rewritten below to describe what is stored.
    DibHeader h = f.header;
    // 5-5-5 bit fields are the plain 16-bit form pictures store; other masks have no such form.
    if (h.compression == BI_BITFIELDS) {
        if (h.bit_count != 16 || f.masks[0] != 0x7C00 || f.masks[1] != 0x03E0
            || f.masks[2] != 0x001F)
            return fail(c, "only 5-5-5 bit fields have a picture form");
        h.compression = BI_RGB;
    }
    // Uncompressed bits are cut to stride times height, dropping any bytes past the rows.
    // Compressed bits are kept whole.
    size_t size = h.compression == BI_RGB ? dib_stride(h.width, h.bit_count) * size_t(f.height)
                                          : bmp.parts.bits.size();
    std::vector<uint8_t> bits(bmp.parts.bits.begin(), bmp.parts.bits.begin() + ptrdiff_t(size));
    if (!option.empty()) {
        // The option is checked before the mask test; masks are always passed an empty option.
        if (h.bit_count != 1 || (option != "mono-rle4" && option != "mono-rle8"))
            return fail(c, "only 1-bit images take mono-rle4 or mono-rle8");
        int per_unit = option == "mono-rle4" ? 4 : 8;
        bits = mono_rle(bmp, per_unit);
        h.compression = per_unit == 4 ? kPigMonoRle4 : kPigMonoRle8;
    }
    if (mask && h.bit_count != 1)
        return fail(c, "a mask is a 1-bit image");
    // The size is forced to 40 so longer headers are stored as plain info headers, and size_image
    // is set to match the bits as stored.
    h.size = kBitmapInfoHeaderSize;
    h.size_image = uint32_t(bits.size());
    out.resize(kBitmapInfoHeaderSize);
    dib_write_header(h, out.data());
    // Masks carry a two-entry table, black then white, as four-byte entries. Other images get
    // their table as a separate colour-table record.
    if (mask)
        for (uint8_t b : { 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0 })
            out.push_back(b);
    out.insert(out.end(), bits.begin(), bits.end());
    return true;
}

// A word argument (an option) at a place, or empty.
std::string word_at(const Context& c, size_t at)
{
    // Only a quoted word starting with mono- is taken as an option, so a quoted mask file name in
    // the same place is left for the mask. Other mono- words are rejected later by image_bytes.
    return at < c.args.size() && c.args[at].is_text && c.args[at].text.rfind("mono-", 0) == 0
        ? c.args[at].text
        : "";
}

void color_table(Context& c, const Bmp& bmp)
{
    const DibFormat& f = bmp.parts.format;
    // Images above 8 bits, or with no colour entries, get no table record.
    if (f.color_count == 0 || f.header.bit_count > 8)
        return;
    std::vector<uint8_t> body;
    put32(body, f.color_count);
    // Copies the entries as they stand in the BMP's info block, four bytes each.
    body.insert(body.end(), bmp.parts.info.begin() + ptrdiff_t(f.table_offset),
        bmp.parts.info.begin() + ptrdiff_t(f.table_offset + 4 * f.color_count));
    variable(c, kPigOpColorTable, body);
}

// pic image SL ST SR SB DL DT DR DB "image.bmp" [mono-rle4|mono-rle8] ["mask.bmp"]
bool image(Context& c)
{
    std::vector<int64_t> v;
    Bmp bmp, mask_bmp;
    if (!numbers(c, 8, v) || !load_bmp(c, 8, bmp))
        return false;
    std::string option = word_at(c, 9);
    // Any argument in the mask place makes a mask. It must then be a quoted name, and arguments
    // after it are ignored.
    size_t mask_at = option.empty() ? 9 : 10;
    bool has_mask = mask_at < c.args.size();
    if (has_mask && !load_bmp(c, mask_at, mask_bmp))
        return false;
    std::vector<uint8_t> picture, mask;
    if (!image_bytes(c, bmp, false, option, picture)
        || (has_mask && !image_bytes(c, mask_bmp, true, "", mask)))
        return false;
    // The colour table record is written before the image record, so it precedes the image in the
    // bytes.
    color_table(c, bmp);
    std::vector<uint8_t> body;
    put32(body, 0);
    for (int64_t x : v)
        put16(body, x);
    put16(body, 0);
    put16(body, 0);
    // Offsets from +34 (mask) and +38 (image); the mask follows the reserved bytes, then the image.
    size_t data_start = 58;
    // Each offset is measured from the end of its own field. The mask offset is 24: the 4-byte
    // image-offset field plus the 20 reserved bytes. The image offset is 20 plus the mask's size,
    // so 20 with no mask.
    put32(body, has_mask ? int64_t(data_start - 34) : 0);
    put32(body, int64_t(data_start + mask.size() - 38));
    body.resize(body.size() + 20, 0);
    body.insert(body.end(), mask.begin(), mask.end());
    body.insert(body.end(), picture.begin(), picture.end());
    variable(c, kPigOpImage, body);
    return true;
}

// pic image-record NUMBER SL ST SR SB DL DT DR DB MASK_OFFSET IMAGE_OFFSET ["hit.bmp" HL HT HR HB]
bool image_record(Context& c)
{
    std::vector<int64_t> v;
    if (!numbers(c, 11, v))
        return false;
    std::vector<uint8_t> hit;
    std::vector<int64_t> hit_rect(4, 0);
    // Any twelfth argument asks for a hit mask, which must be a quoted 1-bit BMP followed by four
    // numbers. Without one the hit rectangle stays zero.
    if (c.args.size() > 11) {
        Bmp bmp;
        if (!load_bmp(c, 11, bmp) || !image_bytes(c, bmp, true, "", hit)
            || !numbers(c, 4, hit_rect, 12))
            return false;
    }
    std::vector<uint8_t> body;
    put32(body, 0);
    // v[0] is written as a 32-bit value and the 8 rectangle values as 16-bit ones. The mask and
    // image offsets v[9] and v[10] go in exactly as given.
    put32(body, v[0]);
    for (size_t i = 1; i < 9; i++)
        put16(body, v[i]);
    for (int64_t x : hit_rect)
        put16(body, x);
    put16(body, 0);
    put16(body, 0);
    put32(body, v[9]);
    put32(body, v[10]);
    put32(body, hit.empty() ? 0 : 20); // the hit mask follows the reserved bytes
    body.resize(body.size() + 20, 0);
    body.insert(body.end(), hit.begin(), hit.end());
    variable(c, kPigOpImageRecord, body);
    return true;
}

// pic dib|mask "file.bmp" [mono-rle4|mono-rle8]: an image's bytes for an image record.
bool dib(Context& c, bool mask)
{
    Bmp bmp;
    std::vector<uint8_t> out;
    // The bytes are appended as they are, with no opcode and no count_record, so an image record's
    // offsets can point at them.
    if (!load_bmp(c, 0, bmp) || !image_bytes(c, bmp, mask, word_at(c, 1), out))
        return false;
    c.bytes.insert(c.bytes.end(), out.begin(), out.end());
    return true;
}

bool colors(Context& c)
{
    // Each colour takes three arguments; no arguments at all gives an empty table.
    if (c.args.size() % 3 != 0)
        return fail(c, "colours come as red green blue");
    std::vector<int64_t> v;
    if (!numbers(c, c.args.size(), v))
        return false;
    std::vector<uint8_t> body;
    put32(body, int64_t(v.size() / 3));
    for (size_t i = 0; i < v.size(); i += 3)
        for (int64_t b : { v[i + 2], v[i + 1], v[i], int64_t(0) })
            body.push_back(uint8_t(b));
    variable(c, kPigOpColorTable, body);
    return true;
}

bool palette_map(Context& c)
{
    std::vector<int64_t> v;
    // The first number is the palette id and the rest are one byte each; the stored count excludes
    // the id. Any failure, a quoted argument included, gives this message.
    if (!numbers(c, c.args.size(), v) || v.empty())
        return fail(c, "palette-map takes an id and indexes");
    std::vector<uint8_t> body;
    put32(body, int64_t(v.size() - 1));
    put32(body, v[0]);
    for (size_t i = 1; i < v.size(); i++)
        body.push_back(uint8_t(v[i]));
    variable(c, kPigOpPaletteMap, body);
    return true;
}

bool polygon(Context& c)
{
    std::vector<int64_t> v;
    // Four bounds, then x y pairs: 10 numbers give 3 points, and 4 numbers alone give a polygon of
    // no points.
    if (c.args.size() < 4 || c.args.size() % 2 != 0 || !numbers(c, c.args.size(), v))
        return fail(c, "polygon takes bounds and x y pairs");
    std::vector<uint8_t> body;
    for (size_t i = 0; i < 4; i++)
        put16(body, v[i]);
    put16(body, int64_t((v.size() - 4) / 2));
    for (size_t i = 4; i < v.size(); i++)
        put16(body, v[i]);
    variable(c, kPigOpPolygon, body);
    return true;
}

// pic text L T R B "stored bytes": an embedded text record with the given stored text.
bool text(Context& c)
{
    std::vector<int64_t> v;
    // Takes exactly five arguments. The text is stored with no length of its own, so it runs to
    // the record's end.
    if (!numbers(c, 4, v) || c.args.size() != 5 || !c.args[4].is_text)
        return fail(c, "text takes a rectangle and the stored bytes");
    std::vector<uint8_t> body;
    for (int64_t x : v)
        put16(body, x);
    body.insert(body.end(), c.args[4].text.begin(), c.args[4].text.end());
    variable(c, kPigOpText, body);
    return true;
}

// The bytes of a file named relative to the folder.
bool read_named(Context& c, const std::string& name, std::vector<uint8_t>& out)
{
    std::string path
        = name.empty() || name[0] == '/' || c.folder.empty() ? name : c.folder + "/" + name;
    if (!pm_read_file(path, out))
        return fail(c, "cannot read '" + name + "'");
    return true;
}

// pic ole L T R B [trigger N] [verb N] [option N] [as-icon] [storage "FILE"] [picture "F.bmp"]:
// an OLE object's record after its rectangle: the 42-byte header, the file's bytes as storage
// and the BMP without its file header as the picture.
bool ole(Context& c)
{
    std::vector<int64_t> v;
    if (!numbers(c, 4, v))
        return false;
    // Defaults used when a word is absent; a verb of -1 is stored as FF FF.
    int64_t trigger = 0, verb = -1, option = 1, as_icon = 0;
    std::vector<uint8_t> storage, picture;
    for (size_t at = 4; at < c.args.size(); at++) {
        // A number where a word is expected reads as an empty word and falls to the failing
        // branch.
        const std::string& word = c.args[at].is_text ? c.args[at].text : "";
        bool has_value = at + 1 < c.args.size();
        if (word == "as-icon") {
            as_icon = 1;
        } else if ((word == "trigger" || word == "verb" || word == "option") && has_value
            && !c.args[at + 1].is_text) {
            int64_t n = c.args[++at].number;
            (word == "trigger" ? trigger : word == "verb" ? verb : option) = n;
        } else if (word == "storage" && has_value && c.args[at + 1].is_text) {
            if (!read_named(c, c.args[++at].text, storage))
                return false;
        } else if (word == "picture" && has_value && c.args[at + 1].is_text) {
            std::vector<uint8_t> file;
            if (!read_named(c, c.args[++at].text, file))
                return false;
            // The file must be longer than the 14-byte BMP file header and start with BM; only
            // what follows the file header is stored.
            if (file.size() <= 14 || file[0] != 'B' || file[1] != 'M')
                return fail(c, "'" + c.args[at].text + "' is not a BMP file");
            picture.assign(file.begin() + 14, file.end());
        } else {
            return fail(c,
                "ole takes a rectangle, then trigger N, verb N, option N, as-icon, "
                "storage \"FILE\" and picture \"FILE.bmp\"");
        }
    }
    std::vector<uint8_t> body;
    for (int64_t x : v)
        put16(body, x);
    // These 42 bytes, counted from this total, hold: the total, a zero word and dword, the
    // rectangle again, the four settings, then the picture's offset and size and the storage's
    // offset and size. Storage follows the 42 bytes, so its offset is 42 and the picture's is 42
    // plus the storage size.
    put32(body, int64_t(42 + storage.size() + picture.size()));
    put16(body, 0);
    put32(body, 0);
    for (int64_t x : { v[0], v[1], v[2], v[3], trigger, verb, option, as_icon })
        put16(body, x);
    put32(body, int64_t(42 + storage.size()));
    put32(body, int64_t(picture.size()));
    put32(body, 42);
    put32(body, int64_t(storage.size()));
    body.insert(body.end(), storage.begin(), storage.end());
    body.insert(body.end(), picture.begin(), picture.end());
    variable(c, kPigOpOle, body);
    return true;
}

// pic media L T R B [source L T R B] [fit scale|crop|natural] [align N] [type "NAME"] ELEMENT,
// ELEMENT one of none, blob "FORMAT" "FILE", record "FORMAT" NUMBER, chunks "FORMAT" and path
// PROPERTY: an embedded media element, its stored media object after the 46-byte head.
bool media(Context& c)
{
    std::vector<int64_t> v;
    if (!numbers(c, 4, v))
        return false;
    std::vector<int64_t> source(4, 0);
    int64_t use_source = 0, fit = 0, align = 0, kind = -1, property = 0, number = 0;
    std::string type, format;
    std::vector<uint8_t> blob;
    auto word_at = [&](size_t at) { return at < c.args.size() ? c.args[at].text : ""; };
    auto number_at = [&](size_t at) { return at < c.args.size() && !c.args[at].is_text; };
    size_t at = 4;
    // Options are read until an element word sets kind, and an unknown word stops the loop. The
    // check after the loop then requires that the element's arguments end the statement.
    for (; at < c.args.size() && kind < 0; at++) {
        std::string word = word_at(at);
        if (word == "source") {
            if (!numbers(c, 4, source, at + 1))
                return false;
            use_source = 1;
            // Together with the loop's own increment, this skips the word and its four numbers.
            at += 4;
        } else if (word == "fit" && at + 1 < c.args.size()) {
            static const char* const kFits[] = { "scale", "crop", "natural" };
            std::string name = word_at(++at);
            fit = -1;
            for (int64_t i = 0; i < 3; i++)
                if (name == kFits[i])
                    fit = i;
            if (fit < 0)
                return fail(c, "fit is scale, crop or natural");
        } else if (word == "align" && number_at(at + 1)) {
            align = c.args[++at].number;
        } else if (word == "type" && at + 1 < c.args.size() && c.args[at + 1].is_text) {
            type = word_at(++at);
        } else if (word == "none") {
            kind = 0;
        } else if (word == "path" && number_at(at + 1)) {
            kind = 1;
            property = c.args[++at].number;
        } else if (word == "record" && at + 2 < c.args.size() && number_at(at + 2)) {
            kind = 2;
            format = word_at(++at);
            number = c.args[++at].number;
        } else if (word == "chunks" && at + 1 < c.args.size()) {
            kind = 3;
            format = word_at(++at);
        } else if (word == "blob" && at + 2 < c.args.size() && c.args[at + 2].is_text) {
            kind = 6;
            format = word_at(++at);
            if (!read_named(c, word_at(++at), blob))
                return false;
        } else {
            break;
        }
    }
    if (kind < 0 || at != c.args.size())
        return fail(c,
            "media takes a rectangle, then source L T R B, fit scale|crop|natural, align N and "
            "type \"NAME\", and ends with none, blob \"FORMAT\" \"FILE\", record \"FORMAT\" "
            "NUMBER, chunks \"FORMAT\" or path PROPERTY");
    // The type name and format go into zero-filled fields of 32 and 256 bytes, so each keeps at
    // least one zero byte.
    if (type.size() >= 32 || format.size() >= 256)
        return fail(c, "a media type name holds 31 characters, a format 255");
    std::vector<uint8_t> element;
    // Every element except none starts with 2 and the property, which is 0 unless the element is a
    // path.
    if (kind != 0) {
        put32(element, 2);
        put16(element, property);
    }
    auto put_format = [&] {
        std::vector<uint8_t> name(256, 0);
        std::copy(format.begin(), format.end(), name.begin());
        element.insert(element.end(), name.begin(), name.end());
    };
    if (kind == 2) {
        put_format();
        put32(element, number);
    } else if (kind == 3) {
        put_format();
    } else if (kind == 6) {
        // A blob adds a zero dword, the format, the file's size and then its bytes.
        put32(element, 0);
        put_format();
        put32(element, int64_t(blob.size()));
        element.insert(element.end(), blob.begin(), blob.end());
    }
    std::vector<uint8_t> body;
    for (int64_t x : v)
        put16(body, x);
    put16(body, use_source);
    for (int64_t x : source)
        put16(body, x);
    // 18 bytes of rectangle, source flag and source rectangle, then 22 zeros, place the media
    // object 40 bytes into the body.
    body.resize(body.size() + 22, 0);
    // The media object: version 2, type name, kind, the element at 56, no additional data.
    put32(body, 2);
    std::vector<uint8_t> name(32, 0);
    std::copy(type.begin(), type.end(), name.begin());
    body.insert(body.end(), name.begin(), name.end());
    put16(body, kind);
    put32(body, int64_t(element.size()));
    put32(body, 56);
    put32(body, 0);
    // The object's fixed part is 4 + 32 + 2 + 4 * 4 + 2 = 56 bytes, so the element begins at 56
    // and ends at 56 plus its size.
    put32(body, int64_t(56 + element.size()));
    body.push_back(uint8_t(fit));
    body.push_back(uint8_t(align));
    body.insert(body.end(), element.begin(), element.end());
    // An odd record gets the pad byte its stored size does not count.
    if (element.size() & 1)
        body.push_back(0);
    variable(c, kPigOpMedia, body);
    return true;
}

// pic raw "bytes": a record given whole, counted (damage is made this way).
bool raw(Context& c)
{
    if (c.args.size() != 1 || !c.args[0].is_text)
        return fail(c, "raw takes one quoted text of bytes");
    // The text's bytes are appended as given and counted like any other record.
    c.bytes.insert(c.bytes.end(), c.args[0].text.begin(), c.args[0].text.end());
    count_record(c.bytes);
    return true;
}

struct Op {
    const char* name;
    bool (*handler)(Context&);
};

// Fixed records list their count of 16-bit fields; byte records list their number of byte fields
// and total length. Lookup is linear on the exact name.
const Op kOps[] = {
    { "header", header },
    { "fill-on", [](Context& c) { return fixed(c, kPigOpFillOn, 0); } },
    { "fill-off", [](Context& c) { return fixed(c, kPigOpFillOff, 0); } },
    { "line-on", [](Context& c) { return fixed(c, kPigOpLineOn, 0); } },
    { "line-off", [](Context& c) { return fixed(c, kPigOpLineOff, 0); } },
    { "pen", [](Context& c) { return fixed(c, kPigOpLineSize, 2); } },
    { "fill-color", [](Context& c) { return byte_record(c, kPigOpFillColor, 3, 8); } },
    { "fill-back", [](Context& c) { return byte_record(c, kPigOpFillBackColor, 3, 8); } },
    { "line-color", [](Context& c) { return byte_record(c, kPigOpLineColor, 3, 8); } },
    { "line-back", [](Context& c) { return byte_record(c, kPigOpLineBackColor, 3, 8); } },
    { "fill-pattern", [](Context& c) { return byte_record(c, kPigOpFillPattern, 8, 10); } },
    { "line-pattern", [](Context& c) { return byte_record(c, kPigOpLinePattern, 8, 10); } },
    { "mode", [](Context& c) { return byte_record(c, kPigOpMode, 1, 4); } },
    { "flags", [](Context& c) { return byte_record(c, kPigOpFlags, 1, 4); } },
    { "arrows", [](Context& c) { return byte_record(c, kPigOpArrows, 1, 4); } },
    { "rect", [](Context& c) { return fixed(c, kPigOpRect, 4); } },
    { "oval", [](Context& c) { return fixed(c, kPigOpOval, 4); } },
    { "line", [](Context& c) { return fixed(c, kPigOpLine, 4); } },
    { "round-rect", [](Context& c) { return fixed(c, kPigOpRoundRect, 6); } },
    { "pie", [](Context& c) { return fixed(c, kPigOpPie, 8); } },
    { "arc", [](Context& c) { return fixed(c, kPigOpArc, 8); } },
    { "polygon", polygon },
    { "colors", colors },
    { "palette-map", palette_map },
    { "image", image },
    { "image-record", image_record },
    { "dib", [](Context& c) { return dib(c, false); } },
    { "mask", [](Context& c) { return dib(c, true); } },
    { "text", text },
    { "ole", ole },
    { "media", media },
    { "raw", raw },
};

} // namespace

bool pm_picture_statement(const std::string& op, const std::vector<PmPicArg>& args,
    const std::string& folder, std::vector<uint8_t>& bytes, std::string& error)
{
    Context c { args, folder, bytes, error };
    for (const Op& row : kOps)
        if (op == row.name)
            return row.handler(c);
    // An unknown word fails with no bytes appended.
    return fail(c, "unknown picture statement '" + op + "'");
}
