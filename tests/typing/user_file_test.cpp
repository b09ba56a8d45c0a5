/*
 * Checks the user file against bytes built field by field in the test, independent of the reader's
 * code. It covers the fields read, byte-for-byte write-back and where today's history entry lands
 * on save. It also covers files of the wrong length (a new user, with the old file kept as .bak),
 * a failed or refused save leaving the old file, the rollover to a new day, the 30-entry history
 * window, valid slots and adding a practice's stats to today and total. Each test runs in a
 * temporary folder set as the tutor folder, with a virtual clock starting at noon on 5 March 2026.
 */
#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/file.h"
#include "test_util.h"
#include "typing/practice/tutor_settings.h"
#include "typing/practice/user_file.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A user file written field by field, as the format lays it out, without the reader's code.
struct UserFileFixture {
    uint32_t lesson = 3;
    uint8_t today_day = 5, today_month = 2; // 5 March
    // Years count from 1900 and months from zero, so 126 with month 2 is 2026 and March, matching
    // the clock that SetUp starts.
    int32_t today_year = 126;
    int32_t today_typed = 40, today_correct = 30;
    int32_t total_typed = 900, total_correct = 800;
    int history_days = 2; // entries 0.. used, day i + 1 of January
};

std::vector<uint8_t> user_file_fixture(const UserFileFixture& f)
{
    std::vector<uint8_t> out;
    plat::ByteWriter w(out);
    const char text[40] = "QKT 1.00 user data file.";
    // The header's fixed part runs through the u32 below and ends at byte 52. The zero padding
    // then brings it to byte 116, where the lesson fields start.
    w.bytes(text, 40);
    w.u8(0x1A);
    w.u8(0);
    w.u16le(256);
    w.u16le(0);
    w.u16le(0);
    w.u32le(1);
    std::vector<uint8_t> zeros(200, 0);
    // Only 64 of the 200 zero bytes are written here and 72 further on; one buffer serves both.
    w.bytes(zeros.data(), 116 - 52);
    w.u32le(0); // spacing
    w.u32le(1); // stage
    w.u32le(f.lesson);
    w.u32le(7); // position
    // Read back as kHeaderTwo; a record made for a new user also holds 2 here.
    w.u32le(2);
    // After this padding and the 24-byte name the header ends at byte 232. That is one of the
    // write limits in the partial-save test.
    w.bytes(zeros.data(), 72);
    const char name[24] = "user4.dat";
    w.bytes(name, 24);
    // Writes one stats block: a date word, year, typed, correct, strokes and milliseconds. These
    // take words 0 to 5, so the loop fills the rest from word 6 to kStatsWords.
    auto stats = [&](uint8_t day, uint8_t month, int32_t year, int32_t typed, int32_t correct) {
        w.u8(day);
        w.u8(month);
        w.u16le(0);
        w.u32le(uint32_t(year));
        w.u32le(uint32_t(typed));
        w.u32le(uint32_t(correct));
        w.u32le(uint32_t(correct * 2)); // strokes
        w.u32le(60000); // milliseconds
        for (size_t i = 6; i < kStatsWords; ++i)
            w.u32le(i == kStatsJamoTyped + 2 ? 9u : 0u); // initial field 2 typed 9 times
    };
    stats(f.today_day, f.today_month, f.today_year, f.today_typed, f.today_correct);
    // The total block carries no date, so its date fields are zero.
    stats(0, 0, 0, f.total_typed, f.total_correct);
    for (int i = 0; i < 30; ++i) {
        bool used = i < f.history_days;
        // A used entry i is dated day i + 1 of month 0 in year 126. Its five fields are 100, 50,
        // 80, 90 and 1000, with typed second and milliseconds last.
        w.u8(used ? uint8_t(i + 1) : 0);
        w.u8(0);
        w.u16le(0);
        w.u32le(used ? 126u : 0u);
        for (uint32_t field : { 100u, 50u, 80u, 90u, 1000u })
            w.u32le(used ? field : 0u);
    }
    return out;
}

uint64_t file_time_of(uint16_t year, uint16_t month, uint16_t day)
{
    plat::SystemTime time;
    time.year = year;
    time.month = month;
    time.day = day;
    // Noon keeps the date unchanged under any time-zone shift of a few hours.
    time.hour = 12;
    uint64_t file_time = 0;
    EXPECT_TRUE(plat::system_time_to_file_time(time, file_time));
    return file_time;
}

class UserFile : public TempFolder {
protected:
    void SetUp() override
    {
        TempFolder::SetUp();
        tutor_settings_reset();
        tutor_folder_set(path(""));
        // Here file_time_of sets only year, month, day and hour; the other SystemTime fields keep
        // whatever values its default gives them.
        plat::clock_use_virtual(1000, file_time_of(2026, 3, 5));
    }
    void TearDown() override
    {
        // Resetting the file layer also clears any write-failure limit that a test left in place.
        plat::file_reset();
        plat::clock_reset();
        tutor_settings_reset();
        // Clears the current user set by the commit test so that the next test starts with none.
        user_set_current(nullptr);
        TempFolder::TearDown();
    }
    // 24 * 3600 * 1000 is 86,400,000 milliseconds, exactly one day on the virtual clock.
    void next_day() { plat::clock_advance(24 * 3600 * 1000); }
};

