// Shared by the tests that paint through the refresh: a headless desktop of 640 x 480 with one
// visible popup window as the stage, left validated so that only the refresh paints it.
#pragma once
#include "platform/backend/backend.h"
#include "platform/backend/headless.h"
#include "platform/backend/script.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "platform/window/defproc.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/styles.h"
#include "platform/window/window.h"
#include "platform/window/wndclass.h"
#include "runtime/base/mem.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/display/screen/screen_window.h"
#include "runtime/engine/bus/modbus.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace disptest {

// The stage window of the given size; null (with a test failure) when the desktop cannot start.
inline plat::WindowHandle open_stage_window(const char* class_name, int32_t width, int32_t height)
{
    plat::HeadlessOptions options;
    options.screen = plat::Size { 640, 480 };
    std::string error;
    if (!plat::headless_start_with(options, {}, error)) {
        ADD_FAILURE() << error;
        return {};
    }
    plat::WindowClass stage_class;
    stage_class.proc = plat::def_window_proc;
    stage_class.class_name = class_name;
    plat::register_class(stage_class);
    plat::WindowHandle window = plat::create_window_ex(0, class_name, "Stage",
        plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, width, height, {}, 0, {}, nullptr);
    if (window)
        plat::validate_rect(window, nullptr); // painting is the refresh's business here
    return window;
}

// The stage window with the display modules started afresh on it, as a piece's window is.
inline plat::WindowHandle open_fresh_stage(const char* class_name, int32_t width, int32_t height)
{
    plat::WindowHandle window = open_stage_window(class_name, width, height);
    if (!window)
        return {};
    dlist_reset();
    dobj_reset();
    dobj_icon_reset();
    screen_reset();
    pal_reset();
    exec_clear_error_flags();
    screen_init();
    screen_set_window(window);
    return window;
}

// Frees what is still shown and closes the desktop the stage stood on.
inline void close_fresh_stage(plat::WindowHandle window)
{
    dobj_erase_all();
    dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
    dlist_reset();
    screen_reset();
    dobj_reset();
    plat::destroy_window(window);
    plat::script_reset();
    plat::backend_set(nullptr);
    plat::clock_use_real();
}

// The stage's own window procedure while it answers as the presentation window.
inline plat::WindowProc& kept_stage_proc()
{
    static plat::WindowProc proc = nullptr;
    return proc;
}

inline plat::LResult presentation_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    plat::LResult result = 0;
    if (screen_window_message(window, message, wparam, lparam, result))
        return result;
    return plat::call_window_proc(kept_stage_proc(), window, message, wparam, lparam);
}

// The stage answers its messages as the presentation window does, then as the stage it was
// (on); off gives it its own procedure back.
inline void answer_as_presentation(plat::WindowHandle window, bool on)
{
    if (on)
        kept_stage_proc() = plat::WindowProc(plat::set_window_long_ptr(
            window, plat::GWLP_WNDPROC, reinterpret_cast<intptr_t>(&presentation_proc)));
    else
        plat::set_window_long_ptr(
            window, plat::GWLP_WNDPROC, reinterpret_cast<intptr_t>(kept_stage_proc()));
}

// The stage's pixel after a flush, 0x00BBGGRR.
inline uint32_t stage_pixel(plat::WindowHandle window, int32_t x, int32_t y)
{
    screen_flush();
    plat::DcHandle dc = plat::get_dc(window);
    uint32_t value = plat::get_pixel(dc, x, y) & 0xFFFFFF;
    plat::release_dc(window, dc);
    return value;
}

// The stage's list block as a save stores it (each object's kind by its index in its icon
// tail), then the stage destroyed as at a close: what screen_state_restore_from takes.
inline std::vector<uint8_t> stage_saved_and_destroyed()
{
    DisplayList& stage = dlist_stage();
    std::vector<uint8_t> list;
    {
        const uint8_t* base = static_cast<const uint8_t*>(mem_lock(stage.block));
        list.assign(base, base + stage.used);
        mem_unlock(stage.block);
    }
    for (uint32_t at = 2; at < list.size() && plat::load_u16le(&list[at]) != 0;
         at += dobj_length(&list[at]) + 2u) {
        uint8_t* record = &list[at];
        plat::store_u32le(dobj_icon_tail(record) + kIconTailKind,
            dobj_handler_to_index(dobj_icon_kind_handler(record)));
        dobj_set_kind(record, 0);
    }
    DisplayMsgArg destroy;
    dlist_broadcast(stage, 0, kMsgDestroy, &destroy);
    dlist_free(stage);
    return list;
}

} // namespace disptest
