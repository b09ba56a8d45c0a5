/*
 * Tests the handle layer that opens disk and memory fspecs and reads, writes, seeks and sizes
 * them. file_open answers a FileHandle whose handle and kind are passed to each later call, and an
 * empty handle when opening fails. Opens are counted by file_open_count, and a failure's code is
 * read once through file_take_last_error. A memory file works on a copy of the fspec's bytes, and
 * the fspec gets the bytes back at close only if the file was opened for writing.
 */
#include "fspec_fixture.h"
#include "runtime/files/file.h"

#include <cstring>
#include <string>

namespace {

class FileTest : public FspecTest {
protected:
    // A memory fspec holding text, freed at the end of the test.
    FileSpec* memory_spec(const std::string& text)
    {
        FileSpec* made = hold(fspec_new_memory());
        MemHandle data = mem_alloc_copy(text.data(), text.size());
        EXPECT_EQ(fspec_set_memory(made, data, int32_t(text.size()), 0), 0);
        mem_free(data);
        return made;
    }
    static std::string memory_text(const FileSpec* made)
    {
        MemHandle copy;
        int32_t length = 0;
        if (fspec_get_memory(made, &copy, &length, nullptr) != 0 || !copy)
            return "<none>";
        std::string text(static_cast<const char*>(mem_address(copy)), size_t(length));
        mem_free(copy);
        return text;
    }
    // Reads at most 256 bytes from the start, enough for every text used here; a negative count
    // shows as "<failed>".
    static std::string read_all(FileHandle file)
    {
        char buffer[256];
        int32_t count = file_read(file.handle, file.kind, buffer, sizeof buffer, kFileBegin, 0);
        return count < 0 ? "<failed>" : std::string(buffer, size_t(count));
    }
};

TEST_F(FileTest, DiskFilesReadWriteSeekAndSize)
{
    put("Data/Notes.TXT", "hello world");
    FileHandle file = file_open(fspec("t:\\data\\notes.txt"), kFileModeReadWrite);
    ASSERT_TRUE(file);
    EXPECT_EQ(file.kind, kFileKindDisk);
    EXPECT_EQ(read_all(file), "hello world");
    // "HELLO" overwrites the first five bytes, and "!" is added at the end, making 12 bytes.
    EXPECT_EQ(file_write(file.handle, file.kind, "HELLO", 5, kFileBegin, 0), 5);
    EXPECT_EQ(file_write(file.handle, file.kind, "!", 1, kFileEnd, 0), 1);
    EXPECT_EQ(file_length(file.handle, file.kind), 12);
    // Reading at kFileCurrent with offset 0 continues from the seek, so bytes 6 to 10 give
    // "world".
    EXPECT_EQ(file_seek(file.handle, file.kind, 6, kFileBegin), 6);
    char word[5];
    EXPECT_EQ(file_read(file.handle, file.kind, word, 5, kFileCurrent, 0), 5);
    EXPECT_EQ(std::string(word, 5), "world");
    // Setting the current length changes nothing and answers it.
    EXPECT_EQ(file_set_length(file.handle, file.kind, 12), 12);
    // Shortening to 5 cuts the file to "HELLO", which the host file shows after close.
    EXPECT_EQ(file_set_length(file.handle, file.kind, 5), 5);
    EXPECT_EQ(file_flush(file.handle, file.kind), 0);
    uint64_t written = 0;
    EXPECT_TRUE(file_get_time(file.handle, file.kind, &written));
    EXPECT_GT(written, 0u);
    // A disk range asked for is ready at once.
    EXPECT_EQ(file_request_range(file.handle, file.kind, 0, 5), 0);
    EXPECT_TRUE(file_range_ready(file.handle, file.kind, 0, 5));
    EXPECT_GT(file_free_space_of_handle(file.handle, file.kind), 0);
    file_close(file.handle, file.kind);
    EXPECT_EQ(get("Data/Notes.TXT"), "HELLO");
    EXPECT_EQ(file_open_count(), 0);
}

TEST_F(FileTest, OpeningFailsWithoutCreatingOrTruncating)
{
    struct Case {
        const char* name;
        const char* path;
        uint32_t error;
    };
    static const Case kCases[] = {
        { "missing file", "T:\\absent.txt", 2 },
        { "missing folder", "T:\\nowhere\\absent.txt", 3 },
        { "unmapped drive", "Q:\\absent.txt", 1118 },
        { "path too long", nullptr, 206 },
    };
    // 3 + 200 + 1 + 100 = 304 characters, enough to give 206.
    std::string too_long = "T:\\" + std::string(200, 'd') + "\\" + std::string(100, 'n');
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FileHandle file = file_open(fspec(c.path ? c.path : too_long.c_str()), kFileModeRead);
        EXPECT_FALSE(file);
        EXPECT_EQ(file.handle, 0u);
        // Each failure is taken once, and taking it again answers 0.
        EXPECT_EQ(file_take_last_error(), c.error);
        EXPECT_EQ(file_take_last_error(), 0u);
    }
    // Failed opens neither create the file nor keep an entry.
    EXPECT_FALSE(exists("absent.txt"));
    EXPECT_EQ(file_open_count(), 0);
}

