// The built-in class library: its class table, its entry points and the interface objects
// its classes hand out.
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "tests/pkernel/pkernel_fixture.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace qov_builtin;

// A context whose class dictionary holds the built-in library alone.
struct BuiltinTest : ::testing::Test {
    // Opened by each SetUp and closed by TearDown, so each test gets a fresh session that holds
    // only the built-in library.
    QovSession* session = nullptr;
    // The library's entry points, fetched once per test so the tests can call them directly and
    // not through the session's class lookup.
    QovEntryPoints entry = qov_builtin_entry_points();

    void SetUp() override
    {
        pluginhost::open_builtin_session(&session);
        // Stops SetUp if the helper's assertions failed fatally.
        if (HasFatalFailure())
            return;
    }
    void TearDown() override
    {
        qov_session_close(session);
        // Every test must release all the interface objects it took, because the library's
        // live-object count has to be back at zero once the session is closed.
        EXPECT_EQ(qov_builtin_live_objects(), 0);
    }
    // Creates a host-callback instance through the session and returns it as IQovUnknown; the
    // caller owns that one reference and must release it.
    IQovUnknown* host()
    {
        void* out = nullptr;
        EXPECT_EQ(
            qov_create_instance(session, &kClassHostCallback, &QOV_IID_UNKNOWN, &out), QOV_OK);
        return static_cast<IQovUnknown*>(out);
    }
};

TEST_F(BuiltinTest, TheClassTable)
{
    // An allocator whose allow field limits allocations: it lets the first table through, and
    // allow set to 0 later makes the next request fail.
    FailingAllocator allocator;
    QovClassInfo* table = nullptr;
    ASSERT_EQ(entry.get_class_info(&allocator.iface, &table), QOV_OK);
    int classes = 0;
    int interfaces = 0;
    int n = 0;
    // The table has no length field, so the loop counts rows until the first row whose class id is
    // null.
    for (; !qov_guid_is_null(&table[n].class_id); n++) {
        EXPECT_EQ(table[n].version, 1);
        EXPECT_EQ(table[n].revision, 1);
        // A class's own row is the one naming the class factory interface; every other row names
        // an interface of that class.
        bool own = qov_guid_equal(&table[n].interface_id, &QOV_IID_CLASS_FACTORY);
        (own ? classes : interfaces)++;
        if (!own) { // each interface follows its class's own entry
            // A class's rows sit together, so an interface row carries the same class id as the
            // row before it.
            EXPECT_TRUE(qov_guid_equal(&table[n].class_id, &table[n - 1].class_id)) << n;
        }
    }
    // The 51 rows are the 10 class rows plus the 41 interface rows.
    EXPECT_EQ(n, 51);
    EXPECT_EQ(classes, 10);
    EXPECT_EQ(interfaces, 41);
    QovClassInfo zero {};
    // The terminator at index 51 is all zeros, not just a null class id.
    EXPECT_EQ(std::memcmp(&table[51], &zero, sizeof zero), 0);
    // Table order: the host's class first with IQovHandles, the download status last.
    EXPECT_TRUE(qov_guid_equal(&table[0].class_id, &kClassHostCallback));
    EXPECT_TRUE(qov_guid_equal(&table[1].interface_id, &kIHandles));
    EXPECT_TRUE(qov_guid_equal(&table[13].interface_id, &kINotifyManager));
    EXPECT_TRUE(qov_guid_equal(&table[48].class_id, &kClassDownloadStatus));
    EXPECT_TRUE(qov_guid_equal(&table[50].interface_id, &kIDownloadStatus));
    // The caller owns the table and frees it through the same allocator it passed in.
    allocator.iface.vtbl->Free(&allocator.iface, table);

    allocator.allow = 0;
    EXPECT_EQ(entry.get_class_info(&allocator.iface, &table), QOV_E_OUT_OF_MEMORY);
    // When allocation fails, the out pointer is set to null as well as the error being returned.
    EXPECT_EQ(table, nullptr);
}

