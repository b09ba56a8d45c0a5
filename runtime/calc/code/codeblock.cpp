/*
 * Reads, checks, renumbers and byte-swaps a compiled calculation block. The block is a header of
 * little-endian 16-bit words (total size, instruction offset in 4-byte units, kept-token offset or
 * 0), then a constant pool, then 4-byte instructions whose operands point into the pool, then an
 * optional kept-token stream. The iterators and code_remap_ids trust the operands as pool offsets;
 * code_validate is what checks them. code_remap_ids offers every variable and function id to a
 * callback and writes the changes only after all are accepted. code_swap_bytes converts a copy
 * between byte orders, keeping the instructions in native order whenever pool entries are located,
 * and code_init registers it as the calc swap hook.
 */
#include "runtime/calc/code/codeblock.h"

#include "platform/kernel/byte_io.h"
#include "runtime/store/swap.h"

#include <algorithm>
#include <cstring>
#include <vector>

using plat::load_u16le;

// The order of these kinds is the index into fixed_pool_size's table, so each kind needs a
// matching size there.
enum PoolKind { kPoolNone, kPoolReal, kPoolString, kPoolInteger, kPoolVariable, kPoolCall };

static PoolKind pool_kind(int opcode)
{
    switch (opcode) {
    case kOpPushReal: return kPoolReal;
    case kOpPushString:
    case kOpPushString2:
    case kOpPushMappedString:
    case kOpPushSymbol: return kPoolString;
    case kOpPushLong: return kPoolInteger;
    case kOpCall: return kPoolCall;
    case kOpPushVar:
    case kOpPushVarRef:
    case kOpAssignDirect:
    case kOpPushIconVar:
    case kOpPushIconVarRef: return kPoolVariable;
    default: return kPoolNone;
    }
}

static uint32_t fixed_pool_size(PoolKind kind)
{
    // Bytes per entry by kind: real 8, integer 4, variable 6 (three words) and call 4 (two words);
    // texts are 0 here because strlen finds their length.
    static const uint32_t kSizes[] = { 0, 8, 0, 4, 6, 4 };
    return kSizes[kind];
}

static bool valid_opcode(int opcode)
{
    // Opcodes 4 to 6 are refused, as is any opcode above kOpPick.
    return opcode >= 0 && opcode <= kOpPick && (opcode < 4 || opcode > 6);
}

static bool is_jump(int opcode) { return opcode >= kOpAndJump && opcode <= kOpJump; }

uint16_t code_total(const uint8_t* block) { return load_u16le(block); }

const uint8_t* code_instructions(const uint8_t* block)
{
    // Header word 1 counts 4-byte units, so a value of 3 puts the first instruction at byte 12.
    return block + 4 * uint32_t(load_u16le(block + 2));
}

// Instructions run up to the kept-token stream when header word 2 is set, else to the block's
// total size.
uint32_t code_instructions_end(const uint8_t* block)
{
    uint16_t kept = load_u16le(block + 4);
    return kept ? kept : load_u16le(block);
}

const uint8_t* code_kept_tokens(const uint8_t* block)
{
    uint16_t kept = load_u16le(block + 4);
    return kept ? block + kept : nullptr;
}

// Null when there is no kept stream, which makes kept_iter_next stop at once.
const uint8_t* code_block_end(const uint8_t* block)
{
    return load_u16le(block + 4) ? block + load_u16le(block) : nullptr;
}

const uint8_t* code_pool_entry(const uint8_t* block, CodeInstruction instruction)
{
    // The operand is read as an unsigned 16-bit offset from the block's start whatever the opcode,
    // so it means something only for opcodes that pool_kind maps to an entry.
    return block + uint16_t(instruction.operand);
}

uint32_t code_pool_size(const uint8_t* block, CodeInstruction instruction)
{
    PoolKind kind = pool_kind(instruction.opcode);
    // Texts count their NUL, so "ab" at the entry gives 3.
    if (kind == kPoolString)
        return uint32_t(
                   std::strlen(reinterpret_cast<const char*>(code_pool_entry(block, instruction))))
            + 1;
    return fixed_pool_size(kind);
}

