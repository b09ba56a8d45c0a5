// Piece descriptions: text styles, the font map, variables, cursors, buttons and calculations.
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

// --- text styles and the font map ----------------------------------------------------------

// NUMBER raw|zlib [order little|big] from t[1]: the record's number and storage.
bool record_head(
    Parser& p, const Tokens& t, uint32_t& number, uint16_t& scheme, bool& foreign, size_t& at)
{
    // The record number must lie in 1 to 65535, so a record head never yields record 0. With fewer
    // than three tokens want_number is never called and the general message is given; otherwise an
    // error want_number already set is kept rather than overwritten.
    int64_t value = 0;
    if (t.size() < 3 || !want_number(p, t[1], 1, 65535, value))
        return p.error.empty()
            ? fail(p, "'" + t[0].text + "' takes a record number and raw or zlib")
            : false;
    if (t[2].text != "raw" && t[2].text != "zlib")
        return fail(p, "storage is raw or zlib");
    number = uint32_t(value);
    // Scheme 1 stands for raw and 2 for zlib, the same numbers the dump prints back as "raw" and
    // "zlib".
    scheme = t[2].text == "zlib" ? 2 : 1;
    // foreign starts from the piece-wide setting and is handed to read_order, which reads any
    // order option from token 3 on and moves at past it.
    foreign = p.piece.foreign;
    at = 3;
    return read_order(p, t, at, foreign);
}

// styles NUMBER raw|zlib [order O] [names long|short] [flags F] [default D]
bool statement_styles(Parser& p, const Tokens& t)
{
    // The styles record is filled in place, so a second styles statement overwrites the record
    // head and options of the first.
    PieceStyles& s = p.piece.styles;
    size_t at = 0;
    if (!record_head(p, t, s.record, s.scheme, s.foreign, at))
        return false;
    s.line = p.line;
    // Options are read as word-value pairs, two tokens per step.
    for (; at < t.size(); at += 2) {
        int64_t value = 0;
        // A trailing word with no value after it is reported as an unknown option.
        if (at + 1 >= t.size())
            return fail(p, "unknown styles option '" + t[at].text + "'");
        if (t[at].text == "names") {
            bool is_short = false;
            // word_choice is given just the option word and its value as a two-token list; "short"
            // sets is_short, so long names are the result of "long".
            if (!word_choice(p, Tokens { t[at], t[at + 1] }, "long", "short", is_short))
                return false;
            s.long_names = !is_short;
        } else if (t[at].text == "flags" && want_number(p, t[at + 1], -32768, 32767, value)) {
            s.flags = int16_t(value);
        } else if (t[at].text == "default" && want_number(p, t[at + 1], -32768, 32767, value)) {
            s.default_style = int16_t(value);
        } else {
            return p.error.empty() ? fail(p, "unknown styles option '" + t[at].text + "'") : false;
        }
    }
    return true;
}

// style-name "PLATFORM 2 NAME" "PLATFORM 1 NAME" [flags F]
bool statement_style_name(Parser& p, const Tokens& t)
{
    int64_t flags = 0;
    // Exactly three or five tokens are allowed, and both names must be text tokens, so a bare
    // number cannot stand for a name.
    if ((t.size() != 3 && t.size() != 5) || t[1].kind != Token::kText || t[2].kind != Token::kText)
        return fail(p, "style-name takes two names and optionally flags F");
    // Without the optional pair, flags stays 0.
    if (t.size() == 5 && (t[3].text != "flags" || !want_number(p, t[4], 0, 65535, flags)))
        return p.error.empty() ? fail(p, "style-name takes flags F") : false;
    p.piece.styles.names.push_back({ t[1].text, t[2].text, uint16_t(flags) });
    return true;
}

