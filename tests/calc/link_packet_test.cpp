// The link's packets: values packed to hand-checked bytes and unpacked to the same values, and
// received bytes that cannot be a packet refused before any value is read.
#include "runtime/base/symdict.h"
#include "runtime/calc/interp/link_packet.h"
#include "tests/calc/calc_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace calctest {
namespace {

// Fixture whose helpers build script values for packing; values from text and list12 are recorded
// in owned and freed at teardown, while symbol values are returned without being recorded.
class LinkPacketTest : public CalcTest {
protected:
    std::vector<ScriptValue> owned;
    // Kept values are freed before the base fixture's teardown, so they stay valid for every pack
    // and unpack the test compares against them.
    void TearDown() override
    {
        for (ScriptValue& v : owned)
            val_free(v);
        CalcTest::TearDown();
    }
    // Recording and returning the same value lets the builders register a value and hand it on in
    // one expression.
    ScriptValue keep(ScriptValue v)
    {
        owned.push_back(v);
        return v;
    }
    ScriptValue text(const char* s)
    {
        ScriptValue v;
        val_init(v);
        EXPECT_TRUE(val_set_string(v, s));
        return keep(v);
    }
    ScriptValue symbol(const char* name)
    {
        ScriptValue v;
        val_set_symbol(symdict_intern(name, 1), v);
        return v;
    }
    ScriptValue list12()
    {
        ScriptValue v, one, two;
        val_init(v);
        EXPECT_TRUE(list_new(kValLinearList, 0, v));
        val_set_integer(1, one);
        val_set_integer(2, two);
        EXPECT_EQ(list_append(v, one), 0);
        EXPECT_EQ(list_append(v, two), 0);
        return keep(v);
    }
    // Reads a four-byte little-endian field at a byte offset of the packet; the tests use it to
    // check the header and the value slots by position.
    static uint32_t u32(const std::vector<uint8_t>& p, size_t at)
    {
        return plat::load_u32le(p.data() + at);
    }
};

TEST_F(LinkPacketTest, ValuesTravelInlineOrInTheTextAreaAndComeBack)
{
    ScriptValue number;
    val_set_integer(-5, number);
    struct Case {
        const char* name;
        ScriptValue value;
        uint8_t type; // of the value sent
        uint8_t storage; // of strings
        const char* area; // its text in the area, null when inline
        std::string back; // describe() of the value received
    };
    // "1234567" is 7 characters plus its NUL, so 8 bytes, which fits inline; "12345678" needs 9,
    // so it goes to the text area and the packet grows from 40 to 49 bytes.
    const Case cases[] = {
        { "8 bytes with the NUL: inline", text("1234567"), kValString, kStoreInline, nullptr,
            "s:1234567" },
        { "9 bytes: the text area", text("12345678"), kValString, kLinkStoreText, "12345678",
            "s:12345678" },
        { "an integer", number, kValInteger, 0, nullptr, "i:-5" },
        { "a symbol by its name", symbol("blue"), kLinkTypeSymbol, kLinkStoreText, "blue",
            "y:#blue" },
        { "a list by its literal", list12(), kLinkTypeLiteral, kLinkStoreText, "[1, 2]",
            "l:[1, 2]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHeader header;
        // tokens[1] is left unset on purpose so the check at offset 16 shows an unset token packs
        // as zero.
        header.code = 31019;
        header.tokens[0] = 7;
        header.tokens[2] = 9;
        std::vector<uint8_t> packet;
        ASSERT_EQ(link_pack(header, &c.value, 1, packet), 0);
        // The area holds the text with its NUL, so a packet is 24 header bytes, one 16-byte slot
        // and that area.
        size_t area_size = c.area ? std::strlen(c.area) + 1 : 0;
        ASSERT_EQ(packet.size(), 40 + area_size);
        EXPECT_EQ(u32(packet, 0), 31019u);
        EXPECT_EQ(u32(packet, 4), packet.size());
        EXPECT_EQ(u32(packet, 8), 1u);
        EXPECT_EQ(u32(packet, 12), 7u);
        EXPECT_EQ(u32(packet, 16), 0u);
        EXPECT_EQ(u32(packet, 20), 9u);
        EXPECT_EQ(packet[25], c.type);
        // For an integer, byte 26 is already payload, so the storage byte is only checked for the
        // other types.
        if (c.type != kValInteger) { // an integer's payload starts there
            EXPECT_EQ(packet[26], c.storage);
        }
        // A text slot holds the area length at slot offset 4 (byte 28) and the area offset at slot
        // offset 8 (byte 32); the area starts right after the single slot, at 40.
        if (c.area) {
            EXPECT_EQ(u32(packet, 28), area_size);
            EXPECT_EQ(u32(packet, 32), 40u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet.data() + 40)), c.area);
        } else
            EXPECT_EQ(std::memcmp(packet.data() + 24, c.value.bytes, 16), 0);
        std::vector<ScriptValue> back;
        EXPECT_EQ(link_unpack(packet, 0, back), 0);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(describe(back[0]), c.back);
        for (ScriptValue& v : back)
            val_free(v);
    }
}

