// The learner's records: fresh start, save, resume, the stamp, damage and saves cut short.
#include "engine_fixture.h"
#include "platform/backend/script.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/file.h"
#include "platform/kernel/log.h"
#include "platform/kernel/path.h"
#include "runtime/engine/jumps/jump.h"
#include "runtime/engine/jumps/jump_stack.h"
#include "runtime/files/ini.h"
#include "runtime/files/util.h"
#include "tests/other_user.h"
#include "tests/runtime/hex_fixture.h"
#include "tools/piecemaker/pm_dump.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace enginetest {
namespace {

constexpr const char* kNoResumePiece = R"(kind PCRS
icon map "Top" {
    icon calc "One"
    icon calc "Two"
}
)";

TEST_F(EngineTest, SavedPieceResumesWhereItStood)
{
    ASSERT_EQ(open_piece_file(kWalkPiece), 0);
    for (int i = 0; i < 7; i++)
        exec_step();
    ASSERT_EQ(where(), "Two 0");
    close_piece();
    ASSERT_EQ(reopen(), 0);
    EXPECT_EQ(where(), "Two 0");
    EXPECT_EQ(exec_suspended(), 0); // the resume driver's Resume lets it run
    EXPECT_EQ(walk().back(), "#1 7");
}

// Without the resume option the piece starts from the beginning each time.
TEST_F(EngineTest, PieceWithoutResumeStartsAtTheTopEachTime)
{
    ASSERT_EQ(open_piece_file(kNoResumePiece), 0);
    walk();
    ASSERT_EQ(urec_save_all(1), 0); // forced: as SaveRecords does
    close_piece();
    ASSERT_EQ(reopen(), 0);
    EXPECT_EQ(where(), "#1 0");
}

// Field 10000: the piece's end of data, the check value of field 1 as stored, 0, 982.
TEST_F(EngineTest, StampVouchesForTheKernelStateAndThePieceVersion)
{
    ASSERT_EQ(open_piece_file(kWalkPiece), 0);
    exec_step();
    ASSERT_EQ(urec_save_all(1), 0);
    std::vector<uint8_t> list;
    ASSERT_EQ(urec_read(1, list), 0);
    uint8_t kernel[kKernelSavedSize];
    ASSERT_EQ(taglist_get(list.data(), list.size(), kSlotKernel, kernel, sizeof kernel),
        kKernelSavedSize);
    uint8_t stamp[kStampSize];
    ASSERT_EQ(taglist_get(list.data(), list.size(), kStampTag, stamp, sizeof stamp), kStampSize);
    std::vector<uint8_t> expected(kStampSize);
    plat::store_u32le(expected.data(), uint32_t(rec_file_end(piece_slot())));
    plat::store_u32le(expected.data() + 4, util_checksum(kernel, sizeof kernel));
    EXPECT_EQ(to_hex(stamp, sizeof stamp),
        to_hex(expected).substr(0, 16)
            + "00000000"
              "d603");
    EXPECT_EQ(urec_check_stamp(), 0);

    // A changed kernel field no longer matches its stamp.
    kernel[66] ^= 1;
    TagList handle = mem_alloc_copy(list.data(), list.size());
    ASSERT_EQ(taglist_put(&handle, kSlotKernel, kernel, sizeof kernel), 1);
    ASSERT_EQ(urec_write(1, mem_address(handle),
                  taglist_size(static_cast<uint8_t*>(mem_address(handle)), mem_size(handle))),
        0);
    taglist_free(handle);
    EXPECT_EQ(urec_check_stamp(), kErrStampDiffers);
}

// A records file of another version of the piece (another end of data) starts it fresh.
TEST_F(EngineTest, RecordsOfAnotherVersionOfThePieceStartFresh)
{
    ASSERT_EQ(open_piece_file(kWalkPiece), 0);
    for (int i = 0; i < 7; i++)
        exec_step();
    close_piece();
    make_file("piece.v5r", std::string(kWalkPiece) + "record 900 -1 raw text \"grown\"\n");
    trace_set(kTraceRecords);
    ASSERT_EQ(reopen(), 0);
    EXPECT_EQ(where(), "#1 0");
}

