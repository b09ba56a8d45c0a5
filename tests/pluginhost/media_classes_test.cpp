// The platform's media classes as a class library beside the runtime's own: the viewer
// service they offer is the one the system starts when no plug-in offers one, it lists the
// importers' registrations, and the media elements find formats by extension through it.
#include "runtime/base/mem.h"
#include "runtime/base/symdict.h"
#include "runtime/pkernel/abi/qov_file_access.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/plugins/host/graphics.h"
#include "runtime/plugins/host/values.h"
#include "runtime/plugins/host/viewer.h"
#include "runtime/plugins/media/classes/assets.h"
#include "runtime/plugins/media/classes/importers.h"
#include "runtime/plugins/media/classes/library.h"
#include "runtime/plugins/media/media_element.h"
#include "tests/pluginhost/media_images.h"
#include "tests/pluginhost/memory_dc.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using mediatest::Bytes;

// Each test gets a built-in session, the runtime pointed at that session's registry, the viewer
// service started and the symbol dictionary created. TearDown undoes these in reverse order and
// then requires the built-in live-object count to be zero. Every instance a test creates must
// therefore be released before the test returns, including holders, streams, assets and sprites.
class MediaClassesTest : public ::testing::Test {
protected:
    // Filled by SetUp. TearDown closes it only when it is non-null, so a failed open does not lead
    // to closing a null session.
    QovSession* session = nullptr;

    // Creates class_id and asks for iid in one call. A failed create is recorded as a non-fatal
    // failure, and the pointer is returned as the call left it, starting from null. Callers check
    // the result themselves, usually with ASSERT_NE or ASSERT_TRUE.
    template <typename T> T* make(const QovGuid* class_id, const QovGuid* iid)
    {
        void* out = nullptr;
        EXPECT_EQ(qov_create_instance(session, class_id, iid, &out), QOV_OK);
        return static_cast<T*>(out);
    }
    // A readable memory stream over a copy of the bytes.
    IQovStream* stream_of(const Bytes& bytes)
    {
        // The stream is made through its memory-stream interface so that SetBuffer can be given
        // the bytes. The plain stream interface is fetched afterwards.
        auto* buffer = make<IQovMemoryStream>(
            &qov_builtin::kClassMemoryStream, &qov_builtin::kIMemoryStream);
        if (!buffer)
            return nullptr;
        // An empty vector gets block 0 and no allocation, because there is nothing to copy; length
        // is then 0 too. The "empty stream" and "nothing" rows take this path.
        int32_t length = int32_t(bytes.size());
        uint32_t block = length > 0 ? mem_alloc_copy(bytes.data(), bytes.size()).id : 0;
        // A failed SetBuffer is recorded, but the stream is still handed back, so later reads in
        // that test fail visibly instead of crashing here.
        EXPECT_EQ(buffer->vtbl->SetBuffer(buffer, length, 0, block, length, 1024), QOV_OK);
        void* out = nullptr;
        // QueryInterface hands out its own reference, which is why the memory-stream reference can
        // be dropped just below. The caller is left holding exactly the one reference it later
        // releases.
        EXPECT_EQ(buffer->vtbl->QueryInterface(buffer, &qov_builtin::kIStream, &out), QOV_OK);
        buffer->vtbl->Release(buffer);
        return static_cast<IQovStream*>(out);
    }

    // Order matters. The runtime must know the session's registry before the viewer starts. Asset
    // property names are interned symbols (see prop_of and SetProp), so the dictionary must exist
    // before any asset is asked for a property.
    void SetUp() override
    {
        pluginhost::open_builtin_session(&session, true);
        // open_builtin_session reports its failures as gtest assertions, so a fatal one is caught
        // here and the rest of SetUp is skipped.
        if (HasFatalFailure())
            return;
        qov_runtime_set(session, session->registry);
        ASSERT_EQ(qov_viewer_start(), QOV_OK);
        ASSERT_EQ(symdict_create(), 0); // the assets' property names
    }
    // The steps run in the reverse order of SetUp. The live-object check comes after the session
    // is closed, so objects the session itself held are counted as freed by then.
    void TearDown() override
    {
        symdict_release();
        qov_viewer_stop();
        qov_runtime_set(nullptr, nullptr);
        if (session)
            qov_session_close(session);
        EXPECT_EQ(qov_builtin_live_objects(), 0);
    }
};

std::string text_of(IQovDict* entry, const char* key)
{
    // 256 characters plus the terminator. A longer value would be cut by Get, not overrun.
    char text[257] = {};
    // A missing key or any failed Get gives "(none)". A present but empty value gives "", which is
    // how the V3Snd registration below ends in a bare trailing space.
    if (entry->vtbl->Get(entry, QOV_TYPE_TEXT, text, sizeof text, key) != QOV_OK)
        return "(none)";
    return text;
}

