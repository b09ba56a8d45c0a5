/*
 * Builds an edit-text property's bytes from the statements of a description.
 * pm_edit_text_statement is called once per statement word and gathers fields, runs, marks and
 * pending styles into a PmEditText. pm_edit_text_bytes then checks the whole and writes a 76-byte
 * header, the run table, the mark table and the text, padded to an even length. Runs and text grow
 * together, so each run starts at the text length before its own text is appended.
 */
#include "tools/piecemaker/records/pm_edit_text.h"

#include "platform/kernel/byte_io.h"

#include <cctype>

namespace {

constexpr size_t kHeaderSize = 76;
constexpr int32_t kMaxText = 32766;
// Bottom edge of the header's second rectangle, which otherwise repeats the first.
constexpr int16_t kOpenBottom = 32000;

// Fails when the range runs past args or meets a quoted text; out then holds only the numbers read
// so far. E.g. first 0 and count 4 with three args fails.
bool numbers(
    const std::vector<PmPicArg>& args, size_t first, size_t count, std::vector<int64_t>& out)
{
    out.clear();
    for (size_t i = first; i < first + count; i++) {
        if (i >= args.size() || args[i].is_text)
            return false;
        out.push_back(args[i].number);
    }
    return true;
}

bool fail(std::string& error, const std::string& message)
{
    error = message;
    return false;
}

// RRGGBB as six hex digits (a word) or a number; the stored colour is a COLORREF.
bool colour(const PmPicArg& arg, uint32_t& out)
{
    uint32_t rgb = 0;
    // Six digits are hex even when they read as a number.
    if (arg.is_text || arg.text.size() == 6) {
        if (arg.text.size() != 6)
            return false;
        for (char c : arg.text) {
            int v = std::isxdigit(uint8_t(c))
                ? (std::isdigit(uint8_t(c)) ? c - '0' : (std::tolower(c) - 'a' + 10))
                : -1;
            if (v < 0)
                return false;
            rgb = rgb << 4 | uint32_t(v);
        }
    } else {
        if (arg.number < 0 || arg.number > 0xFFFFFF)
            return false;
        rgb = uint32_t(arg.number);
    }
    // Swaps red and blue into 0x00BBGGRR order, e.g. FF8000 becomes 0x0080FF.
    out = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
    return true;
}

} // namespace

bool pm_edit_text_statement(
    PmEditText& t, const std::string& word, const std::vector<PmPicArg>& args, std::string& error)
{
    std::vector<int64_t> v;
    // True only for exactly one numeric argument within low..high; v[0] then holds it.
    auto one = [&](int64_t low, int64_t high) {
        return args.size() == 1 && numbers(args, 0, 1, v) && v[0] >= low && v[0] <= high;
    };
    if (word == "mode" || word == "spacing" || word == "border") {
        if (!one(0, 0xFFFF))
            return fail(error, word + " takes one number");
        (word == "mode" ? t.mode : word == "spacing" ? t.spacing : t.border) = uint16_t(v[0]);
    } else if (word == "background") {
        if (args.size() != 1 || !colour(args[0], t.background))
            return fail(error, "background takes a colour RRGGBB");
    } else if (word == "scroll") {
        if (!one(1, 32000))
            return fail(error, "scroll takes the visible height");
        t.scroll = int32_t(v[0]);
    } else if (word == "platform" || word == "flags") {
        if (!one(0, 255))
            return fail(error, word + " takes one byte");
        if (word == "platform")
            t.platform = uint8_t(v[0]);
        else
            t.flags = int32_t(v[0]);
    } else if (word == "run") {
        if (args.size() != 2 || !numbers(args, 0, 1, v) || !args[1].is_text || v[0] < 1
            || v[0] > 32767)
            return fail(error, "run takes a style and a quoted text");
        // The size cap is checked before appending, so the text never grows past 32766 bytes.
        if (t.text.size() + args[1].text.size() > size_t(kMaxText))
            return fail(error, "an edit text holds at most 32766 bytes");
        // E.g. runs "ab" then "c" start at 0 and 2.
        t.runs.push_back({ int32_t(t.text.size()), int32_t(v[0]) });
        t.text += args[1].text;
    } else if (word == "mark") {
        // Here "to" is checked only against the size cap. The check against the real text length
        // waits for pm_edit_text_bytes, since later runs can still lengthen the text.
        if (args.size() != 4 || !numbers(args, 0, 4, v) || v[0] < 0 || v[0] > 255 || v[1] < 0
            || v[2] < v[1] || v[2] > kMaxText || v[3] < 0 || v[3] > 0xFFFFFFFF)
            return fail(error, "mark takes a kind, from, to and data");
        t.marks.push_back({ int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), uint32_t(v[3]) });
    } else if (word == "pending") {
        // Every argument must be a style number from 1 to 32767; one bad style refuses the
        // statement.
        if (args.empty() || !numbers(args, 0, args.size(), v))
            return fail(error, "pending takes style numbers");
        for (int64_t style : v) {
            if (style < 1 || style > 32767)
                return fail(error, "pending takes style numbers");
            t.pending.push_back(int32_t(style));
        }
    } else {
        return fail(error, "unknown edit-text statement '" + word + "'");
    }
    return true;
}

