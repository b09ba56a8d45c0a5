/*
 * Builds the media plug-in's built-in class table and the interfaces those classes serve. The four
 * importer classes register their format name and extensions in the registry. The generic importer
 * class then acts as a format table (name to number, signature sniffing) and as a reader that
 * fills a media holder from a stream. A media holder owns a heap shared_ptr to a MediaHolder,
 * which assets copy, so a later read cannot change media an asset already uses. The viewer service
 * lists registrations, imports a native file straight into a holder and turns a holder into an
 * asset, while the file-access class hands out memory streams over a whole native file.
 */
#include "runtime/plugins/media/classes/library.h"

#include "platform/kernel/file.h"
#include "runtime/base/mem.h"
#include "runtime/pkernel/abi/qov_file_access.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/plugins/media/classes/assets.h"
#include "runtime/plugins/media/classes/importers.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace media_classes {

namespace {

// The importers' own classes: one each, so that every registration names its class.
constexpr QovGuid kClassPngImporter
    = { 0x3A7E51C0, 0x6B1D, 0x4C2E, { 0x9F, 0x41, 0x20, 0x8D, 0x5B, 0x11, 0xC7, 0x01 } };
constexpr QovGuid kClassBmpImporter
    = { 0x3A7E51C0, 0x6B1D, 0x4C2E, { 0x9F, 0x41, 0x20, 0x8D, 0x5B, 0x11, 0xC7, 0x02 } };
constexpr QovGuid kClassWaveImporter
    = { 0x3A7E51C0, 0x6B1D, 0x4C2E, { 0x9F, 0x41, 0x20, 0x8D, 0x5B, 0x11, 0xC7, 0x03 } };
constexpr QovGuid kClassStoredSoundImporter
    = { 0x3A7E51C0, 0x6B1D, 0x4C2E, { 0x9F, 0x41, 0x20, 0x8D, 0x5B, 0x11, 0xC7, 0x04 } };
} // namespace

// A class of its own, so that a plug-in's viewer class is no duplicate of it.
const QovGuid kClassPlatformViewer
    = { 0x3A7E51C0, 0x6B1D, 0x4C2E, { 0x9F, 0x41, 0x20, 0x8D, 0x5B, 0x11, 0xC7, 0x20 } };

