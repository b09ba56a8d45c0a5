// Piece descriptions: icons, their properties and their options by name.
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

// --- icons -------------------------------------------------------------------------------

// Contents from t[at] on, one after the other: a word naming a content starts the next one.
bool read_contents(Parser& p, const Tokens& t, size_t at, std::vector<uint8_t>& out)
{
    PieceRecord scratch;
    p.record = &scratch;
    bool ok = at < t.size() || fail(p, "'" + t[0].text + "' needs its content");
    while (ok && at < t.size()) {
        const Content* content = find_content(t[at].text);
        if (!content || t[at].kind != Token::kWord) {
            ok = fail(p, "unknown content '" + t[at].text + "'");
            break;
        }
        size_t end = at + 1;
        while (end < t.size() && !(t[end].kind == Token::kWord && find_content(t[end].text)))
            end++;
        Tokens part(t.begin(), t.begin() + ptrdiff_t(end));
        ok = content->handler(p, part, at + 1);
        at = end;
    }
    p.record = nullptr;
    out.insert(out.end(), scratch.bytes.begin(), scratch.bytes.end());
    return ok;
}

PieceIcon& current_icon(Parser& p) { return p.piece.nodes.icons[p.open_icons.back()]; }

// The words that may follow an icon's kind and title on its line.
bool icon_option(Parser& p, const Tokens& t, size_t& at, PieceIcon& icon)
{
    const std::string& word = t[at].text;
    int64_t value = 0;
    if (word == "pending" || word == "mapped") {
        (word == "pending" ? icon.pending : icon.mapped) = true;
        at++;
        return true;
    }
    if (at + 1 >= t.size())
        return fail(p, "unknown icon option '" + word + "'");
    if (word == "link-name") {
        if (t[at + 1].kind != Token::kText)
            return fail(p, "link-name takes a text");
        icon.link_name = t[at + 1].text;
        icon.has_link_name = true;
        at += 2;
        return true;
    }
    if (word == "link") {
        int64_t library = 0, node = 0;
        if (at + 2 >= t.size() || !want_number(p, t[at + 1], 1, 0xFFFF, library)
            || !want_number(p, t[at + 2], 1, 0xFFFF, node))
            return p.error.empty() ? fail(p, "link takes LIBRARY NODE [\"EXPECTED NAME\"]") : false;
        icon.link_library = uint32_t(library);
        icon.link_node = uint32_t(node);
        at += 3;
        if (at < t.size() && t[at].kind == Token::kText)
            icon.link_expected = t[at++].text;
        return true;
    }
    if (word == "response") {
        // the response kinds in layout-class order, from 2 up
        uint32_t kind = 0;
        if (!one_of(p, t[at + 1],
                { "text", "hot-spot", "target", "menu", "key", "button", "condition", "time",
                    "tries", "hot-object", "event" },
                kind))
            return false;
        icon.layout_class = int(kind) + 2;
        at += 2;
        return true;
    }
    if (word == "node" && want_number(p, t[at + 1], 1, 32767, value))
        icon.node = uint32_t(value);
    else if (word == "class" && want_number(p, t[at + 1], 0, 15, value))
        icon.layout_class = int(value);
    else if (word == "list" && want_number(p, t[at + 1], 2, 4, value))
        icon.list = int(value);
    else
        return p.error.empty() ? fail(p, "unknown icon option '" + word + "'") : false;
    at += 2;
    return true;
}