TEST_F(LinkPacketTest, ValuesThatCannotTravelSendNothing)
{
    ScriptValue values[2];
    val_set_integer(1, values[0]);
    val_set_reference(3, 0, 0, values[1]);
    std::vector<uint8_t> packet { 1, 2, 3 };
    // On failure link_pack must leave the output vector as it was, which the unchanged bytes 1, 2,
    // 3 prove.
    EXPECT_EQ(link_pack(LinkHeader {}, values, 2, packet), kLinkBadType);
    EXPECT_EQ(packet, (std::vector<uint8_t> { 1, 2, 3 }));
    // A list whose number no literal can say: it would not unpack at the other end.
    for (double number : { HUGE_VAL, std::nan("") }) {
        ScriptValue list, element;
        ASSERT_TRUE(list_new(kValLinearList, 0, list));
        keep(list);
        val_set_real(number, element);
        ASSERT_EQ(list_append(list, element), 0);
        EXPECT_EQ(link_pack(LinkHeader {}, &list, 1, packet), kLinkBadType) << number;
        EXPECT_EQ(packet, (std::vector<uint8_t> { 1, 2, 3 }));
    }
    // No values still takes one value's room.
    ASSERT_EQ(link_pack(LinkHeader {}, nullptr, 0, packet), 0);
    EXPECT_EQ(packet.size(), 40u);
}

TEST_F(LinkPacketTest, ReceivedBytesAreCheckedBeforeAnyValueIsRead)
{
    ScriptValue values[2] = { text("a long enough text"), list12() };
    std::vector<uint8_t> good;
    ASSERT_EQ(link_pack(LinkHeader {}, values, 2, good), 0);
    // Two 16-byte slots follow the 24-byte header, so the text area starts at 24 + 32 = 56; the
    // 18-character text ends with its NUL at 74 and the list literal starts at 75.
    const uint32_t first = 24; // the first value's place; the texts start at 56
    using Damage = std::function<void(std::vector<uint8_t>&)>;
    struct Case {
        const char* name;
        Damage damage;
    };
    const Case cases[] = {
        { "size is not the bytes'",
            [](auto& p) { plat::store_u32le(p.data() + 4, uint32_t(p.size() + 1)); } },
        { "shorter than a header",
            [](auto& p) {
                // Truncated below the 24-byte header, with the size field made to agree so only
                // the length check can catch it.
                p.resize(20);
                plat::store_u32le(p.data() + 4, 20);
            } },
        { "more values than fit",
            [](auto& p) { plat::store_u32le(p.data() + 8, uint32_t(p.size() / 16)); } },
        { "a text among the values",
            [&](auto& p) { plat::store_u32le(p.data() + first + 8, 30); } },
        { "a text past the end",
            [&](auto& p) { plat::store_u32le(p.data() + first + 4, uint32_t(p.size())); } },
        { "a text without its NUL", [&](auto& p) { p[56 + 18] = 'x'; } },
        { "a storage of this process", [&](auto& p) { p[first + 2] = kStoreAddress; } },
        { "a reference", [&](auto& p) { p[first + 1] = kValReference; } },
        { "an inline text too long",
            [&](auto& p) {
                // A zeroed slot claiming a 9-byte inline text, one more than the 8 an inline slot
                // holds.
                std::memset(p.data() + first, 0, 16);
                plat::store_u32le(p.data() + first + 4, 9);
            } },
        { "a literal that is no list",
            [&](auto& p) { std::memcpy(p.data() + 56 + 19, "3+4\0\0\0", 6); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packet = good;
        c.damage(packet);
        std::vector<ScriptValue> back;
        // Every damaged packet must be refused as kLinkFailed; whatever back holds is freed either
        // way.
        EXPECT_EQ(link_unpack(packet, 0, back), kLinkFailed);
        for (ScriptValue& v : back)
            val_free(v);
    }
    std::vector<ScriptValue> back;
    EXPECT_EQ(link_unpack(good, 0, back), 0);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(describe(back[0]), "s:a long enough text");
    EXPECT_EQ(describe(back[1]), "l:[1, 2]");
    for (ScriptValue& v : back)
        val_free(v);
}

} // namespace
} // namespace calctest