// Damage never crashes and never keeps a piece from opening: a file that is not a records file
// at all, or one whose records are cut, starts the piece fresh; a file the runtime cannot read
// as records is kept aside.
struct DamageCase {
    const char* name;
    size_t keep; // bytes of the saved file kept; 0: random bytes
    bool aside;
};

const DamageCase kDamage[] = {
    { "random bytes", 0, true },
    { "kind header only", 16, true },
    { "cut in the header", 40, true },
    { "cut in the records", 300, true },
};

TEST_F(EngineTest, DamagedRecordsStartThePieceFresh)
{
    ASSERT_EQ(open_piece_file(kWalkPiece), 0);
    for (int i = 0; i < 7; i++)
        exec_step();
    close_piece();
    const std::vector<uint8_t> saved = read_file("piece.rec");
    ASSERT_GT(saved.size(), 200u);
    for (const DamageCase& c : kDamage) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(saved.begin(), saved.begin() + ptrdiff_t(c.keep));
        if (c.keep == 0)
            for (int i = 0; i < 300; i++)
                bytes.push_back(uint8_t(i * 37 + 11));
        write_file("piece.rec", bytes);
        std::filesystem::remove(host("piece.bak"));
        ASSERT_EQ(reopen(), 0);
        EXPECT_EQ(where(), "#1 0");
        EXPECT_EQ(std::filesystem::exists(host("piece.bak")), c.aside);
        piece_close(0);
    }
}

// Record 1 with one field replaced (a stand-in for damage on the disk).
void put_field(std::vector<uint8_t>& list, uint16_t tag, const std::vector<uint8_t>& bytes)
{
    TagList handle = mem_alloc_copy(list.data(), list.size());
    ASSERT_TRUE(
        taglist_put(&handle, tag, bytes.empty() ? nullptr : bytes.data(), uint32_t(bytes.size())));
    const uint8_t* put = static_cast<const uint8_t*>(mem_address(handle));
    list.assign(put, put + taglist_size(put, mem_size(handle)));
    taglist_free(handle);
}

// Every records file the runtime refuses is moved aside whole before the piece starts fresh:
// a stamp cannot tell a damaged field from another version of the piece, so none is deleted.
TEST_F(EngineTest, RefusedRecordsAreKeptAsideWhole)
{
    struct Case {
        const char* name;
        int refused; // what the resume answers
        void (*damage)(std::vector<uint8_t>& list); // record 1; null: record 1 goes
    };
    const Case cases[] = {
        { "a changed byte in the kernel's field", kErrStampDiffers,
            [](std::vector<uint8_t>& list) {
                std::vector<uint8_t> kernel(kKernelSavedSize);
                ASSERT_EQ(taglist_get(list.data(), list.size(), kSlotKernel, kernel.data(),
                              uint16_t(kernel.size())),
                    kKernelSavedSize);
                kernel[20] ^= 0x61;
                put_field(list, kSlotKernel, kernel);
            } },
        { "no stamp", kErrStampDiffers,
            [](std::vector<uint8_t>& list) { put_field(list, kStampTag, {}); } },
        { "a stamp of another size", kErrStampSize,
            [](std::vector<uint8_t>& list) {
                put_field(list, kStampTag, std::vector<uint8_t>(kStampSize - 1, 7));
            } },
        { "record 1 no tag list", kErrStampSize,
            [](std::vector<uint8_t>& list) { list.assign(40, 0xEE); } },
        { "record 1 missing", kErrNoFirstRecord, nullptr },
    };
    ASSERT_EQ(open_piece_file(kWalkPiece), 0);
    for (int i = 0; i < 7; i++)
        exec_step();
    close_piece();
    const std::vector<uint8_t> saved = read_file("piece.rec");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(host("piece.bak1"));
        write_file("piece.rec", saved);
        ASSERT_EQ(reopen(), 0);
        ASSERT_EQ(where(), "Two 0");
        if (c.damage) {
            std::vector<uint8_t> list;
            ASSERT_EQ(urec_read(1, list), 0);
            c.damage(list);
            ASSERT_EQ(urec_write(1, list.data(), list.size()), 0);
        } else {
            ASSERT_EQ(urec_delete(1), 0);
        }
        EXPECT_EQ(urec_check_stamp(), c.refused);
        ASSERT_EQ(urec_flush(), 0);
        piece_close(0); // closed without the save that would mend record 1
        const std::vector<uint8_t> damaged = read_file("piece.rec");
        ASSERT_NE(damaged, saved);
        write_file("piece.bak", { 1, 2, 3 }); // an older one stays
        ASSERT_EQ(reopen(), 0);
        EXPECT_EQ(where(), "#1 0");
        EXPECT_EQ(read_file("piece.bak"), std::vector<uint8_t>({ 1, 2, 3 }));
        EXPECT_EQ(read_file("piece.bak1"), damaged);
        close_piece();
        EXPECT_TRUE(std::filesystem::exists(host("piece.rec"))); // the fresh records
    }
    // The header of the file itself damaged: kept aside the same way.
    std::filesystem::remove(host("piece.bak"));
    const std::vector<uint8_t> cut(saved.begin(), saved.begin() + 40);
    write_file("piece.rec", cut);
    ASSERT_EQ(reopen(), 0);
    EXPECT_EQ(where(), "#1 0");
    EXPECT_EQ(read_file("piece.bak"), cut);
    piece_close(0);
}

