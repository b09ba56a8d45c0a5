// The plug-in manager's start and stop with fixture plug-ins in the folder VOZOVA beside the
// program: the fixed orders, message 23, the interrogate and terminate passes, the cache in
// the Windows folder and the plugins trace.
#include "platform/backend/script.h"
#include "platform/kernel/library.h"
#include "platform/kernel/log.h"
#include "runtime/base/trace.h"
#include "runtime/display/draw/palette.h"
#include "runtime/files/ini.h"
#include "runtime/files/msg.h"
#include "runtime/pkernel/qov_registry.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_trace.h"
#include "runtime/plugins/host/manager.h"
#include "runtime/plugins/host/viewer.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace pluginhost {
namespace {

namespace fs = std::filesystem;

using ManagerTest = VozovaFixture;

// Must match the shown text exactly, since box() builds the expected log line from it.
const std::string kSubDuplicate = "A duplicate Plexa has been encountered in your Vozova "
                                  "folder(s). Please quit and remove the duplicate to avoid a "
                                  "possible conflict.";
const std::string kSubFailure = "Failure occured while loading Vozova. Please remove some Vozova "
                                "from the Vozova directory and try to re-launch application again.";

// Builds the log line for a message box with the caption "Storvel" and a single Continue button,
// quoting the text with the same log_quote the log uses.
std::string box(const std::string& text)
{
    return "message box \"Storvel\" " + plat::log_quote(text) + " buttons \"Continue\"";
}

TEST_F(ManagerTest, TheFixedOrdersAndTheFirstFailingStep)
{
    // Each service's step notes its name and whether the context is open in the log, where the
    // viewer (always the library's own) notes its start and stop; one step may fail.
    static int fail_at;
    static int noted;
    auto note = [](const char* name) {
        trace_line(
            kTracePlugins, std::string("step ") + name + (qov_session() ? " open" : " closed"));
        // Steps are counted from 1 in the order they run, so fail_at 0 never fails and fail_at 3
        // fails the third step.
        return ++noted == fail_at ? QOV_E_OUT_OF_MEMORY : QOV_OK;
    };
    // The captureless lambdas below cannot use the local `note`, so they call this static copy of
    // it.
    static decltype(note) noting = note;
    static constexpr AssetStepHooks kAssets {
        [] { return noting("asset types"); },
        [] { return noting("asset cache"); },
        [] { (void)noting("asset types free"); },
    };
    static constexpr TransitionStepHooks kTransitions {
        [] { return noting("transitions"); },
        [] { (void)noting("transitions stop"); },
    };
    static constexpr ScriptStepHooks kScripts {
        [] { return noting("splx_init"); },
        [] { (void)noting("splx_term"); },
    };
    hook_install(&kAssets);
    hook_install(&kTransitions);
    hook_install(&kScripts);
    // Keeps only the step lines and the viewer's lines, in log order, from all lines logged so
    // far.
    auto steps = [&] {
        std::vector<std::string> out;
        for (const std::string& line : lines(""))
            if (line.starts_with("step ") || line.starts_with("plugins viewer "))
                out.push_back(line);
        return out;
    };

    fail_at = 0;
    noted = 0;
    EXPECT_EQ(qov_services_start(), 1);
    EXPECT_EQ(qov_services_stop(), 1);
    // Start runs assets, transitions, scripts and then the viewer; stop runs the viewer first and
    // then scripts, assets and transitions, each while the context is still open.
    EXPECT_EQ(steps(),
        (std::vector<std::string> { "step asset types open", "step asset cache open",
            "step transitions open", "step splx_init open",
            "plugins viewer \"\" {3A7E51C0-6B1D-4C2E-9F41-208D5B11C720} started",
            "plugins viewer stopped", "step splx_term open", "step asset types free open",
            "step transitions stop open" }));
    EXPECT_EQ(qov_session(), nullptr); // the context closes after them

    // The third step, transitions, fails: start returns 0 and keeps the step's result.
    fail_at = 3;
    noted = 0;
    EXPECT_EQ(qov_services_start(), 0);
    EXPECT_EQ(qov_services_start_result(), QOV_E_OUT_OF_MEMORY);
    std::vector<std::string> second = steps();
    // Drops the 9 lines of the first run: 4 start steps, the viewer's 2 lines and 3 stop steps.
    second.erase(second.begin(), second.begin() + 9); // the first run's
    // After the failed step neither later start steps nor any stop step is noted.
    EXPECT_EQ(second,
        (std::vector<std::string> {
            "step asset types open", "step asset cache open", "step transitions open" }));
    // The start trace carries each run's result in hex: 0 for the first run, then the code of the
    // failed step.
    EXPECT_EQ(lines("plugins start"),
        (std::vector<std::string> { "plugins start 0x00000000", "plugins start 0x80040002" }));
}

TEST_F(ManagerTest, AFolderMissingOrEmptyStarts)
{
    // A missing folder and an existing empty one must both start without a message box.
    for (bool present : { false, true }) {
        SCOPED_TRACE(present ? "empty" : "missing");
        if (!present)
            fs::remove_all(host("exe/VOZOVA"));
        else
            fs::create_directories(host("exe/VOZOVA"));
        EXPECT_EQ(qov_services_start(), 1);
        EXPECT_NE(qov_registry(), nullptr);
        EXPECT_EQ(qov_services_stop(), 1);
        EXPECT_EQ(qov_registry(), nullptr);
    }
    EXPECT_TRUE(lines("message box").empty());
    // One line per run, so each start lists the built-in library's classes once.
    EXPECT_EQ(count("plugins classes \"\" 51 library"), 2);
    EXPECT_EQ(count("plugins classes \"\" 27 library"), 2); // the platform's media classes
    EXPECT_EQ(count("plugins stop"), 2);
    EXPECT_TRUE(fs::exists(host("win/Run32V50.mch"))); // the cache in the Windows folder
}

TEST_F(ManagerTest, MessagesOfDuplicatesAndFailures)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> plugins;
        const char* text;
        std::string trace;
    };
    // Each case names the fixture plug-ins, where they go under the program folder, the expected
    // message and a trace line that must appear.
    const Case cases[] = {
        { "two copies of a library",
            { { "basic.p32", "exe/VOZOVA/basic.p32" },
                { "basic.p32", "exe/VOZOVA/sub/basic.p32" } },
            kSubDuplicate.c_str(), "plugins duplicate {BA51C001-0001-0001-B0B1-B2B3B4B5B6B7}" },
        { "a registering class that cannot be made", { { "unmade.p32", "exe/VOZOVA/unmade.p32" } },
            kSubFailure.c_str(), "plugins register \"unmade.p32\" 0x80040004" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder and the log are reset for each case, so lines() and count() see only this
        // case's lines.
        fs::remove_all(host("exe/VOZOVA"));
        fs::remove(host("run.log"));
        plat::log_close();
        ASSERT_TRUE(plat::log_open(host("run.log")));
        for (const auto& [plugin, place] : c.plugins)
            put(plugin, place);
        answer(2);
        EXPECT_EQ(qov_services_start(), 1); // start-up goes on
        // Exactly one box appears, and its answer is logged as it closes.
        EXPECT_EQ(lines("message box"),
            (std::vector<std::string> { box(c.text), "message box closed \"Continue\"" }));
        EXPECT_GE(count(c.trace), 1);
        EXPECT_EQ(qov_services_stop(), 1);
        // Clears the scripted state before the next case.
        plat::script_reset();
    }
}

