// Library objects: unloading answers, class-info tables from the library or from its
// dictionary, unbound entry points, load options and the context's list.
#include "runtime/pkernel/qov_dict.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_object.h"
#include "tests/pkernel/test_plugin.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace test_plugin;

using LibraryTest = SessionFixture;

// CanUnloadNow answers busy while the library is locked or its options forbid unloading; otherwise
// it passes on the library's own answer. Each case sets its options afresh and undoes its locks,
// so nothing carries into the next case.
TEST_F(LibraryTest, CanUnloadNow)
{
    struct Case {
        const char* name;
        int32_t locks;
        int32_t options;
        QovResult plugin;
        QovResult result;
    };
    const Case cases[] = {
        { "the library's own answer", 0, 0, QOV_OK, QOV_OK },
        { "the library's busy answer", 0, 0, QOV_E_BUSY, QOV_E_BUSY },
        { "locked by a creation", 1, 0, QOV_OK, QOV_E_BUSY },
        { "kept loaded by its options", 0, kQovLoadNeverUnload, QOV_OK, QOV_E_BUSY },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state().can_unload = c.plugin;
        for (int32_t i = 0; i < c.locks; i++)
            library->vtbl->Lock(library);
        EXPECT_EQ(library->vtbl->SetLoadOptions(library, c.options), QOV_OK);
        EXPECT_EQ(library->vtbl->CanUnloadNow(library), c.result);
        for (int32_t i = 0; i < c.locks; i++)
            library->vtbl->Unlock(library);
    }
    // For a library that is already loaded, asking to load at once succeeds with nothing further
    // to do.
    EXPECT_EQ(
        library->vtbl->SetLoadOptions(library, kQovLoadAtOnce), QOV_OK); // loads: nothing to do
}

