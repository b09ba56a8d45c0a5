// The registry of plug-in files through the context's start: the folder walk, libraries and
// their registrations, runs that take them from the cache, the register variants, instances
// made from entries and the codes of the registry's operations.
#include "tests/pkernel/registry_fixture.h"

#include <cstring>

namespace {

using namespace registry_fixture;

using RegistryTest = RegistryFixture;

std::string text_of(IQovDict* dict, const char* key) { return qov_dict_text(dict, key); }

TEST_F(RegistryTest, TheFolderWalk)
{
    put("basic.p32", "plug/basic.p32");
    put_text("plug/readme.txt", "read me\n");
    put_text("plug/broken.p32", "not a library\n");
    put("noexports.p32", "plug/a/noexports.p32");
    put("basic.p32", "plug/a/b/c/d/e/deep5.p32");
    put("basic.p32", "plug/a/b/c/d/e/f/deep6.p32");
    put("basic.p32", "elsewhere/target.p32");
    // One link points outside the plug folder, and one points at a file that doesn't exist.
    fs::create_symlink(temp + "/elsewhere/target.p32", temp + "/plug/link.p32");
    fs::create_symlink(temp + "/nowhere.p32", temp + "/plug/dangling.p32");
    EXPECT_EQ(start(), QOV_OK);
    // Sorted as strings, so the host's "" comes first.
    const std::vector<std::string> expected = {
        "",
        "T:\\elsewhere\\target.p32", // the link's target, under its own folder
        "T:\\plug\\a\\b\\c\\d\\e\\deep5.p32", // 5 levels down; 6 are not walked
        "T:\\plug\\a\\noexports.p32",
        "T:\\plug\\basic.p32",
        "T:\\plug\\broken.p32",
        "T:\\plug\\dangling.p32", // a broken link is a plain file
        "T:\\plug\\readme.txt",
    };
    EXPECT_EQ(files(), expected);
    // readme.txt gets no library dictionary, while each failing .p32 file checked below gets one.
    EXPECT_EQ(library_dict("T:\\plug\\readme.txt"), nullptr);
    // Three copies of one library: the class dictionary keeps one of them for each class, so
    // only that copy is asked to register.
    int registered = 0;
    // Each copy ends with either 0 or 2 entries, and exactly one copy has 2.
    for (const char* path : { "T:\\plug\\basic.p32", "T:\\elsewhere\\target.p32",
             "T:\\plug\\a\\b\\c\\d\\e\\deep5.p32" }) {
        SCOPED_TRACE(path);
        ASSERT_NE(library(path), nullptr);
        size_t count = entries(path).size();
        EXPECT_TRUE(count == 0 || count == 2);
        registered += count == 2 ? 1 : 0;
    }
    EXPECT_EQ(registered, 1);
    for (const char* path :
        { "T:\\plug\\broken.p32", "T:\\plug\\a\\noexports.p32", "T:\\plug\\dangling.p32" }) {
        SCOPED_TRACE(path);
        EXPECT_NE(library(path), nullptr);
        EXPECT_TRUE(entries(path).empty());
        // The byte stays 1 for files that gave no registrations.
        EXPECT_EQ(qov_dict_byte(library_dict(path), qov_key::kNeedsRegistration), 1);
    }
    // The copies of one library register the same classes.
    EXPECT_EQ(qov_has_duplicates(session), QOV_E_DUPLICATE_CLASS);
}

TEST_F(RegistryTest, TheEntriesARegisterAdds)
{
    // The upper-case name is kept as given in the registry's paths.
    put("basic.p32", "plug/BASIC.P32");
    EXPECT_EQ(start(), QOV_OK);
    std::vector<IQovDict*> list = entries("T:\\plug\\BASIC.P32");
    ASSERT_EQ(list.size(), 2u);
    // Pushed at the head: the second entry comes first.
    QovGuid second_class = qov_dict_guid(list[0], QOV_KEY_CLASS_ID);
    EXPECT_TRUE(qov_guid_equal(&kFactoryClass, &second_class));
    EXPECT_EQ(text_of(list[0], "displayNameString"), "Basic second");
    IQovDict* first = list[1];
    QovGuid class_id = qov_dict_guid(first, QOV_KEY_CLASS_ID);
    QovGuid iid = qov_dict_guid(first, QOV_KEY_INTERFACE_ID);
    EXPECT_TRUE(qov_guid_equal(&class_id, &kFormClass));
    EXPECT_TRUE(qov_guid_equal(&iid, &kEntryIid));
    EXPECT_EQ(text_of(first, "symbolString"), "basic");
    EXPECT_EQ(qov_dict_int(first, "actorType"), 1);
    EXPECT_NE(qov_dict_object(first, "basicObject"), nullptr);
    IQovDict* details = nullptr;
    ASSERT_EQ(
        first->vtbl->Get(first, QOV_TYPE_DICT, &details, sizeof details, "basicDetails"), QOV_OK);
    EXPECT_EQ(text_of(details, "Format"), "BAS");
    IQovLibrary* basic = library("T:\\plug\\BASIC.P32");
    // Registered this run, with the plug-in's register function called once.
    EXPECT_EQ(qov_dict_byte(library_dict("T:\\plug\\BASIC.P32"), qov_key::kRegisteredThisRun), 1);
    EXPECT_EQ(counter(basic, "basic_register_calls"), 1);
}

TEST_F(RegistryTest, RegistrationsComeFromTheCacheUntilTheDateChanges)
{
    struct Case {
        const char* name;
        int shift; // seconds the file's date moves before the third run
    };
    // Moving the date either way forces a new registration, not only a newer file.
    const Case cases[] = { { "an older copy", -86400 }, { "a newer copy", 86400 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no cache, so the first run registers and writes one.
        fs::remove(temp + "/cache.mch");
        put("basic.p32", "plug/basic.p32");
        EXPECT_EQ(start(), QOV_OK);
        std::string first_tree = qovscan_tree_text(object());
        stop();

        EXPECT_EQ(start(), QOV_OK);
        IQovLibrary* basic = library("T:\\plug\\basic.p32");
        // The second run takes classes and entries from the cache, never loading the module
        // (handle 0), and prints the same tree as the first run.
        EXPECT_FALSE(loaded(basic)); // classes and entries from the cache
        EXPECT_EQ(qov_library_of(basic)->module->handle, 0u);
        EXPECT_EQ(entries("T:\\plug\\basic.p32").size(), 2u);
        EXPECT_EQ(qovscan_tree_text(object()), first_tree);
        stop();

        // After the date change the library is loaded again, and its counter reads 1 from the new
        // load.
        shift_date("plug/basic.p32", c.shift);
        EXPECT_EQ(start(), QOV_OK);
        basic = library("T:\\plug\\basic.p32");
        EXPECT_TRUE(loaded(basic)); // registered afresh
        EXPECT_EQ(counter(basic, "basic_register_calls"), 1);
        EXPECT_EQ(entries("T:\\plug\\basic.p32").size(), 2u);
        stop();
    }
}

TEST_F(RegistryTest, RegisterVariantsOverTwoRuns)
{
    struct Case {
        const char* plugin;
        bool loaded_again; // in the second run, with the cache
        int entries_again;
        bool always;
        int32_t options; // the load options its entry gave
    };
    // basic comes from the cache in the second run. always and failreg are asked again each run,
    // failreg still adding no entries. loadnow is loaded by its option, and keeploaded gets
    // kQovLoadNeverUnload from its entry.
    const Case cases[] = {
        { "basic.p32", false, 2, false, 0 },
        { "always.p32", true, 2, true, 0 }, // asked on every run
        { "failreg.p32", true, 0, false, 0 }, // asked again, fails again
        { "loadnow.p32", true, 2, false, kQovLoadAtOnce }, // loaded though nothing needs it
        { "keeploaded.p32", false, 2, false, kQovLoadNeverUnload },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        // Each case starts with an empty plug folder and no cache, so no case sees another's
        // files.
        fs::remove_all(temp + "/plug");
        fs::remove(temp + "/cache.mch");
        std::string path = std::string("T:\\plug\\") + c.plugin;
        put(c.plugin, std::string("plug/") + c.plugin);
        EXPECT_EQ(start(), QOV_OK);
        IQovLibrary* lib = library(path);
        EXPECT_EQ(counter(lib, "basic_register_calls"), 1);
        EXPECT_EQ(qov_library_of(lib)->load_options, c.options);
        EXPECT_EQ(qov_dict_byte(library_dict(path), qov_key::kAlwaysRegister), c.always ? 1 : 0);
        stop();

        EXPECT_EQ(start(), QOV_OK);
        lib = library(path);
        EXPECT_EQ(loaded(lib), c.loaded_again);
        EXPECT_EQ(int(entries(path).size()), c.entries_again);
        // loadnow loads because of its option, not to register, so its register counter is not
        // checked.
        if (c.loaded_again && std::strcmp(c.plugin, "loadnow.p32") != 0) {
            EXPECT_EQ(counter(lib, "basic_register_calls"), 1);
        }
        EXPECT_EQ(qov_dict_byte(library_dict(path), qov_key::kAlwaysRegister), c.always ? 1 : 0);
        EXPECT_EQ(qov_library_of(lib)->load_options, c.options); // the cached entry gives them
        if (c.options == kQovLoadNeverUnload) {
            // After an explicit Load, a kQovLoadNeverUnload library refuses CanUnloadNow with
            // QOV_E_BUSY.
            ASSERT_EQ(lib->vtbl->Load(lib), QOV_OK);
            EXPECT_EQ(lib->vtbl->CanUnloadNow(lib), QOV_E_BUSY);
        }
        stop();
    }
}

TEST_F(RegistryTest, InstancesMadeFromEntries)
{
    put("basic.p32", "plug/basic.p32");
    EXPECT_EQ(start(), QOV_OK);
    // Index 1 is the form class because entries are listed head first.
    IQovDict* entry = entries("T:\\plug\\basic.p32")[1]; // the form class
    IQovLibrary* basic = library("T:\\plug\\basic.p32");
    IQovRegistry* r = registry();

    void* made = nullptr;
    ASSERT_EQ(r->vtbl->NewInstance(r, entry, &QOV_IID_UNKNOWN, &made), QOV_OK);
    EXPECT_EQ(counter(basic, "basic_init_from_entry_calls"), 1);
    // The count is 2: the new instance plus the entry's basicObject.
    EXPECT_EQ(counter(basic, "basic_live_objects"), 2); // and the entry's plain object
    static_cast<IQovUnknown*>(made)->vtbl->Release(static_cast<IQovUnknown*>(made));

    void* shared = nullptr;
    void* again = nullptr;
    // Both calls return one object, saved in the entry under kSavedInstance, and the init counter
    // rises only from 1 to 2.
    ASSERT_EQ(r->vtbl->GetInstance(r, entry, &QOV_IID_UNKNOWN, &shared), QOV_OK);
    ASSERT_EQ(r->vtbl->GetInstance(r, entry, &QOV_IID_UNKNOWN, &again), QOV_OK);
    EXPECT_EQ(shared, again);
    EXPECT_EQ(shared, qov_dict_object(entry, qov_key::kSavedInstance));
    EXPECT_EQ(counter(basic, "basic_init_from_entry_calls"), 2); // made once
    static_cast<IQovUnknown*>(shared)->vtbl->Release(static_cast<IQovUnknown*>(shared));
    static_cast<IQovUnknown*>(again)->vtbl->Release(static_cast<IQovUnknown*>(again));
    // After both releases the count is still 2, basicObject and the saved instance, since the
    // entry keeps its reference; the library therefore stays busy.
    EXPECT_EQ(counter(basic, "basic_live_objects"), 2); // the entry holds it
    EXPECT_EQ(basic->vtbl->CanUnloadNow(basic), QOV_E_BUSY);

    // An entry of a class nobody serves.
    IQovDict* stray = nullptr;
    // kEntryIid is given as the class id, a class no library serves. Both instance calls then
    // answer QOV_E_CLASS_NOT_AVAILABLE, and made is left null; a null interface id is accepted.
    ASSERT_EQ(
        r->vtbl->AddEntry(r, library_dict("T:\\plug\\basic.p32"), &kEntryIid, &kEntryIid, &stray),
        QOV_OK);
    EXPECT_EQ(r->vtbl->NewInstance(r, stray, nullptr, &made), QOV_E_CLASS_NOT_AVAILABLE);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(r->vtbl->GetInstance(r, stray, nullptr, &made), QOV_E_CLASS_NOT_AVAILABLE);
}

TEST_F(RegistryTest, OperationCodes)
{
    put("basic.p32", "plug/basic.p32");
    put_text("plug/readme.txt", "read me\n");
    EXPECT_EQ(start(), QOV_OK);
    IQovRegistry* r = registry();
    IQovDict* basic = file_dict("T:\\plug\\basic.p32");
    IQovDict* host_file = nullptr;
    ASSERT_EQ(r->vtbl->EnumFiles(
                  r,
                  [](IQovDict* file, const char* path, uint32_t, uint32_t, int32_t, void* user) {
                      // The host's own file is the one with a null path.
                      if (!path)
                          *static_cast<IQovDict**>(user) = file;
                      return QOV_OK;
                  },
                  &host_file),
        QOV_OK);
    ASSERT_NE(host_file, nullptr);
    IQovDict* loose = nullptr;
    // A dictionary made directly, not listed by any folder.
    ASSERT_EQ(plugin_dict_create(session->allocator, session->symbols, 0, &loose), QOV_OK);

    char buffer[64];
    struct PathCase {
        const char* name;
        IQovDict* file;
        uint32_t size;
        QovResult result;
    };
    // "T:\\plug\\basic.p32" is 17 characters, so a 17-byte buffer has no room for the NUL and
    // gives QOV_E_BAD_SIZE.
    const PathCase paths[] = {
        { "a file", basic, sizeof buffer, QOV_OK },
        { "no room for its NUL", basic, uint32_t(std::strlen("T:\\plug\\basic.p32")),
            QOV_E_BAD_SIZE },
        { "the host's own library", host_file, sizeof buffer, QOV_NOT_IN_LIST },
        { "a dictionary no folder lists", loose, sizeof buffer, QOV_E_INVALID_ARGUMENT },
    };
    for (const PathCase& c : paths) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r->vtbl->GetFilePath(r, c.file, buffer, c.size), c.result);
    }
    EXPECT_STREQ(
        (r->vtbl->GetFilePath(r, basic, buffer, sizeof buffer), buffer), "T:\\plug\\basic.p32");

