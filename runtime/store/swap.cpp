/*
 * Converts stored records between the foreign byte order and the native little-endian one.
 * Everything is driven by one module-wide state: whether swapping is on, its direction, and the
 * converters other modules lend. The primitive swaps check that state, so while swapping is off
 * every walk here leaves the bytes as they are. run_descriptor walks a layout descriptor, either
 * to measure it or to convert a record with it. Tag lists and offset tables read their own counts
 * in native order. Typed tag lists choose each tag's conversion from kTypedTagRows, and a row may
 * hand the data to a lent hook.
 */
#include "runtime/store/swap.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/errcode.h"
#include "runtime/store/rec_types.h"

#include <utility>

// Shared by every function here. enabled gates the primitive swaps. direction (1 means toward
// native) decides whether a count is read after or before its swap. hooks holds the lent
// converters, indexed by SwapHookKind.
static struct {
    int enabled = 0;
    int direction = 0;
    SwapHook hooks[kSwapHookCount] = {};
} s_swap;

bool swap_enabled() { return s_swap.enabled; }
void swap_set_enabled(int on) { s_swap.enabled = on ? 1 : 0; }
int swap_direction() { return s_swap.direction; }
void swap_set_direction(int to_native) { s_swap.direction = to_native ? 1 : 0; }

// The current state is saved before swapping is forced on. Nested scopes therefore restore each
// other's state in reverse order as they are destroyed.
SwapScope::SwapScope(int to_native)
    : m_enabled(s_swap.enabled)
    , m_direction(s_swap.direction)
{
    s_swap.enabled = 1;
    s_swap.direction = to_native ? 1 : 0;
}

SwapScope::~SwapScope()
{
    s_swap.enabled = m_enabled;
    s_swap.direction = m_direction;
}

void swap_short(uint8_t* p)
{
    if (s_swap.enabled)
        std::swap(p[0], p[1]);
}

void swap_long(uint8_t* p)
{
    if (!s_swap.enabled)
        return;
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

void swap_shorts(uint8_t* p, size_t count)
{
    for (size_t i = 0; i < count; i++)
        swap_short(p + 2 * i);
}

void swap_longs(uint8_t* p, size_t count)
{
    for (size_t i = 0; i < count; i++)
        swap_long(p + 4 * i);
}

// Reverses all eight bytes whatever the swap state is, so a caller that must respect the state
// tests enabled first, as run_descriptor and swap_typed_value do.
void swap_double(uint8_t* p)
{
    for (int i = 0; i < 4; i++)
        std::swap(p[i], p[7 - i]);
}

uint16_t swap_bytes16(uint16_t value) { return uint16_t(value >> 8 | value << 8); }

uint32_t swap_bytes32(uint32_t value)
{
    return value >> 24 | (value >> 8 & 0xFF00) | (value << 8 & 0xFF0000) | value << 24;
}

// Returns the native value in either direction. Toward native the foreign bytes are swapped and
// then read little-endian; leaving native they are read first and swapped afterwards. While
// swapping is off the bytes are read as they stand.
uint16_t swap_take_u16(uint8_t* p)
{
    if (s_swap.direction)
        swap_short(p);
    uint16_t value = plat::load_u16le(p);
    if (!s_swap.direction)
        swap_short(p);
    return value;
}

uint32_t swap_take_u32(uint8_t* p)
{
    if (s_swap.direction)
        swap_long(p);
    uint32_t value = plat::load_u32le(p);
    if (!s_swap.direction)
        swap_long(p);
    return value;
}

// --- descriptors ---------------------------------------------------------------------------

// The widths of one bit-field word starting at d[i]: pairs (bits, width) until they add up to
// bits. Returns how many widths were read; i moves past them.
static int bitfield_widths(const uint8_t* d, size_t& i, int bits, uint8_t* widths)
{
    // Widths are collected while the code byte repeats, and the walk stops at 32 widths. With
    // kStateWords29 the widths 9, 1, 1, 1, 1, 2, 1 reach 16, so the eighth pair starts a second
    // word.
    int count = 0;
    int total = 0;
    while (d[i] == bits && total < bits && count < 32) {
        widths[count++] = d[i + 1];
        total += d[i + 1];
        i += 2;
    }
    return count;
}

// Width 32 is handled separately because shifting 1 by 32 bits would be undefined.
static uint32_t field_mask(int width)
{
    return width >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << width) - 1;
}

