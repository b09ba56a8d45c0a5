// A memory stream over a record of a records file written by the piece maker: read-only, and
// deleted from the file's store when asked before the stream goes.
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "tests/pluginhost/pluginhost_fixture.h"
#include "tests/runtime/rec_store_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace qov_builtin;

// Uses the record-store fixture's file helpers; the pluginhost session is opened inside the test.
class RecordStreamTest : public rectest::RecStoreTest { };

TEST_F(RecordStreamTest, APieceRecordReadsAndIsDeletedOnRelease)
{
    make_file("records.dat", rectest::kRecordsDescription);
    ASSERT_EQ(open(1, disk("records.dat"), kRecOpenWritable, kKindRecords), 0);
    QovSession* session = nullptr;
    pluginhost::open_builtin_session(&session);
    ASSERT_FALSE(HasFatalFailure());
    // Record 1 is read and kept; record 4 is read and then deleted when the stream goes.
    for (int number : { 1, 4 }) {
        SCOPED_TRACE(number);
        const RecordId id = rec_make_id(1, uint32_t(number));
        void* out = nullptr;
        ASSERT_EQ(qov_create_instance(session, &kClassMemoryStream, &kIMemoryStream, &out), QOV_OK);
        auto* buffer = static_cast<IQovMemoryStream*>(out);
        ASSERT_EQ(buffer->vtbl->QueryInterface(buffer, &kIStream, &out), QOV_OK);
        auto* stream = static_cast<IQovStream*>(out);
        RecordRef ref;
        rec_ref_init(ref, id, -1);
        ASSERT_EQ(buffer->vtbl->SetRecord(buffer, &ref), QOV_OK);
        // Opening with mode 1 is refused with an access error, while mode 0 opens for reading.
        EXPECT_EQ(stream->vtbl->Open(stream, 1, 0), QOV_E_ACCESS);
        ASSERT_EQ(stream->vtbl->Open(stream, 0, 0), QOV_OK);
        char text[16] = {};
        int32_t got = 0;
        // Asking for 16 bytes reads the whole shorter record and reports end of file, while got
        // holds the count actually read.
        EXPECT_EQ(stream->vtbl->Read(stream, text, 16, &got), QOV_E_END_OF_FILE);
        EXPECT_EQ(std::string(text, size_t(got)), number == 1 ? "first" : "fourth");
        bool remove = number == 4;
        // The deletion is only requested here; it happens when the stream and buffer are released
        // below.
        if (remove)
            buffer->vtbl->DeleteRecordOnRelease(buffer);
        stream->vtbl->Release(stream);
        buffer->vtbl->Release(buffer);
        // A deleted record has unpacked size 0. A kept one still has the size just read.
        EXPECT_EQ(rec_size(id, kSizeUnpacked), remove ? 0u : uint32_t(got));
    }
    qov_session_close(session);
    EXPECT_EQ(qov_builtin_live_objects(), 0);
}

} // namespace