    // After registering the index is gone: files cannot be added or removed.
    EXPECT_EQ(r->vtbl->AddFile(r, "T:\\plug\\new.p32", 0, 0, 0, nullptr), QOV_E_WRONG_STATE);
    EXPECT_EQ(r->vtbl->RemoveFile(r, "T:\\plug\\basic.p32"), QOV_E_WRONG_STATE);
    // After BuildIndex, RemoveFile works again. A null or unknown path gives QOV_E_NOT_FOUND, and
    // a second removal of the same file fails the same way.
    ASSERT_EQ(r->vtbl->BuildIndex(r), QOV_OK);
    EXPECT_EQ(r->vtbl->RemoveFile(r, nullptr), QOV_E_NOT_FOUND);
    EXPECT_EQ(r->vtbl->RemoveFile(r, "T:\\plug\\missing.p32"), QOV_E_NOT_FOUND);
    EXPECT_EQ(r->vtbl->RemoveFile(r, "t:\\PLUG\\README.TXT"), QOV_OK); // the index ignores case
    EXPECT_EQ(r->vtbl->RemoveFile(r, "T:\\plug\\readme.txt"), QOV_E_NOT_FOUND);
    EXPECT_EQ(file_dict("T:\\plug\\readme.txt"), nullptr);

    // A library dictionary without a library object takes no entries.
    IQovDict* bare = nullptr;
    // AddLibrary with a null library object gives a bare dictionary. AddEntry then refuses it and
    // leaves entry null, and SetAlwaysRegister refuses it too.
    ASSERT_EQ(r->vtbl->AddLibrary(r, basic, nullptr, &bare), QOV_OK);
    IQovDict* entry = nullptr;
    EXPECT_EQ(r->vtbl->AddEntry(r, bare, &kFormClass, &kEntryIid, &entry), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(r->vtbl->SetAlwaysRegister(r, bare), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(r->vtbl->AddLibrary(r, loose, nullptr, &bare), QOV_OK); // any dictionary will do
    loose->vtbl->Release(loose);

    void* out = nullptr;
    // QueryInterface returns r itself with a reference added, which is given back at once. An
    // interface the registry lacks leaves out null.
    EXPECT_EQ(r->vtbl->QueryInterface(r, &QOV_IID_REGISTRY, &out), QOV_OK);
    EXPECT_EQ(out, r);
    r->vtbl->Release(r);
    EXPECT_EQ(r->vtbl->QueryInterface(r, &QOV_IID_DICT, &out), QOV_E_NO_INTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(RegistryTest, TheWalkOfEntriesOnDisk)
{
    put("basic.p32", "plug/basic.p32");
    EXPECT_EQ(start(), QOV_OK);
    // Copied in after the start: the registry does not know it, and the walk goes on.
    put("basic.p32", "plug/late.p32");
    struct Seen {
        std::vector<std::string> paths;
        QovResult answer = QOV_OK;
    } seen;
    auto walk = [](IQovDict*, const char* path, uint32_t, uint32_t, int32_t, IQovDict*,
                    IQovDict* entry, const QovGuid* class_id, const QovGuid*, void* user) {
        auto* s = static_cast<Seen*>(user);
        QovGuid held = qov_dict_guid(entry, QOV_KEY_CLASS_ID);
        EXPECT_TRUE(qov_guid_equal(class_id, &held));
        s->paths.push_back(path);
        return s->answer;
    };
    IQovRegistry* r = registry();
    EXPECT_EQ(r->vtbl->ScanFolder(r, kFolder, kQovScanDepth, walk, &seen), QOV_OK);
    // Only basic.p32's two entries are seen, since late.p32 was never added to the registry.
    EXPECT_EQ(seen.paths, std::vector<std::string>(2, "T:\\plug\\basic.p32"));
    seen = Seen { {}, QOV_E_BUSY };
    // A non-OK answer stops the walk after the first entry, and ScanFolder returns that answer.
    EXPECT_EQ(r->vtbl->ScanFolder(r, kFolder, kQovScanDepth, walk, &seen), QOV_E_BUSY);
    EXPECT_EQ(seen.paths.size(), 1u);
    // The runtime's walk of its plug-in folder; 2 asks for the other folder, which Linux lacks.
    qov_plugin_folders_set(kFolder, kCache);
    seen = Seen {};
    // Own and shared together give basic's 2 entries; shared alone gives none.
    qov_for_each_plugin_entry(session, walk, &seen, kQovPluginFolderOwn | kQovPluginFolderShared);
    EXPECT_EQ(seen.paths.size(), 2u);
    seen = Seen {};
    qov_for_each_plugin_entry(session, walk, &seen, kQovPluginFolderShared);
    EXPECT_TRUE(seen.paths.empty());
    char folder[260];
    EXPECT_EQ(qov_plugin_folder(folder, kQovFolderPlugins), QOV_OK);
    EXPECT_STREQ(folder, kFolder);
    EXPECT_EQ(qov_plugin_folder(folder, kQovFolderCache), QOV_OK);
    EXPECT_STREQ(folder, kCache);
    EXPECT_EQ(qov_plugin_folder(folder, kQovFolderShared), QOV_E_NOT_FOUND);
    IQovDict* basic = file_dict("T:\\plug\\basic.p32");
    EXPECT_EQ(qov_plugin_file_of(session, basic, folder, sizeof folder), QOV_OK);
    EXPECT_STREQ(folder, "T:\\plug\\basic.p32");
    // A 4-byte buffer is too small, and the call leaves it empty rather than holding a partial
    // path.
    EXPECT_EQ(qov_plugin_file_of(session, basic, folder, 4), QOV_E_BAD_SIZE);
    EXPECT_STREQ(folder, "");
    qov_plugin_folders_set(nullptr, nullptr);
}

TEST_F(RegistryTest, FilesGoneSinceTheLastRunAreDropped)
{
    put("basic.p32", "plug/basic.p32");
    put_text("plug/readme.txt", "read me\n");
    EXPECT_EQ(start(), QOV_OK);
    stop();
    fs::remove(temp + "/plug/readme.txt");
    // The second run reads the cache, which still lists readme.txt; the file is gone from disk and
    // so from the registry.
    EXPECT_EQ(start(), QOV_OK);
    EXPECT_EQ(files(), (std::vector<std::string> { "", "T:\\plug\\basic.p32" }));
    stop();
}

} // namespace

namespace {

using registry_fixture::RegistryFixture;
using KeptPastCloseTest = RegistryFixture;

// A plug-in that kept the registry and the callback object past the close of their context:
// both live on emptied, answering 0x80040014, until their last release.
TEST_F(KeptPastCloseTest, TheRegistryAndTheCallbackLiveOnEmptied)
{
    put("basic.p32", "plug/basic.p32");
    ASSERT_EQ(start(), QOV_OK);
    IQovCallback* callback = &session->callback->iface;
    // The callback hands out the registry with a reference of its own, and the extra AddRef brings
    // the callback to 2.
    IQovRegistry* kept = callback->vtbl->GetRegistry(callback);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(callback->vtbl->AddRef(callback), 2u);
    stop();

    // After the close, each operation answers QOV_E_WRONG_STATE, and qov_registry_of no longer
    // finds an object behind kept.
    EXPECT_EQ(kept->vtbl->EnumFiles(kept, nullptr, nullptr), QOV_E_WRONG_STATE);
    EXPECT_EQ(kept->vtbl->AddFile(kept, "T:\\plug\\new.p32", 0, 0, 0, nullptr), QOV_E_WRONG_STATE);
    void* out = nullptr;
    EXPECT_EQ(kept->vtbl->QueryInterface(kept, &QOV_IID_REGISTRY, &out), QOV_E_WRONG_STATE);
    EXPECT_EQ(qov_registry_of(kept), nullptr);
    // AddRef to 2 and back to 1 shows kept still holds the one reference from GetRegistry.
    EXPECT_EQ(kept->vtbl->AddRef(kept), 2u);
    EXPECT_EQ(kept->vtbl->Release(kept), 1u);

    EXPECT_EQ(callback->vtbl->CreateInstance(callback, &kFormClass, &QOV_IID_UNKNOWN, &out),
        QOV_E_WRONG_STATE);
    // The callback no longer reaches a registry or a session. The last releases of both drop them
    // to 0.
    EXPECT_EQ(callback->vtbl->GetRegistry(callback), nullptr);
    EXPECT_EQ(qov_session_of_callback(callback), nullptr);
    EXPECT_EQ(callback->vtbl->Release(callback), 0u); // freed: the sanitizer sees no leak
    EXPECT_EQ(kept->vtbl->Release(kept), 0u);
}

} // namespace
