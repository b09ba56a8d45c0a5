// What the plug-in kernel's fuzz targets share: a failed check stops the run where it failed,
// and the input is read as bytes and little-endian words, zeros past its end.
#pragma once
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"

#include <cstddef>
#include <cstdint>

inline void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint32_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word() { return byte() | byte() << 8; }
    uint32_t dword() { return word() | word() << 16; }
};

// A context whose registry holds the built-in library; its libraries are not registered yet, so
// that a target can add its own first.
inline QovSession* open_builtin_session()
{
    QovSession* session = nullptr;
    check(qov_session_create(
              nullptr, nullptr, &QOV_CLSID_HOST_CALLBACK, kQovSessionNoProgress, &session)
        == QOV_OK);
    check(qov_registry_open(session) == QOV_OK);
    QovEntryPoints entry = qov_builtin_entry_points();
    check(qov_register_builtin(session, &entry) == QOV_OK);
    return session;
}
