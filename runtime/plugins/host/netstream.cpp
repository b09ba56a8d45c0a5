/*
 * Puts the runtime's download stream and download status behind their plug-in interfaces. Each
 * vtable slot casts the interface pointer to its interface object, follows the object's owner to
 * the instance, and forwards to the QovNetStream or DownloadState that instance points to. Past
 * the three shared query, add-ref and release entries, every slot goes through qov_guarded or
 * qov_guarded_value. The sink table is one template shared by both classes, which picks the owner
 * by type. Instances get their part from init and lose it in free, and a net stream takes whatever
 * downloader factory was set last when it is made.
 */
#include "runtime/plugins/host/netstream.h"

#include "runtime/pkernel/qov_host_guard.h"
#include "runtime/plugins/host/builtin.h"

#include <algorithm>
#include <new>

namespace {

// The downloader factory passed to each stream at construction. It is read only in
// qov_net_stream_init, so setting it leaves streams that already exist unchanged.
QovNetStream::Factory g_factory = nullptr;

// Treats self as a QovInterfaceObject whose owner is a QovNetStreamInstance. It is used for each
// of the net stream's four interfaces, and it dereferences the instance's stream, so the instance
// must have come through qov_net_stream_init.
template <typename Self> QovNetStream& net_of(Self* self)
{
    auto* object = reinterpret_cast<QovInterfaceObject*>(self);
    return *reinterpret_cast<QovNetStreamInstance*>(object->owner)->stream;
}

// Takes the same route as net_of, for a download-status instance and its state.
template <typename Self> DownloadState& state_of(Self* self)
{
    auto* object = reinterpret_cast<QovInterfaceObject*>(self);
    return *reinterpret_cast<QovDownloadStatusInstance*>(object->owner)->state;
}

// ---- IQovStream

QovResult QOV_CALL stream_open(IQovStream* self, int32_t access, int32_t seek_mode)
{
    return net_of(self).open(access, seek_mode);
}
QovResult QOV_CALL stream_close(IQovStream* self) { return net_of(self).close(); }
QovResult QOV_CALL stream_read(IQovStream* self, void* buffer, int32_t count, int32_t* read)
{
    return net_of(self).read(buffer, count, read);
}
QovResult QOV_CALL stream_peek(IQovStream* self, void* buffer, int32_t count, int32_t* read)
{
    return net_of(self).peek_read(buffer, count, read);
}
QovResult QOV_CALL stream_write(
    IQovStream* self, const void* buffer, int32_t count, int32_t* written)
{
    return net_of(self).write(buffer, count, written);
}
QovResult QOV_CALL stream_get_position(IQovStream* self, int32_t* position)
{
    return net_of(self).get_position(position);
}
QovResult QOV_CALL stream_set_position(IQovStream* self, int32_t position)
{
    return net_of(self).set_position(position);
}
QovResult QOV_CALL stream_get_end(IQovStream* self, int32_t* size)
{
    return net_of(self).get_end(size);
}
QovResult QOV_CALL stream_flush(IQovStream* self) { return net_of(self).flush(); }
QovResult QOV_CALL stream_get_modes(IQovStream* self, int32_t* access, int32_t* seek_mode)
{
    return net_of(self).get_modes(access, seek_mode);
}

const IQovStreamVtbl kStreamVtbl = {
    qov_slot_query<IQovStream>,
    qov_slot_add_ref<IQovStream>,
    qov_slot_release<IQovStream>,
    qov_guarded<stream_open>,
    qov_guarded<stream_close>,
    qov_guarded<stream_read>,
    qov_guarded<stream_peek>,
    qov_guarded<stream_write>,
    qov_guarded<stream_get_position>,
    qov_guarded<stream_set_position>,
    qov_guarded<stream_get_end>,
    qov_guarded<stream_flush>,
    qov_guarded<stream_get_modes>,
};

// ---- IQovNetStream

QovResult QOV_CALL net_get_url(IQovNetStream* self, uint32_t* block)
{
    // A null out pointer fails with kNetStreamNoData before the stream is asked.
    if (!block)
        return kNetStreamNoData;
    MemHandle url {};
    // The id is copied out whatever get_url returns, so on failure the caller gets whatever
    // get_url left in the value-initialized handle.
    QovResult r = net_of(self).get_url(&url);
    *block = url.id;
    return r;
}
QovResult QOV_CALL net_set_url(IQovNetStream* self, const char* address)
{
    return net_of(self).set_url(address);
}
QovResult QOV_CALL net_set_options(IQovNetStream* self, int32_t value)
{
    // set_options has no result, so the slot always reports success.
    net_of(self).set_options(value);
    return QOV_OK;
}
// The slot returns a plain value, not a result, so the table wraps it with qov_guarded_value.
int32_t QOV_CALL net_is_complete(IQovNetStream* self) { return net_of(self).is_complete(); }
QovResult QOV_CALL net_start(IQovNetStream* self) { return net_of(self).start(); }
QovResult QOV_CALL net_abort(IQovNetStream* self) { return net_of(self).abort(); }
QovResult QOV_CALL net_get_result(IQovNetStream* self, int32_t* bytes)
{
    return net_of(self).get_result(bytes);
}
QovResult QOV_CALL net_wait_for_bytes(IQovNetStream* self, int32_t count)
{
    return net_of(self).wait_for_bytes(count);
}
QovResult QOV_CALL net_lock_data(IQovNetStream* self, void** address)
{
    return net_of(self).lock_data(address);
}
QovResult QOV_CALL net_unlock_data(IQovNetStream* self)
{
    // unlock_data has no result, so the slot always reports success.
    net_of(self).unlock_data();
    return QOV_OK;
}
QovResult QOV_CALL net_get_data(IQovNetStream* self, uint32_t* block, int32_t* size)
{
    // Both outs are required, and either one null fails before the stream is touched.
    if (!block || !size)
        return kNetStreamNoData;
    MemHandle data {};
    QovResult r = net_of(self).get_data(&data, size);
    *block = data.id;
    return r;
}

// The initializer is positional, so the entries must stay in the order of IQovNetStreamVtbl's
// fields.
const IQovNetStreamVtbl kNetVtbl = {
    qov_slot_query<IQovNetStream>,
    qov_slot_add_ref<IQovNetStream>,
    qov_slot_release<IQovNetStream>,
    qov_guarded<net_get_url>,
    qov_guarded<net_set_url>,
    qov_guarded<net_set_options>,
    qov_guarded_value<net_is_complete>,
    qov_guarded<net_start>,
    qov_guarded<net_abort>,
    qov_guarded<net_get_result>,
    qov_guarded<net_wait_for_bytes>,
    qov_guarded<net_lock_data>,
    qov_guarded<net_unlock_data>,
    qov_guarded<net_get_data>,
};

// ---- IQovDownloadSink of either class: what a downloader reports goes to the owner's part.

template <typename Owner> Owner& owner_of(IQovDownloadSink* self);
// The specializations pick the owner's part by the template argument, which lets one Sink template
// serve both the net stream and the download status.
template <> QovNetStream& owner_of(IQovDownloadSink* self) { return net_of(self); }
template <> DownloadState& owner_of(IQovDownloadSink* self) { return state_of(self); }

template <typename Owner> struct Sink {
    static QovResult QOV_CALL on_start(IQovDownloadSink* self, int32_t status)
    {
        owner_of<Owner>(self).on_start(status);
        return QOV_OK;
    }
    static QovResult QOV_CALL on_complete(IQovDownloadSink* self, int32_t status)
    {
        owner_of<Owner>(self).on_complete(status);
        return QOV_OK;
    }
    // The unnamed arguments are dropped, and only status, total and bytes reach the owner.
    static QovResult QOV_CALL on_progress(IQovDownloadSink* self, int32_t status, int32_t, int32_t,
        int32_t total, int32_t, int32_t bytes)
    {
        owner_of<Owner>(self).on_progress(status, total, bytes);
        return QOV_OK;
    }
    static QovResult QOV_CALL set_status(IQovDownloadSink* self, int32_t status)
    {
        owner_of<Owner>(self).set_status(status);
        return QOV_OK;
    }
};

// This variable template gives one table per owner type from a single definition.
template <typename Owner>
constexpr IQovDownloadSinkVtbl kSinkVtbl = {
    qov_slot_query<IQovDownloadSink>,
    qov_slot_add_ref<IQovDownloadSink>,
    qov_slot_release<IQovDownloadSink>,
    qov_guarded<Sink<Owner>::on_start>,
    qov_guarded<Sink<Owner>::on_complete>,
    qov_guarded<Sink<Owner>::on_progress>,
    qov_guarded<Sink<Owner>::set_status>,
};

// ---- IQovStreamCache: slot 4 answers the options value.

int32_t QOV_CALL cache_ensure_available(IQovStreamCache* self, int32_t count)
{
    // The stream's count is returned as is, so the table wraps this slot with qov_guarded_value.
    return net_of(self).ensure_available(count);
}
int32_t QOV_CALL cache_get_caching(IQovStreamCache* self) { return net_of(self).get_caching(); }
QovResult QOV_CALL cache_service(IQovStreamCache* self)
{
    net_of(self).service();
    return QOV_OK;
}

const IQovStreamCacheVtbl kCacheVtbl = {
    qov_slot_query<IQovStreamCache>,
    qov_slot_add_ref<IQovStreamCache>,
    qov_slot_release<IQovStreamCache>,
    qov_guarded_value<cache_ensure_available>,
    qov_guarded_value<cache_get_caching>,
    qov_guarded<cache_service>,
};

// ---- IQovDownloadStatus

QovResult QOV_CALL status_set_timeout(IQovDownloadStatus* self, int32_t milliseconds)
{
    // A negative timeout becomes 0 before the unsigned conversion, so -5 gives 0 rather than a
    // huge wait.
    state_of(self).set_timeout(uint32_t(std::max(milliseconds, 0)));
    return QOV_OK;
}

// Narrows a 64-bit count for the ABI. Anything below -1 reads as -1 and anything above INT32_MAX
// reads as INT32_MAX, so 5000000000 gives 2147483647.
int32_t clamp32(int64_t value) { return int32_t(std::clamp<int64_t>(value, -1, INT32_MAX)); }

QovResult QOV_CALL status_query(IQovDownloadStatus* self, int32_t* status, int32_t* bytes,
    int32_t* total, int32_t* timed_out, int32_t* done)
{
    const DownloadState& state = state_of(self);
    // Every out is required, and if any is null nothing is written. Unlike the net stream's slots,
    // this one fails with QOV_E_INVALID_ARGUMENT.
    if (!status || !bytes || !total || !timed_out || !done)
        return QOV_E_INVALID_ARGUMENT;
    *status = state.status;
    *bytes = clamp32(state.bytes);
    *total = clamp32(state.total);
    *timed_out = state.timed_out() ? 1 : 0;
    *done = state.done ? 1 : 0;
    return QOV_OK;
}

const IQovDownloadStatusVtbl kStatusVtbl = {
    qov_slot_query<IQovDownloadStatus>,
    qov_slot_add_ref<IQovDownloadStatus>,
    qov_slot_release<IQovDownloadStatus>,
    qov_guarded<status_set_timeout>,
    qov_guarded<status_query>,
};

} // namespace

