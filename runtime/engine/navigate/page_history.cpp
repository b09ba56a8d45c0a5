/*
 * Holds the page history in the module-wide s_hist and serves it to the module bus through
 * hist_module_message. Init starts an empty, live history. Save writes the page list into a record
 * of its own and the small state into the message. Restore replaces s_hist only after every field
 * and every page id checks out. Between these, hist_add appends, hist_back walks the cursor down,
 * and the readers index from the newest end; adds do nothing until init or restore marks the
 * history as existing.
 */
#include "runtime/engine/navigate/page_history.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/invariant.h"
#include "runtime/base/errcode.h"
#include "runtime/engine/kernel/kernel_state.h"
#include "runtime/engine/records/urec.h"

#include <algorithm>
#include <vector>

namespace {

struct History {
    bool exists = false; // Init without memory leaves none: every add does nothing
    std::vector<IconId> pages; // oldest first
    int32_t cursor = 0; // signed: Back from the first entry leaves -1
    // The record holding the encoded list; 0 until a save with pages obtains one.
    uint16_t record = 0;
};

History s_hist;

// Stores page ids as little-endian 32-bit values, oldest first, in a zero-filled block, so unused
// slots read as 0. For example, 3 pages fill bytes 0 to 11.
std::vector<uint8_t> encode_list()
{
    std::vector<uint8_t> block(kHistRecordSize, 0);
    INVARIANT(s_hist.pages.size() <= kHistCapacity); // an add drops the oldest of a full list
    for (size_t i = 0; i < s_hist.pages.size(); i++)
        plat::store_u32le(block.data() + i * 4, s_hist.pages[i]);
    return block;
}

void encode_state(uint8_t* out)
{
    // What a restore accepts.
    INVARIANT(s_hist.cursor >= -1
        && s_hist.cursor <= std::max<int32_t>(int32_t(s_hist.pages.size()) - 1, 0));
    const HistoryState state { uint32_t(kHistRecordSize), uint32_t(s_hist.pages.size()),
        kHistCapacity, s_hist.cursor, s_hist.record };
    (void)plat::write_fields(hist_state_fields, state, out, kHistStateSize);
}

// The list's record is taken at the first save that has pages to store.
int hist_init(ModuleMessage* message)
{
    s_hist = History {};
    s_hist.exists = true;
    // The size is always reported, but the state is written only when a buffer is supplied.
    message->size = int16_t(kHistStateSize);
    if (message->state)
        encode_state(message->state);
    return 0;
}

// A stored history must be one the module could have written for this piece.
int hist_restore(ModuleMessage* message)
{
    if (message->size != int16_t(kHistStateSize) || !message->state)
        return kErrStateSize;
    HistoryState state;
    (void)plat::read_fields(hist_state_fields, message->state, kHistStateSize, state);
    uint32_t count = state.count;
    int32_t cursor = state.cursor;
    uint16_t record = state.record;
    // These are the bounds encode_state asserts. With count 0 the cursor may be -1 or 0; with
    // count 5 it may be -1 to 4.
    if (count > kHistCapacity || cursor < -1 || cursor > std::max<int32_t>(int32_t(count) - 1, 0))
        return kErrStateSize;
    std::vector<uint8_t> block(kHistRecordSize, 0);
    // A non-empty history must name a record to read its pages from. With count 0 and no record,
    // the zeroed block is used and nothing is read from it.
    if (record == 0 && count > 0)
        return kErrStateSize;
    if (record && urec_read(record, block) != 0)
        return kErrOutOfMemory;
    if (block.size() != kHistRecordSize)
        return kErrStateSize;
    History restored;
    for (uint32_t i = 0; i < count; i++) {
        IconId page = plat::load_u32le(block.data() + size_t(i) * 4);
        // Each stored id must be an icon of this piece. A single bad id rejects the whole restore,
        // and s_hist is left as it was because pages are gathered in a separate History first.
        if (!exec_piece_icon_ok(page, 0))
            return kErrStateSize;
        restored.pages.push_back(page);
    }
    restored.exists = true;
    restored.cursor = cursor;
    restored.record = record;
    s_hist = std::move(restored);
    return 0;
}

int hist_save(ModuleMessage* message)
{
    if (message->size != int16_t(kHistStateSize) || !message->state)
        return kErrStateSize;
    // The record is taken lazily. The second check catches urec_new_id returning 0.
    if (!s_hist.record && !s_hist.pages.empty())
        s_hist.record = urec_new_id();
    if (!s_hist.record && !s_hist.pages.empty())
        return kErrOutOfMemory;
    // A history emptied after it got a record still rewrites that record, as all zeros.
    if (s_hist.record) {
        std::vector<uint8_t> block = encode_list();
        if (int error = urec_write(s_hist.record, block.data(), block.size()))
            return error;
    }
    // The state is written only after the list write succeeds; a failed write returns before
    // touching the message state.
    encode_state(message->state);
    return 0;
}

} // namespace

bool hist_add(IconId page, bool do_not_record)
{
    if (!s_hist.exists || do_not_record)
        return false;
    std::vector<IconId>& pages = s_hist.pages;
    // Re-entering the latest page adds no duplicate; it only puts the cursor back on that page.
    if (!pages.empty() && pages.back() == page) {
        s_hist.cursor = int32_t(pages.size()) - 1;
        return false;
    }
    // At 100 entries the oldest is dropped first, so the count stays at 100.
    if (pages.size() >= kHistCapacity)
        pages.erase(pages.begin());
    pages.push_back(page);
    s_hist.cursor = int32_t(pages.size()) - 1;
    INVARIANT(pages.size() <= kHistCapacity);
    return true;
}

IconId hist_back()
{
    if (s_hist.pages.empty())
        return 0;
    // Adds and restores leave the cursor on a page, Back at most one before the first.
    INVARIANT(s_hist.cursor >= -1 && s_hist.cursor < int32_t(s_hist.pages.size()));
    // With 3 pages and cursor 2: the first call returns pages[1] with cursor 1, the next pages[0]
    // with cursor 0, then 0 with cursor -1, and every later call also returns 0 and keeps -1.
    int32_t before = s_hist.cursor - 1;
    s_hist.cursor = std::max(before, -1);
    return before >= 0 && before < int32_t(s_hist.pages.size()) ? s_hist.pages[size_t(before)] : 0;
}

IconId hist_get_recent(int32_t n)
{
    if (n < 1 || uint32_t(n) > s_hist.pages.size())
        return 0;
    // For example, with 4 pages n 1 gives pages[3] and n 4 gives pages[0].
    return s_hist.pages[s_hist.pages.size() - size_t(n)];
}

void hist_clear()
{
    // The exists flag and the record remain, so later adds still record and the next save rewrites
    // the record.
    s_hist.pages.clear();
    s_hist.cursor = 0;
}

uint32_t hist_count() { return uint32_t(s_hist.pages.size()); }
int32_t hist_cursor() { return s_hist.cursor; }

int hist_module_message(ModuleMessage* message)
{
    switch (message->message) {
    case kModInit: return hist_init(message);
    case kModRestore: return hist_restore(message);
    case kModSave: return hist_save(message);
    case kModRelease:
        // Release lets go of the record but keeps it stored; delete also removes it. Both then
        // leave no history until the next init or restore.
        urec_release(s_hist.record);
        s_hist = History {};
        return 0;
    case kModDelete:
        if (s_hist.record)
            (void)urec_delete(s_hist.record);
        s_hist = History {};
        return 0;
    default: return 0;
    }
}

void hist_reset() { s_hist = History {}; }