// Keeping aside never loses what an earlier opening kept: a start without records, or with an
// empty file, leaves the copies as they are; each refused file takes the next free name, and
// once all ten are taken the next one is left where it is, the piece running on records in
// memory.
TEST_F(EngineTest, KeepingAsideNeverReplacesAnEarlierCopy)
{
    ASSERT_EQ(open_piece_file(kWalkPiece), 0);
    for (int i = 0; i < 7; i++)
        exec_step();
    close_piece();
    const std::vector<uint8_t> saved = read_file("piece.rec");
    std::filesystem::rename(host("piece.rec"), host("piece.bak"));
    for (const char* start : { "no records", "an empty file" }) {
        SCOPED_TRACE(start);
        if (std::string(start) == "an empty file")
            write_file("piece.rec", {});
        ASSERT_EQ(reopen(), 0);
        EXPECT_EQ(where(), "#1 0");
        piece_close(0);
        EXPECT_EQ(read_file("piece.bak"), saved);
        EXPECT_FALSE(std::filesystem::exists(host("piece.bak1")));
    }
    std::vector<std::vector<uint8_t>> refused;
    for (int round = 1; round <= 10; round++) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> bytes(300, uint8_t(round));
        write_file("piece.rec", bytes);
        ASSERT_EQ(reopen(), 0);
        EXPECT_EQ(where(), "#1 0");
        piece_close(0);
        refused.push_back(bytes);
        if (round < 10) {
            EXPECT_EQ(read_file("piece.bak" + std::to_string(round)), bytes);
        }
    }
    // Every name taken: the tenth stays where it was, and nothing kept is touched.
    EXPECT_EQ(read_file("piece.rec"), refused.back());
    EXPECT_EQ(read_file("piece.bak"), saved);
    for (int number = 1; number <= 9; number++)
        EXPECT_EQ(read_file("piece.bak" + std::to_string(number)), refused[size_t(number - 1)]);
}

// Damaged records the user may not move aside (a folder that takes no change, another user's
// file in a shared folder) are left as they are: the piece opens fresh, at every start, with
// its records in memory only, and nothing is said about it.
TEST_F(EngineTest, DamagedRecordsThatCannotBeMovedAsideAreLeftAsTheyAre)
{
    ASSERT_EQ(open_piece_file(kWalkPiece), 0);
    close_piece();
    struct Case {
        const char* name;
        mode_t folder_mode;
        bool file_of_another; // root's file, writable by all
    };
    const Case cases[] = {
        { "a folder the user cannot write", 0555, false },
        { "another user's file in a shared folder", 01777, true },
    };
    std::vector<uint8_t> damaged;
    for (int i = 0; i < 300; i++)
        damaged.push_back(uint8_t(i * 37 + 11));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(host("recs"));
        std::filesystem::create_directory(host("recs"));
        write_file("recs/piece.rec", damaged);
        if (geteuid() == 0) {
            ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
            if (!c.file_of_another) {
                ASSERT_EQ(
                    chown(host("recs/piece.rec").c_str(), testuser::kNobody, testuser::kNobody), 0);
            }
        } else if (c.file_of_another) {
            continue; // the test cannot make a file of another user
        }
        ASSERT_EQ(chmod(host("recs/piece.rec").c_str(), c.file_of_another ? 0666 : 0644), 0);
        ASSERT_EQ(chmod(host("recs").c_str(), c.folder_mode), 0);
        bool ran = testuser::run_as_another_user([&] {
            for (int start = 0; start < 2; start++) {
                ASSERT_EQ(piece_open(disk("piece.v5r"), disk("recs\\piece.rec"), 0), 0);
                EXPECT_EQ(where(), "#1 0");
                for (int i = 0; i < 7; i++)
                    exec_step();
                close_piece();
            }
        });
        ASSERT_EQ(chmod(host("recs").c_str(), 0755), 0);
        if (!ran)
            GTEST_SKIP() << "the test runs as root and cannot drop to another user";
        EXPECT_EQ(read_file("recs/piece.rec"), damaged);
        EXPECT_FALSE(std::filesystem::exists(host("recs/piece.bak")));
    }
}

