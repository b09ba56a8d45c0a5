/*
 * Keeps one byte block of four-byte entries, one per icon of the running piece, and holds it in a
 * learner record between runs. At init the block is copied from the piece's own stored initial
 * block, or else built by walking the icon tree. entry_offset locates an icon's entry by its node
 * number and rejects icons of another slot or past the block's end. The word and match-count
 * setters report to the decision paths when the match-clear bit or the zero-ness of the count
 * flips. icon_states_module sets up, saves, restores and drops the block.
 */
#include "runtime/engine/records/icon_state.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/errcode.h"
#include "runtime/engine/records/decision_paths.h"
#include "runtime/engine/records/urec.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/store/rec_store.h"

#include <vector>

namespace {

// bytes is the whole block, marker included; record is the learner record that holds it, 0 before
// init and after release or delete.
struct StateBlock {
    std::vector<uint8_t> bytes;
    uint16_t record = 0;
};

StateBlock s_states;

constexpr size_t kStatesSavedSize = 10;
constexpr uint32_t kBlockMarker = 1;

} // namespace

// The entry's offset, or 0 when the icon has none.
static size_t entry_offset(IconId icon)
{
    if (icon == 0 || node_icon_slot(icon) != uint32_t(piece_slot()))
        return 0;
    // Entries follow the 4-byte marker, so node 3 maps to bytes 16..19. An offset is therefore
    // never below 4, which lets 0 mean "no entry".
    size_t offset = 4 + 4 * size_t(node_icon_number(icon));
    return offset + 4 <= s_states.bytes.size() ? offset : 0;
}

uint16_t icon_state_word(IconId icon)
{
    size_t at = entry_offset(icon);
    return at ? plat::load_u16le(&s_states.bytes[at]) : 0;
}

void icon_state_set_word(IconId icon, uint16_t word)
{
    if (size_t at = entry_offset(icon)) {
        uint16_t old = plat::load_u16le(&s_states.bytes[at]);
        plat::store_u16le(&s_states.bytes[at], word);
        // Only a flip of kIconMatchClear is reported: old 0x1000 and new 0x0000 give xor 0x1000,
        // so the callback gets false.
        if ((old ^ word) & kIconMatchClear)
            decision_paths_untaken_changed(icon, (word & kIconMatchClear) != 0);
    }
}

uint8_t icon_state_matches(IconId icon)
{
    size_t at = entry_offset(icon);
    return at ? s_states.bytes[at + 2] : 0;
}

void icon_state_set_matches(IconId icon, uint8_t count)
{
    if (size_t at = entry_offset(icon)) {
        bool was_zero = s_states.bytes[at + 2] == 0;
        s_states.bytes[at + 2] = count;
        // Reported only when the count crosses zero: 0 to 2 reports false, 2 to 3 reports nothing,
        // and 3 to 0 reports true.
        if (was_zero != (count == 0))
            decision_paths_taken_changed(icon, count == 0);
    }
}

uint8_t icon_state_flags(IconId icon)
{
    size_t at = entry_offset(icon);
    return at ? s_states.bytes[at + 3] : 0;
}

void icon_state_set_flags(IconId icon, uint8_t flags)
{
    if (size_t at = entry_offset(icon))
        s_states.bytes[at + 3] = flags;
}

BranchKind icon_state_branch_kind(IconId icon)
{
    // Bits 13-14 give 0..3, one value for each of the four BranchKind values.
    return BranchKind((icon_state_word(icon) >> kIconBranchShift) & 3);
}

uint16_t icon_state_seq(IconId icon) { return icon_state_word(icon) & kIconSeqMask; }

void icon_state_set_seq(IconId icon, uint16_t number)
{
    // Every other bit of word 0 is kept and the number is cut to 9 bits, so 600 (0x258) is stored
    // as 0x58, that is 88.
    icon_state_set_word(
        icon, uint16_t((icon_state_word(icon) & ~kIconSeqMask) | (number & kIconSeqMask)));
}

uint32_t icon_state_block_size() { return uint32_t(s_states.bytes.size()); }

// 4 marker bytes plus 4 per node of the piece's slot; 10 nodes give 44.
static uint32_t expected_size() { return 4 + 4 * node_file_node_count(piece_slot()); }

