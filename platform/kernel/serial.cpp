/*
 * Maps COM1 to COM4 to host device paths and probes whether a port can be opened and locked at
 * once. serial_port_path builds the path from PLAT_SERIAL or the default, numbering from port - 1,
 * and serial_probe opens that path, tries a non-blocking lock and closes straight away.
 */
#include "platform/kernel/serial.h"

#include "platform/kernel/error.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace plat {

std::string serial_port_path(int port)
{
    if (port < 1 || port > 4)
        return {};
    const char* pattern = std::getenv("PLAT_SERIAL");
    char path[512];
    if (pattern && *pattern) {
        // Only one %d may stand in the pattern: anything else is taken as it stands.
        std::string format;
        bool number_seen = false;
        for (const char* at = pattern; *at; ++at) {
            // Only the first %d takes the number: for COM2, "/tmp/com%d-%s" becomes
            // "/tmp/com%d-%%s" and prints "/tmp/com1-%s".
            if (*at == '%' && at[1] == 'd' && !number_seen) {
                format += "%d";
                number_seen = true;
                ++at;
            } else if (*at == '%')
                format += "%%";
            else
                format += *at;
        }
        // A path longer than 511 characters is cut short.
        std::snprintf(path, sizeof path, format.c_str(), port - 1);
    } else
        std::snprintf(path, sizeof path, "/dev/ttyS%d", port - 1);
    return path;
}

uint32_t serial_probe(int port)
{
    std::string path = serial_port_path(port);
    int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ERROR_FILE_NOT_FOUND;
    // LOCK_NB answers a held lock at once instead of waiting for it.
    uint32_t result = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? ERROR_SUCCESS : ERROR_SHARING_VIOLATION;
    ::close(fd); // closing drops the lock too
    return result;
}

} // namespace plat
