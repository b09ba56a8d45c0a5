/*
 * Media elements of several kinds (path, record, chunks, handle, blob): each stores a var path
 * followed by a kind-specific addition and hands out its media as a stream or as an asset. A path
 * element resolves its path either to a local file, read through the file-access class, or to an
 * address. An address is served from the download table, a live net stream, or a whole fetch, and
 * a finished download is recorded back into that table. The formatted kinds keep a format name and
 * a stream_/object_ pair built on first use; hand_out gives callers their own reference, and reset
 * drops the pair. asset_from_stream turns any stream into an asset through the importer's reader
 * and format table and then the viewer. The free functions check kinds, make elements and map
 * extensions to importer formats.
 */
#include "runtime/plugins/media/media_element.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/errcode.h"
#include "runtime/base/str.h"
#include "runtime/engine/vars/varpath_eval.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/fspec_inet.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece.h"
#include "runtime/pkernel/abi/qov_file_access.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/plugins/host/viewer.h"
#include "runtime/store/urldl.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Source of element ids; it starts at 1 and is shared by all elements made in the process.
uint32_t s_next_id = 1;

// Passed as the step argument to NewStream and SetBuffer wherever this file makes a stream or a
// growable block.
constexpr int32_t kStreamStep = 1024;
// Buffer size for file names taken from addresses and files; media_importer_accepts also cuts its
// pattern to this many characters.
constexpr size_t kExtensionSize = 262;

// Does nothing for a null buffer or a zero size, and copies "" for null text. The size is capped
// at INT_MAX because str_copy_bounded takes an int.
void copy_text(char* buffer, size_t size, const char* text)
{
    if (buffer && size > 0)
        str_copy_bounded(buffer, text ? text : "", int(std::min<size_t>(size, 0x7FFFFFFF)));
}

// Turns a QovResult into the runtime's error code, so that every public method returns runtime
// codes.
int mapped(QovResult r) { return int(qov_error_to_runtime(r)); }

// Takes the pointer by reference and nulls it after the release, so a second call, as in reset
// followed by the destructor, does nothing.
void release(IQovStream*& stream)
{
    if (stream)
        stream->vtbl->Release(stream);
    stream = nullptr;
}

// Same rule as the stream overload, for objects held only through IQovUnknown.
void release(IQovUnknown*& object)
{
    if (object)
        qov_any_release(object);
    object = nullptr;
}

// Each char is converted to unsigned char before std::tolower, because a negative char value is
// undefined for it.
std::string lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The extension of a path's last part, without the dot ("" without one).
std::string extension_of(const char* path)
{
    std::string text = path ? path : "";
    // The cut comes before the dot search, so a dot in a folder name is never taken. For example,
    // "a.d/file" gives "" and "x/b.tar.gz" gives "gz".
    size_t cut = text.find_last_of("\\/");
    std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

} // namespace

// --- the base -------------------------------------------------------------------------------

MediaElement::MediaElement()
    : id_(s_next_id++)
{
    // When the counter wraps from 0xFFFFFFFF to 0 it is set back to 1, so no element ever gets id
    // 0.
    if (s_next_id == 0)
        s_next_id = 1;
}

MediaElement::~MediaElement() = default;

uint64_t MediaElement::stored_size(const uint8_t* data, size_t length) const
{
    return pfs_varpath_stored_size_of(data, length);
}

// Reads the leading var path and reports in path_size how many bytes it took, so that each kind
// can check its own addition after it. It fails as damaged when the stored size runs past size.
// The VarPath is made on first use, bound to the resolved icon with property 0.
int MediaElement::read_path(const uint8_t* data, size_t size, uint64_t* path_size)
{
    // own is the stored size that the data claims for itself. pfs_varpath_read is given exactly
    // that many bytes, not the whole record.
    uint64_t own = pfs_varpath_stored_size_of(data, size);
    if (!data || own > size)
        return kErrFileDamaged;
    if (!path_) {
        path_ = std::make_unique<VarPath>();
        pfs_varpath_set(path_.get(), icon_ ? lib_resolve_icon(icon_) : 0, 0);
    }
    if (pfs_varpath_read(path_.get(), data, size_t(own)) != kErrOk)
        return kErrFileDamaged;
    *path_size = own;
    return kErrOk;
}

uint64_t MediaElement::path_write_size(int flags) const
{
    return pfs_varpath_size(path_.get(), flags);
}

int MediaElement::write_path(uint8_t* out, size_t size, int flags) const
{
    return pfs_varpath_write(path_.get(), out, size, flags);
}

// The base stores only its path. Kinds with an addition override this and write_size, and both
// sizes must agree.
uint64_t MediaElement::write_size(int flags) { return path_write_size(flags); }

int MediaElement::write(uint8_t* out, size_t size, int flags)
{
    return write_path(out, size, flags);
}

// Replaces any earlier path. icon_ is kept even when the allocation fails, and then the element
// has no path.
int MediaElement::bind(IconId icon, uint16_t property)
{
    icon_ = icon;
    path_.reset(new (std::nothrow) VarPath);
    if (!path_)
        return kErrOutOfMemory;
    pfs_varpath_set(path_.get(), icon ? lib_resolve_icon(icon) : 0, property);
    return kErrOk;
}

// The defaults below succeed and do nothing; the kinds that need these calls override them.
int MediaElement::set_handle(ChunkList) { return 0; }
int MediaElement::rebind(IconId, uint16_t) { return 0; }
void MediaElement::reset() { }
int MediaElement::format(char* buffer, size_t size)
{
    copy_text(buffer, size, "");
    return 0;
}
int MediaElement::is_url() { return 0; }
int MediaElement::stop_download() { return 0; }

// The returned fspec is new or null, and the caller frees it.
FileSpec* MediaElement::file_spec() { return path_ ? pfs_varpath_resolve(path_.get()) : nullptr; }

int MediaElement::set_path_text(const FileSpec* fspec)
{
    return path_ ? pfs_varpath_set_path_text(path_.get(), fspec) : kErrVarPathMissing;
}