void answer_boxes(const std::string& script)
{
    std::vector<plat::ScriptCommand> commands;
    std::string error;
    plat::script_parse(script, commands, error);
    plat::script_start(commands);
    while (plat::script_has_next() && plat::script_run_next(error)) { }
}

// A records file the learner cannot open (another learner's, or a folder, FIFO or device at its
// name) never keeps the piece from running: it is left as it is, the piece runs on records
// kept in memory, and one box at each start names the records file, not the piece.
TEST_F(EngineTest, RecordsTheLearnerCannotOpenRunInMemoryAndSaySoOnce)
{
    ASSERT_EQ(open_piece_file(kWalkPiece), 0);
    close_piece();
    struct Case {
        const char* name;
        void (*make)(const std::string& rec); // host path of recs/piece.rec
        bool of_another; // needs another user
    };
    const Case cases[] = {
        { "a folder", [](const std::string& rec) { std::filesystem::create_directory(rec); },
            false },
        { "a FIFO", [](const std::string& rec) { ASSERT_EQ(mkfifo(rec.c_str(), 0666), 0); },
            false },
        { "a link to a device",
            [](const std::string& rec) { std::filesystem::create_symlink("/dev/null", rec); },
            false },
        { "another learner's records",
            [](const std::string& rec) {
                std::ofstream(rec, std::ios::binary) << "another learner's work";
                ASSERT_EQ(chmod(rec.c_str(), 0600), 0);
            },
            true },
    };
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.of_another && geteuid() != 0)
            continue; // the test cannot make a file of another user
        std::filesystem::remove_all(host("recs"));
        std::filesystem::create_directory(host("recs"));
        c.make(host("recs/piece.rec"));
        const auto kind = std::filesystem::symlink_status(host("recs/piece.rec")).type();
        ASSERT_EQ(chmod(host("recs").c_str(), 01777), 0);
        bool ran = testuser::run_as_another_user([&] {
            for (int start = 0; start < 2; start++) {
                std::string log = host("recs/box.log");
                std::filesystem::remove(log);
                ASSERT_TRUE(plat::log_open(log));
                answer_boxes("answer OK\n");
                ASSERT_EQ(piece_open(disk("piece.v5r"), disk("recs\\piece.rec"), 0), 0);
                EXPECT_EQ(where(), "#1 0");
                for (int i = 0; i < 7; i++)
                    exec_step();
                EXPECT_EQ(urec_has_file(), false);
                close_piece();
                plat::log_close();
                plat::script_reset();
                std::ifstream in(log);
                std::vector<std::string> boxes;
                for (std::string line; std::getline(in, line);)
                    if (line.find("message box \"") != std::string::npos)
                        boxes.push_back(line);
                ASSERT_EQ(boxes.size(), 1u);
                // By its host path, as a piece given by its host path is named.
                EXPECT_NE(boxes[0].find("\\\"" + host("recs/piece.rec") + "\\\" cannot be opened"),
                    std::string::npos)
                    << boxes[0];
            }
        });
        ASSERT_EQ(chmod(host("recs").c_str(), 0755), 0);
        if (!ran)
            GTEST_SKIP() << "the test runs as root and cannot drop to another user";
        EXPECT_EQ(std::filesystem::symlink_status(host("recs/piece.rec")).type(), kind);
        EXPECT_FALSE(std::filesystem::exists(host("recs/piece.bak")));
    }
}

