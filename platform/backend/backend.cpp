#include "platform/backend/backend.h"

#include "platform/kernel/clock.h"

namespace plat {

constexpr Size kNoBackendScreen { 1024, 768 };

struct BackendState {
    std::unique_ptr<Backend> backend;
};

static BackendState s_backend;

// Filled before main by the platform's setup for the modules that follow the backend
// (backend_follow_screen, backend_follow_end); made before any code runs (constinit), so that
// the setup may come first.
struct BackendFollowers {
    void (*screen_set)(Size screen) = nullptr;
    void (*end_reset)() = nullptr;
    bool (*end_act)() = nullptr;
};

static constinit BackendFollowers s_followers;

void backend_follow_screen(void (*screen_set)(Size screen)) { s_followers.screen_set = screen_set; }

void backend_follow_end(void (*end_reset)(), bool (*end_act)())
{
    s_followers.end_reset = end_reset;
    s_followers.end_act = end_act;
}

bool backend_follows_screen() { return s_followers.screen_set != nullptr; }

bool backend_follows_end() { return s_followers.end_reset && s_followers.end_act; }

static bool act_on_end_request() { return s_followers.end_act && s_followers.end_act(); }

void backend_set(std::unique_ptr<Backend> backend)
{
    s_backend = BackendState {};
    if (s_followers.end_reset)
        s_followers.end_reset();
    s_backend.backend = std::move(backend);
    if (s_followers.screen_set)
        s_followers.screen_set(backend_screen_size());
}

Backend* backend_get() { return s_backend.backend.get(); }

Size backend_screen_size()
{
    return s_backend.backend ? s_backend.backend->screen_size() : kNoBackendScreen;
}

bool backend_wait(uint32_t max_ms)
{
    if (act_on_end_request())
        return true;
    if (s_backend.backend)
        return s_backend.backend->wait(max_ms);
    if (max_ms == INFINITE)
        return false;
    clock_wait(max_ms);
    return true;
}

void backend_clock_wait(uint32_t max_ms)
{
    Backend* backend = backend_get();
    if (!backend) {
        // A hook that did nothing would leave every loop on the clock spinning.
        clock_set_wait_hook(nullptr);
        clock_wait(max_ms);
        return;
    }
    if (clock_is_virtual()) {
        backend->wait(max_ms);
        return;
    }
    if (max_ms == INFINITE) { // nothing to wait for but input: what is drawn is shown
        backend->wait(0);
        return;
    }
    uint32_t start = get_tick_count();
    for (uint32_t waited = 0; waited < max_ms; waited = get_tick_count() - start) {
        if (!backend->wait(max_ms - waited))
            break;
    }
}

void backend_track_pointer(bool on)
{
    if (s_backend.backend)
        s_backend.backend->track_pointer(on);
}

void backend_poll()
{
    if (act_on_end_request())
        return;
    if (s_backend.backend)
        s_backend.backend->poll();
}

} // namespace plat