int MediaElement::preload(int) { return 0; }
int MediaElement::unload() { return 0; }
int MediaElement::request() { return 0; }
int MediaElement::set_preroll(int32_t) { return 0; }
int MediaElement::set_format(const char*) { return 0; }

// Measures the media by opening its stream and asking for the end. out is 0 on any failure. A
// stream that reports QOV_E_STREAM_OPEN is measured but not closed, so whoever opened it keeps it
// open.
int MediaElement::media_size(int32_t* out)
{
    if (out)
        *out = 0;
    IQovStream* stream = nullptr;
    if (int error = open_stream(&stream))
        return error;
    QovResult r = stream->vtbl->Open(stream, 0, 1);
    bool already_open = r == QOV_E_STREAM_OPEN;
    if (r != QOV_OK && !already_open) {
        release(stream);
        return mapped(r);
    }
    int32_t end = 0;
    r = stream->vtbl->GetEnd(stream, &end);
    if (!already_open)
        stream->vtbl->Close(stream);
    release(stream);
    if (r != QOV_OK)
        return mapped(r);
    if (out)
        *out = end;
    return 0;
}

namespace {

// The data source the file access hands out, kept with a reference of its own.
QovResult QOV_CALL keep_source(IQovUnknown* source, void* user)
{
    qov_any_add_ref(source);
    *static_cast<IQovUnknown**>(user) = source;
    return QOV_OK;
}

// Both interfaces of one new object; the second only to release.
QovResult make_one(const QovGuid* class_id, const QovGuid* iid, void** out)
{
    void* again = nullptr;
    // The same interface is asked for twice. The second pointer is released at once, which leaves
    // out holding exactly one reference.
    QovResult r = qov_create_and_query(class_id, iid, out, iid, &again);
    if (r == QOV_OK)
        qov_any_release(static_cast<IQovUnknown*>(again));
    return r;
}

} // namespace

// A memory stream's two interfaces: 0, or the mapped failure with nothing made.
static int make_memory_stream(IQovStream** stream, IQovMemoryStream** buffer)
{
    void* first = nullptr;
    void* second = nullptr;
    QovResult r = qov_create_and_query(&qov_builtin::kClassMemoryStream, &qov_builtin::kIStream,
        &first, &qov_builtin::kIMemoryStream, &second);
    if (r != QOV_OK)
        return mapped(r);
    *stream = static_cast<IQovStream*>(first);
    *buffer = static_cast<IQovMemoryStream*>(second);
    return 0;
}

// --- kind 1 ---------------------------------------------------------------------------------

int PathMediaElement::read(const uint8_t* data, size_t size)
{
    uint64_t path_size = 0;
    if (int error = read_path(data, size, &path_size))
        return error;
    return path_size == size ? kErrOk : kErrFileDamaged;
}

// Builds the asset from the element's own stream, named with the element's format. type is cleared
// first so that it reads "" on every failure.
int MediaElement::open_asset(IQovAsset** out, char* type, size_t size)
{
    if (out)
        *out = nullptr;
    copy_text(type, size, "");
    IQovStream* stream = nullptr;
    if (int r = open_stream(&stream))
        return r;
    char name[kMediaFormatSize] = {};
    (void)format(name, sizeof name);
    int r = asset_from_stream(stream, name, out, type, size);
    release(stream);
    return r;
}

// Runs a chain in which each step happens only after the previous one succeeds. The importer gives
// a reader and a format table, the reader makes a holder, the table completes a request for the
// format name, the reader fills the holder from the stream, and the viewer turns the holder into
// an asset. The stream is borrowed and never released here. The holder, the table and the reader
// are released on every path.
int MediaElement::asset_from_stream(
    IQovStream* stream, const char* format, IQovAsset** out, char* type, size_t size)
{
    if (out)
        *out = nullptr;
    copy_text(type, size, "");
    if (!stream || !out)
        return mapped(QOV_E_INVALID_ARGUMENT);
    void* made_reader = nullptr;
    void* made_table = nullptr;
    // If creation fails, reader and table may be null, which is why the releases below check them.
    QovResult r = qov_create_and_query(&QOV_CLSID_IMPORTER, &QOV_IID_MEDIA_READER, &made_reader,
        &QOV_IID_FORMAT_TABLE, &made_table);
    auto* reader = static_cast<IQovMediaReader*>(made_reader);
    auto* table = static_cast<IQovFormatTable*>(made_table);
    IQovUnknown* holder = nullptr;
    if (r == QOV_OK)
        r = reader->vtbl->NewHolder(reader, &holder);
    QovFormatRequest request { 0, 0, 0, 1, -1, INT32_MAX };
    if (r == QOV_OK)
        r = table->vtbl->CompleteRequest(table, format ? format : "", &request);
    if (r == QOV_OK)
        r = reader->vtbl->ReadStream(reader, holder, stream, &request);
    IQovViewerService* viewer = qov_viewer();
    if (r == QOV_OK && !viewer)
        r = QOV_E_NO_INTERFACE;
    if (r == QOV_OK)
        r = viewer->vtbl->AssetFromMedia(
            viewer, holder, type, int32_t(std::min<size_t>(size, INT32_MAX)), out);
    release(holder);
    if (table)
        table->vtbl->Release(table);
    if (reader)
        reader->vtbl->Release(reader);
    // out is known to be non-null here because of the check at the start, so every failure leaves
    // no asset and an empty type.
    if (r != QOV_OK) {
        *out = nullptr;
        copy_text(type, size, "");
    }
    return r == QOV_OK ? 0 : mapped(r);
}

// The file the path names, found as the piece finds its files (search folders first): a new
// fspec, or null.
FileSpec* PathMediaElement::located_file()
{
    // The named fspec is only a key for the search and is freed whether or not a file is found.
    // The found fspec belongs to the caller.
    FileSpec* named = pfs_varpath_resolve(path_.get());
    FileSpec* found = nullptr;
    if (named && !piece_locate_file(named, &found))
        found = nullptr;
    fspec_free(named);
    return found;
}