TEST_F(ManagerTest, InterrogateOncePerRunTerminateOnceAtShutdown)
{
    put("counter.p32", "exe/VOZOVA/counter.p32");
    // The plug-in is mapped afresh each run, so its counters show only that run's calls.
    for (int run = 1; run <= 2; run++) { // the second with the registrations from the cache
        SCOPED_TRACE(run);
        EXPECT_EQ(qov_services_start(), 1);
        EXPECT_EQ(counter("counter.p32", "counter_interrogate_calls"), 1);
        EXPECT_EQ(counter("counter.p32", "counter_register_result"), 0);
        // The idle client it registered: period 5, first called at 80 ms.
        EXPECT_EQ(qov_notify_next_due(false), 80);
        plat::clock_advance(80);
        // After 80 ms the client is due at once.
        EXPECT_EQ(provider<PluginIdleHooks>().plugin_next_due(), 0u);
        provider<PluginIdleHooks>().plugin_idle_notify();
        EXPECT_EQ(counter("counter.p32", "counter_idle_calls"), 1);
        EXPECT_EQ(counter("counter.p32", "counter_last_elapsed"), 5);
        // A second interrogate pass in the same run does not call the plug-in again.
        qov_interrogate_pass(kQovPluginFolderOwn, true); // once per run
        EXPECT_EQ(counter("counter.p32", "counter_interrogate_calls"), 1);
        EXPECT_EQ(counter("counter.p32", "counter_terminate_calls"), 0);
        EXPECT_EQ(qov_services_stop(), 1);
        EXPECT_FALSE(provider_installed<PluginIdleHooks>());
        plat::library_reset(); // the next run maps it afresh: its counters start at 0
    }
    const std::string interrogate
        = "plugins interrogate \"counter.p32\" {C0C0C002-0001-0001-C0C1-C2C3C4C5C6C7}";
    const std::string terminate
        = "plugins terminate \"counter.p32\" {C0C0C003-0001-0001-C0C1-C2C3C4C5C6C7}";
    // Two runs give one interrogate and one terminate each.
    EXPECT_EQ(count(interrogate), 2);
    EXPECT_EQ(count(terminate), 2);
    // Only the second run takes its classes from the cache.
    EXPECT_EQ(count("plugins classes \"counter.p32\" 6 cache"), 1);
}

