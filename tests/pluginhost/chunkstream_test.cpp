// The chunk stream over records of 100 and 50 bytes in a slot kept in memory: reads across
// records, positions, and the requests of EnsureAvailable and Service for records marked as
// not yet arrived.
#include "runtime/base/idset.h"
#include "runtime/base/mem.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/store/fhdr.h"
#include "runtime/store/rec_store.h"
#include "runtime/store/rec_write.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace qov_builtin;

struct ChunkStreamTest : ::testing::Test {
    QovSession* session = nullptr;
    IQovStream* stream = nullptr;
    IQovChunkSource* source = nullptr;
    IQovStreamCache* cache = nullptr;
    IdSet list;
    // The chunk list: entry 1 holds 2u << 16, and entries 2 and 3 hold the record numbers 1 and 2.
    std::string bytes; // what the records hold, in order

    void SetUp() override
    {
        pluginhost::open_builtin_session(&session);
        if (HasFatalFailure())
            return;
        // rec_init returns 1 when it succeeds.
        ASSERT_EQ(rec_init(), 1);
        ASSERT_EQ(
            rec_open_file(nullptr, 2, kRecOpenWritable, nullptr, kKindAny, kRecRefuseEmpty), 0);
        list = idset_new();
        ASSERT_TRUE(idset32_set(list, 1, 2u << 16));
        int n = 1;
        for (int size : { 100, 50 }) {
            // The fill is overwritten by the loop below.
            std::string part(size_t(size), char('a' + n - 1));
            for (int i = 0; i < size; i++)
                part[size_t(i)] = char('a' + (n - 1) * 5 + i % 5);
            ASSERT_EQ(rec_put(rec_make_id(2, n), -2, mem_alloc_copy(part.data(), part.size()),
                          uint32_t(size)),
                0);
            rec_release(rec_make_id(2, n), kReleaseOne);
            // Record n goes into entry n + 1 of the list, after the 2u << 16 in entry 1.
            ASSERT_TRUE(idset32_set(list, n + 1, uint32_t(n)));
            bytes += part;
            n++;
        }
        void* out = nullptr;
        ASSERT_EQ(qov_create_instance(session, &kClassChunkStream, &kIStream, &out), QOV_OK);
        stream = static_cast<IQovStream*>(out);
        // The chunk-source and cache interfaces are queried from the stream; TearDown releases all
        // three.
        ASSERT_EQ(stream->vtbl->QueryInterface(stream, &kIChunkSource, &out), QOV_OK);
        source = static_cast<IQovChunkSource*>(out);
        ASSERT_EQ(stream->vtbl->QueryInterface(stream, &kIStreamCache, &out), QOV_OK);
        cache = static_cast<IQovStreamCache*>(out);
    }
    void TearDown() override
    {
        for (IQovUnknown* i : { reinterpret_cast<IQovUnknown*>(cache),
                 reinterpret_cast<IQovUnknown*>(source), reinterpret_cast<IQovUnknown*>(stream) })
            if (i)
                qov_any_release(i);
        idset_free(list);
        rec_reset();
        qov_session_close(session);
        EXPECT_EQ(qov_builtin_live_objects(), 0);
    }
    std::string read(int32_t count, QovResult expect)
    {
        // One byte more than count; for count -1, size_t(-1) + 1 wraps to an empty buffer.
        std::vector<char> into(size_t(count) + 1, 0);
        // Preset to -1 so a call that never sets it yields an empty string.
        int32_t got = -1;
        EXPECT_EQ(stream->vtbl->Read(stream, into.data(), count, &got), expect);
        return std::string(into.data(), size_t(got < 0 ? 0 : got));
    }
    std::vector<int> requests()
    {
        std::vector<int> numbers;
        for (RecordId id : rec_test_requests())
            numbers.push_back(int(rec_id_number(id)));
        return numbers;
    }
};

TEST_F(ChunkStreamTest, ReadsAcrossRecordsAndPositions)
{
    // Open fails until SetChunks has given the stream its list.
    EXPECT_EQ(stream->vtbl->Open(stream, 0, 1), QOV_E_NO_SOURCE);
    ASSERT_EQ(source->vtbl->SetChunks(source, list.id), QOV_OK);
    // A non-zero first argument to Open is refused.
    EXPECT_EQ(stream->vtbl->Open(stream, 1, 1), QOV_E_ACCESS);
    ASSERT_EQ(stream->vtbl->Open(stream, 0, 1), QOV_OK);
    EXPECT_EQ(stream->vtbl->Open(stream, 0, 1), QOV_E_STREAM_OPEN);
    int32_t end = 0, position = 0;
    stream->vtbl->GetEnd(stream, &end);
    // 150 is the two records' 100 + 50 bytes.
    EXPECT_EQ(end, 150);
    EXPECT_EQ(read(120, QOV_OK), bytes.substr(0, 120)) << "across both records";
    EXPECT_EQ(stream->vtbl->SetPosition(stream, 150), QOV_OK);
    // Valid positions run from 0 through the end, 150, inclusive.
    EXPECT_EQ(stream->vtbl->SetPosition(stream, 151), QOV_E_POSITION);
    EXPECT_EQ(stream->vtbl->SetPosition(stream, -1), QOV_E_POSITION);
    EXPECT_EQ(read(1, QOV_E_END_OF_FILE), "");
    struct Row {
        int32_t at, count;
        QovResult code;
    };
    // Rows that move both backward and forward make the stream change records in both directions;
    // for the row at 140 only 10 bytes remain, so the read returns those 10 along with
    // QOV_E_END_OF_FILE.
    const Row rows[] = {
        { 10, 5, QOV_OK }, // backward to the first record
        { 120, 10, QOV_OK }, // forward to the second
        { 99, 2, QOV_OK }, // the edge of the two
        { 100, 50, QOV_OK }, // the second whole
        { 140, 20, QOV_E_END_OF_FILE }, // past the end: what is there
        { 0, 150, QOV_OK },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at);
        ASSERT_EQ(stream->vtbl->SetPosition(stream, row.at), QOV_OK);
        std::string want = bytes.substr(size_t(row.at), size_t(row.count));
        std::vector<char> peeked(size_t(row.count), 0);
        int32_t got = 0;
        EXPECT_EQ(stream->vtbl->PeekRead(stream, peeked.data(), row.count, &got), row.code);
        EXPECT_EQ(std::string(peeked.data(), size_t(got)), want);
        stream->vtbl->GetPosition(stream, &position);
        EXPECT_EQ(position, row.at) << "a peek goes back";
        EXPECT_EQ(read(row.count, row.code), want);
    }
    char byte = 0;
    int32_t written = 5;
    EXPECT_EQ(stream->vtbl->Write(stream, &byte, 1, &written), QOV_E_ACCESS);
    // A refused Write also resets the count it reports to 0.
    EXPECT_EQ(written, 0);
    EXPECT_EQ(read(-1, QOV_E_POSITION), "");
    EXPECT_EQ(stream->vtbl->Close(stream), QOV_OK);
    EXPECT_EQ(stream->vtbl->Close(stream), QOV_E_STREAM_NOT_OPEN);
    EXPECT_EQ(stream->vtbl->Read(stream, &byte, 1, &written), QOV_E_STREAM_NOT_OPEN);
}