// The located file's native form: 0, or 2 when it is not found.
int PathMediaElement::located_native(char* native, size_t size)
{
    // native receives the full path of the located file. Any error from the lookup or the path
    // call becomes kErrMediaMissing.
    FileSpec* file = located_file();
    int got = file ? fspec_get_full_path(file, native, int(size)) : kErrMediaMissing;
    fspec_free(file);
    return got != 0 ? kErrMediaMissing : 0;
}

namespace {

// A stream of its own over a download entry's stored bytes.
int stream_over_entry(const DownloadEntry* entry, IQovStream** out)
{
    IQovMemoryStream* buffer = nullptr;
    if (int error = make_memory_stream(out, &buffer))
        return error;
    QovResult r = buffer->vtbl->SetRecord(buffer, const_cast<RecordRef*>(&entry->record));
    buffer->vtbl->Release(buffer);
    if (r != QOV_OK)
        release(*out);
    return r == QOV_OK ? 0 : mapped(r);
}

// Opens a stream over the entry and lets it go: the stored bytes are known to load.
int touch_entry(const DownloadEntry* entry)
{
    IQovStream* stream = nullptr;
    int r = stream_over_entry(entry, &stream);
    release(stream);
    return r;
}

// Copies the block's text up to its first NUL or its size, whichever comes first. A block that
// cannot be locked gives "".
std::string text_of(MemHandle block)
{
    MemLock text(block);
    return text
        ? std::string(text.as<const char>(), strnlen(text.as<const char>(), mem_size(block)))
        : std::string();
}

// Records the bytes under the address in the download table (the block is the table's then,
// or freed): 0 or the error. A block larger than the bytes is cut to them first.
int record_download(const std::string& address, const char* name, MemHandle data, int32_t bytes,
    const DownloadEntry** out)
{
    // When there are no bytes the block is freed and the media counts as missing. For example, a
    // download of 0 bytes records nothing.
    if (bytes <= 0) {
        mem_free(data);
        return kErrMediaMissing;
    }
    // A block larger than the data is shrunk to the data first. For example, a 4096-byte block
    // holding 1000 bytes is recorded as 1000 bytes.
    if (mem_size(data) != size_t(bytes) && !(data = mem_set_size(data, size_t(bytes), 0)))
        return kErrOutOfMemory;
    DownloadEntry* entry = urldl_entry_init(address.c_str(), name, data);
    if (!entry) {
        mem_free(data);
        return kErrOutOfMemory;
    }
    // On this failure the entry is freed with urldl_entry_free, and no separate mem_free is done.
    if (int error = urldl_cache_add(entry)) {
        urldl_entry_free(entry);
        return error;
    }
    *out = entry;
    return 0;
}

// Only http and https addresses get a live net stream. Other addresses are fetched whole.
bool web_address(const std::string& text)
{
    return inet_url_has_scheme(text.c_str(), kUrlHttp | kUrlHttps);
}

} // namespace

// A download still running when the element dies is recorded if it has completed, and its net
// stream is let go.
PathMediaElement::~PathMediaElement() { settle_download(); }

std::string PathMediaElement::path_text()
{
    // The text comes from evaluating the path. An evaluation error gives "" rather than a partial
    // text.
    std::string text;
    if (!path_ || pfs_varpath_eval(path_.get(), text) != 0)
        text.clear();
    return text;
}

// A net stream whose download completed leaves its bytes to the download table (unless the
// table knows the address by now); the element lets it go either way.
void PathMediaElement::settle_download()
{
    // net_ and downloading_ are cleared before anything else, so a nested or repeated call finds
    // no download to record.
    IQovNetStream* net = std::exchange(net_, nullptr);
    std::string address = std::move(downloading_);
    if (!net)
        return;
    DownloadEntry* known = nullptr;
    // The bytes are recorded only when the stream has completed and urldl_cache_find does not find
    // the address, so an entry already in the table is never replaced.
    if (net->vtbl->IsComplete(net) && urldl_cache_find(address.c_str(), &known) != 0) {
        uint32_t block = 0;
        int32_t size = 0;
        if (net->vtbl->GetData(net, &block, &size) == QOV_OK) {
            char name[kExtensionSize] = {};
            urldl_file_name_part(address.c_str(), name, int(sizeof name));
            const DownloadEntry* entry = nullptr;
            (void)record_download(address, name, MemHandle { block }, size, &entry);
        }
    }
    net->vtbl->Release(net);
}

// The download table's entry for the path's text, or null.
const DownloadEntry* PathMediaElement::cached()
{
    // A download that completed since the last call is moved into the table before the lookup.
    // This also guarantees that net_ is null before address_stream sets it again.
    settle_download();
    std::string text = path_text();
    DownloadEntry* entry = nullptr;
    return !text.empty() && urldl_cache_find(text.c_str(), &entry) == 0 ? entry : nullptr;
}

// The address's bytes fetched whole now and recorded in the table: 0 with the entry, or the
// error.
int PathMediaElement::fetch_whole(const std::string& address, const DownloadEntry** out)
{
    MemHandle data {};
    char name[kExtensionSize] = {};
    int32_t bytes = 0;
    int cancelled = 0;
    // urldl_fetch fills the block, the file name part and the byte count. The cancelled flag it
    // reports is not used.
    if (int error
        = urldl_fetch(address.c_str(), 0, &data, name, int(sizeof name), &bytes, &cancelled))
        return error;
    return record_download(address, name, data, bytes, out);
}