// icon KIND ["TITLE"] [node N] [class C] [response KIND] [list L] [pending] [mapped] [link LIBRARY
// NODE
// ["EXPECTED NAME"]] [link-name "NAME"] [{]
bool statement_icon(Parser& p, const Tokens& t)
{
    PieceIcon icon;
    icon.line = p.line;
    icon.kind = t.size() > 1 ? pm_kind_number(t[1].text) : 0;
    if (icon.kind == 0)
        return fail(p,
            "icon takes a kind: display, motion, erase, interaction, decision, map, "
            "wait, calc, movie, sound, video, framework, navigate, sprite, guidepack");
    size_t at = 2;
    if (at < t.size() && t[at].kind == Token::kText) {
        icon.title = t[at++].text;
        icon.titled = true;
    }
    bool block = !t.empty() && t.back().text == "{" && t.back().kind == Token::kWord;
    size_t end = block ? t.size() - 1 : t.size();
    while (at < end)
        if (!icon_option(p, t, at, icon))
            return false;
    icon.parent = p.open_icons.empty() ? -1 : int(p.open_icons.back());
    if (icon.list != 2 && (icon.parent < 0 || current_icon(p).kind != kPieceFramework))
        return fail(p, "only a framework's children go in lists 3 and 4");
    p.piece.nodes.icons.push_back(std::move(icon));
    if (block)
        p.open_icons.push_back(p.piece.nodes.icons.size() - 1);
    return true;
}

bool statement_close(Parser& p, const Tokens& t)
{
    if (t.size() != 1 || p.open_icons.empty())
        return fail(p, "'}' closes an icon's block and stands alone");
    p.open_icons.pop_back();
    return true;
}

// attr DESCRIPTOR VALUE: the attribute as the runtime reads it (kinds 0 to 4).
bool statement_attr(Parser& p, const Tokens& t)
{
    int64_t descriptor = 0, value = 0;
    if (!want_count(p, t, 3) || !want_number(p, t[1], 0, 0x4FFFFFF, descriptor)
        || !want_number(p, t[2], INT32_MIN, 0xFFFFFFFFll, value))
        return false;
    current_icon(p).attrs.push_back({ uint32_t(descriptor), uint32_t(value) });
    return true;
}

// prop TAG CONTENT...: a property of the icon.
bool statement_prop(Parser& p, const Tokens& t)
{
    int64_t tag = 0;
    if (t.size() < 2 || !want_number(p, t[1], 1, 65535, tag))
        return p.error.empty() ? fail(p, "prop takes a tag and its content") : false;
    for (const PieceIcon::Prop& prop : current_icon(p).props)
        if (prop.tag == tag)
            return fail(p, "property " + std::to_string(tag) + " is given twice");
    if (t.size() == 4 && t[2].kind == Token::kWord && t[2].text == "edit-text" && opens_block(t)) {
        Parser::EditTextBlock block;
        block.prop_tag = uint16_t(tag);
        p.edit_text = block;
        return true;
    }
    PieceIcon::Prop prop { uint16_t(tag), {} };
    if (!read_contents(p, t, 2, prop.data))
        return false;
    if (prop.data.empty() || prop.data.size() > 65498)
        return fail(p, "a property holds 1 to 65498 bytes");
    current_icon(p).props.push_back(std::move(prop));
    return true;
}

// chunks RECORD...: property 35, the icon's chunk list {count, 0, owner 0, records}.
bool statement_chunks(Parser& p, const Tokens& t)
{
    PieceIcon::Prop prop { 35, {} };
    plat::ByteWriter w(prop.data);
    w.u16le(uint16_t(t.size()));
    w.u16le(0);
    w.u32le(0);
    for (size_t at = 1; at < t.size(); at++) {
        int64_t number = 0;
        if (!want_number(p, t[at], 0, 0xFFFFFFFFll, number))
            return false;
        w.u32le(uint32_t(number));
    }
    current_icon(p).props.push_back(std::move(prop));
    return true;
}

// keywords "WORD"...: the icon's keyword list
bool statement_keywords(Parser& p, const Tokens& t)
{
    PieceIcon& icon = current_icon(p);
    for (size_t at = 1; at < t.size(); at++) {
        if (t[at].kind != Token::kText || t[at].text.empty())
            return fail(p, "keywords takes quoted words");
        icon.keywords.push_back(t[at].text);
    }
    return true;
}