// The lines of a log that hold text.
std::vector<std::string> lines_with(const std::string& log, const std::string& text)
{
    std::vector<std::string> found;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

std::string log_text(const std::string& log)
{
    std::string text;
    for (const std::string& line : lines_with(log, ""))
        text += line + "\n";
    return text;
}

// A save that fails, on the road of the close or of a timed save (SaveRecords), is told once in
// the run of the piece: message 57 with the error's text and one log line, however many saves
// fail after it. The records of the last save that worked stay whole.
TEST_F(EngineTest, AFailedSaveIsToldOnceAndTheOldRecordsStayWhole)
{
    struct FailCase {
        const char* name;
        void (*fail)(const std::string& folder); // the folder's host path
        void (*undo)(const std::string& folder);
        const char* reason;
    };
    static const FailCase kCases[] = {
        { "disk full", [](const std::string&) { plat::file_fail_writes_after(1); },
            [](const std::string&) { plat::file_fail_writes_after(0); }, "disk is full" },
        { "folder made read-only",
            [](const std::string& folder) {
                ASSERT_EQ(chmod((folder + "/piece.rec").c_str(), 0444), 0);
                ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
            },
            [](const std::string& folder) {
                ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
                ASSERT_EQ(chmod((folder + "/piece.rec").c_str(), 0644), 0);
            },
            "permission to access this file is denied" },
        { "folder removed", [](const std::string& folder) { std::filesystem::remove_all(folder); },
            [](const std::string&) {}, "invalid directory specification" },
    };
    enum class Road { timed_save, close };
    make_file("piece.v5r", kWalkPiece);
    std::filesystem::create_directory(host("recs"));
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    }
    ASSERT_EQ(chmod(host("recs").c_str(), 01777), 0);
    // The folder made read-only must keep its owner out: a user other than root does it all.
    bool ran = testuser::run_as_another_user([&] {
        for (const FailCase& c : kCases) {
            for (Road road : { Road::timed_save, Road::close }) {
                std::string name
                    = std::string(c.name) + (road == Road::close ? " at the close" : "");
                SCOPED_TRACE(name);
                std::string folder = host("recs/" + name);
                ASSERT_TRUE(std::filesystem::create_directory(folder));
                std::string records = "recs\\" + name + "\\piece.rec";
                ASSERT_EQ(piece_open(disk("piece.v5r"), disk(records), 0), 0);
                for (int i = 0; i < 3; i++)
                    exec_step();
                close_piece(); // saved at One
                const std::vector<uint8_t> saved = read_file("recs/" + name + "/piece.rec");
                ASSERT_EQ(piece_open(disk("piece.v5r"), disk(records), 0), 0);
                for (int i = 0; i < 6; i++)
                    exec_step();
                ASSERT_EQ(where(), "Two 1"); // what a save would keep
                std::string log = folder + ".log";
                ASSERT_TRUE(plat::log_open(log));
                answer_boxes("answer OK\nanswer OK\nanswer OK\n");
                c.fail(folder);
                if (road == Road::timed_save) {
                    (void)exec_task_save_records(0, 0);
                    exec_step(); // the save runs on a step of its own
                    (void)exec_task_save_records(0, 0);
                    exec_step();
                }
                close_piece();
                c.undo(folder);
                plat::log_close();
                plat::script_reset();
                std::vector<std::string> boxes = lines_with(log, "message box \"");
                std::vector<std::string> told = lines_with(log, " records not saved: ");
                ASSERT_EQ(boxes.size(), 1u) << log_text(log);
                EXPECT_NE(boxes[0].find("System problem: \\\"" + std::string(c.reason) + "\\\""),
                    std::string::npos)
                    << boxes[0];
                EXPECT_NE(
                    boxes[0].find("Records for this session will not be saved."), std::string::npos)
                    << boxes[0];
                ASSERT_EQ(told.size(), 1u) << log_text(log);
                EXPECT_EQ(told[0].substr(told[0].find(' ') + 1),
                    "records not saved: " + std::string(c.reason));
                if (!std::filesystem::exists(folder))
                    continue;
                EXPECT_EQ(read_file("recs/" + name + "/piece.rec"), saved);
                ASSERT_EQ(piece_open(disk("piece.v5r"), disk(records), 0), 0);
                EXPECT_EQ(where(), "One 4");
                piece_close(0);
            }
        }
    });
    ASSERT_EQ(chmod(host("recs").c_str(), 0755), 0);
    if (!ran)
        GTEST_SKIP() << "the test runs as root and cannot drop to another user";
}