// The address's bytes: what the table knows already; for a web address a net stream handed
// out at once, reading while the download runs (the element keeps it to record the bytes once
// they are all there); a file address read whole and recorded.
int PathMediaElement::address_stream(IQovStream** out)
{
    if (const DownloadEntry* entry = cached())
        return stream_over_entry(entry, out);
    std::string address = path_text();
    if (address.empty())
        return kErrMediaMissing;
    if (web_address(address)) {
        void* net = nullptr;
        void* stream = nullptr;
        // One net-stream object gives two interfaces. net_ keeps one reference so the element can
        // record the bytes later, and the stream reference goes to the caller.
        QovResult r = qov_create_and_query(
            &QOV_CLSID_NET_STREAM, &QOV_IID_NET_STREAM, &net, &QOV_IID_STREAM, &stream);
        net_ = static_cast<IQovNetStream*>(net);
        if (r == QOV_OK)
            r = net_->vtbl->SetUrl(net_, address.c_str());
        // On failure the caller's reference is released, and settle_download lets net_ go.
        // downloading_ is still empty at that point, so nothing is recorded.
        if (r != QOV_OK) {
            if (stream)
                static_cast<IQovStream*>(stream)->vtbl->Release(static_cast<IQovStream*>(stream));
            settle_download();
            return mapped(r);
        }
        // downloading_ is set only after success, because settle_download records under this
        // address.
        downloading_ = address;
        *out = static_cast<IQovStream*>(stream);
        return 0;
    }
    const DownloadEntry* entry = nullptr;
    if (int error = fetch_whole(address, &entry))
        return error;
    return stream_over_entry(entry, out);
}

int PathMediaElement::open_stream(IQovStream** out)
{
    // *out is null before any return, and a null out fails with kErrBadValue.
    if (out)
        *out = nullptr;
    if (!out)
        return kErrBadValue;
    if (!path_)
        return kErrMediaMissing;
    // Addresses go through address_stream. Everything else is treated as a local file found
    // through the piece's search folders.
    if (pfs_varpath_is_url(path_.get()))
        return address_stream(out);
    char native[1024];
    if (located_native(native, sizeof native) != 0)
        return kErrMediaMissing;
    void* made = nullptr;
    QovResult r = make_one(&QOV_CLSID_FILE_ACCESS, &QOV_IID_FILE_ACCESS, &made);
    auto* access = static_cast<IQovFileAccess*>(made);
    // The file is opened with mode 1, the same mode preload's whole-file read and file_format use.
    if (r == QOV_OK)
        r = access->vtbl->Open(access, native, 1);
    if (r == QOV_OK)
        r = access->vtbl->NewStream(access, kStreamStep, out);
    if (access)
        access->vtbl->Release(access);
    return r == QOV_OK ? 0 : mapped(r);
}

int PathMediaElement::open_asset(IQovAsset** out, char* type, size_t size)
{
    // Tried in order: bytes already in the download table, then an address, then a local file
    // through the viewer. A failure from the cached bytes falls through to the later routes.
    if (out)
        *out = nullptr;
    copy_text(type, size, "");
    if (!path_)
        return kErrMediaMissing;
    // Fetched or preloaded before: the table's bytes, in the format of their local name.
    if (const DownloadEntry* entry = cached()) {
        std::string local = text_of(entry->local_name);
        char format[kMediaFormatSize] = {};
        IQovStream* stream = nullptr;
        if (!local.empty() && stream_over_entry(entry, &stream) == 0) {
            (void)media_format_for_extension(local.c_str(), format, sizeof format);
            int r = asset_from_stream(stream, format, out, type, size);
            release(stream);
            if (r == 0)
                return 0;
        }
    }
    if (pfs_varpath_is_url(path_.get())) {
        IQovStream* stream = nullptr;
        if (int error = address_stream(&stream))
            return error;
        char format[kMediaFormatSize] = {};
        (void)this->format(format, sizeof format);
        int r = asset_from_stream(stream, format, out, type, size);
        release(stream);
        // An address whose download did not complete gave nothing, whatever the importer made
        // of the part that came.
        if (r != 0 && net_ && !net_->vtbl->IsComplete(net_))
            r = kErrMediaMissing;
        // The net stream is settled after the import, so bytes that are complete by now enter the
        // download table even when the import failed.
        settle_download();
        return r;
    }
    // A local file that is not there keeps its place (status 2) rather than failing.
    char native[1024];
    if (located_native(native, sizeof native) != 0)
        return kErrMediaMissing;
    IQovViewerService* viewer = qov_viewer();
    if (!viewer)
        return kErrMediaNoViewer;
    IQovUnknown* media = nullptr;
    // A local file is not streamed here. The viewer makes its media object straight from the
    // native path, and that object becomes the asset.
    QovResult r = viewer->vtbl->MediaForFile(viewer, native, &media);
    if (r == QOV_OK)
        r = viewer->vtbl->AssetFromMedia(
            viewer, media, type, int32_t(std::min<size_t>(size, INT32_MAX)), out);
    release(media);
    if (r != QOV_OK && out)
        *out = nullptr;
    return r == QOV_OK ? 0 : mapped(r);
}

// Cached bytes are only touched. Addresses are fetched whole and touched. A local file is read
// whole and recorded only when flag is nonzero, and otherwise preload returns 0 at once.
int PathMediaElement::preload(int flag)
{
    if (!path_)
        return kErrMediaMissing;
    if (const DownloadEntry* entry = cached())
        return touch_entry(entry);
    if (pfs_varpath_is_url(path_.get())) {
        std::string address = path_text();
        const DownloadEntry* entry = nullptr;
        int r = address.empty() ? kErrMediaMissing : fetch_whole(address, &entry);
        return r ? r : touch_entry(entry);
    }
    if (!flag)
        return 0;
    // The whole file into one block, recorded under the path with the file's name.
    IQovStream* stream = nullptr;
    if (int error = open_stream(&stream))
        return error;
    QovResult r = stream->vtbl->Open(stream, 0, 1);
    int32_t end = 0;
    if (r == QOV_OK)
        r = stream->vtbl->GetEnd(stream, &end);
    MemHandle block {};
    int error = r == QOV_OK ? 0 : mapped(r);
    // A negative end fails. The end is checked against mem_budget only when the budget is
    // positive, so a budget of 0 or less sets no limit.
    if (!error && (end < 0 || (mem_budget() > 0 && end > mem_budget())))
        error = kErrOutOfMemory;
    // An empty file leaves error at 0 and block null, so the return below reports success and
    // records nothing.
    if (!error && end > 0) { // an empty file has nothing to keep
        block = mem_alloc(size_t(end), kMemMovable);
        if (!block)
            error = kErrOutOfMemory;
    }
    if (!error && end > 0) {
        int32_t got = 0;
        void* at = mem_lock(block);
        r = stream->vtbl->Read(stream, at, end, &got);
        mem_unlock(block);
        // A short read counts as missing media, and the block is freed below.
        if (r != QOV_OK || got != end)
            error = kErrMediaMissing;
    }
    stream->vtbl->Close(stream);
    release(stream);
    if (error || !block) {
        if (block)
            mem_free(block);
        return error;
    }
    FileSpec* file = located_file();
    char name[kExtensionSize] = {};
    if (file)
        fspec_get_name(file, name, int(sizeof name));
    fspec_free(file);
    const DownloadEntry* entry = nullptr;
    // The bytes are recorded under the path's own text, with the located file's name as the local
    // name, so cached() finds them later.
    int failed = record_download(path_text(), name, block, end, &entry);
    // Without a download table the file was read whole and there is nowhere to keep it.
    if (failed == kUrldlNoEntry)
        return 0;
    return failed ? failed : touch_entry(entry);
}

