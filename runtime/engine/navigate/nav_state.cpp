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

// The small state: three rectangles, the list's handle (written 0, never read), its length,
// record and ownership flag, the highlight switch and a spare word.
enum : size_t {
    kAtRects = 0,
    kAtHandle = 48,
    kAtLength = 52,
    kAtRecord = 56,
    kAtOwned = 60,
    kAtHighlight = 64,
    kAtSpare = 68,
};
constexpr int kRectCount = 3;
constexpr uint16_t kPropHighlightColour = 60;
constexpr uint32_t kHighlightDefault = 0xFF00;
// A found list larger than this comes from no search (one entry per icon of a piece).
constexpr uint32_t kFoundMaxEntries = 0x10000;

struct NavState {
    plat::Rect rects[kRectCount] = {};
    std::vector<FoundPage> found;
    uint16_t record = 0;
    bool highlight = false;
};

NavState s_nav;

int rect_index(int kind)
{
    return kind >= kNavDialogFind && kind <= kNavDialogRecent ? kind - kNavDialogFind : -1;
}

void encode_entry(const FoundPage& e, uint8_t* out)
{
    plat::store_u32le(out, e.page);
    plat::store_u32le(out + 4, e.icon);
    plat::store_u16le(out + 8, uint16_t(e.object));
    plat::store_u32le(out + 10, uint32_t(e.start));
    plat::store_u32le(out + 14, uint32_t(e.end));
    plat::store_u32le(out + 18, uint32_t(e.where));
}

FoundPage decode_entry(const uint8_t* in)
{
    FoundPage e;
    e.page = plat::load_u32le(in);
    e.icon = plat::load_u32le(in + 4);
    e.object = int16_t(plat::load_u16le(in + 8));
    e.start = int32_t(plat::load_u32le(in + 10));
    e.end = int32_t(plat::load_u32le(in + 14));
    e.where = int32_t(plat::load_u32le(in + 18));
    return e;
}

bool entry_ok(const FoundPage& e)
{
    return exec_piece_icon_ok(e.page, 0) && exec_piece_icon_ok(e.icon, 0)
        && (e.where == kFoundInText || e.where == kFoundInKeywords) && e.start <= e.end;
}

std::vector<uint8_t> encode_found()
{
    std::vector<uint8_t> block(s_nav.found.size() * kFoundEntrySize);
    for (size_t i = 0; i < s_nav.found.size(); i++)
        encode_entry(s_nav.found[i], block.data() + i * kFoundEntrySize);
    return block;
}

void encode_state(uint8_t* out)
{
    std::fill(out, out + kNavStateSize, uint8_t(0));
    for (int i = 0; i < kRectCount; i++) {
        const plat::Rect& r = s_nav.rects[i];
        uint8_t* at = out + kAtRects + size_t(i) * 16;
        plat::store_u32le(at, uint32_t(r.left));
        plat::store_u32le(at + 4, uint32_t(r.top));
        plat::store_u32le(at + 8, uint32_t(r.right));
        plat::store_u32le(at + 12, uint32_t(r.bottom));
    }
    plat::store_u32le(out + kAtLength, uint32_t(s_nav.found.size() * kFoundEntrySize));
    plat::store_u16le(out + kAtRecord, s_nav.record);
    plat::store_u32le(out + kAtOwned, s_nav.record ? 1 : 0);
    plat::store_u32le(out + kAtHighlight, s_nav.highlight ? 1 : 0);
}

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
    const uint8_t* in = message->state;
    NavState restored;
    for (int i = 0; i < kRectCount; i++) {
        const uint8_t* at = in + kAtRects + size_t(i) * 16;
        restored.rects[i] = { int32_t(plat::load_u32le(at)), int32_t(plat::load_u32le(at + 4)),
            int32_t(plat::load_u32le(at + 8)), int32_t(plat::load_u32le(at + 12)) };
    }
    uint32_t length = plat::load_u32le(in + kAtLength);
    restored.record = plat::load_u16le(in + kAtRecord);
    restored.highlight = plat::load_u32le(in + kAtHighlight) != 0;
    if (length % kFoundEntrySize || length / kFoundEntrySize > kFoundMaxEntries
        || (length && !restored.record))
        return kErrStateSize;
    if (restored.record) {
        std::vector<uint8_t> block;
        if (urec_read(restored.record, block) != 0)
            return kErrOutOfMemory;
        if (block.size() != length)
            return kErrStateSize;
        for (size_t at = 0; at < length; at += kFoundEntrySize)
            restored.found.push_back(decode_entry(block.data() + at));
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
    find_highlight_off();
}

bool find_highlight_on() { return s_nav.highlight; }
void find_highlight_set_on()
{
    s_nav.highlight = true;
    provider<NavHooks>().highlight_redraw();
}

uint32_t find_highlight_colour()
{
    std::vector<uint8_t> bytes;
    IconId top = piece_top_icon();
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

void nav_state_reset() { s_nav = NavState {}; }
