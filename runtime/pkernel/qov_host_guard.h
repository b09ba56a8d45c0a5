// No exception unwinds through plug-in code: every host operation a plug-in calls runs through
// qov_host_call, which catches, holds the exception and answers a failure. The host raises the
// held exception (qov_raise_held) once the plug-in call that led to it has returned.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"

#include <exception>
#include <new>
#include <type_traits>

// Keeps the first exception until it is raised.
void qov_hold_exception(std::exception_ptr exception);
// Rethrows the held exception, if any, and forgets it.
void qov_raise_held();
// True while an exception is held (tests).
bool qov_exception_held();

template <typename Operation> QovResult qov_host_call(Operation&& operation) noexcept
{
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return QOV_E_OUT_OF_MEMORY;
    } catch (...) {
        qov_hold_exception(std::current_exception());
        return QOV_E_WRONG_STATE;
    }
}

// A table slot that runs Operation through qov_host_call: qov_guarded<registry_add_file>.
template <auto Operation> struct QovGuarded;
template <typename... Args, QovResult(QOV_CALL* Operation)(Args...)> struct QovGuarded<Operation> {
    static QovResult QOV_CALL call(Args... args) noexcept
    {
        return qov_host_call([&] { return Operation(args...); });
    }
};
template <auto Operation> inline constexpr auto qov_guarded = &QovGuarded<Operation>::call;

// The same for slots that answer a value instead of a result code: a failure answers 0, null
// or nothing.
template <auto Operation> struct QovGuardedValue;
template <typename R, typename... Args, R(QOV_CALL* Operation)(Args...)>
struct QovGuardedValue<Operation> {
    static R QOV_CALL call(Args... args) noexcept
    {
        try {
            return Operation(args...);
        } catch (const std::bad_alloc&) {
            if constexpr (!std::is_void_v<R>)
                return R {};
        } catch (...) {
            qov_hold_exception(std::current_exception());
            if constexpr (!std::is_void_v<R>)
                return R {};
        }
    }
};
template <auto Operation>
inline constexpr auto qov_guarded_value = &QovGuardedValue<Operation>::call;