bool pm_edit_text_bytes(const PmEditText& t, std::vector<uint8_t>& out, std::string& error)
{
    // Pending styles are only written for an empty text; a mark's end is checked against the final
    // text length.
    if (!t.pending.empty() && !t.text.empty())
        return fail(error, "pending styles need an empty text");
    for (const PmEditText::Mark& m : t.marks)
        if (m.to > int32_t(t.text.size()))
            return fail(error, "a mark reaches past the text");
    std::vector<uint8_t> runs, marks;
    plat::ByteWriter r(runs), m(marks);
    // A leading u16 of 8 comes before the run entries, each 8 bytes: start, 0, style, 0.
    r.u16le(8);
    std::vector<PmEditText::Run> table = t.runs;
    if (table.empty())
        table.push_back({ 0, t.pending.empty() ? 1 : t.pending.front() });
    for (const PmEditText::Run& run : table) {
        r.u16le(uint16_t(run.first));
        r.u16le(0);
        r.u16le(uint16_t(run.style));
        r.u16le(0);
    }
    // Each mark entry is 10 bytes: from, to, data, kind and a zero byte.
    auto mark = [&](int32_t from, int32_t to, uint32_t data, int32_t kind) {
        m.u16le(uint16_t(from));
        m.u16le(uint16_t(to));
        m.u32le(data);
        m.u8(uint8_t(kind));
        m.u8(0);
    };
    for (const PmEditText::Mark& x : t.marks)
        mark(x.from, x.to, x.data, x.kind);
    // Each pending style becomes a zero-length kind-1 mark at 0 that carries the style as its
    // data.
    for (int32_t style : t.pending)
        mark(0, 0, uint32_t(style), 1);

    out.assign(kHeaderSize, 0);
    uint8_t* h = out.data();
    auto rect = [&](size_t at, int32_t bottom) {
        plat::store_u16le(h + at, uint16_t(t.left));
        plat::store_u16le(h + at + 2, uint16_t(t.top));
        plat::store_u16le(h + at + 4, uint16_t(t.right));
        plat::store_u16le(h + at + 6, uint16_t(bottom));
    };
    plat::store_u32le(h + 0, 10);
    rect(4, t.bottom);
    rect(12, kOpenBottom);
    plat::store_u16le(h + 22, t.spacing);
    plat::store_u16le(h + 24, t.mode);
    // The header records the byte sizes of the run table (with its leading word), the text and the
    // mark table.
    plat::store_u32le(h + 26, uint32_t(runs.size()));
    plat::store_u32le(h + 38, uint32_t(t.text.size()));
    plat::store_u32le(h + 42, t.background);
    plat::store_u16le(h + 48, t.border);
    if (t.scroll >= 0) {
        // The display rectangle stands for the text's height; the delta puts the visible bottom
        // H pixels below the top.
        plat::store_u16le(h + 50, uint16_t(t.scroll - (t.bottom - t.top)));
        // A negative scroll leaves these fields zero. E.g. scroll 100 with top 0 and bottom 300
        // stores 100 - 300 = -200 as 65336.
        plat::store_u16le(h + 52, 1);
        plat::store_u16le(h + 56, 1);
    }
    plat::store_u32le(h + 64, uint32_t(marks.size()));
    h[72] = t.platform;
    bool high = false;
    for (char c : t.text)
        high = high || uint8_t(c) >= 0x80;
    // Flags from a statement are stored as given. Otherwise the byte is 0 when any text byte is
    // 0x80 or above, and 1 for an empty or all-low text.
    h[73] = uint8_t(t.flags >= 0 ? t.flags : high ? 0 : 1);
    out.insert(out.end(), runs.begin(), runs.end());
    out.insert(out.end(), marks.begin(), marks.end());
    out.insert(out.end(), t.text.begin(), t.text.end());
    // The whole property is padded to an even byte count.
    if (out.size() % 2)
        out.push_back(0);
    return true;
}
