/*
 * Keeps the navigation slot's state in one file-local NavState: the three remembered window
 * rectangles, the found-pages list, the learner record that holds that list, and the highlight
 * switch. nav_module_message routes the module messages to init, save and restore, which write and
 * read the 70-byte small state and the list's own record. Save writes the record before the small
 * state, and restore checks both before replacing the live state. The public functions read and
 * change the same NavState between those messages, and highlight changes redraw through NavHooks.
 */
#include "runtime/engine/navigate/nav_state.h"

#include "platform/backend/backend.h"
#include "platform/kernel/byte_io.h"
#include "runtime/base/errcode.h"
#include "runtime/engine/kernel/kernel_state.h"
#include "runtime/engine/navigate/find.h"
#include "runtime/engine/records/urec.h"
#include "runtime/nodes/node_group.h"
#include "runtime/pieces/piece_current.h"

#include <algorithm>

namespace {

// One rectangle per dialog kind 100 to 102, indexed from kNavDialogFind through rect_index.
constexpr int kRectCount = 3;
static_assert(sizeof NavSavedState::rects == kRectCount * sizeof(plat::Rect));
constexpr uint16_t kPropHighlightColour = 60;
constexpr uint32_t kHighlightDefault = 0xFF00;
// A found list larger than this comes from no search (one entry per icon of a piece).
constexpr uint32_t kFoundMaxEntries = 0x10000;

// record stays 0 until a save needs one; encode_state derives the owned flag from it being
// nonzero.
struct NavState {
    plat::Rect rects[kRectCount] = {};
    std::vector<FoundPage> found;
    uint16_t record = 0;
    bool highlight = false;
};

NavState s_nav;

// Kinds 100, 101 and 102 map to indexes 0, 1 and 2; any other kind gives -1, which the rectangle
// getter and setter both ignore.
int rect_index(int kind)
{
    return kind >= kNavDialogFind && kind <= kNavDialogRecent ? kind - kNavDialogFind : -1;
}

// Callers step through a record block in kFoundEntrySize strides, so each call gets one whole
// 22-byte entry.
FoundPage decode_entry(const uint8_t* in)
{
    FoundPage e;
    (void)plat::read_fields(found_page_fields, in, kFoundEntrySize, e);
    return e;
}

// Both ids must pass exec_piece_icon_ok, where must be 2 or 4 and start may not exceed end; one
// failing entry makes restore drop the whole list.
bool entry_ok(const FoundPage& e)
{
    return exec_piece_icon_ok(e.page, 0) && exec_piece_icon_ok(e.icon, 0)
        && (e.where == kFoundInText || e.where == kFoundInKeywords) && e.start <= e.end;
}

// Entry i sits at byte i*22 of the block, so three entries give a 66-byte block; this block is the
// record's whole content.
std::vector<uint8_t> encode_found()
{
    std::vector<uint8_t> block(s_nav.found.size() * kFoundEntrySize);
    for (size_t i = 0; i < s_nav.found.size(); i++)
        (void)plat::write_fields(
            found_page_fields, s_nav.found[i], block.data() + i * kFoundEntrySize, kFoundEntrySize);
    return block;
}

void encode_state(uint8_t* out)
{
    NavSavedState state;
    std::copy(std::begin(s_nav.rects), std::end(s_nav.rects), state.rects);
    // The length is kept in bytes, not entries: two entries save as 44.
    state.length = uint32_t(s_nav.found.size() * kFoundEntrySize);
    state.record = s_nav.record;
    state.owned = s_nav.record ? 1 : 0;
    state.highlight = s_nav.highlight ? 1 : 0;
    (void)plat::write_fields(nav_state_fields, state, out, kNavStateSize);
}

// The state buffer is optional here, while save and restore reject a null one.
int nav_init(ModuleMessage* message)
{
    s_nav = NavState {};
    message->size = int16_t(kNavStateSize);
    if (message->state)
        encode_state(message->state);
    return 0;
}

// The found pages are results to show again, not the learner's work: a list that does not
// hold entries of this piece is dropped, and the rest of the state still resumes.
int nav_restore(ModuleMessage* message)
{
    if (message->size != int16_t(kNavStateSize) || !message->state)
        return kErrStateSize;
    NavSavedState state;
    (void)plat::read_fields(nav_state_fields, message->state, kNavStateSize, state);
    // Built apart from s_nav so that any failed check returns with the live state untouched.
    NavState restored;
    std::copy(std::begin(state.rects), std::end(state.rects), restored.rects);
    uint32_t length = state.length;
    restored.record = state.record;
    restored.highlight = state.highlight != 0;
    // The length must be a whole number of entries, at most 65536 of them, and a non-empty list
    // needs a record; 44 passes as two entries, 45 fails.
    if (length % kFoundEntrySize || length / kFoundEntrySize > kFoundMaxEntries
        || (length && !restored.record))
        return kErrStateSize;
    if (restored.record) {
        std::vector<uint8_t> block;
        if (urec_read(restored.record, block) != 0)
            return kErrOutOfMemory;
        // The record must hold exactly the bytes the small state announced.
        if (block.size() != length)
            return kErrStateSize;
        for (size_t at = 0; at < length; at += kFoundEntrySize)
            restored.found.push_back(decode_entry(block.data() + at));
        // The highlight goes with a dropped list, since there are no found words left for it to
        // mark.
        if (!std::all_of(restored.found.begin(), restored.found.end(), entry_ok)) {
            restored.found.clear();
            restored.highlight = false;
        }
    }
    s_nav = std::move(restored);
    return 0;
}

int nav_save(ModuleMessage* message)
{
    if (message->size != int16_t(kNavStateSize) || !message->state)
        return kErrStateSize;
    // A record id is taken on the first save that has found pages; a list emptied later keeps its
    // record, which is then written with zero bytes.
    if (!s_nav.record && !s_nav.found.empty()) {
        s_nav.record = urec_new_id();
        if (!s_nav.record)
            return kErrOutOfMemory;
    }
    if (s_nav.record) {
        std::vector<uint8_t> block = encode_found();
        if (int error = urec_write(s_nav.record, block.data(), block.size()))
            return error;
    }
    // The small state is written only after the record write succeeded, so its length matches what
    // the record holds.
    encode_state(message->state);
    return 0;
}

} // namespace