// A built-in library with no entry points answers not loaded to every class call and clears out.
// It reports busy to CanUnloadNow and out of memory to StoreClassInfo, since it has no table.
// IsUnloaded answers OK, file info and Reserved answer not found, and QueryInterface offers
// nothing. It still reports the session's class dictionary.
TEST_F(LibraryTest, UnboundEntryPointsAnswerNotLoaded)
{
    IQovLibrary* bare = nullptr;
    ASSERT_EQ(qov_builtin_library_create(session, nullptr, &bare), QOV_OK);
    int32_t size = 0;
    QovInitFn init = nullptr;
    QovFreeFn free_fn = nullptr;
    void* out = &out;
    const QovClassInfo* table = nullptr;
    EXPECT_EQ(
        bare->vtbl->GetClassForm(bare, &kFormClass, &size, &init, &free_fn), QOV_E_NOT_LOADED);
    EXPECT_EQ(bare->vtbl->GetClassObject(bare, &kFormClass, &QOV_IID_CLASS_FACTORY, &out),
        QOV_E_NOT_LOADED);
    EXPECT_EQ(
        bare->vtbl->GetInterface(bare, nullptr, &kFormClass, &kIface, &out), QOV_E_NOT_LOADED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(bare->vtbl->GetClassInfo(bare, nullptr, &table), QOV_E_NOT_LOADED);
    EXPECT_EQ(bare->vtbl->CanUnloadNow(bare), QOV_E_BUSY);
    EXPECT_EQ(bare->vtbl->StoreClassInfo(bare, library_dicts[0]), QOV_E_OUT_OF_MEMORY); // no table
    EXPECT_EQ(bare->vtbl->IsUnloaded(bare), QOV_OK);
    void* module = &module;
    EXPECT_EQ(bare->vtbl->GetFileInfo(bare, &module, nullptr, nullptr), QOV_E_NOT_FOUND);
    EXPECT_EQ(bare->vtbl->Reserved(bare), QOV_E_NOT_FOUND);
    EXPECT_EQ(bare->vtbl->QueryInterface(bare, &QOV_IID_UNKNOWN, &out), QOV_E_NO_INTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(bare->vtbl->GetClassDictionary(bare), session->class_dict);
    bare->vtbl->Release(bare);
}

TEST_F(LibraryTest, AStoredClassInfoTableSparesTheLibrary)
{
    // The fixture's rebuild asked the library once; a new library object for the same entry
    // points reads the table stored in the dictionary instead.
    EXPECT_EQ(state().class_info_calls, 1);
    IQovDict* dict = library_dicts[0];
    // Storing writes the library's table into its dictionary under the class-info key. The size is
    // seven entries: six classes plus the closing entry with a null class id.
    ASSERT_EQ(library->vtbl->StoreClassInfo(library, dict), QOV_OK);
    uint32_t size = 0;
    ASSERT_EQ(dict->vtbl->GetInfo(dict, nullptr, &size, "PlexaClassInfo"), QOV_OK);
    EXPECT_EQ(size, 7 * sizeof(QovClassInfo)); // six entries and the end
    QovEntryPoints entry = entry_points();
    IQovLibrary* again = nullptr;
    ASSERT_EQ(qov_builtin_library_create(session, &entry, &again), QOV_OK);
    const QovClassInfo* table = nullptr;
    // The second library reads the table from the dictionary instead of calling the library, so
    // the call count stays at 1. The bytes match the first table, and reading consumes the key, so
    // it is gone afterwards.
    ASSERT_EQ(again->vtbl->GetClassInfo(again, dict, &table), QOV_OK);
    EXPECT_EQ(state().class_info_calls, 1);
    EXPECT_TRUE(std::memcmp(table, qov_library_of(library)->class_info, size) == 0);
    EXPECT_EQ(dict->vtbl->GetInfo(dict, nullptr, nullptr, "PlexaClassInfo"), QOV_E_KEY_NOT_FOUND);
    again->vtbl->Release(again);
}

// A stored block of 10 bytes is not a whole number of entries, so it is ignored and the library is
// asked again. The call count rises to 2, and the table is the real one, starting with kFormClass.
TEST_F(LibraryTest, ADamagedStoredTableIsAskedAgain)
{
    const uint8_t damaged[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }; // not whole entries
    IQovDict* dict = library_dicts[0];
    ASSERT_EQ(
        dict->vtbl->Put(dict, QOV_TYPE_BLOCK, damaged, sizeof(damaged), "PlexaClassInfo"), QOV_OK);
    QovEntryPoints entry = entry_points();
    IQovLibrary* again = nullptr;
    ASSERT_EQ(qov_builtin_library_create(session, &entry, &again), QOV_OK);
    const QovClassInfo* table = nullptr;
    ASSERT_EQ(again->vtbl->GetClassInfo(again, dict, &table), QOV_OK);
    EXPECT_EQ(state().class_info_calls, 2);
    EXPECT_TRUE(qov_guid_equal(&table[0].class_id, &kFormClass));
    again->vtbl->Release(again);
}

// Libraries are linked newest first: the unbound one, then the fixture's library, then the C
// library. The list holds one reference and the test another. Dropping removes only libraries
// without a dictionary and releases just the list's reference.
TEST_F(LibraryTest, TheListAndDroppingUnboundLibraries)
{
    IQovLibrary* unbound = nullptr;
    ASSERT_EQ(qov_builtin_library_create(session, nullptr, &unbound), QOV_OK);
    EXPECT_EQ(unbound->vtbl->Next(unbound), library); // newest first
    EXPECT_EQ(library->vtbl->Next(library), c_library);
    EXPECT_EQ(c_library->vtbl->Next(c_library), nullptr);
    EXPECT_EQ(refs_of(unbound), 2u);
    qov_drop_unbound_libraries(session);
    EXPECT_EQ(refs_of(unbound), 1u); // ours lives on
    EXPECT_EQ(&session->libraries->iface, library);
    unbound->vtbl->Release(unbound);

    // A library dropped from the list lives while an instance holds it.
    void* out = nullptr;
    ASSERT_EQ(qov_create_instance(session, &kFormClass, &QOV_IID_UNKNOWN, &out), QOV_OK);
    // Clearing the dictionary unbinds the fixture's library, so the drop takes it off the list
    // while the instance's reference keeps it alive. After the instance goes only the fixture's
    // reference remains, and a rebuild no longer registers kFormClass.
    ASSERT_EQ(library->vtbl->SetLibraryDict(library, nullptr), QOV_OK);
    qov_drop_unbound_libraries(session);
    EXPECT_EQ(refs_of(library), 2u); // the fixture's and the instance's
    static_cast<IQovUnknown*>(out)->vtbl->Release(static_cast<IQovUnknown*>(out));
    EXPECT_EQ(refs_of(library), 1u);
    ASSERT_EQ(qov_rebuild_class_dictionary(session), QOV_OK);
    EXPECT_EQ(qov_create_instance(session, &kFormClass, &QOV_IID_UNKNOWN, &out),
        QOV_E_CLASS_NOT_AVAILABLE);
}

// A second library for the same entry points, given a dictionary of its own, registers the same
// classes, so the rebuild flags duplicates. Unbinding it and rebuilding clears the flag.
TEST_F(LibraryTest, DuplicatesAreReportedAtTheRebuild)
{
    EXPECT_EQ(qov_has_duplicates(session), QOV_OK);
    QovEntryPoints entry = entry_points();
    IQovLibrary* copy = nullptr;
    ASSERT_EQ(qov_builtin_library_create(session, &entry, &copy), QOV_OK);
    IQovDict* dict = nullptr;
    ASSERT_EQ(plugin_dict_create(session->allocator, session->symbols, 0, &dict), QOV_OK);
    copy->vtbl->SetLibraryDict(copy, dict);
    ASSERT_EQ(qov_rebuild_class_dictionary(session), QOV_OK);
    EXPECT_EQ(qov_has_duplicates(session), QOV_E_DUPLICATE_CLASS);
    // The rebuild walks the list newest first, so the older library registers later and wins
    // the tie.
    void* out = nullptr;
    ASSERT_EQ(qov_create_instance(session, &kFormClass, &QOV_IID_UNKNOWN, &out), QOV_OK);
    EXPECT_EQ(static_cast<QovInstanceHeader*>(out)->library, library);
    static_cast<IQovUnknown*>(out)->vtbl->Release(static_cast<IQovUnknown*>(out));
    copy->vtbl->SetLibraryDict(copy, nullptr);
    ASSERT_EQ(qov_rebuild_class_dictionary(session), QOV_OK);
    EXPECT_EQ(qov_has_duplicates(session), QOV_OK); // cleared at each rebuild
    copy->vtbl->Release(copy);
    dict->vtbl->Release(dict);
}

} // namespace
