/* The platform's file access, one of its media classes: the calls the media elements make. */
#ifndef QOV_FILE_ACCESS_H
#define QOV_FILE_ACCESS_H

#include "runtime/pkernel/abi/qov_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The platform's file access: 6 open a native file (access 1: read), 23 hand its data source
 * (a stream over the file, the callback's own reference to take) to the caller's callback, 24
 * a stream over the file with a buffer of the given size. The other slots are reserved. */
static const QovGuid QOV_CLSID_FILE_ACCESS
    = { 0xAC721BD9, 0x0015, 0x3F3E, { 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3 } };
static const QovGuid QOV_IID_FILE_ACCESS
    = { 0xAC6B6FA2, 0x000E, 0x3DD0, { 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3 } };
typedef QovResult(QOV_CALL* QovDataSourceFn)(IQovUnknown* source, void* user);
typedef struct IQovFileAccess IQovFileAccess;
typedef struct IQovFileAccessVtbl {
    QOV_UNKNOWN_SLOTS(IQovFileAccess);
    QovResult(QOV_CALL* Reserved3)(IQovFileAccess* self);
    QovResult(QOV_CALL* Reserved4)(IQovFileAccess* self);
    QovResult(QOV_CALL* Reserved5)(IQovFileAccess* self);
    QovResult(QOV_CALL* Open)(IQovFileAccess* self, const char* native, int32_t access);
    QovResult(QOV_CALL* Reserved7[16])(IQovFileAccess* self);
    QovResult(QOV_CALL* DataSource)(IQovFileAccess* self, QovDataSourceFn callback, void* user);
    QovResult(QOV_CALL* NewStream)(IQovFileAccess* self, int32_t buffer, IQovStream** out);
} IQovFileAccessVtbl;
struct IQovFileAccess {
    const IQovFileAccessVtbl* vtbl;
};

#ifdef __cplusplus
}
#endif

#endif /* QOV_FILE_ACCESS_H */
