/*
 * Keeps at most one log file open in shared state: log_open replaces any open log, log_event
 * appends timestamped lines, and the quoting functions turn text into one escaped, quoted field.
 */
#include "platform/kernel/log.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/codepage.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

struct LogState {
    std::FILE* file = nullptr;
};

static LogState s_log;

bool log_open(const std::string& host_path, LogStart start)
{
    log_close();
    int flags
        = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (start == LogStart::fresh ? O_TRUNC : 0);
    int descriptor = open(host_path.c_str(), flags, 0644);
    if (descriptor < 0)
        return false;
    s_log.file = fdopen(descriptor, "a");
    // When fdopen fails, the descriptor is still ours and must be closed here.
    if (!s_log.file)
        close(descriptor);
    return s_log.file != nullptr;
}

void log_close()
{
    if (s_log.file)
        std::fclose(s_log.file);
    s_log.file = nullptr;
}

bool log_is_open() { return s_log.file != nullptr; }

void log_event(std::string_view text)
{
    if (!s_log.file)
        return;
    std::fprintf(s_log.file, "%u %.*s\n", get_tick_count(), int(text.size()), text.data());
    std::fflush(s_log.file);
}

std::string log_quote(std::string_view text)
{
    return log_quote_utf8(code_page_to_utf8(CP_ACP, text));
}

std::string log_quote_utf8(std::string_view utf8)
{
    std::string out = "\"";
    for (char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (uint8_t(c) < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(uint8_t(c)));
            out += escaped;
        } else
            out += c;
    }
    return out + "\"";
}

} // namespace plat