bool nav_dialog_rect_get(int kind, plat::Rect& out)
{
    out = {};
    int i = rect_index(kind);
    if (i < 0 || s_nav.rects[i] == plat::Rect {})
        return false;
    // A place kept from a larger screen is moved and cut to lie on this one.
    plat::Size screen = plat::backend_screen_size();
    const plat::Rect& r = s_nav.rects[i];
    // Sizes are taken in 64 bits and capped to the screen, then the corner is pulled in: a
    // 1200-wide place on a 1024-wide screen becomes 1024 wide at left 0, and a reversed rectangle
    // gets width 0.
    int32_t width = int32_t(std::clamp<int64_t>(int64_t(r.right) - r.left, 0, screen.cx));
    int32_t height = int32_t(std::clamp<int64_t>(int64_t(r.bottom) - r.top, 0, screen.cy));
    out.left = std::clamp(r.left, 0, screen.cx - width);
    out.top = std::clamp(r.top, 0, screen.cy - height);
    out.right = out.left + width;
    out.bottom = out.top + height;
    return true;
}

void nav_dialog_rect_set(int kind, const plat::Rect& rect)
{
    int i = rect_index(kind);
    if (i >= 0)
        s_nav.rects[i] = rect;
}

uint32_t nav_found_count() { return uint32_t(s_nav.found.size()); }

bool nav_found_get(int32_t n, FoundPage& out)
{
    // Numbering starts at 1; on failure the entry is cleared and its object set to 0 rather than
    // the default -1.
    if (n < 1 || uint32_t(n) > s_nav.found.size()) {
        out = FoundPage {};
        out.object = 0;
        return false;
    }
    out = s_nav.found[size_t(n) - 1];
    return true;
}

void nav_found_add(const FoundPage& entry) { s_nav.found.push_back(entry); }

void nav_found_clear()
{
    s_nav.found.clear();
    // Clearing the list always asks for the highlight off, which redraws only if it was on.
    find_highlight_off();
}

bool find_highlight_on() { return s_nav.highlight; }
void find_highlight_set_on()
{
    s_nav.highlight = true;
    // Switching on redraws every time, even when the highlight was already on.
    provider<NavHooks>().highlight_redraw();
}

uint32_t find_highlight_colour()
{
    std::vector<uint8_t> bytes;
    IconId top = piece_top_icon();
    // The property is read afresh on each call and loaded little-endian: bytes 00 FF 00 00 give
    // 0xFF00.
    if (top && node_prop_bytes(top, kPropHighlightColour, bytes) && bytes.size() == 4)
        return plat::load_u32le(bytes.data());
    return kHighlightDefault;
}

void find_highlight_off()
{
    bool was_on = s_nav.highlight;
    s_nav.highlight = false;
    if (was_on)
        provider<NavHooks>().highlight_redraw();
}

int nav_module_message(ModuleMessage* message)
{
    switch (message->message) {
    case kModInit: return nav_init(message);
    case kModRestore: return nav_restore(message);
    case kModSave: return nav_save(message);
    case kModRelease:
        // Release lets go of the record id and forgets the state; Delete below also removes the
        // record itself.
        urec_release(s_nav.record);
        s_nav = NavState {};
        return 0;
    case kModDelete:
        if (s_nav.record)
            (void)urec_delete(s_nav.record);
        s_nav = NavState {};
        return 0;
    case kModSuspend:
        find_stop(); // a background search ends with the piece
        provider<NavHooks>().suspend();
        return 0;
    default: return 0;
    }
}

// Forgets the record id without releasing or deleting it.
void nav_state_reset() { s_nav = NavState {}; }