TEST_F(FileTest, EachOpenHasItsOwnEntryAndClosingTwiceDoesNothing)
{
    put("shared.bin", "abc");
    FileSpec* made = fspec("T:\\shared.bin");
    FileHandle first = file_open(made, kFileModeRead);
    // A second open of the same file, read-write even while read elsewhere, gets a different
    // handle number.
    FileHandle second = file_open(made, kFileModeReadOnly | kFileModeReadWrite);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first.handle, second.handle);
    EXPECT_EQ(file_open_count(), 2);
    file_close(first.handle, first.kind);
    EXPECT_EQ(file_open_count(), 1);
    EXPECT_EQ(read_all(second), "abc");
    // Closing the already closed first handle changes nothing, so the count stays 1.
    file_close(first.handle, first.kind);
    EXPECT_EQ(file_open_count(), 1);
    file_close(second.handle, second.kind);
    EXPECT_EQ(file_open_count(), 0);
    // A closed handle is refused with -1 and leaves 160 to be taken.
    EXPECT_EQ(file_free_space_of_handle(second.handle, second.kind), -1);
    EXPECT_EQ(file_take_last_error(), 160u);
}

TEST_F(FileTest, AFileOpenHereMayBeReadButNotWritten)
{
    put("locked.dat", "old data");
    FileSpec* made = fspec("T:\\locked.dat");
    FileHandle reader = file_open(made, kFileModeRead);
    ASSERT_TRUE(reader);
    // Readers may share the file; a read-write open is refused with 32 while any reader holds it.
    FileHandle second_reader = file_open(made, kFileModeRead);
    EXPECT_TRUE(second_reader);
    file_close(second_reader.handle, second_reader.kind);
    EXPECT_FALSE(file_open(made, kFileModeReadWrite));
    EXPECT_EQ(file_take_last_error(), 32u);
    // A sharing failure is no reason to make the file anew.
    EXPECT_FALSE(file_open_or_create(made, kFileModeReadWrite));
    EXPECT_EQ(file_take_last_error(), 32u);
    file_close(reader.handle, reader.kind);
    EXPECT_EQ(get("locked.dat"), "old data");
}

// The first call makes both the folder and the file. The second opens the existing file with its
// content. file_create_new on an existing file answers 80.
TEST_F(FileTest, OpenOrCreateMakesOnlyWhatIsMissing)
{
    FileSpec* made = fspec("T:\\New Folder\\fresh.ini");
    FileHandle file = file_open_or_create(made, kFileModeReadWrite);
    ASSERT_TRUE(file);
    EXPECT_EQ(file_write(file.handle, file.kind, "[a]", 3, kFileBegin, 0), 3);
    file_close(file.handle, file.kind);
    file = file_open_or_create(made, kFileModeReadWrite);
    ASSERT_TRUE(file);
    EXPECT_EQ(read_all(file), "[a]");
    file_close(file.handle, file.kind);
    EXPECT_EQ(file_create_new(made), 80u);
    EXPECT_EQ(get("New Folder/fresh.ini"), "[a]");
}

TEST_F(FileTest, MemoryFilesWorkOnACopyAndHandItBackAtClose)
{
    FileSpec* made = memory_spec("0123456789");
    FileHandle file = file_open(made, kFileModeReadWrite);
    ASSERT_TRUE(file);
    EXPECT_EQ(file.kind, kFileKindMemory);
    EXPECT_EQ(read_all(file), "0123456789");
    // Offset -1 from kFileEnd starts at the last byte, so "AB" replaces '9' and adds one byte: 10
    // - 1 + 2 = 11.
    EXPECT_EQ(file_write(file.handle, file.kind, "AB", 2, kFileEnd, -1), 2);
    EXPECT_EQ(file_length(file.handle, file.kind), 11);
    // The fspec keeps its bytes until the file is closed.
    EXPECT_EQ(memory_text(made), "0123456789");
    file_close(file.handle, file.kind);
    EXPECT_EQ(memory_text(made), "012345678AB");
    EXPECT_EQ(file_open_count(), 0);

    // A file only read hands nothing back; a second open gets a new number.
    FileHandle again = file_open(made, kFileModeRead);
    // The number is new even though the first handle is closed.
    EXPECT_NE(again.handle, file.handle);
    EXPECT_EQ(read_all(again), "012345678AB");
    file_close(again.handle, again.kind);
    EXPECT_EQ(memory_text(made), "012345678AB");
}