// style-font NAME-REFERENCE POINTS [style S] [flags F]
bool statement_style_font(Parser& p, const Tokens& t)
{
    // The name reference and point size are both signed 16-bit values.
    int64_t reference = 0, points = 0, value = 0;
    if (t.size() < 3 || !want_number(p, t[1], -32768, 32767, reference)
        || !want_number(p, t[2], -32768, 32767, points))
        return p.error.empty() ? fail(p, "style-font takes a name reference and a point size")
                               : false;
    PieceStyles::Font font;
    font.name_reference = int16_t(reference);
    font.points = int16_t(points);
    for (size_t at = 3; at < t.size(); at += 2) {
        // The value is range-checked before the option word is looked at, so an unknown option
        // with an out-of-range value reports the value error.
        if (at + 1 >= t.size() || !want_number(p, t[at + 1], -32768, 65535, value))
            return p.error.empty() ? fail(p, "style-font options take a value") : false;
        // The shared range -32768 to 65535 is narrowed by each cast: style 40000 becomes int16
        // -25536, and flags -1 becomes uint16 65535.
        if (t[at].text == "style")
            font.style = int16_t(value);
        else if (t[at].text == "flags")
            font.flags = uint16_t(value);
        else
            return fail(p, "unknown style-font option '" + t[at].text + "'");
    }
    p.piece.styles.fonts.push_back(font);
    return true;
}

// style NUMBER [FIELD VALUE]... [tabs T...]
bool statement_style(Parser& p, const Tokens& t)
{
    int64_t number = 0, value = 0;
    if (t.size() < 2 || !want_number(p, t[1], -32768, 32767, number))
        return p.error.empty() ? fail(p, "style takes a number") : false;
    PieceStyles::Style style;
    style.number = int16_t(number);
    // The loop index advances inside the body because "tabs" takes a variable number of values
    // while the other fields take exactly one.
    for (size_t at = 2; at < t.size();) {
        // "tabs" takes every remaining token as a tab stop and ends the statement, so it must come
        // last; "tabs" with nothing after it gives an empty tab list.
        if (t[at].text == "tabs") {
            for (at++; at < t.size(); at++) {
                if (!want_number(p, t[at], -32768, 32767, value))
                    return false;
                style.tabs.push_back(int16_t(value));
            }
            break;
        }
        // The field name is checked against the text-style field table before its value is read,
        // so misspelt fields fail with their own message.
        if (!pm_text_style_field_known(t[at].text))
            return fail(p, "unknown style field '" + t[at].text + "'");
        // The range covers both signed and unsigned 32-bit values, so a field can be given as -1
        // or as 4294967295.
        if (at + 1 >= t.size() || !want_number(p, t[at + 1], -2147483648LL, 4294967295LL, value))
            return p.error.empty() ? fail(p, "style field '" + t[at].text + "' takes a value")
                                   : false;
        // Fields keep the order and names given, repeats included.
        style.fields.emplace_back(t[at].text, value);
        at += 2;
    }
    p.piece.styles.styles.push_back(std::move(style));
    return true;
}

// font-map NUMBER raw|zlib [order O]
bool statement_font_map(Parser& p, const Tokens& t)
{
    PieceFontMap& m = p.piece.font_map;
    size_t at = 0;
    if (!record_head(p, t, m.record, m.scheme, m.foreign, at))
        return false;
    m.line = p.line;
    // Nothing may follow the record head; the || makes a clean statement return true without
    // calling fail.
    return at == t.size() || fail(p, "font-map takes a record number, raw or zlib and an order");
}

// font-map-line "TEXT": one line of FONTMAP.TXT
bool statement_font_map_line(Parser& p, const Tokens& t)
{
    if (t.size() != 2 || t[1].kind != Token::kText)
        return fail(p, "font-map-line takes a text");
    // Each line gains a newline, so the statements "A" then "B" build the text "A\nB\n" in
    // statement order.
    p.piece.font_map.text += t[1].text + "\n";
    return true;
}

// font-map-field TAG CONTENT...
bool statement_font_map_field(Parser& p, const Tokens& t)
{
    int64_t tag = 0;
    // Tags run from 1 to 65535; the content starts at token 2 and is decoded by read_contents into
    // the field's bytes.
    if (t.size() < 3 || !want_number(p, t[1], 1, 65535, tag))
        return p.error.empty() ? fail(p, "font-map-field takes a tag and content") : false;
    PieceFontMap::Field field { uint16_t(tag), {} };
    if (!read_contents(p, t, 2, field.data))
        return false;
    p.piece.font_map.fields.push_back(std::move(field));
    return true;
}