// The plug-in header's ids are the ones the built-in library answers to.
TEST(BuiltinIds, TheHeaderNamesTheLibrarysIds)
{
    struct Pair {
        const char* name;
        const QovGuid& header;
        const QovGuid& library;
    };
    const Pair pairs[] = {
        { "host callback", QOV_CLSID_HOST_CALLBACK, kClassHostCallback },
        { "asset callback", QOV_CLSID_ASSET_CALLBACK, kClassAssetCallback },
        { "sprite callback", QOV_CLSID_SPRITE_CALLBACK, kClassSpriteCallback },
        { "piece", QOV_CLSID_PIECE, kClassPiece },
        { "graphics context", QOV_CLSID_GRAPHICS_CONTEXT, kClassGraphicsContext },
        { "stage change", QOV_CLSID_STAGE_CHANGE, kClassStageChange },
        { "handles", QOV_IID_HANDLES, kIHandles },
        { "handle detach", QOV_IID_HANDLE_DETACH, kIHandleDetach },
        { "player", QOV_IID_PLAYER, kIPlayer },
        { "mask", QOV_IID_MASK, kIMask },
        { "app info", QOV_IID_APP_INFO, kIAppInfo },
        { "lists old", QOV_IID_LISTS_OLD, kIListsOld },
        { "prop list", QOV_IID_PROP_LIST, kIPropList },
        { "asset callback", QOV_IID_ASSET_CALLBACK, kIAssetCallback },
        { "asset callback 2", QOV_IID_ASSET_CALLBACK2, kIAssetCallback2 },
        { "asset bind", QOV_IID_ASSET_BIND, kIAssetBind },
        { "icon data", QOV_IID_ICON_DATA, kIIconData },
        { "sprite callback", QOV_IID_SPRITE_CALLBACK, kISpriteCallback },
        { "sprite services", QOV_IID_SPRITE_SERVICES, kISpriteServices },
        { "piece", QOV_IID_PIECE, kIPiece },
        { "draw surface", QOV_IID_DRAW_SURFACE, kIDrawSurface },
        { "graphics context", QOV_IID_GRAPHICS_CONTEXT, kIGraphicsContext },
        { "stage change", QOV_IID_STAGE_CHANGE, kIStageChange },
        { "stage change bind", QOV_IID_STAGE_CHANGE_BIND, kIStageChangeBind },
    };
    for (const Pair& p : pairs)
        EXPECT_TRUE(qov_guid_equal(&p.header, &p.library)) << p.name;
}

TEST_F(BuiltinTest, EntryPointAnswers)
{
    // Preset to its own address so the test can see that a failing call clears it.
    void* out = &out;
    // The host-callback class gives no class factory through get_class_object.
    EXPECT_EQ(entry.get_class_object(&kClassHostCallback, &QOV_IID_CLASS_FACTORY, &out),
        QOV_E_CLASS_NOT_AVAILABLE);
    EXPECT_EQ(out, nullptr);
    int32_t size = 0;
    QovInitFn init = nullptr;
    QovFreeFn free_fn = nullptr;
    EXPECT_EQ(entry.get_class_form(&kClassPiece, &size, &init, &free_fn), QOV_OK);
    // Instances begin with a QovInstanceHeader (the cast below relies on it), so a class's form
    // can be no smaller than that header.
    EXPECT_GE(size, int32_t(sizeof(QovInstanceHeader)));
    // An interface id is not a class and has no form.
    EXPECT_EQ(entry.get_class_form(&kIValues, &size, &init, &free_fn), QOV_E_CLASS_NOT_AVAILABLE);

    IQovUnknown* instance = host();
    ASSERT_NE(instance, nullptr);
    auto* header = reinterpret_cast<QovInstanceHeader*>(instance);
    EXPECT_EQ(
        entry.get_interface(header, &kClassHostCallback, &kIStream, &out), QOV_E_NO_INTERFACE);
    // kIHandles belongs to the host class (row 1 of the table), so asking for it under kClassPiece
    // shows that get_interface looks up the class id it is given.
    EXPECT_EQ(entry.get_interface(header, &kClassPiece, &kIHandles, &out), QOV_E_NO_INTERFACE);
    // A live instance alone does not keep the library busy; only an interface object does, as the
    // next check shows.
    EXPECT_EQ(entry.can_unload_now(), QOV_OK);
    instance->vtbl->Release(instance);
    ASSERT_EQ(qov_create_instance(session, &kClassNetStream, &QOV_IID_UNKNOWN, &out), QOV_OK);
    instance = static_cast<IQovUnknown*>(out);
    ASSERT_EQ(instance->vtbl->QueryInterface(instance, &kINetStream, &out), QOV_OK);
    EXPECT_EQ(entry.can_unload_now(), QOV_E_BUSY); // an interface object lives
    // Its services answer: no address yet, nothing downloaded.
    auto* net = static_cast<IQovNetStream*>(out);
    // Preset to 1 so the check below proves GetUrl wrote 0.
    uint32_t url = 1;
    EXPECT_EQ(net->vtbl->GetUrl(net, &url), QOV_OK);
    EXPECT_EQ(url, 0u);
    EXPECT_EQ(net->vtbl->GetUrl(net, nullptr), QovResult(0x80040052u));
    EXPECT_EQ(net->vtbl->IsComplete(net), 0);
    net->vtbl->Release(net);
    // Once the interface object is released the library can unload again, even though the instance
    // is still held.
    EXPECT_EQ(entry.can_unload_now(), QOV_OK);
    instance->vtbl->Release(instance);
}