// buffer is "" before any return. Text that inet_url_has_scheme matches to http or file takes its
// format from its extension, and any other text is identified from the bytes of the file it names.
int PathMediaElement::format(char* buffer, size_t size)
{
    copy_text(buffer, size, "");
    if (!path_)
        return kErrMediaMissing;
    std::string text;
    if (pfs_varpath_eval(path_.get(), text) != 0 || text.empty())
        return kErrMediaMissing;
    if (!inet_url_has_scheme(text.c_str(), kUrlHttp | kUrlFile))
        return file_format(buffer, size);
    // The format of an address comes from its last part, without query or fragment.
    text = text.substr(0, text.find_first_of("?#"));
    size_t cut = text.find_last_of("\\/");
    std::string last = cut == std::string::npos ? text : text.substr(cut + 1);
    return media_format_for_extension(last.c_str(), buffer, size);
}

// A file's format is what its bytes are, as the importers' format table identifies them.
int PathMediaElement::file_format(char* buffer, size_t size)
{
    // The path is resolved directly, without the search folders that located_file uses.
    FileSpec* fspec = pfs_varpath_resolve(path_.get());
    char native[1024];
    int got = fspec ? fspec_get_full_path(fspec, native, int(sizeof native)) : kErrMediaMissing;
    fspec_free(fspec);
    if (got != 0)
        return kErrMediaMissing;
    void* access = nullptr;
    void* table = nullptr;
    QovResult r = make_one(&QOV_CLSID_FILE_ACCESS, &QOV_IID_FILE_ACCESS, &access);
    if (r == QOV_OK)
        r = make_one(&QOV_CLSID_IMPORTER, &QOV_IID_FORMAT_TABLE, &table);
    auto* file = static_cast<IQovFileAccess*>(access);
    auto* formats = static_cast<IQovFormatTable*>(table);
    IQovUnknown* source = nullptr;
    if (r == QOV_OK)
        r = file->vtbl->Open(file, native, 1);
    // The data source reaches source through keep_source, which adds the reference that
    // release(source) later gives back.
    if (r == QOV_OK)
        r = file->vtbl->DataSource(file, keep_source, &source);
    int16_t number = 0;
    // Identify yields a format number, and FormatName writes that number's name into buffer,
    // capped at INT32_MAX.
    if (r == QOV_OK)
        r = formats->vtbl->Identify(formats, native, source, 1, 1, &number);
    if (r == QOV_OK)
        r = formats->vtbl->FormatName(
            formats, number, buffer, int32_t(std::min<size_t>(size, INT32_MAX)));
    release(source);
    if (formats)
        formats->vtbl->Release(formats);
    if (file)
        file->vtbl->Release(file);
    // Every failure leaves buffer empty, as the documented result requires.
    if (r != QOV_OK)
        copy_text(buffer, size, "");
    return r == QOV_OK ? 0 : mapped(r);
}

void PathMediaElement::describe(char* buffer, size_t size)
{
    // Writes nothing when there is no room. An element without a path describes itself as "".
    if (!buffer || size == 0)
        return;
    if (!path_) {
        copy_text(buffer, size, "");
        return;
    }
    pfs_varpath_text(path_.get(), buffer, size);
}

int PathMediaElement::is_url() { return path_ ? pfs_varpath_is_url(path_.get()) : 0; }

// --- formatted kinds ------------------------------------------------------------------------

FormattedMediaElement::~FormattedMediaElement()
{
    release(stream_);
    release(object_);
}

int FormattedMediaElement::bind(IconId icon, uint16_t property)
{
    // Dropping the stream and the format first keeps media built for the earlier binding from
    // outliving it.
    reset();
    return MediaElement::bind(icon, property);
}

void FormattedMediaElement::reset()
{
    release(stream_);
    release(object_);
    // Clearing format_ means a reset element reports the format "" until read or set_format fills
    // it again.
    format_[0] = '\0';
}

int FormattedMediaElement::format(char* buffer, size_t size)
{
    copy_text(buffer, size, format_);
    return 0;
}

int FormattedMediaElement::set_format(const char* name)
{
    // Names longer than the format_ buffer are cut to fit, with a terminator.
    copy_text(format_, sizeof format_, name);
    return 0;
}

void FormattedMediaElement::take_stored_format(const uint8_t* name)
{
    // The stored field need not end in a NUL. Exactly kMediaFormatSize - 1 bytes are taken, and
    // the terminator is supplied here.
    std::memcpy(format_, name, kMediaFormatSize - 1);
    format_[kMediaFormatSize - 1] = '\0';
}

// The caller must have made stream_ already. Each call adds a reference, so the element and the
// caller each release their own.
int FormattedMediaElement::hand_out(IQovStream** out)
{
    if (!out)
        return kErrBadValue;
    stream_->vtbl->AddRef(stream_);
    *out = stream_;
    return 0;
}

// --- kind 2 ---------------------------------------------------------------------------------

uint64_t RecordMediaElement::stored_size(const uint8_t* data, size_t length) const
{
    return MediaElement::stored_size(data, length) + kMediaRecordAddition;
}

