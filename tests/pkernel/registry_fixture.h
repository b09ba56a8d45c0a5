// A plug-in folder in a temporary folder (drive T:, the fixture plug-ins on P:) and the
// context's start and stop as the runtime runs them, with qovscan's host class.
#pragma once
#include "platform/kernel/file.h"
#include "platform/kernel/library.h"
#include "platform/kernel/path.h"
#include "runtime/pkernel/qov_dict.h"
#include "runtime/pkernel/qov_library.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_registry.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/pkernel/qov_trace.h"
#include "tools/qovscan/qovscan_main.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace registry_fixture {

namespace fs = std::filesystem;

// The GUIDs that basic.p32 registers: kFormClass pairs with kEntryIid in its form entry, and
// kFactoryClass is its second class.
inline constexpr QovGuid kFormClass
    = { 0xBA51C001, 0x0001, 0x0001, { 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7 } };
inline constexpr QovGuid kFactoryClass
    = { 0xBA51C002, 0x0001, 0x0001, { 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7 } };
inline constexpr QovGuid kEntryIid
    = { 0xBA51C010, 0x0001, 0x0001, { 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7 } };
inline constexpr const char* kCache = "T:\\cache.mch";
// Both are T: paths, which SetUp maps to the temporary folder; the plug-in folder ends with a
// backslash.
inline constexpr const char* kFolder = "T:\\plug\\";

