// The kernel's state as kernel_state keeps it, for kernel_state and the step machine (kernel)
// only: the step machine reads the context and takes the deferred actions inline, as it does a
// few times on every step. Everything else reaches the state through kernel_state.h.
#pragma once
#include "runtime/engine/kernel/kernel_state.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"

#include <array>
#include <cstdint>
#include <vector>

struct IconLog {
    int16_t size = 0;
    int16_t index = 0;
    int32_t wrapped = 0;
    uint16_t record = 0;
    bool present = false;
    std::array<IconId, kIconLogSlots> slots {};
};

// The header the kernel read when it made an icon current (exec_set_current, the next icon of
// a list), with the parent's kind when it knew it: a Calc icon then runs from entry to finish
// without its header or its parent's being read again. Nothing at run time rewrites a header's
// links or flags while its file is open; an icon made current any other way misses it.
struct EntryMemo {
    IconId icon = 0;
    NodeHeader header;
    IconId parent = 0;
    int parent_kind = 0;
};

struct KernelData {
    KernelContext context;
    EntryMemo entry;
    IconId public_icon = 0;
    KernelDeferredAction deferred;
    // Requests behind the pending action; a new piece or a restart keeps them.
    std::vector<KernelDeferredAction> waiting;
    IconLog log;
    int32_t latch_armed = 0;
    int32_t latch_taken = 0;
    uint16_t resume_icon = 0;
    int32_t nav_from = 0;
    int32_t nav_to = 0;
    int32_t navigating = 0;
    int32_t cmi_track_all = 0;
    uint16_t frames_record = 0;
    std::vector<uint8_t> frames; // the call frames' tag list, kept as stored
    KindHandler handlers[kKindCount] = {};
};

extern KernelData g_kernel;

// The remembered header when the icon is the one remembered, else the header read now.
inline NodeHeader kernel_entry_header(IconId icon)
{
    const EntryMemo& memo = g_kernel.entry;
    return memo.icon == icon ? memo.header : node_header_fields(icon);
}

// The kind of the icon's parent, read once for the remembered icon.
inline int kernel_entry_parent_kind(IconId icon, IconId parent)
{
    EntryMemo& memo = g_kernel.entry;
    if (memo.icon != icon)
        return node_kind(parent);
    if (memo.parent != parent) {
        memo.parent = parent;
        memo.parent_kind = node_kind(parent);
    }
    return memo.parent_kind;
}

// False only when the remembered header of the icon flags no attached calculation.
inline bool kernel_entry_may_have_calc(IconId icon)
{
    const EntryMemo& memo = g_kernel.entry;
    return memo.icon != icon || (memo.header.word0 & kHeaderFlag20) != 0;
}

// The first waiting request takes the free slot.
inline void kernel_take_waiting_action()
{
    if (g_kernel.deferred.type != kDeferNone || g_kernel.waiting.empty())
        return;
    g_kernel.deferred = g_kernel.waiting.front();
    g_kernel.waiting.erase(g_kernel.waiting.begin());
}

// The pending action, out of its slot: false when none is pending.
[[nodiscard]] inline bool kernel_take_deferred(KernelDeferredAction* out)
{
    if (g_kernel.deferred.type == kDeferNone)
        return false;
    *out = g_kernel.deferred;
    g_kernel.deferred = KernelDeferredAction {};
    return true;
}
