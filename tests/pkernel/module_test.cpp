// Library objects for shared objects: loading and binding, the answers of libraries that miss
// exports or are no library at all, load options, cached class tables, and when the module
// is let go.
#include "platform/kernel/library.h"
#include "platform/kernel/path.h"
#include "runtime/pkernel/qov_dict.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_library.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_session.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

namespace {

// These class ids must match classes the test plug-ins register. kFormClass is expected as a
// table's first entry.
constexpr QovGuid kFormClass
    = { 0xBA51C001, 0x0001, 0x0001, { 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7 } };
constexpr QovGuid kFactoryClass
    = { 0xBA51C002, 0x0001, 0x0001, { 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7 } };

// The fixture plug-ins as drive P:, a temp folder as drive T: and a context.
struct ModuleTest : ::testing::Test {
    // A fresh folder made for each test, mapped as drive T and removed in TearDown.
    std::string temp;
    QovSession* session = nullptr;

    // The drive mapping is reset and set up before any library path is resolved. T receives a text
    // file that is no library, plus a copy of usehelper with its helper beside it. The session is
    // created last.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qov_module_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        temp = pattern;
        plat::path_reset();
        plat::set_drive_root('P', QOV_TEST_PLUGINS);
        plat::set_drive_root('T', temp);
        std::ofstream(temp + "/x.p32") << "not a library\n";
        // A copy of a plug-in with the library it needs, elsewhere: found beside it.
        for (const char* name : { "usehelper.p32", "libqovhelper.so" })
            fs::copy_file(fs::path(QOV_TEST_PLUGINS) / name, fs::path(temp) / name);
        ASSERT_EQ(
            qov_session_create(nullptr, nullptr, nullptr, kQovSessionNoProgress, &session), QOV_OK);
    }
    // Closes the session before resetting the platform's library table and drive mapping, so
    // libraries are let go while their paths still resolve.
    void TearDown() override
    {
        qov_session_close(session);
        plat::library_reset();
        plat::path_reset();
        fs::remove_all(temp);
    }
    // Creates a library object for a drive path without loading it; the caller owns the returned
    // reference.
    IQovLibrary* library_for(const char* path)
    {
        IQovLibrary* library = nullptr;
        EXPECT_EQ(plugin_class_entry_create(session, path, &library), QOV_OK);
        return library;
    }
    // The library with a dictionary of its own, so that its classes join the next rebuild.
    IQovDict* bind(IQovLibrary* library)
    {
        IQovDict* dict = nullptr;
        EXPECT_EQ(plugin_dict_create(session->allocator, session->symbols, 0, &dict), QOV_OK);
        library->vtbl->SetLibraryDict(library, dict);
        return dict;
    }
    // GetFileInfo returns the module handle as a pointer, which is narrowed back to the 32-bit
    // handle. These modules report 128 and 0 as their two numbers.
    static plat::ModuleHandle module_of(IQovLibrary* library)
    {
        void* module = nullptr;
        int32_t first = 0;
        int32_t second = -1;
        EXPECT_EQ(library->vtbl->GetFileInfo(library, &module, &first, &second), QOV_OK);
        EXPECT_EQ(first, 128);
        EXPECT_EQ(second, 0);
        return plat::ModuleHandle { uint32_t(reinterpret_cast<uintptr_t>(module)) };
    }
    // Reads an exported int of the module by name, or -1 if there is no such export. These
    // counters show what the plug-in's code did.
    static int counter(IQovLibrary* library, const char* name)
    {
        auto* value = static_cast<int*>(plat::get_proc_address(module_of(library), name));
        return value ? *value : -1;
    }
};

