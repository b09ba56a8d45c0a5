// The runtime's own class library: its ten classes and the interfaces they serve, over the
// services of every folder of the plug-in library. Kept apart from builtin.cpp, which only
// knows the table's form, so the services can use that form without reaching back up here.
#include "runtime/plugins/assets/asset.h"
#include "runtime/plugins/assets/sprites.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/plugins/host/chunkstream.h"
#include "runtime/plugins/host/graphics.h"
#include "runtime/plugins/host/hostservices.h"
#include "runtime/plugins/host/lists.h"
#include "runtime/plugins/host/memstream.h"
#include "runtime/plugins/host/netstream.h"
#include "runtime/plugins/host/notify.h"
#include "runtime/plugins/host/values.h"
#include "runtime/plugins/piece/pieceservices.h"

using namespace qov_builtin;

namespace {

// Init for a class whose instance is only the header, as the piece class's is: there is nothing to
// set up, so it always succeeds.
QovResult QOV_CALL no_init(QovInstanceHeader*) { return QOV_OK; }
// Free that does nothing, used by the classes whose instances hold nothing that needs releasing:
// the asset callback, the piece and the stage change.
void QOV_CALL no_free(QovInstanceHeader*) { }

// One row per class: its id, the bytes its instance takes (header included), and the init and free
// handed out for it. A row's position is the class number used in kInterfaces, as the group labels
// there show, so moving a row here means renumbering the rows there.
const QovBuiltinClass kClasses[] = {
    { &kClassHostCallback, int32_t(sizeof(QovHostCallbackInstance)), qov_host_callback_init,
        qov_host_callback_free },
    { &kClassAssetCallback, int32_t(sizeof(QovAssetCallbackInstance)), qov_asset_callback_init,
        no_free },
    { &kClassSpriteCallback, int32_t(sizeof(QovSpriteCallbackInstance)), qov_sprite_callback_init,
        qov_sprite_callback_free },
    { &kClassPiece, int32_t(sizeof(QovInstanceHeader)), no_init, no_free }, // holds nothing
    { &kClassGraphicsContext, int32_t(sizeof(QovGraphicsInstance)), qov_graphics_init,
        qov_graphics_free },
    { &kClassMemoryStream, int32_t(sizeof(QovMemoryStreamInstance)), qov_memory_stream_init,
        qov_memory_stream_free },
    { &kClassChunkStream, int32_t(sizeof(QovChunkStreamInstance)), qov_chunk_stream_init,
        qov_chunk_stream_free },
    { &kClassNetStream, int32_t(sizeof(QovNetStreamInstance)), qov_net_stream_init,
        qov_net_stream_free },
    { &kClassStageChange, int32_t(sizeof(QovStageChangeInstance)), qov_stage_change_init, no_free },
    { &kClassDownloadStatus, int32_t(sizeof(QovDownloadStatusInstance)), qov_download_status_init,
        qov_download_status_free },
};

// One row per interface a class answers: class number, interface id, and the function yielding its
// vtable part. An interface id may recur under several classes with different parts (kIStream
// under 5, 6 and 7, kIStreamCache under 6 and 7, kIDownloadSink under 7 and 9), which is why
// lookups take the class id as well as the interface id.
const QovBuiltinInterfaceRow kInterfaces[] = {
    // QovHostCallback
    { 0, &kIHandles, qov_handles_interface },
    { 0, &kIHandleDetach, qov_handle_detach_interface },
    { 0, &kIProgress, qov_progress_interface },
    { 0, &kIUtils, qov_utils_interface },
    { 0, &kIListsOld, qov_lists_old_interface },
    { 0, &kIPlayer, qov_player_interface },
    { 0, &kIMask, qov_mask_interface },
    { 0, &kIAppInfo, qov_app_info_interface },
    { 0, &kIUtils2, qov_utils2_interface },
    { 0, &kIValues, qov_values_interface },
    { 0, &kIWindows, qov_windows_interface },
    { 0, &kIDialogs, qov_dialogs_interface },
    { 0, &kINotifyManager, qov_notify_manager_interface },
    { 0, &kIList, qov_list_interface },
    { 0, &kIPropList, qov_prop_list_interface },
    { 0, &kIValueConvert, qov_value_convert_interface },
    { 0, &kIBrowser, qov_browser_interface },
    { 0, &kIAlert, qov_alert_interface },
    // QovAssetCallback
    { 1, &kIAssetCallback, qov_asset_callback_interface },
    { 1, &kIAssetCallback2, qov_asset_callback2_interface },
    { 1, &kIAssetBind, qov_asset_bind_interface },
    { 1, &kIIconData, qov_icon_data_interface },
    // QovSpriteCallback
    { 2, &kISpriteCallback, qov_sprite_callback_interface },
    { 2, &kISpriteServices, qov_sprite_services_interface },
    // QovPiece
    { 3, &kIPiece, qov_piece_interface },
    // QovGraphicsContext
    { 4, &kIDrawSurface, qov_draw_surface_interface },
    { 4, &kIGraphicsContext, qov_graphics_context_interface },
    // QovMemoryStream
    { 5, &kIStream, qov_memory_stream_stream },
    { 5, &kIStream2, qov_memory_stream_stream2 },
    { 5, &kIMemoryStream, qov_memory_stream_buffer },
    // QovChunkStream
    { 6, &kIStream, qov_chunk_stream_stream },
    { 6, &kIChunkSource, qov_chunk_stream_source },
    { 6, &kIStreamCache, qov_chunk_stream_cache },
    // QovNetStream
    { 7, &kIStream, qov_net_stream_stream },
    { 7, &kINetStream, qov_net_stream_net },
    { 7, &kIDownloadSink, qov_net_stream_sink },
    { 7, &kIStreamCache, qov_net_stream_cache },
    // QovStageChange
    { 8, &kIStageChange, qov_stage_change_interface },
    { 8, &kIStageChangeBind, qov_stage_change_bind_interface },
    // QovDownloadStatus
    { 9, &kIDownloadSink, qov_download_status_sink },
    { 9, &kIDownloadStatus, qov_download_status_status },
};

// The single table that every entry point and the walk below hand to the table helpers of
// builtin.cpp.
const QovBuiltinTable kTable { kClasses, kInterfaces };

// ---- the entry points

QovResult QOV_CALL builtin_get_interface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    // Finds the part for iid on an instance of class_id and writes it to out; the result code is
    // the helper's.
    return qov_builtin_table_interface(kTable, instance, class_id, iid, out);
}

