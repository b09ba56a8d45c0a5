/*
 * Compiles calculation text into a code block by scanning a copy of the text into a token stream
 * and then parsing that stream into the block. An error comes back as a character range within the
 * scanned copy. Scan errors carry their own byte range. Parse errors other than 1 and 11 are
 * placed at the token span where the parser stopped. Any other error keeps the whole text. Byte
 * ranges become character ranges last, clamped to the text.
 */
#include "runtime/calc/code/compile.h"

#include "runtime/base/str.h"
#include "runtime/calc/code/parser.h"
#include "runtime/calc/code/scanner.h"
#include "runtime/text/intl.h"

#include <algorithm>
#include <string>

namespace {

// The source range of the token that begins at the stream offset (the last one before it when
// none begins there).
void token_range(const ScanResult& scan, size_t stream_offset, int* offset, int* length)
{
    // upper_bound finds the first span starting after the offset, so the one before it is the last
    // span starting at or before it. For spans at stream offsets 0, 5 and 9 and offset 7, the span
    // at 5 is taken; an offset before every span leaves the outputs as they were.
    auto after = std::upper_bound(scan.spans.begin(), scan.spans.end(), stream_offset,
        [](size_t at, const TokenSpan& span) { return at < span.stream_offset; });
    if (after == scan.spans.begin())
        return;
    const TokenSpan& span = *(after - 1);
    *offset = int(span.source_offset);
    *length = int(span.source_length);
}

// Bytes of the scanned text to characters, clamped to the text.
void to_characters(const std::string& text, int* offset, int* length)
{
    int total = int(text.size());
    int from = std::clamp(*offset, 0, total);
    // A negative length counts as 0. For a 10-byte text with offset 8 and length 5, from is 8 and
    // to is clamped to 10.
    int to = std::clamp(from + std::max(*length, 0), from, total);
    *offset = str_chars_in_bytes(text.c_str(), total, from);
    *length = str_chars_in_bytes(text.c_str(), total, to) - *offset;
}

} // namespace

int code_compile(uint32_t context, const char* text, std::vector<uint8_t>& block, CompileKind kind,
    char decimal, char separator, int* error_offset, int* error_length)
{
    block.clear();
    // The scanner reads a copy: the caller's text stays as it was.
    std::string copy = text ? text : "";
    if (str_settings().double_byte) {
        scan_prepare_double_byte(copy.data());
        // The preparation works in place on the buffer, so the string is trimmed to its first NUL
        // to keep its size equal to what the scanner reads.
        copy.resize(std::char_traits<char>::length(copy.c_str()));
    }
    ScanOptions options;
    options.context = context;
    options.statements = kind == kCompileStatements;
    options.decimal = decimal ? decimal : intl_decimal_char();
    options.separator = separator ? separator : intl_list_char();
    ScanResult scan;
    // The default error range is the whole text, kept when no narrower range is found.
    int offset = 0, length = int(copy.size());
    int error = scan_text(copy.c_str(), options, scan);
    if (error) {
        offset = scan.error_offset;
        length = scan.error_length;
    } else {
        size_t stream_offset = 0;
        ParseMode mode = kind == kCompileStatements ? kParseStatements : kParseExpression;
        error = parse_program(scan.stream, context, mode, block, &stream_offset);
        // Errors 1 and 11 keep the whole-text range instead of a token's.
        if (error && error != 1 && error != 11)
            token_range(scan, stream_offset, &offset, &length);
    }
    to_characters(copy, &offset, &length);
    *error_offset = error ? offset : 0;
    *error_length = error ? length : 0;
    return error;
}