// One kept token at p before end: its data, data size and the next token. False when the
// token's data or closing code is missing.
static bool kept_token(const uint8_t* p, const uint8_t* end, const uint8_t** data, uint32_t* size,
    const uint8_t** next)
{
    uint8_t token = *p;
    *data = p + 1;
    *size = 0;
    *next = p + 1;
    // Tokens come in three shapes. A data token with no fixed size is closed by the next copy of
    // its own byte. A fixed-size one is followed by exactly that many bytes and then its byte
    // again. Any other token is one byte long.
    uint32_t fixed = code_token_fixed_size(token);
    if (code_token_carries_data(token) && fixed == 0) {
        // The search is bounded by end, so a missing closing byte fails rather than reading past
        // the stream.
        const void* close = std::memchr(p + 1, token, size_t(end - (p + 1)));
        if (!close)
            return false;
        *size = uint32_t(static_cast<const uint8_t*>(close) - (p + 1));
        *next = static_cast<const uint8_t*>(close) + 1;
    } else if (fixed) {
        // For example, fixed 2 at p needs p[1], p[2] and the closing p[3] before end, so end - (p
        // + 1) must be at least 3.
        if (end - (p + 1) <= ptrdiff_t(fixed) || p[1 + fixed] != token)
            return false;
        *size = fixed;
        *next = p + 2 + fixed;
    }
    return true;
}

// The kept stream from offset kept to total ends with token 0 and every token is whole.
static bool kept_stream_sound(const uint8_t* block, uint32_t kept, uint32_t total)
{
    const uint8_t* p = block + kept;
    const uint8_t* end = block + total;
    while (p < end) {
        if (*p == kTokEnd)
            return true;
        const uint8_t* data;
        uint32_t size;
        if (!kept_token(p, end, &data, &size, &p))
            return false;
    }
    // A stream that reaches total without meeting token 0 is unsound.
    return false;
}

struct Geometry {
    uint32_t total, code, end, kept, count;
};

// The header's regions within size bytes; false when they do not fit or overlap.
static bool read_geometry(const uint8_t* block, size_t size, Geometry& g)
{
    if (size < kCodeHeaderSize)
        return false;
    g.total = load_u16le(block);
    g.code = 4 * uint32_t(load_u16le(block + 2));
    g.kept = load_u16le(block + 4);
    // The total must fit in the buffer, and both the total and the instructions must start past
    // the header.
    if (g.total < kCodeHeaderSize || g.total > size || g.code < kCodeHeaderSize)
        return false;
    // A kept stream must start before total, so at least one byte remains for its end token.
    if (g.kept && g.kept >= g.total)
        return false;
    g.end = g.kept ? g.kept : g.total;
    // For example, code 12 and end 24 give count 3, while end 14 fails because 2 bytes do not make
    // an instruction.
    if (g.code > g.end || (g.end - g.code) % 4 != 0 || g.end - g.code < 4)
        return false;
    g.count = (g.end - g.code) / 4;
    return true;
}

// The instruction's pool entry lies inside the pool (strings: with their NUL).
static bool pool_entry_inside(const uint8_t* block, const Geometry& g, CodeInstruction in)
{
    PoolKind kind = pool_kind(in.opcode);
    if (kind == kPoolNone)
        return true;
    // Operands of pool instructions must point between the header and the first instruction.
    if (in.operand < kCodeHeaderSize || uint32_t(in.operand) >= g.code)
        return false;
    // For example, code 40 and operand 36 leave 4 bytes: enough for an integer or a call, too few
    // for a real (8) or a variable (6).
    uint32_t room = g.code - uint32_t(in.operand);
    if (kind == kPoolString)
        return std::memchr(block + in.operand, 0, room) != nullptr;
    return fixed_pool_size(kind) <= room;
}