// word-index [bitmap] "WORD"...: the icon's word-index entry, the words stemmed and hashed by the
// runtime; coded unless bitmap is asked for (or is shorter)
bool statement_word_index(Parser& p, const Tokens& t)
{
    PieceIcon& icon = current_icon(p);
    size_t at = 1;
    if (at < t.size() && t[at].kind == Token::kWord && t[at].text == "bitmap") {
        icon.index_bitmap = true;
        at++;
    }
    for (; at < t.size(); at++) {
        if (t[at].kind != Token::kText)
            return fail(p, "word-index takes [bitmap] and quoted words");
        icon.index_words.push_back(t[at].text);
    }
    icon.indexed = true;
    return true;
}

// bytes layout|kind OFFSET CONTENT...: bytes of the layout or kind block.
bool statement_bytes(Parser& p, const Tokens& t)
{
    int64_t offset = 0;
    if (t.size() < 3 || (t[1].text != "layout" && t[1].text != "kind")
        || !want_number(p, t[2], 0, 255, offset))
        return p.error.empty() ? fail(p, "bytes takes layout or kind, an offset and content")
                               : false;
    PieceIcon::Bytes bytes { t[1].text == "kind", uint32_t(offset), {} };
    if (!read_contents(p, t, 3, bytes.bytes))
        return false;
    current_icon(p).bytes.push_back(std::move(bytes));
    return true;
}

// links PARENT NEXT CHILD: stored links in place of the tree's, for damaged files.
bool statement_links(Parser& p, const Tokens& t)
{
    int64_t value[3] = {};
    if (!want_count(p, t, 4))
        return false;
    for (int n = 0; n < 3; n++)
        if (!want_number(p, t[size_t(n) + 1], 0, 65535, value[n]))
            return false;
    for (int n = 0; n < 3; n++)
        current_icon(p).links[n] = int32_t(value[n]);
    return true;
}

bool statement_kind_block(Parser& p, const Tokens& t)
{
    int64_t size = 0;
    if (!want_count(p, t, 2) || !want_number(p, t[1], 0, 4096, size))
        return false;
    current_icon(p).kind_block_size = uint32_t(size);
    return true;
}

bool statement_node_count(Parser& p, const Tokens& t)
{
    int64_t count = 0;
    if (!want_count(p, t, 2) || !want_number(p, t[1], 0, 65535, count))
        return false;
    p.piece.nodes.node_count = uint32_t(count);
    return true;
}

bool statement_title_hash(Parser& p, const Tokens& t)
{
    bool on = false;
    if (!word_choice(p, t, "off", "on", on))
        return false;
    p.piece.nodes.title_hash = on;
    return true;
}

// library "PATH" | library internal: the next library of the file's list.
bool statement_library(Parser& p, const Tokens& t)
{
    if (!want_count(p, t, 2))
        return false;
    PieceLibrary library;
    if (t[1].kind == Token::kText)
        library.path = t[1].text;
    else if (t[1].text == "internal")
        library.internal = true;
    else
        return fail(p, "library takes a file name in quotes or 'internal'");
    p.piece.nodes.libraries.push_back(library);
    return true;
}

// function NAME "SIGNATURE" library "PATH" [entry "ENTRY"]: the next user function.
// function NAME plexa "PLEXA": a global handler of the scripting Plexa, entry "X" + PLEXA.
bool statement_function(Parser& p, const Tokens& t)
{
    if (t.size() == 4 && t[2].text == "plexa" && t[2].kind == Token::kWord) {
        if (t[1].kind == Token::kText || t[3].kind != Token::kText || t[3].text.empty())
            return fail(p, "function NAME plexa \"PLEXA\"");
        p.piece.nodes.functions.push_back({ t[1].text, "", "", "X" + t[3].text, true });
        return true;
    }
    bool with_entry = t.size() == 7;
    if ((t.size() != 5 && !with_entry) || t[1].kind == Token::kText || t[2].kind != Token::kText
        || t[3].text != "library" || t[4].kind != Token::kText
        || (with_entry && (t[5].text != "entry" || t[6].kind != Token::kText)))
        return fail(p, "function NAME \"SIGNATURE\" library \"PATH\" [entry \"ENTRY\"]");
    p.piece.nodes.functions.push_back(
        { t[1].text, t[2].text, t[4].text, with_entry ? t[6].text : std::string() });
    return true;
}

