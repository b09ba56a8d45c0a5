// Any bytes as the picture of a Display icon, built into members: embedded texts become text
// objects as the icons library makes them, which are then sized, drawn, hit, pressed, resized,
// saved, restored and destroyed; OLE and media elements become members as the icons library makes
// them (the mediaelement target takes the media records further).
#include "fuzz/edit_styles.h"
#include "fuzz/members_fuzz.h"
#include "fuzz/plugin_fuzz.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "runtime/base/mem.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/picture/pig_stream.h"
#include "runtime/icons/display/icon_display_object.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/media/media_member.h"
#include "runtime/ui/text/text_obj.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace fuzzedit;

constexpr size_t kInputLimit = 1 << 16;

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
    fuzzmembers::build_and_exercise(data, size, kSlot, dc);
    return 0;
}
