// Piece descriptions: the contents of a record block and the file-level statements.
#include "platform/kernel/byte_io.h"
#include "platform/sound/stream.h"
#include "runtime/display/draw/curve.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/resp_hot_keys.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/store/fhdr.h"
#include "tools/piecemaker/pm_desc_parse.h"
#include "tools/piecemaker/records/pm_calc.h"
#include "tools/piecemaker/records/pm_edit_text.h"
#include "tools/piecemaker/records/pm_icons.h"
#include "tools/piecemaker/records/pm_picture.h"
#include "tools/piecemaker/records/pm_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <strings.h>

namespace pmd {

// --- contents of a record ----------------------------------------------------------------

// Hex digit pairs, blanks allowed, appended to out.
bool hex_bytes(Parser& p, const std::string& text, std::vector<uint8_t>& out)
{
    // Blanks are removed first, so "0A 1B" and "0A1B" give the same two bytes, while one token
    // such as "ab c" is left with three digits and is refused.
    std::string digits;
    for (char c : text)
        if (!std::isspace(uint8_t(c)))
            digits += c;
    // This check runs before any byte of this text is appended, but bytes from earlier calls stay
    // in out.
    if (digits.size() % 2 != 0)
        return fail(p, "hex needs pairs of digits");
    for (size_t n = 0; n < digits.size(); n += 2) {
        int high = hex_value(digits[n]), low = hex_value(digits[n + 1]);
        if (high < 0 || low < 0)
            return fail(p, "bad hex digit in '" + text + "'");
        // For example, "3F" gives high 3 and low 15, so the byte is 0x3F.
        out.push_back(uint8_t(high << 4 | low));
    }
    return true;
}

bool content_hex(Parser& p, const Tokens& t, size_t at)
{
    // Each token is converted on its own, so a digit pair cannot span two tokens. When a later
    // token fails, bytes from earlier tokens stay in the record.
    for (; at < t.size(); at++)
        if (!hex_bytes(p, t[at].text, p.record->bytes))
            return false;
    return true;
}

// With with_nul, a 0 follows each text token, so textz "ab" "c" appends a, b, 0, c, 0.
bool content_text(Parser& p, const Tokens& t, size_t at, bool with_nul)
{
    for (; at < t.size(); at++) {
        if (t[at].kind != Token::kText)
            return fail(p, "expected a quoted text");
        p.record->bytes.insert(p.record->bytes.end(), t[at].text.begin(), t[at].text.end());
        if (with_nul)
            p.record->bytes.push_back(0);
    }
    return true;
}

bool content_text_plain(Parser& p, const Tokens& t, size_t at)
{
    return content_text(p, t, at, false);
}
bool content_text_nul(Parser& p, const Tokens& t, size_t at)
{
    return content_text(p, t, at, true);
}

// Little-endian numbers of width bytes; negative numbers in two's complement.
bool content_numbers(Parser& p, const Tokens& t, size_t at, int width)
{
    // For width 1, high is 255 and low is -128. For width 2 they are 65535 and -32768. For width 4
    // they are 0xFFFFFFFF and -2147483648. A value may therefore be given as signed or as
    // unsigned.
    int64_t high = width == 4 ? 0xFFFFFFFFll : (int64_t(1) << (8 * width)) - 1;
    int64_t low = -(high / 2) - 1;
    for (; at < t.size(); at++) {
        int64_t value = 0;
        if (!want_number(p, t[at], low, high, value))
            return false;
        // The low byte comes first. In width 2, 300 becomes 2C 01, and -1 becomes FF FF through
        // the unsigned 64-bit view.
        for (int n = 0; n < width; n++)
            p.record->bytes.push_back(uint8_t(uint64_t(value) >> (8 * n)));
    }
    return true;
}

// All three accept negative values down to minus half the unsigned range plus one, which
// content_numbers stores as two's complement.
bool content_u8(Parser& p, const Tokens& t, size_t at) { return content_numbers(p, t, at, 1); }
bool content_u16(Parser& p, const Tokens& t, size_t at) { return content_numbers(p, t, at, 2); }
bool content_u32(Parser& p, const Tokens& t, size_t at) { return content_numbers(p, t, at, 4); }

bool content_zeros(Parser& p, const Tokens& t, size_t at)
{
    int64_t count = 0;
    // Exactly one token must follow. The count runs from 0, which adds nothing, up to 1 << 26
    // (67108864) bytes.
    if (at + 1 != t.size() || !want_number(p, t[at], 0, 1 << 26, count))
        return fail(p, "zeros takes one count");
    p.record->bytes.resize(p.record->bytes.size() + size_t(count), 0);
    return true;
}

bool content_file(Parser& p, const Tokens& t, size_t at)
{
    if (at + 1 != t.size() || t[at].kind != Token::kText)
        return fail(p, "file takes one quoted name");
    std::vector<uint8_t> bytes;
    // The whole file is read into a local buffer first, so a failed read leaves the record
    // unchanged.
    if (!pm_read_file(resolve(p, t[at].text), bytes))
        return fail(p, "cannot read '" + t[at].text + "'");
    p.record->bytes.insert(p.record->bytes.end(), bytes.begin(), bytes.end());
    return true;
}

bool opens_block(const Tokens& t)
{
    // Only a trailing word token "{" opens a block. A quoted "{" is a text token and does not
    // count.
    return !t.empty() && t.back().kind == Token::kWord && t.back().text == "{";
}

// pic text L T R B {: an edit-text block whose stored form the text record takes.
bool start_picture_edit_text(Parser& p, const Tokens& t, size_t at)
{
    int64_t v[4] = {};
    // t[at] is "text", followed by four numbers and "{". For example, if "text" is token 5, the
    // numbers are tokens 6-9, "{" is token 10, and the size must be 11.
    if (t.size() != at + 6)
        return fail(p, "pic text takes a rectangle before its block");
    // Each side is limited to the signed 16-bit range.
    for (int i = 0; i < 4; i++)
        if (!want_number(p, t[at + 1 + size_t(i)], -32768, 32767, v[i]))
            return false;
    Parser::EditTextBlock block;
    block.text.left = int32_t(v[0]);
    block.text.top = int32_t(v[1]);
    block.text.right = int32_t(v[2]);
    block.text.bottom = int32_t(v[3]);
    // While p.edit_text holds a block, the following lines go to edit_text_line until its "}".
    p.edit_text = block;
    return true;
}

// A line inside an edit-text block; its '}' stores the text.
bool edit_text_line(Parser& p, const Tokens& t)
{
    std::string error;
    // This is only valid while an edit-text block is open, because the optional is dereferenced
    // unchecked.
    Parser::EditTextBlock& block = *p.edit_text;
    if (t[0].kind == Token::kWord && t[0].text == "}") {
        std::vector<uint8_t> bytes;
        // If serializing fails, the block stays open, because the reset below is not reached.
        if (t.size() != 1 || !pm_edit_text_bytes(block.text, bytes, error))
            return fail(p, t.size() != 1 ? "'}' stands alone" : error);
        // The tag and text are copied out before the reset, because block refers into p.edit_text.
        uint16_t tag = block.prop_tag;
        PmEditText text = block.text;
        p.edit_text.reset();
        // A non-zero prop_tag sends the bytes to a property of the current icon, capped at 65498
        // bytes, instead of the picture stream.
        if (tag != 0) {
            if (bytes.size() > 65498)
                return fail(p, "a property holds 1 to 65498 bytes");
            current_icon(p).props.push_back({ tag, std::move(bytes) });
            return true;
        }
        // The result has the same shape as a one-line "pic text": four number arguments for the
        // rectangle, then one text argument that holds the serialized bytes.
        std::vector<PmPicArg> args;
        for (int32_t n : { text.left, text.top, text.right, text.bottom })
            args.push_back(PmPicArg { false, n, {} });
        args.push_back(PmPicArg { true, 0, std::string(bytes.begin(), bytes.end()) });
        return pm_picture_statement("text", args, p.folder, p.record->bytes, error)
            || fail(p, error);
    }
    std::vector<PmPicArg> args;
    // Any other line is an edit-text statement named by t[0]. Every non-number token is passed as
    // a text argument.
    for (size_t i = 1; i < t.size(); i++)
        args.push_back(PmPicArg { t[i].kind != Token::kNumber, t[i].number, t[i].text });
    return pm_edit_text_statement(block.text, t[0].text, args, error) || fail(p, error);
}

// pic OP ARGS: one record of a picture stream (pm_picture.h).
bool content_picture(Parser& p, const Tokens& t, size_t at)
{
    // The token at at must be a word naming the picture statement.
    if (at >= t.size() || t[at].kind != Token::kWord)
        return fail(p, "pic needs a picture statement");
    // Only "text" with a trailing "{" opens a block. Without the brace, "pic text" goes to
    // pm_picture_statement like any other operation.
    if (t[at].text == "text" && opens_block(t))
        return start_picture_edit_text(p, t, at);
    std::vector<PmPicArg> args;
    for (size_t i = at + 1; i < t.size(); i++)
        args.push_back(PmPicArg { t[i].kind != Token::kNumber, t[i].number, t[i].text });
    std::string error;
    return pm_picture_statement(t[at].text, args, p.folder, p.record->bytes, error)
        || fail(p, error);
}

// find_content scans this table in order and returns the first entry whose name matches.
const Content kContents[] = {
    { "hex", content_hex }, // hex digit pairs, blanks allowed
    { "text", content_text_plain }, // a text's bytes
    { "textz", content_text_nul }, // a text's bytes and a NUL
    { "u8", content_u8 },
    { "u16", content_u16 }, // little-endian: records are described in native order
    { "u32", content_u32 }, { "zeros", content_zeros },
    { "file", content_file }, // a file's bytes, named relative to the description
    { "pic", content_picture }, // a record of a picture stream, the header kept counting
};

const Content* find_content(const std::string& name)
{
    for (const Content& c : kContents)
        if (name == c.name)
            return &c;
    return nullptr;
}

// --- statements --------------------------------------------------------------------------

bool word_choice(Parser& p, const Tokens& t, const char* first, const char* second, bool& is_second)
{
    // Exactly one word must follow. For example, "order big" sets is_second, and "order little"
    // clears it.
    if (t.size() != 2 || (t[1].text != first && t[1].text != second))
        return fail(p, "'" + t[0].text + "' takes " + first + " or " + second);
    is_second = t[1].text == second;
    return true;
}

bool statement_kind(Parser& p, const Tokens& t)
{
    // If want_count already failed, p.error holds its message. Only a correct count with a length
    // other than 4 gets this message.
    if (!want_count(p, t, 2) || t[1].text.size() != 4)
        return p.error.empty() ? fail(p, "a kind is four characters") : false;
    const std::string& k = t[1].text;
    // The first character goes in the lowest byte, so "ABCD" gives 0x44434241.
    p.piece.magic = uint32_t(uint8_t(k[0])) | uint32_t(uint8_t(k[1])) << 8
        | uint32_t(uint8_t(k[2])) << 16 | uint32_t(uint8_t(k[3])) << 24;
    return true;
}

bool statement_format(Parser& p, const Tokens& t)
{
    int64_t value = 0;
    if (!want_count(p, t, 2) || !want_number(p, t[1], 0, 0xFFFFFFFFll, value))
        return false;
    p.piece.format = uint32_t(value);
    return true;
}

bool statement_kind_version(Parser& p, const Tokens& t)
{
    int64_t value = 0;
    if (!want_count(p, t, 2) || !want_number(p, t[1], INT32_MIN, INT32_MAX, value))
        return false;
    // kind_version_given marks that a value was set, even when the value is 0.
    p.piece.kind_version = int32_t(value);
    p.piece.kind_version_given = true;
    return true;
}

bool statement_order(Parser& p, const Tokens& t)
{
    // This sets the piece default, which statement_record copies when a record is created. Records
    // given earlier keep the order they already have.
    return word_choice(p, t, "little", "big", p.piece.foreign);
}

bool statement_directory(Parser& p, const Tokens& t)
{
    bool editable = false;
    if (!word_choice(p, t, "packaged", "editable", editable))
        return false;
    // "packaged" stores 1 and "editable" stores 0.
    p.piece.packaged = editable ? 0 : 1;
    return true;
}

bool statement_padding(Parser& p, const Tokens& t)
{
    int64_t value = 0;
    if (!want_count(p, t, 2) || !want_number(p, t[1], 0, 4096, value))
        return false;
    p.piece.padding = uint32_t(value);
    return true;
}

bool statement_program(Parser& p, const Tokens& t)
{
    if (!want_count(p, t, 2) || t[1].kind != Token::kText)
        return p.error.empty() ? fail(p, "program takes one quoted name") : false;
    // The name is stored after it passes through resolve.
    p.piece.program = resolve(p, t[1].text);
    return true;
}

// An optional "order little|big" at t[at]; at moves past it.
bool read_order(Parser& p, const Tokens& t, size_t& at, bool& foreign)
{
    // If "order" is absent, nothing is wrong; at and foreign stay unchanged.
    if (at >= t.size() || t[at].text != "order")
        return true;
    if (at + 1 >= t.size() || (t[at + 1].text != "little" && t[at + 1].text != "big"))
        return fail(p, "order takes little or big");
    // Here "big" sets foreign and "little" clears it.
    foreign = t[at + 1].text == "big";
    at += 2;
    return true;
}

// record NUMBER TYPE raw|zlib [order little|big] [CONTENT ...]: with content on the line the
// record is complete; otherwise content lines follow until 'end'.
bool statement_record(Parser& p, const Tokens& t)
{
    int64_t number = 0, type = 0;
    // The number must be 1 to 65535, and the type -32768 to 32767.
    if (t.size() < 4 || !want_number(p, t[1], 1, 65535, number)
        || !want_number(p, t[2], -32768, 32767, type))
        return p.error.empty() ? fail(p, "record takes a number, a type and raw or zlib") : false;
    if (t[3].text != "raw" && t[3].text != "zlib")
        return fail(p, "storage is raw or zlib");
    // Record numbers must be unique within the piece; every record so far is checked.
    for (const PieceRecord& r : p.piece.records)
        if (r.number == uint32_t(number))
            return fail(p, "record " + std::to_string(number) + " is given twice");
    PieceRecord record;
    record.number = uint32_t(number);
    record.type = int(type);
    // zlib is stored as scheme 2 and raw as scheme 1.
    record.scheme = t[3].text == "zlib" ? 2 : 1;
    // The record takes the piece's current order. An "order" on this line overrides it for this
    // record only.
    record.foreign = p.piece.foreign;
    record.line = p.line;
    size_t at = 4;
    if (!read_order(p, t, at, record.foreign))
        return false;
    // p.record points at the vector's last element, so it is set only after the push_back that may
    // move the elements.
    p.piece.records.push_back(record);
    p.record = &p.piece.records.back();
    // With nothing after the storage and order, p.record keeps pointing at the new record for the
    // lines that follow.
    if (at == t.size())
        return true;
    const Content* content = find_content(t[at].text);
    if (!content)
        return fail(p, "unknown content '" + t[at].text + "'");
    // The content handler receives the tokens after its name. On failure, the record remains in
    // the piece with whatever bytes were already appended.
    bool ok = content->handler(p, t, at + 1);
    // Clearing p.record stops later lines from adding to a record that was completed on one line.
    p.record = nullptr;
    return ok;
}

} // namespace pmd