// A save cut short at any byte leaves the old records or the new ones, whole: the piece
// resumes at one of the two places, never between.
TEST_F(EngineTest, SaveCutAtEveryByteResumesTheOldSaveOrTheNew)
{
    ASSERT_EQ(open_piece_file(kWalkPiece), 0);
    for (int i = 0; i < 3; i++)
        exec_step();
    close_piece(); // the old save: at One
    const std::vector<uint8_t> old_file = read_file("piece.rec");
    int cuts = 0;
    for (uint64_t limit = 1;; limit++) {
        SCOPED_TRACE(limit);
        write_file("piece.rec", old_file);
        ASSERT_EQ(reopen(), 0);
        ASSERT_EQ(where(), "One 4");
        for (int i = 0; i < 6; i++)
            exec_step();
        ASSERT_EQ(where(), "Two 1"); // the new save would be here
        plat::file_fail_writes_after(limit);
        int result = urec_save_all(1);
        plat::file_fail_writes_after(0);
        piece_close(0);
        ASSERT_EQ(reopen(), 0);
        std::string resumed = where();
        piece_close(0);
        if (result == 0) {
            EXPECT_EQ(resumed, "Two 1");
            break;
        }
        cuts++;
        EXPECT_EQ(resumed, "One 4");
    }
    EXPECT_GT(cuts, 100);
}

} // namespace
} // namespace enginetest

namespace enginetest {
namespace {

// The piece maker shows a records file through the engine's own reader.
TEST_F(EngineTest, PiecemakerDumpsTheLearnersRecords)
{
    ASSERT_EQ(open_piece_file(kWalkPiece), 0);
    for (int i = 0; i < 3; i++)
        exec_step();
    ASSERT_EQ(task_add(kTaskMotion, 4, 5, 60), 1);
    close_piece();
    std::string out;
    ASSERT_EQ(pm_dump_learner(host("piece.rec"), host("piece.v5r"), out), 0) << out;
    EXPECT_NE(out.find("field 1 size 90\nfield 2 size 38\nfield 3 size 2\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("field 23 size 50\nfield 10000 size 14\nstamp ok\nkernel icon 7 kind calc "
                       "state 4 depth 0\n"
                       "icon log size 0 index 0 wrapped 0\nsession count 1 seconds 0\ntask 2 4 5 "
                       "interval 60\n"),
        std::string::npos)
        << out;

    std::vector<uint8_t> bytes = read_file("piece.rec");
    write_file("cut.rec", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20));
    out.clear();
    EXPECT_EQ(pm_dump_learner(host("cut.rec"), "", out), 1);
    EXPECT_EQ(out.rfind("error ", 0), 0u) << out;
}

} // namespace
} // namespace enginetest