TEST_F(FileTest, MemoryFileSeeksStayWithinTheFile)
{
    FileHandle file = file_open(memory_spec("abcdef"), kFileModeRead);
    ASSERT_TRUE(file);
    struct Case {
        int64_t offset;
        int origin;
        int64_t result;
        uint32_t error;
        int64_t position_after;
    };
    // Seeking to the very end is allowed, but past it fails with -1 and 160, leaving the position
    // where it was. -7 from position 6 would fall before the start. Origin 3 is not one of the
    // three origins and fails the same way.
    static const Case kCases[] = {
        { 2, kFileBegin, 2, 0, 2 },
        { 2, kFileCurrent, 4, 0, 4 },
        { 0, kFileEnd, 6, 0, 6 }, // exactly the length
        { 1, kFileEnd, -1, 160, 6 }, // one past it
        { -7, kFileCurrent, -1, 160, 6 },
        { -6, kFileEnd, 0, 0, 0 },
        { 0, 3, -1, 160, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.origin));
        // A stale error is set first, so each successful seek is seen to leave 0 to be taken.
        plat::set_last_error(12345);
        EXPECT_EQ(file_seek(file.handle, file.kind, c.offset, c.origin), c.result);
        EXPECT_EQ(file_take_last_error(), c.error);
        EXPECT_EQ(file_seek(file.handle, file.kind, 0, kFileCurrent), c.position_after);
    }
    char buffer[4];
    // Reading from the end answers 0 bytes, not an error.
    EXPECT_EQ(file_read(file.handle, file.kind, buffer, 4, kFileEnd, 0), 0);
    file_close(file.handle, file.kind);
    // After close the handle is unknown, and a seek answers -1 with 2.
    EXPECT_EQ(file_seek(file.handle, file.kind, 0, kFileBegin), -1);
    EXPECT_EQ(file_take_last_error(), 2u);
}

TEST_F(FileTest, MemoryFileLengthsCutAndExtendWithZeros)
{
    FileSpec* made = memory_spec("abcdef");
    FileHandle file = file_open(made, kFileModeReadWrite);
    // Cut to "ab", extended to 4 with zero bytes, then "Z" is written at the end, giving five
    // bytes.
    EXPECT_EQ(file_set_length(file.handle, file.kind, 2), 2);
    EXPECT_EQ(file_set_length(file.handle, file.kind, 4), 4);
    EXPECT_EQ(file_write(file.handle, file.kind, "Z", 1, kFileEnd, 0), 1);
    EXPECT_EQ(read_all(file), std::string("ab\0\0Z", 5));
    // A memory file reports INT32_MAX free space.
    EXPECT_EQ(file_free_space_of_handle(file.handle, file.kind), INT32_MAX);
    file_close(file.handle, file.kind);
    EXPECT_EQ(memory_text(made), std::string("ab\0\0Z", 5));
}

TEST_F(FileTest, MemoryFilesWithoutDataOrSpecs)
{
    FileSpec* empty = hold(fspec_new_memory());
    // A memory fspec without data cannot be opened for reading and answers 2. file_create gives it
    // empty data, so a read-write open then works with length 0.
    EXPECT_FALSE(file_open(empty, kFileModeRead));
    EXPECT_EQ(file_take_last_error(), 2u);
    EXPECT_EQ(file_create(empty), 0u);
    FileHandle file = file_open(empty, kFileModeReadWrite);
    ASSERT_TRUE(file);
    EXPECT_EQ(file_length(file.handle, file.kind), 0);

    // A file whose fspec is gone drops its bytes at close.
    FileSpec* gone = fspec_new_memory();
    MemHandle data = mem_alloc_copy("x", 1);
    ASSERT_EQ(fspec_set_memory(gone, data, 1, 0), 0);
    mem_free(data);
    FileHandle orphan = file_open(gone, kFileModeReadWrite);
    // The fspec is freed while its file is open. Writing still works on the copy, and the bytes
    // are dropped at close.
    fspec_free(gone);
    EXPECT_EQ(file_write(orphan.handle, orphan.kind, "yz", 2, kFileEnd, 0), 2);
    file_close(orphan.handle, orphan.kind);
    file_close(file.handle, file.kind);
    // The empty file was only opened, not written, so the spec still holds 0 bytes.
    EXPECT_EQ(file_length_of_spec(empty), 0);
    EXPECT_EQ(file_length_of_spec(memory_spec("four")), 4);
}

TEST_F(FileTest, LengthOfASpec)
{
    put("sized.bin", std::string(1000, 'x'));
    EXPECT_EQ(file_length_of_spec(fspec("T:\\SIZED.BIN")), 1000);
    // The length is taken by opening the spec and closing it again, so no open is left. A missing
    // file answers -1.
    EXPECT_EQ(file_length_of_spec(fspec("T:\\missing.bin")), -1);
    EXPECT_EQ(file_open_count(), 0);
}

TEST_F(FileTest, ErrorsAreTakenOnce)
{
    // file_set_error answers the code it stores, so a caller can return it directly.
    EXPECT_EQ(file_set_error(1118), 1118u);
    EXPECT_EQ(file_take_last_error(), 1118u);
    EXPECT_EQ(file_take_last_error(), 0u);
}

} // namespace
