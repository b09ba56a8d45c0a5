// The serial ports COM1 to COM4, which only the video setup probes: /dev/ttyS0 to /dev/ttyS3,
// or where PLAT_SERIAL puts them (a pattern whose %d is the port's digit less one), so that
// tests and headless runs choose their ports.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// The host path of COM`port` (1 to 4); "" for another number.
std::string serial_port_path(int port);

// Opens the port for reading and writing without taking it as the controlling terminal, and
// holds an exclusive lock for the moment of the probe, in place of opening it unshared:
// ERROR_SUCCESS when free, ERROR_SHARING_VIOLATION when another holds the lock,
// ERROR_FILE_NOT_FOUND when it cannot be opened. Nothing is left open.
uint32_t serial_probe(int port);

} // namespace plat
