// The memory stream: buffers given or made, growth, cut writes, short reads, and the
// refusals of its stream operations.
#include "runtime/base/mem.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/plugins/host/memstream.h"
#include "runtime/store/fhdr.h"
#include "runtime/store/rec_store.h"
#include "runtime/store/rec_write.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace qov_builtin;

// Each test gets a fresh builtin session and one memory stream object held through two references:
// buffer for the buffer calls (SetBuffer, DetachBuffer, LockBuffer, SetRecord) and stream for the
// stream calls. Both share one state, so the buffer set through one is what the other opens.
struct MemoryStreamTest : ::testing::Test {
    QovSession* session = nullptr;
    IQovMemoryStream* buffer = nullptr;
    IQovStream* stream = nullptr;

    void SetUp() override
    {
        pluginhost::open_builtin_session(&session);
        // An ASSERT failing inside open_builtin_session only returns from that helper, so the
        // fixture checks for a fatal failure itself before it uses the session.
        if (HasFatalFailure())
            return;
        void* out = nullptr;
        ASSERT_EQ(qov_create_instance(session, &kClassMemoryStream, &kIMemoryStream, &out), QOV_OK);
        buffer = static_cast<IQovMemoryStream*>(out);
        // QueryInterface hands out a second reference; TearDown releases it and the first one
        // separately, and the live-object count there would show any reference left over.
        ASSERT_EQ(buffer->vtbl->QueryInterface(buffer, &kIStream, &out), QOV_OK);
        stream = static_cast<IQovStream*>(out);
    }
    void TearDown() override
    {
        if (stream)
            stream->vtbl->Release(stream);
        if (buffer)
            buffer->vtbl->Release(buffer);
        qov_session_close(session);
        // Checked after the session closes: every object a test made, including extra ones and any
        // buffer still set in them, must be gone by now.
        EXPECT_EQ(qov_builtin_live_objects(), 0);
    }
    // A positive length supplies that many 'd' bytes as given data in a new block, while length 0
    // passes block 0 and no data; step is the growth step, 1024 unless a caller asks otherwise.
    QovResult set(int32_t capacity, int32_t access, int32_t length = 0, int32_t step = 1024)
    {
        uint32_t block = 0;
        // The temporary string lasts until the end of this statement, so the copy is taken while
        // its bytes are still alive.
        if (length > 0)
            block = mem_alloc_copy(std::string(size_t(length), 'd').data(), size_t(length)).id;
        return buffer->vtbl->SetBuffer(buffer, capacity, access, block, length, step);
    }
    QovResult write(int32_t count, int32_t* written, char fill = 'w')
    {
        // A negative count, used to test refusals, gets an empty vector but is still passed on
        // unchanged.
        std::vector<char> bytes(size_t(count > 0 ? count : 0), fill);
        return stream->vtbl->Write(stream, bytes.data(), count, written);
    }
    QovResult read(int32_t count, int32_t* got, std::string* bytes = nullptr)
    {
        // One byte longer than count and zero-filled, so the bytes read are followed by a zero and
        // can be taken back as a string, as long as the stream holds no zero bytes.
        std::vector<char> into(size_t(count > 0 ? count : 0) + 1, 0);
        QovResult r = stream->vtbl->Read(stream, into.data(), count, got);
        if (bytes)
            *bytes = into.data();
        return r;
    }
};