namespace {

// The viewer's answer to slot 5.
constexpr QovGuid kClassRegistrationList
    = { 0x3A7E51C0, 0x6B1D, 0x4C2E, { 0x9F, 0x41, 0x20, 0x8D, 0x5B, 0x11, 0xC7, 0x10 } };
// The reader's media holder: a class and an interface only this library serves.
constexpr QovGuid kClassMediaHolder
    = { 0x3A7E51C0, 0x6B1D, 0x4C2E, { 0x9F, 0x41, 0x20, 0x8D, 0x5B, 0x11, 0xC7, 0x11 } };
constexpr QovGuid kIMediaHolder
    = { 0x3A7E51C0, 0x6B1D, 0x4C2E, { 0x9F, 0x41, 0x20, 0x8D, 0x5B, 0x11, 0xC7, 0x12 } };

// Maps each importer class id to its format number, which importer_register uses to find the
// class's row in the format table.
struct ImporterClass {
    const QovGuid* id;
    MediaFormat format;
};
const ImporterClass kImporterClasses[] = {
    { &kClassPngImporter, kFormatPng },
    { &kClassBmpImporter, kFormatBmp },
    { &kClassWaveImporter, kFormatWave },
    { &kClassStoredSoundImporter, kFormatV3Snd },
};

// Every interface object carries its owning instance. The instance structs below begin with that
// header, so the owner can be cast to them.
QovInstanceHeader* owner_of(void* self) { return static_cast<QovInterfaceObject*>(self)->owner; }

// For classes whose instances are only the header and need no setup or teardown.
QovResult QOV_CALL no_init(QovInstanceHeader*) { return QOV_OK; }
void QOV_CALL no_free(QovInstanceHeader*) { }

// ---- the registration list: the entries found when it was made, walked by Next

struct RegistrationListInstance {
    QovInstanceHeader header;
    // Heap-held, made by qov_instance_part_init and released by the matching part free listed in
    // kClasses.
    std::vector<IQovDict*>* entries;
    // Index of the next entry Next hands out.
    size_t at;
};

QovResult QOV_CALL list_init(QovInstanceHeader* header)
{
    reinterpret_cast<RegistrationListInstance*>(header)->at = 0;
    return qov_instance_part_init<RegistrationListInstance, &RegistrationListInstance::entries>(
        header);
}

RegistrationListInstance* list_of(IQovRegistrationList* self)
{
    return reinterpret_cast<RegistrationListInstance*>(owner_of(self));
}

QovResult QOV_CALL list_reset(IQovRegistrationList* self)
{
    list_of(self)->at = 0;
    return QOV_OK;
}

QovResult QOV_CALL list_next(IQovRegistrationList* self, IQovDict** entry)
{
    if (!entry)
        return QOV_E_INVALID_ARGUMENT;
    *entry = nullptr;
    RegistrationListInstance* list = list_of(self);
    // Entries come out in the order the registry enumerated them. Past the end, Next gives
    // QOV_E_NOT_FOUND with entry null until Reset sets the cursor back to 0.
    if (list->at >= list->entries->size())
        return QOV_E_NOT_FOUND;
    *entry = (*list->entries)[list->at++];
    return QOV_OK;
}

const IQovRegistrationListVtbl kListVtbl = {
    qov_slot_query<IQovRegistrationList>,
    qov_slot_add_ref<IQovRegistrationList>,
    qov_slot_release<IQovRegistrationList>,
    list_reset,
    list_next,
};

// ---- the viewer service

QovResult QOV_CALL viewer_start(IQovViewerService*) { return QOV_OK; }
QovResult QOV_CALL viewer_stop(IQovViewerService*) { return QOV_OK; }
QovResult QOV_CALL viewer_reserved(IQovViewerService*) { return QOV_E_NOT_IMPLEMENTED; }

struct EntryWalk {
    const QovGuid* iid;
    std::vector<IQovDict*>* entries;
};

// Keeps only entries registered for the requested interface. Entries with no interface id are
// skipped, and returning QOV_OK lets the walk go on.
QovResult QOV_CALL collect_entry(IQovDict* entry, const QovGuid*, const QovGuid* iid, void* user)
{
    auto* walk = static_cast<EntryWalk*>(user);
    if (iid && qov_guid_equal(iid, walk->iid))
        walk->entries->push_back(entry);
    return QOV_OK;
}

// The two integer arguments are not used. Every registry entry whose interface id matches iid goes
// into a fresh list, in enumeration order.
QovResult QOV_CALL viewer_registrations(
    IQovViewerService* self, int32_t, const QovGuid* iid, int32_t, IQovRegistrationList** out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    if (!iid)
        return QOV_E_INVALID_ARGUMENT;
    // The session comes from the owner's callback; without a session or its registry no list can
    // be made.
    QovSession* session = qov_session_of_callback(owner_of(self)->callback);
    if (!session || !session->registry)
        return QOV_E_WRONG_STATE;
    void* made = nullptr;
    if (QovResult failed
        = qov_create_instance(session, &kClassRegistrationList, &QOV_IID_REGISTRATION_LIST, &made))
        return failed;
    auto* list = static_cast<IQovRegistrationList*>(made);
    EntryWalk walk { iid, list_of(list)->entries };
    QovResult r = QOV_OK;
    // push_back in collect_entry can throw; the allocation failure is turned into
    // QOV_E_OUT_OF_MEMORY.
    try {
        r = session->registry->vtbl->EnumEntries(session->registry, collect_entry, &walk);
    } catch (const std::bad_alloc&) {
        r = QOV_E_OUT_OF_MEMORY;
    }
    if (r != QOV_OK) {
        // On failure the half-filled list is released and out stays null.
        list->vtbl->Release(list);
        return r;
    }
    *out = list;
    return QOV_OK;
}

// Slots 8 and 17, after the holders they make and read.
QovResult QOV_CALL viewer_media_for_file(
    IQovViewerService* self, const char* native, IQovUnknown** out);
QovResult QOV_CALL viewer_asset_from_media(
    IQovViewerService* self, IQovUnknown* media, char* type, int32_t size, IQovAsset** out);

// Slot positions are fixed by the interface: 5 lists registrations, 8 imports a file and 17 makes
// an asset. Every other method slot answers QOV_E_NOT_IMPLEMENTED.
const IQovViewerServiceVtbl kViewerVtbl = {
    qov_slot_query<IQovViewerService>,
    qov_slot_add_ref<IQovViewerService>,
    qov_slot_release<IQovViewerService>,
    viewer_start,
    viewer_stop,
    viewer_registrations,
    viewer_reserved,
    viewer_reserved,
    viewer_media_for_file,
    viewer_reserved,
    viewer_reserved,
    viewer_reserved,
    viewer_reserved,
    viewer_reserved,
    viewer_reserved,
    viewer_reserved,
    viewer_reserved,
    viewer_asset_from_media,
};

// ---- the importers' registrations

QovResult put_text(IQovDict* entry, const char* key, const char* text)
{
    // The stored length includes the terminating zero.
    return entry->vtbl->Put(entry, QOV_TYPE_TEXT, text, uint32_t(std::strlen(text) + 1), key);
}

// Runs on the instance of one importer class, whose class id picks the row. The table is indexed
// by format - 1, so kFormatWave (3) reads kImporters[2], the WAVE row with extensions wav;wave.
QovResult QOV_CALL importer_register(IQovRegister* self, IQovRegistry* registry, IQovDict* library)
{
    const QovGuid* class_id = owner_of(self)->class_id;
    for (const ImporterClass& klass : kImporterClasses) {
        // A class id that is null or names none of the four importers falls out of the loop with
        // QOV_E_CLASS_NOT_AVAILABLE.
        if (!class_id || !qov_guid_equal(class_id, klass.id))
            continue;
        const ImporterRow& row = media_importers()[size_t(klass.format - 1)];
        IQovDict* entry = nullptr;
        if (QovResult failed
            = registry->vtbl->AddEntry(registry, library, klass.id, &QOV_IID_IMPORTER, &entry))
            return failed;
        // FileExts is written before Format; if it fails, the entry is left without a format name.
        if (QovResult failed = put_text(entry, "FileExts", row.file_exts))
            return failed;
        return put_text(entry, "Format", row.format);
    }
    return QOV_E_CLASS_NOT_AVAILABLE;
}

const IQovRegisterVtbl kRegisterVtbl = {
    qov_slot_query<IQovRegister>,
    qov_slot_add_ref<IQovRegister>,
    qov_slot_release<IQovRegister>,
    importer_register,
};

// ---- the media holder: what the reader made, kept for the viewer's asset

// Assets share the media (assets.h).
struct HolderInstance {
    QovInstanceHeader header;
    std::shared_ptr<MediaHolder>* holder;
};

QovResult QOV_CALL holder_init(QovInstanceHeader* header)
{
    auto* self = reinterpret_cast<HolderInstance*>(header);
    self->holder = nullptr;
    try {
        // The instance owns a heap shared_ptr that itself owns an empty MediaHolder, released by
        // the part free listed in kClasses. Assets copy the shared_ptr, not this pointer.
        self->holder = new std::shared_ptr<MediaHolder>(std::make_shared<MediaHolder>());
    } catch (const std::bad_alloc&) {
        return QOV_E_OUT_OF_MEMORY;
    }
    return QOV_OK;
}

const IQovUnknownVtbl kHolderVtbl = {
    qov_slot_query<IQovUnknown>,
    qov_slot_add_ref<IQovUnknown>,
    qov_slot_release<IQovUnknown>,
};

// The media inside one of this library's holders; null for anything else. A plug-in
// answering the same id is not trusted with it.
std::shared_ptr<MediaHolder>* holder_slot(IQovUnknown* object)
{
    if (!object)
        return nullptr;
    void* found = nullptr;
    if (qov_any_query_interface(object, &kIMediaHolder, &found) != QOV_OK || !found)
        return nullptr;
    auto* holder = static_cast<IQovUnknown*>(found);
    // Only an object whose interface uses this library's own kHolderVtbl is opened; any other
    // object answering kIMediaHolder yields null. The interface the query returned is released
    // before returning.
    std::shared_ptr<MediaHolder>* inside = holder->vtbl == &kHolderVtbl
        ? reinterpret_cast<HolderInstance*>(owner_of(holder))->holder
        : nullptr;
    qov_any_release(holder);
    return inside;
}

// ---- the importer class as reader

QovSession* session_of(void* self) { return qov_session_of_callback(owner_of(self)->callback); }

QovResult QOV_CALL reader_new_holder(IQovMediaReader* self, IQovUnknown** out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    QovSession* session = session_of(self);
    if (!session)
        return QOV_E_WRONG_STATE;
    void* made = nullptr;
    // The new holder starts empty; reader_read_stream fills it.
    if (QovResult failed = qov_create_instance(session, &kClassMediaHolder, &kIMediaHolder, &made))
        return failed;
    *out = static_cast<IQovUnknown*>(made);
    return QOV_OK;
}

QovResult QOV_CALL reader_reserved(IQovMediaReader*) { return QOV_E_NOT_IMPLEMENTED; }

// The stream's bytes from its start, or from where a caller that holds it open left it (a
// sequential stream cannot go back); such a stream stays open.
QovResult read_whole(IQovStream* stream, std::vector<uint8_t>& bytes)
{
    // Mode 1 is the only mode access_open accepts. QOV_E_STREAM_OPEN means a caller already holds
    // the stream open: reading then starts at its current position, and the stream is left open
    // afterwards.
    QovResult r = stream->vtbl->Open(stream, 0, 1);
    bool was_open = r == QOV_E_STREAM_OPEN;
    if (r != QOV_OK && !was_open)
        return r;
    int32_t end = 0, at = 0;
    r = stream->vtbl->GetEnd(stream, &end);
    if (r == QOV_OK)
        r = stream->vtbl->GetPosition(stream, &at);
    // The byte count is end minus position, so end 100 at position 20 reads 80 bytes. A negative
    // position, or an end before it, counts as unreadable media.
    if (r == QOV_OK && (at < 0 || end < at))
        r = kQovImportFailed;
    if (r == QOV_OK) {
        try {
            bytes.assign(size_t(end - at), 0);
        } catch (const std::bad_alloc&) {
            r = QOV_E_OUT_OF_MEMORY;
        }
    }
    int32_t got = 0;
    if (r == QOV_OK && end > at)
        r = stream->vtbl->Read(stream, bytes.data(), end - at, &got);
    // A short read fails the import rather than decoding truncated bytes.
    if (r == QOV_OK && got != end - at)
        r = kQovImportFailed;
    // Closed only when this call opened it, on success and failure alike.
    if (!was_open)
        stream->vtbl->Close(stream);
    return r;
}

QovResult QOV_CALL reader_read_stream(
    IQovMediaReader*, IQovUnknown* holder, IQovStream* stream, const QovFormatRequest* request)
{
    std::shared_ptr<MediaHolder>* slot = holder_slot(holder);
    if (!slot || !stream || !request)
        return QOV_E_INVALID_ARGUMENT;
    // Emptied in place, unless an asset shares what it holds: that keeps its media.
    if (slot->use_count() == 1) {
        **slot = MediaHolder {};
    } else {
        // After viewer_asset_from_media the count is 2, so the asset keeps the old MediaHolder.
        // Because the holder is emptied before reading, a failed read below leaves it empty.
        try {
            *slot = std::make_shared<MediaHolder>();
        } catch (const std::bad_alloc&) {
            return QOV_E_OUT_OF_MEMORY;
        }
    }
    MediaHolder* into = slot->get();
    std::vector<uint8_t> bytes;
    if (QovResult failed = read_whole(stream, bytes))
        return failed;
    // Format 0 in the request asks for detection from the bytes' signature. Any other number is
    // imported as given, and one outside the table fails.
    auto format = MediaFormat(request->format);
    if (format == kFormatNone)
        format = media_identify(bytes.data(), bytes.size());
    return media_import(format, bytes.data(), bytes.size(), *into);
}

const IQovMediaReaderVtbl kReaderVtbl = {
    qov_slot_query<IQovMediaReader>,
    qov_slot_add_ref<IQovMediaReader>,
    qov_slot_release<IQovMediaReader>,
    reader_new_holder,
    reader_reserved,
    reader_reserved,
    reader_read_stream,
};

// ---- the importer class as format table

QovResult QOV_CALL table_complete(IQovFormatTable*, const char* name, QovFormatRequest* request)
{
    if (!name || !request)
        return QOV_E_INVALID_ARGUMENT;
    // Case-sensitive lookup of the stored name; an unknown name is an import failure, not an
    // invalid argument.
    MediaFormat format = media_format_number(name);
    if (format == kFormatNone)
        return kQovImportFailed;
    request->format = format;
    return QOV_OK;
}

QovResult QOV_CALL table_name(IQovFormatTable*, int16_t number, char* name, int32_t size)
{
    if (!name || size <= 0)
        return QOV_E_INVALID_ARGUMENT;
    // Emptied first so a failed lookup leaves an empty string.
    name[0] = 0;
    const char* known = media_format_name(number);
    if (!known)
        return kQovImportFailed;
    // Truncated to size - 1 characters plus the zero, so size 8 turns kQovCfFormat_PNG into
    // kQovCfF.
    size_t length = std::min(std::strlen(known), size_t(size) - 1);
    std::memcpy(name, known, length);
    name[length] = 0;
    return QOV_OK;
}

QovResult QOV_CALL table_reserved(IQovFormatTable*) { return QOV_E_NOT_IMPLEMENTED; }

// The source is a stream (the file-access object's data source is one): its first bytes are
// enough for every signature.
constexpr size_t kSignatureBytes = 64;
// The name and the two integer arguments are not used; only the source's first bytes decide.
QovResult QOV_CALL table_identify(
    IQovFormatTable*, const char*, IQovUnknown* source, int32_t, int32_t, int16_t* format)
{
    if (!format)
        return QOV_E_INVALID_ARGUMENT;
    *format = kFormatNone;
    if (!source)
        return QOV_E_INVALID_ARGUMENT;
    void* found = nullptr;
    if (QovResult failed = qov_any_query_interface(source, &QOV_IID_STREAM, &found))
        return failed;
    auto* stream = static_cast<IQovStream*>(found);
    uint8_t head[kSignatureBytes] = {};
    int32_t got = 0;
    // Opened and closed like read_whole, so a stream the caller already holds open stays open.
    QovResult r = stream->vtbl->Open(stream, 0, 1);
    bool was_open = r == QOV_E_STREAM_OPEN;
    if (r == QOV_OK || was_open)
        r = stream->vtbl->PeekRead(stream, head, int32_t(sizeof head), &got);
    if (!was_open)
        stream->vtbl->Close(stream);
    stream->vtbl->Release(stream);
    // End of file is accepted: a source shorter than 64 bytes is still sniffed from what was got,
    // and a negative count is treated as none.
    if (r != QOV_OK && r != QOV_E_END_OF_FILE)
        return r;
    MediaFormat known = media_identify(head, size_t(std::max(got, 0)));
    if (known == kFormatNone)
        return kQovImportFailed;
    *format = known;
    return QOV_OK;
}

const IQovFormatTableVtbl kFormatTableVtbl = {
    qov_slot_query<IQovFormatTable>,
    qov_slot_add_ref<IQovFormatTable>,
    qov_slot_release<IQovFormatTable>,
    table_complete,
    table_name,
    table_reserved,
    table_reserved,
    table_identify,
};

// ---- the file access: a native file opened for reading, handed out as memory streams

struct FileAccessInstance {
    QovInstanceHeader header;
    std::string* native; // null until opened
};

QovResult QOV_CALL access_init(QovInstanceHeader* header)
{
    reinterpret_cast<FileAccessInstance*>(header)->native = nullptr;
    return QOV_OK;
}

FileAccessInstance* access_of(IQovFileAccess* self)
{
    return reinterpret_cast<FileAccessInstance*>(owner_of(self));
}

QovResult QOV_CALL access_reserved(IQovFileAccess*) { return QOV_E_NOT_IMPLEMENTED; }

// Reading is all the media code asks for; the file must open now, not at the first read.
QovResult QOV_CALL access_open(IQovFileAccess* self, const char* native, int32_t access)
{
    if (!native || !*native)
        return QOV_E_INVALID_ARGUMENT;
    // Only mode 1 is served. A second open on the same instance is refused while a path is stored.
    if (access != 1)
        return QOV_E_BAD_MODE;
    FileAccessInstance* file = access_of(self);
    if (file->native)
        return QOV_E_STREAM_OPEN;
    // The file is opened and closed at once only to prove it can be read now. Streams later reopen
    // it by the stored path and read it afresh.
    plat::FileHandle probe = plat::create_file(
        native, plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING, 0);
    if (!probe)
        return QOV_E_NOT_FOUND;
    plat::close_handle(probe);
    file->native = new (std::nothrow) std::string(native);
    return file->native ? QOV_OK : QOV_E_OUT_OF_MEMORY;
}

// The whole file in a new movable block (none for an empty file).
QovResult read_native(const std::string& native, MemHandle& block, int64_t& size)
{
    block = {};
    plat::FileHandle handle = plat::create_file(
        native, plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING, 0);
    if (!handle)
        return QOV_E_NOT_FOUND;
    size = plat::get_file_size(handle);
    // A negative size is a read error. Anything above INT32_MAX cannot fit the 32-bit sizes passed
    // to the memory stream and is reported as out of memory.
    QovResult r = size < 0 ? QOV_E_READ_WRITE : size > INT32_MAX ? QOV_E_OUT_OF_MEMORY : QOV_OK;
    // An empty file gets no block and size 0, so callers must accept a null block on success.
    if (r == QOV_OK && size > 0) {
        block = mem_alloc(size_t(size), kMemMovableZero);
        if (!block)
            r = QOV_E_OUT_OF_MEMORY;
    }
    if (r == QOV_OK && size > 0) {
        uint32_t got = 0;
        void* at = mem_lock(block);
        if (!plat::read_file(handle, at, uint32_t(size), &got) || got != uint32_t(size))
            r = QOV_E_READ_WRITE;
        mem_unlock(block);
    }
    plat::close_handle(handle);
    // On any failure the block is freed and cleared, so callers only have a block to free after
    // success.
    if (r != QOV_OK && block) {
        mem_free(block);
        block = {};
    }
    return r;
}

// The whole file in a readable memory stream of this session. The buffer size is only a hint
// for streams that read as they go; this one holds the bytes.
QovResult file_stream(IQovFileAccess* self, IQovStream** out)
{
    *out = nullptr;
    FileAccessInstance* file = access_of(self);
    if (!file->native)
        return QOV_E_WRONG_STATE;
    QovSession* session = session_of(self);
    if (!session)
        return QOV_E_WRONG_STATE;
    MemHandle block {};
    int64_t size = 0;
    QovResult r = read_native(*file->native, block, size);
    void* made = nullptr;
    if (r == QOV_OK)
        r = qov_create_instance(
            session, &qov_builtin::kClassMemoryStream, &qov_builtin::kIMemoryStream, &made);
    if (r != QOV_OK) {
        if (block)
            mem_free(block);
        return r;
    }
    auto* buffer = static_cast<IQovMemoryStream*>(made);
    // On failure the block is freed here; after success this function no longer frees it. 1024 is
    // only the buffer hint.
    r = buffer->vtbl->SetBuffer(buffer, int32_t(size), 0, block.id, int32_t(size), 1024);
    if (r != QOV_OK && block)
        mem_free(block);
    void* stream = nullptr;
    if (r == QOV_OK)
        r = buffer->vtbl->QueryInterface(buffer, &qov_builtin::kIStream, &stream);
    // The memory-stream interface is released once the plain stream interface has been queried,
    // and the caller receives only the latter.
    buffer->vtbl->Release(buffer);
    if (r == QOV_OK)
        *out = static_cast<IQovStream*>(stream);
    return r;
}

QovResult QOV_CALL access_data_source(IQovFileAccess* self, QovDataSourceFn callback, void* user)
{
    if (!callback)
        return QOV_E_INVALID_ARGUMENT;
    IQovStream* stream = nullptr;
    if (QovResult failed = file_stream(self, &stream))
        return failed;
    // The callback sees the stream as IQovUnknown, and it is released as soon as the callback
    // returns.
    QovResult r = callback(reinterpret_cast<IQovUnknown*>(stream), user);
    stream->vtbl->Release(stream);
    return r;
}

QovResult QOV_CALL access_new_stream(IQovFileAccess* self, int32_t buffer, IQovStream** out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    // The buffer size must be positive but is otherwise unused, since each stream holds the whole
    // file.
    if (buffer <= 0)
        return QOV_E_INVALID_ARGUMENT;
    return file_stream(self, out);
}

// The sixteen methods in the nested group are all reserved.
const IQovFileAccessVtbl kFileAccessVtbl = {
    qov_slot_query<IQovFileAccess>,
    qov_slot_add_ref<IQovFileAccess>,
    qov_slot_release<IQovFileAccess>,
    access_reserved,
    access_reserved,
    access_reserved,
    access_open,
    { access_reserved, access_reserved, access_reserved, access_reserved, access_reserved,
        access_reserved, access_reserved, access_reserved, access_reserved, access_reserved,
        access_reserved, access_reserved, access_reserved, access_reserved, access_reserved,
        access_reserved },
    access_data_source,
    access_new_stream,
};

// ---- the viewer's media objects and assets

// A media object for the file: a holder with what the importer that knows its bytes read.
QovResult QOV_CALL viewer_media_for_file(
    IQovViewerService* self, const char* native, IQovUnknown** out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    if (!native || !*native)
        return QOV_E_INVALID_ARGUMENT;
    QovSession* session = session_of(self);
    if (!session)
        return QOV_E_WRONG_STATE;
    MemHandle block {};
    int64_t size = 0;
    // The file is read whole into memory first; the holder is only made once that has succeeded.
    if (QovResult failed = read_native(native, block, size))
        return failed;
    void* made = nullptr;
    QovResult r = qov_create_instance(session, &kClassMediaHolder, &kIMediaHolder, &made);
    auto* holder = static_cast<IQovUnknown*>(made);
    if (r == QOV_OK) {
        // An empty file has no block, so null bytes and size 0 reach media_identify, which gives
        // kFormatNone, and the import then fails.
        const auto* bytes = block ? static_cast<const uint8_t*>(mem_lock(block)) : nullptr;
        // The holder was just made from this library's holder class, so its slot is reached
        // through holder_slot.
        MediaHolder& into = **holder_slot(holder);
        r = media_import(media_identify(bytes, size_t(size)), bytes, size_t(size), into);
        if (block)
            mem_unlock(block);
    }
    // The file bytes are freed in every case; the holder keeps only the decoded media.
    if (block)
        mem_free(block);
    if (r != QOV_OK) {
        if (holder)
            qov_any_release(holder);
        return r;
    }
    *out = holder;
    return QOV_OK;
}

QovResult QOV_CALL viewer_asset_from_media(
    IQovViewerService* self, IQovUnknown* media, char* type, int32_t size, IQovAsset** out)
{
    // type is emptied before any argument check, so a caller's buffer reads empty on every
    // failure.
    if (type && size > 0)
        type[0] = 0;
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    std::shared_ptr<MediaHolder>* slot = holder_slot(media);
    if (!slot)
        return QOV_E_INVALID_ARGUMENT;
    // The asset gets its own copy of the shared_ptr, so it keeps this media even after the holder
    // is refilled or released.
    return media_asset_new(session_of(self), *slot, type, size, out);
}

// ---- the table

const QovBuiltinClass kClasses[] = {
    { &kClassPlatformViewer, int32_t(sizeof(QovInstanceHeader)), no_init, no_free },
    { &kClassRegistrationList, int32_t(sizeof(RegistrationListInstance)), list_init,
        qov_instance_part_free<RegistrationListInstance, &RegistrationListInstance::entries> },
    { &kClassPngImporter, int32_t(sizeof(QovInstanceHeader)), no_init, no_free },
    { &kClassBmpImporter, int32_t(sizeof(QovInstanceHeader)), no_init, no_free },
    { &kClassWaveImporter, int32_t(sizeof(QovInstanceHeader)), no_init, no_free },
    { &kClassStoredSoundImporter, int32_t(sizeof(QovInstanceHeader)), no_init, no_free },
    { &QOV_CLSID_IMPORTER, int32_t(sizeof(QovInstanceHeader)), no_init, no_free },
    { &kClassMediaHolder, int32_t(sizeof(HolderInstance)), holder_init,
        qov_instance_part_free<HolderInstance, &HolderInstance::holder> },
    { &QOV_CLSID_FILE_ACCESS, int32_t(sizeof(FileAccessInstance)), access_init,
        qov_instance_part_free<FileAccessInstance, &FileAccessInstance::native> },
    { &kClassMediaAsset, int32_t(sizeof(MediaAssetInstance)), media_asset_init,
        qov_instance_part_free<MediaAssetInstance, &MediaAssetInstance::media> },
    { &kClassMediaSprite, int32_t(sizeof(MediaSpriteInstance)), media_asset_init,
        qov_instance_part_free<MediaSpriteInstance, &MediaSpriteInstance::media> },
};

// Each row's leading number lines up with a class's position in kClasses. 0 is the viewer, 2 to 5
// the importer classes, 6 the generic importer class serving reader and format table, 7 the
// holder, 8 file access, and 9 and 10 the asset and sprite.
const QovBuiltinInterfaceRow kInterfaces[] = {
    { 0, &QOV_IID_VIEWER_SERVICE, qov_table_part<kViewerVtbl> },
    { 1, &QOV_IID_REGISTRATION_LIST, qov_table_part<kListVtbl> },
    { 2, &QOV_IID_REGISTER, qov_table_part<kRegisterVtbl> },
    { 2, &QOV_IID_IMPORTER, nullptr }, // nobody calls an importer directly
    { 3, &QOV_IID_REGISTER, qov_table_part<kRegisterVtbl> },
    { 3, &QOV_IID_IMPORTER, nullptr },
    { 4, &QOV_IID_REGISTER, qov_table_part<kRegisterVtbl> },
    { 4, &QOV_IID_IMPORTER, nullptr },
    { 5, &QOV_IID_REGISTER, qov_table_part<kRegisterVtbl> },
    { 5, &QOV_IID_IMPORTER, nullptr },
    { 6, &QOV_IID_MEDIA_READER, qov_table_part<kReaderVtbl> },
    { 6, &QOV_IID_FORMAT_TABLE, qov_table_part<kFormatTableVtbl> },
    { 7, &kIMediaHolder, qov_table_part<kHolderVtbl> },
    { 8, &QOV_IID_FILE_ACCESS, qov_table_part<kFileAccessVtbl> },
    { 9, &QOV_IID_ASSET, media_asset_interface },
    { 10, &kIMediaSprite, media_sprite_interface },
};

const QovBuiltinTable kTable { kClasses, kInterfaces };

// ---- the entry points

QovResult QOV_CALL media_get_interface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    return qov_builtin_table_interface(kTable, instance, class_id, iid, out);
}