// The other byte order's compilers laid bit-fields out from the most significant end.
static uint32_t move_fields(
    uint32_t value, const uint8_t* widths, int count, int bits, int to_native)
{
    // Fields are taken in descriptor order. Toward native, the first field comes from the top of
    // the foreign word and lands at bit 0. With widths 1, 7, 24 that moves bit 31 to bit 0, bits
    // 24-30 to bits 1-7, and bits 0-23 to bits 8-31. A field that would start below bit 0
    // contributes nothing.
    uint32_t out = 0;
    int from = to_native ? bits : 0;
    int to = to_native ? 0 : bits;
    for (int n = 0; n < count; n++) {
        int width = widths[n] > bits ? bits : widths[n];
        if (to_native) {
            from -= width;
            out |= (from >= 0 ? value >> from & field_mask(width) : 0) << to;
            to += width;
        } else {
            to -= width;
            out |= to >= 0 ? (value >> from & field_mask(width)) << to : 0;
            from += width;
        }
    }
    return out;
}

static void swap_bitfield_word(uint8_t* p, const uint8_t* widths, int count, int bits)
{
    if (!s_swap.enabled)
        return;
    // Toward native the word is read most significant byte first and written little-endian;
    // leaving native it is the reverse. This does the byte reversal and the field move in one
    // pass, which is why enabled is tested here rather than through swap_short.
    int to_native = s_swap.direction;
    uint32_t value;
    if (bits == 16)
        value = to_native ? uint32_t(p[0] << 8 | p[1]) : plat::load_u16le(p);
    else
        value = to_native ? uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                          : plat::load_u32le(p);
    uint32_t out = move_fields(value, widths, count, bits, to_native);
    if (bits == 16) {
        if (to_native)
            plat::store_u16le(p, uint16_t(out));
        else
            p[0] = uint8_t(out >> 8), p[1] = uint8_t(out);
    } else {
        if (to_native)
            plat::store_u32le(p, out);
        else
            p[0] = uint8_t(out >> 24), p[1] = uint8_t(out >> 16), p[2] = uint8_t(out >> 8),
            p[3] = uint8_t(out);
    }
}

// Walks the descriptor; with a record, converts its fields. Returns the bytes described.
static size_t run_descriptor(uint8_t* record, const uint8_t* d)
{
    // With record null only at advances; this is how swap_descriptor_size measures a descriptor.
    // kKind12 ends at 2 + 4 + 2 + 2 + 2 + 2 = 14. A skip also steps over its count byte, which is
    // why it continues past the shared i++.
    size_t at = 0;
    for (size_t i = 0; d[i] != kSwapEnd;) {
        uint8_t code = d[i];
        if (code == kSwapBits16 || code == kSwapBits32) {
            uint8_t widths[32];
            int count = bitfield_widths(d, i, code, widths);
            if (record)
                swap_bitfield_word(record + at, widths, count, code);
            at += code / 8;
            continue;
        }
        switch (code) {
        case kSwapSkip:
            at += d[i + 1];
            i += 2;
            continue;
        case kSwapU16:
            if (record)
                swap_short(record + at);
            at += 2;
            break;
        case kSwapTwoU32:
            if (record)
                swap_longs(record + at, 2);
            at += 8;
            break;
        case kSwapU32:
            if (record)
                swap_long(record + at);
            at += 4;
            break;
        case kSwapDouble:
            // swap_double ignores the swap state, so the state is tested here.
            if (record && s_swap.enabled)
                swap_double(record + at);
            at += 8;
            break;
        default: return at; // our own tables never hold another code
        }
        i++;
    }
    return at;
}

size_t swap_descriptor_size(const uint8_t* descriptor)
{
    return run_descriptor(nullptr, descriptor);
}