TEST_F(MemoryStreamTest, GrowableBufferGrowsByTheStepAndDetachesAtItsEnd)
{
    // Capacity 0 asks for a growable buffer; access 1, as the row test shows, allows both reading
    // and writing.
    ASSERT_EQ(set(0, 1), QOV_OK);
    void* address = nullptr;
    ASSERT_EQ(stream->vtbl->Open(stream, 1, 1), QOV_OK);
    int32_t written = 0;
    EXPECT_EQ(write(3000, &written), QOV_OK);
    EXPECT_EQ(written, 3000);
    buffer->vtbl->LockBuffer(buffer, &address);
    ASSERT_NE(address, nullptr);
    buffer->vtbl->UnlockBuffer(buffer);
    // Small writes past the capacity keep every byte in order.
    for (int i = 0; i < 50; i++)
        ASSERT_EQ(write(100, &written, char('a' + i % 26)), QOV_OK);
    // Fifty writes of 100 bytes bring the end to 3000 + 5000 = 8000; position 2999 is the last
    // byte of the first write, so the three bytes read are one 'w' and the first two of the 'a'
    // run.
    ASSERT_EQ(stream->vtbl->SetPosition(stream, 2999), QOV_OK);
    std::string bytes;
    int32_t got = 0;
    EXPECT_EQ(read(3, &got, &bytes), QOV_OK);
    EXPECT_EQ(bytes, "waa");
    uint32_t block = 0;
    int32_t size = 0;
    ASSERT_EQ(buffer->vtbl->DetachBuffer(buffer, &block, &size), QOV_OK);
    // The detached size is the end of the data, 8000, and the block itself has that size rather
    // than its grown capacity.
    EXPECT_EQ(size, 8000);
    EXPECT_EQ(mem_size(MemHandle { block }), 8000u);
    // The last run is i = 49, and 49 % 26 = 23 gives 'a' + 23 = 'x'.
    EXPECT_EQ(static_cast<const char*>(mem_address(MemHandle { block }))[7999], 'x');
    mem_free(MemHandle { block });
    // Detaching leaves the object with no buffer: a second detach is refused and zeroes the block
    // it hands back, and Open needs a new SetBuffer.
    EXPECT_EQ(buffer->vtbl->DetachBuffer(buffer, &block, &size), QOV_E_STREAM_NOT_OPEN);
    EXPECT_EQ(block, 0u);
    EXPECT_EQ(stream->vtbl->Open(stream, 1, 1), QOV_E_WRONG_STATE) << "no buffer now";

    // The first growth: 3000 bytes at once take the block from 1024 to 4024.
    ASSERT_EQ(set(0, 1), QOV_OK);
    // Access 2 opens for writing only, and seek mode 0 is the mode under which the row test
    // refuses SetPosition.
    ASSERT_EQ(stream->vtbl->Open(stream, 2, 0), QOV_OK);
    // Reads the implementation's instance through the interface object's owner pointer to see its
    // capacity, which no interface call reports.
    const auto* data = reinterpret_cast<const QovMemoryStreamInstance*>(
        reinterpret_cast<QovInterfaceObject*>(buffer)->owner);
    EXPECT_EQ(data->capacity, 1024);
    EXPECT_EQ(write(3000, &written), QOV_OK);
    // 4024 is the 3000 bytes needed plus one more step of 1024.
    EXPECT_EQ(data->capacity, 4024);
    ASSERT_EQ(buffer->vtbl->DetachBuffer(buffer, &block, &size), QOV_OK);
    // Again the size handed back is the 3000 written, not the 4024 capacity.
    EXPECT_EQ(size, 3000);
    EXPECT_EQ(mem_size(MemHandle { block }), 3000u);
    mem_free(MemHandle { block });
}

