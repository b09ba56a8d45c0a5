// The OLE container without OLE: each runtime operation's answer with and without an object,
// the in-place answers, and the OLE functions on icons that hold no OLE object.
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/plugins/ole/ole.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(Ole, OperationsAnswerWithoutOle)
{
    // The operations that never look into the object; a stand-in is enough to tell "an object".
    uint8_t stand_in[64] = {};
    char text[8];
    struct Row {
        const char* name;
        int (*call)(uint8_t* object, char* text);
        int with_object;
        bool text = false; // the text comes back empty
    } rows[] = {
        { "verb count", [](uint8_t* o, char*) { return ole_object_verb_count(o); }, 0 },
        { "verb name", [](uint8_t* o, char* t) { return ole_object_verb_name(o, 1, t, 8, 1); }, 0,
            true },
        { "do verb", [](uint8_t* o, char*) { return ole_object_do_verb_by_name(o, "Edit"); }, 1 },
        { "iconize", [](uint8_t* o, char*) { return ole_object_iconize(o, 1); }, 1 },
        { "auto update", [](uint8_t* o, char*) { return ole_object_set_auto_update(o, 0); }, 1 },
        { "set trigger", [](uint8_t* o, char*) { return ole_object_set_trigger(o, 2); }, 1 },
        { "trigger", [](uint8_t* o, char*) { return ole_object_trigger(o); }, 0 },
        { "set trigger verb",
            [](uint8_t* o, char*) { return ole_object_set_trigger_verb(o, "Edit"); }, 1 },
        { "trigger verb", [](uint8_t* o, char* t) { return ole_object_trigger_verb(o, t, 8); }, 0,
            true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (uint8_t* object : { static_cast<uint8_t*>(nullptr), stand_in }) {
            text[0] = 'x';
            EXPECT_EQ(row.call(object, text), object ? row.with_object : 0);
            if (row.text) {
                EXPECT_EQ(text[0], 0);
            }
        }
    }
    EXPECT_EQ(ole_object_update_now(nullptr), 0);
    // Setting the trigger changes nothing: the record saved is the one loaded.
    ole_object_set_trigger(stand_in, 2);
    EXPECT_EQ(ole_object_trigger(stand_in), 0);

    EXPECT_EQ(ole_available(), 0);
    EXPECT_EQ(ole_on_piece_open(), 1);
    EXPECT_EQ(ole_on_piece_close(), 1);
    EXPECT_EQ(ole_inplace_deactivate(), 1);
    EXPECT_EQ(ole_inplace_focus(), 0); // the caller gives the focus back to its own window
    EXPECT_EQ(ole_inplace_active(nullptr), 0);
    EXPECT_EQ(ole_forward_palette_changed(0x311, 0, 0), 0);
}

// The nine functions on icons that are not Display or Interaction icons holding an object.
TEST(Ole, FunctionsWithoutAnObjectAnswerNothing)
{
    ASSERT_TRUE(sysfn_build_table());
    ole_install(true);
    struct Row {
        int index;
        int argc;
        bool text;
    } rows[] = {
        { 159, 2, false }, // OLEDoVerb
        { 160, 1, false }, // OLEIconize, on by default
        { 160, 2, false }, // OLEIconize off
        { 161, 2, false }, // OLESetAutoUpdate
        { 162, 1, false }, // OLEUpdateNow
        { 163, 2, false }, // OLESetTrigger
        { 164, 1, false }, // OLEGetTrigger
        { 165, 2, false }, // OLESetTriggerVerb
        { 166, 1, true }, // OLEGetTriggerVerb
        { 167, 1, true }, // OLEGetObjectVerbs
        { 167, 0, true }, // OLEGetObjectVerbs of the current icon (none between calls)
    };
    for (int32_t icon : { 0, 0x10005, -1 }) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "function " << row.index << " icon " << icon);
            ScriptValue args[2], result;
            val_set_integer(icon, args[0]);
            val_set_integer(0, args[1]);
            val_set_integer(7, result);
            sysfn_desc(kSysFnFirstId + row.index).handler(row.argc, args, result);
            if (row.text) {
                EXPECT_TRUE(val_is_empty_string(result));
            } else {
                ASSERT_EQ(val_type(result), kValInteger);
                EXPECT_EQ(val_integer(result), 0);
            }
            val_free(result);
        }
    }
    ole_install(false);
    sysfn_reset();
}

// OLEIconize and OLESetAutoUpdate switch on unless given an integer 0.
TEST(Ole, OnArgumentIsOnUnlessAnIntegerZero)
{
    struct Row {
        const char* name;
        int argc;
        void (*set)(ScriptValue& v);
        int on;
    } rows[] = {
        { "absent", 1, [](ScriptValue& v) { val_set_integer(0, v); }, 1 },
        { "0", 2, [](ScriptValue& v) { val_set_integer(0, v); }, 0 },
        { "1", 2, [](ScriptValue& v) { val_set_integer(1, v); }, 1 },
        { "-1", 2, [](ScriptValue& v) { val_set_integer(-1, v); }, 1 },
        { "text 0", 2, [](ScriptValue& v) { ASSERT_TRUE(val_set_string(v, "0")); }, 1 },
        { "empty text", 2, [](ScriptValue& v) { ASSERT_TRUE(val_set_string(v, "")); }, 1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptValue args[2];
        val_init(args[0]);
        val_init(args[1]);
        val_set_integer(5, args[0]);
        row.set(args[1]);
        EXPECT_EQ(ole_on_argument(row.argc, args), row.on);
        val_free(args[1]);
    }
}

} // namespace