int64_t swap_by_descriptor(uint8_t* record, size_t size, const uint8_t* descriptor)
{
    // The descriptor is measured first, so a record that is too short is left untouched rather
    // than half converted.
    size_t extent = swap_descriptor_size(descriptor);
    if (extent > size)
        return -1;
    run_descriptor(record, descriptor);
    return int64_t(extent);
}

int swap_records(uint8_t* records, size_t size, const uint8_t* descriptor, size_t count)
{
    size_t extent = swap_descriptor_size(descriptor);
    // Comparing count with size / extent keeps count × extent within size without overflowing. A
    // descriptor of extent 0 converts nothing.
    if (extent != 0 && count > size / extent)
        return kErrFileDamaged;
    for (size_t n = 0; n < count; n++)
        run_descriptor(records + n * extent, descriptor);
    return kErrOk;
}

// --- tagged lists --------------------------------------------------------------------------

int swap_taglist(uint8_t* list, size_t size, int to_native, SwapTagData convert, void* user)
{
    // Every check subtracts from size - at, which stays valid because a span never takes at past
    // size. The data converters take their direction from the swap state, while the header follows
    // to_native, so callers must keep the two equal.
    for (size_t at = 0;;) {
        if (size - at < 2)
            return kErrFileDamaged;
        uint8_t* record = list + at;
        if (plat::load_u16le(record) == 0)
            return kErrOk; // the terminator reads 0 in either order
        if (size - at < 4)
            return kErrFileDamaged;
        // The header is made native before tag and length are read. When leaving native, it is
        // converted back only after its data has been handled.
        if (to_native)
            swap_shorts(record, 2);
        uint16_t tag = plat::load_u16le(record);
        uint16_t length = plat::load_u16le(record + 2);
        if (length > size - at - 4)
            return kErrFileDamaged;
        int result = convert ? convert(tag, record + 4, length, user) : kErrOk;
        if (result != kErrOk)
            return result;
        if (!to_native)
            swap_shorts(record, 2);
        // The span is the 4-byte header plus the data, rounded up to an even count. Length 3 gives
        // (3 + 5) & ~1 = 8, and length 4 gives 9 & ~1 = 8. A pad byte lying past size counts as
        // damage.
        size_t span = (size_t(length) + 5) & ~size_t(1);
        if (span > size - at)
            return kErrFileDamaged;
        at += span;
    }
}

// Byte 0 chooses the layout. Kinds 0, 19 and 20 hold a u32 at 4, plus two u16 at 8 when byte 2 is
// 2 or 3. Kinds 1 and 4-9 hold a u32 at 2, and kind 2 holds a double at 2. Any other kind stays as
// stored.
void swap_typed_value(uint8_t* value)
{
    uint8_t kind = value[0];
    if (kind == 0 || kind == 19 || kind == 20) {
        swap_long(value + 4);
        if (value[2] == 2 || value[2] == 3)
            swap_shorts(value + 8, 2);
    } else if (kind == 1 || (kind >= 4 && kind <= 9)) {
        swap_long(value + 2);
    } else if (kind == 2 && s_swap.enabled) {
        swap_double(value + 2);
    }
}

static const uint8_t kPairOf16[] = { kSwapU16, kSwapU16, kSwapEnd };
static const uint8_t kOne16[] = { kSwapU16, kSwapEnd };
static const uint8_t kOne32[] = { kSwapU32, kSwapEnd };
static const uint8_t kFour16[] = { kSwapU16, kSwapU16, kSwapU16, kSwapU16, kSwapEnd };
static const uint8_t kKind2[] = { kSwapU16, kSwapU16, kSwapU16, kSwapU32, kSwapEnd };
// kKind12 covers 14 bytes. Of the two 96-byte descriptors below, kKind4Tag1 covers all 96 bytes.
// kKind15Tag2 covers 70, so the last 26 bytes of its block stay as stored.
static const uint8_t kKind12[]
    = { kSwapU16, kSwapU32, kSwapU16, kSwapU16, kSwapU16, kSwapSkip, 2, kSwapEnd };