// Each row sets a fresh buffer, opens it, optionally moves, runs one write, read or peek, and
// checks the result code, the count done and the end; the buffer is detached and freed before the
// next row.
TEST_F(MemoryStreamTest, OperationsAsRows)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Row {
        const char* name;
        // capacity, allowed access and length of given data go to SetBuffer; access and seek go to
        // Open.
        int32_t capacity, allowed, length;
        int32_t access, seek;
        QovResult open;
        int32_t position; // -2: leave it
        char op; // 'w' write, 'r' read, 'p' peek
        int32_t count;
        int32_t done;
        QovResult code;
        // -1 marks rows whose Open fails: GetEnd is then refused and leaves the starting -1 in
        // place.
        int32_t end; // GetEnd afterwards
    };
    // E.g. "fixed cut": with capacity 100 only 100 of 150 bytes go in; "length above capacity": 4
    // given bytes with capacity 2 let a write of 5 at 0 put in 4; "end near the limit": kMax - 2
    // plus 10 passes the int32 maximum and nothing is written.
    const Row rows[] = {
        { "fixed cut", 100, 1, 0, 1, 1, QOV_OK, -2, 'w', 150, 100, QOV_E_BUFFER_FULL, 100 },
        { "read short", 4, 1, 4, 0, 1, QOV_OK, -2, 'r', 10, 4, QOV_E_END_OF_FILE, 4 },
        { "peek short", 4, 0, 4, 0, 0, QOV_OK, -2, 'p', 10, 4, QOV_E_END_OF_FILE, 4 },
        { "given data grows", 10, 1, 4, 1, 1, QOV_OK, 4, 'w', 6, 6, QOV_OK, 10 },
        { "length above capacity", 2, 1, 4, 1, 1, QOV_OK, 0, 'w', 5, 4, QOV_E_BUFFER_FULL, 4 },
        { "beyond fixed capacity", 100, 1, 0, 1, 1, QOV_OK, 200, 'w', 5, 0, QOV_E_BUFFER_FULL, 0 },
        { "read beyond end", 100, 1, 0, 1, 1, QOV_OK, 200, 'r', 5, 0, QOV_E_END_OF_FILE, 0 },
        { "end near the limit", 100, 1, 0, 1, 2, QOV_OK, kMax - 2, 'w', 10, 0, QOV_E_BUFFER_FULL,
            0 },
        { "negative write", 100, 1, 0, 1, 1, QOV_OK, -2, 'w', -1, 0, QOV_E_POSITION, 0 },
        { "negative read", 100, 1, 4, 1, 1, QOV_OK, -2, 'r', -5, 0, QOV_E_POSITION, 4 },
        { "negative position", 100, 1, 0, 1, 1, QOV_OK, -1, 'w', 0, 0, QOV_E_POSITION, 0 },
        { "sequential position", 100, 1, 0, 1, 0, QOV_OK, 3, 'w', 0, 0, QOV_E_POSITION, 0 },
        { "write opened to read", 100, 1, 4, 0, 1, QOV_OK, -2, 'w', 1, 0, QOV_E_ACCESS, 4 },
        { "read opened to write", 100, 1, 4, 2, 1, QOV_OK, -2, 'r', 1, 0, QOV_E_ACCESS, 4 },
        { "read-only buffer, write", 100, 0, 0, 2, 1, QOV_E_ACCESS, -2, 'w', 1, 0,
            QOV_E_STREAM_NOT_OPEN, -1 },
        { "read-only buffer, both", 100, 0, 0, 1, 1, QOV_E_ACCESS, -2, 'r', 1, 0,
            QOV_E_STREAM_NOT_OPEN, -1 },
        { "write-only buffer, read", 100, 2, 0, 0, 1, QOV_E_ACCESS, -2, 'r', 1, 0,
            QOV_E_STREAM_NOT_OPEN, -1 },
        { "write-only buffer, both", 100, 2, 0, 1, 1, QOV_E_ACCESS, -2, 'w', 1, 0,
            QOV_E_STREAM_NOT_OPEN, -1 },
        { "access 3", 100, 1, 0, 3, 1, QOV_E_BAD_MODE, -2, 'w', 1, 0, QOV_E_STREAM_NOT_OPEN, -1 },
        { "seek mode 3", 100, 1, 0, 1, 3, QOV_E_BAD_MODE, -2, 'w', 1, 0, QOV_E_STREAM_NOT_OPEN,
            -1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(set(row.capacity, row.allowed, row.length), QOV_OK);
        EXPECT_EQ(stream->vtbl->Open(stream, row.access, row.seek), row.open);
        QovResult positioned = QOV_OK;
        // SetPosition's code is kept so that its refusal, not the following operation's, is what
        // the row checks.
        if (row.position != -2)
            positioned = stream->vtbl->SetPosition(stream, row.position);
        // Every row expects a count of 0 or more, so starting at -1 shows the call stored a count
        // even when it refused.
        int32_t done = -1;
        std::vector<char> bytes(size_t(row.count > 0 ? row.count : 0) + 1, 'v');
        QovResult code = row.op == 'w' ? stream->vtbl->Write(stream, bytes.data(), row.count, &done)
            : row.op == 'r'            ? stream->vtbl->Read(stream, bytes.data(), row.count, &done)
                            : stream->vtbl->PeekRead(stream, bytes.data(), row.count, &done);
        // E.g. "negative position": SetPosition(-1) answers QOV_E_POSITION, and that code is
        // compared whatever the write of 0 bytes returned.
        EXPECT_EQ(positioned == QOV_OK ? code : positioned, row.code);
        EXPECT_EQ(done, row.done);
        int32_t end = -1, position = -1;
        stream->vtbl->GetEnd(stream, &end);
        EXPECT_EQ(end, row.end);
        // Only checked for peeks on an open stream: after reading up to 10 bytes the position
        // still reads 0.
        if (row.op == 'p' && row.open == QOV_OK) {
            stream->vtbl->GetPosition(stream, &position);
            EXPECT_EQ(position, 0) << "a peek does not move";
        }
        uint32_t block = 0;
        int32_t size = 0;
        // Asserted OK for every row, even where Open failed, so a refused Open leaves the buffer
        // set; detaching here is what lets the next SetBuffer succeed, since a set buffer refuses
        // another.
        ASSERT_EQ(buffer->vtbl->DetachBuffer(buffer, &block, &size), QOV_OK);
        mem_free(MemHandle { block });
    }
}

