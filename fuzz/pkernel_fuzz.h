// What the plug-in kernel's fuzz targets share: a failed check stops the run where it failed,
// and the input is read as bytes and little-endian words, zeros past its end.
#pragma once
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