// The stored form is the path, then a kMediaFormatSize-byte format field, then a little-endian u32
// number. The sizes must match exactly.
int RecordMediaElement::read(const uint8_t* data, size_t size)
{
    uint64_t path_size = 0;
    if (int error = read_path(data, size, &path_size))
        return error;
    if (path_size + kMediaRecordAddition != size)
        return kErrFileDamaged;
    // Reset before refilling, so a stream built over the old record is not reused for the new one.
    reset();
    const uint8_t* own = data + path_size;
    uint32_t number = plat::load_u32le(own + kMediaFormatSize);
    IconId icon = icon_ ? lib_resolve_icon(icon_) : 0;
    // The record id puts the icon's slot in the high bits and the low 16 bits of the number below
    // it. For example, slot 3 and number 0x12345 give 0x32345.
    rec_ref_init(
        record_, (RecordId(node_icon_slot(icon)) << 16) | (number & 0xFFFF), kRecTypeMedia);
    take_stored_format(own);
    return kErrOk;
}

uint64_t RecordMediaElement::write_size(int flags)
{
    return path_write_size(flags) + kMediaRecordAddition;
}

int RecordMediaElement::write(uint8_t* out, size_t size, int flags)
{
    uint64_t path_size = path_write_size(flags);
    // size must cover the path plus the fixed addition. Nothing is written when it is too small.
    if (!out || size < path_size + kMediaRecordAddition)
        return kErrBadValue;
    if (int error = write_path(out, size, flags))
        return error;
    uint8_t* own = out + path_size;
    std::memset(own, 0, kMediaFormatSize);
    // The format is copied without its terminator into the zeroed field, so the field reads back
    // through take_stored_format.
    std::memcpy(own, format_, std::strlen(format_));
    // Only the low 16 bits of the id are stored, matching what read puts into the id.
    plat::store_u32le(own + kMediaFormatSize, record_.id & 0xFFFF);
    return 0;
}

int RecordMediaElement::open_stream(IQovStream** out)
{
    if (out)
        *out = nullptr;
    // The first call builds a memory stream over the record and keeps it, and later calls share
    // it.
    if (stream_)
        return hand_out(out);
    IQovMemoryStream* buffer = nullptr;
    if (int error = make_memory_stream(&stream_, &buffer))
        return error;
    // object_ holds the memory-stream interface only so that it can be released along with
    // stream_.
    object_ = reinterpret_cast<IQovUnknown*>(buffer);
    QovResult r = buffer->vtbl->SetRecord(buffer, &record_);
    if (r != QOV_OK) {
        release(stream_);
        release(object_);
        return mapped(r);
    }
    return hand_out(out);
}

void RecordMediaElement::describe(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    std::snprintf(buffer, size, "%ld [%s]", long(record_.id), format_);
}

int RecordMediaElement::preload(int flag)
{
    // The result is always 0. The load's result only decides whether one reference is given back
    // with kReleaseOne.
    if (flag && rec_ref_load(record_))
        rec_ref_release(record_, kReleaseOne);
    return 0;
}

int RecordMediaElement::unload()
{
    (void)rec_ref_discard(record_);
    return 0;
}

int RecordMediaElement::request() { return rec_request(record_.id) == 0 ? 0 : kErrMediaNotFound; }

int RecordMediaElement::media_size(int32_t* out)
{
    // The unpacked record size is read without opening a stream and capped at 0x7FFFFFFF so it
    // fits the int32.
    if (out)
        *out = int32_t(std::min<uint32_t>(rec_ref_size(record_, kSizeUnpacked), 0x7FFFFFFF));
    return 0;
}

// --- kinds 3 and 4 --------------------------------------------------------------------------

int ChunkListMediaElement::open_chunk_stream(ChunkList chunks, IQovStream** out)
{
    void* first = nullptr;
    void* second = nullptr;
    QovResult r = qov_create_and_query(&qov_builtin::kClassChunkStream, &qov_builtin::kIChunkSource,
        &first, &qov_builtin::kIStream, &second);
    if (r != QOV_OK)
        return mapped(r);
    auto* source = static_cast<IQovChunkSource*>(first);
    object_ = reinterpret_cast<IQovUnknown*>(source);
    stream_ = static_cast<IQovStream*>(second);
    if ((r = source->vtbl->SetChunks(source, chunks.id)) != QOV_OK) {
        release(stream_);
        release(object_);
        return mapped(r);
    }
    return hand_out(out);
}

// Before the chunk stream exists there is nothing to tune, so the call succeeds without doing
// anything.
int ChunkListMediaElement::set_preroll(int32_t amount)
{
    if (!object_)
        return 0;
    auto* source = reinterpret_cast<IQovChunkSource*>(object_);
    return mapped(source->vtbl->SetReadAhead(source, amount));
}

// Runs this class's reset, which also closes chunks_. The base destructor's releases then find
// null pointers.
ChunkMediaElement::~ChunkMediaElement() { ChunkMediaElement::reset(); }

uint64_t ChunkMediaElement::stored_size(const uint8_t* data, size_t length) const
{
    return MediaElement::stored_size(data, length) + kMediaChunksAddition;
}

// The stored form is the path followed by a format field of kMediaChunksAddition bytes in total,
// and the sizes must match exactly.
int ChunkMediaElement::read(const uint8_t* data, size_t size)
{
    uint64_t path_size = 0;
    if (int error = read_path(data, size, &path_size))
        return error;
    if (path_size + kMediaChunksAddition != size)
        return kErrFileDamaged;
    reset();
    take_stored_format(data + path_size);
    // A stored "VOX" is read back under the longer name "kQovCfFormat_VOX". write stores whatever
    // format_ holds at that time.
    if (std::strcmp(format_, "VOX") == 0)
        copy_text(format_, sizeof format_, "kQovCfFormat_VOX");
    return kErrOk;
}

uint64_t ChunkMediaElement::write_size(int flags)
{
    return path_write_size(flags) + kMediaChunksAddition;
}

int ChunkMediaElement::write(uint8_t* out, size_t size, int flags)
{
    uint64_t path_size = path_write_size(flags);
    if (!out || size < path_size + kMediaChunksAddition)
        return kErrBadValue;
    if (int error = write_path(out, size, flags))
        return error;
    std::memset(out + path_size, 0, kMediaFormatSize);
    std::memcpy(out + path_size, format_, std::strlen(format_));
    return 0;
}