static bool instruction_sound(const uint8_t* block, const Geometry& g, CodeInstruction in)
{
    if (!valid_opcode(in.opcode) || !pool_entry_inside(block, g, in))
        return false;
    // Jump operands are instruction indices, not byte offsets, so they are checked against count.
    if (is_jump(in.opcode))
        return in.operand >= 0 && uint32_t(in.operand) < g.count;
    // A call's pool entry must start with a non-negative signed 16-bit word.
    if (in.opcode == kOpCall)
        return int16_t(load_u16le(block + in.operand)) >= 0;
    if (in.opcode == kOpPick)
        return in.operand != 0 && in.operand != INT16_MIN;
    return true;
}

// Entries that are swapped must overlap no other entry unless they are one entry: overlapping
// swaps do not undo each other, and a swap across a text moves its bytes (its NUL among them),
// so a block would not come back from the other byte order. Texts may share bytes.
static bool swapped_entries_apart(const uint8_t* block, const Geometry& g)
{
    struct Entry {
        uint32_t offset, end;
        PoolKind kind;
    };
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < g.count; ++i) {
        CodeInstruction in = code_read_instruction(block + g.code + 4 * i);
        PoolKind kind = pool_kind(in.opcode);
        if (kind == kPoolNone)
            continue;
        uint32_t offset = uint32_t(in.operand);
        // Texts were found ended inside the pool.
        uint32_t size = kind == kPoolString
            ? uint32_t(std::strlen(reinterpret_cast<const char*>(block + offset))) + 1
            : fixed_pool_size(kind);
        entries.push_back({ offset, offset + size, kind });
    }
    std::sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
    // Entries are walked by offset: text_end is the furthest any text reaches, and last_swapped is
    // the latest swapped entry.
    uint32_t text_end = 0;
    const Entry* last_swapped = nullptr;
    for (const Entry& e : entries) {
        // For example, a real at 10 (ending at 18) followed by an integer at 14 fails, while two
        // variable instructions naming offset 20 pass as one entry.
        bool swapped_before = last_swapped && last_swapped->end > e.offset;
        if (e.kind == kPoolString) {
            if (swapped_before)
                return false;
            text_end = std::max(text_end, e.end);
            continue;
        }
        bool same_entry
            = last_swapped && last_swapped->offset == e.offset && last_swapped->kind == e.kind;
        if (text_end > e.offset || (swapped_before && !same_entry))
            return false;
        last_swapped = &e;
    }
    return true;
}

// Answers 0 when the block can be walked and swapped, else kCodeDamaged. The checks go from the
// header to the instructions, then the kept tokens, then the pool overlaps.
int code_validate(const uint8_t* block, size_t size)
{
    Geometry g;
    if (!block || !read_geometry(block, size, g))
        return kCodeDamaged;
    if (code_read_instruction(block + g.end - 4).opcode != kOpEnd)
        return kCodeDamaged;
    for (uint32_t i = 0; i < g.count; ++i)
        if (!instruction_sound(block, g, code_read_instruction(block + g.code + 4 * i)))
            return kCodeDamaged;
    if (g.kept && !kept_stream_sound(block, g.kept, g.total))
        return kCodeDamaged;
    if (!swapped_entries_apart(block, g))
        return kCodeDamaged;
    return 0;
}

void code_iter_init(CodeIterator& it, const uint8_t* block)
{
    it.block = block;
    it.position = 4 * uint32_t(load_u16le(block + 2));
    it.end = code_instructions_end(block);
}

bool code_iter_next(
    CodeIterator& it, CodeInstruction* instruction, const uint8_t** data, uint32_t* size)
{
    // Both tests are needed because the unsigned difference wraps once position has passed end.
    if (it.end - it.position < 4 || it.position >= it.end)
        return false;
    CodeInstruction in = code_read_instruction(it.block + it.position);
    it.position += 4;
    *instruction = in;
    *size = code_pool_size(it.block, in);
    *data = *size ? code_pool_entry(it.block, in) : nullptr;
    return true;
}

