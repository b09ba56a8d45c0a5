// The platform's media classes as a class library beside the runtime's own: the viewer
// service they offer is the one the system starts when no plug-in offers one, it lists the
// importers' registrations, and the media elements find formats by extension through it.
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/builtin.h"
#include "runtime/plugins/media_classes/importers.h"
#include "runtime/plugins/media_classes/library.h"
#include "runtime/plugins/media_element.h"
#include "runtime/plugins/viewer.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class MediaClassesTest : public ::testing::Test {
protected:
    QovSession* session = nullptr;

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