void ChunkMediaElement::reset()
{
    FormattedMediaElement::reset();
    // The chunk list is closed along with the stream, and chunks_ takes what node_chunks_close
    // returns.
    if (chunks_)
        chunks_ = node_chunks_close(chunks_);
}

int ChunkMediaElement::open_stream(IQovStream** out)
{
    if (out)
        *out = nullptr;
    if (stream_)
        return hand_out(out);
    // Chunks come from the bound icon, so an unbound element finds no media.
    if (!icon_)
        return kErrMediaNotFound;
    // The list opened here stays in chunks_ until reset, and streams made later reuse it.
    if (!chunks_)
        chunks_ = node_chunks_open(icon_);
    return open_chunk_stream(chunks_, out);
}

void ChunkMediaElement::describe(char* buffer, size_t size)
{
    if (buffer && size > 0)
        std::snprintf(buffer, size, "NODE_CHUNKS: %ld", long(icon_));
}

// A handle element stores nothing. Its size and write are empty, and reading a stored one fails as
// missing media.
uint64_t HandleMediaElement::stored_size(const uint8_t*, size_t) const { return 0; }

int HandleMediaElement::read(const uint8_t*, size_t) { return kErrMediaMissing; }

uint64_t HandleMediaElement::write_size(int) { return 0; }

int HandleMediaElement::write(uint8_t*, size_t, int) { return 0; }

// A new list replaces the old one, and reset drops any stream that was made over the old list.
int HandleMediaElement::set_handle(ChunkList chunks)
{
    chunks_ = chunks;
    reset();
    return 0;
}

int HandleMediaElement::rebind(IconId icon, uint16_t property)
{
    reset();
    return bind(icon, property);
}

int HandleMediaElement::open_stream(IQovStream** out)
{
    if (out)
        *out = nullptr;
    if (stream_)
        return hand_out(out);
    return open_chunk_stream(chunks_, out);
}

void HandleMediaElement::describe(char* buffer, size_t size)
{
    if (buffer && size > 0)
        std::snprintf(buffer, size, "%lx", static_cast<unsigned long>(id()));
}

// --- kind 6 ---------------------------------------------------------------------------------

uint64_t BlobMediaElement::stored_size(const uint8_t* data, size_t length) const
{
    uint64_t path_size = MediaElement::stored_size(data, length);
    if (!data || path_size + kMediaBlobAddition > length)
        return path_size + kMediaBlobAddition;
    uint32_t stored = plat::load_u32le(data + path_size + kMediaBlobAddition - 4);
    return path_size + kMediaBlobAddition + stored;
}

// After the path come a u32, the format field at offset 4, the u32 length and then the bytes. The
// total must match exactly. For example, a 20-byte path and length 100 give 20 +
// kMediaBlobAddition + 100.
int BlobMediaElement::read(const uint8_t* data, size_t size)
{
    uint64_t path_size = 0;
    if (int error = read_path(data, size, &path_size))
        return error;
    if (path_size + kMediaBlobAddition > size)
        return kErrFileDamaged;
    const uint8_t* own = data + path_size;
    uint32_t length = plat::load_u32le(own + 4 + kMediaFormatSize);
    if (path_size + kMediaBlobAddition + length != size)
        return kErrFileDamaged;
    reset();
    take_stored_format(own + 4);
    // The length is checked after reset, so a too-large blob leaves the element with no stream and
    // no format read from it.
    if (length > uint32_t(0x7FFFFFFF))
        return kErrOutOfMemory;
    IQovMemoryStream* buffer = nullptr;
    if (int error = make_memory_stream(&stream_, &buffer))
        return error;
    object_ = reinterpret_cast<IQovUnknown*>(buffer);
    // A growable buffer sized for the blob, opened with mode (1, 0), then filled and closed. A
    // short write counts as out of memory, and a failed Close is reported when nothing failed
    // earlier.
    QovResult r
        = buffer->vtbl->SetBuffer(buffer, int32_t(length), 1, 0, int32_t(length), kStreamStep);
    if (r == QOV_OK)
        r = stream_->vtbl->Open(stream_, 1, 0);
    if (r == QOV_OK) {
        int32_t written = 0;
        r = stream_->vtbl->Write(stream_, own + kMediaBlobAddition, int32_t(length), &written);
        if (r == QOV_OK && written != int32_t(length))
            r = QOV_E_OUT_OF_MEMORY;
        QovResult closed = stream_->vtbl->Close(stream_);
        if (r == QOV_OK)
            r = closed;
    }
    if (r != QOV_OK) {
        release(stream_);
        release(object_);
        return mapped(r);
    }
    return kErrOk;
}

// The size counts the current media by measuring the stream. A measuring failure counts as zero
// bytes.
uint64_t BlobMediaElement::write_size(int flags)
{
    int32_t length = 0;
    if (media_size(&length) != 0)
        length = 0;
    return path_write_size(flags) + kMediaBlobAddition + uint64_t(length);
}

int BlobMediaElement::write(uint8_t* out, size_t size, int flags)
{
    uint64_t path_size = path_write_size(flags);
    if (!out || size < path_size + kMediaBlobAddition)
        return kErrBadValue;
    int32_t length = 0;
    if (int error = media_size(&length))
        return error;
    // The media may have changed since its size was counted: never write past what was given.
    if (path_size + kMediaBlobAddition + uint64_t(length) != size)
        return kErrMediaNotFound;
    if (int error = write_path(out, size, flags))
        return error;
    uint8_t* own = out + path_size;
    // The leading u32 is always written as 0, and read never looks at it.
    plat::store_u32le(own, 0);
    std::memset(own + 4, 0, kMediaFormatSize);
    std::memcpy(own + 4, format_, std::strlen(format_));
    plat::store_u32le(own + 4 + kMediaFormatSize, uint32_t(length));
    if (length == 0)
        return 0;
    IQovStream* stream = nullptr;
    if (int error = open_stream(&stream))
        return error;
    QovResult r = stream->vtbl->Open(stream, 0, 0);
    int32_t got = 0;
    if (r == QOV_OK) {
        r = stream->vtbl->Read(stream, own + kMediaBlobAddition, length, &got);
        stream->vtbl->Close(stream);
    }
    release(stream);
    // The whole length must arrive. With all bytes read, QOV_E_END_OF_FILE still counts as
    // success.
    if (got != length)
        return kErrMediaNotFound;
    return r == QOV_OK || r == QOV_E_END_OF_FILE ? 0 : mapped(r);
}