TEST_F(MemoryStreamTest, StateRefusals)
{
    int32_t x = 0, y = 0;
    char byte = 0;
    // Open with no buffer at all is WRONG_STATE, while the stream calls below, with a buffer set
    // but not opened, are STREAM_NOT_OPEN.
    EXPECT_EQ(stream->vtbl->Open(stream, 0, 0), QOV_E_WRONG_STATE);
    ASSERT_EQ(set(10, 1), QOV_OK);
    EXPECT_EQ(set(10, 1), QOV_E_STREAM_OPEN) << "a buffer is set";
    // The same refusal comes with no block and step 0.
    EXPECT_EQ(buffer->vtbl->SetBuffer(buffer, 10, 1, 0, 0, 0), QOV_E_STREAM_OPEN);
    EXPECT_EQ(stream->vtbl->Close(stream), QOV_E_STREAM_NOT_OPEN);
    EXPECT_EQ(stream->vtbl->Read(stream, &byte, 1, &x), QOV_E_STREAM_NOT_OPEN);
    EXPECT_EQ(stream->vtbl->Write(stream, &byte, 1, &x), QOV_E_STREAM_NOT_OPEN);
    EXPECT_EQ(stream->vtbl->GetPosition(stream, &x), QOV_E_STREAM_NOT_OPEN);
    EXPECT_EQ(stream->vtbl->SetPosition(stream, 0), QOV_E_STREAM_NOT_OPEN);
    EXPECT_EQ(stream->vtbl->GetEnd(stream, &x), QOV_E_STREAM_NOT_OPEN);
    EXPECT_EQ(stream->vtbl->Flush(stream), QOV_E_STREAM_NOT_OPEN);
    EXPECT_EQ(stream->vtbl->GetModes(stream, &x, &y), QOV_E_STREAM_NOT_OPEN);
    ASSERT_EQ(stream->vtbl->Open(stream, 1, 2), QOV_OK);
    EXPECT_EQ(stream->vtbl->Open(stream, 1, 2), QOV_E_STREAM_OPEN);
    // GetModes hands back exactly the access and seek mode given to Open.
    EXPECT_EQ(stream->vtbl->GetModes(stream, &x, &y), QOV_OK);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(stream->vtbl->Flush(stream), QOV_OK);

    // The second stream interface: the same slots, slot 16 closes, the rest not offered.
    void* out = nullptr;
    // kIStream2 is another view of the same open stream, with its own reference released at the
    // end.
    ASSERT_EQ(stream->vtbl->QueryInterface(stream, &kIStream2, &out), QOV_OK);
    auto* two = static_cast<IQovStream2*>(out);
    EXPECT_EQ(two->vtbl->Write(two, "ab", 2, &x), QOV_OK);
    EXPECT_EQ(two->vtbl->GetPosition(two, &x), QOV_OK);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(two->vtbl->Slot13(two), QOV_E_ENTRY_MISSING);
    EXPECT_EQ(two->vtbl->Slot20(two), QOV_E_ENTRY_MISSING);
    // CloseWith closes the shared stream, so Close through the first interface then finds nothing
    // open.
    EXPECT_EQ(two->vtbl->CloseWith(two, 77), QOV_OK);
    EXPECT_EQ(stream->vtbl->Close(stream), QOV_E_STREAM_NOT_OPEN);
    two->vtbl->Release(two);
    // A buffer still held when the stream goes is freed with it (leak checks).
}

