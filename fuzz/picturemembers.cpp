// Any bytes as the picture of a Display icon, built into members: embedded texts become text
// objects as the icons library makes them, which are then drawn, hit, sized, saved, restored
// and destroyed; OLE and media elements become members as the icons library makes them (the
// mediaelement target takes the media records further).
#include "fuzz/edit_styles.h"
#include "fuzz/plugin_fuzz.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "runtime/base/mem.h"
#include "runtime/display/dlist.h"
#include "runtime/display/pig_stream.h"
#include "runtime/icons/icon_display_object.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/media_member.h"
#include "runtime/ui/text_obj.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace fuzzedit;

constexpr size_t kInputLimit = 1 << 16;

std::vector<uint8_t> s_saved;

int32_t stream(int, void* bytes, int32_t size, void*)
{
    if (bytes) {
        s_saved.assign(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
        return 0;
    }
    return s_saved.empty() ? 0 : int32_t(mem_alloc_copy(s_saved.data(), s_saved.size()).id);
}

// The messages a shown text hears, then its end.
void exercise(uint8_t* member, plat::DcHandle dc)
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
    arg.rect = Rect { bounds.left, bounds.top, bounds.left + 5, bounds.bottom };
    dobj_send(member, kMsgSetBounds, &arg);
    s_saved.clear();
    arg = DisplayMsgArg {};
    arg.stream = stream;
    dobj_send(member, kMsgSaveData, &arg);
    arg.result = kSlot;
    dobj_send(member, kMsgRestoreData, &arg);
    dobj_send(member, kMsgDestroy, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kInputLimit)
        return 0;
    static plat::DcHandle dc = [] {
        pig_tables_init();
        font_init();
        make_styles();
        text_obj_install();
        QovSession* session = fuzz_plugin_session();
        qov_runtime_set(session, session->registry);
        media_member_install(true);
        plat::DcHandle memory = plat::create_compatible_dc({});
        plat::select_object(memory, plat::bitmap_create(320, 240, 32, false));
        return memory;
    }();
    MemHandle block = mem_alloc_copy(data, size);
    if (!block)
        return 0;
    DisplayList members;
    DisplayBuild build;
    build.members = &members;
    build.file_slot = kSlot;
    (void)icon_display_build(block, build);
    if (dlist_lock(members)) {
        for (uint8_t* member = dlist_first(members); member; member = dlist_next(member))
            exercise(member, dc);
        dlist_unlock(members);
    }
    dlist_free(members);
    mem_free(block);
    return 0;
}
