// Creating objects: the class form and its instance header, a failing init, the class-object
// road, the errors of creation, instance QueryInterface and Release.
#include "runtime/pkernel/qov_alloc.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_object.h"
#include "tests/pkernel/test_plugin.h"

#include <gtest/gtest.h>

namespace {

using namespace test_plugin;

using InstanceTest = SessionFixture;

// Casts a raw out pointer to the common unknown interface so that its table's AddRef, Release and
// QueryInterface can be called. This assumes every created object starts with such a table
// pointer.
IQovUnknown* unknown(void* object) { return static_cast<IQovUnknown*>(object); }

// On the class-form road, create_instance allocates the form's block and fills the header with the
// library, the callback, the allocator, a class id pointing into the registration and one
// reference. It then runs init on the block and keeps one library reference for the object's life.
// The last Release frees the block and gives that reference back.
TEST_F(InstanceTest, TheClassFormFillsTheHeader)
{
    uint32_t library_refs = refs_of(library);
    void* out = nullptr;
    ASSERT_EQ(qov_create_instance(session, &kFormClass, &QOV_IID_UNKNOWN, &out), QOV_OK);
    auto* header = static_cast<QovInstanceHeader*>(out);
    EXPECT_TRUE(qov_is_instance(header));
    EXPECT_EQ(header->library, library);
    EXPECT_EQ(header->callback, &session->callback->iface);
    EXPECT_EQ(header->allocator, session->allocator);
    EXPECT_EQ(header->class_id, &object()->class_info[0].class_id); // inside the registration
    EXPECT_EQ(header->ref_count, 1);
    EXPECT_EQ(reinterpret_cast<FormObject*>(header)->data[0], 42); // init ran on the block
    // Init sees the library locked once and already referenced, so both are taken before init
    // runs. The lock is dropped again once creation is done, which is why lock_count reads 0 here.
    EXPECT_EQ(state().lock_at_init, 1);
    EXPECT_EQ(state().library_refs_at_init, library_refs + 1);
    EXPECT_EQ(refs_of(library), library_refs + 1);
    EXPECT_EQ(object()->lock_count, 0);

    // AddRef from 1 gives 2, and Release from 2 gives 1 without freeing. Only the Release that
    // reaches 0 frees the block and returns the library reference.
    EXPECT_EQ(unknown(out)->vtbl->AddRef(unknown(out)), 2u);
    EXPECT_EQ(unknown(out)->vtbl->Release(unknown(out)), 1u);
    EXPECT_EQ(state().frees, 0);
    EXPECT_EQ(unknown(out)->vtbl->Release(unknown(out)), 0u);
    EXPECT_EQ(state().frees, 1);
    EXPECT_EQ(state().count_at_free, 1);
    EXPECT_EQ(refs_of(library), library_refs);
    EXPECT_EQ(object()->lock_count, 0);
    // The block is free but not reused yet: a late call meets the destroyed table.
    void* late = nullptr;
    EXPECT_EQ(
        unknown(out)->vtbl->QueryInterface(unknown(out), &QOV_IID_UNKNOWN, &late), QOV_E_DESTROYED);
}

// When init fails, create_instance returns init's own result and sets out to null. It frees the
// block once and leaves the library references and lock count as they were before the call.
TEST_F(InstanceTest, AFailingInitLeavesNothing)
{
    uint32_t library_refs = refs_of(library);
    state().init_result = QOV_E_NOT_IMPLEMENTED;
    // Out starts non-null so the test proves the failure path clears it rather than leaving it
    // untouched.
    void* out = &out;
    EXPECT_EQ(
        qov_create_instance(session, &kFormClass, &QOV_IID_UNKNOWN, &out), QOV_E_NOT_IMPLEMENTED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(state().frees, 1);
    EXPECT_EQ(state().count_at_free, 1);
    EXPECT_EQ(refs_of(library), library_refs);
    EXPECT_EQ(object()->lock_count, 0);
    // The block went back: the next block of that size is the same one.
    IQovAllocator* allocator = session->allocator;
    // The allocator hands the freed block back for the next request of the same size, which shows
    // it went back to this allocator.
    EXPECT_EQ(allocator->vtbl->Alloc(allocator, sizeof(FormObject)), state().last_instance);
}

// Every creation error clears out and leaves the library unlocked. A freshly created session that
// is not set up like the fixture's answers QOV_E_WRONG_STATE. A session asked to start with the
// wildcard class is refused and its out pointer stays null.
TEST_F(InstanceTest, ErrorsOfCreation)
{
    struct Case {
        const char* name;
        const QovGuid* class_id;
        QovResult result;
    };
    const Case cases[] = {
        { "a class nobody registered", &kUnknownClass, QOV_E_CLASS_NOT_AVAILABLE },
        { "the wildcard class itself", &QOV_CLSID_WILDCARD, QOV_E_CLASS_NOT_AVAILABLE },
        { "a class form shorter than the header", &kShortFormClass, QOV_E_INVALID_ARGUMENT },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Out points at itself, so a failing call that never writes out would be caught.
        void* out = &out;
        EXPECT_EQ(qov_create_instance(session, c.class_id, &QOV_IID_UNKNOWN, &out), c.result);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(object()->lock_count, 0);
    QovSession* fresh = nullptr;
    ASSERT_EQ(qov_session_create(nullptr, nullptr, nullptr, kQovSessionNoProgress, &fresh), QOV_OK);
    void* out = nullptr;
    EXPECT_EQ(qov_create_instance(fresh, &kFormClass, &QOV_IID_UNKNOWN, &out), QOV_E_WRONG_STATE);
    qov_session_close(fresh);
    QovSession* refused = nullptr;
    EXPECT_EQ(
        qov_session_create(nullptr, nullptr, &QOV_CLSID_WILDCARD, kQovSessionNoProgress, &refused),
        QOV_E_CLASS_NOT_AVAILABLE);
    EXPECT_EQ(refused, nullptr);
}

// Asking for kIface at creation returns the library's interface object, not the instance, and that
// object holds the instance's only reference. The instance's QueryInterface serves the unknown IID
// itself, adding a reference. It passes kWildIface to the library along with the pair's class, and
// answers QOV_E_NO_INTERFACE without calling any library when nobody serves the IID.
TEST_F(InstanceTest, QueryInterfaceAsksTheLibraryOfThePair)
{
    void* out = nullptr;
    ASSERT_EQ(qov_create_instance(session, &kFormClass, &kIface, &out), QOV_OK);
    EXPECT_FALSE(qov_is_instance(out)); // an interface object of the library
    auto* header = static_cast<QovInstanceHeader*>(state().last_instance);
    EXPECT_EQ(header->ref_count, 1); // held by the interface object only
    IQovUnknown* instance = reinterpret_cast<IQovUnknown*>(header);

    void* self = nullptr;
    EXPECT_EQ(instance->vtbl->QueryInterface(instance, &QOV_IID_UNKNOWN, &self), QOV_OK);
    EXPECT_EQ(self, header);
    EXPECT_EQ(header->ref_count, 2);
    void* wild = nullptr;
    EXPECT_EQ(instance->vtbl->QueryInterface(instance, &kWildIface, &wild), QOV_OK);
    EXPECT_TRUE(qov_guid_equal(&state().last_interface_class, &kFormClass));
    // Records the library's call count so the failing query below can be shown to make no call.
    int calls = state().interface_calls;
    void* none = &none;
    EXPECT_EQ(instance->vtbl->QueryInterface(instance, &kOtherIface, &none), QOV_E_NO_INTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(state().interface_calls, calls); // nobody serves it: the library is not asked

    // Releasing the wildcard object and the self reference leaves the instance held only by the
    // interface object. Nothing is freed until that object is released too.
    unknown(wild)->vtbl->Release(unknown(wild));
    instance->vtbl->Release(instance);
    EXPECT_EQ(state().frees, 0);
    unknown(out)->vtbl->Release(unknown(out));
    EXPECT_EQ(state().frees, 1);
}

// The test library's wildcard interface also answers for an instance the C plug-in created, and it
// is given that plug-in's class. While the counter and the wildcard object live, the C library
// answers busy to CanUnloadNow. Once both are released it may unload.
TEST_F(InstanceTest, TheWildcardServesInstancesOfOtherLibraries)
{
    void* counter = nullptr;
    ASSERT_EQ(
        qov_create_instance(session, &c_plugin_class, &c_plugin_counter_iid, &counter), QOV_OK);
    EXPECT_EQ(c_plugin_live_objects(), 1);
    void* wild = nullptr;
    EXPECT_EQ(unknown(counter)->vtbl->QueryInterface(unknown(counter), &kWildIface, &wild), QOV_OK);
    EXPECT_TRUE(qov_guid_equal(&state().last_interface_class, &c_plugin_class));
    EXPECT_EQ(c_library->vtbl->CanUnloadNow(c_library), QOV_E_BUSY);
    unknown(wild)->vtbl->Release(unknown(wild));
    unknown(counter)->vtbl->Release(unknown(counter));
    EXPECT_EQ(c_plugin_live_objects(), 0);
    EXPECT_EQ(c_library->vtbl->CanUnloadNow(c_library), QOV_OK);
}

// The plug-in written in C: its interface's table takes the interface first.
struct CCounter;
// Matches the C plug-in's counter table: every function takes the object first, the three unknown
// slots come first, and Add follows them.
struct CCounterVtbl {
    QovResult (*QueryInterface)(CCounter*, const QovGuid*, void**);
    uint32_t (*AddRef)(CCounter*);
    uint32_t (*Release)(CCounter*);
    int32_t (*Add)(CCounter*, int32_t);
};
struct CCounter {
    const CCounterVtbl* vtbl;
};

// Add returns the running total from a start of 100: adding 5 gives 105, then adding -10 gives 95.
// The single Release brings the count to 0 and leaves the plug-in with no live objects.
TEST_F(InstanceTest, APluginWrittenInC)
{
    void* out = nullptr;
    ASSERT_EQ(qov_create_instance(session, &c_plugin_class, &c_plugin_counter_iid, &out), QOV_OK);
    auto* counter = static_cast<CCounter*>(out);
    EXPECT_EQ(counter->vtbl->Add(counter, 5), 105);
    EXPECT_EQ(counter->vtbl->Add(counter, -10), 95);
    EXPECT_EQ(counter->vtbl->Release(counter), 0u);
    EXPECT_EQ(c_plugin_live_objects(), 0);
}

// For classes with a class object, create_instance goes through it. The plain factory's create
// (slot 3) is called without an outer object. The extended factory's create (slot 5) receives the
// session's callback and uses it to make a real instance.
TEST_F(InstanceTest, TheClassObjectRoad)
{
    void* out = nullptr;
    ASSERT_EQ(qov_create_instance(session, &kFactoryClass, &kIface, &out), QOV_OK);
    EXPECT_EQ(state().factory_creates, 1); // slot 3, without an outer object
    EXPECT_EQ(state().ex_creates, 0);
    unknown(out)->vtbl->Release(unknown(out));

    ASSERT_EQ(qov_create_instance(session, &kFactoryExClass, &QOV_IID_UNKNOWN, &out), QOV_OK);
    EXPECT_EQ(state().ex_creates, 1); // slot 5 with (0, interface, out, callback)
    EXPECT_EQ(state().factory_creates, 1);
    EXPECT_EQ(state().ex_callback, &session->callback->iface);
    EXPECT_TRUE(qov_is_instance(out)); // the factory made one through the callback
    unknown(out)->vtbl->Release(unknown(out));
    // Only the instance made through the callback goes through the counted free. Releasing the
    // plain factory's object left the free count untouched.
    EXPECT_EQ(state().frees, 1);
}

} // namespace
