#include "runtime/pkernel/qov_host_guard.h"

namespace {

std::exception_ptr g_held;

} // namespace

void qov_hold_exception(std::exception_ptr exception)
{
    if (!g_held)
        g_held = exception;
}

void qov_raise_held()
{
    if (!g_held)
        return;
    std::exception_ptr held = g_held;
    g_held = nullptr;
    std::rethrow_exception(held);
}

bool qov_exception_held() { return g_held != nullptr; }