TEST_F(BuiltinTest, InterfaceObjectsHoldTheirInstance)
{
    IQovUnknown* instance = host();
    ASSERT_NE(instance, nullptr);
    auto* header = reinterpret_cast<QovInstanceHeader*>(instance);
    void* first = nullptr;
    void* second = nullptr;
    // Each QueryInterface for kIValues hands out a new interface object.
    ASSERT_EQ(instance->vtbl->QueryInterface(instance, &kIValues, &first), QOV_OK);
    auto* one = static_cast<IQovUnknown*>(first);
    ASSERT_EQ(qov_any_query_interface(one, &kIValues, &second), QOV_OK); // through the owner
    // The query made through the first interface object goes through the owning instance and
    // returns a distinct object.
    EXPECT_NE(first, second);
    // The count covers the two interface objects.
    EXPECT_EQ(qov_builtin_live_objects(), 2);
    instance->vtbl->Release(instance); // the interface objects keep it
    auto* two = static_cast<IQovUnknown*>(second);
    EXPECT_EQ(qov_any_add_ref(two), 2u);
    EXPECT_EQ(qov_any_release(two), 1u);
    // Only the two interface objects hold the instance now, and each holds two references: 4 with
    // both alive, 2 once one goes.
    EXPECT_EQ(header->ref_count, 4);
    EXPECT_EQ(qov_any_release(one), 0u);
    EXPECT_EQ(header->ref_count, 2);
    // The header drops to 0 and the instance is freed with this last interface object.
    EXPECT_EQ(qov_any_release(two), 0u); // the last: the instance goes with it
    EXPECT_EQ(qov_builtin_live_objects(), 0);
}

TEST_F(BuiltinTest, InterfaceObjectsWithoutMemory)
{
    IQovUnknown* instance = host();
    ASSERT_NE(instance, nullptr);
    auto* header = reinterpret_cast<QovInstanceHeader*>(instance);
    FailingAllocator allocator;
    allocator.allow = 0;
    IQovAllocator* own = header->allocator;
    // Swaps in the failing allocator so that allocating the interface object fails; the original
    // allocator is restored before Release so the instance is freed through its own allocator.
    header->allocator = &allocator.iface;
    // Preset so the test can see that the failed query clears it.
    void* out = &out;
    EXPECT_EQ(instance->vtbl->QueryInterface(instance, &kIValues, &out), QOV_E_OUT_OF_MEMORY);
    EXPECT_EQ(out, nullptr);
    // The retrying allocator also gives null when no allocation is allowed.
    EXPECT_EQ(qov_alloc_retry(16, &allocator.iface), nullptr);
    header->allocator = own;
    // The failed query took no reference that it kept.
    EXPECT_EQ(header->ref_count, 1);
    instance->vtbl->Release(instance);
}

TEST_F(BuiltinTest, CreatingWithASecondInterface)
{
    // qov_create_and_query takes no session and uses the runtime set here; clearing it at the end
    // makes the same call fail with QOV_E_WRONG_STATE.
    qov_runtime_set(session, session->registry);
    void* first = &first;
    void* second = &second;
    EXPECT_EQ(
        qov_create_and_query(&kClassHostCallback, &QOV_IID_UNKNOWN, &first, &kIStream, &second),
        QOV_E_NO_INTERFACE);
    // When the second interface fails, both outputs are cleared, even though the first query
    // succeeded.
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(qov_create_and_query(&kClassPiece, &kIValues, &first, &kIPiece, &second),
        QOV_E_NO_INTERFACE);
    // The objects made before the failing query have been released.
    EXPECT_EQ(qov_builtin_live_objects(), 0); // what was made went again
    ASSERT_EQ(
        qov_create_and_query(&kClassHostCallback, &QOV_IID_UNKNOWN, &first, &kIValues, &second),
        QOV_OK);
    // The one live object is the kIValues interface object; first holds the instance itself.
    EXPECT_EQ(qov_builtin_live_objects(), 1);
    qov_any_release(static_cast<IQovUnknown*>(second));
    qov_any_release(static_cast<IQovUnknown*>(first));
    qov_runtime_set(nullptr, nullptr);
    EXPECT_EQ(
        qov_create_and_query(&kClassHostCallback, &QOV_IID_UNKNOWN, &first, &kIValues, &second),
        QOV_E_WRONG_STATE);
}

} // namespace