// The viewer is started once as the system starts and stopped once as it stops; without a
// plug-in's viewer the platform's own stands in, and a plug-in's is taken before it.
TEST_F(ManagerTest, TheViewerRunsFromStartToStop)
{
    EXPECT_EQ(qov_services_start(), 1);
    EXPECT_NE(qov_viewer(), nullptr);
    EXPECT_EQ(qov_services_stop(), 1);
    EXPECT_EQ(qov_viewer(), nullptr);
    EXPECT_EQ(count("plugins viewer none"), 0);
    // Without a plug-in's viewer the platform's own starts, logged with an empty file name.
    EXPECT_EQ(count("plugins viewer \"\" {3A7E51C0-6B1D-4C2E-9F41-208D5B11C720} started"), 1);
    EXPECT_EQ(count("plugins viewer stopped"), 1);

    put("viewer.p32", "exe/VOZOVA/viewer.p32");
    EXPECT_EQ(qov_services_start(), 1);
    EXPECT_NE(qov_viewer(), nullptr);
    // The plug-in's viewer is started once while its stop has not run yet.
    EXPECT_EQ(counter("viewer.p32", "viewer_start_calls"), 1);
    EXPECT_EQ(counter("viewer.p32", "viewer_stop_calls"), 0);
    // Held here, the library keeps its counters past the system's stop.
    plat::ModuleHandle held = plat::load_library("T:\\exe\\VOZOVA\\viewer.p32");
    EXPECT_EQ(qov_services_stop(), 1);
    EXPECT_EQ(qov_viewer(), nullptr);
    EXPECT_EQ(counter("viewer.p32", "viewer_stop_calls"), 1);
    EXPECT_EQ(counter("viewer.p32", "viewer_live_objects"), 0);
    plat::free_library(held);
    // The plug-in's viewer is logged under its own file and class id.
    EXPECT_EQ(
        count("plugins viewer \"viewer.p32\" {E534E6DE-D44D-11CF-A0ED-0800076F51A0} started"), 1);
    // Stopped once in each of the two runs.
    EXPECT_EQ(count("plugins viewer stopped"), 2);
}

TEST_F(ManagerTest, ThePaletteNoticeReachesItsClients)
{
    EXPECT_EQ(qov_services_start(), 1);
    // The palette hook is set only while the services run.
    ASSERT_TRUE(pal_hooks().plugins_palette_changed);
    void* out = nullptr;
    ASSERT_EQ(
        qov_create_instance(qov_session(), &QOV_CLSID_HOST_CALLBACK, &QOV_IID_NOTIFY_MANAGER, &out),
        QOV_OK);
    auto* notify = static_cast<IQovNotifyManager*>(out);
    // `iface` must stay the first member so the notify slot can reach `calls` by casting the
    // interface pointer to Counted.
    struct Counted {
        IQovNotifyClient iface;
        int calls = 0;
    };
    // AddRef and Release return fixed counts because the client lives on the stack and is never
    // freed through them.
    static const IQovNotifyClientVtbl vtbl = {
        [](IQovNotifyClient*, const QovGuid*, void**) { return QOV_E_NO_INTERFACE; },
        [](IQovNotifyClient*) { return 2u; },
        [](IQovNotifyClient*) { return 1u; },
        [](IQovNotifyClient* self, const QovGuid*, void*, uintptr_t) {
            reinterpret_cast<Counted*>(self)->calls++;
            return QOV_OK;
        },
    };
    Counted client { { &vtbl } };
    ASSERT_EQ(notify->vtbl->RegisterClient(
                  notify, &client.iface, &QOV_NOTIFY_PALETTE_CHANGED, nullptr, 0),
        QOV_OK);
    // Calling the hook once delivers the notice once to the registered client.
    pal_hooks().plugins_palette_changed();
    EXPECT_EQ(client.calls, 1);
    // The reference is given back before stop, so stop does not find it still held.
    notify->vtbl->Release(notify);
    EXPECT_EQ(qov_services_stop(), 1);
    // Stop clears the hook, so later palette changes no longer reach plug-ins.
    EXPECT_FALSE(pal_hooks().plugins_palette_changed);
}

} // namespace
} // namespace pluginhost
