// Graphics contexts for plug-ins: a QovGraphicsContext describes a drawing target (a window's
// DC, a bitmap in memory given as header and bits, or a plain DC) and draws bitmaps of other
// surfaces into its DC; masks of pictures come back as contexts over memory DCs of their own.
// A plug-in's bitmap header is checked before anything is read, and its bits are read only
// within the rows the header describes.
#pragma once
#include "platform/gdi/gdi_object.h"
#include "platform/kernel/window_types.h"
#include "platform/window/message_types.h"
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>

struct QovBuiltinInterface;

struct QovGraphicsInstance {
    QovInstanceHeader header;
    QovDrawTarget target;
    uint8_t owns_dc; // the stage's DC, released through the presentation
    uint8_t locked; // Retarget refused
    uint8_t has_saved;
    uint8_t made; // a mask's memory DC and bitmap, deleted with the context
    uint32_t saved_bitmap; // selected back into a made DC at the end
};

QovResult QOV_CALL qov_graphics_init(QovInstanceHeader* instance);
void QOV_CALL qov_graphics_free(QovInstanceHeader* instance);

// A locked context over a DC the caller keeps: kind 1 with a window, else kind 3.
[[nodiscard]] QovResult qov_gc_create(
    IQovCallback* callback, plat::DcHandle dc, plat::WindowHandle window, IQovDrawSurface** out);
// NewGC: a context of kind 1 to 3, neither owning nor locked; another kind
// QOV_E_INVALID_ARGUMENT.
[[nodiscard]] QovResult qov_new_gc(
    IQovCallback* callback, const QovDrawTarget* target, IQovDrawSurface** out);
// A locked kind-1 context on the presentation window that owns its DC; QOV_E_WRONG_STATE
// without the window.
[[nodiscard]] QovResult qov_stage_gc(IQovCallback* callback, IQovDrawSurface** out);

const QovBuiltinInterface* qov_draw_surface_interface();
const QovBuiltinInterface* qov_graphics_context_interface();
const QovBuiltinInterface* qov_mask_interface();