TEST_F(MediaClassesTest, TheViewerListsTheImportersRegistrations)
{
    IQovViewerService* viewer = qov_viewer();
    ASSERT_NE(viewer, nullptr);
    IQovRegistrationList* list = nullptr;
    // Asks the viewer for every registration of the importer interface. The list is walked twice
    // so that the second pass shows Reset rewinds it to the start.
    ASSERT_EQ(viewer->vtbl->Registrations(viewer, 0, &QOV_IID_IMPORTER, 1, &list), QOV_OK);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> seen;
    for (int pass = 0; pass < 2; pass++) { // Reset walks them again
        ASSERT_EQ(list->vtbl->Reset(list), QOV_OK);
        seen.clear();
        IQovDict* entry = nullptr;
        // Next answers QOV_OK once per registration. At the end it sets entry to null and keeps
        // answering not-found; the two checks after the loop pin down both behaviours.
        while (list->vtbl->Next(list, &entry) == QOV_OK)
            seen.push_back(text_of(entry, "Format") + " " + text_of(entry, "FileExts"));
        EXPECT_EQ(entry, nullptr);
        EXPECT_EQ(list->vtbl->Next(list, &entry), QOV_E_NOT_FOUND);
    }
    // Sorted so that the comparison does not depend on the order in which Next hands out
    // registrations.
    std::sort(seen.begin(), seen.end());
    // Four importer registrations. The V3Snd one has an empty FileExts, which is why no extension
    // maps to it: "d.snd" gets no format in the next test.
    EXPECT_EQ(seen,
        (std::vector<std::string> { "kQovCfFormat_BMP bmp;dib", "kQovCfFormat_PNG png",
            "kQovCfFormat_V3Snd ", "kQovCfFormat_WAVE wav;wave" }));
    list->vtbl->Release(list);

    // An interface nobody registers gives an empty list; the slots nobody calls answer so.
    ASSERT_EQ(viewer->vtbl->Registrations(viewer, 0, &QOV_IID_VIEWER_SERVICE, 1, &list), QOV_OK);
    IQovDict* entry = nullptr;
    EXPECT_EQ(list->vtbl->Next(list, &entry), QOV_E_NOT_FOUND);
    list->vtbl->Release(list);
    // list still points at the list released just above. The null check therefore shows that a
    // refused call writes null to the out pointer rather than leaving it alone.
    EXPECT_EQ(viewer->vtbl->Registrations(viewer, 0, nullptr, 1, &list), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(list, nullptr);
    // The reserved vtable slots answer QOV_E_NOT_IMPLEMENTED instead of being empty.
    EXPECT_EQ(viewer->vtbl->Reserved6(viewer), QOV_E_NOT_IMPLEMENTED);
    EXPECT_EQ(viewer->vtbl->Reserved16(viewer), QOV_E_NOT_IMPLEMENTED);
}

TEST_F(MediaClassesTest, FormatsByExtensionComeFromTheRegistrations)
{
    // Each row is a path, the expected answer (0 when a format is found) and the expected text.
    // The lookup goes through the importers' FileExts registrations listed above.
    struct Row {
        const char* path;
        int answer;
        const char* format;
    } rows[] = {
        { "a.png", 0, "kQovCfFormat_PNG" },
        { "C:\\Media\\A.PNG", 0, "kQovCfFormat_PNG" },
        { "pictures/b.bmp", 0, "kQovCfFormat_BMP" },
        { "b.dib", 0, "kQovCfFormat_BMP" },
        { "c.wav", 0, "kQovCfFormat_WAVE" },
        { "c.Wave", 0, "kQovCfFormat_WAVE" },
        { "c.av", 0, "kQovCfFormat_WAVE" }, // "wav" claims it: the substring rule
        { "d.jpg", 8006, "" },
        { "d.snd", 8006, "" },
        { "no extension", 8006, "" },
        { "dot.in.folder/name", 8006, "" },
    };
    // The rows show that the lookup ignores case ("A.PNG", "c.Wave") and accepts both slash kinds.
    // "c.av" is claimed by the "wav" entry because the extension only has to appear inside a
    // registered one. A dot in a folder name ("dot.in.folder/name") does not count as an
    // extension.
    for (const Row& row : rows) {
        // Starts as "junk" so that rows without a match prove the function writes an empty string
        // on failure, and does not leave the buffer as it was.
        char out[64] = "junk";
        EXPECT_EQ(media_format_for_extension(row.path, out, sizeof out), row.answer) << row.path;
        EXPECT_STREQ(out, row.format) << row.path;
    }
    // The output is cut to its size.
    char small[6];
    EXPECT_EQ(media_format_for_extension("a.png", small, sizeof small), 0);
    EXPECT_STREQ(small, "kQovC");
}

TEST_F(MediaClassesTest, TheLibraryListsItsClassesAndServesOnlyWhatItLists)
{
    // The walk below is checked against this table's own class and interface vectors.
    const QovBuiltinTable& table = media_classes::media_class_table();
    int classes = 0, interfaces = 0;
    struct Counts {
        int* classes;
        int* interfaces;
    } counts { &classes, &interfaces };
    (void)qov_builtin_table_walk(
        table, nullptr,
        [](const QovGuid*, int32_t, int32_t size, QovInitFn, QovFreeFn, void* user) {
            // Every class's instance size must at least cover the common instance header that the
            // runtime places in front of each instance.
            EXPECT_GE(size, int32_t(sizeof(QovInstanceHeader)));
            (*static_cast<Counts*>(user)->classes)++;
            // Both callbacks answer 0 for every row. The counts must then equal the table's vector
            // sizes, so the walk reports as many rows as the table holds.
            return 0;
        },
        [](const QovGuid*, int32_t, const QovBuiltinInterfaceRow&, void* user) {
            (*static_cast<Counts*>(user)->interfaces)++;
            return 0;
        },
        &counts);
    EXPECT_EQ(classes, int(table.classes.size()));
    EXPECT_EQ(interfaces, int(table.interfaces.size()));
    // The viewer class itself is left to plug-ins; the platform's has a class of its own.
    void* made = nullptr;
    // The generic viewer-service class id is not served by this library, so a session create for
    // it fails with QOV_E_CLASS_NOT_AVAILABLE.
    EXPECT_EQ(
        qov_create_instance(session, &QOV_CLSID_VIEWER_SERVICE, &QOV_IID_VIEWER_SERVICE, &made),
        QOV_E_CLASS_NOT_AVAILABLE);
    // The platform viewer has a class id of its own. An instance made here is a separate object
    // from the running viewer that qov_viewer returns.
    ASSERT_EQ(qov_create_instance(
                  session, &media_classes::kClassPlatformViewer, &QOV_IID_VIEWER_SERVICE, &made),
        QOV_OK);
    auto* viewer = static_cast<IQovViewerService*>(made);
    EXPECT_NE(viewer, qov_viewer());
    void* other = nullptr;
    // The platform viewer does not answer the importer interface, and a refused QueryInterface
    // leaves the out pointer null.
    EXPECT_EQ(viewer->vtbl->QueryInterface(viewer, &QOV_IID_IMPORTER, &other), QOV_E_NO_INTERFACE);
    EXPECT_EQ(other, nullptr);
    viewer->vtbl->Release(viewer);
}

} // namespace