namespace enginetest {
namespace {

// After an error message of the session nothing is saved any more, not even when forced.
TEST_F(EngineTest, AfterAnErrorMessageNothingOfTheSessionIsSaved)
{
    ASSERT_EQ(open_piece_file(kWalkPiece), 0);
    for (int i = 0; i < 3; i++)
        exec_step();
    close_piece();
    const std::vector<uint8_t> saved = read_file("piece.rec");
    ASSERT_EQ(reopen(), 0);
    walk();
    answer_boxes("answer Continue\n");
    EXPECT_EQ(exec_report_error(55u, "the disk went away"), 2);
    EXPECT_TRUE(exec_error_shown());
    EXPECT_EQ(exec_report_error(55u, "again"), 0); // once per run of the piece
    EXPECT_EQ(urec_save_all(1), 0);
    close_piece();
    EXPECT_EQ(read_file("piece.rec"), saved);
    ASSERT_EQ(reopen(), 0);
    EXPECT_EQ(where(), "One 4");
    EXPECT_FALSE(exec_error_shown());
    plat::script_reset();
}

// The records live in V5W_DATA of the Windows folder unless the settings name a folder; the
// folder is made when missing, and a long piece name is cut so that the path stays short.
TEST_F(EngineTest, RecordsPathIsTheDataFolderAndThePieceName)
{
    setenv("STORVEL_WINDOWS_DIR", host("win").c_str(), 1);
    plat::path_reset();
    plat::set_drive_root('T', root_);
    FileSpec* piece = disk("piece.v5r");
    ASSERT_EQ(urec_set_records_folder(piece), 0);
    EXPECT_TRUE(std::filesystem::is_directory(host("win/V5W_DATA")));
    FileSpec* records = nullptr;
    ASSERT_EQ(urec_make_path(piece, &records), 0);
    char path[300];
    fspec_get_path(records, path, sizeof path);
    EXPECT_EQ(std::string(path), urec_records_folder() + "piece.rec");
    fspec_free(records);

    std::string long_name(250 - root_.size(), 'n');
    FileSpec* long_piece = disk(long_name + ".v5r");
    ASSERT_EQ(urec_make_path(long_piece, &records), 0);
    fspec_get_path(records, path, sizeof path);
    EXPECT_LT(std::strlen(path), 259u);
    EXPECT_EQ(std::string(path).substr(std::strlen(path) - 8), "nnnn.rec");
    fspec_free(records);
    unsetenv("STORVEL_WINDOWS_DIR");
}

// A Windows path under T:\r of that many characters, in names of at most 100.
std::string folder_of_length(size_t length)
{
    std::string folder = "T:\\r";
    while (folder.size() < length)
        folder += "\\" + std::string(std::min<size_t>(100, length - folder.size() - 1), 'd');
    return folder;
}

// RecordsLocation may name a folder of up to 252 characters (its final backslash not counted),
// where a records file of a one-character name still fits the path limit. A longer one is
// refused as it stands, at start-up and when the piece opens: nothing is made for it, and the
// message names the setting, its section and the settings file, not the piece.
TEST_F(EngineTest, RecordsLocationPastThePathLimitIsNamedAndMakesNothing)
{
    struct LocationCase {
        const char* name;
        const char* section;
        size_t length; // of the folder, without a final backslash
        bool backslash; // the value ends with one
        bool refused;
    };
    static const LocationCase kCases[] = {
        { "at the limit", "Directory", 252, false, false },
        { "at the limit, with its backslash", "Directory", 252, true, false },
        { "one past the limit", "Directory", 253, false, true },
        { "far past the limit", "Directory", 1000, true, true },
        { "the piece's own, past the limit", "piece", 253, true, true },
    };
    make_file("piece.v5r", kWalkPiece);
    std::filesystem::create_directory(host("win"));
    std::filesystem::create_directory(host("prog"));
    setenv("STORVEL_WINDOWS_DIR", host("win").c_str(), 1);
    plat::path_reset();
    plat::set_drive_root('T', root_);
    for (const LocationCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(host("r"));
        std::string folder = folder_of_length(c.length);
        ASSERT_EQ(folder.size(), c.length);
        std::ofstream(host("win/V5W.INI"), std::ios::binary)
            << "[" << c.section << "]\r\nRecordsLocation=" << folder << (c.backslash ? "\\" : "")
            << "\r\n";
        ini_reset();
        app_set_exe_folder("T:\\prog");
        ini_init(0);
        int refused = c.refused ? kErrRecordsFolderTooLong : 0;
        if (std::string(c.section) == "Directory") {
            EXPECT_EQ(urec_set_records_folder(nullptr), refused); // at start-up
        }
        if (c.refused) {
            EXPECT_FALSE(std::filesystem::exists(host("r")));
        }
        std::string log = host("boxes.log");
        ASSERT_TRUE(plat::log_open(log));
        answer_boxes("answer OK\n");
        int opened = piece_open(disk("piece.v5r"), nullptr, 0);
        plat::log_close();
        plat::script_reset();
        std::vector<std::string> boxes = lines_with(log, "message box \"");
        if (c.refused) {
            EXPECT_EQ(opened, kErrRecordsFolderTooLong);
            ASSERT_EQ(boxes.size(), 1u) << log_text(log);
            EXPECT_NE(boxes[0].find("The setting RecordsLocation in [" + std::string(c.section)
                          + "] of \\\"" + host("win/V5W.INI")
                          + "\\\" cannot be used: the folder it names is longer than 252 "
                            "characters"),
                std::string::npos)
                << boxes[0];
            EXPECT_FALSE(std::filesystem::exists(host("r"))); // no folder, not even a cut one
            continue;
        }
        ASSERT_EQ(opened, 0) << log_text(log);
        EXPECT_TRUE(boxes.empty()) << log_text(log);
        EXPECT_EQ(urec_records_folder(), folder + "\\");
        for (int i = 0; i < 3; i++)
            exec_step();
        close_piece();
        // The piece's name cut to one character: the path stays below 259.
        std::string records = plat::path_to_host(folder + "\\p.rec");
        EXPECT_TRUE(std::filesystem::is_regular_file(records)) << records;
        ASSERT_EQ(piece_open(disk("piece.v5r"), nullptr, 0), 0);
        EXPECT_EQ(where(), "One 4");
        piece_close(0);
    }
    ini_reset();
    unsetenv("STORVEL_WINDOWS_DIR");
}

} // namespace
} // namespace enginetest

