/*
 * Tests record packing and unpacking: util_unpack and util_pack on plain byte buffers,
 * rec_decompress and rec_compress_for_write on a RecordDescriptor whose bytes sit in a MemHandle
 * block, and rec_default_scheme. The fixture helpers build zlib streams with zlib's own compress
 * and deflate and copy them into blocks, so the code under test only ever reads streams it did not
 * produce itself. Success is 0, and a refused or damaged record is 5000. The memory test forks a
 * child per case, so the peak resident size it reads comes from that one decompression alone.
 */
#include "rec_fixture.h"
#include "runtime/store/rec_zip.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace rectest;

namespace {

class RecZipTest : public RecTest {
protected:
    // One-shot zlib compress into a buffer sized by compressBound, then trimmed to the written
    // length; the result carries the zlib header and the 4-byte Adler-32 trailer.
    static std::vector<uint8_t> zlib_of(const std::vector<uint8_t>& bytes)
    {
        uLongf size = compressBound(uLong(bytes.size()));
        std::vector<uint8_t> out(size);
        EXPECT_EQ(compress(out.data(), &size, bytes.data(), uLong(bytes.size())), Z_OK);
        out.resize(size);
        return out;
    }
    // Each call makes a new block holding a copy of bytes; the test that asked for it frees it
    // with mem_free.
    static MemHandle block_of(const std::vector<uint8_t>& bytes)
    {
        return mem_alloc_copy(bytes.data(), bytes.size());
    }
};

// util_unpack succeeds only when the stream is whole and valid, uses method 1, and decodes to
// exactly the wanted length; it never writes past that length, even when it fails.
TEST_F(RecZipTest, UnpackingWantsExactlyTheRecord)
{
    std::vector<uint8_t> record(1212, 0);
    record[0] = 1;
    std::vector<uint8_t> stream = zlib_of(record);
    // Five bytes off the end removes the 4-byte Adler-32 trailer and at least one byte of deflate
    // data.
    std::vector<uint8_t> truncated(stream.begin(), stream.end() - 5);
    std::vector<uint8_t> bad_check = stream;
    // Flipping one bit of the trailer damages only the check value; the deflate data still
    // decodes.
    bad_check.back() ^= 1;
    struct Case {
        const char* name;
        int method;
        // A reference, so the table points at the vectors above without copying them; they outlive
        // the loop.
        const std::vector<uint8_t>& source;
        size_t wanted;
        int result;
    };
    const std::vector<uint8_t> garbage = from_hex("00112233445566778899");
    // Length 1213 asks for one byte more than the stream holds, and 1211 gives one byte less room
    // than it needs; both fail, as do a different method and bytes that are not a zlib stream.
    const Case cases[] = {
        { "exact", 1, stream, 1212, 0 },
        { "stream ends before the record is full", 1, stream, 1213, 5000 },
        { "stream wants more room", 1, stream, 1211, 5000 },
        { "truncated stream", 1, truncated, 1212, 5000 },
        { "damaged check value", 1, bad_check, 1212, 5000 },
        { "not a stream", 1, garbage, 1212, 5000 },
        { "another method", 2, stream, 1212, 5000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sixteen guard bytes of 0xEE follow the room given, so a write past c.wanted shows up at
        // out[c.wanted].
        std::vector<uint8_t> out(c.wanted + 16, 0xEE);
        EXPECT_EQ(util_unpack(c.method, c.source.data(), c.source.size(), out.data(), c.wanted),
            c.result);
        EXPECT_EQ(out[c.wanted], 0xEE); // nothing past the room given
        if (c.result == 0) {
            EXPECT_TRUE(std::equal(record.begin(), record.end(), out.begin()));
        }
    }
}

// Packing with method 0 yields a stream that method 1 unpacks. size holds the room on entry and
// the written length on return; a room too small gives a nonzero result.
TEST_F(RecZipTest, PackingReportsAFullDestination)
{
    std::vector<uint8_t> record(4000, 'a');
    std::vector<uint8_t> out(4000);
    size_t size = out.size();
    ASSERT_EQ(util_pack(0, record.data(), record.size(), out.data(), &size), 0);
    // 4000 equal bytes shrink to a few dozen, so 100 is a loose bound.
    EXPECT_LT(size, 100u);
    std::vector<uint8_t> back(4000);
    EXPECT_EQ(util_unpack(1, out.data(), size, back.data(), back.size()), 0);
    EXPECT_EQ(back, record);
    size = 5;
    EXPECT_NE(util_pack(0, record.data(), record.size(), out.data(), &size), 0);
}

TEST_F(RecZipTest, DecompressingChecksTheSizeBeforeAllocating)
{
    std::vector<uint8_t> record(300, 7);
    std::vector<uint8_t> stream = zlib_of(record);
    RecordDescriptor d;
    d.type = 20;
    d.scheme = kSchemeZlib;
    // stored_size is the packed length, and unpacked_size the length the record claims.
    d.stored_size = uint32_t(stream.size());
    d.unpacked_size = 300;
    d.data = block_of(stream);
    MemHandle out;
    ASSERT_EQ(rec_decompress(d, &out), 0);
    EXPECT_EQ(block_hex(out, 300), to_hex(record));
    mem_free(out);
    // A claim no stream of this size can meet is refused before a block is sought.
    d.unpacked_size = uint32_t(stream.size() * kDeflateMaxRatio + 1);
    // Refused as damaged, and out stays empty, so the caller has nothing to free.
    EXPECT_EQ(rec_decompress(d, &out), 5000);
    EXPECT_FALSE(out);
    d.scheme = kSchemeRaw; // the stored bytes are the record
    // For the raw scheme, the call returns 0 and leaves out empty rather than copying the stored
    // bytes.
    EXPECT_EQ(rec_decompress(d, &out), 0);
    EXPECT_FALSE(out);
    mem_free(d.data);
}

// A zlib stream of mebibytes MiB of zeros, without its check value: one MiB packed after a
// full flush stands on its own and is repeated.
std::vector<uint8_t> zeros_stream(size_t mebibytes)
{
    // One MiB of zeros at best compression packs to far less than the 64 KiB out buffer, so each
    // deflate call finishes in one pass.
    std::vector<uint8_t> zeros(1 << 20, 0);
    std::vector<uint8_t> out(1 << 16);
    z_stream stream {};
    EXPECT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
    // Feeds the whole MiB and returns only what deflate wrote, which is out minus the room still
    // unused.
    auto pack = [&](int flush) {
        stream.next_in = zeros.data();
        stream.avail_in = uInt(zeros.size());
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        EXPECT_EQ(deflate(&stream, flush), Z_OK);
        return std::vector<uint8_t>(out.begin(), out.end() - stream.avail_out);
    };
    std::vector<uint8_t> bytes = pack(Z_FULL_FLUSH); // the header and the first MiB
    std::vector<uint8_t> chunk = pack(Z_FULL_FLUSH);
    deflateEnd(&stream);
    // Appends the chunk mebibytes - 1 more times, for mebibytes MiB in all. Z_FINISH is never
    // called, so the stream has no final block.
    for (size_t i = 1; i < mebibytes; i++)
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return bytes;
}

// A record of a few MB claiming 2 GiB is refused as damaged without a block of its claim
// being filled: the claim is held against the memory budget, and a large one is measured
// against its stream in bounded steps that stop past the claim. Peak memory is measured in a
// child of its own.
TEST_F(RecZipTest, AClaimOfGigabytesIsCheckedInBoundedMemory)
{
    // 2 GiB is 2048 MiB. The cases give 2049 and 2047 MiB, one either side of the claim.
    constexpr uint32_t kClaim = 1u << 31;
    // ru_maxrss is in kilobytes on Linux, so this is 64 MiB.
    constexpr long kMemoryLimitKb = 64 * 1024;
    struct Case {
        const char* name;
        size_t mebibytes; // in the stream
        int64_t budget; // added to the memory budget for the case
    };
    const Case cases[] = {
        { "the stream gives more than the claim", 2049, 0 },
        { "the stream ends before the claim", 2047, 0 },
        { "a claim past the memory budget", 2049, 64 << 20 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stream = zeros_stream(c.mebibytes);
        // The claim must pass the quick ratio test, so the refusal has to come from the budget or
        // the bounded measurement.
        ASSERT_TRUE(rec_unpacked_size_plausible(stream.size(), kClaim)) << stream.size();
        RecordDescriptor d;
        d.type = 20;
        d.scheme = kSchemeZlib;
        d.stored_size = uint32_t(stream.size());
        d.unpacked_size = kClaim;
        d.data = block_of(stream);
        // Flushed before fork, so output still buffered is not written again by the child.
        std::fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            if (c.budget)
                mem_budget_add(c.budget - mem_budget());
            struct rusage before { };
            // The peak before the call is subtracted, so memory the child inherited does not
            // count.
            getrusage(RUSAGE_SELF, &before);
            MemHandle out;
            int result = rec_decompress(d, &out);
            struct rusage after { };
            getrusage(RUSAGE_SELF, &after);
            long grown = after.ru_maxrss - before.ru_maxrss;
            // Exit code 1 means the record was not refused, 2 means too much memory, and 0 means
            // it passed. _exit skips gtest's shutdown and atexit handlers in the child.
            if (result != 5000 || out)
                _exit(1);
            _exit(grown < kMemoryLimitKb ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 1) << "not refused as damaged";
        EXPECT_NE(WEXITSTATUS(status), 2) << "64 MB or more used";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        mem_free(d.data);
    }
}

// Below the claim that is measured first, and above it, a true stream still unpacks.
TEST_F(RecZipTest, LargeRecordsThatTellTheTruthUnpack)
{
    // 1 MiB and 3 MiB records sit on either side of the claim size that the code first measures
    // against its stream.
    for (size_t mebibytes : { 1u, 3u }) {
        SCOPED_TRACE(mebibytes);
        std::vector<uint8_t> record(mebibytes << 20, 0);
        // One nonzero byte, so an all-zero output does not pass as the record.
        record[12345] = 9;
        std::vector<uint8_t> stream = zlib_of(record);
        RecordDescriptor d;
        d.type = 20;
        d.scheme = kSchemeZlib;
        d.stored_size = uint32_t(stream.size());
        d.unpacked_size = uint32_t(record.size());
        d.data = block_of(stream);
        MemHandle out;
        ASSERT_EQ(rec_decompress(d, &out), 0);
        const uint8_t* bytes = static_cast<const uint8_t*>(mem_address(out));
        EXPECT_TRUE(std::equal(record.begin(), record.end(), bytes));
        mem_free(out);
        d.unpacked_size++; // one byte more than the stream gives
        EXPECT_EQ(rec_decompress(d, &out), 5000);
        mem_free(d.data);
    }
}

TEST_F(RecZipTest, PreparingRecordsForWriting)
{
    std::vector<uint8_t> repetitive(600, 0);
    std::vector<uint8_t> noise(600);
    uint32_t seed = 12345;
    // A linear congruential sequence gives 600 bytes that zlib cannot shrink, which drives the raw
    // case.
    for (uint8_t& b : noise)
        b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    struct Case {
        const char* name;
        int type;
        uint16_t scheme;
        const std::vector<uint8_t>& bytes;
        uint16_t stored_scheme;
    };
    const std::vector<uint8_t> empty;
    const Case cases[] = {
        { "packed when smaller", 20, kSchemeZlib, repetitive, kSchemeZlib },
        { "raw when zlib cannot make it smaller", 20, kSchemeZlib, noise, kSchemeRaw },
        { "raw when raw is asked", 20, kSchemeRaw, repetitive, kSchemeRaw },
        { "a type without converter is always raw", 45, kSchemeZlib, repetitive, kSchemeRaw },
        { "untyped records are raw", -1, kSchemeZlib, repetitive, kSchemeRaw },
        { "an empty record is raw", 20, kSchemeZlib, empty, kSchemeRaw },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordDescriptor d;
        d.type = int16_t(c.type);
        d.scheme = c.scheme;
        d.unpacked_size = uint32_t(c.bytes.size());
        d.data = block_of(c.bytes);
        // Kept to tell whether rec_compress_for_write replaced the block.
        MemHandle original = d.data;
        ASSERT_EQ(rec_compress_for_write(d), 0);
        EXPECT_EQ(d.scheme, c.stored_scheme);
        // Only when packed does d.data become a new, smaller block that decompresses back to the
        // input. Otherwise the handle and the sizes are left as they were.
        if (c.stored_scheme == kSchemeZlib) {
            EXPECT_NE(d.data, original);
            EXPECT_LT(d.stored_size, d.unpacked_size);
            MemHandle back;
            ASSERT_EQ(rec_decompress(d, &back), 0);
            EXPECT_EQ(block_hex(back, c.bytes.size()), to_hex(c.bytes));
            mem_free(back);
            mem_free(d.data);
        } else {
            EXPECT_EQ(d.data, original);
            EXPECT_EQ(d.stored_size, d.unpacked_size);
        }
        // In the raw case original and d.data are the same handle, so it is freed once.
        mem_free(original);
    }
}

TEST_F(RecZipTest, ARecordOfTheOtherOrderIsConvertedBeforePacking)
{
    RecordDescriptor d;
    // The stored bytes are in the other order. Writing converts them to native order even though
    // the scheme is raw: each group of four bytes is reversed, so 00000001 becomes 01000000.
    d.type = 2;
    d.scheme = kSchemeRaw;
    d.byte_order = kOrderOther;
    d.unpacked_size = 8;
    d.data = block_of(from_hex("00000001 00000002"));
    ASSERT_EQ(rec_compress_for_write(d), 0);
    EXPECT_EQ(d.byte_order, kOrderNative);
    EXPECT_EQ(block_hex(d.data, 8), "0100000002000000");
    mem_free(d.data);
}

TEST_F(RecZipTest, DefaultSchemes)
{
    static const struct {
        RecordId id;
        int type;
        uint16_t scheme;
    } kCases[] = {
        { rec_make_id(1, 95), 37, kSchemeRaw }, // property groups are rewritten in place often
        { rec_make_id(25, 95), 37, kSchemeZlib },
        { rec_make_id(1, 5), -1, kSchemeRaw },
        { rec_make_id(1, 94), 36, kSchemeZlib },
        { rec_make_id(23, 2), -2, kSchemeZlib },
    };
    // Type 37 appears with two ids and gets a different scheme for each, so the default depends on
    // the id as well as the type.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(rec_default_scheme(c.id, c.type), c.scheme);
    }
}

} // namespace