void kept_iter_init(KeptTokenIterator& it, const uint8_t* block)
{
    it.position = code_kept_tokens(block);
    it.end = code_block_end(block);
}

bool kept_iter_next(KeptTokenIterator& it, uint8_t* token, const uint8_t** data, uint32_t* size)
{
    if (!it.position || it.position >= it.end || *it.position == kTokEnd) {
        it.position = nullptr;
        return false;
    }
    *token = *it.position;
    const uint8_t* next;
    if (!kept_token(it.position, it.end, data, size, &next)) {
        it.position = nullptr;
        return false;
    }
    it.position = next;
    return true;
}

// --- renumbering ---------------------------------------------------------------------------

struct IdChange {
    uint8_t* at;
    uint8_t bytes[6];
    uint32_t size;
};

// Offers the id at p to the callback; a changed one is queued. False when refused.
static bool offer_id(
    int kind, uint8_t* p, CodeRemapFn callback, void* user, std::vector<IdChange>& changes)
{
    // Variable ids take all six bytes of their entry; function ids take two.
    IdChange change { p, {}, kind == kRemapVariable ? 6u : 2u };
    std::memcpy(change.bytes, p, change.size);
    // The callback edits a copy, and a false answer abandons the whole remap before anything is
    // written.
    if (!callback(kind, change.bytes, user))
        return false;
    // Unchanged ids are not queued, so changed reports whether any byte differs.
    if (std::memcmp(change.bytes, p, change.size) != 0)
        changes.push_back(change);
    return true;
}

bool code_remap_ids(uint8_t* block, CodeRemapFn callback, void* user, int* changed)
{
    std::vector<IdChange> changes;
    CodeIterator it;
    code_iter_init(it, block);
    CodeInstruction in;
    const uint8_t* data;
    uint32_t size;
    while (code_iter_next(it, &in, &data, &size)) {
        uint8_t* entry = block + uint16_t(in.operand);
        bool ok = true;
        // Function ids sit in a call entry's second word, hence entry + 2.
        if (pool_kind(in.opcode) == kPoolVariable)
            ok = offer_id(kRemapVariable, entry, callback, user, changes);
        else if (in.opcode == kOpCall)
            ok = offer_id(kRemapFunction, entry + 2, callback, user, changes);
        if (!ok)
            return false;
    }
    // Kept tokens are offered only when some instruction's id changed; otherwise they are not
    // visited at all.
    if (!changes.empty()) {
        KeptTokenIterator kit;
        kept_iter_init(kit, block);
        uint8_t token;
        while (kept_iter_next(kit, &token, &data, &size)) {
            // Rebuilt from block to get a writable pointer, so the token's bytes can be queued for
            // writing.
            uint8_t* p = block + (data - block);
            bool ok = true;
            if (token == kTokVariable)
                ok = offer_id(kRemapVariable, p, callback, user, changes);
            else if (token == kTokFunction)
                ok = offer_id(kRemapFunction, p, callback, user, changes);
            if (!ok)
                return false;
        }
    }
    // Only now, with every id taken, are the new ones written.
    for (const IdChange& c : changes)
        std::memcpy(c.at, c.bytes, c.size);
    // changed is written only when the remap succeeds.
    if (changed)
        *changed = !changes.empty();
    return true;
}

// --- byte order ----------------------------------------------------------------------------

static void reverse(uint8_t* p, size_t n) { std::reverse(p, p + n); }

// Reverses each 2-byte word in place, so applying it twice restores the bytes.
static void swap_words(uint8_t* p, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        reverse(p + 2 * i, 2);
}

// Reals and integers are reversed whole, while variable and call entries are swapped word by word:
// a call's bytes 01 02 03 04 become 02 01 04 03.
static void swap_pool_entry(uint8_t* block, CodeInstruction in)
{
    uint8_t* p = block + uint16_t(in.operand);
    switch (pool_kind(in.opcode)) {
    case kPoolReal: reverse(p, 8); break;
    case kPoolInteger: reverse(p, 4); break;
    case kPoolVariable: swap_words(p, 3); break;
    case kPoolCall: swap_words(p, 2); break;
    default: break;
    }
}

