// The outside-program messages as the presentation window's filter meets them: the range it
// takes, a refusal for another program, the sound stopped and code it never gave.
#include "platform/window/message.h"
#include "runtime/calc/abi/storvel_usercode.h"
#include "runtime/files/util.h"
#include "runtime/icons/ext/extapi.h"

#include <gtest/gtest.h>
#include <string>

namespace {

int s_stops = 0;
void count_stop() { ++s_stops; }

TEST(ExtApi, FilterTakesTheRangeFromThisProgramOnly)
{
    util_set_sound_stop(count_stop);
    s_stops = 0;
    plat::LResult result = 7;
    EXPECT_FALSE(extapi_filter_message({}, 0x5FFF, 0, 0, result));
    EXPECT_FALSE(extapi_filter_message({}, 0x600E, 0, 0, result));
    EXPECT_TRUE(extapi_filter_message({}, STORVEL_MSG_STOP_SOUND, 0, 0, result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(s_stops, 1);

    // Code handles are checked against those compilation gave: 20 for any other.
    StorvelEvalRecord record {};
    record.code = 12345;
    EXPECT_TRUE(extapi_filter_message(
        {}, STORVEL_MSG_EVAL, 0, reinterpret_cast<plat::LParam>(&record), result));
    EXPECT_EQ(result, 20);
    // A record's address means nothing in another program: refused without a look at it.
    uint32_t outer = plat::message_set_sender_process(4321);
    result = 7;
    EXPECT_TRUE(extapi_filter_message({}, STORVEL_MSG_STOP_SOUND, 0, 0, result));
    EXPECT_TRUE(extapi_filter_message({}, STORVEL_MSG_EVAL, 0, 1, result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(s_stops, 1);
    plat::message_set_sender_process(outer);
    util_set_sound_stop(nullptr);
}

// 0x6000 judges its record before any library is loaded; without a stage to add the object
// to, a library that loads is freed again (-2).
TEST(ExtApi, ObjectRecordsAreJudgedBeforeAnyLoad)
{
    const std::string fixture = std::string(STORVEL_TEST_USERCODE) + "/ucfixture.u32";
    const char data[1025] = {};
    struct Case {
        const char* name;
        const char* library;
        const char* entry;
        uint32_t data_length;
        plat::LResult result;
    };
    const Case cases[] = {
        { "data over 1024 bytes", "/nowhere/x.u32", "Draw", 1025, -3 },
        { "no library", nullptr, "Draw", 0, 0 },
        { "no entry", "/nowhere/x.u32", "", 0, -1 },
        { "a library that is missing", "/nowhere/x.u32", "Draw", 1024, -2 },
        { "no stage to add the object to", fixture.c_str(), "Add", 4, -2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StorvelObjectCreate record {};
        record.library = c.library;
        record.entry = c.entry;
        record.data = data;
        record.data_length = c.data_length;
        plat::LResult result = 7;
        EXPECT_TRUE(extapi_filter_message(
            {}, STORVEL_MSG_CREATE_OBJECT, 0, reinterpret_cast<plat::LParam>(&record), result));
        EXPECT_EQ(result, c.result);
    }
}

} // namespace
