/*
 * Implements a plug-in library compiled into the tests. The five entry points from entry_points
 * answer the kernel's requests for class forms, interfaces, class objects, unload checks and class
 * info, and each records what it was asked in the State returned by state(). For kFormClass the
 * kernel builds instances from the size, init and free functions that get_class_form hands out.
 * get_interface wraps such an instance in a heap object that holds a reference on it. Two static
 * factories serve kFactoryClass and kFactoryExClass, and their plain create hands out one shared
 * Product. SessionFixture registers this library and the C plug-in in a fresh session, binds a
 * dictionary to each and rebuilds the class dictionary; TearDown releases them all before closing
 * the session.
 */
#include "tests/pkernel/test_plugin.h"

#include "runtime/pkernel/qov_dict.h"
#include "runtime/pkernel/qov_object.h"

#include <cstring>

namespace test_plugin {

namespace {

// kFormClass has two rows, one for the factory IID and one for kIface. The wildcard row ties
// kWildIface to every class. The empty row ends the table, and get_class_info copies it too.
const QovClassInfo kClassInfo[] = {
    { kFormClass, 1, QOV_IID_CLASS_FACTORY, 1 },
    { kFormClass, 1, kIface, 1 },
    { kFactoryClass, 1, QOV_IID_CLASS_FACTORY, 1 },
    { kFactoryExClass, 1, QOV_IID_CLASS_FACTORY, 1 },
    { kShortFormClass, 1, QOV_IID_CLASS_FACTORY, 1 },
    { QOV_CLSID_WILDCARD, 1, kWildIface, 1 },
    {},
};

// Runs when the kernel initialises a form instance. It records the call, the instance and the
// library's lock and reference counts at that moment, and writes 42 to the first data slot so a
// test can see that init ran. It returns init_result, so a test can make initialisation fail.
QovResult QOV_CALL init(QovInstanceHeader* instance)
{
    State& s = state();
    s.inits++;
    s.last_instance = instance;
    s.lock_at_init = qov_library_of(instance->library)->lock_count;
    s.library_refs_at_init = qov_library_of(instance->library)->ref_count;
    // The cast needs an instance at least sizeof(FormObject) long, which is the size
    // get_class_form reports for kFormClass.
    reinterpret_cast<FormObject*>(instance)->data[0] = 42;
    return s.init_result;
}

// Counts the call and records the reference count the instance had when the kernel freed it; it
// releases nothing itself.
void QOV_CALL free_instance(QovInstanceHeader* instance)
{
    state().frees++;
    state().count_at_free = instance->ref_count;
}

// An interface object: it holds a reference on its instance and goes with its last release.
struct InterfaceObject {
    // iface comes first, so a pointer to the object is also its IQovUnknown pointer, which
    // interface_of relies on.
    IQovUnknown iface;
    QovInstanceHeader* instance;
    uint32_t refs;
};

InterfaceObject* interface_of(IQovUnknown* iface)
{
    return reinterpret_cast<InterfaceObject*>(iface);
}

// QueryInterface forwards to the instance, and AddRef counts on this object only. At zero, Release
// saves the instance pointer before freeing the object through the instance's allocator, because
// the object is gone after the Free. It then drops the reference get_interface took on the
// instance.
const IQovUnknownVtbl kInterfaceVtbl = {
    [](IQovUnknown* self, const QovGuid* iid, void** out) -> QovResult {
        auto* instance = reinterpret_cast<IQovUnknown*>(interface_of(self)->instance);
        return instance->vtbl->QueryInterface(instance, iid, out);
    },
    [](IQovUnknown* self) -> uint32_t { return ++interface_of(self)->refs; },
    [](IQovUnknown* self) -> uint32_t {
        InterfaceObject* object = interface_of(self);
        uint32_t count = --object->refs;
        if (count == 0) {
            QovInstanceHeader* instance = object->instance;
            IQovAllocator* allocator = instance->allocator;
            allocator->vtbl->Free(allocator, object);
            instance->vtbl->Release(reinterpret_cast<IQovUnknown*>(instance));
        }
        return count;
    },
};

// Serves kIface and kWildIface on any instance, whatever its class; the call and the class are
// recorded even when the IID is refused. Each success allocates a new object with a count of 1 and
// adds a reference on the instance, so the instance outlives every interface object made from it.
QovResult QOV_CALL get_interface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    State& s = state();
    s.interface_calls++;
    s.last_interface_class = *class_id;
    if (!qov_guid_equal(iid, &kIface) && !qov_guid_equal(iid, &kWildIface))
        return QOV_E_NO_INTERFACE;
    IQovAllocator* allocator = instance->allocator;
    auto* object
        = static_cast<InterfaceObject*>(allocator->vtbl->Alloc(allocator, sizeof(InterfaceObject)));
    object->iface.vtbl = &kInterfaceVtbl;
    object->instance = instance;
    object->refs = 1;
    instance->vtbl->AddRef(reinterpret_cast<IQovUnknown*>(instance));
    *out = object;
    return QOV_OK;
}

// kShortFormClass reports only a size of 8 and leaves the init and free outputs untouched.
// kFormClass gets the full form. Every other class gives QOV_E_CLASS_NOT_AVAILABLE.
QovResult QOV_CALL get_class_form(
    const QovGuid* class_id, int32_t* size, QovInitFn* init_fn, QovFreeFn* free_fn)
{
    if (qov_guid_equal(class_id, &kShortFormClass)) {
        *size = 8;
        return QOV_OK;
    }
    if (!qov_guid_equal(class_id, &kFormClass))
        return QOV_E_CLASS_NOT_AVAILABLE;
    *size = sizeof(FormObject);
    *init_fn = init;
    *free_fn = free_instance;
    return QOV_OK;
}

// The product of the class factories: an object that only counts.
struct Product {
    IQovUnknown iface;
    uint32_t refs;
};

// One global object serves every create of the plain path, so its count adds up across calls;
// SessionFixture resets only state(), not this count.
Product g_product;

// QueryInterface clears out and always refuses. AddRef and Release only move the global count, and
// nothing is freed at zero.
const IQovUnknownVtbl kProductVtbl = {
    [](IQovUnknown*, const QovGuid*, void** out) -> QovResult {
        *out = nullptr;
        return QOV_E_NO_INTERFACE;
    },
    [](IQovUnknown*) -> uint32_t { return ++g_product.refs; },
    [](IQovUnknown*) -> uint32_t { return --g_product.refs; },
};

// A class object: the plain factory's table, or the extended one's when it offers slot 5.
struct Factory {
    // vtbl comes first, so a Factory pointer works as the interface pointer for either table.
    const void* vtbl;
    bool extended;
    uint32_t refs;
};

Factory* factory_of(void* iface) { return static_cast<Factory*>(iface); }

// Templated on the interface type, so each table gets entries with its own signature. The extended
// IID is refused only by the plain factory; any other IID succeeds, adding a reference and
// returning the factory itself.
template <typename Self>
QovResult QOV_CALL factory_query(Self* self, const QovGuid* iid, void** out)
{
    *out = nullptr;
    if (qov_guid_equal(iid, &QOV_IID_CLASS_FACTORY_EX) && !factory_of(self)->extended)
        return QOV_E_NO_INTERFACE;
    factory_of(self)->refs++;
    *out = self;
    return QOV_OK;
}
template <typename Self> uint32_t QOV_CALL factory_add_ref(Self* self)
{
    return ++factory_of(self)->refs;
}
template <typename Self> uint32_t QOV_CALL factory_release(Self* self)
{
    return --factory_of(self)->refs;
}
// A non-null outer, which asks for aggregation, is refused before the create is counted.
template <typename Self>
QovResult QOV_CALL factory_create(Self*, IQovUnknown* outer, const QovGuid*, void** out)
{
    if (outer)
        return QOV_E_INVALID_ARGUMENT;
    state().factory_creates++;
    g_product.iface.vtbl = &kProductVtbl;
    g_product.refs++;
    *out = &g_product;
    return QOV_OK;
}
template <typename Self> QovResult QOV_CALL factory_lock(Self*, int32_t) { return QOV_OK; }

const IQovClassFactoryVtbl kFactoryVtbl = {
    factory_query<IQovClassFactory>,
    factory_add_ref<IQovClassFactory>,
    factory_release<IQovClassFactory>,
    factory_create<IQovClassFactory>,
    factory_lock<IQovClassFactory>,
};

// The sixth entry refuses a non-null reserved pointer, records the callback, and asks the callback
// for a kFormClass instance. The object therefore comes from the kernel's form path, not from
// Product.
const IQovClassFactoryExVtbl kFactoryExVtbl = {
    factory_query<IQovClassFactoryEx>,
    factory_add_ref<IQovClassFactoryEx>,
    factory_release<IQovClassFactoryEx>,
    factory_create<IQovClassFactoryEx>,
    factory_lock<IQovClassFactoryEx>,
    [](IQovClassFactoryEx*, void* reserved, const QovGuid* iid, void** out,
        IQovCallback* callback) -> QovResult {
        if (reserved)
            return QOV_E_INVALID_ARGUMENT;
        state().ex_creates++;
        state().ex_callback = callback;
        return callback->vtbl->CreateInstance(callback, &kFormClass, iid, out);
    },
};

Factory g_factory = { &kFactoryVtbl, false, 0 };
Factory g_factory_ex = { &kFactoryExVtbl, true, 0 };

// The IID is not looked at. The two static factories are the only class objects, each returned
// with a reference added.
QovResult QOV_CALL get_class_object(const QovGuid* class_id, const QovGuid*, void** out)
{
    Factory* factory = qov_guid_equal(class_id, &kFactoryClass) ? &g_factory
        : qov_guid_equal(class_id, &kFactoryExClass)            ? &g_factory_ex
                                                                : nullptr;
    if (!factory)
        return QOV_E_CLASS_NOT_AVAILABLE;
    factory->refs++;
    *out = factory;
    return QOV_OK;
}

// Tests set can_unload to steer the kernel's unload check.
QovResult QOV_CALL can_unload_now() { return state().can_unload; }

// The copy comes from the caller's allocator, so the caller can free it with the same allocator.
// sizeof(kClassInfo) includes the empty terminating row.
QovResult QOV_CALL get_class_info(IQovAllocator* allocator, QovClassInfo** out)
{
    state().class_info_calls++;
    auto* table = static_cast<QovClassInfo*>(allocator->vtbl->Alloc(allocator, sizeof(kClassInfo)));
    std::memcpy(table, kClassInfo, sizeof(kClassInfo));
    *out = table;
    return QOV_OK;
}

} // namespace

