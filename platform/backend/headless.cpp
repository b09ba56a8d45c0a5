/*
 * Runs the program with no display. HeadlessBackend answers the window layer's waits and polls by
 * moving virtual time and feeding the script one command at a time. Once the script is over, it
 * closes the program, posts WM_QUIT after a grace period, and finally makes wait return false.
 * headless_start reads the script and opens the log. It then starts virtual time at kStartFileTime
 * and installs the backend with observers that log launches and printed documents instead of
 * carrying them out. Screen composition and PNG shots read window surfaces from the window tree.
 */
#include "platform/backend/headless.h"

#include "platform/backend/backend.h"
#include "platform/gdi/png.h"
#include "platform/ipc/ipc.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/log.h"
#include "platform/kernel/process.h"
#include "platform/print/print.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/styles.h"
#include "platform/window/wintree.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace plat {

// Virtual time starts at tick 0 on 1 January 2024, 12:00 UTC.
constexpr uint64_t kStartFileTime = 133485840000000000ull;

// Reports a fixed screen size and a changeable depth to the window layer. It ignores window,
// surface and cursor changes, since nothing is drawn to a display. Its fields track the run's end:
// whether the script is over, the tick when it ended, and whether WM_QUIT has gone out.
class HeadlessBackend : public Backend {
public:
    explicit HeadlessBackend(const HeadlessOptions& options)
        : m_screen(options.screen)
        , m_bits(options.bits_per_pixel)
    {
    }
    const char* name() const override { return "headless"; }
    Size screen_size() const override { return m_screen; }
    int screen_bits_per_pixel() const override { return m_bits; }
    // Not part of Backend: headless_set_depth reaches it through a dynamic_cast.
    void set_bits_per_pixel(int bits) { m_bits = bits; }
    void window_changed(WindowHandle, WindowChange) override { }
    void surface_changed(WindowHandle, const Rect&) override { }
    void cursor_changed(CursorHandle) override { }
    void cursor_moved(Point) override { }
    bool wait(uint32_t max_ms) override;
    void poll() override;
    // The run ends as a person's would: no more serving, no more of the script.
    void end_requested() override
    {
        ipc_serve(0);
        script_abandon();
    }

private:
    bool after_script(uint32_t max_ms);
    void finish_script();

    Size m_screen;
    int m_bits;
    // Set once, by finish_script. From then on, m_over_at is the tick from which both grace
    // deadlines are counted.
    bool m_script_over = false;
    uint32_t m_over_at = 0;
    bool m_quit_posted = false;
};

