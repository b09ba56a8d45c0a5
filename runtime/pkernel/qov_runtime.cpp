/*
 * Holds the runtime's one plug-in context and registry as plain pointers that own no reference. It
 * also creates an object with a second interface in one step, and maps result codes to and from
 * the runtime's error numbers through fixed tables.
 */
#include "runtime/pkernel/qov_runtime.h"

#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_session.h"

namespace {

QovSession* g_session = nullptr;
IQovRegistry* g_registry = nullptr;

constexpr QovResult kScriptOther = QovResult(0x80041375u);

} // namespace

QovSession* qov_session() { return g_session; }
IQovRegistry* qov_registry() { return g_registry; }

IQovCallback* qov_runtime_callback()
{
    return g_session && g_session->callback ? &g_session->callback->iface : nullptr;
}

void qov_runtime_set(QovSession* session, IQovRegistry* registry)
{
    g_session = session;
    g_registry = registry;
}

// The object is made with one reference through first. If it cannot answer second_iid, that
// reference is released and both outs stay null, so a caller owns either two references or none.
QovResult qov_create_and_query(const QovGuid* class_id, const QovGuid* iid, void** first,
    const QovGuid* second_iid, void** second)
{
    *first = nullptr;
    *second = nullptr;
    if (!g_session)
        return QOV_E_WRONG_STATE;
    void* made = nullptr;
    if (QovResult failed = qov_create_instance(g_session, class_id, iid, &made))
        return failed;
    // The made interface is used as an IQovUnknown, so iid must name an interface whose first
    // entries are the unknown's.
    auto* object = static_cast<IQovUnknown*>(made);
    void* other = nullptr;
    if (QovResult failed = qov_any_query_interface(object, second_iid, &other)) {
        qov_any_release(object);
        return failed;
    }
    *first = made;
    *second = other;
    return QOV_OK;
}

int32_t qov_error_to_runtime(QovResult code)
{
    // Several codes share one number, so this table cannot be read backwards; runtime_error_to_qov
    // keeps its own.
    switch (uint32_t(code)) {
    case 0: return 0;
    case 0x80040002u: return 8;
    case 0x80040004u:
    case 0x80040005u:
    case 0x80040007u:
    case 0x800407D3u:
    case 0x800412C0u:
    case 0x800412C1u: return 8011;
    case 0x80040006u:
    case 0x80041045u: return 2;
    case 0x80040389u: return 1118;
    case 0x800412C2u: return 8012;
    case 0x800413CCu: return 5003;
    default: return 8008;
    }
}

QovResult runtime_error_to_qov(int32_t number)
{
    switch (number) {
    case 0: return QOV_OK;
    case 2: return QOV_E_NOT_FOUND;
    case 8: return QOV_E_OUT_OF_MEMORY;
    case 5003: return QovResult(0x800413CCu);
    case 8004: return QOV_E_INVALID_ARGUMENT;
    case 8012: return QovResult(0x800412C2u);
    default: return QOV_E_WRONG_STATE;
    }
}

QovResult script_error_to_qov(int32_t number)
{
    if (number == 0)
        return QOV_OK;
    // 1 to 10 give 0x80041365 to 0x8004136E and 12 to 46 give 0x8004136F to 0x80041391, so the
    // codes run on across 11, which maps to out of memory instead; for example 3 gives 0x80041367.
    if (number >= 1 && number <= 10)
        return QovResult(0x80041364u + uint32_t(number));
    if (number == 11)
        return QOV_E_OUT_OF_MEMORY;
    if (number >= 12 && number <= 46)
        return QovResult(0x80041363u + uint32_t(number));
    return kScriptOther;
}