bool statement_node_storage(Parser& p, const Tokens& t)
{
    bool zlib = false;
    if (!word_choice(p, t, "raw", "zlib", zlib))
        return false;
    p.piece.nodes.storage = zlib ? 2 : 1;
    return true;
}

// dir WORD VALUE: a node directory word, set after the ones the icons fill.
bool statement_dir(Parser& p, const Tokens& t)
{
    int64_t word = 0, value = 0;
    if (!want_count(p, t, 3) || !want_number(p, t[1], 0, 605, word)
        || !want_number(p, t[2], 0, 65535, value))
        return false;
    p.piece.nodes.words.push_back({ uint32_t(word), uint16_t(value) });
    return true;
}

bool statement_dir_bytes(Parser& p, const Tokens& t)
{
    int64_t bytes = 0;
    if (!want_count(p, t, 2) || !want_number(p, t[1], 0, 1212, bytes))
        return false;
    p.piece.nodes.directory_bytes = uint32_t(bytes);
    return true;
}

// --- icon options by name ------------------------------------------------------------------
// Each writes the attributes and properties the runtime reads for the option, so that a
// description says "layer 3" rather than the property's bytes.

bool add_property(Parser& p, PieceIcon::Prop prop)
{
    for (const PieceIcon::Prop& have : current_icon(p).props)
        if (have.tag == prop.tag)
            return fail(p, "property " + std::to_string(prop.tag) + " is given twice");
    current_icon(p).props.push_back(std::move(prop));
    return true;
}

// The statement is refused outside the icon kinds given (0-terminated).
bool want_kind(Parser& p, const Tokens& t, std::initializer_list<int> kinds)
{
    int kind = current_icon(p).kind;
    for (int k : kinds)
        if (k == kind)
            return true;
    return fail(p, "'" + t[0].text + "' is not an option of a " + pm_kind_name(kind) + " icon");
}

// A colour RRGGBB as the four bytes the runtime keeps: 0x00BBGGRR, least significant first.
bool asset_colour(Parser& p, const Token& t, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> rgb;
    if (!hex_bytes(p, t.text, rgb))
        return false;
    if (rgb.size() != 3)
        return fail(p, "a colour is RRGGBB");
    out = { rgb[0], rgb[1], rgb[2], 0 };
    return true;
}

// asset "TYPE" [size W H] [foreground RRGGBB] [background RRGGBB] [ink N] [props "HEX"]: a
// Sprite icon's asset type (property 74), default size (75), colours (79, 80), ink and saved
// properties (76, which also marks the asset as made)
bool statement_asset(Parser& p, const Tokens& t)
{
    if (!want_kind(p, t, { 14 }))
        return false;
    if (t.size() < 2 || t[1].kind != Token::kText || t[1].text.empty())
        return fail(p, "asset takes a type name in quotes");
    std::vector<uint8_t> name(t[1].text.begin(), t[1].text.end());
    name.push_back(0);
    if (!add_property(p, { kPropAssetType, std::move(name) }))
        return false;
    for (size_t at = 2; at < t.size(); at += 2) {
        const std::string& word = t[at].text;
        if (at + 1 >= t.size())
            return fail(p, "'" + word + "' needs its value");
        PieceIcon::Prop prop { 0, {} };
        int64_t ink = 0;
        if (word == "size") {
            if (at + 2 >= t.size())
                return fail(p, "size takes a width and a height");
            prop.tag = kPropAssetSize;
            if (!small_numbers(p, t, at + 1, 2, prop.data))
                return false;
            at++;
        } else if (word == "foreground" || word == "background") {
            prop.tag = word == "foreground" ? kPropAssetForeground : kPropAssetBackground;
            if (!asset_colour(p, t[at + 1], prop.data))
                return false;
        } else if (word == "ink") {
            if (!want_number(p, t[at + 1], 0, 0xFFFF, ink))
                return false;
            current_icon(p).attrs.push_back({ kOptAssetInk, uint32_t(ink) });
            continue;
        } else if (word == "props") {
            prop.tag = kPropAssetProps;
            if (!hex_bytes(p, t[at + 1].text, prop.data) || prop.data.empty())
                return p.error.empty() ? fail(p, "props takes hex digit pairs") : false;
            current_icon(p).attrs.push_back({ kOptAssetMade, 1 });
        } else {
            return fail(p, "unknown asset option '" + word + "'");
        }
        if (!add_property(p, std::move(prop)))
            return false;
    }
    return true;
}

