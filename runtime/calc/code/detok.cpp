/*
 * Rebuilds source text from a block's kept token stream, one token at a time. Tokens without data
 * come from a fixed table, variable and function ids get their current display names, and strings
 * are quoted and escaped. Strings and trivia may first go through the character set map.
 * code_error_range walks the same stream alongside the original text and measures each token's
 * length in that source, mapping a stream offset to a character range. code_is_single_string tells
 * whether a block's source is one string literal, which code_needs_evaluation uses to decide
 * whether an icon property must be evaluated.
 */
#include "runtime/calc/code/detok.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/str.h"
#include "runtime/calc/code/codeblock.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/code/scanner.h"
#include "runtime/nodes/node_group.h"
#include "runtime/text/charmap.h"
#include "runtime/text/intl.h"

#include <algorithm>
#include <cstring>

namespace {

// Texts of the tokens without data, by code; null for none.
const char* const kTokenTexts[56] = {
    nullptr,
    "(",
    ")",
    "*",
    "/",
    "+",
    "-",
    "=",
    ">",
    "<",
    "<=",
    ">=",
    "<>",
    "&",
    "|",
    "~",
    ":=",
    nullptr,
    nullptr,
    nullptr,
    "FALSE",
    "TRUE",
    nullptr,
    "\r\n",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "^",
    "Test",
    "**",
    ",",
    ":",
    "ON",
    "OFF",
    "if",
    "then",
    "else",
    "end",
    "repeat",
    "while",
    "exit",
    "next",
    "with",
    "to",
    "down",
    "[",
    "]",
    "in",
};

// Quotes a string literal. Characters that str_next_char steps over as more than one byte are
// copied whole, so their trail bytes are never escaped. Single-byte tab, LF, CR, quote and
// backslash become backslash escapes. Only kTokString2 text is translated, and only when the map
// maps values.
void append_string(std::string& out, const char* data, uint32_t size, bool translate)
{
    std::string text(data, size);
    CharsetMap* map = str_charmap();
    if (translate && map && str_charmap_maps_values(map))
        str_charmap_translate_n(map, text.data(), text.size(), 2, 1);
    out += '"';
    for (const char* p = text.c_str(); p < text.c_str() + text.size();) {
        const char* next = str_next_char(p);
        if (next != p + 1) {
            out.append(p, next);
            p = next;
            continue;
        }
        switch (*p) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += *p; break;
        }
        ++p;
    }
    out += '"';
}

void append_trivia(std::string& out, const char* data, uint32_t size, bool translate)
{
    std::string text(data, size);
    CharsetMap* map = str_charmap();
    if (translate && map && str_charmap_maps_literals(map))
        str_charmap_translate_n(map, text.data(), text.size(), 2, 1);
    // Trivia starting with ';' is written as a "--" comment. Trivia of that one byte alone is
    // followed by CR LF.
    if (!text.empty() && text[0] == ';')
        out += "--" + text.substr(1);
    else if (text == "\xAC")
        out += "\xAC\r\n";
    else
        out += text;
}

// The bytes a token takes in the source it came from, starting at pos.
size_t source_length(const char* text, size_t pos, size_t total, uint8_t token, size_t rebuilt)
{
    // An assignment whose source does not start with ':' took one byte.
    if (token == kTokAssign && text[pos] != ':')
        return 1;
    // A string in the source runs from its quote to the closing quote or a CR, skipping escaped
    // characters. For "a\"b" the loop steps 1, 2, 4, 5 and returns 6.
    if ((token == kTokString || token == kTokMappedString || token == kTokString2)
        && text[pos] == '"') {
        size_t end = pos + 1;
        while (end < total && text[end] != '"' && text[end] != '\r')
            end += text[end] == '\\' && end + 1 < total ? 2 : 1;
        return std::min(end + 1, total) - pos;
    }
    // A line end runs to the first CR plus an LF right after it, or to the text's end when there
    // is no CR.
    if (token == kTokNewLine) {
        const char* cr = static_cast<const char*>(std::memchr(text + pos, '\r', total - pos));
        size_t end = cr ? size_t(cr - text) + 1 : total;
        return (end < total && text[end] == '\n' ? end + 1 : end) - pos;
    }
    // Any other token is taken to occupy as many source bytes as its rebuilt text.
    return rebuilt;
}

} // namespace