State& state()
{
    // Function-local static: one State for the whole process, built on first use and reset by
    // SessionFixture::SetUp.
    static State s;
    return s;
}

QovEntryPoints entry_points()
{
    // The order matches the fields of QovEntryPoints, the same order c_entry uses for the C
    // plug-in.
    return { get_class_object, get_interface, get_class_form, can_unload_now, get_class_info };
}

} // namespace test_plugin

void SessionFixture::SetUp()
{
    // Resets the counters before the session exists, so nothing from an earlier test or from setup
    // of another fixture carries over.
    test_plugin::state() = {};
    ASSERT_EQ(qov_session_create(
                  nullptr, nullptr, &QOV_CLSID_HOST_CALLBACK, kQovSessionNoProgress, &session),
        QOV_OK);
    QovEntryPoints c_entry
        = { DllGetClassObject, DllGetInterface, DllGetClassForm, DllCanUnloadNow, DllGetClassInfo };
    ASSERT_EQ(qov_builtin_library_create(session, &c_entry, &c_library), QOV_OK);
    QovEntryPoints entry = test_plugin::entry_points();
    ASSERT_EQ(qov_builtin_library_create(session, &entry, &library), QOV_OK);
    // Slot 0 holds the test library's dictionary and slot 1 the C library's; both are bound before
    // the class dictionary is rebuilt.
    bind_dict(library, 0);
    bind_dict(c_library, 1);
    ASSERT_EQ(qov_rebuild_class_dictionary(session), QOV_OK);
}

// Creates a plug-in dictionary on the session's allocator and symbol table, stores it in the slot
// and binds it to the library. It uses EXPECT rather than ASSERT because gtest's ASSERT cannot be
// used in a function that returns a value.
IQovDict* SessionFixture::bind_dict(IQovLibrary* bound, int slot)
{
    EXPECT_EQ(
        plugin_dict_create(session->allocator, session->symbols, 0, &library_dicts[slot]), QOV_OK);
    EXPECT_EQ(bound->vtbl->SetLibraryDict(bound, library_dicts[slot]), QOV_OK);
    return library_dicts[slot];
}

// Releases the libraries, then the dictionaries, all before the session closes. The null checks
// cover a SetUp that stopped partway.
void SessionFixture::TearDown()
{
    if (c_library)
        c_library->vtbl->Release(c_library);
    if (library)
        library->vtbl->Release(library);
    for (IQovDict* dict : library_dicts) {
        if (dict)
            dict->vtbl->Release(dict);
    }
    qov_session_close(session);
}