QovResult QOV_CALL builtin_get_class_form(
    const QovGuid* class_id, int32_t* size, QovInitFn* init, QovFreeFn* free_fn)
{
    // Reports the instance size, init and free of a class, so the caller can allocate and prepare
    // an instance itself.
    return qov_builtin_table_class_form(kTable, class_id, size, init, free_fn);
}

QovResult QOV_CALL builtin_can_unload_now()
{
    // The live count covers the builtin objects as a whole, not one class: while any remain,
    // unloading is refused as busy.
    return qov_builtin_live_objects() > 0 ? QOV_E_BUSY : QOV_OK;
}

QovResult QOV_CALL builtin_get_class_info(IQovAllocator* allocator, QovClassInfo** out)
{
    // The class list is made with the allocator the caller passes in.
    return qov_builtin_table_class_info(kTable, allocator, out);
}
} // namespace

int qov_builtin_classes(const QovGuid* class_id, QovBuiltinClassFn class_fn,
    QovBuiltinInterfaceFn interface_fn, void* user)
{
    // Visits the table for class_id, handing classes to class_fn and interfaces to interface_fn
    // along with user, and returns what the walk returns.
    return qov_builtin_table_walk(kTable, class_id, class_fn, interface_fn, user);
}

QovEntryPoints qov_builtin_entry_points()
{
    // Fields follow the order QovEntryPoints declares: the class-object getter is the shared one
    // from builtin.cpp, and the other four are the table-bound functions above.
    return QovEntryPoints { qov_builtin_get_class_object, builtin_get_interface,
        builtin_get_class_form, builtin_can_unload_now, builtin_get_class_info };
}