int BlobMediaElement::open_stream(IQovStream** out)
{
    if (out)
        *out = nullptr;
    if (!stream_) {
        // An element never read holds an empty growable block.
        IQovMemoryStream* buffer = nullptr;
        if (int error = make_memory_stream(&stream_, &buffer))
            return error;
        // The empty block grows by kStreamStep as it is written, and write_size counts what it
        // holds.
        object_ = reinterpret_cast<IQovUnknown*>(buffer);
        QovResult r = buffer->vtbl->SetBuffer(buffer, 0, 1, 0, 0, kStreamStep);
        if (r != QOV_OK) {
            release(stream_);
            release(object_);
            return mapped(r);
        }
    }
    return hand_out(out);
}

void BlobMediaElement::describe(char* buffer, size_t size)
{
    if (buffer && size > 0)
        std::snprintf(buffer, size, "%ld [%s]", long(id()), format_);
}

// --- the family -----------------------------------------------------------------------------

int media_kind_error(int kind)
{
    // Kinds 0 to 4 and kMediaBlob are accepted, and any other kind reads as damage.
    return (kind >= 0 && kind <= 4) || kind == kMediaBlob ? 0 : kErrFileDamaged;
}

MediaElement* media_element_new(int kind)
{
    // Returns null when the allocation fails or no case names the kind. The caller owns the
    // element.
    switch (kind) {
    case kMediaPath: return new (std::nothrow) PathMediaElement;
    case kMediaRecord: return new (std::nothrow) RecordMediaElement;
    case kMediaChunks: return new (std::nothrow) ChunkMediaElement;
    case kMediaHandle: return new (std::nothrow) HandleMediaElement;
    case kMediaBlob: return new (std::nothrow) BlobMediaElement;
    default: return nullptr;
    }
}

// Codes 1 to 6 take their rate from the table, and any other code uses rate. The return says which
// was used. For example, code 3 with factor 2 gives 22050 and returns 1.
int media_sample_rate_scale(double* out, int code, double rate, double factor)
{
    static const double kRates[]
        = { 0, 5563.6363525390625, 7418.18180847168, 11025, 22050, 11025, 22050 };
    bool table = code >= 1 && code <= 6;
    double chosen = table ? kRates[code] : rate;
    if (out)
        *out = factor * chosen;
    return table ? 1 : 0;
}

// The match is case-insensitive and by substring, and the first importer whose extension text
// contains the extension wins. For example, "WAV" matches "aiff;wav", and "av" would match it too.
const char* media_format_for_extension_in(
    const MediaImporterExts* importers, size_t count, const char* extension)
{
    std::string wanted = lower(extension ? extension : "");
    for (size_t i = 0; i < count; i++) {
        std::string offered = lower(importers[i].extensions ? importers[i].extensions : "");
        if (offered.find(wanted) != std::string::npos)
            return importers[i].format;
    }
    return nullptr;
}

int media_format_for_extension(const char* path, char* out, size_t size)
{
    if (!path || !out)
        return kErrBadValue;
    copy_text(out, size, "");
    // A path without an extension names no format (every text holds the empty one).
    std::string extension = extension_of(path);
    if (extension.empty())
        return kErrMediaNotFound;
    IQovViewerService* viewer = qov_viewer();
    if (!viewer)
        return kErrMediaNoViewer;
    IQovRegistrationList* list = nullptr;
    // Lists the registrations under IQovImporter through the viewer. A missing list counts as no
    // viewer.
    QovResult r = viewer->vtbl->Registrations(viewer, 0, &QOV_IID_IMPORTER, 1, &list);
    if (r != QOV_OK || !list)
        return r != QOV_OK ? mapped(r) : kErrMediaNoViewer;
    // Each registration's texts, at most 256 characters; one without "FileExts" claims nothing.
    std::vector<std::string> texts;
    (void)list->vtbl->Reset(list);
    IQovDict* entry = nullptr;
    while (list->vtbl->Next(list, &entry) == QOV_OK && entry) {
        // Each text gets 256 characters plus its terminator. A missing "Format" leaves the format
        // text "".
        char exts[257] = {}, format[257] = {};
        if (entry->vtbl->Get(entry, QOV_TYPE_TEXT, exts, sizeof exts, "FileExts") != QOV_OK)
            continue;
        (void)entry->vtbl->Get(entry, QOV_TYPE_TEXT, format, sizeof format, "Format");
        texts.push_back(exts);
        texts.push_back(format);
    }
    list->vtbl->Release(list);
    // The pairs point into texts. They are built only after texts has stopped growing, because
    // growth can move the strings that c_str points into.
    std::vector<MediaImporterExts> importers;
    for (size_t i = 0; i + 1 < texts.size(); i += 2)
        importers.push_back({ texts[i].c_str(), texts[i + 1].c_str() });
    const char* format
        = media_format_for_extension_in(importers.data(), importers.size(), extension.c_str());
    if (!format)
        return kErrMediaNotFound;
    copy_text(out, size, format);
    return kErrOk;
}

// Returns 0 when the filter names "*.<ext>" followed by "|" or ";", and 1 otherwise. Only the
// pattern is lowercased. For example, "A/B.WAV" against "*.aif;*.wav|" looks for "*.wav" and finds
// "*.wav|", so the result is 0.
int media_importer_accepts(const char* path, const char* filter)
{
    std::string wanted = lower("*." + extension_of(path)).substr(0, kExtensionSize);
    std::string text = filter ? filter : "";
    if (text.find(wanted + "|") != std::string::npos)
        return 0;
    return text.find(wanted + ";") != std::string::npos ? 0 : 1;
}
