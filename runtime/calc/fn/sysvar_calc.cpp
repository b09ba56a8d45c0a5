// The system variables whose state calc's own libraries hold: constants, the clock and the
// calendar, version texts, settings, the piece's file, the learner's name and the file functions'
// status.
#include "platform/kernel/codepage.h"
#include "platform/kernel/file.h"
#include "platform/kernel/resource.h"
#include "platform/kernel/system.h"
#include "runtime/base/str.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/fn/fn_icon.h"
#include "runtime/calc/values/value.h"
#include "runtime/files/clock.h"
#include "runtime/files/err.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/ini.h"
#include "runtime/files/util.h"
#include "runtime/nodes/node_group.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/text/intl.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMachine = 3; // a PC
constexpr int kOsNumber = 3; // Windows, as pieces expect
constexpr int kAppType = 2; // 32-bit
constexpr int kMachineNameEntry = 1350;
constexpr int kOsNameEntry = 1360;
constexpr int kAppTypeNameEntry = 7808;
constexpr int kProductNameEntry = 0;
// The largest int32_t, which clamp_count saturates to.
constexpr int32_t kLargest = 2147483647;
constexpr int kTextMax = 1024;
constexpr uint16_t kPropSearchPath = 38; // of the piece's top icon

void set_text(ScriptValue& out, const std::string& text)
{
    // When the value cannot take the text, it falls back to the empty string.
    if (!val_set_string_n(out, text.data(), text.size()))
        val_set_string(out, "");
}

std::string entry_text(int entry)
{
    // Starts empty so that an entry that cannot be loaded gives the empty text. Example: the
    // machine name is read from entry 1350 + 3 = 1353.
    char buffer[kTextMax];
    buffer[0] = 0;
    plat::load_string(plat::ModuleHandle {}, uint32_t(entry), buffer, int(sizeof buffer));
    return buffer;
}

int32_t clamp_count(uint64_t n) { return int32_t(std::min<uint64_t>(n, uint64_t(kLargest))); }

void read_constant(uint16_t id, uint32_t, ScriptValue& out)
{
    // Ids are offsets from kSysVarFirstId; ids not listed leave out untouched.
    switch (int(id - kSysVarFirstId)) {
    case kSvPi: val_set_real(3.1415926536, out); break;
    case kSve: val_set_real(2.718281828459045, out); break;
    case kSvMachine: val_set_integer(kMachine, out); break;
    case kSvOSNumber: val_set_integer(kOsNumber, out); break;
    case kSvAppType: val_set_integer(kAppType, out); break;
    case kSvMachineName: set_text(out, entry_text(kMachineNameEntry + kMachine)); break;
    case kSvOSName: set_text(out, entry_text(kOsNameEntry + kOsNumber)); break;
    case kSvAppTypeName: set_text(out, entry_text(kAppTypeNameEntry + kAppType)); break;
    case kSvCreatorProgram: set_text(out, entry_text(kProductNameEntry)); break;
    case kSvTab: set_text(out, "\t"); break;
    case kSvReturn: set_text(out, "\r"); break;
    default: break; // NetConnected 0 and the empty network texts: the empty value stands
    }
}

void read_clock(uint16_t id, uint32_t, ScriptValue& out)
{
    // The time is read once, so every part comes from the same instant. Text cases break out to
    // set_text, while number cases return directly.
    int64_t now = intl_now();
    char text[kTextMax];
    text[0] = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    intl_split_date(&year, &month, &day, &hour, &minute, &second, now);
    switch (int(id - kSysVarFirstId)) {
    case kSvDate: intl_format_short_date(text, sizeof text, now); break;
    case kSvFullDate: intl_format_long_date(text, sizeof text, now); break;
    case kSvTime: intl_format_time(text, sizeof text, now, 0); break;
    case kSvFullTime: intl_format_time(text, sizeof text, now, 1); break;
    case kSvDayName: intl_day_or_month_name(text, sizeof text, now, 0); break;
    case kSvMonthName: intl_day_or_month_name(text, sizeof text, now, 1); break;
    case kSvDay: val_set_integer(day, out); return;
    case kSvMonth: val_set_integer(month, out); return;
    case kSvYear: val_set_integer(year, out); return;
    case kSvHour: val_set_integer(hour, out); return;
    case kSvMinute: val_set_integer(minute, out); return;
    case kSvSec: val_set_integer(second, out); return;
    // Milliseconds become real seconds. Example: 1500 ms gives 1.5.
    case kSvSystemSeconds: val_set_real(clock_now_ms() / 1000.0, out); return;
    default: return;
    }
    set_text(out, text);
}