// Kind 4, tag 1 of 96 bytes.
static const uint8_t kKind4Tag1[] = { kSwapSkip, 4, kSwapU16, kSwapU32, kSwapU32, kSwapU32,
    kSwapSkip, 8, kSwapU16, kSwapU16, kSwapU16, kSwapU32, kSwapU32, kSwapSkip, 8, kSwapU16,
    kSwapU16, kSwapU32, kSwapSkip, 32, kSwapU16, kSwapU16, kSwapU16, kSwapU16, kSwapEnd };
// Kind 15, tag 2 of 96 bytes.
static const uint8_t kKind15Tag2[]
    = { kSwapSkip, 4, kSwapU32, kSwapU32, kSwapU32, kSwapU32, kSwapU16, kSwapU32, kSwapSkip, 32,
          kSwapSkip, 1, kSwapSkip, 1, kSwapU16, kSwapU16, kSwapU32, kSwapU16, kSwapEnd };

enum TagRule : uint8_t {
    kRuleRepeat, // the descriptor over the data as often as it fits whole
    kRuleOnce, // the descriptor once; shorter data is damage
    kRuleValues, // 16-byte typed values
    kRuleHook, // another module's converter
};

struct TypedTagRow {
    uint8_t kind;
    uint16_t first_tag, last_tag; // 0..65535: every tag
    uint16_t length; // 0: any length; else only data of exactly this length is converted
    TagRule rule;
    const uint8_t* descriptor;
    SwapHookKind hook;
};

// Kinds 5-10 and 13 have no rows: only their tags and lengths are converted.
static const TypedTagRow kTypedTagRows[] = {
    { 0, 0, 65535, 0, kRuleRepeat, kPairOf16, kSwapHookCount }, // point-like pairs
    { 1, 0, 65535, 0, kRuleRepeat, kPairOf16, kSwapHookCount },
    { 14, 0, 65535, 0, kRuleRepeat, kPairOf16, kSwapHookCount },
    { 2, 0, 65535, 0, kRuleOnce, kKind2, kSwapHookCount },
    { 3, 0, 65535, 0, kRuleOnce, kFour16, kSwapHookCount },
    { 4, 1, 1, 96, kRuleOnce, kKind4Tag1, kSwapHookCount }, // the 96-byte settings block
    { 4, 2, 2, 0, kRuleRepeat, kOne32, kSwapHookCount },
    { 4, 3, 3, 0, kRuleOnce, kOne16, kSwapHookCount },
    { 4, 5, 5, 0, kRuleRepeat, kOne32, kSwapHookCount },
    { 4, 7, 7, 0, kRuleRepeat, kOne32, kSwapHookCount },
    { 4, 9, 9, 0, kRuleRepeat, kOne32, kSwapHookCount },
    { 4, 11, 11, 0, kRuleRepeat, kOne32, kSwapHookCount },
    { 4, 13, 13, 0, kRuleRepeat, kOne32, kSwapHookCount },
    { 11, 0, 65535, 0, kRuleValues, nullptr, kSwapHookCount }, // stored calculation values
    { 12, 0, 65535, 0, kRuleOnce, kKind12, kSwapHookCount },
    { 15, 1, 1, 0, kRuleRepeat, kOne16, kSwapHookCount },
    { 15, 5, 5, 0, kRuleRepeat, kOne16, kSwapHookCount },
    { 15, 2, 2, 96, kRuleOnce, kKind15Tag2, kSwapHookCount },
    { 15, 3, 4, 0, kRuleRepeat, kPairOf16, kSwapHookCount },
    { 15, 6, 7, 0, kRuleRepeat, kPairOf16, kSwapHookCount },
    { 15, 9, 9, 0, kRuleRepeat, kFour16, kSwapHookCount },
    { 16, 0, 65535, 0, kRuleHook, nullptr, kSwapHookButton },
    { 17, 0, 65535, 0, kRuleHook, nullptr, kSwapHookButtonImage },
    { 18, 0, 65535, 0, kRuleHook, nullptr, kSwapHookFont },
};