// var NAME VALUE: a user variable, numbered in order. VALUE is a number, a text, or
// expr "TEXT" / symbol "TEXT".
bool statement_var(Parser& p, const Tokens& t)
{
    // The name must not be a number token; the value is token 2, with token 3 added only for the
    // expr/symbol form.
    if ((t.size() != 3 && t.size() != 4) || t[1].kind == Token::kNumber)
        return fail(p, "var takes a name and a value");
    // Names are compared ignoring case, so "Score" and "score" clash; an existing variable named
    // "%" is skipped, which lets "%" be declared more than once.
    for (const PieceVariable& v : p.piece.variables)
        if (strcasecmp(v.name.c_str(), t[1].text.c_str()) == 0 && v.name != "%")
            return fail(p, "variable '" + t[1].text + "' is given twice");
    // The last token's text is kept as the value text for every kind of value.
    PieceVariable v { t[1].text, t.back().text };
    if (t.size() == 4) {
        if (t[3].kind != Token::kText || (t[2].text != "expr" && t[2].text != "symbol"))
            return fail(p, "var NAME expr|symbol \"TEXT\"");
        // An expr variable gets type 19 and a symbol variable type 20.
        v.type = t[2].text == "expr" ? 19 : 20;
    } else if (t[2].kind == Token::kNumber) {
        // Number tokens outside the signed 32-bit range are refused before being stored.
        if (t[2].number < INT32_MIN || t[2].number > INT32_MAX)
            return fail(p, "a variable's number is 32-bit");
        v.number = t[2].number;
    } else if (t[2].kind == Token::kText) {
        v.type = 0;
    } else {
        // Any other token must parse completely as a real with strtod: "2.5" gives type 2, while
        // "2.5x" leaves end at 'x' and is refused.
        char* end = nullptr;
        v.real = std::strtod(t[2].text.c_str(), &end);
        if (end == t[2].text.c_str() || *end)
            return fail(p, "a variable's value is a number, a text, expr or symbol");
        v.type = 2;
    }
    p.piece.variables.push_back(std::move(v));
    return true;
}

// cursor NUMBER HOTX HOTY WIDTH HEIGHT "AND" "XOR": a custom cursor of the cursor list record,
// its masks as hex (written as given, so that damaged items can be made too).
bool statement_cursor(Parser& p, const Tokens& t)
{
    if (!want_count(p, t, 8))
        return false;
    // Field 0 is the cursor number (1 to 65535); the hot spot, width and height are signed 16-bit.
    int64_t fields[5];
    for (size_t i = 0; i < 5; i++)
        if (!want_number(p, t[i + 1], i == 0 ? 1 : -32768, i == 0 ? 65535 : 32767, fields[i]))
            return false;
    PieceCursor c { uint16_t(fields[0]),
        { int16_t(fields[1]), int16_t(fields[2]), int16_t(fields[3]), int16_t(fields[4]) }, {} };
    // Both hex strings are appended to the same buffer, AND mask first and XOR mask second, with
    // no check against the width and height.
    if (!hex_bytes(p, t[6].text, c.masks) || !hex_bytes(p, t[7].text, c.masks))
        return false;
    p.piece.cursors.push_back(std::move(c));
    return true;
}

// buttons NUMBER raw|zlib [order little|big] [version V]: the button set record.
bool statement_buttons(Parser& p, const Tokens& t)
{
    PieceButtons& b = p.piece.buttons;
    size_t at = 0;
    if (!record_head(p, t, b.record, b.scheme, b.foreign, at))
        return false;
    b.line = p.line;
    int64_t version = 0;
    // Only "version V" may follow the record head, and exactly as two tokens; without it the
    // version keeps its earlier value.
    if (at < t.size()) {
        if (at + 2 != t.size() || t[at].text != "version"
            || !want_number(p, t[at + 1], 0, 65535, version))
            return p.error.empty() ? fail(p, "buttons takes only version V") : false;
        b.version = int(version);
    }
    return true;
}

