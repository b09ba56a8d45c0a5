/*
 * Packs script values into one byte packet and unpacks them again. A packet holds a header (code,
 * total size, count, three tokens), then one fixed-size slot per value, then a text area. Numbers
 * and inline texts travel as their raw slot bytes. Longer texts, symbol names and lists (as
 * literal text) go into the text area, and their slot gives type, length and offset. Unpacking
 * checks each slot against the packet's bounds and rebuilds lists by compiling and running their
 * literal with assignment disallowed.
 */
#include "runtime/calc/interp/link_packet.h"

#include "runtime/base/mem.h"
#include "runtime/calc/code/compile.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/list_table.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Compiles with the same arguments evaluate_literal uses, but with no context icon, only to learn
// whether a receiver could read the text back.
bool literal_compiles(const std::string& text)
{
    std::vector<uint8_t> code;
    int32_t offset = 0, length = 0;
    return code_compile(0, text.c_str(), code, kCompileExpression, '.', ',', &offset, &length) == 0;
}

// At least one slot is counted, so 0 and 1 values both give kLinkHeaderSize + kLinkValueSize, the
// minimum that link_read_header accepts.
uint32_t value_area(uint32_t count)
{
    return kLinkHeaderSize + kLinkValueSize * std::max<uint32_t>(count, 1);
}

// The text a value sends through the text area, or nothing when it travels as it is.
int text_of(const ScriptValue& v, uint8_t& type, std::string& text, bool& in_area)
{
    in_area = false;
    type = uint8_t(val_type(v));
    switch (val_type(v)) {
    case kValString:
        // An inline text lives in the slot's own bytes and travels with them.
        if (val_storage(v) == kStoreInline)
            return kLinkOk;
        text = var_lock_value_data(v);
        var_unlock_value_data(v);
        in_area = true;
        return kLinkOk;
    case kValInteger:
    case kValReal: return kLinkOk;
    case kValSymbol: {
        ScriptValue name;
        val_init(name);
        if (val_copy(name, v) != 0 || val_convert(name, kValString) != kValString) {
            val_free(name);
            return kLinkNoMemory;
        }
        text = var_lock_value_data(name);
        var_unlock_value_data(name);
        val_free(name);
        // The receiver rebuilds the symbol by converting the plain name text back, so a leading
        // '#' is dropped here.
        if (!text.empty() && text[0] == '#')
            text.erase(0, 1);
        type = kLinkTypeSymbol;
        in_area = true;
        return kLinkOk;
    }
    default:
        if (!val_is_object_type(val_type(v)))
            return kLinkBadType;
        MemHandle block = list_to_text(v, 1, 0, 1);
        if (!block)
            return kLinkNoMemory;
        text = static_cast<const char*>(mem_address(block));
        mem_free(block);
        // A list holding what no literal can say (an infinite or undefined number) would
        // arrive as a text the receiver cannot read: it does not travel.
        if (!literal_compiles(text))
            return kLinkBadType;
        type = kLinkTypeLiteral;
        in_area = true;
        return kLinkOk;
    }
}

int evaluate_literal(uint32_t context_icon, const char* text, ScriptValue& out)
{
    std::vector<uint8_t> code;
    int32_t offset = 0, length = 0;
    if (code_compile(context_icon, text, code, kCompileExpression, '.', ',', &offset, &length) != 0)
        return kLinkFailed;
    // With assignment disallowed, a received literal cannot change variables; a result that is not
    // a list or other object is freed and the packet fails.
    if (eval_code(context_icon, code.data(), code.size(), out, 0) != 0
        || !val_is_object_type(val_type(out))) {
        val_free(out);
        return kLinkFailed;
    }
    return kLinkOk;
}

} // namespace

