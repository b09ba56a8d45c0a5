/*
 * Answers a fixed Windows version, builds the runtime's version line from string-table texts, and
 * polls the input queue for interrupts. The version record is built on the first call to
 * util_os_version and kept in s_util, together with the sound-stop hook, until util_reset clears
 * both. Every text goes through load_text, so it falls back to kDefaultTexts when the program's
 * table lacks it. The queue polls run no message loop: they peek, and they remove messages only
 * when they report Ctrl+Break or Esc.
 */
#include "runtime/files/util.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/log.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/message_loop.h"
#include "platform/window/window.h"
#include "runtime/base/fmt.h"
#include "runtime/base/mem.h"
#include "runtime/base/str.h"
#include "runtime/base/str_edit.h"

#include <string>

namespace {

// The version the runtime reports on every host.
constexpr uint32_t kReportedPlatform = 2; // Windows NT
constexpr int32_t kReportedMajor = 5;
constexpr int32_t kReportedMinor = 1;

constexpr uint32_t kVersionFormatId = 2; // "%s (%s)%s"
constexpr uint32_t kProcessorTextBase = 7808;
constexpr uint32_t kProcessor32Bit = 2;
constexpr uint32_t kProcessorMmx = 5;
constexpr uint32_t kSingleByteTextId = 8;
constexpr uint32_t kDoubleByteTextId = 9;
constexpr uint32_t kOsTextBase = 7816;
// The version text is these entries joined; the shipped table fills only entry 1.
constexpr uint32_t kVersionPartIds[] = { 3, 4, 1, 5, 6 };
// A longer version text is cut to this many bytes of whole characters before it is formatted.
constexpr size_t kVersionTextMax = 255;
constexpr int kTableTextSize = 256; // string-table entries are read through buffers this size

// The English texts, for a program whose string table lacks them.
const StrTableDefault kDefaultTexts[] = {
    { 1, "5.0" },
    { 2, "%s (%s)%s" },
    { 9, " (2-byte)" },
    { 7810, "32-bit" },
    { 7813, "MMX(tm) technology" },
    { 7817, "Windows 95 (%ld.%ld)" },
    { 7818, "Windows 98 (%ld.%ld)" },
    { 7819, "Windows NT (%ld.%ld)" },
    { 7820, "Win32s on Windows %ld.%ld" },
};

// Message ranges that Ctrl+Break throws away: keys, client mouse, non-client mouse.
struct MessageRange {
    uint32_t first;
    uint32_t last;
};
const MessageRange kBreakDiscards[] = {
    { 0x100, 0x108 },
    { 0x200, 0x209 },
    { 0xA0, 0xA9 },
};

// A version record built lazily, plus the sound hook; util_reset restores these defaults.
struct UtilState {
    bool version_made = false;
    OsVersionInfo version;
    UtilSoundStop sound_stop = nullptr;
};

UtilState s_util;

} // namespace

static std::string load_text(uint32_t id)
{
    return str_load_text(id, kTableTextSize, kDefaultTexts);
}

void util_os_version_describe(OsVersionInfo& info, uint32_t platform, int32_t major, int32_t minor)
{
    info = OsVersionInfo {};
    info.major = major;
    info.minor = minor;
    // kind picks the format at kOsTextBase + kind: in kDefaultTexts, 1 is 7817 (Windows 95), 2 is
    // 7818 (98), 3 is 7819 (NT) and 4 is 7820 (Win32s).
    uint32_t kind = 3;
    if (platform == 0) {
        kind = 4;
        info.is_win32s = 1;
    } else if (platform == 1) {
        // Example: platform 1 at 4.10 is kind 2, and at 4.0 it is kind 1; any major below 4 gives
        // kind 1 whatever the minor.
        kind = (major < 4 || minor < 10) ? 1 : 2;
        (kind == 1 ? info.is_95 : info.is_98) = 1;
    } else {
        info.is_nt = 1;
    }
    std::string format = load_text(kOsTextBase + kind);
    // Example: NT 5.1 keeps minor 1 and prints "Windows NT (5.1)"; 98 at 4.10 shows minor 1 and
    // prints "Windows 98 (4.1)".
    int32_t shown_minor = minor % 10 == 0 ? minor / 10 : minor;
    info.text_length
        = fmt_print(info.text, int(sizeof info.text), format.c_str(), major, shown_minor);
}

const OsVersionInfo* util_os_version()
{
    // Built once; later calls return the same record until util_reset.
    if (!s_util.version_made) {
        util_os_version_describe(s_util.version, kReportedPlatform, kReportedMajor, kReportedMinor);
        s_util.version_made = true;
    }
    return &s_util.version;
}

bool util_os_is_nt() { return util_os_version()->is_nt != 0; }