// A failing command is reported on stderr and in the log but does not stop the run; the next wait
// or poll goes on with the following command.
static void run_command()
{
    std::string error;
    if (!script_run_next(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        log_event("script error " + log_quote_utf8(error));
    }
}

// The script is over: the program is closed as by its close box, unless the script did so.
void HeadlessBackend::finish_script()
{
    m_script_over = true;
    m_over_at = get_tick_count();
    // script_abandon also sets quit_ran, so after an end request no second close is posted here;
    // end_request_act does the closing then.
    if (!script_quit_ran())
        script_close_program();
}

// Called by wait once no command is left. The first call only finishes the script. Later calls
// post WM_QUIT when the caller waits without limit (INFINITE means nothing is due) or the grace
// period is over. After that, they return false once twice the grace has passed. Example: the
// script ended at tick 1000, and the program waits 500 ms at tick 30000. Then since is 29000,
// below 60000, so the clock moves 500 ms.
bool HeadlessBackend::after_script(uint32_t max_ms)
{
    if (!m_script_over) {
        finish_script();
        return true;
    }
    uint32_t since = get_tick_count() - m_over_at;
    // After WM_QUIT the deadline doubles, still counted from the script's end, so a program that
    // ignores the quit gets one more grace period.
    uint32_t deadline = m_quit_posted ? 2 * kHeadlessGraceMs : kHeadlessGraceMs;
    bool nothing_due = max_ms == INFINITE;
    if (nothing_due || since >= deadline) {
        if (m_quit_posted)
            return false; // the program ignored the quit: nothing more can happen
        m_quit_posted = true;
        post_quit_message(0);
        return true;
    }
    // At least 1 ms, so that a wait with nothing to take cannot repeat at the same instant.
    clock_advance(std::max(1u, std::min(max_ms, deadline - since)));
    return true;
}

// Each call does one thing and returns true, so the caller looks at its queue again. In order, it
// serves another program, lets a script wait pass, runs the next command, or handles the end of
// the run.
bool HeadlessBackend::wait(uint32_t max_ms)
{
    // Serving other programs: real time passes while virtual time stands still.
    if (ipc_serve_wait(INFINITE))
        return true;
    // The time of a "wait" passes first, also when it is the script's last command.
    int32_t until = int32_t(script_next_due() - get_tick_count());
    // Taken as a signed difference, so a wrap of the 32-bit tick count does no harm. Example: due
    // 5 at tick 0xFFFFFFFE gives until 7.
    if (until > 0) {
        // Moves only as far as the caller allows, so its own timer fires first. Example: with a
        // command due in 300 ms and a 100 ms wait, the clock moves 100 and the next call finds 200
        // left.
        clock_advance(std::max(1u, std::min(uint32_t(until), max_ms)));
        return true;
    }
    if (!script_has_next())
        return after_script(max_ms);
    run_command();
    return true;
}

// A peek that finds nothing: serving another program takes the turn; otherwise 1 ms passes and
// only a command already due runs. Unlike wait, poll never ends the run; it only posts WM_QUIT
// once the first grace period is over.
void HeadlessBackend::poll()
{
    if (ipc_serve_wait(1))
        return;
    clock_advance(1);
    if (int32_t(script_next_due() - get_tick_count()) > 0)
        return;
    if (script_has_next())
        run_command();
    else if (!m_script_over)
        finish_script();
    else if (!m_quit_posted && get_tick_count() - m_over_at >= kHeadlessGraceMs) {
        m_quit_posted = true;
        post_quit_message(0);
    }
}

bool headless_depth_supported(int bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool headless_set_depth(int bits)
{
    // Only the headless backend has a depth to change; with another backend or none the cast gives
    // null and no message is sent.
    auto* backend = dynamic_cast<HeadlessBackend*>(backend_get());
    if (!backend || !headless_depth_supported(bits))
        return false;
    backend->set_bits_per_pixel(bits);
    // As Win32 does after a mode change: every top-level window hears of it, at once.
    Size screen = backend->screen_size();
    std::vector<WindowHandle> windows = wintree_top_levels();
    for (WindowHandle window : windows)
        send_message(window, WM_DISPLAYCHANGE, WParam(bits),
            make_lparam(uint32_t(screen.cx), uint32_t(screen.cy)));
    return true;
}

// sscanf counts the fields it filled. "800x600" gives 2 and keeps the depth at 32, while
// "800x600x16" gives 3. A fourth field means text after the depth, so it is refused, as is fewer
// than two.
static bool parse_screen(const char* text, HeadlessOptions& options)
{
    unsigned width = 0;
    unsigned height = 0;
    unsigned bits = 32;
    char extra = 0;
    int fields = std::sscanf(text, "%ux%ux%u%c", &width, &height, &bits, &extra);
    if (fields != 2 && fields != 3)
        return false;
    if (width < 64 || height < 64 || width > unsigned(kSurfaceMaxSide)
        || height > unsigned(kSurfaceMaxSide))
        return false;
    if (!headless_depth_supported(int(bits)))
        return false;
    // Written only after every check, so options stay as they were when the text is refused.
    options.screen = Size { int32_t(width), int32_t(height) };
    options.bits_per_pixel = int(bits);
    return true;
}

bool headless_options_from_environment(HeadlessOptions& options, std::string& error)
{
    // An empty variable leaves an empty path, which the rest of the code takes as none.
    if (const char* script = std::getenv("PLAT_SCRIPT"))
        options.script_path = script;
    if (const char* log = std::getenv("PLAT_LOG"))
        options.log_path = log;
    // Only the exact value "1" appends; any other value starts the log fresh.
    if (const char* append = std::getenv("PLAT_LOG_APPEND");
        append && std::string_view(append) == "1")
        options.log_start = LogStart::appended;
    const char* screen = std::getenv("PLAT_SCREEN");
    if (screen && *screen && !parse_screen(screen, options)) {
        error = std::string("PLAT_SCREEN: expected WIDTHxHEIGHT or WIDTHxHEIGHTxBITS, not \"")
            + screen + "\"";
        return false;
    }
    return true;
}

// Every program the run would start goes into the log with its quoted arguments, and the skip
// decision keeps it from starting.
static LaunchDecision log_launch(const std::vector<std::string>& argv, const std::string&)
{
    std::string line = "program started";
    for (const std::string& argument : argv) {
        line += ' ';
        line += log_quote_utf8(argument);
    }
    log_event(line);
    return LaunchDecision::skip;
}

// A printed document is logged by its host path instead of reaching a printer, and true is
// reported back.
static bool log_document_printed(const std::string& host_path)
{
    log_event("document printed " + log_quote_utf8(host_path));
    return true;
}

// The log opens first, so a failure leaves nothing installed. Virtual time starts before the
// backend is set. The script starts last, so script_start reads tick 0 and its first command is
// due at once.
bool headless_start_with(
    const HeadlessOptions& options, std::vector<ScriptCommand> script, std::string& error)
{
    if (!options.log_path.empty() && !log_open(options.log_path, options.log_start)) {
        error = "PLAT_LOG: cannot write " + options.log_path;
        return false;
    }
    clock_use_virtual(0, kStartFileTime);
    backend_set(std::make_unique<HeadlessBackend>(options));
    clock_set_wait_hook(backend_clock_wait);
    process_set_launch_observer(log_launch);
    printer_set_document_observer(log_document_printed);
    script_start(std::move(script));
    return true;
}

bool headless_start(const HeadlessOptions& options, std::string& error)
{
    // The script is read and parsed before anything is installed; a parse error arrives as
    // "PLAT_SCRIPT: path, line N: problem".
    std::vector<ScriptCommand> script;
    if (!options.script_path.empty() && !script_load(options.script_path, script, error)) {
        error = "PLAT_SCRIPT: " + error;
        return false;
    }
    return headless_start_with(options, std::move(script), error);
}

void headless_compose_screen(Surface& out)
{
    Size screen = backend_screen_size();
    surface_resize(out, screen.cx, screen.cy);
    surface_fill_rect(out, Rect { 0, 0, screen.cx, screen.cy },
        pixel_from_colorref(get_sys_color(COLOR_BACKGROUND)));
    const std::vector<WindowHandle>& windows = wintree_top_levels();
    // The top-level list runs front to back, so walking it in reverse paints the backmost window
    // first. Windows that are hidden, minimized or without a surface are skipped, and each surface
    // is copied whole at its window rect's top-left.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        WindowRecord* window = wintree_find(*it);
        if (!window || !window->surface || !(window->style & WS_VISIBLE)
            || (window->style & WS_MINIMIZE))
            continue;
        const Surface& pixels = *window->surface;
        surface_copy(out, window->window_rect.left, window->window_rect.top, pixels,
            Rect { 0, 0, pixels.width, pixels.height });
    }
}

static const Surface* window_surface(std::string_view title)
{
    // Window texts are kept in the active code page, so the UTF-8 title is converted first and
    // then compared without regard to case. The first visible match in list order wins.
    std::string wanted = utf8_to_code_page(CP_ACP, title);
    for (WindowHandle handle : wintree_top_levels()) {
        WindowRecord* window = wintree_find(handle);
        if (window && window->surface && (window->style & WS_VISIBLE)
            && lstrcmpi(window->text.c_str(), wanted.c_str()) == 0)
            return window->surface.get();
    }
    return nullptr;
}

bool headless_shot(const std::string& host_path, std::string_view title, std::string& error)
{
    std::error_code ignored;
    std::filesystem::path parent = std::filesystem::path(host_path).parent_path();
    // A folder that cannot be made is not reported here; png_save_surface then fails with its own
    // message.
    if (!parent.empty())
        std::filesystem::create_directories(parent, ignored);
    // An empty title means the whole composed screen.
    if (title.empty()) {
        Surface screen;
        headless_compose_screen(screen);
        return png_save_surface(screen, host_path, error);
    }
    const Surface* surface = window_surface(title);
    if (!surface) {
        error = "shot: no visible window titled \"" + std::string(title) + "\"";
        return false;
    }
    return png_save_surface(*surface, host_path, error);
}

} // namespace plat