// button N flags F look L size W H [sound R] [length K]: a button of the set, its states zero;
// `length` cuts or pads its record to K bytes (a damaged record).
bool statement_button(Parser& p, const Tokens& t)
{
    // 154 bytes is a 10-byte header plus eight states of 18 bytes each (10 + 8 × 18), the layout
    // statement_button_state indexes into.
    constexpr size_t kRecordBytes = 154;
    int64_t v[5] = {};
    // record_head only accepts numbers from 1 up, so a zero record means no buttons statement has
    // been read yet.
    if (!p.piece.buttons.record)
        return fail(p, "button comes after buttons");
    size_t end = t.size();
    int64_t length = kRecordBytes;
    // length is taken off the end first, and only when at least 11 tokens are present; "button 1
    // flags 0 look 0 size 10 10 length 60" has exactly 11 and becomes a 9-token button of 60
    // bytes.
    if (end >= 11 && t[end - 2].text == "length") {
        if (!want_number(p, t[end - 1], 10, 65535, length))
            return false;
        end -= 2;
    }
    // After length is removed, 9 tokens is the form without sound and 11 the form with it.
    if ((end != 9 && end != 11) || t[2].text != "flags" || t[4].text != "look"
        || t[6].text != "size" || (end == 11 && t[9].text != "sound"))
        return fail(p, "button takes N flags F look L size W H [sound R] [length K]");
    // The flags value is limited to 0 to 255 because it fills a single byte.
    if (!want_number(p, t[1], 1, 65535, v[0]) || !want_number(p, t[3], 0, 255, v[1])
        || !want_number(p, t[5], 0, 65535, v[2]) || !want_number(p, t[7], -32768, 32767, v[3])
        || !want_number(p, t[8], -32768, 32767, v[4]))
        return false;
    int64_t sound = 0;
    if (end == 11 && !want_number(p, t[10], 0, 65535, sound))
        return false;
    PieceButtons::Button button;
    button.number = uint16_t(v[0]);
    // Header layout: byte 0 flags, byte 1 zero, then little-endian width at 2, height at 4, look
    // at 6 and sound at 8; all states start zeroed.
    button.bytes.assign(kRecordBytes, 0);
    uint8_t* r = button.bytes.data();
    r[0] = uint8_t(v[1]);
    plat::store_u16le(r + 2, uint16_t(v[3]));
    plat::store_u16le(r + 4, uint16_t(v[4]));
    plat::store_u16le(r + 6, uint16_t(v[2]));
    plat::store_u16le(r + 8, uint16_t(sound));
    // The record is cut or zero-padded to length; the minimum of 10 keeps the whole header, but
    // states past the new end can no longer be set.
    button.bytes.resize(size_t(length), 0);
    p.piece.buttons.buttons.push_back(std::move(button));
    return true;
}

// state S [image ROW] [label L T R B] [align A] [style T] [offset X Y] [smooth] [sound]
// [borrow image|label|sound]...: a state of the last button.
bool statement_button_state(Parser& p, const Tokens& t)
{
    int64_t state = 0, v = 0;
    if (p.piece.buttons.buttons.empty())
        return fail(p, "state comes after button");
    // States run from 0 to 7, matching the eight 18-byte slots of a full record.
    if (t.size() < 2 || !want_number(p, t[1], 0, 7, state))
        return p.error.empty() ? fail(p, "state takes a number 0-7") : false;
    std::vector<uint8_t>& record = p.piece.buttons.buttons.back().bytes;
    // The record must reach the end of the chosen state: state 2 needs 10 + 18 × 3 = 64 bytes, so
    // a button cut to 50 bytes refuses it.
    if (record.size() < size_t(10 + 18 * (state + 1)))
        return fail(p, "state " + std::to_string(state) + " lies past the button's length");
    // State layout within its 18 bytes: flag bits at 0, image row at 1, alignment at 2, label
    // rectangle at 4–11, offset at 12–15 and style at 16–17.
    uint8_t* s = record.data() + 10 + 18 * state;
    for (size_t at = 2; at < t.size();) {
        const std::string& word = t[at].text;
        // Reads count values after the option word, storing each as a little-endian 16-bit word at
        // out16 when given; the last value stays in v for callers that pass nullptr, and at then
        // moves past the word and its values.
        auto numbers = [&](size_t count, int64_t low, int64_t high, uint8_t* out16) {
            if (at + count >= t.size())
                return fail(p, word + " takes " + std::to_string(count) + " number(s)");
            for (size_t i = 0; i < count; i++) {
                if (!want_number(p, t[at + 1 + i], low, high, v))
                    return false;
                if (out16)
                    plat::store_u16le(out16 + 2 * i, uint16_t(v));
            }
            at += count + 1;
            return true;
        };
        if (word == "image") {
            if (!numbers(1, 0, 255, nullptr))
                return false;
            // Flag bits are ORed in and never cleared, so repeated options add up: image sets
            // 0x02, label 0x20, smooth 0x40, sound 0x08.
            s[0] |= 0x02;
            s[1] = uint8_t(v);
        } else if (word == "label") {
            if (!numbers(4, -32768, 32767, s + 4))
                return false;
            s[0] |= 0x20;
        } else if (word == "align") {
            if (!numbers(1, 0, 2, nullptr))
                return false;
            s[2] = uint8_t(v);
        } else if (word == "style") {
            if (!numbers(1, 0, 65535, s + 16))
                return false;
        } else if (word == "offset") {
            if (!numbers(2, -32768, 32767, s + 12))
                return false;
        } else if (word == "smooth" || word == "sound") {
            s[0] |= word == "smooth" ? 0x40 : 0x08;
            at++;
        } else if (word == "borrow" && at + 1 < t.size()) {
            uint32_t which = 0;
            if (!one_of(p, t[at + 1], { "image", "label", "sound" }, which))
                return false;
            // one_of returns the index into the list, so borrowing image sets 0x01, label 0x10 and
            // sound 0x04.
            s[0] |= uint8_t(which == 0 ? 0x01 : which == 1 ? 0x10 : 0x04);
            at += 2;
        } else {
            return fail(p, "unknown state option '" + word + "'");
        }
    }
    return true;
}

