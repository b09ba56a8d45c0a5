// The platform's setup: every hook it fills, read through its getter. A join that leaves the
// setup, or a setup that leaves the link, leaves its hook empty here.
#include "platform/backend/backend.h"
#include "platform/backend/platform_setup.h"
#include "platform/controls/dlgmgr.h"
#include "platform/gdi/gdi_object.h"
#include "platform/window/nonclient.h"
#include "platform/window/window_hooks.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

using namespace plat;

namespace {

// Join pairs a hook's name with a function that asks the platform's own getter whether that hook
// is now filled. The name serves both as the key into g_at_start and as the failure message.
struct Join {
    const char* hook;
    bool (*filled)();
};

// Hooks held in a struct get one entry per member, so a struct left half filled names the exact
// member that is empty. Both tests and ReadAtStart walk only this table, so a hook is checked only
// once it has an entry here.
const Join kJoins[] = {
    { "gdi_set_font_hooks", [] { return gdi_font_hooks_set(); } },
    { "nonclient_set_caption_text_painter",
        [] { return nonclient_caption_text_painter() != nullptr; } },
    { "WindowImeHooks.takes_key", [] { return window_ime_hooks().takes_key != nullptr; } },
    { "WindowImeHooks.translate_key", [] { return window_ime_hooks().translate_key != nullptr; } },
    { "WindowImeHooks.default_proc", [] { return window_ime_hooks().default_proc != nullptr; } },
    { "WindowImeHooks.focus_leaving", [] { return window_ime_hooks().focus_leaving != nullptr; } },
    { "WindowImeHooks.reset", [] { return window_ime_hooks().reset != nullptr; } },
    { "WindowControlHooks.register_system_class",
        [] { return window_control_hooks().register_system_class != nullptr; } },
    { "WindowControlHooks.paint_scroll_bars",
        [] { return window_control_hooks().paint_scroll_bars != nullptr; } },
    { "WindowControlHooks.track_scroll_bar",
        [] { return window_control_hooks().track_scroll_bar != nullptr; } },
    { "WindowControlHooks.paint_menu_bar",
        [] { return window_control_hooks().paint_menu_bar != nullptr; } },
    { "WindowControlHooks.track_menu_mouse",
        [] { return window_control_hooks().track_menu_mouse != nullptr; } },
    { "WindowControlHooks.track_menu_keys",
        [] { return window_control_hooks().track_menu_keys != nullptr; } },
    { "backend_follow_screen", [] { return backend_follows_screen(); } },
    { "backend_follow_end", [] { return backend_follows_end(); } },
    { "DialogAnswerSource.listen", [] { return dlgmgr_answer_source().listen != nullptr; } },
    { "DialogAnswerSource.take_answer",
        [] { return dlgmgr_answer_source().take_answer != nullptr; } },
    { "DialogAnswerSource.take_chosen_file",
        [] { return dlgmgr_answer_source().take_chosen_file != nullptr; } },
};

// The hooks as the program found them, read before the first test could change one.
std::map<std::string, bool> g_at_start;

// gtest runs a global environment's SetUp once, inside RUN_ALL_TESTS and before any test body. The
// snapshot therefore shows the hooks as static initialization left them, before
// TheSetupFillsEveryHook empties and refills them.
class ReadAtStart : public testing::Environment {
public:
    void SetUp() override
    {
        // Each hook name maps to whether its getter saw it filled, so EveryHookIsFilledBeforeMain
        // can check this snapshot after later tests have changed the live hooks.
        for (const Join& join : kJoins)
            g_at_start[join.hook] = join.filled();
    }
};
// AddGlobalTestEnvironment takes ownership of the new environment. Initializing a namespace-scope
// constant makes the registration run during static initialization, without any call from main.
[[maybe_unused]] testing::Environment* const g_read_at_start
    = testing::AddGlobalTestEnvironment(new ReadAtStart);

// Clears hooks only through the platform's public setters. Each table entry must be covered here,
// or the first loop of TheSetupFillsEveryHook reports that hook as still filled.
void empty_every_hook()
{
    gdi_set_font_hooks(nullptr, nullptr);
    nonclient_set_caption_text_painter(nullptr);
    // An empty struct clears all of its members in one call.
    window_set_ime_hooks({});
    window_set_control_hooks({});
    backend_follow_screen(nullptr);
    backend_follow_end(nullptr, nullptr);
    dlgmgr_set_answer_source({});
}

// Checks the start-up snapshot rather than the live getters. A hook that only a run-time call to
// platform_setup fills shows up empty here.
TEST(PlatformSetup, EveryHookIsFilledBeforeMain)
{
    for (const Join& join : kJoins)
        EXPECT_TRUE(g_at_start[join.hook]) << join.hook;
}

// Emptying first means a hook that reads filled afterward can only have been filled by
// platform_setup, not left over from start-up.
TEST(PlatformSetup, TheSetupFillsEveryHook)
{
    empty_every_hook();
    for (const Join& join : kJoins)
        EXPECT_FALSE(join.filled()) << join.hook; // the getter sees an empty hook
    // One call must fill every entry; a single extra or misordered setter call is not needed for
    // any hook.
    platform_setup();
    for (const Join& join : kJoins)
        EXPECT_TRUE(join.filled()) << join.hook;
}

} // namespace