// Each path gets a fresh library, which is unloaded at first, so CanUnloadNow answers OK. Load is
// called twice to show it gives the same answer each time. A library missing exports stays mapped
// and still serves the exports it has. A file that is no library, or a file that is absent, fails
// every call with QOV_E_LOAD_FAILED.
TEST_F(ModuleTest, LoadingAndBinding)
{
    struct Case {
        const char* path;
        QovResult load; // the same at every Load
        QovResult class_form; // a bound export still answers
        QovResult class_info;
        int class_entries;
    };
    const Case cases[] = {
        { "P:\\basic.p32", QOV_OK, QOV_OK, QOV_OK, 6 },
        { "P:\\noinfo.p32", QOV_E_ENTRY_MISSING, QOV_OK, QOV_E_ENTRY_MISSING, 0 },
        { "P:\\noexports.p32", QOV_E_ENTRY_MISSING, QOV_E_NOT_LOADED, QOV_E_ENTRY_MISSING, 0 },
        // Its helper lies beside it; the copy first, before the helper is mapped at all.
        { "T:\\usehelper.p32", QOV_OK, QOV_OK, QOV_OK, 6 },
        { "P:\\usehelper.p32", QOV_OK, QOV_OK, QOV_OK, 6 },
        { "T:\\x.p32", QOV_E_LOAD_FAILED, QOV_E_LOAD_FAILED, QOV_E_LOAD_FAILED, 0 },
        { "T:\\missing.p32", QOV_E_LOAD_FAILED, QOV_E_LOAD_FAILED, QOV_E_LOAD_FAILED, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        IQovLibrary* library = library_for(c.path);
        EXPECT_STREQ(qov_library_path(qov_library_of(library)), c.path);
        EXPECT_EQ(library->vtbl->IsUnloaded(library), QOV_E_NOT_LOADED);
        EXPECT_EQ(library->vtbl->CanUnloadNow(library), QOV_OK); // nothing loaded
        EXPECT_EQ(library->vtbl->Load(library), c.load);
        EXPECT_EQ(library->vtbl->Load(library), c.load);
        // Only a failed load leaves the module unloaded; a load that merely misses an entry point
        // keeps the module mapped.
        EXPECT_EQ(library->vtbl->IsUnloaded(library),
            c.load == QOV_E_LOAD_FAILED ? QOV_E_NOT_LOADED : QOV_OK);
        int32_t size = 0;
        QovInitFn init = nullptr;
        QovFreeFn free_fn = nullptr;
        EXPECT_EQ(library->vtbl->GetClassForm(library, &kFormClass, &size, &init, &free_fn),
            c.class_form);
        const QovClassInfo* table = nullptr;
        EXPECT_EQ(library->vtbl->GetClassInfo(library, nullptr, &table), c.class_info);
        int entries = 0;
        // Counts entries up to the first null class id; with no table the count is 0.
        while (table && !qov_guid_is_null(&table[entries].class_id))
            entries++;
        EXPECT_EQ(entries, c.class_entries);
        EXPECT_EQ(library->vtbl->Reserved(library), QOV_OK);
        library->vtbl->Release(library);
    }
}

// Creating an instance of usehelper runs code that reaches its helper library, which is why the
// helper reads 42. While that object lives, CanUnloadNow passes on the plug-in's busy answer.
// After the release it answers OK, until a Lock makes it busy again.
TEST_F(ModuleTest, ObjectsOfALoadedLibrary)
{
    IQovLibrary* library = library_for("P:\\usehelper.p32");
    IQovDict* dict = bind(library);
    ASSERT_EQ(qov_rebuild_class_dictionary(session), QOV_OK);
    EXPECT_EQ(counter(library, "basic_class_info_calls"), 1);
    void* out = nullptr;
    ASSERT_EQ(qov_create_instance(session, &kFormClass, &QOV_IID_UNKNOWN, &out), QOV_OK);
    EXPECT_EQ(counter(library, "basic_helper_value"), 42);
    EXPECT_EQ(counter(library, "basic_live_objects"), 1);
    EXPECT_EQ(library->vtbl->CanUnloadNow(library), QOV_E_BUSY); // the library's own answer
    static_cast<IQovUnknown*>(out)->vtbl->Release(static_cast<IQovUnknown*>(out));
    EXPECT_EQ(counter(library, "basic_live_objects"), 0);
    EXPECT_EQ(library->vtbl->CanUnloadNow(library), QOV_OK);
    library->vtbl->Lock(library);
    EXPECT_EQ(library->vtbl->CanUnloadNow(library), QOV_E_BUSY);
    library->vtbl->Unlock(library);
    library->vtbl->Release(library);
    dict->vtbl->Release(dict);
}

// Loading at once maps the module immediately. Never-unload on an unloaded library loads nothing,
// so CanUnloadNow stays OK until a Load. That Load fails on a missing entry, yet it makes the
// library busy. Asking to load at once afterwards repeats the missing-entry answer.
TEST_F(ModuleTest, LoadOptionsAndDisabling)
{
    IQovLibrary* at_once = library_for("P:\\basic.p32");
    EXPECT_EQ(at_once->vtbl->SetLoadOptions(at_once, kQovLoadAtOnce), QOV_OK);
    EXPECT_EQ(at_once->vtbl->IsUnloaded(at_once), QOV_OK);

    IQovLibrary* kept = library_for("P:\\noinfo.p32");
    EXPECT_EQ(kept->vtbl->SetLoadOptions(kept, kQovLoadNeverUnload), QOV_OK);
    EXPECT_EQ(kept->vtbl->IsUnloaded(kept), QOV_E_NOT_LOADED);
    EXPECT_EQ(kept->vtbl->CanUnloadNow(kept), QOV_OK); // not loaded yet
    EXPECT_EQ(kept->vtbl->Load(kept), QOV_E_ENTRY_MISSING);
    EXPECT_EQ(kept->vtbl->CanUnloadNow(kept), QOV_E_BUSY);
    EXPECT_EQ(kept->vtbl->SetLoadOptions(kept, kQovLoadAtOnce), QOV_E_ENTRY_MISSING);

    // Disabled, the module stays mapped; a Load enables it again without loading anew.
    plat::ModuleHandle module = module_of(at_once);
    // Disabling marks the library unloaded and unloadable while the host keeps the module mapped
    // (a non-empty host path). The next Load reuses the same handle.
    EXPECT_EQ(at_once->vtbl->DisableModule(at_once), QOV_OK);
    EXPECT_EQ(at_once->vtbl->IsUnloaded(at_once), QOV_E_NOT_LOADED);
    EXPECT_EQ(at_once->vtbl->CanUnloadNow(at_once), QOV_OK);
    EXPECT_NE(plat::library_host_path(module), "");
    EXPECT_EQ(at_once->vtbl->Load(at_once), QOV_OK);
    EXPECT_EQ(module_of(at_once), module);
    at_once->vtbl->Release(at_once);
    kept->vtbl->Release(kept);
}

// The first library stores its table in the shared dictionary. A second library for the same path
// reads it from there and never loads its module.
TEST_F(ModuleTest, ACachedClassTableLoadsNothing)
{
    IQovLibrary* first = library_for("P:\\basic.p32");
    IQovDict* dict = bind(first);
    const QovClassInfo* table = nullptr;
    ASSERT_EQ(first->vtbl->GetClassInfo(first, dict, &table), QOV_OK);
    ASSERT_EQ(first->vtbl->StoreClassInfo(first, dict), QOV_OK);

    IQovLibrary* second = library_for("P:\\basic.p32");
    ASSERT_EQ(second->vtbl->GetClassInfo(second, dict, &table), QOV_OK);
    EXPECT_TRUE(qov_guid_equal(&table[0].class_id, &kFormClass));
    EXPECT_EQ(second->vtbl->IsUnloaded(second), QOV_E_NOT_LOADED);
    first->vtbl->Release(first);
    second->vtbl->Release(second);
    dict->vtbl->Release(dict);
}

// Objects made through a class object hold no library reference. Unbinding, dropping and
// rebuilding therefore leave the test's Release as the library's last one. After it, the host path
// is empty exactly when no object lived.
TEST_F(ModuleTest, TheModuleGoesOnlyWhenNoObjectOfItLives)
{
    for (bool object_lives : { false, true }) { // a module kept mapped stays to the end
        SCOPED_TRACE(object_lives ? "an object lives" : "no object lives");
        IQovLibrary* library = library_for("P:\\basic.p32");
        IQovDict* dict = bind(library);
        ASSERT_EQ(qov_rebuild_class_dictionary(session), QOV_OK);
        // The class-object road: the object holds no reference on the library.
        void* out = nullptr;
        ASSERT_EQ(qov_create_instance(session, &kFactoryClass, &QOV_IID_UNKNOWN, &out), QOV_OK);
        auto* object = static_cast<IQovUnknown*>(out);
        if (!object_lives)
            object->vtbl->Release(object);
        plat::ModuleHandle module = module_of(library);
        library->vtbl->SetLibraryDict(library, nullptr);
        qov_drop_unbound_libraries(session);
        ASSERT_EQ(qov_rebuild_class_dictionary(session), QOV_OK);
        EXPECT_EQ(library->vtbl->Release(library), 0u);
        EXPECT_EQ(plat::library_host_path(module) != "", object_lives);
        if (object_lives) {
            // This Release runs code inside the module, which is why the module has to stay mapped
            // while an object lives.
            EXPECT_EQ(object->vtbl->Release(object), 0u); // its code is still there
        }
        dict->vtbl->Release(dict);
    }
}

} // namespace