QovResult QOV_CALL media_get_class_form(
    const QovGuid* class_id, int32_t* size, QovInitFn* init, QovFreeFn* free_fn)
{
    return qov_builtin_table_class_form(kTable, class_id, size, init, free_fn);
}

QovResult QOV_CALL media_can_unload_now()
{
    // Unloading is refused while any built-in object is alive.
    return qov_builtin_live_objects() > 0 ? QOV_E_BUSY : QOV_OK;
}

QovResult QOV_CALL media_get_class_info(IQovAllocator* allocator, QovClassInfo** out)
{
    return qov_builtin_table_class_info(kTable, allocator, out);
}

} // namespace

const QovBuiltinTable& media_class_table() { return kTable; }

// A raw pointer to the media of one of this library's holders, or null for any other object; the
// holder owns it.
MediaHolder* media_holder_of(IQovUnknown* object)
{
    std::shared_ptr<MediaHolder>* slot = holder_slot(object);
    return slot ? slot->get() : nullptr;
}

QovResult media_classes_register(QovSession* session)
{
    // These four table-backed entry points and the shared built-in get-class-object are registered
    // with the session as one bundle.
    QovEntryPoints entry { qov_builtin_get_class_object, media_get_interface, media_get_class_form,
        media_can_unload_now, media_get_class_info };
    return qov_register_builtin(session, &entry);
}

} // namespace media_classes