// An expression given as a text, or a number standing for itself.
bool add_expression(Parser& p, const Token& value, uint16_t tag)
{
    char* end = nullptr;
    if (value.kind == Token::kWord
        && (std::strtod(value.text.c_str(), &end), end == value.text.c_str() || *end))
        return fail(p, "'" + value.text + "' is neither a number nor a quoted expression");
    Tokens t { { Token::kWord, "code", 0 }, { Token::kText, value.text, 0 } };
    return add_calculation(p, t, 1, tag, PmCalcKind::expression);
}

// i16 values from t[at] on, count of them, into bytes.
bool small_numbers(Parser& p, const Tokens& t, size_t at, size_t count, std::vector<uint8_t>& out)
{
    plat::ByteWriter w(out);
    for (size_t n = 0; n < count; n++) {
        int64_t value = 0;
        if (at + n >= t.size() || !want_number(p, t[at + n], -32768, 32767, value))
            return p.error.empty()
                ? fail(p, "'" + t[0].text + "' takes " + std::to_string(count) + " numbers")
                : false;
        w.u16le(uint16_t(value));
    }
    return true;
}

// An icon by title (resolved once the tree is numbered) or by node number, as a u16 at the
// property's end.
bool icon_reference(Parser& p, const Token& t, PieceIcon::Prop& prop)
{
    int64_t node = 0;
    if (t.kind == Token::kText)
        prop.titles.emplace_back(uint32_t(prop.data.size()), t.text);
    else if (!want_number(p, t, 1, 32767, node))
        return false;
    plat::ByteWriter(prop.data).u16le(uint16_t(node));
    return true;
}

// content RECORD: the record holding the icon's picture
bool statement_content(Parser& p, const Tokens& t)
{
    int64_t record = 0;
    if (!want_kind(p, t, { 1, 4, 14 }) || !want_count(p, t, 2)
        || !want_number(p, t[1], 1, 65535, record))
        return false;
    current_icon(p).attrs.push_back({ kOptContentRecord, uint32_t(record) });
    return true;
}

// positioning N: the position rule (0 by expressions or another icon, 1 at a point, 2 on a
// path, 3 on a line, 4 in an area)
bool statement_positioning(Parser& p, const Tokens& t)
{
    int64_t rule = 0;
    if (!want_kind(p, t, { 1, 2, 4, 9, 14 }) || !want_count(p, t, 2)
        || !want_number(p, t[1], 0, 15, rule))
        return false;
    current_icon(p).attrs.push_back({ kOptPositioning, uint32_t(rule) });
    return true;
}

// point X Y: property 5
bool statement_point(Parser& p, const Tokens& t)
{
    PieceIcon::Prop prop { kPropPoint, {} };
    return want_count(p, t, 3) && small_numbers(p, t, 1, 2, prop.data)
        && add_property(p, std::move(prop));
}