void read_system(uint16_t id, uint32_t, ScriptValue& out)
{
    switch (int(id - kSysVarFirstId)) {
    case kSvVersion: {
        char text[kTextMax];
        text[0] = 0;
        util_version_text(text, int(sizeof text), 0);
        set_text(out, text);
        break;
    }
    case kSvOSVersion: set_text(out, plat::get_version_text()); break;
    case kSvMemoryAvailable: {
        // Free memory and free swap: what a page file offers elsewhere.
        plat::MemoryStatus status;
        plat::global_memory_status(status);
        // Values above the int32_t range saturate at kLargest.
        val_set_integer(clamp_count(status.available_page_file), out);
        break;
    }
    default: break;
    }
}

// The piece's file; every reader answers its empty value without a piece.
void read_piece_file(uint16_t id, uint32_t, ScriptValue& out)
{
    const FileSpec* fspec = piece_spec();
    if (!fspec)
        return;
    std::string text;
    switch (int(id - kSysVarFirstId)) {
    case kSvFileName:
        // Name and folder are set only when fspec_read_part returns 0; otherwise the value stays
        // empty.
        if (fspec_read_part(*fspec, &FileSpec::get_name, text) == 0)
            set_text(out, text);
        break;
    case kSvFileLocation:
        if (fspec_read_part(*fspec, &FileSpec::get_folder, text) == 0)
            set_text(out, text);
        break;
    case kSvDiskBytes: val_set_integer(fspec_disk_free(fspec), out); break;
    case kSvFileSize: {
        plat::FindData data;
        // The size comes from a file search on the piece's path, and the search handle is closed
        // at once. A file that is not found leaves the value empty.
        plat::FindHandle search = plat::find_first_file(fspec_text(*fspec), data);
        if (search != plat::FindHandle {}) {
            plat::find_close(search);
            val_set_integer(clamp_count(data.size), out);
        }
        break;
    }
    default: break;
    }
}

void read_file_title(uint16_t, uint32_t, ScriptValue& out)
{
    char title[kTextMax];
    if (piece_spec()) {
        piece_title(title, int(sizeof title));
        set_text(out, title);
    }
}

// The icon's calculation as source.
void read_calc_text(uint16_t, uint32_t icon, ScriptValue& out)
{
    // The handle is owned here and freed once its text has been copied into out.
    MemHandle text = sys_calc_text(icon);
    if (!text)
        return;
    set_text(out, static_cast<const char*>(mem_address(text)));
    mem_free(text);
}

void read_target_icon(uint16_t, uint32_t, ScriptValue& out)
{
    val_set_integer(ini_target_icon(), out);
}

// The stored value once one was assigned; else the piece's own folders (property 38 of its top
// icon), then the settings' key in the section named after the piece's file and in its own
// section, joined by ";". No length limit: a long path list is what it is.
void read_search_path(uint16_t id, uint32_t, ScriptValue& out)
{
    ScriptValue stored;
    val_init(stored);
    // An assigned value wins and is converted to a string. out is freed first and then takes over
    // stored, which is not freed afterwards.
    if (provider<SysVarHooks>().store_get(id, stored)) {
        if (val_type(stored) != kValString)
            val_convert(stored, kValString);
        val_free(out);
        out = stored;
        return;
    }
    const FileSpec* fspec = piece_spec();
    if (!fspec)
        return;
    std::vector<std::string> parts;
    if (IconId top = piece_top_icon()) {
        uint16_t length = 0;
        if (const uint8_t* data = node_lock_prop(top, kPropSearchPath, &length)) {
            const char* text = reinterpret_cast<const char*>(data);
            // The property data need not be terminated, so strnlen bounds it by the property's
            // length; the property is unlocked after the copy.
            parts.emplace_back(text, strnlen(text, length));
            node_unlock_prop(top, kPropSearchPath, 0, data);
        }
    }
    std::string name;
    (void)fspec_read_part(*fspec, &FileSpec::get_name, name);
    std::vector<char> setting(30001);
    // Reads the section named after the piece's file first, skipped when that name is empty, then
    // the null section. Empty parts are left out of the join. Example: folders "a", file section
    // "b" and an empty own section give "a;b".
    for (const char* section : { name.c_str(), static_cast<const char*>(nullptr) }) {
        if (section && !section[0])
            continue;
        setting[0] = 0;
        ini_read_setting(
            IniSetting::search_path, section, setting.data(), uint32_t(setting.size()));
        parts.emplace_back(setting.data());
    }
    std::string joined;
    for (const std::string& part : parts)
        if (!part.empty())
            joined += (joined.empty() ? "" : ";") + part;
    set_text(out, joined);
}

