// The platform's media classes as a class library beside the runtime's own: the viewer
// service they offer is the one the system starts when no plug-in offers one, it lists the
// importers' registrations, and the media elements find formats by extension through it.
#include "runtime/base/mem.h"
#include "runtime/pkernel/abi/qov_file_access.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/builtin.h"
#include "runtime/plugins/builtin_ids.h"
#include "runtime/plugins/media_classes/importers.h"
#include "runtime/plugins/media_classes/library.h"
#include "runtime/plugins/media_element.h"
#include "runtime/plugins/viewer.h"
#include "tests/pluginhost/media_images.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using mediatest::Bytes;

class MediaClassesTest : public ::testing::Test {
protected:
    QovSession* session = nullptr;

    template <typename T> T* make(const QovGuid* class_id, const QovGuid* iid)
    {
        void* out = nullptr;
        EXPECT_EQ(qov_create_instance(session, class_id, iid, &out), QOV_OK);
        return static_cast<T*>(out);
    }
    // A readable memory stream over a copy of the bytes.
    IQovStream* stream_of(const Bytes& bytes)
    {
        auto* buffer = make<IQovMemoryStream>(
            &qov_builtin::kClassMemoryStream, &qov_builtin::kIMemoryStream);
        if (!buffer)
            return nullptr;
        int32_t length = int32_t(bytes.size());
        uint32_t block = length > 0 ? mem_alloc_copy(bytes.data(), bytes.size()).id : 0;
        EXPECT_EQ(buffer->vtbl->SetBuffer(buffer, length, 0, block, length, 1024), QOV_OK);
        void* out = nullptr;
        EXPECT_EQ(buffer->vtbl->QueryInterface(buffer, &qov_builtin::kIStream, &out), QOV_OK);
        buffer->vtbl->Release(buffer);
        return static_cast<IQovStream*>(out);
    }

    void SetUp() override
    {
        pluginhost::open_builtin_session(&session, true);
        if (HasFatalFailure())
            return;
        qov_runtime_set(session, session->registry);
        ASSERT_EQ(qov_viewer_start(), QOV_OK);
    }
    void TearDown() override
    {
        qov_viewer_stop();
        qov_runtime_set(nullptr, nullptr);
        if (session)
            qov_session_close(session);
        EXPECT_EQ(qov_builtin_live_objects(), 0);
    }
};

std::string text_of(IQovDict* entry, const char* key)
{
    char text[257] = {};
    if (entry->vtbl->Get(entry, QOV_TYPE_TEXT, text, sizeof text, key) != QOV_OK)
        return "(none)";
    return text;
}