int link_pack(
    const LinkHeader& header, const ScriptValue* values, int count, std::vector<uint8_t>& out)
{
    // A first pass gathers every text and the total size, so any error returns before out is
    // touched.
    count = std::max(count, 0);
    std::vector<std::string> texts(static_cast<size_t>(count));
    std::vector<uint8_t> types(static_cast<size_t>(count));
    std::vector<bool> in_area(static_cast<size_t>(count));
    uint64_t size = value_area(uint32_t(count));
    for (int i = 0; i < count; ++i) {
        bool area = false;
        if (int error = text_of(values[i], types[size_t(i)], texts[size_t(i)], area))
            return error;
        in_area[size_t(i)] = area;
        // Each text takes one extra byte for its terminating zero; out.assign fills with zeros, so
        // that byte needs no write.
        if (area)
            size += texts[size_t(i)].size() + 1;
    }
    if (size > INT32_MAX)
        return kLinkNoMemory;
    out.assign(size_t(size), 0);
    plat::store_u32le(out.data(), uint32_t(header.code));
    plat::store_u32le(out.data() + 4, uint32_t(size));
    plat::store_u32le(out.data() + 8, uint32_t(count));
    for (int t = 0; t < 3; ++t)
        plat::store_u32le(out.data() + 12 + 4 * t, header.tokens[t]);
    uint32_t text_at = value_area(uint32_t(count));
    for (int i = 0; i < count; ++i) {
        uint8_t* slot = out.data() + kLinkHeaderSize + kLinkValueSize * i;
        if (!in_area[size_t(i)]) {
            std::memcpy(slot, values[i].bytes, kLinkValueSize);
            continue;
        }
        const std::string& text = texts[size_t(i)];
        // In a text slot, byte 1 holds the type, byte 2 the text store, offset 4 the length
        // including the zero and offset 8 the text's position. With two values, a heap text "abc"
        // gets position value_area(2) and length 4.
        slot[1] = types[size_t(i)];
        slot[2] = kLinkStoreText;
        plat::store_u32le(slot + 4, uint32_t(text.size() + 1));
        plat::store_u32le(slot + 8, text_at);
        std::memcpy(out.data() + text_at, text.data(), text.size());
        text_at += uint32_t(text.size() + 1);
    }
    return kLinkOk;
}

int link_read_header(std::span<const uint8_t> bytes, LinkHeader& out)
{
    if (bytes.size() < kLinkHeaderSize + kLinkValueSize)
        return kLinkFailed;
    out.code = int32_t(plat::load_u32le(bytes.data()));
    out.size = plat::load_u32le(bytes.data() + 4);
    out.count = plat::load_u32le(bytes.data() + 8);
    for (int t = 0; t < 3; ++t)
        out.tokens[t] = plat::load_u32le(bytes.data() + 12 + 4 * t);
    // The size field must equal the byte count exactly, and the count is checked by division so
    // that count times kLinkValueSize cannot overflow.
    if (out.size != bytes.size() || out.count > (bytes.size() - kLinkHeaderSize) / kLinkValueSize)
        return kLinkFailed;
    return kLinkOk;
}

int link_unpack(
    std::span<const uint8_t> bytes, uint32_t context_icon, std::vector<ScriptValue>& out)
{
    LinkHeader header;
    if (int error = link_read_header(bytes, header))
        return error;
    const uint32_t area = value_area(header.count);
    for (uint32_t i = 0; i < header.count; ++i) {
        ScriptValue v;
        std::memcpy(v.bytes, bytes.data() + kLinkHeaderSize + kLinkValueSize * i, kLinkValueSize);
        int type = val_type(v);
        if (type == kValInteger || type == kValReal) {
            out.push_back(v);
            continue;
        }
        if (type == kValString && val_storage(v) == kStoreInline) {
            int32_t length = val_length(v);
            // An inline text starts at slot byte 8; its length includes the terminating zero,
            // which must be present.
            if (length < 1 || length > kValInlineMax || v.bytes[8 + length - 1] != 0)
                return kLinkFailed;
            out.push_back(v);
            continue;
        }
        if ((type != kValString && type != kLinkTypeSymbol && type != kLinkTypeLiteral)
            || val_storage(v) != kLinkStoreText)
            return kLinkFailed;
        uint32_t length = uint32_t(val_length(v));
        uint32_t offset = plat::load_u32le(v.bytes + 8);
        // The text must lie wholly after the slots and inside the packet, and its last byte must
        // be zero; length is compared with the room left after offset so the sum cannot overflow.
        if (length < 1 || offset < area || offset > bytes.size() || length > bytes.size() - offset
            || bytes[offset + length - 1] != 0)
            return kLinkFailed;
        const char* text = reinterpret_cast<const char*>(bytes.data() + offset);
        ScriptValue value;
        val_init(value);
        // A string or symbol copies its text without the terminating zero, and a symbol is then
        // converted back from that name.
        if (type == kLinkTypeLiteral) {
            if (int error = evaluate_literal(context_icon, text, value))
                return error;
        } else if (!val_set_string_n(value, text, length - 1))
            return kLinkNoMemory;
        else if (type == kLinkTypeSymbol && val_convert(value, kValSymbol) != kValSymbol) {
            val_free(value);
            return kLinkFailed;
        }
        out.push_back(value);
    }
    return kLinkOk;
}
