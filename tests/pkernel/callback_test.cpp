// The callback object handed to every plug-in object: its slots and the order in which its
// QueryInterface answers.
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_registry.h"
#include "tests/pkernel/pkernel_fixture.h"
#include "tests/pkernel/test_plugin.h"

#include <gtest/gtest.h>

namespace {

using CallbackTest = SessionFixture;

// A host instance that answers one interface, or IQovAllocator too when told.
struct Host {
    IQovUnknown iface;
    uint32_t refs = 1;
    bool answers_allocator = false;
};

constexpr QovGuid kHostIface = { 0x40000001, 1, 1, { 1 } };

Host* host_of(IQovUnknown* iface) { return reinterpret_cast<Host*>(iface); }

const IQovUnknownVtbl kHostVtbl = {
    [](IQovUnknown* self, const QovGuid* iid, void** out) -> QovResult {
        if (qov_guid_equal(iid, &kHostIface)
            || (host_of(self)->answers_allocator && qov_guid_equal(iid, &QOV_IID_ALLOCATOR))) {
            host_of(self)->refs++;
            *out = self;
            return QOV_OK;
        }
        *out = nullptr;
        return QOV_E_NOT_IMPLEMENTED;
    },
    [](IQovUnknown* self) -> uint32_t { return ++host_of(self)->refs; },
    [](IQovUnknown* self) -> uint32_t { return --host_of(self)->refs; },
};

// Covers CreateInstance, GetRegistry, ReturnStatus and Reserved, the callback's methods after the
// three shared by every interface.
TEST_F(CallbackTest, SlotsThreeToSix)
{
    IQovCallback* callback = &session->callback->iface;
    void* out = nullptr;
    ASSERT_EQ(
        callback->vtbl->CreateInstance(callback, &test_plugin::kFormClass, &QOV_IID_UNKNOWN, &out),
        QOV_OK);
    // The new instance starts with a QovInstanceHeader, and its class_id is the class that was
    // asked for.
    EXPECT_TRUE(
        qov_guid_equal(static_cast<QovInstanceHeader*>(out)->class_id, &test_plugin::kFormClass));
    // Gives back the one reference CreateInstance handed over.
    static_cast<IQovUnknown*>(out)->vtbl->Release(static_cast<IQovUnknown*>(out));
    EXPECT_EQ(callback->vtbl->CreateInstance(
                  callback, &test_plugin::kUnknownClass, &QOV_IID_UNKNOWN, &out),
        QOV_E_CLASS_NOT_AVAILABLE);
    // The context's registry, with a reference for the caller.
    IQovRegistry* registry = callback->vtbl->GetRegistry(callback);
    ASSERT_EQ(registry, session->registry);
    // Two references: the session's own and the one GetRegistry added for this caller, which the
    // next line gives back.
    EXPECT_EQ(qov_registry_of(registry)->ref_count, 2u);
    registry->vtbl->Release(registry);

    // Points out at itself, a non-null value, so the test can see whether ReturnStatus clears it.
    out = &out;
    // On success ReturnStatus hands the status back and leaves *out alone; on a failure it returns
    // the same failure and nulls *out, and it accepts a null out pointer.
    EXPECT_EQ(callback->vtbl->ReturnStatus(callback, QOV_OK, &out), QOV_OK);
    EXPECT_EQ(out, &out);
    EXPECT_EQ(callback->vtbl->ReturnStatus(callback, QOV_E_BUSY, &out), QOV_E_BUSY);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(callback->vtbl->ReturnStatus(callback, QOV_E_BUSY, nullptr), QOV_E_BUSY);
    // Reserved answers QOV_OK even with a null last argument.
    EXPECT_EQ(callback->vtbl->Reserved(callback, &out, nullptr), QOV_OK);
}

TEST_F(CallbackTest, QueryInterfaceAsksItselfThenTheHostThenGivesTheAllocator)
{
    IQovCallback* callback = &session->callback->iface;
    IQovAllocator* allocator = session->allocator;
    void* out = nullptr;
    // Each answer adds a reference, so Release returning 1 shows the count went back to the
    // callback's single reference.
    for (const QovGuid* iid : { &QOV_IID_UNKNOWN, &QOV_IID_CALLBACK }) {
        EXPECT_EQ(callback->vtbl->QueryInterface(callback, iid, &out), QOV_OK);
        EXPECT_EQ(out, callback);
        EXPECT_EQ(callback->vtbl->Release(callback), 1u);
    }
    // With no host attached, an interface the callback does not know fails with QOV_E_NO_INTERFACE
    // and a null out.
    EXPECT_EQ(
        callback->vtbl->QueryInterface(callback, &kHostIface, &out), QOV_E_NO_INTERFACE); // no host
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(callback->vtbl->QueryInterface(callback, &QOV_IID_ALLOCATOR, &out), QOV_OK);
    EXPECT_EQ(out, allocator);
    EXPECT_EQ(allocator->vtbl->Release(allocator), 1u); // a reference was added for the caller

    // Only iface.vtbl is set here; refs stays 1 and answers_allocator false.
    Host host { { &kHostVtbl } };
    // Attaching takes a reference on the host, so refs goes from 1 to 2.
    qov_callback_attach_host(session, &host.iface);
    EXPECT_EQ(host.refs, 2u);
    EXPECT_EQ(callback->vtbl->QueryInterface(callback, &kHostIface, &out), QOV_OK);
    EXPECT_EQ(out, &host);
    // Hands back the reference this QueryInterface added; the pointer is only compared.
    host.refs--;
    out = &out;
    // The host's own QOV_E_NOT_IMPLEMENTED comes back unchanged instead of the callback's
    // QOV_E_NO_INTERFACE.
    EXPECT_EQ(callback->vtbl->QueryInterface(callback, &test_plugin::kIface, &out),
        QOV_E_NOT_IMPLEMENTED);
    EXPECT_EQ(out, nullptr); // the host's failure, passed on
    // While answers_allocator is false the host refuses, and the callback falls back to the
    // session's allocator.
    EXPECT_EQ(callback->vtbl->QueryInterface(callback, &QOV_IID_ALLOCATOR, &out), QOV_OK);
    EXPECT_EQ(out, allocator); // the host failed it
    allocator->vtbl->Release(allocator);
    host.answers_allocator = true;
    EXPECT_EQ(callback->vtbl->QueryInterface(callback, &QOV_IID_ALLOCATOR, &out), QOV_OK);
    EXPECT_EQ(out, &host); // the host answers before the context's allocator
    host.refs--;

    // The fixture's library, C library and library dictionaries are released and their pointers
    // cleared before the session is closed here.
    library->vtbl->Release(library);
    c_library->vtbl->Release(c_library);
    library = c_library = nullptr;
    for (IQovDict*& dict : library_dicts) {
        dict->vtbl->Release(dict);
        dict = nullptr;
    }
    qov_session_close(session); // the callback object's last reference goes with the context
    session = nullptr;
    // Back to 1: the reference taken at attach was given back when the session closed.
    EXPECT_EQ(host.refs, 1u);
}

} // namespace