// Only streams made after this call use the new factory.
void qov_net_stream_set_factory(QovNetStream::Factory factory) { g_factory = factory; }

QovResult QOV_CALL qov_net_stream_init(QovInstanceHeader* instance)
{
    auto* self = reinterpret_cast<QovNetStreamInstance*>(instance);
    // A nothrow new turns an allocation failure into QOV_E_OUT_OF_MEMORY instead of an exception.
    self->stream = new (std::nothrow) QovNetStream(g_factory);
    return self->stream ? QOV_OK : QOV_E_OUT_OF_MEMORY;
}

void QOV_CALL qov_net_stream_free(QovInstanceHeader* instance)
{
    qov_instance_part_free<QovNetStreamInstance, &QovNetStreamInstance::stream>(instance);
}

const QovBuiltinInterface* qov_net_stream_stream() { return qov_table_part<kStreamVtbl>(); }
const QovBuiltinInterface* qov_net_stream_net() { return qov_table_part<kNetVtbl>(); }
const QovBuiltinInterface* qov_net_stream_sink()
{
    return qov_table_part<kSinkVtbl<QovNetStream>>();
}
const QovBuiltinInterface* qov_net_stream_cache() { return qov_table_part<kCacheVtbl>(); }

// The generic part init constructs the state. The net stream's init is written out by hand because
// its part is constructed with g_factory.
QovResult QOV_CALL qov_download_status_init(QovInstanceHeader* instance)
{
    return qov_instance_part_init<QovDownloadStatusInstance, &QovDownloadStatusInstance::state>(
        instance);
}

void QOV_CALL qov_download_status_free(QovInstanceHeader* instance)
{
    qov_instance_part_free<QovDownloadStatusInstance, &QovDownloadStatusInstance::state>(instance);
}

// The download status gets its own sink table, whose reports go to its DownloadState.
const QovBuiltinInterface* qov_download_status_sink()
{
    return qov_table_part<kSinkVtbl<DownloadState>>();
}
const QovBuiltinInterface* qov_download_status_status() { return qov_table_part<kStatusVtbl>(); }