// corners X0 Y0 X1 Y1: property 16, the line or area of positionings 3 and 4
bool statement_corners(Parser& p, const Tokens& t)
{
    PieceIcon::Prop prop { kPropCorners, {} };
    return want_count(p, t, 5) && small_numbers(p, t, 1, 4, prop.data)
        && add_property(p, std::move(prop));
}

// reference ICON KIND X Y: property 12, the place relative to another icon's object
bool statement_reference(Parser& p, const Tokens& t)
{
    PieceIcon::Prop prop { kPropReference, {} };
    if (!want_count(p, t, 5) || !icon_reference(p, t[1], prop))
        return false;
    int64_t kind = 0;
    if (!want_number(p, t[2], 0, 65535, kind))
        return false;
    plat::ByteWriter(prop.data).u16le(uint16_t(kind));
    return small_numbers(p, t, 3, 2, prop.data) && add_property(p, std::move(prop));
}

// position x|y|x-start|y-start|x-end|y-end EXPRESSION: properties 1025 to 1030
bool statement_position(Parser& p, const Tokens& t)
{
    static const char* const kWhich[] = { "x", "y", "x-start", "y-start", "x-end", "y-end" };
    if (!want_count(p, t, 3))
        return false;
    for (uint16_t n = 0; n < 6; n++)
        if (t[1].text == kWhich[n] && t[1].kind == Token::kWord)
            return add_expression(p, t[2], uint16_t(kPropPositionX + n));
    return fail(p, "position takes x, y, x-start, y-start, x-end or y-end");
}

// layer EXPRESSION: property 1044
bool statement_layer(Parser& p, const Tokens& t)
{
    return want_count(p, t, 2) && add_expression(p, t[1], kPropLayer);
}

// path X Y [smooth] X Y ...: property 15, the segments made by the runtime's own curve code
bool statement_path(Parser& p, const Tokens& t)
{
    MotionPath path;
    int index = 1;
    for (size_t at = 1; at < t.size();) {
        int64_t x = 0, y = 0;
        if (at + 1 >= t.size() || !want_number(p, t[at], -32768, 32767, x)
            || !want_number(p, t[at + 1], -32768, 32767, y))
            return p.error.empty() ? fail(p, "path takes X Y pairs") : false;
        at += 2;
        int16_t kind = 0;
        if (at < t.size() && t[at].kind == Token::kWord && t[at].text == "smooth") {
            kind = 1;
            at++;
        }
        if (!curve_insert_point(path, index++, int16_t(x), int16_t(y), kind))
            return fail(p, "too many path points");
    }
    if (path.segments.empty())
        return fail(p, "path takes X Y pairs");
    return add_property(p, PieceIcon::Prop { kPropPath, curve_copy_segments(path) });
}

// motion [wait|go-on|perpetual] [time EXPR|rate EXPR] [range stop|wrap|past] [layer EXPR]
// [when EXPR]: a Motion icon's concurrency, timing, range mode and expressions
bool statement_motion(Parser& p, const Tokens& t)
{
    if (!want_kind(p, t, { 2 }))
        return false;
    for (size_t at = 1; at < t.size(); at++) {
        uint32_t option = 0;
        if (!one_of(p, t[at],
                { "wait", "go-on", "perpetual", "time", "rate", "range", "layer", "when" }, option))
            return false;
        if (option <= 2) {
            current_icon(p).attrs.push_back({ kOptMotionConcurrency, option });
            continue;
        }
        if (at + 1 >= t.size())
            return fail(p, t[at].text + " takes a value");
        const Token& value = t[++at];
        uint32_t range = 0;
        switch (option) {
        case 3:
        case 4:
            current_icon(p).attrs.push_back({ kOptMotionTiming, option == 4 ? 1u : 0u });
            if (!add_expression(p, value, kPropMotionTime))
                return false;
            break;
        case 5:
            if (!one_of(p, value, { "stop", "wrap", "past" }, range))
                return false;
            current_icon(p).attrs.push_back({ kOptMotionRange, range });
            break;
        case 6:
            if (!add_expression(p, value, kPropMotionLayer))
                return false;
            break;
        default:
            if (!add_expression(p, value, kPropMotionWhen))
                return false;
            break;
        }
    }
    return true;
}

