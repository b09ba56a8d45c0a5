#include "platform/backend/backend_start.h"

#include "platform/backend/headless.h"
#include "platform/backend/sdl.h"
#include "platform/ipc/ipc.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/host_signals.h"
#include "platform/kernel/log.h"

#include <cstdlib>
#include <cstring>

namespace plat {

// A script is for headless runs: with one, an unset PLAT_BACKEND does not look for a display.
// A named display that cannot be opened is an error, never a silent run without a window.
static bool want_display(const char* name)
{
    if (name && *name)
        return std::strcmp(name, "sdl") == 0;
    const char* script = std::getenv("PLAT_SCRIPT");
    return !(script && *script) && sdl_display_named();
}

// Programs started this way meet the user's other programs; one that cannot runs alone.
static void join_other_programs()
{
    std::string reason;
    if (!ipc_start(reason))
        log_event("between programs: off (" + reason + ")");
}

static bool start_backend(std::string& error);

// PLAT_CODEPAGE: the program's code page, which on Windows the system's language gives.
static bool code_page_from_environment(std::string& error)
{
    const char* page = std::getenv("PLAT_CODEPAGE");
    if (!page || !*page)
        return true;
    char* end = nullptr;
    unsigned long value = std::strtoul(page, &end, 10);
    if (*end != '\0' || value > 0xFFFF || !set_active_code_page(uint32_t(value))) {
        error = std::string("PLAT_CODEPAGE: no code page \"") + page + "\" (1252, 949 or 932)";
        return false;
    }
    return true;
}

bool backend_start_from_environment(std::string& error)
{
    if (!code_page_from_environment(error) || !start_backend(error))
        return false;
    join_other_programs();
    return true;
}

static bool is_set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

bool backend_start_for_program(std::string& error)
{
    if (!is_set("PLAT_BACKEND") && !is_set("PLAT_SCRIPT") && !sdl_display_named()) {
        error = "no display to open the window on (DISPLAY or WAYLAND_DISPLAY); "
                "PLAT_BACKEND=headless runs without one";
        return false;
    }
    if (!backend_start_from_environment(error))
        return false;
    host_signals_install();
    return true;
}

static bool start_backend(std::string& error)
{
    const char* name = std::getenv("PLAT_BACKEND");
    bool named = name && *name;
    if (named && std::strcmp(name, "headless") != 0 && std::strcmp(name, "sdl") != 0) {
        error = std::string("PLAT_BACKEND: no backend named \"") + name + "\" (sdl or headless)";
        return false;
    }
    HeadlessOptions options;
    if (!headless_options_from_environment(options, error))
        return false;
    if (want_display(name)) {
        if (!options.script_path.empty()) {
            error = "PLAT_SCRIPT: scripts run with PLAT_BACKEND=headless only";
            return false;
        }
        if (!sdl_start(options.log_path, options.log_start, error)) {
            if (named)
                error = "PLAT_BACKEND=sdl: " + error;
            return false;
        }
        return true;
    }
    return headless_start(options, error);
}

} // namespace plat