TEST_F(UserFile, AFileIsReadFieldByFieldAndWrittenBackByteForByte)
{
    std::vector<uint8_t> fixture = user_file_fixture({});
    write_host_file(path("user4.dat"), fixture);
    std::unique_ptr<UserRecord> record = user_load(3);
    ASSERT_TRUE(record);
    EXPECT_EQ(user_header_u32(*record, kHeaderLesson), 3u);
    EXPECT_EQ(user_header_u32(*record, kHeaderPosition), 7u);
    EXPECT_EQ(record->today.at(kStatsTyped), 40);
    EXPECT_EQ(record->total.at(kStatsCorrect), 800);
    EXPECT_EQ(record->history[1].date.day, 2);
    EXPECT_EQ(record->history[1].milliseconds, 1000);
    // Before a save, serialising the loaded record must reproduce the fixture exactly.
    EXPECT_EQ(user_file_bytes(*record), fixture);

    ASSERT_TRUE(user_save(*record, 3));
    std::vector<uint8_t> saved = read_host_file(path("user4.dat"));
    ASSERT_EQ(saved.size(), kUserFileSize);
    // Saving fills today's entry, the third, for 5 March; all before it is as read.
    size_t entry = kUserHeaderSize + 2 * kStatsSize + 2 * kHistoryEntrySize;
    for (size_t i = 0; i < entry; ++i)
        ASSERT_EQ(saved[i], fixture[i]) << "byte " << i;
    plat::ByteReader r(saved.data() + entry, kHistoryEntrySize);
    EXPECT_EQ(r.u8(), 5);
    EXPECT_EQ(r.u8(), 2);
    r.u16le();
    EXPECT_EQ(r.i32le(), 126);
    // Keystrokes come from the jamo counts: only initial field 2 was typed, 9 times, so 9.
    EXPECT_EQ(r.i32le(), 9); // keystrokes: initial field 2 is a real jamo
    EXPECT_EQ(r.i32le(), 40);
    // 60 is the stored strokes, correct * 2 = 30 * 2. The 75 that follows equals 30 * 100 / 40
    // from today's correct and typed counts.
    EXPECT_EQ(r.i32le(), 60);
    EXPECT_EQ(r.i32le(), 75);
    EXPECT_EQ(r.i32le(), 60000);
}

TEST_F(UserFile, AFileOfAnyOtherLengthIsANewUser)
{
    static const struct {
        const char* name;
        int64_t length_change;
    } kCases[] = { { "empty", -int64_t(kUserFileSize) }, { "one byte short", -1 },
        { "one byte long", 1 }, { "twice as long", int64_t(kUserFileSize) } };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> bytes = user_file_fixture({});
        // The padding byte is 0xEE, so a file loaded from these bytes as a user would show nonzero
        // data. A zero total therefore proves the file was treated as a new user.
        bytes.resize(size_t(int64_t(bytes.size()) + row.length_change), 0xEE);
        write_host_file(path("user2.dat"), bytes);
        std::unique_ptr<UserRecord> record = user_load(1);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->total.at(kStatsTyped), 0);
        EXPECT_EQ(user_header_u32(*record, kHeaderTwo), 2u);
        EXPECT_EQ(user_file_name(*record), "user2.dat");
    }
}

// Such a file is not thrown away at the save: it goes to user2.dat.bak, replacing an older one.
// A file of the right length is saved over as it stands.
TEST_F(UserFile, AFileOfAnotherLengthIsKeptAsideBeforeItIsSaved)
{
    static const struct {
        const char* name;
        size_t length;
        bool aside;
    } kCases[] = { { "empty", 0, true }, { "one byte short", kUserFileSize - 1, true },
        { "one byte long", kUserFileSize + 1, true },
        { "the right length", kUserFileSize, false } };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> older(10, 0x55);
        // The old .bak is written first, so the check shows whether the save replaced it.
        write_host_file(path("user2.dat.bak"), older);
        std::vector<uint8_t> bytes = user_file_fixture({});
        bytes.resize(row.length, 0xEE);
        write_host_file(path("user2.dat"), bytes);
        std::unique_ptr<UserRecord> record = user_load(1);
        ASSERT_TRUE(record);
        ASSERT_TRUE(user_save(*record, 1));
        EXPECT_EQ(read_host_file(path("user2.dat")).size(), kUserFileSize);
        // The .bak receives the wrong-length bytes unchanged; a file of the right length leaves
        // the older .bak untouched.
        EXPECT_EQ(read_host_file(path("user2.dat.bak")), row.aside ? bytes : older);
    }
}