// movable N: how the learner may drag the icon's display (0 not, 1 anywhere, 2 by its
// positioning, 3 inside the window)
bool statement_movable(Parser& p, const Tokens& t)
{
    int64_t mode = 0;
    if (!want_count(p, t, 2) || !want_number(p, t[1], 0, 3, mode))
        return false;
    current_icon(p).attrs.push_back({ kOptMovable, uint32_t(mode) });
    return true;
}

// A flag statement standing alone: the attribute set to 1.
bool flag(Parser& p, const Tokens& t, std::initializer_list<int> kinds, uint32_t descriptor)
{
    if (!want_kind(p, t, kinds) || !want_count(p, t, 1))
        return false;
    current_icon(p).attrs.push_back({ descriptor, 1 });
    return true;
}
bool statement_erase_previous(Parser& p, const Tokens& t)
{
    return flag(p, t, { 1 }, kOptErasePrevious);
}
bool statement_direct(Parser& p, const Tokens& t)
{
    return flag(p, t, { 1, 4, 9, 14 }, kOptDirectToScreen);
}
bool statement_no_auto_erase(Parser& p, const Tokens& t)
{
    return flag(p, t, { 1, 4, 9, 14 }, kOptNoAutoErase);
}

// wait [time SECONDS|EXPRESSION] [key] [click] [button] [countdown]
bool statement_wait(Parser& p, const Tokens& t)
{
    static const std::pair<const char*, uint32_t> kWords[] = {
        { "key", kOptWaitKey },
        { "click", kOptWaitClick },
        { "button", kOptWaitButton },
        { "countdown", kOptWaitCountdown },
    };
    if (!want_kind(p, t, { 7 }))
        return false;
    for (size_t at = 1; at < t.size(); at++) {
        if (t[at].text == "time" && t[at].kind == Token::kWord) {
            if (at + 1 >= t.size() || !add_expression(p, t[++at], kPropWaitTime))
                return p.error.empty() ? fail(p, "time takes seconds") : false;
            continue;
        }
        auto found = std::find_if(std::begin(kWords), std::end(kWords),
            [&](const auto& w) { return t[at].text == w.first; });
        if (found == std::end(kWords) || t[at].kind != Token::kWord)
            return fail(p, "unknown wait option '" + t[at].text + "'");
        current_icon(p).attrs.push_back({ found->second, 1 });
    }
    return true;
}

// erase listed|all-but|everything [ICON [kind K]]...: the mode and property 11's pairs
// {node, display-object kind}
bool statement_erase(Parser& p, const Tokens& t)
{
    static const char* const kModes[] = { "listed", "all-but", "everything" };
    if (!want_kind(p, t, { 3 }))
        return false;
    auto mode = t.size() < 2 ? std::end(kModes)
                             : std::find(std::begin(kModes), std::end(kModes), t[1].text);
    if (mode == std::end(kModes))
        return fail(p, "erase takes listed, all-but or everything, then the icons");
    current_icon(p).attrs.push_back({ kOptEraseMode, uint32_t(mode - std::begin(kModes)) });
    PieceIcon::Prop prop { kPropEraseList, {} };
    for (size_t at = 2; at < t.size();) {
        int64_t kind = 0;
        if (!icon_reference(p, t[at++], prop))
            return false;
        if (at + 1 < t.size() && t[at].text == "kind" && t[at].kind == Token::kWord) {
            if (!want_number(p, t[at + 1], 0, 65535, kind))
                return false;
            at += 2;
        }
        plat::ByteWriter(prop.data).u16le(uint16_t(kind));
    }
    return prop.data.empty() || add_property(p, std::move(prop));
}

} // namespace pmd