bool util_os_new_shell()
{
    const OsVersionInfo* info = util_os_version();
    return info->is_95 || info->is_98 || (info->is_nt && info->major > 3);
}

bool util_os_new_shell_alt() { return util_os_new_shell(); }

int util_version_text(char* out, int size, int processor_flag)
{
    if (!out || size < 1)
        return 0;
    std::string version;
    for (uint32_t id : kVersionPartIds)
        version += load_text(id);
    if (version.size() > kVersionTextMax)
        version.resize(size_t(str_fit_length(version.c_str(), int(kVersionTextMax))));
    uint32_t processor_code
        = processor_flag && app_mmx_available() ? kProcessorMmx : kProcessor32Bit;
    std::string processor = load_text(kProcessorTextBase + processor_code);
    // Entry 8 has no default text; unlike the other parts, an empty text_kind does not stop the
    // line.
    std::string text_kind
        = load_text(str_settings().double_byte ? kDoubleByteTextId : kSingleByteTextId);
    std::string format = load_text(kVersionFormatId);
    // If the version, processor or format text is missing, the result is "" with length 0 rather
    // than a half-formatted line.
    if (version.empty() || processor.empty() || format.empty()) {
        out[0] = '\0';
        return 0;
    }
    return fmt_print(
        out, size, format.c_str(), version.c_str(), processor.c_str(), text_kind.c_str());
}

static void discard_messages(uint32_t first, uint32_t last)
{
    plat::Msg msg;
    // Removes every queued message in the range, one peek at a time.
    while (plat::peek_message(msg, {}, first, last, plat::PM_REMOVE)) { }
}

bool util_ctrl_break_pressed()
{
    // Both asked every time: each read also clears the key's "pressed since" bit.
    bool cancel = plat::get_async_key_state(plat::VK_CANCEL) < 0;
    bool control = plat::get_async_key_state(plat::VK_CONTROL) < 0;
    if (!cancel || !control)
        return false;
    // All queued keys and all client and non-client mouse messages are dropped, so none of them
    // reaches a window after the break.
    for (const MessageRange& range : kBreakDiscards)
        discard_messages(range.first, range.last);
    return true;
}

bool util_escape_pending(plat::WindowHandle window)
{
    plat::Msg msg;
    // It only looks first, so a different key's press stays queued for its window.
    if (!plat::peek_message(msg, window, plat::WM_KEYDOWN, plat::WM_KEYDOWN, plat::PM_NOREMOVE))
        return false;
    if (msg.wparam != plat::VK_ESCAPE)
        return false;
    // Removes the key-down that the look just found.
    plat::peek_message(msg, window, plat::WM_KEYDOWN, plat::WM_KEYDOWN, plat::PM_REMOVE);
    return true;
}

bool util_left_button_down()
{
    // get_key_state gives the state as of the messages already taken, so a queued release or
    // double-click means the button has changed since then.
    if (plat::get_key_state(plat::VK_LBUTTON) >= 0)
        return false;
    plat::Msg msg;
    if (plat::peek_message(msg, {}, plat::WM_LBUTTONUP, plat::WM_LBUTTONDBLCLK, plat::PM_NOREMOVE))
        return false;
    if (plat::peek_message(
            msg, {}, plat::WM_NCLBUTTONUP, plat::WM_NCLBUTTONDBLCLK, plat::PM_NOREMOVE))
        return false;
    return true;
}

bool util_message_pending()
{
    plat::Msg msg;
    return plat::peek_message(msg, plat::PM_NOREMOVE);
}

bool util_cursor_client_pos(plat::WindowHandle window, plat::Point& out)
{
    plat::Point point;
    // out is written only on success.
    if (!plat::get_cursor_pos(point) || !plat::screen_to_client(window, point))
        return false;
    out = point;
    return true;
}

uint32_t util_checksum(const void* words, size_t byte_count)
{
    // The count is cut to 16 bits, so 65540 bytes act as 4. Example: 12 bytes start at 12, add
    // word 0 and OR 12, add word 1 and OR 8, then stop with 4 left, having read 8 bytes.
    uint16_t left = uint16_t(byte_count);
    uint32_t value = left;
    plat::ByteReader reader(words, words ? left : 0);
    while (left > 4) {
        value = (value + reader.u32le()) | left;
        left -= 4;
    }
    return value;
}

void util_stop_sound()
{
    // Nothing happens until a player sets the hook.
    if (s_util.sound_stop)
        s_util.sound_stop();
}

void util_beep()
{
    util_stop_sound();
    plat::log_event("beep");
}

void util_set_sound_stop(UtilSoundStop stop) { s_util.sound_stop = stop; }
UtilSoundStop util_sound_stop() { return s_util.sound_stop; }

// Tests start from an unbuilt version record and no hook.
void util_reset() { s_util = UtilState {}; }
