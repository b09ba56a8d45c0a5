// Settings and user names. The ini file is read through the profile functions at every call:
// it holds nothing the program must keep open.
#include "typing/practice/tutor_settings.h"

#include "platform/kernel/error.h"
#include "platform/kernel/profile.h"
#include "typing/data/johab.h"

#include <cstdio>
#include <vector>

// The module's only state: the settings instance that settings_current hands out by reference, so
// every caller edits the same values until tutor_settings_reset replaces them.
static struct {
    TutorSettings settings;
} s_state;

TutorSettings& settings_current() { return s_state.settings; }

void tutor_settings_reset()
{
    // Assigning an empty initialiser gives back the member defaults of TutorSettings, for example
    // Sound 1, LessonCount 5 and StatTab 501, instead of zeroing them.
    s_state = {};
    tutor_folder_reset();
}

// Out-of-range values take the fallback rather than the nearer bound: value_clamp(25, 1, 20, 5)
// and value_clamp(0, 1, 20, 5) both give 5, while 12 stays 12.
int32_t value_clamp(int32_t value, int32_t low, int32_t high, int32_t fallback)
{
    return value >= low && value <= high ? value : fallback;
}

static int32_t read_int(const char* section, const char* key, int32_t fallback)
{
    // The path is rebuilt at each read, so a program folder changed by tutor_folder_reset is used
    // by the next read without anything being cached.
    std::string file = path_in_program_folder(kSettingsFileName);
    return int32_t(plat::get_private_profile_int(section, key, fallback, file.c_str()));
}

static bool job_names_a_screen(int32_t job)
{
    return (job >= 201 && job <= 213) || job == 301 || job == 302 || job == 401 || job == 501
        || job == 502;
}

void config_read(TutorSettings& settings)
{
    // The default of 999 lies outside -1..8, so a missing key ends as -1 through the clamp below;
    // a stored 9 also becomes -1, and 8 is kept.
    int32_t slot = read_int("User", "LastSlot", 999);
    settings.LastSlot = value_clamp(slot, -1, kUserSlots - 1, -1);
    int32_t job = read_int("User", "Job", 0);
    // The default 0 is not in the accepted set, so a missing Job key also ends as 201.
    settings.Job = uint16_t(job_names_a_screen(job) ? job : 201);
    settings.Language = value_clamp(read_int("Configuration", "Language", 0), 0, 1, 0);
    settings.Keyboard = value_clamp(read_int("Configuration", "Keyboard", 0), 0, 1, 0);
    settings.Sound = value_clamp(read_int("Configuration", "Sound", 1), 0, 1, 1);
    // A missing key reads as 1, which is in range and kept, while a stored 0 or 21 falls back to
    // 5.
    settings.LessonCount = value_clamp(read_int("Configuration", "LessonCount", 1), 1, 20, 5);
    settings.AfterSpace = value_clamp(read_int("Configuration", "AfterSpace", 0), 0, 2, 0);
    settings.Level = value_clamp(read_int("Configuration", "Level", 0), 0, 7, 0);
}

// The first error of a run of writes: the later keys are still tried, and the caller hears of
// the first that failed.
static void write_int(const char* section, const char* key, int32_t value, uint32_t& error)
{
    std::string file = path_in_program_folder(kSettingsFileName);
    char text[16];
    // Sixteen bytes hold any 32-bit value in decimal, sign included, so the text is not cut.
    std::snprintf(text, sizeof text, "%d", int(value));
    // The error is taken only while none has been recorded yet, so the first failing key's code
    // survives the later writes.
    if (!plat::write_private_profile_string(section, key, text, file.c_str()) && error == 0)
        error = plat::get_last_error();
}

bool config_write(const TutorSettings& settings)
{
    uint32_t error = 0;
    write_int("User", "LastSlot", settings.LastSlot, error);
    write_int("User", "Job", settings.Job, error);
    write_int("Configuration", "Language", settings.Language, error);
    write_int("Configuration", "Keyboard", settings.Keyboard, error);
    write_int("Configuration", "Sound", settings.Sound, error);
    write_int("Configuration", "LessonCount", settings.LessonCount, error);
    write_int("Configuration", "AfterSpace", settings.AfterSpace, error);
    write_int("Configuration", "Level", settings.Level, error);
    // Setting the last error even when it is 0 lets a caller read success from it as well as from
    // the result.
    plat::set_last_error(error);
    return error == 0;
}

std::string dbcs_cut(std::string_view text, size_t max)
{
    size_t end = 0;
    // Scanning also stops at a NUL, so text after an embedded terminator is dropped.
    while (end < text.size() && text[end] != '\0') {
        // A byte with its high bit set starts a two-byte pair, unless it is the last byte of the
        // view, where it counts alone. With max 2, "A" followed by a pair gives only "A": the pair
        // would end at 3, so it is not split.
        size_t width = (uint8_t(text[end]) & 0x80) && end + 1 < text.size() ? 2 : 1;
        if (end + width > max)
            break;
        end += width;
    }
    return std::string(text.substr(0, end));
}

static std::string user_key(int slot)
{
    char key[16];
    // Slots count from 1 in the key: slot 0 gives "User1" and slot 8 gives "User9", and any
    // negative slot also gives "User1".
    std::snprintf(key, sizeof key, "User%d", slot < 0 ? 1 : slot + 1);
    return key;
}

// A name of the ini file in Johab, at most 40 bytes; read whole first, so the cut falls
// between characters.
static std::string read_name(const char* section, const char* key, const char* fallback)
{
    std::string file = path_in_program_folder(kSettingsFileName);
    // The profile call fills at most 256 bytes. The cut to 40 bytes happens after conversion to
    // Johab, so the limit applies to the Johab form.
    std::vector<char> name(256);
    plat::get_private_profile_string(
        section, key, fallback, name.data(), uint32_t(name.size()), file.c_str());
    return dbcs_cut(wansung_to_johab(name.data()), kUserNameMax);
}

std::string user_info_full_name(const char* fallback)
{
    return read_name("User Info", "User Full Name", fallback);
}

std::string user_list_name_get(int slot)
{
    // Slots outside -1..8 return an empty name without touching the file.
    if (slot < -1 || slot >= kUserSlots)
        return {};
    if (slot == -1)
        return user_info_full_name("\xBA\xDF\xB7\xBB");
    return read_name("User List", user_key(slot).c_str(), "");
}

bool user_list_name_set(int slot, std::string_view johab_name)
{
    std::string file = path_in_program_folder(kSettingsFileName);
    // The name is cut twice: first in Johab, so at most 40 bytes are converted, then again in
    // CP949, because the converted text need not keep the same length.
    std::string name = dbcs_cut(johab_to_wansung(dbcs_cut(johab_name, kUserNameMax)), kUserNameMax);
    return plat::write_private_profile_string(
        "User List", user_key(slot).c_str(), name.c_str(), file.c_str());
}
