// The host callback's small services: the message, the utility tables (IQovValues' operations
// again, the palette colours, window and dialog calls that do nothing here), the progress
// window, application texts, the numbered memory blocks and the browser. The callback
// object's data is its table of numbered blocks, shared by all its interfaces.
#pragma once
#include "runtime/base/mem.h"
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>

struct QovBuiltinInterface;

// One numbered block; a free entry holds no block and the number of the next free one.
struct QovHandleEntry {
    uint32_t block;
    int32_t size_or_next;
};

struct QovHostCallbackInstance {
    QovInstanceHeader header;
    MemHandle table; // capacity entries
    uint16_t first_free; // 0: none
    uint16_t last_free;
    uint16_t in_use;
    uint16_t capacity;
};

constexpr int kQovHandleGrowth = 32;
constexpr int kQovHandleLimit = 8192;
// The string entry of GetAppString's kind 1.
constexpr uint32_t kStringProjector = 7895;

QovResult QOV_CALL qov_host_callback_init(QovInstanceHeader* instance);
// Frees the table and the blocks still in it.
void QOV_CALL qov_host_callback_free(QovInstanceHeader* instance);

// Puts a block of the host into the table of the IQovHandles interface's callback object:
// its number, 0 when the table is full (the block stays the caller's).
int32_t qov_handles_adopt(IQovHandles* handles, MemHandle block);

const QovBuiltinInterface* qov_alert_interface();
const QovBuiltinInterface* qov_utils_interface();
const QovBuiltinInterface* qov_utils2_interface();
const QovBuiltinInterface* qov_windows_interface();
const QovBuiltinInterface* qov_dialogs_interface();
const QovBuiltinInterface* qov_progress_interface();
const QovBuiltinInterface* qov_app_info_interface();
const QovBuiltinInterface* qov_handles_interface();
const QovBuiltinInterface* qov_handle_detach_interface();
const QovBuiltinInterface* qov_browser_interface();