// Makes record file 2 with one ten-byte record, then wraps that record as the buffer of fresh
// memory stream objects.
TEST_F(MemoryStreamTest, RecordBuffersAreReadOnlyAndMayBeDeleted)
{
    ASSERT_EQ(rec_init(), 1);
    ASSERT_EQ(rec_open_file(nullptr, 2, kRecOpenWritable, nullptr, kKindAny, kRecRefuseEmpty), 0);
    const RecordId id = rec_make_id(2, 1);
    ASSERT_EQ(rec_put(id, -2, mem_alloc_copy("kept bytes", 10), 10), 0);
    rec_release(id, kReleaseOne);
    RecordRef ref;
    rec_ref_init(ref, id, -1);
    RecordRef missing;
    rec_ref_init(missing, rec_make_id(2, 9), -1);
    // A record id the file does not hold is refused by SetRecord with its own result code.
    EXPECT_EQ(buffer->vtbl->SetRecord(buffer, &missing), QovResult(0x800413C8u));
    // The released pass runs first because the deleted pass removes the record both passes read.
    for (bool remove : { false, true }) {
        SCOPED_TRACE(remove ? "deleted" : "released");
        void* out = nullptr;
        ASSERT_EQ(qov_create_instance(session, &kClassMemoryStream, &kIMemoryStream, &out), QOV_OK);
        auto* other = static_cast<IQovMemoryStream*>(out);
        ASSERT_EQ(other->vtbl->QueryInterface(other, &kIStream, &out), QOV_OK);
        auto* reader = static_cast<IQovStream*>(out);
        ASSERT_EQ(other->vtbl->SetRecord(other, &ref), QOV_OK);
        EXPECT_EQ(other->vtbl->SetRecord(other, &ref), QOV_E_STREAM_OPEN);
        // A record buffer opens only for reading: the read-write and write-only accesses are both
        // refused.
        EXPECT_EQ(reader->vtbl->Open(reader, 1, 1), QOV_E_ACCESS);
        EXPECT_EQ(reader->vtbl->Open(reader, 2, 1), QOV_E_ACCESS);
        ASSERT_EQ(reader->vtbl->Open(reader, 0, 1), QOV_OK);
        char bytes[16] = {};
        int32_t got = 0;
        // Asking for 16 of 10 bytes reads all 10 and reports the end of file.
        EXPECT_EQ(reader->vtbl->Read(reader, bytes, 16, &got), QOV_E_END_OF_FILE);
        EXPECT_EQ(std::string(bytes, size_t(got)), "kept bytes");
        uint32_t block = 0;
        int32_t size = 0;
        // A record buffer cannot be detached, and the block handed back is zeroed.
        EXPECT_EQ(other->vtbl->DetachBuffer(other, &block, &size), QOV_E_STREAM_NOT_OPEN);
        EXPECT_EQ(block, 0u);
        if (remove) {
            EXPECT_EQ(other->vtbl->DeleteRecordOnRelease(other), QOV_OK);
        }
        reader->vtbl->Release(reader);
        other->vtbl->Release(other);
        // Checked after both references are gone: the record keeps its 10 bytes unless
        // DeleteRecordOnRelease was called.
        EXPECT_EQ(rec_size(id, kSizeUnpacked), remove ? 0u : 10u);
    }
    // Puts the record store back for later tests.
    rec_reset();
}

} // namespace