TEST_F(MediaClassesTest, TheViewerListsTheImportersRegistrations)
{
    IQovViewerService* viewer = qov_viewer();
    ASSERT_NE(viewer, nullptr);
    IQovRegistrationList* list = nullptr;
    ASSERT_EQ(viewer->vtbl->Registrations(viewer, 0, &QOV_IID_IMPORTER, 1, &list), QOV_OK);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> seen;
    for (int pass = 0; pass < 2; pass++) { // Reset walks them again
        ASSERT_EQ(list->vtbl->Reset(list), QOV_OK);
        seen.clear();
        IQovDict* entry = nullptr;
        while (list->vtbl->Next(list, &entry) == QOV_OK)
            seen.push_back(text_of(entry, "Format") + " " + text_of(entry, "FileExts"));
        EXPECT_EQ(entry, nullptr);
        EXPECT_EQ(list->vtbl->Next(list, &entry), QOV_E_NOT_FOUND);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen,
        (std::vector<std::string> { "kQovCfFormat_BMP bmp;dib", "kQovCfFormat_PNG png",
            "kQovCfFormat_V3Snd ", "kQovCfFormat_WAVE wav;wave" }));
    list->vtbl->Release(list);

    // An interface nobody registers gives an empty list; the slots nobody calls answer so.
    ASSERT_EQ(viewer->vtbl->Registrations(viewer, 0, &QOV_IID_VIEWER_SERVICE, 1, &list), QOV_OK);
    IQovDict* entry = nullptr;
    EXPECT_EQ(list->vtbl->Next(list, &entry), QOV_E_NOT_FOUND);
    list->vtbl->Release(list);
    EXPECT_EQ(viewer->vtbl->Registrations(viewer, 0, nullptr, 1, &list), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(viewer->vtbl->Reserved6(viewer), QOV_E_NOT_IMPLEMENTED);
    EXPECT_EQ(viewer->vtbl->Reserved16(viewer), QOV_E_NOT_IMPLEMENTED);
}

TEST_F(MediaClassesTest, FormatsByExtensionComeFromTheRegistrations)
{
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
    for (const Row& row : rows) {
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
    const QovBuiltinTable& table = media_classes::media_class_table();
    int classes = 0, interfaces = 0;
    struct Counts {
        int* classes;
        int* interfaces;
    } counts { &classes, &interfaces };
    (void)qov_builtin_table_walk(
        table, nullptr,
        [](const QovGuid*, int32_t, int32_t size, QovInitFn, QovFreeFn, void* user) {
            EXPECT_GE(size, int32_t(sizeof(QovInstanceHeader)));
            (*static_cast<Counts*>(user)->classes)++;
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
    EXPECT_EQ(
        qov_create_instance(session, &QOV_CLSID_VIEWER_SERVICE, &QOV_IID_VIEWER_SERVICE, &made),
        QOV_E_CLASS_NOT_AVAILABLE);
    ASSERT_EQ(qov_create_instance(
                  session, &media_classes::kClassPlatformViewer, &QOV_IID_VIEWER_SERVICE, &made),
        QOV_OK);
    auto* viewer = static_cast<IQovViewerService*>(made);
    EXPECT_NE(viewer, qov_viewer());
    void* other = nullptr;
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
    auto* reader = make<IQovMediaReader>(&QOV_CLSID_IMPORTER, &QOV_IID_MEDIA_READER);
    auto* table = make<IQovFormatTable>(&QOV_CLSID_IMPORTER, &QOV_IID_FORMAT_TABLE);
    ASSERT_TRUE(reader && table);
    Bytes png = mediatest::png_filled(3, 2, 0xFF0000FFu);
    Bytes bmp = mediatest::bmp_of(2, 1, { 0x00FF00u, 0x0000FFu });
    Bytes pcm { 1, 0, 2, 0, 3, 0, 4, 0 };
    struct Row {
        const char* what;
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
        ASSERT_EQ(reader->vtbl->NewHolder(reader, &holder), QOV_OK);
        media_classes::MediaHolder* inside = media_classes::media_holder_of(holder);
        ASSERT_NE(inside, nullptr);
        // Whatever an earlier read left goes first.
        inside->format = media_classes::kFormatPng;
        inside->width = 99;
        QovFormatRequest request = fresh_request();
        if (row.format) {
            ASSERT_EQ(table->vtbl->CompleteRequest(table, row.format, &request), QOV_OK);
        }
        IQovStream* stream = stream_of(row.bytes);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(reader->vtbl->ReadStream(reader, holder, stream, &request), row.answer);
        EXPECT_EQ(inside->format, row.made);
        EXPECT_EQ(inside->width, row.width);
        EXPECT_EQ(inside->channels, row.channels);
        EXPECT_EQ(stream->vtbl->Close(stream), QOV_E_STREAM_NOT_OPEN) << "closed again";
        stream->vtbl->Release(stream);
        holder->vtbl->Release(holder);
    }

    // A stream the caller holds open is read on from where it stands and stays open.
    IQovUnknown* holder = nullptr;
    ASSERT_EQ(reader->vtbl->NewHolder(reader, &holder), QOV_OK);
    Bytes led = { 'x', 'y', 'z' };
    led.insert(led.end(), png.begin(), png.end());
    IQovStream* stream = stream_of(led);
    ASSERT_EQ(stream->vtbl->Open(stream, 0, 0), QOV_OK);
    uint8_t first[3];
    int32_t got = 0;
    ASSERT_EQ(stream->vtbl->Read(stream, first, 3, &got), QOV_OK);
    QovFormatRequest request = fresh_request();
    EXPECT_EQ(reader->vtbl->ReadStream(reader, holder, stream, &request), QOV_OK);
    EXPECT_EQ(media_classes::media_holder_of(holder)->height, 2);
    EXPECT_EQ(stream->vtbl->Close(stream), QOV_OK);

    // Only this library's holders are filled; the arguments must be there.
    EXPECT_EQ(media_classes::media_holder_of(reinterpret_cast<IQovUnknown*>(reader)), nullptr);
    EXPECT_EQ(
        reader->vtbl->ReadStream(reader, reinterpret_cast<IQovUnknown*>(table), stream, &request),
        QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(reader->vtbl->ReadStream(reader, holder, nullptr, &request), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(reader->vtbl->ReadStream(reader, holder, stream, nullptr), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(reader->vtbl->NewHolder(reader, nullptr), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(reader->vtbl->Reserved4(reader), QOV_E_NOT_IMPLEMENTED);
    stream->vtbl->Release(stream);
    holder->vtbl->Release(holder);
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
        EXPECT_EQ(request.word8, 1);
        EXPECT_EQ(request.word12, -1);
        EXPECT_EQ(request.word16, 2147483647);
    }
    QovFormatRequest request = fresh_request();
    EXPECT_EQ(table->vtbl->CompleteRequest(table, "kQovCfFormat_VOX", &request),
        media_classes::kQovImportFailed);
    EXPECT_EQ(request.format, 0);
    char name[5] = "junk";
    EXPECT_EQ(table->vtbl->FormatName(table, 1, name, sizeof name), QOV_OK);
    EXPECT_STREQ(name, "kQov") << "cut to its size";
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
    EXPECT_EQ(table->vtbl->Identify(
                  table, "/m/file", reinterpret_cast<IQovUnknown*>(table), 1, 1, &format),
        QOV_E_NO_INTERFACE);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(
        table->vtbl->Identify(table, "/m/file", nullptr, 1, 1, &format), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(table->vtbl->Reserved5(table), QOV_E_NOT_IMPLEMENTED);
    table->vtbl->Release(table);
}

} // namespace

namespace {

QovResult QOV_CALL take_source(IQovUnknown* source, void* user)
{
    source->vtbl->AddRef(source);
    *static_cast<IQovUnknown**>(user) = source;
    return QOV_OK;
}

TEST_F(MediaClassesTest, TheFileAccessOpensANativeFileAndHandsOutItsBytes)
{
    Bytes png = mediatest::png_filled(2, 2, 0xFF00FF00u);
    std::string path = ::testing::TempDir() + "media_classes_file.dat";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    auto* file = make<IQovFileAccess>(&QOV_CLSID_FILE_ACCESS, &QOV_IID_FILE_ACCESS);
    ASSERT_NE(file, nullptr);
    IQovStream* stream = nullptr;
    EXPECT_EQ(file->vtbl->NewStream(file, 1024, &stream), QOV_E_WRONG_STATE) << "not opened";
    EXPECT_EQ(file->vtbl->Open(file, path.c_str(), 2), QOV_E_BAD_MODE);
    EXPECT_EQ(file->vtbl->Open(file, (path + ".gone").c_str(), 1), QOV_E_NOT_FOUND);
    ASSERT_EQ(file->vtbl->Open(file, path.c_str(), 1), QOV_OK);
    EXPECT_EQ(file->vtbl->Open(file, path.c_str(), 1), QOV_E_STREAM_OPEN);

    // The stream holds the file's bytes, read only.
    ASSERT_EQ(file->vtbl->NewStream(file, 1024, &stream), QOV_OK);
    ASSERT_EQ(stream->vtbl->Open(stream, 0, 1), QOV_OK);
    int32_t end = 0;
    ASSERT_EQ(stream->vtbl->GetEnd(stream, &end), QOV_OK);
    Bytes read(size_t(end), 0);
    int32_t got = 0;
    ASSERT_EQ(stream->vtbl->Read(stream, read.data(), end, &got), QOV_OK);
    EXPECT_EQ(read, png);
    int32_t written = 0;
    EXPECT_NE(stream->vtbl->Write(stream, "x", 1, &written), QOV_OK);
    stream->vtbl->Release(stream);

    // The data source goes to the callback, and the format table knows it by its bytes.
    IQovUnknown* source = nullptr;
    ASSERT_EQ(file->vtbl->DataSource(file, take_source, &source), QOV_OK);
    ASSERT_NE(source, nullptr);
    auto* table = make<IQovFormatTable>(&QOV_CLSID_IMPORTER, &QOV_IID_FORMAT_TABLE);
    int16_t format = 0;
    EXPECT_EQ(table->vtbl->Identify(table, path.c_str(), source, 1, 1, &format), QOV_OK);
    EXPECT_EQ(format, media_classes::kFormatPng);
    source->vtbl->Release(source);
    table->vtbl->Release(table);
    EXPECT_EQ(file->vtbl->DataSource(file, nullptr, nullptr), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(file->vtbl->NewStream(file, 0, &stream), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(file->vtbl->Reserved3(file), QOV_E_NOT_IMPLEMENTED);
    file->vtbl->Release(file);
    std::remove(path.c_str());
}

} // namespace