static int initial_entry(IconId icon, void* user)
{
    auto& bytes = *static_cast<std::vector<uint8_t>*>(user);
    size_t at = 4 + 4 * size_t(node_icon_number(icon));
    // An icon whose number lies past the block is skipped, with the same return value as a written
    // entry.
    if (at + 4 > bytes.size())
        return 1;
    int kind = node_kind(icon);
    // Every built entry starts with drag mode 4 and match-clear set; byte 2, the match count,
    // stays 0 from the zero fill.
    uint16_t word = kIconDragMode4 | kIconMatchClear;
    if ((kind == kKindDisplay || kind == kKindInteraction || kind == kKindMovie
            || kind == kKindSprite)
        && node_get_attr(icon, kAttrMovable))
        word |= kIconMovable;
    // The branch kind is taken only for icons whose parent is an interaction.
    if (node_parent_is_interaction(icon))
        word |= uint16_t((node_get_attr(icon, kAttrBranchKind) & 3) << kIconBranchShift);
    uint8_t flags = 0;
    if (kind == kKindInteraction && node_get_attr(icon, kAttrTracking))
        flags |= kIconTracking;
    plat::store_u16le(&bytes[at], word);
    bytes[at + 3] = flags;
    return 1;
}

// The piece's own initial block when it has one of the right size, else one computed from the
// icons.
static int build_initial_block(std::vector<uint8_t>& out)
{
    int slot = piece_slot();
    uint32_t size = expected_size();
    uint16_t stored = slot ? node_dir_word(slot, kDirInitialStates) : 0;
    if (stored) {
        // The slot goes in the high 16 bits and the directory word in the low 16: slot 2 with word
        // 0x0010 gives 0x00020010.
        RecordId id = RecordId(uint32_t(slot) << 16 | stored);
        MemHandle block = rec_get(id);
        if (block) {
            uint32_t length = rec_size(id, kSizeUnpacked);
            const uint8_t* bytes = static_cast<const uint8_t*>(mem_address(block));
            // A block of another size belongs to another version of the piece.
            bool fits = length == size && plat::load_u32le(bytes) == kBlockMarker;
            if (fits)
                out.assign(bytes, bytes + length);
            // The record is released before either return, so a rejected block falls through to
            // the computed one.
            rec_release(id, kReleaseOne);
            if (fits)
                return 0;
        }
    }
    // Zero-filled, stamped with the marker, then each icon's entry is filled in by the tree walk.
    out.assign(size, 0);
    plat::store_u32le(out.data(), kBlockMarker);
    if (IconId top = piece_top_icon())
        node_walk(top, kWalkTree, initial_entry, &out);
    return 0;
}

// A 10-byte layout: the record id as u16 at 0, a zeroed u32 at 2, and the block size as u32 at 6.
static void write_small_state(uint8_t* out)
{
    plat::store_u16le(out, s_states.record);
    plat::store_u32le(out + 2, 0); // the handle slot means nothing in another run
    plat::store_u32le(out + 6, uint32_t(s_states.bytes.size()));
}

static int states_init(ModuleMessage* message)
{
    // Clears any earlier decision paths and block before the new block is built, so no stale state
    // survives init.
    decision_paths_forget();
    s_states = StateBlock {};
    if (int error = build_initial_block(s_states.bytes))
        return error;
    s_states.record = urec_new_id();
    if (s_states.record == 0)
        return kErrOutOfMemory;
    if (int error = urec_write(s_states.record, s_states.bytes.data(), s_states.bytes.size()))
        return error;
    // The saved size is reported even when no state buffer was given.
    message->size = int16_t(kStatesSavedSize);
    if (message->state)
        write_small_state(message->state);
    return 0;
}

static int states_restore(ModuleMessage* message)
{
    if (message->size != int16_t(kStatesSavedSize) || !message->state)
        return kErrStateSize;
    uint16_t record = plat::load_u16le(message->state);
    uint32_t size = plat::load_u32le(message->state + 6);
    std::vector<uint8_t> bytes;
    if (record == 0 || urec_read(record, bytes) != 0)
        return kErrOutOfMemory;
    // The block must match the current piece's node count and the stored size, and must carry the
    // marker; on any mismatch s_states stays as it was.
    if (size != expected_size() || bytes.size() != size
        || plat::load_u32le(bytes.data()) != kBlockMarker)
        return kErrStateSize;
    s_states.bytes = std::move(bytes);
    s_states.record = record;
    decision_paths_forget();
    return 0;
}

int icon_states_module(ModuleMessage* message)
{
    switch (message->message) {
    case kModInit: return states_init(message);
    case kModRestore: return states_restore(message);
    case kModSave:
        if (message->size != int16_t(kStatesSavedSize) || !message->state)
            return kErrStateSize;
        write_small_state(message->state);
        return urec_write(s_states.record, s_states.bytes.data(), s_states.bytes.size());
    case kModRelease:
        // Release keeps the learner record; delete removes it. Both clear the block, so later
        // reads give 0.
        urec_release(s_states.record);
        s_states = StateBlock {};
        decision_paths_forget();
        return 0;
    case kModDelete:
        if (s_states.record)
            (void)urec_delete(s_states.record);
        s_states = StateBlock {};
        decision_paths_forget();
        return 0;
    default: return 0;
    }
}
