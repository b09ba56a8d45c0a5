// A plug-in library compiled into the tests: its five entry points stand for a library's
// exports, and its state records what the kernel asked of it.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"
#include "runtime/pkernel/qov_library.h"
#include "runtime/pkernel/qov_session.h"

#include <gtest/gtest.h>

namespace test_plugin {

inline constexpr QovGuid kFormClass = { 0x10000001, 1, 1, { 1 } }; // made through its class form
inline constexpr QovGuid kFactoryClass = { 0x10000002, 1, 1, { 1 } }; // through IClassFactory
inline constexpr QovGuid kFactoryExClass = { 0x10000003, 1, 1, { 1 } }; // the extended factory
inline constexpr QovGuid kShortFormClass
    = { 0x10000004, 1, 1, { 1 } }; // a form shorter than a header
inline constexpr QovGuid kUnknownClass = { 0x10000009, 1, 1, { 1 } };
inline constexpr QovGuid kIface = { 0x20000001, 1, 1, { 1 } }; // served for kFormClass
inline constexpr QovGuid kWildIface = { 0x20000002, 1, 1, { 1 } }; // served for every class
inline constexpr QovGuid kOtherIface = { 0x20000003, 1, 1, { 1 } }; // served by nobody

// The form's instance: the header, then the class's own data.
struct FormObject {
    QovInstanceHeader header;
    int64_t data[2];
};

struct State {
    int inits = 0;
    int frees = 0;
    QovResult init_result = QOV_OK;
    int32_t count_at_free = -1;
    int32_t lock_at_init = -1;
    uint32_t library_refs_at_init = 0;
    void* last_instance = nullptr;
    int interface_calls = 0;
    QovGuid last_interface_class = {};
    int class_info_calls = 0;
    int factory_creates = 0;
    int ex_creates = 0;
    IQovCallback* ex_callback = nullptr;
    QovResult can_unload = QOV_OK;
};

State& state();
QovEntryPoints entry_points();

} // namespace test_plugin

// The plug-in written in C (c_plugin.c).
extern "C" {
extern const QovGuid c_plugin_class;
extern const QovGuid c_plugin_counter_iid;
QovResult DllGetClassObject(const QovGuid* class_id, const QovGuid* iid, void** out);
QovResult DllGetInterface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out);
QovResult DllGetClassForm(
    const QovGuid* class_id, int32_t* size, QovInitFn* init, QovFreeFn* free_fn);
QovResult DllCanUnloadNow(void);
QovResult DllGetClassInfo(IQovAllocator* allocator, QovClassInfo** out);
int c_plugin_live_objects(void);
}

// A context with the test library and the C library registered and the class dictionary
// built.
struct SessionFixture : ::testing::Test {
    QovSession* session = nullptr;
    IQovLibrary* library = nullptr; // the test library, the fixture's own reference
    IQovLibrary* c_library = nullptr;
    IQovDict* library_dicts[2] = {};

    void SetUp() override;
    void TearDown() override;
    // A library dictionary for library (the fixture holds its reference).
    IQovDict* bind_dict(IQovLibrary* bound, int slot);
    QovLibraryObject* object() { return qov_library_of(library); }
};

inline uint32_t refs_of(IQovLibrary* library) { return qov_library_of(library)->ref_count; }