// In a program folder others may write, a user file that is another user's link is not saved
// through: the save fails and the file the link leads to stays as it was.
TEST_F(UserFile, AnotherUsersLinkInASharedFolderIsNotSavedThrough)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a link to another user";
    // Beside the program folder, in a folder only its owner writes.
    std::string elsewhere = std::filesystem::path(path("")).parent_path().string() + "-target";
    const std::vector<uint8_t> theirs(kUserFileSize, 0x42);
    write_host_file(elsewhere, theirs);
    std::filesystem::create_symlink(elsewhere, path("user2.dat"));
    ASSERT_EQ(lchown(path("user2.dat").c_str(), 65534, 65534), 0);
    // Mode 01777 lets everyone write the folder and sets the sticky bit, which makes it a shared
    // folder.
    ASSERT_EQ(chmod(path("").c_str(), 01777), 0);
    std::unique_ptr<UserRecord> record = user_record_new(0, "user2.dat");
    EXPECT_FALSE(user_save(*record, 1));
    EXPECT_EQ(read_host_file(elsewhere), theirs);
    EXPECT_TRUE(std::filesystem::is_symlink(path("user2.dat")));
    std::filesystem::remove(elsewhere);
}

TEST_F(UserFile, ALaterDayClearsTodayButKeepsTheTotalAndTheHistory)
{
    write_host_file(path("user4.dat"), user_file_fixture({}));
    // The day advances before the load, so today's block is cleared as it is read while total and
    // history stay intact.
    next_day();
    std::unique_ptr<UserRecord> record = user_load(3);
    EXPECT_EQ(record->today.at(kStatsTyped), 0);
    EXPECT_EQ(record->today.at(kStatsJamoTyped + 2), 0);
    EXPECT_EQ(record->total.at(kStatsTyped), 900);
    EXPECT_EQ(record->history[0].typed, 50);
}

TEST_F(UserFile, TheThirtyFirstDayDropsTheOldestEntry)
{
    std::unique_ptr<UserRecord> record = user_record_new(0, "user1.dat");
    // Thirty-one daily updates from 5 March end on 4 April, one more than the 30 entries hold, so
    // the first entry is pushed out.
    for (int day = 0; day < 31; ++day) {
        record->today.at(kStatsTyped) = day + 1;
        user_history_update(*record);
        next_day();
    }
    EXPECT_EQ(record->history[0].typed, 2); // the first day's entry is gone
    EXPECT_EQ(record->history[29].typed, 31);
    EXPECT_EQ(record->history[29].date, (DateStamp { 4, 3, 126 })); // 4 April 2026
    // Practice later on the last day updates that day's entry.
    plat::clock_use_virtual(1000, file_time_of(2026, 4, 4));
    record->today.at(kStatsTyped) = 77;
    user_history_update(*record);
    EXPECT_EQ(record->history[29].typed, 77);
    EXPECT_EQ(record->history[28].typed, 30);
}

TEST_F(UserFile, ASaveThatFailsPartWayLeavesTheOldFile)
{
    std::vector<uint8_t> old = user_file_fixture({});
    write_host_file(path("user4.dat"), old);
    std::unique_ptr<UserRecord> record = user_load(3);
    // A change to the record makes the final successful save differ from the old file.
    record->total.at(kStatsTyped) = 1;
    // Writes fail after 1 byte, after the 232-byte header or late in the file, so a save can break
    // at its start, middle or near its end.
    for (uint64_t limit : { 1ull, 232ull, 4975ull }) {
        SCOPED_TRACE(limit);
        plat::file_fail_writes_after(limit);
        EXPECT_FALSE(user_save(*record, 3));
        // A limit of 0 turns failures off before the file is checked and before the next round or
        // the final save.
        plat::file_fail_writes_after(0);
        EXPECT_EQ(read_host_file(path("user4.dat")), old);
        // Only user4.dat may remain, so a failed save must leave no temporary or partial file
        // behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("")), {}),
            1); // nothing left behind
    }
    EXPECT_TRUE(user_save(*record, 3));
    EXPECT_NE(read_host_file(path("user4.dat")), old);
}

TEST_F(UserFile, OnlySlotsZeroToEightHaveFiles)
{
    std::unique_ptr<UserRecord> record = user_record_new(0, nullptr);
    for (int slot : { -1, 9, 42 }) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(user_save(*record, slot));
    }
    EXPECT_FALSE(user_load(42));
    // Neither the refused saves nor the refused load may create anything in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(path("")));
}

TEST_F(UserFile, ACommittedPracticeAddsToTodayAndTotal)
{
    user_set_current(user_record_new(0, nullptr));
    PracticeStats practice;
    practice.at(kStatsTyped) = 10;
    practice.at(kStatsKeyTyped + 61) = 4;
    practice.at(kStatsKeyTyped + 62) = 4; // the 63rd key slot is not added
    practice.at(kStatsDate) = 99;
    practice_stats_commit(practice);
    // Committing twice shows the counts add up rather than being overwritten: 10 + 10 = 20 and 4 +
    // 4 = 8. The key slot at index 62 and the date stay 0.
    practice_stats_commit(practice);
    for (const PracticeStats* stats : { &user_current()->today, &user_current()->total }) {
        EXPECT_EQ(stats->at(kStatsTyped), 20);
        EXPECT_EQ(stats->at(kStatsKeyTyped + 61), 8);
        EXPECT_EQ(stats->at(kStatsKeyTyped + 62), 0);
        EXPECT_EQ(stats->at(kStatsDate), 0);
    }
}

} // namespace