struct RegistryFixture : ::testing::Test {
    // Canonical, so any symlink in the system temporary path is resolved before it becomes T:'s
    // root.
    std::string temp; // host
    QovSession* session = nullptr;

    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qov_registry_XXXXXX").string();
        // mkdtemp replaces XXXXXX in pattern's own buffer and returns null on failure.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        temp = fs::canonical(pattern).string();
        // Drive mappings from an earlier test are cleared before P: is mapped to the built fixture
        // plug-ins and T: to this test's folder.
        plat::path_reset();
        plat::set_drive_root('P', QOV_TEST_PLUGINS);
        plat::set_drive_root('T', temp);
        fs::create_directories(temp + "/plug");
    }
    void TearDown() override
    {
        // The session is closed before the platform state is reset and the folder removed. stop
        // also runs when start never did, with a null session.
        stop();
        plat::library_reset();
        plat::file_reset();
        plat::path_reset();
        fs::remove_all(temp);
    }
    // A copy of a fixture plug-in at a place below the temporary folder.
    void put(const char* plugin, const std::string& place)
    {
        fs::path to = fs::path(temp) / place;
        fs::create_directories(to.parent_path());
        // Overwriting lets a test put the same place more than once, as the loops over cases do.
        fs::copy_file(
            fs::path(QOV_TEST_PLUGINS) / plugin, to, fs::copy_options::overwrite_existing);
    }
    void put_text(const std::string& place, const std::string& text)
    {
        fs::path to = fs::path(temp) / place;
        fs::create_directories(to.parent_path());
        // The temporary stream writes and closes at the end of the statement.
        std::ofstream(to) << text;
    }
    // Opens a context with the cache, registers the host, scans the folder and registers.
    QovResult start(const char* cache = kCache)
    {
        // start may run again after a previous run, opening a second run over the same cache.
        // EXPECT is used because ASSERT cannot return from a function with a value, so a failed
        // step is recorded and the next one still runs.
        stop();
        EXPECT_EQ(qov_session_create(
                      nullptr, cache, &QOV_CLSID_HOST_CALLBACK, kQovSessionNoProgress, &session),
            QOV_OK);
        EXPECT_EQ(qov_registry_open(session), QOV_OK);
        QovEntryPoints host = qovscan_host_entry_points();
        EXPECT_EQ(qov_register_builtin(session, &host), QOV_OK);
        EXPECT_EQ(qov_scan_folder(session, kFolder, kQovScanDepth), QOV_OK);
        return qov_register_libraries(session, false, nullptr, nullptr);
    }
    void stop()
    {
        qov_session_close(session);
        session = nullptr;
    }
    IQovRegistry* registry() { return session->registry; }
    QovRegistryObject* object() { return qov_registry_of(session->registry); }

    // Every file's path ("" for the host's own), sorted.
    std::vector<std::string> files()
    {
        std::vector<std::string> paths;
        EXPECT_EQ(registry()->vtbl->EnumFiles(
                      registry(),
                      [](IQovDict*, const char* path, uint32_t, uint32_t, int32_t, void* user) {
                          // The host's own file comes with a null path; storing "" makes it sort
                          // first.
                          static_cast<std::vector<std::string>*>(user)->push_back(path ? path : "");
                          return QOV_OK;
                      },
                      &paths),
            QOV_OK);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    IQovDict* file_dict(const std::string& path)
    {
        struct Find {
            std::string path;
            IQovDict* found = nullptr;
        } find { path };
        (void)registry()->vtbl->EnumFiles(
            registry(),
            [](IQovDict* file, const char* at, uint32_t, uint32_t, int32_t, void* user) {
                auto* f = static_cast<Find*>(user);
                if (at && f->path == at)
                    f->found = file;
                return QOV_OK;
            },
            &find);
        return find.found;
    }
    // The first library dictionary of the file, or null.
    IQovDict* library_dict(const std::string& path)
    {
        IQovObjList* list = qov_dict_list(file_dict(path), qov_key::kLibraryList, false);
        QovListCursor cursor {};
        return list && list->vtbl->First(list, &cursor) == QOV_OK ? cursor.item : nullptr;
    }
    IQovLibrary* library(const std::string& path)
    {
        return reinterpret_cast<IQovLibrary*>(
            qov_dict_object(library_dict(path), qov_key::kLibraryRef));
    }
    std::vector<IQovDict*> entries(const std::string& path)
    {
        std::vector<IQovDict*> found;
        IQovObjList* list = qov_dict_list(library_dict(path), qov_key::kEntryList, false);
        QovListCursor cursor {};
        // With no list the loop starts at QOV_NOT_IN_LIST, so it adds nothing. Otherwise it steps
        // from First through Next until the result is other than QOV_OK, keeping list order.
        for (QovResult at = list ? list->vtbl->First(list, &cursor) : QOV_NOT_IN_LIST; at == QOV_OK;
             at = list->vtbl->Next(list, &cursor))
            found.push_back(cursor.item);
        return found;
    }
    // A counter of a loaded plug-in, read through its symbol table; -1 when not loaded.
    static int counter(IQovLibrary* library, const char* name)
    {
        QovLibraryObject* object = qov_library_of(library);
        // Any missing link from library to module to handle, or a missing symbol, gives -1. The
        // value is an int the plug-in exports, such as basic_register_calls.
        if (!object || !object->module || !object->module->handle)
            return -1;
        auto* value = static_cast<int*>(
            plat::get_proc_address(plat::ModuleHandle { object->module->handle }, name));
        return value ? *value : -1;
    }
    static bool loaded(IQovLibrary* library)
    {
        // True only when IsUnloaded answers QOV_OK; a null library counts as not loaded.
        return library && library->vtbl->IsUnloaded(library) == QOV_OK;
    }
    std::vector<uint8_t> read_bytes(const std::string& place)
    {
        std::ifstream in(fs::path(temp) / place, std::ios::binary);
        // A missing file reads as an empty vector.
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void write_bytes(const std::string& place, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(fs::path(temp) / place, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Moves a file's last write time by seconds.
    void shift_date(const std::string& place, int seconds)
    {
        fs::path at = fs::path(temp) / place;
        // A negative shift moves the date back: -86400 sets it one day earlier.
        fs::last_write_time(at, fs::last_write_time(at) + std::chrono::seconds(seconds));
    }
};

} // namespace registry_fixture