// Swaps each pool entry once, reading the instructions (which must be readable now). False
// when an entry lies outside the pool.
static bool swap_pool(uint8_t* block, const Geometry& g)
{
    // Holds the offsets already swapped, because an entry shared by several instructions would
    // return to its first order if swapped twice.
    std::vector<uint16_t> done;
    for (uint32_t i = 0; i < g.count; ++i) {
        CodeInstruction in = code_read_instruction(block + g.code + 4 * i);
        if (pool_kind(in.opcode) == kPoolNone)
            continue;
        if (!pool_entry_inside(block, g, in))
            return false;
        if (std::find(done.begin(), done.end(), uint16_t(in.operand)) != done.end())
            continue;
        done.push_back(uint16_t(in.operand));
        swap_pool_entry(block, in);
    }
    return true;
}

// Variable tokens hold three words and function tokens one; the data of other tokens is left as it
// is.
static bool swap_kept(uint8_t* block, const Geometry& g)
{
    if (!g.kept)
        return true;
    uint8_t* p = block + g.kept;
    const uint8_t* end = block + g.total;
    while (p < end && *p != kTokEnd) {
        const uint8_t* data;
        uint32_t size;
        const uint8_t* next;
        if (!kept_token(p, end, &data, &size, &next))
            return false;
        if (*p == kTokVariable)
            swap_words(p + 1, 3);
        else if (*p == kTokFunction)
            swap_words(p + 1, 1);
        p = block + (next - block);
    }
    // True only when token 0 was reached before total.
    return p < end;
}

static int swap_from_foreign(std::vector<uint8_t>& copy)
{
    // The header's three words are swapped first so that read_geometry can read the offsets.
    swap_words(copy.data(), 3);
    Geometry g;
    if (!read_geometry(copy.data(), copy.size(), g))
        return kCodeDamaged;
    // Each instruction is swapped as two words, and they are made native before swap_pool, which
    // reads opcodes and operands.
    swap_words(copy.data() + g.code, 2 * g.count);
    if (!swap_pool(copy.data(), g) || !swap_kept(copy.data(), g))
        return kCodeDamaged;
    // The converted copy must also pass full validation to count as a success.
    return code_validate(copy.data(), copy.size());
}

static int swap_to_foreign(std::vector<uint8_t>& copy)
{
    Geometry g;
    // The block is validated while it is still native, because nothing can be checked once its
    // words are foreign.
    if (code_validate(copy.data(), copy.size()) != 0 || !read_geometry(copy.data(), copy.size(), g))
        return kCodeDamaged;
    // Pool entries are swapped while the instructions are still readable, and the header goes last
    // because g already holds its values. The results can be ignored here since validation has
    // already passed.
    swap_pool(copy.data(), g);
    swap_words(copy.data() + g.code, 2 * g.count);
    swap_kept(copy.data(), g);
    swap_words(copy.data(), 3);
    return 0;
}

// A nonzero foreign converts a block that arrives in the other byte order to native; zero converts
// a native block to the other order.
int code_swap_bytes(uint8_t* block, size_t size, int foreign)
{
    if (!block || size < kCodeHeaderSize)
        return kCodeDamaged;
    // Converted in a copy, so a damaged block is left as it came.
    std::vector<uint8_t> copy(block, block + size);
    int result = foreign ? swap_from_foreign(copy) : swap_to_foreign(copy);
    if (result == 0)
        std::memcpy(block, copy.data(), size);
    return result;
}

// The first argument is unused, and with swapping disabled the hook answers 0 and leaves the data
// as it is.
int code_swap_hook(uint16_t, uint8_t* data, size_t length, int to_native)
{
    if (!swap_enabled())
        return 0;
    return code_swap_bytes(data, length, to_native);
}

void code_init() { swap_set_hook(kSwapHookCalc, code_swap_hook); }
