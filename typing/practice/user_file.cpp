// User files. The file is read only when it has the exact length of the format; every field
// of it is then taken as it stands (counts of any size are handled wide where they are used).
// Saving never destroys the old file before the new one is safely written.
#include "typing/practice/user_file.h"

#include "platform/gdi/gdi_object.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/error.h"
#include "platform/kernel/file.h"
#include "platform/kernel/file_save.h"
#include "platform/kernel/path.h"
#include "typing/draw/tutor_draw.h"
#include "typing/practice/tutor_settings.h"

#include <cstdio>
#include <cstring>

// The current user's record, owned here. user_set_current destroys any previous record, and
// user_take_current moves ownership out and leaves this null.
static struct {
    std::unique_ptr<UserRecord> current;
} s_users;

// The text is 24 characters. user_save copies it without its terminator into the 40-byte field,
// which is zeroed first.
static constexpr char kUserFileText[] = "QKT 1.00 user data file.";

uint32_t user_header_u32(const UserRecord& record, size_t offset)
{
    // The value is read little-endian; the caller keeps offset + 4 within the 232-byte header.
    return plat::load_u32le(record.header.data() + offset);
}

void user_header_set_u32(UserRecord& record, size_t offset, uint32_t value)
{
    // The bytes are stored lowest first, so 0x01020304 lands as 04 03 02 01, matching load_u32le.
    uint8_t* p = record.header.data() + offset;
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

std::string user_file_name(const UserRecord& record)
{
    const char* name = reinterpret_cast<const char*>(record.header.data() + kHeaderFileName);
    // The length is bounded by the 24 bytes from 208 to the header's end, so a name with no zero
    // byte still stops there.
    return std::string(name, strnlen(name, kUserHeaderSize - kHeaderFileName));
}

std::string user_slot_file_name(int slot)
{
    char name[24];
    // Slot 0 gives "user1.dat".
    std::snprintf(name, sizeof name, "user%d.dat", slot + 1);
    return name;
}

std::unique_ptr<UserRecord> user_record_new(int16_t header_value, const char* file_name)
{
    auto record = std::make_unique<UserRecord>();
    user_header_set_u32(*record, kHeaderTwo, 2);
    // The i16 is stored little-endian as two bytes; -1 becomes FF FF.
    record->header[kHeaderValue] = uint8_t(header_value);
    record->header[kHeaderValue + 1] = uint8_t(uint16_t(header_value) >> 8);
    user_header_set_u32(*record, kHeaderOne, 1);
    if (file_name)
        std::memcpy(record->header.data() + kHeaderFileName, file_name, strnlen(file_name, 23));
    return record;
}

std::unique_ptr<UserRecord> user_load(int slot)
{
    if (slot < -1 || slot >= kUserSlots)
        return nullptr;
    if (slot == -1)
        return user_record_new(0, nullptr);
    std::unique_ptr<UserRecord> record = user_record_new(0, user_slot_file_name(slot).c_str());
    (void)user_file_read(*record);
    return record;
}

static void read_stats(plat::ByteReader& r, PracticeStats& stats)
{
    for (int32_t& word : stats.words)
        word = r.i32le();
}

static void read_history(plat::ByteReader& r, HistoryEntry& entry)
{
    entry.date.day = r.u8();
    entry.date.month = r.u8();
    entry.unused = r.u16le();
    entry.date.year = r.i32le();
    entry.keystrokes = r.i32le();
    entry.typed = r.i32le();
    entry.strokes = r.i32le();
    entry.accuracy = r.i32le();
    entry.milliseconds = r.i32le();
}

bool user_file_parse(std::span<const uint8_t> bytes, UserRecord& record)
{
    if (bytes.size() != kUserFileSize)
        return false;
    plat::ByteReader r(bytes.data(), bytes.size());
    // Parsing goes into a separate record, so a reader failure leaves the caller's record as it
    // was.
    UserRecord read;
    r.bytes(read.header.data(), kUserHeaderSize);
    read_stats(r, read.today);
    read_stats(r, read.total);
    for (HistoryEntry& entry : read.history)
        read_history(r, entry);
    if (r.failed())
        return false;
    // The file-name field read from the file is replaced by the record's own, so a file copied
    // from another slot still saves under this slot's name.
    std::string kept_name = user_file_name(record); // the record's own name stays
    record = read;
    std::memset(record.header.data() + kHeaderFileName, 0, kUserHeaderSize - kHeaderFileName);
    std::memcpy(record.header.data() + kHeaderFileName, kept_name.data(), kept_name.size());
    return true;
}

std::vector<uint8_t> user_file_bytes(const UserRecord& record)
{
    std::vector<uint8_t> out;
    out.reserve(kUserFileSize);
    plat::ByteWriter w(out);
    w.bytes(record.header.data(), kUserHeaderSize);
    // Each int32 is written as the u32 of the same bits, so i32le reads back negative values
    // unchanged.
    for (const PracticeStats* stats : { &record.today, &record.total }) {
        for (int32_t word : stats->words)
            w.u32le(uint32_t(word));
    }
    for (const HistoryEntry& entry : record.history) {
        w.u8(entry.date.day);
        w.u8(entry.date.month);
        w.u16le(entry.unused);
        // Each entry is 1 + 1 + 2 + 6 * 4 = 28 bytes, the size kHistoryEntrySize assumes.
        for (int32_t field : { entry.date.year, entry.keystrokes, entry.typed, entry.strokes,
                 entry.accuracy, entry.milliseconds })
            w.u32le(uint32_t(field));
    }
    return out;
}

// The whole file when it has exactly the expected length; empty otherwise.
std::vector<uint8_t> tutor_file_read_exact(const std::string& path, size_t expected)
{
    plat::FileHandle file = plat::create_file(
        path, plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING, 0);
    if (!file)
        return {};
    std::vector<uint8_t> bytes;
    // A file of another length is closed unread, and a short read clears what was read, so the
    // caller gets either all bytes or none.
    if (plat::get_file_size(file) == int64_t(expected)) {
        bytes.resize(expected);
        uint32_t got = 0;
        if (!plat::read_file(file, bytes.data(), uint32_t(expected), &got) || got != expected)
            bytes.clear();
    }
    plat::close_handle(file);
    return bytes;
}

bool user_file_read(UserRecord& record)
{
    std::string name = user_file_name(record);
    // A record with no file name, as for slot -1, has no file to read.
    if (name.empty())
        return false;
    std::vector<uint8_t> bytes = tutor_file_read_exact(path_in_program_folder(name), kUserFileSize);
    if (!user_file_parse(bytes, record))
        return false;
    // A today's block dated another day is reset, so yesterday's practice is not added into
    // today's.
    if (stats_date(record.today) != date_stamp_today())
        record.today = PracticeStats {};
    return true;
}

// A file of another length than the one replacing it was not read (it counts as new), so it
// goes to NAME.bak, replacing an older one, before anything is written over it.
static bool keep_unread_file(const std::string& path, size_t length)
{
    plat::FindData found;
    plat::FindHandle search = plat::find_first_file(path, found);
    if (!search)
        return true; // nothing there to keep
    (void)plat::find_close(search);
    // The function succeeds when the existing file has the new length, when the path is a
    // directory (nothing is moved), or when the move to NAME.bak worked.
    return found.size == length || (found.attributes & plat::FILE_ATTRIBUTE_DIRECTORY)
        || plat::move_file(path, path + ".bak", plat::MOVEFILE_REPLACE_EXISTING);
}

// The old file stays whole until the new one is safely on disk (file_save.h). The error that
// stopped the save is the last error, whatever the clean-up after it set.
bool tutor_file_replace(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::string host_path = plat::path_to_host(path);
    plat::FileSave save;
    // The keep step runs before save_begin_host, so the .bak copy exists before anything new is
    // started.
    if (host_path.empty() || !keep_unread_file(path, bytes.size())
        || !plat::save_begin_host(host_path, save))
        return false;
    bool written = plat::write_file(save.file, bytes.data(), uint32_t(bytes.size()), nullptr)
        && plat::set_end_of_file(save.file);
    // The code is taken right after the write, before the commit and clean-up calls can change the
    // last error.
    uint32_t code = plat::get_last_error();
    // Once committed only the folder's sync can have failed: the new bytes are the file's.
    bool saved = written && (plat::save_commit(save) || save.committed);
    if (written && !saved)
        code = plat::get_last_error();
    // The temporary file is abandoned only when the write itself failed.
    if (!written)
        plat::save_abandon(save);
    plat::close_handle(save.file);
    if (save.old_bytes)
        plat::close_handle(save.old_bytes);
    plat::set_last_error(saved ? plat::ERROR_SUCCESS : code);
    return saved;
}

bool user_save(UserRecord& record, int slot)
{
    if (slot < 0 || slot >= kUserSlots) {
        // Slot -1 and slots beyond 8 report false with last error 0, which tells a caller that
        // nothing was tried, as opposed to a failed write.
        plat::set_last_error(plat::ERROR_SUCCESS);
        return false;
    }
    // The history is updated first, so the saved entry for today matches the saved today's block.
    user_history_update(record);
    std::memset(record.header.data() + kHeaderText, 0, 40);
    std::memcpy(record.header.data() + kHeaderText, kUserFileText, sizeof kUserFileText - 1);
    record.header[kHeaderEof] = 0x1A;
    record.header[kHeaderVersion] = 0x00;
    // The bytes 00 01 are the little-endian u16 256.
    record.header[kHeaderVersion + 1] = 0x01;
    return tutor_file_replace(
        path_in_program_folder(user_slot_file_name(slot)), user_file_bytes(record));
}

void user_history_update(UserRecord& record)
{
    DateStamp today = date_stamp_today();
    stats_set_date(record.today, today);
    HistoryEntry* slot = nullptr;
    for (HistoryEntry& entry : record.history) {
        // A history entry with year 0 is unused. The first unused entry or today's entry is
        // reused, so saving twice on one day rewrites a single entry.
        if (entry.date.year == 0 || entry.date == today) {
            slot = &entry;
            break;
        }
    }
    if (!slot) {
        // With all 30 entries holding other days, the entries shift down one place, dropping
        // history[0], and today takes the last place.
        for (size_t i = 1; i < kHistoryDays; ++i)
            record.history[i - 1] = record.history[i];
        slot = &record.history[kHistoryDays - 1];
    }
    const PracticeStats& t = record.today;
    *slot = HistoryEntry { today, 0, practice_keystrokes(t), t.at(kStatsTyped), t.at(kStatsStrokes),
        accuracy_percent(t.at(kStatsTyped), t.at(kStatsCorrect)), t.at(kStatsMilliseconds) };
}

UserRecord* user_current() { return s_users.current.get(); }
void user_set_current(std::unique_ptr<UserRecord> record) { s_users.current = std::move(record); }
std::unique_ptr<UserRecord> user_take_current() { return std::move(s_users.current); }

void practice_stats_commit(const PracticeStats& practice)
{
    // Without a current user the practice block is discarded.
    if (!s_users.current)
        return;
    practice_stats_add(practice, s_users.current->today);
    practice_stats_add(practice, s_users.current->total);
}

void user_face_draw(plat::GdiObject bitmap, int slot, int32_t x, int32_t y)
{
    if (slot < 0 || slot >= kUserSlots)
        slot = 0;
    if (x == -1 || y == -1) {
        x = 45;
        y = 27;
    }
    char name[16];
    std::snprintf(name, sizeof name, "face%d.bmp", slot + 1);
    plat::GdiObject face = picture_load(name);
    if (!face)
        return;
    bitmap_draw_into(bitmap, face, x, y);
    plat::delete_object(face);
}