namespace enginetest {
namespace {

// Stand-ins for modules that later work builds: one notes its messages, the next fails Init.
std::vector<int> g_noted;
int noting_module(ModuleMessage* message)
{
    g_noted.push_back(message->message);
    return 0;
}
int failing_module(ModuleMessage* message)
{
    return message->message == kModInit ? kErrOutOfMemory : 0;
}

// A module that cannot start fails the fresh start: those before it are released again and
// the records are closed.
TEST_F(EngineTest, FreshStartReleasesTheModulesBeforeOneThatFails)
{
    ASSERT_EQ(open_piece_file(kWalkPiece), 0);
    urec_close_all();
    g_noted.clear();
    modmsg_register(kSlotTriggers, noting_module);
    modmsg_register(kSlotResponses, failing_module);
    EXPECT_EQ(urec_start_fresh(disk("piece.rec")), kErrOutOfMemory);
    EXPECT_EQ(g_noted, (std::vector<int> { kModInit, kModRelease }));
    EXPECT_FALSE(exec_records_open());
    EXPECT_EQ(exec_context().icon, 0u);
    EXPECT_EQ(rec_slot(kRecordsSlot), nullptr);
    modmsg_register(kSlotTriggers, nullptr);
    modmsg_register(kSlotResponses, nullptr);
}

} // namespace
} // namespace enginetest

namespace enginetest {
namespace {

// Records without a file (a piece whose records cannot be opened and that does not resume)
// live in memory: the piece runs, saves go nowhere, nothing fails.
TEST_F(EngineTest, RecordsWithoutAFileLiveInMemory)
{
    ASSERT_EQ(open_piece_file(kNoResumePiece), 0);
    urec_close_all();
    ASSERT_EQ(urec_start_fresh(nullptr), 0);
    EXPECT_EQ(walk().back(), "#1 7");
    EXPECT_EQ(urec_save_all(1), 0);
    urec_close_all();
    EXPECT_FALSE(exec_records_open());
}

// A caller whose records live in memory only keeps them in the jump's records folder when
// the jump asks for it, and resumes from there when returned to; otherwise it starts again.
TEST_F(EngineTest, ACallerWithRecordsInMemoryResumesFromTheJumpsFolder)
{
    struct Case {
        uint16_t flags;
        bool kept;
        const char* after_return;
    };
    const Case cases[] = {
        { kJumpKeepRecords, true, "Two 0" },
        { 0, false, "#1 0" },
    };
    make_file("b.v5r", kNoResumePiece);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        std::filesystem::remove_all(host("kept"));
        std::filesystem::create_directory(host("kept"));
        ASSERT_EQ(open_piece_file(kWalkPiece), 0);
        urec_close_all();
        ASSERT_EQ(urec_start_fresh(nullptr), 0);
        ASSERT_FALSE(urec_has_file());
        for (int i = 0; i < 7; i++)
            exec_step();
        ASSERT_EQ(where(), "Two 0");
        JumpRequest request;
        request.target = disk("b.v5r");
        request.records = disk("kept\\b.rec");
        request.flags = c.flags;
        ASSERT_EQ(jump_file(request), 1);
        fspec_free(request.target);
        fspec_free(request.records);
        EXPECT_EQ(std::filesystem::exists(host("kept/piece.rec")), c.kept);
        ASSERT_TRUE(jump_stack_push(request.previous, request.previous_records, nullptr));
        jump_request_free(request);
        ASSERT_EQ(jump_file_return(0), 1);
        EXPECT_EQ(where(), c.after_return);
        piece_close(0);
    }
}

} // namespace
} // namespace enginetest
