// A context with the built-in library registered, the notification list, and a window the
// idle loop can post its wake timer to, on the virtual clock.
#pragma once
#include "platform/backend/script.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/library.h"
#include "platform/kernel/log.h"
#include "platform/window/defproc.h"
#include "platform/window/message_types.h"
#include "platform/window/message_loop.h"
#include "platform/window/window.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/files/ini.h"
#include "runtime/files/msg.h"
#include "runtime/files/sched.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_registry.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/manager.h"
#include "runtime/plugins/host/notify.h"
#include "runtime/plugins/media/classes/library.h"
#include "tests/engine/engine_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pluginhost {

namespace fs = std::filesystem;

// Preload (74) or Unload (180) of one value, bound in the system-function table: the answer.
constexpr int kPreload = 74, kUnload = 180;
inline int32_t call_with(int index, int32_t value)
{
    ScriptValue args[1], result;
    val_init(args[0]);
    val_set_integer(value, args[0]);
    val_init(result);
    sysfn_desc(kSysFnFirstId + index).handler(1, args, result);
    return val_integer(result);
}

// A context whose class dictionary holds the built-in library, other libraries not registered.
inline void open_session_with_builtin(QovSession** session)
{
    ASSERT_EQ(qov_session_create(
                  nullptr, nullptr, &QOV_CLSID_HOST_CALLBACK, kQovSessionNoProgress, session),
        QOV_OK);
    ASSERT_EQ(qov_registry_open(*session), QOV_OK);
    QovEntryPoints entry = qov_builtin_entry_points();
    ASSERT_EQ(qov_register_builtin(*session, &entry), QOV_OK);
}

// A context whose class dictionary holds the built-in library alone, or with the platform's
// media classes after it, its libraries registered.
inline void open_builtin_session(QovSession** session, bool media = false)
{
    ASSERT_NO_FATAL_FAILURE(open_session_with_builtin(session));
    if (media) {
        ASSERT_EQ(media_classes::media_classes_register(*session), QOV_OK);
    }
    ASSERT_EQ(qov_register_libraries(*session, false, nullptr, nullptr), QOV_OK);
}

class NotifyFixture : public enginetest::EngineTest {
protected:
    QovSession* session = nullptr;
    IQovNotifyManager* manager = nullptr;
    plat::WindowHandle window;
    bool with_media_classes = false; // the platform's media classes too, as in the program

    void SetUp() override
    {
        EngineTest::SetUp();
        plat::clock_use_virtual(1000, 0);
        plat::window_system_reset();
        plat::WindowClass watch;
        watch.proc = plat::def_window_proc;
        watch.class_name = "NotifyWatch";
        ASSERT_NE(plat::register_class(watch), 0);
        window = plat::create_window_ex(
            0, "NotifyWatch", "", plat::WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, {}, 0, {}, nullptr);
        struct Pieces final : PieceHooks {
            plat::WindowHandle main_window() override { return top; }
        };
        static Pieces pieces;
        top = window;
        provider_install<PieceHooks>(&pieces);
        ASSERT_EQ(qov_notify_init(), QOV_OK);
        ASSERT_NO_FATAL_FAILURE(open_builtin_session(&session, with_media_classes));
        void* out = nullptr;
        ASSERT_EQ(
            qov_create_instance(session, &QOV_CLSID_HOST_CALLBACK, &QOV_IID_NOTIFY_MANAGER, &out),
            QOV_OK);
        manager = static_cast<IQovNotifyManager*>(out);
    }
    void TearDown() override
    {
        qov_notify_free();
        if (manager)
            manager->vtbl->Release(manager);
        qov_session_close(session);
        plat::window_system_reset();
        plat::clock_reset();
        EngineTest::TearDown();
    }
    // Wake timers waiting in the queue, taken out.
    int wakes()
    {
        int found = 0;
        plat::Msg msg;
        while (plat::peek_message(msg, plat::PM_REMOVE))
            found += msg.message == plat::WM_TIMER && msg.wparam == kSchedWakeTimerId;
        return found;
    }
    static inline plat::WindowHandle top;
};

// The folder VOZOVA beside the program, a log with the plugins trace and the Windows folder
// for the cache; fixture plug-ins are copied in before the services start.
struct VozovaFixture : NotifyFixture {
    void SetUp() override
    {
        NotifyFixture::SetUp();
        qov_notify_free(); // the manager makes its own
        fs::create_directories(host("exe/VOZOVA"));
        fs::create_directories(host("win"));
        app_set_exe_folder("T:\\exe");
        setenv("STORVEL_WINDOWS_DIR", host("win").c_str(), 1);
        ASSERT_TRUE(plat::log_open(host("run.log")));
        trace_set(kTracePlugins);
    }
    void TearDown() override
    {
        qov_services_stop();
        hook_install<AssetStepHooks>(nullptr);
        hook_install<TransitionStepHooks>(nullptr);
        hook_install<ScriptStepHooks>(nullptr);
        qov_plugin_folders_set(nullptr, nullptr);
        trace_set(-1);
        plat::log_close();
        plat::script_reset();
        plat::library_reset();
        unsetenv("STORVEL_WINDOWS_DIR");
        app_set_exe_folder(nullptr);
        NotifyFixture::TearDown();
    }
    void put(const char* plugin, const std::string& place)
    {
        fs::create_directories(fs::path(host(place)).parent_path());
        fs::copy_file(
            fs::path(QOV_TEST_PLUGINS) / plugin, host(place), fs::copy_options::overwrite_existing);
    }
    // Answers the next boxes with "Continue".
    void answer(int boxes)
    {
        std::string source;
        for (int i = 0; i < boxes; i++)
            source += "answer Continue\n";
        std::vector<plat::ScriptCommand> commands;
        std::string error;
        ASSERT_TRUE(plat::script_parse(source, commands, error)) << error;
        plat::script_start(commands);
        while (plat::script_has_next() && plat::script_run_next(error)) { }
    }
    // The log's lines since the last look, without their times.
    std::vector<std::string> lines(const char* prefix)
    {
        std::ifstream in(host("run.log"));
        std::vector<std::string> found;
        for (std::string line; std::getline(in, line);) {
            line = line.substr(line.find(' ') + 1);
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        }
        return found;
    }
    int count(const std::string& line)
    {
        std::vector<std::string> all = lines("");
        return int(std::count(all.begin(), all.end(), line));
    }
    // A counter of a plug-in in VOZOVA, read through its symbol table.
    static int counter(const char* plugin, const char* name)
    {
        plat::ModuleHandle module = plat::load_library(std::string("T:\\exe\\VOZOVA\\") + plugin);
        auto* value = static_cast<int*>(plat::get_proc_address(module, name));
        int read = value ? *value : -1000;
        plat::free_library(module);
        return read;
    }
};

} // namespace pluginhost