// button-sounds NUMBER raw|zlib [order little|big]: a button sound record (type 17); the
// first is the file's sound list.
bool statement_button_sounds(Parser& p, const Tokens& t)
{
    PieceButtons::Sounds sounds;
    size_t at = 0;
    if (!record_head(p, t, sounds.record, sounds.scheme, sounds.foreign, at))
        return false;
    // Only the record head is allowed; the first extra token is the one named in the error.
    if (at != t.size())
        return fail(p, "unknown button-sounds option '" + t[at].text + "'");
    sounds.line = p.line;
    // Sound records keep their statement order.
    p.piece.buttons.sounds.push_back(std::move(sounds));
    return true;
}

// button-sound-field TAG "HEX": a field of the last sound record (s + 1 a state's sound, s + 8
// its settings).
bool statement_button_sound_field(Parser& p, const Tokens& t)
{
    int64_t tag = 0;
    if (p.piece.buttons.sounds.empty())
        return fail(p, "button-sound-field comes after button-sounds");
    // The tag runs from 1 to 65535; the field is added to the most recent button-sounds record.
    if (!want_count(p, t, 3) || !want_number(p, t[1], 1, 65535, tag))
        return false;
    std::vector<uint8_t> bytes;
    if (!hex_bytes(p, t[2].text, bytes))
        return false;
    p.piece.buttons.sounds.back().fields.emplace_back(uint16_t(tag), std::move(bytes));
    return true;
}

// Takes no arguments and only marks the piece as having a name dictionary, so repeating the
// statement changes nothing.
bool statement_name_dict(Parser& p, const Tokens& t)
{
    if (!want_count(p, t, 1))
        return false;
    p.piece.name_dictionary = true;
    return true;
}

// TEXT becomes the current icon's property tag, compiled when the tree is numbered; "nokept"
// leaves the source out.
bool add_calculation(Parser& p, const Tokens& t, size_t text_at, uint16_t tag, PmCalcKind kind)
{
    // The calculation text sits at text_at, with at most "nokept" after it; calc "x := 1" nokept
    // has three tokens with text_at 1, giving keep false.
    bool keep = true;
    if (t.size() == text_at + 2 && t[text_at + 1].text == "nokept")
        keep = false;
    else if (t.size() != text_at + 1)
        return fail(p, "'" + t[0].text + "' takes a text and optionally nokept");
    if (t[text_at].kind != Token::kText)
        return fail(p, "'" + t[0].text + "' takes the calculation as a text");
    // Any property already on the current icon with the same tag, from any statement, makes this
    // one a duplicate.
    for (const PieceIcon::Prop& prop : current_icon(p).props)
        if (prop.tag == tag)
            return fail(p, "property " + std::to_string(tag) + " is given twice");
    PieceIcon::Prop prop { tag, {} };
    prop.calc = t[text_at].text;
    prop.calc_statements = kind == PmCalcKind::statements;
    prop.calc_keep = keep;
    prop.line = p.line;
    current_icon(p).props.push_back(std::move(prop));
    return true;
}