void code_detokenize(
    uint32_t context, uint8_t token, const uint8_t* data, uint32_t size, std::string& out)
{
    const char* chars = reinterpret_cast<const char*>(data);
    char name[1024];
    switch (token) {
    case kTokInteger:
    case kTokSymbol:
        // Integer and symbol texts are copied as stored; a symbol gets a leading '#'.
        out += token == kTokSymbol ? "#" : "";
        out.append(chars, size);
        return;
    case kTokReal: {
        std::string text(chars, size);
        // Reals are stored with '.'; the first '.' becomes the locale's decimal character when one
        // is set.
        size_t dot = text.find('.');
        if (dot != std::string::npos && intl_decimal_char())
            text[dot] = intl_decimal_char();
        out += text;
        return;
    }
    case kTokString:
    case kTokMappedString:
    case kTokString2: append_string(out, chars, size, token == kTokString2); return;
    case kTokTrivia:
    case kTokMappedTrivia:
    case kTokReserved: append_trivia(out, chars, size, token == kTokReserved); return;
    case kTokVariable:
        // The name comes from the ids through the current name hooks, so a renamed variable shows
        // its new name.
        eval_variable_display_name(context, name, sizeof name, var_ref_load(data));
        out += name;
        return;
    case kTokFunction:
        eval_function_display_name(plat::load_u16le(data), name, sizeof name);
        out += name;
        return;
    case kTokListSeparator: out += intl_list_char() ? intl_list_char() : ','; return;
    default:
        // Codes past the table and codes with no text add nothing.
        if (token < sizeof kTokenTexts / sizeof kTokenTexts[0] && kTokenTexts[token])
            out += kTokenTexts[token];
        return;
    }
}

std::string code_decompile_text(uint32_t context, const uint8_t* block)
{
    std::string text;
    KeptTokenIterator it;
    kept_iter_init(it, block);
    uint8_t token;
    const uint8_t* data;
    uint32_t size;
    while (kept_iter_next(it, &token, &data, &size))
        code_detokenize(context, token, data, size, text);
    return text;
}

MemHandle code_decompile(uint32_t context, const uint8_t* block)
{
    std::string text = code_decompile_text(context, block);
    return mem_alloc_copy(text.c_str(), text.size() + 1);
}

// The walk keeps the source position pos in step with the stream. Each token starting at or before
// the wanted stream offset becomes the candidate range. With tokens at stream offsets 0, 8 and 9
// and a wanted offset of 8, the second token's source range is returned.
void code_error_range(uint32_t context, const char* text, const uint8_t* stream, size_t stream_size,
    int* offset, int* length)
{
    size_t total = std::strlen(text);
    size_t wanted = size_t(std::max(*offset, 0));
    KeptTokenIterator it { stream, stream + stream_size };
    uint8_t token;
    const uint8_t* data;
    uint32_t size;
    size_t pos = 0, last = 0, last_length = total;
    bool reached = false;
    for (const uint8_t* at = stream; kept_iter_next(it, &token, &data, &size); at = it.position) {
        // The walk stops at a token past the wanted offset, after the end token (its position is
        // null), or once pos has run past the text.
        if (size_t(at - stream) > wanted || !it.position || pos > total)
            break;
        std::string rebuilt;
        code_detokenize(context, token, data, size, rebuilt);
        last = pos;
        last_length = source_length(text, pos, total, token, rebuilt.size());
        reached = true;
        pos += last_length;
    }
    // With no token reached, the range is the whole text.
    if (!reached)
        last = 0, last_length = total;
    // The range is clamped to the text before the bytes become characters.
    last = std::min(last, total);
    last_length = std::min(last_length, total - last);
    *offset = str_chars_in_bytes(text, int(total), int(last));
    *length = str_chars_in_bytes(text, int(total), int(last + last_length)) - *offset;
}

// Counts string tokens and returns false at the first token that is not a string, trivia or line
// end. The result is true only for exactly one string, so a missing kept stream gives false.
bool code_is_single_string(const uint8_t* block)
{
    KeptTokenIterator it;
    kept_iter_init(it, block);
    uint8_t token;
    const uint8_t* data;
    uint32_t size;
    int strings = 0;
    while (kept_iter_next(it, &token, &data, &size)) {
        if (token == kTokString || token == kTokMappedString || token == kTokString2)
            ++strings;
        else if (token != kTokTrivia && token != kTokMappedTrivia && token != kTokNewLine)
            return false;
    }
    return strings == 1;
}

bool code_needs_evaluation(uint32_t icon, uint16_t tag)
{
    uint16_t length = 0;
    uint8_t* data = node_lock_prop(icon, tag, &length);
    if (!data)
        return false;
    // A block that fails validation needs evaluation, as does one whose source is not a lone
    // string. The property is unlocked before the answer returns.
    int needs = code_validate(data, length) != 0 || !code_is_single_string(data);
    node_unlock_prop(icon, tag, 0, data);
    return needs;
}
