// What the picture-member targets share: a picture's bytes built into a Display icon's members,
// each of which is then sized, drawn, hit and pressed at its middle, resized, saved, restored
// and destroyed.
#pragma once
#include "platform/gdi/dc.h"
#include "runtime/base/mem.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/icons/display/icon_display_object.h"
#include "runtime/plugins/media/media_member.h"

#include <cstdint>
#include <vector>

namespace fuzzmembers {

// What a member saved, given back when it restores.
inline std::vector<uint8_t>& saved()
{
    static std::vector<uint8_t> bytes;
    return bytes;
}

inline int32_t keep(int, void* bytes, int32_t size, void*)
{
    if (bytes) {
        saved().assign(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
        return 0;
    }
    return saved().empty() ? 0 : int32_t(mem_alloc_copy(saved().data(), saved().size()).id);
}

// The messages a shown member hears, then its end.
inline void exercise(uint8_t* member, plat::DcHandle dc, int32_t slot)
{
    DisplayMsgArg arg;
    dobj_send(member, kMsgGetBounds, &arg);
    Rect bounds = arg.rect;
    arg = DisplayMsgArg {};
    arg.dc = dc;
    arg.sub_code = kDobjPlaneBottom;
    dobj_send(member, kMsgDraw, &arg);
    for (int message : { kMsgHitTest, kMsgHitByPoint, kMsgMouseDown, kMsgTrackMove, kMsgMouseUp }) {
        arg = DisplayMsgArg {};
        arg.x = (bounds.left + bounds.right) / 2;
        arg.y = (bounds.top + bounds.bottom) / 2;
        dobj_send(member, message, &arg);
    }
    arg = DisplayMsgArg {};
    dobj_send(member, kMsgNaturalBounds, &arg);
    arg = DisplayMsgArg {};
    arg.rect = Rect { bounds.left, bounds.top, bounds.left + 5, bounds.bottom };
    dobj_send(member, kMsgSetBounds, &arg);
    saved().clear();
    arg = DisplayMsgArg {};
    arg.stream = keep;
    dobj_send(member, kMsgSaveData, &arg);
    arg.result = slot;
    dobj_send(member, kMsgRestoreData, &arg);
    dobj_send(member, kMsgDestroy, nullptr);
}

// The picture's members for the file slot, each exercised, then all freed.
inline void build_and_exercise(const uint8_t* picture, size_t size, int32_t slot, plat::DcHandle dc)
{
    MemHandle block = mem_alloc_copy(picture, size);
    if (!block)
        return;
    DisplayList members;
    DisplayBuild build;
    build.members = &members;
    build.file_slot = slot;
    (void)icon_display_build(block, build);
    if (dlist_lock(members)) {
        for (uint8_t* member = dlist_first(members); member; member = dlist_next(member))
            exercise(member, dc, slot);
        dlist_unlock(members);
    }
    dlist_free(members);
    mem_free(block);
}

} // namespace fuzzmembers
