/*
 * Checks the LZSS codec from both ends: lzss_decode against hand-written hex streams and output
 * buffers of fixed capacity, and lzss_encode by packing data and decoding it back. The decoder
 * writes into a vector the caller has already sized, then reports how many bytes it wrote and
 * whether it ran out of room. decode_all wraps that call and fails the test on any overflow. Round
 * trips also bound the packed size, so an encoder whose match search finds nothing fails even when
 * its output decodes correctly.
 */
#include "test_util.h"
#include "typing/data/lzss.h"

#include <random>

namespace {

std::vector<uint8_t> decode_all(const std::vector<uint8_t>& packed, size_t capacity)
{
    // The buffer is sized before decoding because lzss_decode writes only into the room it is
    // given. It is then trimmed to the bytes actually written. An overflow fails the test here, so
    // callers pass a capacity above the expected length.
    std::vector<uint8_t> out(capacity);
    LzssDecoded decoded = lzss_decode(packed, out);
    EXPECT_FALSE(decoded.overflowed);
    out.resize(decoded.written);
    return out;
}

std::vector<uint8_t> bytes_of(const std::string& text) { return { text.begin(), text.end() }; }

struct StreamCase {
    const char* name;
    const char* packed;
    std::string expected;
};

TEST(Lzss, DecodesHandMadeStreams)
{
    // The hex streams follow the decoder's layout as the case names describe it: a flag byte
    // governs up to eight items, each a literal or a two-byte match. A stream may stop anywhere,
    // even inside a pair or right after a flag byte, and decoding keeps what it had. Capacity 64
    // is above every expected output.
    static const StreamCase kCases[] = {
        { "empty input", "", "" },
        { "eight literals from one flag byte", "ff 41 42 43 44 45 46 47 48", "ABCDEFGH" },
        { "ninth item takes a new flag byte", "ff 41 42 43 44 45 46 47 48 01 49", "ABCDEFGHI" },
        { "match into the blank-filled ring", "00 00 00", "   " },
        { "length-18 match overlapping the write position repeats it", "01 41 ee ff",
            std::string(19, 'A') },
        { "two-byte pattern repeated", "03 41 42 ee f3", "ABABABAB" },
        { "stream ends inside a pair", "01 41 ee", "A" },
        { "stream ends after a flag byte", "ff 41 42 43 44 45 46 47 48 ff", "ABCDEFGH" },
        { "flags promise more items than there are", "ff 41", "A" },
    };
    for (const StreamCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_all(from_hex(c.packed), 64), bytes_of(c.expected));
    }
}

TEST(Lzss, StopsWhenTheOutputIsFull)
{
    std::vector<uint8_t> out(5);
    // This is the stream of the overlapping length-18 case, which decodes to 19 bytes: one literal
    // plus 18 copies. With room for only 5, decoding stops at written 5 with overflowed set, and
    // those 5 bytes stay in the buffer.
    LzssDecoded decoded = lzss_decode(from_hex("01 41 ee ff"), out);
    EXPECT_TRUE(decoded.overflowed);
    EXPECT_EQ(decoded.written, 5u);
    EXPECT_EQ(out, bytes_of("AAAAA"));

    std::vector<uint8_t> exact(19);
    // A buffer of exactly 19 bytes is filled to its last byte without counting as an overflow.
    decoded = lzss_decode(from_hex("01 41 ee ff"), exact);
    EXPECT_FALSE(decoded.overflowed);
    EXPECT_EQ(decoded.written, 19u);
}

std::vector<uint8_t> random_bytes(size_t size, unsigned seed, int alphabet)
{
    // A fixed seed gives the same bytes on every run. Values run from 0 to alphabet - 1, so
    // alphabet 4 gives compressible data and 256 gives data with almost no matches.
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = uint8_t(random() % alphabet);
    return bytes;
}

struct RoundTripCase {
    const char* name;
    std::vector<uint8_t> data;
    size_t max_packed; // what a working match search must reach
};

TEST(Lzss, EncoderRoundTrips)
{
    std::vector<uint8_t> text;
    for (int i = 0; i < 300; ++i) {
        std::string line = "line " + std::to_string(i % 17) + " of the picture\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    // Worked bounds: one byte packs into a flag byte and a literal, 2 in all. For 20000 random
    // bytes, at most one flag byte is added per eight literals, so 20000 + 2500 = 22500.
    const RoundTripCase kCases[] = {
        { "empty", {}, 0 },
        { "one byte", { 0x42 }, 2 },
        { "blanks match the pre-filled ring at once", std::vector<uint8_t>(40, ' '), 8 },
        { "one run of 100000 bytes", std::vector<uint8_t>(100000, 0x07), 12000 },
        { "repeating text", text, text.size() / 4 },
        { "few symbols", random_bytes(20000, 1, 4), 15000 },
        { "random bytes grow by one flag byte in eight", random_bytes(20000, 2, 256), 22500 },
        { "longer than the ring", random_bytes(3000, 3, 256), 5000 },
    };
    for (const RoundTripCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packed = lzss_encode(c.data);
        EXPECT_LE(packed.size(), c.max_packed);
        // The capacity is 100 above the data size, so a decoder that emits extra bytes shows up as
        // a mismatch rather than an overflow.
        EXPECT_EQ(decode_all(packed, c.data.size() + 100), c.data);
    }
    // Data that repeats beyond the ring's reach: the copy 5000 bytes back cannot be a match.
    std::vector<uint8_t> far = random_bytes(5000, 4, 256);
    std::vector<uint8_t> twice = far;
    twice.insert(twice.end(), far.begin(), far.end());
    // Only the round trip is checked here, with no size bound, because the second copy cannot be
    // coded as one long match.
    EXPECT_EQ(decode_all(lzss_encode(twice), twice.size()), twice);
}

} // namespace