namespace {

// The request a caller fills before the format table completes it.
QovFormatRequest fresh_request() { return QovFormatRequest { 0, 0, 0, 1, -1, 2147483647 }; }

TEST_F(MediaClassesTest, TheImporterReadsStreamsIntoHoldersAsTheRequestAsks)
{
    // One class id gives both the reader and the format table interfaces. Each make call creates a
    // separate instance.
    auto* reader = make<IQovMediaReader>(&QOV_CLSID_IMPORTER, &QOV_IID_MEDIA_READER);
    auto* table = make<IQovFormatTable>(&QOV_CLSID_IMPORTER, &QOV_IID_FORMAT_TABLE);
    ASSERT_TRUE(reader && table);
    Bytes png = mediatest::png_filled(3, 2, 0xFF0000FFu);
    Bytes bmp = mediatest::bmp_of(2, 1, { 0x00FF00u, 0x0000FFu });
    Bytes pcm { 1, 0, 2, 0, 3, 0, 4, 0 };
    struct Row {
        const char* what;
        // A null format means the request names none. The reader then has to recognise the bytes,
        // which is why the stored sound, lacking a signature, fails when unnamed but is read when
        // named.
        const char* format; // null: the request names none
        Bytes bytes;
        QovResult answer;
        media_classes::MediaFormat made;
        int32_t width, channels;
    } rows[] = {
        { "png by name", "kQovCfFormat_PNG", png, QOV_OK, media_classes::kFormatPng, 3, 0 },
        { "bmp by its bytes", nullptr, bmp, QOV_OK, media_classes::kFormatBmp, 2, 0 },
        { "wave by name", "kQovCfFormat_WAVE", mediatest::wave_pcm(2, 16, 22050, pcm), QOV_OK,
            media_classes::kFormatWave, 0, 2 },
        { "stored sound by name", "kQovCfFormat_V3Snd", mediatest::stored_sound(8, 1, 6, 0, pcm),
            QOV_OK, media_classes::kFormatV3Snd, 0, 1 },
        { "png read as wave", "kQovCfFormat_WAVE", png, media_classes::kQovImportFailed,
            media_classes::kFormatNone, 0, 0 },
        { "cut png by its bytes", nullptr, Bytes(png.begin(), png.begin() + 40),
            media_classes::kQovImportFailed, media_classes::kFormatNone, 0, 0 },
        { "stored sound has no signature", nullptr, mediatest::stored_sound(8, 1, 6, 0, pcm),
            media_classes::kQovImportFailed, media_classes::kFormatNone, 0, 0 },
        { "empty stream", nullptr, Bytes {}, media_classes::kQovImportFailed,
            media_classes::kFormatNone, 0, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        IQovUnknown* holder = nullptr;
        // A fresh holder for each row, so that only the preset values below could leak between
        // reads.
        ASSERT_EQ(reader->vtbl->NewHolder(reader, &holder), QOV_OK);
        media_classes::MediaHolder* inside = media_classes::media_holder_of(holder);
        ASSERT_NE(inside, nullptr);
        // Whatever an earlier read left goes first.
        inside->format = media_classes::kFormatPng;
        inside->width = 99;
        QovFormatRequest request = fresh_request();
        if (row.format) {
            // CompleteRequest sets the request's format from the name. Without this call the
            // request keeps fresh_request's format 0, and detection goes by the bytes.
            ASSERT_EQ(table->vtbl->CompleteRequest(table, row.format, &request), QOV_OK);
        }
        IQovStream* stream = stream_of(row.bytes);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(reader->vtbl->ReadStream(reader, holder, stream, &request), row.answer);
        EXPECT_EQ(inside->format, row.made);
        EXPECT_EQ(inside->width, row.width);
        EXPECT_EQ(inside->channels, row.channels);
        // The stream was handed over unopened. ReadStream opened and closed it itself, on success
        // and on failure alike, so a second Close reports the stream as not open.
        EXPECT_EQ(stream->vtbl->Close(stream), QOV_E_STREAM_NOT_OPEN) << "closed again";
        stream->vtbl->Release(stream);
        // Holders come back as IQovUnknown, so they are released through qov_any_release and not
        // through a typed vtable.
        qov_any_release(holder);
    }

    // A stream the caller holds open is read on from where it stands and stays open.
    IQovUnknown* holder = nullptr;
    ASSERT_EQ(reader->vtbl->NewHolder(reader, &holder), QOV_OK);
    // Three junk bytes are placed in front of the PNG. The read can only succeed if ReadStream
    // starts where the caller's own Read of those three bytes left the stream.
    Bytes led = { 'x', 'y', 'z' };
    led.insert(led.end(), png.begin(), png.end());
    IQovStream* stream = stream_of(led);
    ASSERT_EQ(stream->vtbl->Open(stream, 0, 0), QOV_OK);
    uint8_t first[3];
    int32_t got = 0;
    ASSERT_EQ(stream->vtbl->Read(stream, first, 3, &got), QOV_OK);
    QovFormatRequest request = fresh_request();
    EXPECT_EQ(reader->vtbl->ReadStream(reader, holder, stream, &request), QOV_OK);
    // png_filled(3, 2, ...) is 3 wide and 2 high, so a height of 2 shows the whole picture was
    // read from position 3.
    EXPECT_EQ(media_classes::media_holder_of(holder)->height, 2);
    // Close succeeds here, unlike in the rows above, which shows that a stream opened by the
    // caller is left open by ReadStream.
    EXPECT_EQ(stream->vtbl->Close(stream), QOV_OK);

    // Only this library's holders are filled; the arguments must be there.
    EXPECT_EQ(media_classes::media_holder_of(reinterpret_cast<IQovUnknown*>(reader)), nullptr);
    EXPECT_EQ(
        reader->vtbl->ReadStream(reader, reinterpret_cast<IQovUnknown*>(table), stream, &request),
        QOV_E_INVALID_ARGUMENT);
    // A null stream, a null request or a null NewHolder out pointer each give
    // QOV_E_INVALID_ARGUMENT.
    EXPECT_EQ(reader->vtbl->ReadStream(reader, holder, nullptr, &request), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(reader->vtbl->ReadStream(reader, holder, stream, nullptr), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(reader->vtbl->NewHolder(reader, nullptr), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(reader->vtbl->Reserved4(reader), QOV_E_NOT_IMPLEMENTED);
    stream->vtbl->Release(stream);
    qov_any_release(holder);
    reader->vtbl->Release(reader);
    table->vtbl->Release(table);
}

TEST_F(MediaClassesTest, TheFormatTableCompletesNamesAndIdentifies)
{
    auto* table = make<IQovFormatTable>(&QOV_CLSID_IMPORTER, &QOV_IID_FORMAT_TABLE);
    ASSERT_NE(table, nullptr);
    // Every name both ways; the caller's words stay as given.
    for (int number = 1; number <= 4; number++) {
        char name[64] = "junk";
        ASSERT_EQ(table->vtbl->FormatName(table, int16_t(number), name, sizeof name), QOV_OK);
        QovFormatRequest request = fresh_request();
        ASSERT_EQ(table->vtbl->CompleteRequest(table, name, &request), QOV_OK) << name;
        EXPECT_EQ(request.format, number) << name;
        // The other request fields keep fresh_request's 1, -1 and 2147483647, so CompleteRequest
        // changes only format.
        EXPECT_EQ(request.word8, 1);
        EXPECT_EQ(request.word12, -1);
        EXPECT_EQ(request.word16, 2147483647);
    }
    QovFormatRequest request = fresh_request();
    // An unknown name fails and leaves format at its starting 0.
    EXPECT_EQ(table->vtbl->CompleteRequest(table, "kQovCfFormat_VOX", &request),
        media_classes::kQovImportFailed);
    EXPECT_EQ(request.format, 0);
    // Five bytes hold "kQov" and the terminator. Name 1 is cut, and FormatName still answers
    // QOV_OK.
    char name[5] = "junk";
    EXPECT_EQ(table->vtbl->FormatName(table, 1, name, sizeof name), QOV_OK);
    EXPECT_STREQ(name, "kQov") << "cut to its size";
    // Numbers outside 1 to 4 fail and empty the caller's buffer, even though it held "junk".
    for (int16_t unknown : { int16_t(0), int16_t(5), int16_t(-1) }) {
        char out[8] = "junk";
        EXPECT_EQ(table->vtbl->FormatName(table, unknown, out, sizeof out),
            media_classes::kQovImportFailed);
        EXPECT_STREQ(out, "");
    }

    struct Row {
        const char* what;
        Bytes bytes;
        QovResult answer;
        int16_t format;
    } rows[] = {
        { "png", mediatest::png_filled(1, 1, 0xFFFFFFFFu), QOV_OK, 1 },
        { "bmp", mediatest::bmp_of(1, 1, { 0u }), QOV_OK, 2 },
        { "wave", mediatest::wave_pcm(1, 8, 11025, { 0x80 }), QOV_OK, 3 },
        { "stored sound", mediatest::stored_sound(8, 1, 6, 0, { 0x80 }),
            media_classes::kQovImportFailed, 0 },
        { "nothing", Bytes {}, media_classes::kQovImportFailed, 0 },
    };
    for (const Row& row : rows) {
        IQovStream* stream = stream_of(row.bytes);
        ASSERT_NE(stream, nullptr);
        // Starts at -7 so that the failing rows show Identify writes 0 when it cannot tell the
        // format.
        int16_t format = -7;
        EXPECT_EQ(table->vtbl->Identify(
                      table, "/m/file", reinterpret_cast<IQovUnknown*>(stream), 1, 1, &format),
            row.answer)
            << row.what;
        EXPECT_EQ(format, row.format) << row.what;
        stream->vtbl->Release(stream);
    }
    // A source that is no stream, or none.
    int16_t format = -7;
    // The table object is passed as the source. Identify gets no stream from it and answers
    // QOV_E_NO_INTERFACE, and format is still reset to 0.
    EXPECT_EQ(table->vtbl->Identify(
                  table, "/m/file", reinterpret_cast<IQovUnknown*>(table), 1, 1, &format),
        QOV_E_NO_INTERFACE);
    EXPECT_EQ(format, 0);
    // A null source is refused outright.
    EXPECT_EQ(
        table->vtbl->Identify(table, "/m/file", nullptr, 1, 1, &format), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(table->vtbl->Reserved5(table), QOV_E_NOT_IMPLEMENTED);
    table->vtbl->Release(table);
}

} // namespace

namespace {

// DataSource hands the source to this callback. The extra reference lets the test keep the source
// after the call returns; the test drops it later with qov_any_release.
QovResult QOV_CALL take_source(IQovUnknown* source, void* user)
{
    qov_any_add_ref(source);
    *static_cast<IQovUnknown**>(user) = source;
    return QOV_OK;
}

TEST_F(MediaClassesTest, TheFileAccessOpensANativeFileAndHandsOutItsBytes)
{
    Bytes png = mediatest::png_filled(2, 2, 0xFF00FF00u);
    std::string path = ::testing::TempDir() + "media_classes_file.dat";
    {
        // Written inside its own block so the ofstream is flushed and closed before the file
        // access opens the path.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    auto* file = make<IQovFileAccess>(&QOV_CLSID_FILE_ACCESS, &QOV_IID_FILE_ACCESS);
    ASSERT_NE(file, nullptr);
    IQovStream* stream = nullptr;
    // NewStream before any Open is refused as being in the wrong state.
    EXPECT_EQ(file->vtbl->NewStream(file, 1024, &stream), QOV_E_WRONG_STATE) << "not opened";
    // Mode 2 is refused with QOV_E_BAD_MODE and a missing path with QOV_E_NOT_FOUND. Neither
    // leaves the file access open, because the Open with mode 1 below still succeeds.
    EXPECT_EQ(file->vtbl->Open(file, path.c_str(), 2), QOV_E_BAD_MODE);
    EXPECT_EQ(file->vtbl->Open(file, (path + ".gone").c_str(), 1), QOV_E_NOT_FOUND);
    ASSERT_EQ(file->vtbl->Open(file, path.c_str(), 1), QOV_OK);
    // A second Open on the same file access is refused while it already holds a file.
    EXPECT_EQ(file->vtbl->Open(file, path.c_str(), 1), QOV_E_STREAM_OPEN);

    // The stream holds the file's bytes, read only.
    ASSERT_EQ(file->vtbl->NewStream(file, 1024, &stream), QOV_OK);
    ASSERT_EQ(stream->vtbl->Open(stream, 0, 1), QOV_OK);
    int32_t end = 0;
    // GetEnd gives the file's length, which sizes the read buffer so that a single Read takes the
    // whole file.
    ASSERT_EQ(stream->vtbl->GetEnd(stream, &end), QOV_OK);
    Bytes read(size_t(end), 0);
    int32_t got = 0;
    ASSERT_EQ(stream->vtbl->Read(stream, read.data(), end, &got), QOV_OK);
    EXPECT_EQ(read, png);
    int32_t written = 0;
    // Writing is refused. Any answer other than QOV_OK passes, because the stream holds the file's
    // bytes read only.
    EXPECT_NE(stream->vtbl->Write(stream, "x", 1, &written), QOV_OK);
    stream->vtbl->Release(stream);

    // The data source goes to the callback, and the format table knows it by its bytes.
    IQovUnknown* source = nullptr;
    ASSERT_EQ(file->vtbl->DataSource(file, take_source, &source), QOV_OK);
    ASSERT_NE(source, nullptr);
    auto* table = make<IQovFormatTable>(&QOV_CLSID_IMPORTER, &QOV_IID_FORMAT_TABLE);
    int16_t format = 0;
    // The path ends in ".dat", so the PNG answer has to come from the source's bytes and not from
    // the extension.
    EXPECT_EQ(table->vtbl->Identify(table, path.c_str(), source, 1, 1, &format), QOV_OK);
    EXPECT_EQ(format, media_classes::kFormatPng);
    qov_any_release(source);
    table->vtbl->Release(table);
    // A null callback is refused, and so is a stream size of 0.
    EXPECT_EQ(file->vtbl->DataSource(file, nullptr, nullptr), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(file->vtbl->NewStream(file, 0, &stream), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(file->vtbl->Reserved3(file), QOV_E_NOT_IMPLEMENTED);
    file->vtbl->Release(file);
    // Removes the temporary file once every object that used it has been released.
    std::remove(path.c_str());
}

} // namespace

namespace {

void write_bytes(const std::string& path, const Bytes& bytes)
{
    // Truncates any earlier file at path, so each row of the asset test starts from exactly its
    // own bytes.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A property of the asset as an integer, or the asset's refusal as "refused 0x...".
std::string prop_of(IQovAsset* asset, const char* name)
{
    QovValue value {};
    // Property names are interned symbols, which is why SetUp creates the symbol dictionary before
    // any test runs.
    QovResult r = asset->vtbl->GetProp(asset, symdict_intern(name, 0), &value);
    char text[64];
    if (r != QOV_OK) {
        // A refusal is turned into text carrying its result code, so that expected refusals can
        // sit in the same string column as values.
        std::snprintf(text, sizeof text, "refused 0x%08X", unsigned(r));
        return text;
    }
    // The value is converted to text first and released afterwards, because it may own storage, as
    // the quoted format text does.
    qov_value_to_text(text, int(sizeof text), &value);
    (void)qov_value_release(&value);
    return text;
}

QovValue integer(int32_t x)
{
    QovValue v {};
    // A failed set is recorded, and the zero-initialised value is returned anyway.
    EXPECT_EQ(qov_value_set_integer(x, &v), QOV_OK);
    return v;
}

TEST_F(MediaClassesTest, TheViewerMakesAssetsOfFilesAndTheirProperties)
{
    IQovViewerService* viewer = qov_viewer();
    ASSERT_NE(viewer, nullptr);
    // The text prop_of gives when an asset refuses a property name. Picture-only and sound-only
    // names, and unknown names, all produce it.
    const std::string refused_key = "refused 0x8004002A";
    Bytes pcm { 1, 0, 2, 0, 3, 0, 4, 0 };
    struct Row {
        const char* what;
        Bytes bytes; // none: no file at all
        QovResult media;
        const char* type;
        QovRect bounds;
        // Expected texts by property. For the PNG, size 24 is 3 × 2 pixels × 4 bytes at colour
        // depth 32. For the wave, dataRate 88200 is 22050 samples × 2 channels × 2 bytes.
        std::vector<std::pair<const char*, std::string>> props;
    } rows[] = {
        { "png with alpha", mediatest::png_of(3, 2, { 0xFFFF0000u, 0, 0x80000000u, 1, 2, 3 }),
            QOV_OK, "picture", { 0, 0, 2, 3 },
            { { "size", "24" }, { "colorDepth", "32" }, { "channelCount", refused_key },
                { "playRate", refused_key } } },
        { "bmp", mediatest::bmp_of(2, 1, { 0x00FF00u, 0x0000FFu }), QOV_OK, "picture",
            { 0, 0, 1, 2 }, { { "size", "8" }, { "colorDepth", "24" } } },
        { "wave", mediatest::wave_pcm(2, 16, 22050, pcm), QOV_OK, "sound", {},
            { { "size", "8" }, { "channelCount", "2" }, { "sampleSize", "16" },
                { "sampleRate", "22050" }, { "dataRate", "88200" },
                { "format", "\"kQovCfFormat_WAVE\"" }, { "playRate", "65536" },
                { "playCount", "1" }, { "colorDepth", refused_key }, { "no such", refused_key } } },
        // The stored sound has no signature: a file of it is nobody's.
        { "stored sound", mediatest::stored_sound(8, 1, 6, 0, pcm), media_classes::kQovImportFailed,
            nullptr, {}, {} },
        { "cut png", Bytes(20, 0x89), media_classes::kQovImportFailed, nullptr, {}, {} },
        { "no file", Bytes {}, QOV_E_NOT_FOUND, nullptr, {}, {} },
    };
    std::string path = ::testing::TempDir() + "media_classes_asset.dat";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The file is removed before each row, so the "no file" row, which writes nothing, really
        // finds no file.
        std::remove(path.c_str());
        if (!row.bytes.empty())
            write_bytes(path, row.bytes);
        // Preset to a non-null pointer so that the failing rows show MediaForFile writes null on
        // failure.
        IQovUnknown* media = reinterpret_cast<IQovUnknown*>(viewer);
        ASSERT_EQ(viewer->vtbl->MediaForFile(viewer, path.c_str(), &media), row.media);
        if (row.media != QOV_OK) {
            EXPECT_EQ(media, nullptr);
            continue;
        }
        char type[32] = "junk";
        IQovAsset* asset = nullptr;
        ASSERT_EQ(viewer->vtbl->AssetFromMedia(viewer, media, type, sizeof type, &asset), QOV_OK);
        // The media is released straight after the asset is made. The property checks that follow
        // show the asset does not depend on the caller's reference.
        qov_any_release(media); // the asset keeps what it needs
        EXPECT_STREQ(type, row.type);
        // Preset to -1 so that the sound row shows its default rect is written as all zeros. A
        // picture's rect is its height and width, for example bottom 2 and right 3 for the 3 by 2
        // PNG.
        QovRect bounds { -1, -1, -1, -1 };
        EXPECT_EQ(asset->vtbl->GetDefaultRect(asset, &bounds), QOV_OK);
        EXPECT_EQ(std::vector<int32_t>({ bounds.top, bounds.left, bounds.bottom, bounds.right }),
            std::vector<int32_t>(
                { row.bounds.top, row.bounds.left, row.bounds.bottom, row.bounds.right }));
        for (const auto& [name, expected] : row.props)
            EXPECT_EQ(prop_of(asset, name), expected) << name;
        asset->vtbl->Release(asset);
    }
    std::remove(path.c_str());
    IQovUnknown* media = nullptr;
    // An empty path is refused, and so is a null out pointer.
    EXPECT_EQ(viewer->vtbl->MediaForFile(viewer, "", &media), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(viewer->vtbl->MediaForFile(viewer, path.c_str(), nullptr), QOV_E_INVALID_ARGUMENT);
}

TEST_F(MediaClassesTest, SoundAssetsTakeTheirPlaySettingsAndKeepTheirMedia)
{
    IQovViewerService* viewer = qov_viewer();
    auto* reader = make<IQovMediaReader>(&QOV_CLSID_IMPORTER, &QOV_IID_MEDIA_READER);
    ASSERT_TRUE(viewer && reader);
    IQovUnknown* holder = nullptr;
    ASSERT_EQ(reader->vtbl->NewHolder(reader, &holder), QOV_OK);
    QovFormatRequest request = fresh_request();
    // One channel of 8-bit samples, two of them, so the sound's size is 2 bytes and its rate
    // 11025.
    IQovStream* stream = stream_of(mediatest::wave_pcm(1, 8, 11025, { 0x80, 0x81 }));
    ASSERT_EQ(reader->vtbl->ReadStream(reader, holder, stream, &request), QOV_OK);
    stream->vtbl->Release(stream);
    // Four bytes hold three characters and the terminator, so the type "sound" comes back as
    // "sou", and the call still succeeds.
    char type[4] = "xyz";
    IQovAsset* sound = nullptr;
    ASSERT_EQ(viewer->vtbl->AssetFromMedia(viewer, holder, type, sizeof type, &sound), QOV_OK);
    EXPECT_STREQ(type, "sou") << "cut to its size";

    // The holder read again, into a picture: the asset made before keeps its sound.
    stream = stream_of(mediatest::png_filled(4, 4, 0xFF000000u));
    // The same holder is read again, now as a picture. The sound asset made earlier still reports
    // size 2 and rate 11025, so later reads into the holder do not change an asset already made.
    ASSERT_EQ(reader->vtbl->ReadStream(reader, holder, stream, &request), QOV_OK);
    stream->vtbl->Release(stream);
    EXPECT_EQ(prop_of(sound, "size"), "2");
    EXPECT_EQ(prop_of(sound, "sampleRate"), "11025");

    const struct {
        const char* name;
        int32_t value;
        QovResult answer;
        const char* after;
    } sets[] = {
        { "playRate", 0x20000, QOV_OK, "131072" },
        { "playRate", 0, QOV_E_INVALID_ARGUMENT, "131072" },
        { "playCount", 0, QOV_OK, "0" },
        { "playCount", -1, QOV_E_INVALID_ARGUMENT, "0" },
        { "sampleRate", 8000, QOV_E_KEY_NOT_FOUND, "11025" },
    };
    // Each set is followed by a read. A refused set leaves the previous value: a playRate of 0
    // keeps 131072 (0x20000). A playCount of 0 is taken, but -1 is not. sampleRate can be read but
    // answers QOV_E_KEY_NOT_FOUND to a set.
    for (const auto& set : sets) {
        QovValue v = integer(set.value);
        EXPECT_EQ(sound->vtbl->SetProp(sound, symdict_intern(set.name, 0), &v), set.answer)
            << set.name << " " << set.value;
        EXPECT_EQ(prop_of(sound, set.name), set.after) << set.name;
    }
    // A picture takes no play settings.
    IQovAsset* picture = nullptr;
    // The holder now holds the PNG, so this asset is a picture. A null type buffer with size 0 is
    // accepted when the caller does not want the type.
    ASSERT_EQ(viewer->vtbl->AssetFromMedia(viewer, holder, nullptr, 0, &picture), QOV_OK);
    QovValue v = integer(2);
    EXPECT_EQ(
        picture->vtbl->SetProp(picture, symdict_intern("playCount", 0), &v), QOV_E_KEY_NOT_FOUND);
    picture->vtbl->Release(picture);
    sound->vtbl->Release(sound);

    // An empty holder, or anything that is not one of this library's holders, makes no asset.
    IQovUnknown* empty = nullptr;
    ASSERT_EQ(reader->vtbl->NewHolder(reader, &empty), QOV_OK);
    char out[8] = "junk";
    // A holder that was never read makes no asset, and the type buffer is emptied.
    EXPECT_EQ(viewer->vtbl->AssetFromMedia(viewer, empty, out, sizeof out, &sound),
        media_classes::kQovImportFailed);
    // sound still pointed at the asset released above. The null check shows a failed
    // AssetFromMedia clears the out pointer.
    EXPECT_EQ(sound, nullptr);
    EXPECT_STREQ(out, "");
    // The reader is not a holder, so it is refused as an invalid argument instead of as a failed
    // import.
    EXPECT_EQ(viewer->vtbl->AssetFromMedia(
                  viewer, reinterpret_cast<IQovUnknown*>(reader), out, sizeof out, &sound),
        QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(viewer->vtbl->AssetFromMedia(viewer, holder, out, sizeof out, nullptr),
        QOV_E_INVALID_ARGUMENT);
    qov_any_release(empty);
    qov_any_release(holder);
    reader->vtbl->Release(reader);
}

// COLORREF forms (0x00BBGGRR) of what the tests draw.
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kBlack = 0,
                   kBackdrop = 0x336699;

// A stage's pixels written as letters: R red, G green, B blue, K black, anything else the
// backdrop.
std::vector<uint32_t> stage_pixels(const char* letters)
{
    std::vector<uint32_t> out;
    // One letter per pixel, top row first, so a 6 x 6 stage takes 36 letters. '.' stands for the
    // backdrop.
    for (const char* c = letters; *c; c++) {
        switch (*c) {
        case 'R': out.push_back(kRed); break;
        case 'G': out.push_back(kGreen); break;
        case 'B': out.push_back(kBlue); break;
        case 'K': out.push_back(kBlack); break;
        default: out.push_back(kBackdrop);
        }
    }
    return out;
}

TEST_F(MediaClassesTest, PictureSpritesDrawTheirSourceAndAreHitWhereOpaque)
{
    IQovViewerService* viewer = qov_viewer();
    auto* reader = make<IQovMediaReader>(&QOV_CLSID_IMPORTER, &QOV_IID_MEDIA_READER);
    ASSERT_TRUE(viewer && reader);
    // Red and a fully transparent pixel over green and blue.
    auto sprite_of = [&](const Bytes& bytes, IQovAsset** asset) -> IQovSprite* {
        IQovUnknown* holder = nullptr;
        EXPECT_EQ(reader->vtbl->NewHolder(reader, &holder), QOV_OK);
        QovFormatRequest request = fresh_request();
        IQovStream* stream = stream_of(bytes);
        EXPECT_EQ(reader->vtbl->ReadStream(reader, holder, stream, &request), QOV_OK);
        stream->vtbl->Release(stream);
        EXPECT_EQ(viewer->vtbl->AssetFromMedia(viewer, holder, nullptr, 0, asset), QOV_OK);
        // The holder can go once the asset exists, because the asset keeps its own media, as the
        // sound test shows.
        qov_any_release(holder);
        void* made = nullptr;
        // NewActor hands out the sprite as a void pointer, which is cast to the sprite interface.
        EXPECT_EQ((*asset)->vtbl->NewActor(*asset, &made), QOV_OK);
        return static_cast<IQovSprite*>(made);
    };
    IQovAsset* asset = nullptr;
    IQovSprite* sprite
        = sprite_of(mediatest::png_of(2, 2, { 0xFFFF0000u, 0, 0xFF00FF00u, 0xFF0000FFu }), &asset);
    ASSERT_NE(sprite, nullptr);
    // The session's callback is what qov_new_gc needs to wrap a memory DC's target in a draw
    // surface.
    IQovCallback* callback = &session->callback->iface;

    QovRect top_left { 0, 0, 1, 1 };
    const struct {
        const char* what;
        QovRect dest;
        const QovRect* source;
        int32_t ink;
        const char* stage; // the 6 x 6 stage, top row first (see stage_pixels)
    } rows[] = {
        { "copy, stretched twice", { 0, 0, 4, 4 }, nullptr, 0,
            "RRKK.."
            "RRKK.."
            "GGBB.."
            "GGBB.."
            "......"
            "......" },
        { "ink 36 leaves the transparent pixel out", { 2, 2, 6, 6 }, nullptr, 36,
            "......"
            "......"
            "..RR.."
            "..RR.."
            "..GGBB"
            "..GGBB" },
        { "the source's red pixel only", { 0, 0, 3, 2 }, &top_left, 36,
            "RR...."
            "RR...."
            "RR...."
            "......"
            "......"
            "......" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new stage for each row, so one draw cannot show up in the next row's pixels.
        pluginhost::MemoryDc stage(6, 6);
        std::vector<uint32_t> backdrop(36, kBackdrop);
        stage.fill(backdrop.data(), 6, 6);
        IQovDrawSurface* surface = nullptr;
        QovDrawTarget target = stage.target();
        ASSERT_EQ(qov_new_gc(callback, &target, &surface), QOV_OK);
        QovDrawInfo info {};
        // QovDrawInfo holds the destination as four separate fields, copied from the row's rect.
        info.top = row.dest.top, info.left = row.dest.left;
        info.bottom = row.dest.bottom, info.right = row.dest.right;
        info.ink = row.ink;
        info.source = row.source;
        ASSERT_EQ(sprite->vtbl->Draw(sprite, surface, &info), QOV_OK);
        EXPECT_EQ(stage.pixels(6, 6), stage_pixels(row.stage));
        surface->vtbl->Release(surface);
    }

    // Hit inside the destination where the pixel shown is not transparent.
    QovDrawInfo info {};
    // The destination is 0..4 both ways, so each source pixel covers 2 x 2 stage pixels. Points
    // (0,2) and (1,3) land on the transparent top-right pixel and are not hit. Row 4, column 4 and
    // row -1 lie outside. v is the row and h the column, so (2,0) is the green pixel.
    info.bottom = 4, info.right = 4;
    const struct {
        int32_t v, h, hit;
    } hits[] = { { 0, 0, 1 }, { 1, 1, 1 }, { 0, 2, 0 }, { 1, 3, 0 }, { 3, 3, 1 }, { 2, 0, 1 },
        { 4, 0, 0 }, { -1, 0, 0 }, { 0, 4, 0 } };
    for (const auto& at : hits) {
        int32_t hit = -1;
        ASSERT_EQ(sprite->vtbl->HitTest(sprite, &info, at.v, at.h, &hit), QOV_OK);
        EXPECT_EQ(hit, at.hit) << at.v << "," << at.h;
    }
    // A source outside the picture shows nothing and is never hit.
    QovRect past { 5, 5, 9, 9 };
    info.source = &past;
    int32_t hit = -1;
    ASSERT_EQ(sprite->vtbl->HitTest(sprite, &info, 0, 0, &hit), QOV_OK);
    EXPECT_EQ(hit, 0);
    sprite->vtbl->Release(sprite);
    asset->vtbl->Release(asset);

    // A sound's sprite draws nothing and is never hit.
    sprite = sprite_of(mediatest::wave_pcm(1, 8, 11025, { 0x80 }), &asset);
    ASSERT_NE(sprite, nullptr);
    pluginhost::MemoryDc stage(2, 2);
    std::vector<uint32_t> backdrop(4, kBackdrop);
    stage.fill(backdrop.data(), 2, 2);
    IQovDrawSurface* surface = nullptr;
    QovDrawTarget target = stage.target();
    ASSERT_EQ(qov_new_gc(callback, &target, &surface), QOV_OK);
    info = {};
    info.bottom = 2, info.right = 2;
    EXPECT_EQ(sprite->vtbl->Draw(sprite, surface, &info), QOV_OK);
    // The stage still holds only the backdrop after the sound sprite's Draw.
    EXPECT_EQ(stage.pixels(2, 2), backdrop);
    hit = -1;
    // The sound sprite's HitTest answers 0 even inside the destination.
    EXPECT_EQ(sprite->vtbl->HitTest(sprite, &info, 1, 1, &hit), QOV_OK);
    EXPECT_EQ(hit, 0);
    surface->vtbl->Release(surface);
    sprite->vtbl->Release(sprite);
    asset->vtbl->Release(asset);
    reader->vtbl->Release(reader);
}

} // namespace