// kRuleRepeat converts only whole elements: 10 bytes of kPairOf16 give two pairs and leave 2
// bytes. kRuleValues likewise stops before a partial 16-byte value. A hook that was never lent
// returns kErrNoConverter, which ends the list walk.
static int apply_tag_row(const TypedTagRow& row, uint16_t tag, uint8_t* data, size_t length)
{
    switch (row.rule) {
    case kRuleRepeat: {
        size_t extent = swap_descriptor_size(row.descriptor);
        return swap_records(data, length, row.descriptor, length / extent);
    }
    case kRuleOnce:
        return swap_by_descriptor(data, length, row.descriptor) < 0 ? kErrFileDamaged : kErrOk;
    case kRuleValues:
        for (size_t at = 0; length - at >= 16; at += 16)
            swap_typed_value(data + at);
        return kErrOk;
    case kRuleHook: return swap_call_hook(row.hook, tag, data, length);
    }
    return kErrOk;
}

static int convert_typed_tag(uint16_t tag, uint8_t* data, size_t length, void* user)
{
    // user points at swap_typed_taglist's kind argument, which stays valid for the whole walk. The
    // first row matching kind, tag and length is used. With no match the data stays as stored, for
    // example a kind 4 tag 1 of 95 bytes.
    int kind = *static_cast<const int*>(user);
    for (const TypedTagRow& row : kTypedTagRows) {
        if (row.kind != kind || tag < row.first_tag || tag > row.last_tag)
            continue;
        if (row.length != 0 && row.length != length)
            continue;
        return apply_tag_row(row, tag, data, length);
    }
    return kErrOk;
}

int swap_typed_taglist(uint8_t* list, size_t size, int kind, int to_native)
{
    return swap_taglist(list, size, to_native, convert_typed_tag, &kind);
}

// --- offset tables -------------------------------------------------------------------------

int swap_offset_table16(uint8_t* block, size_t size, size_t* entries)
{
    *entries = 0;
    if (size < 2)
        return kErrFileDamaged;
    // The first entry is the table's size in bytes. It is made native first, and then the
    // remaining table_size / 2 - 1 entries are converted. A size of 10 gives 5 entries, 4 of them
    // swapped here; a size of 7 gives 3 entries and leaves the last byte alone.
    size_t table_size = swap_take_u16(block);
    if (table_size < 2 || table_size > size)
        return kErrFileDamaged;
    swap_shorts(block + 2, table_size / 2 - 1);
    *entries = table_size / 2;
    return kErrOk;
}

int swap_offset_table32(uint8_t* block, size_t size, size_t* entries)
{
    *entries = 0;
    if (size < 4)
        return kErrFileDamaged;
    // The first entry is already converted when its size is checked. A size of 12 gives 3 entries,
    // and two more are swapped after the first.
    size_t table_size = swap_take_u32(block);
    if (table_size < 4 || table_size > size)
        return kErrFileDamaged;
    swap_longs(block + 4, table_size / 4 - 1);
    *entries = table_size / 4;
    return kErrOk;
}

// --- hooks ---------------------------------------------------------------------------------

void swap_set_hook(SwapHookKind kind, SwapHook hook)
{
    // Kinds outside the enum are ignored. Passing a null hook withdraws a converter, and later
    // calls then return kErrNoConverter.
    if (kind >= 0 && kind < kSwapHookCount)
        s_swap.hooks[kind] = hook;
}

int swap_call_hook(SwapHookKind kind, uint16_t tag, uint8_t* data, size_t length)
{
    // The hook receives the current direction from the swap state, so it converts the same way as
    // the walk that called it.
    if (kind < 0 || kind >= kSwapHookCount || !s_swap.hooks[kind])
        return kErrNoConverter;
    return s_swap.hooks[kind](tag, data, length, s_swap.direction);
}

void swap_reset()
{
    s_swap.enabled = 0;
    s_swap.direction = 0;
    for (SwapHook& hook : s_swap.hooks)
        hook = nullptr;
}