// The code stored in IOStatus as its text.
void read_io_message(uint16_t, uint32_t, ScriptValue& out)
{
    ScriptValue status;
    val_init(status);
    sysvar_read_stored(uint16_t(kSysVarFirstId + kSvIOStatus), 0, status);
    // IOStatus is read from the store and made an integer; a code of 0 gives the empty text.
    if (val_type(status) != kValInteger)
        val_convert(status, kValInteger);
    int32_t code = val_integer(status);
    val_free(status);
    set_text(out, code ? msg_error_text(code) : "");
}

// The first name of "last, first" or of "first last": after the first comma when there is
// one, without leading blanks, up to the next blank, its first letter upper-cased.
std::string first_name_of(const std::string& user)
{
    // Example: "smith, john" gives "John", "ann lee" gives "Ann", and "" gives "".
    size_t comma = user.find(',');
    size_t start = comma == std::string::npos ? 0 : comma + 1;
    while (start < user.size() && (user[start] == ' ' || user[start] == '\t'))
        ++start;
    size_t end = user.find_first_of(" \t", start);
    std::string first
        = user.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A lead byte is never upper-cased: it would change the character it begins.
    if (!first.empty() && !plat::is_dbcs_lead_byte(uint8_t(first[0])))
        first[0] = plat::char_upper(first[0]);
    return first;
}

void write_user_name(uint16_t id, uint32_t icon, ScriptValue& value)
{
    // The full name is stored first; the first name derived from it is then stored as FirstName
    // under the same icon.
    sysvar_write_stored(id, icon, value);
    std::string user = var_lock_value_data(value);
    var_unlock_value_data(value);
    ScriptValue first;
    val_init(first);
    set_text(first, first_name_of(user));
    sysvar_write_stored(uint16_t(kSysVarFirstId + kSvFirstName), icon, first);
    val_free(first);
}

// Of these entries, UserName and SearchPath are the only ones given a writer; the rest have
// nullptr.
const SysVarBinding kBindings[] = {
    { kSvPi, read_constant, nullptr },
    { kSve, read_constant, nullptr },
    { kSvMachine, read_constant, nullptr },
    { kSvMachineName, read_constant, nullptr },
    { kSvOSNumber, read_constant, nullptr },
    { kSvOSName, read_constant, nullptr },
    { kSvAppType, read_constant, nullptr },
    { kSvAppTypeName, read_constant, nullptr },
    { kSvCreatorProgram, read_constant, nullptr },
    { kSvTab, read_constant, nullptr },
    { kSvReturn, read_constant, nullptr },
    { kSvNetConnected, read_constant, nullptr },
    { kSvNetLocation, read_constant, nullptr },
    { kSvNetBrowserName, read_constant, nullptr },
    { kSvNetBrowserVersion, read_constant, nullptr },
    { kSvNetBrowserVendor, read_constant, nullptr },
    { kSvDate, read_clock, nullptr },
    { kSvFullDate, read_clock, nullptr },
    { kSvTime, read_clock, nullptr },
    { kSvFullTime, read_clock, nullptr },
    { kSvDayName, read_clock, nullptr },
    { kSvMonthName, read_clock, nullptr },
    { kSvDay, read_clock, nullptr },
    { kSvMonth, read_clock, nullptr },
    { kSvYear, read_clock, nullptr },
    { kSvHour, read_clock, nullptr },
    { kSvMinute, read_clock, nullptr },
    { kSvSec, read_clock, nullptr },
    { kSvSystemSeconds, read_clock, nullptr },
    { kSvVersion, read_system, nullptr },
    { kSvOSVersion, read_system, nullptr },
    { kSvMemoryAvailable, read_system, nullptr },
    { kSvFileName, read_piece_file, nullptr },
    { kSvFileLocation, read_piece_file, nullptr },
    { kSvDiskBytes, read_piece_file, nullptr },
    { kSvFileSize, read_piece_file, nullptr },
    { kSvIOMessage, read_io_message, nullptr },
    { kSvUserName, sysvar_read_stored, write_user_name },
    { kSvFileTitle, read_file_title, nullptr },
    { kSvTargetIcon, read_target_icon, nullptr },
    { kSvCalcText, read_calc_text, nullptr },
    { kSvSearchPath, read_search_path, sysvar_write_stored },
};

} // namespace

void sysvar_bind_calc_variables() { sysvar_bind_all(kBindings, std::size(kBindings)); }

int sysvar_search_path(char* buffer, size_t size)
{
    // A size of 0 returns 0 without touching the buffer.
    if (size == 0)
        return 0;
    ScriptValue value;
    val_init(value);
    // Reading through sysvar_read means an assigned SearchPath wins over the folders and settings.
    // The text is copied into the buffer, bounded by size, and its length is returned.
    sysvar_read(0, uint16_t(kSysVarFirstId + kSvSearchPath), 0, value);
    str_copy_bounded(buffer, var_lock_value_data(value), int(size));
    var_unlock_value_data(value);
    val_free(value);
    return int(std::strlen(buffer));
}