// calc "TEXT" [nokept]: a Calc icon's statements in property 1001, computed attribute 1 set
bool statement_calc(Parser& p, const Tokens& t)
{
    // The computed attribute is added only after the property is accepted, so a repeated calc
    // fails on tag 1001 without adding a second attribute.
    if (!add_calculation(p, t, 1, 1001, PmCalcKind::statements))
        return false;
    current_icon(p).attrs.push_back({ 1, 1 });
    return true;
}

// code TAG "TEXT" [nokept]: one expression in property TAG
bool statement_code(Parser& p, const Tokens& t)
{
    int64_t tag = 0;
    // The tag is checked before add_calculation sees the text at token 2.
    if (t.size() < 3 || !want_number(p, t[1], 1, 65535, tag))
        return p.error.empty() ? fail(p, "code takes a tag and a text") : false;
    return add_calculation(p, t, 2, uint16_t(tag), PmCalcKind::expression);
}

// A dependency's value: a number, or the name of a variable the description declares.
bool dependency_value(Parser& p, const Token& t, int64_t& out)
{
    if (t.kind == Token::kNumber) {
        out = t.number;
        // The range takes both signed and unsigned 32-bit values; the later cast to uint32_t
        // writes -1 as 0xFFFFFFFF.
        return out >= INT32_MIN && out <= UINT32_MAX ? true : fail(p, "a value takes 32 bits");
    }
    // A name is looked up among the variables declared so far, so a variable must be declared
    // before any deps statement uses it; a result of 0 counts as undeclared.
    out = pm_variable_number(p.piece, t.text.c_str());
    return out ? true : fail(p, "variable '" + t.text + "' is not declared");
}

// deps TAG [period MS] EVENT VALUE [context N]...: the dependency list of property TAG, stored
// as property TAG + 2000 {u32 0, u32 period, u32 event mask, then u16 event, i32 value, i32
// context per dependency}.
bool statement_deps(Parser& p, const Tokens& t)
{
    int64_t tag = 0, period = 0;
    // Tags from 1000 to 2999 put the stored tag, TAG + 2000, between 3000 and 4999.
    if (t.size() < 2 || !want_number(p, t[1], 1000, 2999, tag))
        return p.error.empty() ? fail(p, "deps takes a property from 1000 to 2999") : false;
    size_t at = 2;
    // The first test range-checks the period only when a value follows the word; the second then
    // steps past "period" and its value.
    if (at + 1 < t.size() && t[at].text == "period"
        && !want_number(p, t[at + 1], 0, UINT32_MAX, period))
        return false;
    if (at < t.size() && t[at].text == "period")
        at += 2;
    // Entries are written to a separate buffer because the event mask, known only after every
    // entry is read, must come before them in the stored list.
    std::vector<uint8_t> list;
    plat::ByteWriter w(list);
    uint32_t mask = 0;
    std::vector<uint8_t> deps;
    plat::ByteWriter d(deps);
    while (at < t.size()) {
        int64_t event = 0, value = 0, context = 0;
        if (at + 1 >= t.size() || !want_number(p, t[at], 0, 65535, event)
            || !dependency_value(p, t[at + 1], value))
            return p.error.empty() ? fail(p, "a dependency is EVENT VALUE [context N]") : false;
        at += 2;
        if (at + 1 < t.size() && t[at].text == "context") {
            if (!want_number(p, t[at + 1], INT32_MIN, UINT32_MAX, context))
                return false;
            at += 2;
        }
        // Each event below 32 sets its bit in the mask, so events 3 and 5 give 0x28; higher events
        // are stored but leave the mask unchanged.
        if (event < 32)
            mask |= 1u << event;
        // Each dependency takes 10 bytes (u16 event, u32 value, u32 context), so two dependencies
        // give a 12 + 20 = 32-byte list.
        d.u16le(uint16_t(event));
        d.u32le(uint32_t(value));
        d.u32le(uint32_t(context));
    }
    w.u32le(0);
    w.u32le(uint32_t(period));
    w.u32le(mask);
    list.insert(list.end(), deps.begin(), deps.end());
    // The duplicate check uses the stored tag, so it also catches a property of that number set by
    // code or calc.
    uint16_t stored = uint16_t(tag + 2000);
    for (const PieceIcon::Prop& prop : current_icon(p).props)
        if (prop.tag == stored)
            return fail(p, "the dependencies of " + std::to_string(tag) + " are given twice");
    current_icon(p).props.push_back({ stored, std::move(list) });
    return true;
}

} // namespace pmd