TEST_F(ChunkStreamTest, RequestsOnlyFromTheFirstMissingRecord)
{
    ASSERT_EQ(source->vtbl->SetChunks(source, list.id), QOV_OK);
    ASSERT_EQ(stream->vtbl->Open(stream, 0, 1), QOV_OK);
    // Record 2 now counts as not yet arrived.
    rec_test_mark_missing(rec_make_id(2, 2), 1);
    // Offset 90 falls within record 1 (0 to 99), so the missing record 2 doesn't matter.
    EXPECT_EQ(cache->vtbl->EnsureAvailable(cache, 90), 1) << "the first record alone";
    EXPECT_EQ(cache->vtbl->EnsureAvailable(cache, 150), 0);
    // Offset 150 needs record 2, so that record is requested.
    EXPECT_EQ(requests(), (std::vector<int> { 2 }));
    EXPECT_EQ(cache->vtbl->EnsureAvailable(cache, 150), 0) << "still missing";
    // The second call for the same missing record makes no new request.
    EXPECT_EQ(requests(), (std::vector<int> { 2 })) << "asked from record 2 on, requested already";
    rec_test_mark_missing(rec_make_id(2, 2), 0); // record 2 arrives
    EXPECT_EQ(cache->vtbl->EnsureAvailable(cache, 150), 1);
    // Asking for 0 bytes is always satisfied.
    EXPECT_EQ(cache->vtbl->EnsureAvailable(cache, 0), 1);

    // Service requests the read-ahead once per position, past what was requested.
    ASSERT_EQ(stream->vtbl->Close(stream), QOV_OK);
    // The store is rebuilt with two records of 60 bytes each, so record 1 covers offsets 0 to 59
    // and record 2 covers 60 to 119.
    rec_reset();
    ASSERT_EQ(rec_init(), 1);
    ASSERT_EQ(rec_open_file(nullptr, 2, kRecOpenWritable, nullptr, kKindAny, kRecRefuseEmpty), 0);
    for (int n = 1; n <= 2; n++) {
        ASSERT_EQ(rec_put(rec_make_id(2, n), -2, mem_alloc_copy(bytes.data(), 60), 60), 0);
        rec_release(rec_make_id(2, n), kReleaseOne);
    }
    rec_test_mark_missing(rec_make_id(2, 2), 1);
    ASSERT_EQ(stream->vtbl->Open(stream, 0, 1), QOV_OK);
    EXPECT_EQ(cache->vtbl->Service(cache), QOV_OK);
    // With no read-ahead set, Service requests nothing.
    EXPECT_TRUE(requests().empty()) << "no read-ahead set";
    ASSERT_EQ(source->vtbl->SetReadAhead(source, 50), QOV_OK);
    EXPECT_EQ(cache->vtbl->GetReadAhead(cache), 50);
    EXPECT_EQ(cache->vtbl->Service(cache), QOV_OK);
    // From position 0, a read-ahead of 50 stays inside record 1.
    EXPECT_EQ(requests(), (std::vector<int> { 1 }));
    EXPECT_EQ(cache->vtbl->Service(cache), QOV_OK);
    EXPECT_EQ(requests(), (std::vector<int> { 1 })) << "same position";
    // Position 100 lies in record 2, which is requested next.
    ASSERT_EQ(stream->vtbl->SetPosition(stream, 100), QOV_OK);
    EXPECT_EQ(cache->vtbl->Service(cache), QOV_OK);
    EXPECT_EQ(requests(), (std::vector<int> { 1, 2 }));
    ASSERT_EQ(stream->vtbl->SetPosition(stream, 70), QOV_OK);
    EXPECT_EQ(cache->vtbl->Service(cache), QOV_OK);
    // Position 70 plus 50 reaches only record 2, which was requested already.
    EXPECT_EQ(requests(), (std::vector<int> { 1, 2 })) << "both requested already";
    // A negative read-ahead is refused.
    EXPECT_EQ(source->vtbl->SetReadAhead(source, -1), QOV_E_POSITION);
}

} // namespace
