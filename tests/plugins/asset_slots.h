/* The asset slots a fixture's asset type leaves empty: no properties and no calls; callbacks,
 * notices and the slots without arguments are taken and ignored. */
#ifndef FIXTURE_ASSET_SLOTS_H
#define FIXTURE_ASSET_SLOTS_H
#include "qov_abi.h"

static inline QovResult QOV_CALL asset_no_value(IQovAsset* self, uint32_t symbol, QovValue* out)
{
    (void)self;
    (void)symbol;
    (void)out;
    return QOV_E_NOT_IMPLEMENTED;
}

static inline QovResult QOV_CALL asset_no_set_prop(
    IQovAsset* self, uint32_t symbol, const QovValue* value)
{
    (void)self;
    (void)symbol;
    (void)value;
    return QOV_E_NOT_IMPLEMENTED;
}

static inline QovResult QOV_CALL asset_no_call(
    IQovAsset* self, uint32_t method, int32_t count, QovValue* values, QovValue* result)
{
    (void)self;
    (void)method;
    (void)count;
    (void)values;
    (void)result;
    return QOV_E_NOT_IMPLEMENTED;
}

static inline QovResult QOV_CALL asset_ignore_callback(
    IQovAsset* self, IQovAssetCallback2* callback)
{
    (void)self;
    (void)callback;
    return QOV_OK;
}

static inline QovResult QOV_CALL asset_ignore_notify(IQovAsset* self, int32_t message, void* data)
{
    (void)self;
    (void)message;
    (void)data;
    return QOV_OK;
}

static inline QovResult QOV_CALL asset_nothing(IQovAsset* self)
{
    (void)self;
    return QOV_OK;
}

#endif
