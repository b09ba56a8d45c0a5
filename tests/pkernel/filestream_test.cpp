// The kernel's file stream: opening and closing, reads and writes through the buffers, logical
// positions, failed writes reported, and buffers halved when memory is short.
#include "platform/kernel/file.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/path.h"
#include "runtime/pkernel/qov_alloc.h"
#include "runtime/pkernel/qov_filestream.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A fresh temp folder as drive T:, the file T:\s.bin and an allocator for the streams.
struct FileStreamTest : ::testing::Test {
    // The temp folder mapped as drive T:, removed again in TearDown.
    std::string root;
    IQovAllocator* allocator = nullptr;

    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qov_stream_XXXXXX").string();
        // mkdtemp fills in the XXXXXX and creates the folder.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        plat::path_reset();
        // Maps T: to the new folder, so T:\s.bin names root/s.bin.
        plat::set_drive_root('T', root);
        allocator = qov_allocator_create(0, 0, nullptr, 0);
    }
    void TearDown() override
    {
        // Undoes the write failures, drive mappings and memory limit a test may have set, so they
        // do not reach the next test.
        allocator->vtbl->Release(allocator);
        plat::file_reset();
        plat::path_reset();
        plat::memory_set_limit(0);
        fs::remove_all(root);
    }
    // Writes and reads the file directly, not through a stream, to set up content and check what
    // reached the disk.
    void put(const std::string& content) const
    {
        std::ofstream(root + "/s.bin", std::ios::binary) << content;
    }
    std::string get() const
    {
        std::ifstream in(root + "/s.bin", std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // The default 16-byte buffer is smaller than most writes here; Open is expected to succeed.
    IQovFileStream* open(int32_t mode, uint32_t buffer = 16)
    {
        IQovFileStream* stream = plugin_file_stream_create(allocator, "T:\\s.bin", buffer);
        EXPECT_NE(stream, nullptr);
        EXPECT_EQ(stream->vtbl->Open(stream, mode), QOV_OK);
        return stream;
    }
};

std::string read(IQovFileStream* stream, int32_t count, QovResult* result)
{
    // On a short read the unread tail of the string stays NUL.
    std::string bytes(size_t(count), '\0');
    *result = stream->vtbl->Read(stream, bytes.data(), count);
    return bytes;
}

int64_t position(IQovFileStream* stream)
{
    // Stays -1 if GetPosition fails to set it.
    int64_t at = -1;
    EXPECT_EQ(stream->vtbl->GetPosition(stream, &at), QOV_OK);
    return at;
}

TEST_F(FileStreamTest, OpeningAndClosing)
{
    put("0123456789");
    IQovFileStream* stream = open(kQovStreamRead);
    // Opening a stream that is already open fails.
    EXPECT_EQ(stream->vtbl->Open(stream, kQovStreamRead), QOV_E_STREAM_OPEN);
    // Exclusive: a second stream on the file is refused by the system.
    IQovFileStream* other = plugin_file_stream_create(allocator, "T:\\s.bin", 16);
    // The second stream is refused while the first holds the file.
    EXPECT_EQ(other->vtbl->Open(other, kQovStreamRead), QOV_E_READ_WRITE);
    EXPECT_EQ(stream->vtbl->Close(stream), QOV_OK);
    EXPECT_EQ(stream->vtbl->Close(stream), QOV_E_STREAM_NOT_OPEN);
    int64_t at = 0;
    EXPECT_EQ(stream->vtbl->GetPosition(stream, &at), QOV_E_STREAM_NOT_OPEN);
    EXPECT_EQ(stream->vtbl->GetLength(stream, &at), QOV_E_STREAM_NOT_OPEN);
    EXPECT_EQ(stream->vtbl->SetPosition(stream, 0), QOV_E_STREAM_NOT_OPEN);
    EXPECT_EQ(other->vtbl->Open(other, kQovStreamRead), QOV_OK); // the first let go
    other->vtbl->Release(other);
    void* out = stream;
    EXPECT_EQ(stream->vtbl->QueryInterface(stream, &QOV_IID_UNKNOWN, &out), QOV_E_NO_INTERFACE);
    EXPECT_EQ(out, nullptr);
    // The count reaches 0, and later calls answer QOV_E_DESTROYED.
    EXPECT_EQ(stream->vtbl->Release(stream), 0u);
    EXPECT_EQ(stream->vtbl->Open(stream, kQovStreamRead), QOV_E_DESTROYED); // not reused yet

    IQovFileStream* missing = plugin_file_stream_create(allocator, "T:\\none.bin", 16);
    EXPECT_EQ(missing->vtbl->Open(missing, kQovStreamRead), QOV_E_READ_WRITE);
    missing->vtbl->Release(missing);
    // Read-only on disk: a write open fails with QOV_E_ACCESS and a read open still works.
    chmod((root + "/s.bin").c_str(), 0444);
    IQovFileStream* locked = plugin_file_stream_create(allocator, "T:\\s.bin", 16);
    EXPECT_EQ(locked->vtbl->Open(locked, kQovStreamWrite), QOV_E_ACCESS);
    EXPECT_EQ(locked->vtbl->Open(locked, kQovStreamRead), QOV_OK);
    locked->vtbl->Release(locked);
}

TEST_F(FileStreamTest, ModesGiveTheirBuffers)
{
    put("0123456789");
    struct Case {
        int32_t mode;
        bool reads, writes;
    };
    const Case cases[] = {
        { kQovStreamRead, true, false },
        { kQovStreamReadWrite, true, true },
        { kQovStreamWrite, false, true },
        { 7, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        IQovFileStream* stream = open(c.mode);
        char byte = 0;
        // The read comes first, so in read-write mode the write lands at offset 1, while
        // write-only writes at 0.
        EXPECT_EQ(stream->vtbl->Read(stream, &byte, 1), c.reads ? QOV_OK : QOV_E_ACCESS);
        EXPECT_EQ(stream->vtbl->Write(stream, "w", 1), c.writes ? QOV_OK : QOV_E_ACCESS);
        // Negative counts are refused in every mode.
        EXPECT_EQ(stream->vtbl->Read(stream, &byte, -1), QOV_E_INVALID_ARGUMENT);
        EXPECT_EQ(stream->vtbl->Write(stream, "w", -1), QOV_E_INVALID_ARGUMENT);
        stream->vtbl->Release(stream);
    }
    EXPECT_EQ(get(), "ww23456789"); // read-write wrote after its byte, write at the start
}

TEST_F(FileStreamTest, ReadsAcrossTheBufferAndPastTheEnd)
{
    put("0123456789");
    IQovFileStream* stream = open(kQovStreamRead, 4);
    QovResult result = 0;
    EXPECT_EQ(read(stream, 3, &result), "012");
    EXPECT_EQ(result, QOV_OK);
    // Logical position 3, though the buffer read 4 bytes ahead.
    EXPECT_EQ(position(stream), 3); // the read-ahead went to 4
    // Six bytes crossing the 4-byte buffer's edge.
    EXPECT_EQ(read(stream, 6, &result), "345678");
    EXPECT_EQ(result, QOV_OK);
    // Sixteen asked with one left: the byte is delivered and the result is QOV_E_END_OF_FILE.
    EXPECT_EQ(read(stream, 16, &result)[0], '9');
    EXPECT_EQ(result, QOV_E_END_OF_FILE);
    stream->vtbl->Release(stream);

    stream = open(kQovStreamRead, 32768);
    std::string bytes = read(stream, 16, &result); // the whole file is shorter
    EXPECT_EQ(result, QOV_E_END_OF_FILE);
    EXPECT_EQ(bytes.substr(0, 10), "0123456789"); // what there was stays in the buffer
    stream->vtbl->Release(stream);
}

TEST_F(FileStreamTest, AWriteAfterReadsGoesWhereTheReadsEnded)
{
    put("abcdefghij");
    IQovFileStream* stream = open(kQovStreamReadWrite, 8);
    QovResult result = 0;
    EXPECT_EQ(read(stream, 3, &result), "abc");
    // The write goes to offset 3, where the reads ended, and waits in the buffer.
    EXPECT_EQ(stream->vtbl->Write(stream, "XY", 2), QOV_OK);
    EXPECT_EQ(position(stream), 5); // two bytes wait in the buffer
    EXPECT_EQ(read(stream, 2, &result), "fg"); // the waiting bytes go first
    EXPECT_EQ(position(stream), 7);
    EXPECT_EQ(stream->vtbl->SetPosition(stream, 1), QOV_OK);
    // After seeking back to 1, the read sees the original "b".
    EXPECT_EQ(read(stream, 1, &result), "b");
    int64_t length = 0;
    EXPECT_EQ(stream->vtbl->GetLength(stream, &length), QOV_OK);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(position(stream), 2); // the length moved nothing
    EXPECT_EQ(stream->vtbl->Close(stream), QOV_OK);
    stream->vtbl->Release(stream);
    // XY replaced "de" at offsets 3 and 4.
    EXPECT_EQ(get(), "abcXYfghij");
}

TEST_F(FileStreamTest, LargeWritesGoStraightThroughAfterWhatWaits)
{
    put("");
    IQovFileStream* stream = open(kQovStreamWrite, 32768);
    std::string big(100000, '\0');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = char('a' + i % 26);
    EXPECT_EQ(stream->vtbl->Write(stream, "head", 4), QOV_OK);
    EXPECT_EQ(get(), ""); // waiting
    // 100000 bytes exceed the 32768 buffer: "head" is flushed first, then the large write goes
    // straight to the file.
    EXPECT_EQ(stream->vtbl->Write(stream, big.data(), int32_t(big.size())), QOV_OK);
    EXPECT_EQ(get(), "head" + big); // nothing waits: flushed, then written directly
    EXPECT_EQ(stream->vtbl->Write(stream, "tail", 4), QOV_OK);
    int64_t length = 0;
    EXPECT_EQ(stream->vtbl->GetLength(stream, &length), QOV_OK);
    // 4 + 100000 + 4 = 100008, counting "tail" still in the buffer.
    EXPECT_EQ(length, 100008); // the waiting bytes count
    EXPECT_EQ(position(stream), 100008);
    stream->vtbl->Release(stream); // the last release closes
    EXPECT_EQ(get(), "head" + big + "tail");
}

TEST_F(FileStreamTest, PositionsOutsideTheSigned32BitRange)
{
    put("0123456789");
    IQovFileStream* stream = open(kQovStreamRead);
    QovResult result = 0;
    EXPECT_EQ(read(stream, 3, &result), "012");
    EXPECT_EQ(stream->vtbl->SetPosition(stream, -1), QOV_E_POSITION);
    EXPECT_EQ(position(stream), 3); // a refused position keeps the logical one
    EXPECT_EQ(read(stream, 1, &result), "3");
    struct Case {
        int64_t position;
        QovResult result;
    };
    // Only 0 through 0x7FFFFFFF are accepted; 2^31 and -1 are refused.
    const Case cases[] = {
        { 0, QOV_OK },
        { 0x7FFFFFFF, QOV_OK },
        { int64_t(1) << 31, QOV_E_POSITION },
        { -1, QOV_E_POSITION },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(stream->vtbl->SetPosition(stream, c.position), c.result);
    }
    EXPECT_EQ(position(stream), 0x7FFFFFFF); // the last good seek
    stream->vtbl->Release(stream);
}

TEST_F(FileStreamTest, FailedWritesAreReported)
{
    put("");
    struct Case {
        const char* name;
        QovResult (*finish)(IQovFileStream*);
    };
    // Each finishing call must write out what waits in the buffer.
    const Case cases[] = {
        { "Flush", [](IQovFileStream* s) { return s->vtbl->Flush(s); } },
        { "Close", [](IQovFileStream* s) { return s->vtbl->Close(s); } },
        { "SetPosition", [](IQovFileStream* s) { return s->vtbl->SetPosition(s, 0); } },
        { "GetLength",
            [](IQovFileStream* s) {
                int64_t length = 0;
                return s->vtbl->GetLength(s, &length);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IQovFileStream* stream = open(kQovStreamWrite);
        // The platform's writes are set to fail, so writing out the 10 buffered bytes will fail.
        plat::file_fail_writes_after(4);
        EXPECT_EQ(stream->vtbl->Write(stream, "0123456789", 10), QOV_OK); // it waits
        EXPECT_EQ(c.finish(stream), QOV_E_READ_WRITE);
        // After the failure the buffer is emptied, so a second Flush has nothing to write.
        EXPECT_EQ(stream->vtbl->Flush(stream), QOV_OK); // the bytes are gone, not retried
        plat::file_fail_writes_after(0);
        stream->vtbl->Release(stream);
    }
    // Close closes even when its write fails.
    IQovFileStream* stream = open(kQovStreamWrite);
    plat::file_fail_writes_after(2);
    EXPECT_EQ(stream->vtbl->Write(stream, "0123", 4), QOV_OK);
    EXPECT_EQ(stream->vtbl->Close(stream), QOV_E_READ_WRITE);
    EXPECT_EQ(stream->vtbl->Close(stream), QOV_E_STREAM_NOT_OPEN);
    plat::file_fail_writes_after(0);
    stream->vtbl->Release(stream);
}

TEST_F(FileStreamTest, BuffersAreHalvedUntilMemoryIsFound)
{
    std::string content(5000, '\0');
    for (size_t i = 0; i < content.size(); i++)
        content[i] = char(i * 7);
    put(content);
    // The 16 MiB buffer asked for exceeds the 1 MiB limit set next, so Open must settle for a
    // smaller buffer, and the read still returns all 5000 bytes.
    IQovFileStream* stream = plugin_file_stream_create(allocator, "T:\\s.bin", 1u << 24);
    plat::memory_set_limit(plat::memory_total_allocated() + (1u << 20));
    ASSERT_EQ(stream->vtbl->Open(stream, kQovStreamRead), QOV_OK);
    QovResult result = 0;
    EXPECT_EQ(read(stream, 5000, &result), content);
    EXPECT_EQ(result, QOV_OK);
    EXPECT_EQ(stream->vtbl->Close(stream), QOV_OK);
    // No buffer size fits under this limit, so Open fails and the stream stays closed.
    plat::memory_set_limit(plat::memory_total_allocated()); // not a byte more
    EXPECT_EQ(stream->vtbl->Open(stream, kQovStreamRead), QOV_E_OUT_OF_MEMORY);
    EXPECT_EQ(stream->vtbl->Close(stream), QOV_E_STREAM_NOT_OPEN);
    plat::memory_set_limit(0);
    stream->vtbl->Release(stream);
}

} // namespace
