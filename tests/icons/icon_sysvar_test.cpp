// The display objects' system variables: position, size, layer and the drawing plane of an
// icon's object, read and assigned through the variable store, for icons with and without one;
// the motion state of an object and the area of each kind of response.
#include "platform/kernel/clock.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/display_sysvar.h"
#include "runtime/display/draw/curve.h"
#include "runtime/display/objects/dobj_record.h"
#include "runtime/engine/vars/var.h"
#include "runtime/icons/icons.h"
#include "runtime/icons/motion/motion.h"
#include "tests/icons/icons_fixture.h"

#include <gtest/gtest.h>

namespace iconstest {
namespace {

constexpr const char* kPiece = R"(kind PCRS
icon map "Top" {
    icon display "Pic"
    icon display "Flat"
    icon calc "Code"
}
)";

class IconSysVarTest : public IconsTest {
protected:
    void SetUp() override
    {
        IconsTest::SetUp();
        sysvar_build_table();
        display_bind_system_variables();
        ASSERT_EQ(open_piece_file(kPiece), 0);
        // "Pic": 40 x 30 at 100,50 on layer 2; "Flat" on layer 0; both on the bottom plane.
        place("Pic", Rect { 100, 50, 140, 80 }, 2);
        place("Flat", Rect { 0, 0, 10, 10 }, 0);
    }
    void TearDown() override
    {
        IconsTest::TearDown();
        sysvar_reset_table();
    }
    void place(const char* title, const Rect& bounds, int32_t layer)
    {
        std::vector<uint8_t> record = disptest::make_record(kDobjHeaderSize + 8, 0, 0, bounds);
        record.resize(record.size() + kIconTailSize);
        ASSERT_NE(dobj_create_for_icon(record.data(), disptest::kRecordingKind, piece_icon(title),
                      0, kDobjPlaneBottom, layer),
            0u);
    }
    int32_t read(int index, const char* at)
    {
        ScriptValue out;
        val_init(out);
        (void)var_get(piece_icon("Code"), uint16_t(kSysVarFirstId + index), piece_icon(at), out);
        return val_integer(out);
    }
    // The value as the language converts it to a text.
    std::string text(int index, const char* at)
    {
        return sysvar_text(piece_icon("Code"), index, piece_icon(at));
    }
    void assign(int index, const char* at, int32_t value)
    {
        ScriptValue v;
        val_init(v);
        val_set_integer(value, v);
        (void)var_set(piece_icon("Code"), uint16_t(kSysVarFirstId + index), piece_icon(at), &v);
    }
    uint16_t plane(const char* title)
    {
        DlistRecord object = dobj_find_icon(piece_icon(title), 0);
        return object ? uint16_t(dobj_flags(object.get()) & kDobjPlaneBits) : 0;
    }
};

TEST_F(IconSysVarTest, ObjectsReportTheirPlaceAndIconsWithoutOneTheirEmptyValues)
{
    struct Row {
        int index;
        const char* at;
        int32_t expected;
    };
    const Row rows[] = {
        { kSvDisplayX, "Pic", 120 }, { kSvDisplayY, "Pic", 65 }, { kSvDisplayLeft, "Pic", 100 },
        { kSvDisplayTop, "Pic", 50 }, { kSvDisplayWidth, "Pic", 40 },
        { kSvDisplayHeight, "Pic", 30 }, { kSvLayer, "Pic", 2 }, { kSvDirectToScreen, "Pic", 0 },
        { kSvLayer, "Code", -1 }, // a calculation has no object
        { kSvDisplayX, "Code", 0 },
        { kSvLayer, nullptr, -1 }, // without "@": the icon whose code runs
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.index) + "@" + (row.at ? row.at : "-"));
        EXPECT_EQ(read(row.index, row.at), row.expected);
    }
}

// Onto the screen plane and back: to the middle plane above layer 0, else the bottom plane.
TEST_F(IconSysVarTest, DirectToScreenMovesTheObjectBetweenPlanes)
{
    assign(kSvDirectToScreen, "Pic", 1);
    EXPECT_EQ(plane("Pic"), kDobjPlaneScreen);
    EXPECT_EQ(read(kSvDirectToScreen, "Pic"), 1);
    EXPECT_EQ(read(kSvLayer, "Pic"), 2);
    assign(kSvDirectToScreen, "Pic", 0);
    EXPECT_EQ(plane("Pic"), kDobjPlaneMiddle);
    assign(kSvDirectToScreen, "Flat", 1);
    assign(kSvDirectToScreen, "Flat", 0);
    EXPECT_EQ(plane("Flat"), kDobjPlaneBottom);
    assign(kSvDirectToScreen, "Code", 1); // no object: nothing happens
    EXPECT_EQ(read(kSvDirectToScreen, "Code"), 0);
}

// The state variables of icons: an object dragged inside a rectangle reports the motion state
// it is in and its place across that rectangle mapped onto the range; icons of other kinds, or
// without an object, read the empty values.
TEST_F(IconSysVarTest, MotionAndMediaStateOfIconsAndTheEmptyValuesOfOtherKinds)
{
    icons_bind_calculations();
    {
        DlistRecord object = dobj_find_icon(piece_icon("Pic"), 0);
        ASSERT_TRUE(object);
        MotionState state;
        state.reached = kFixedOne / 2;
        state.x_start = 0;
        state.x_end = 10;
        state.y_start = 0;
        state.y_end = 1;
        motion_set_state(object.get(), state);
        TrackRecord track;
        track.mode = kTrackRectangle;
        track.area = Rect { 0, 0, 200, 100 };
        motion_track_set(object.get(), track);
    }
    struct Row {
        int index;
        const char* at;
        std::string expected;
    };
    const Row rows[] = {
        // "Pic": 40 x 30 at 100,50, its centre (120, 65).
        { kSvMoving, "Pic", "1" },
        { kSvDragging, "Pic", "1" },
        { kSvAnimating, "Pic", "0" },
        { kSvPathPosition, "Pic", "5" },
        { kSvPositionX, "Pic", "6" },
        { kSvPositionY, "Pic", "0.65" },
        { kSvMoving, "Code", "0" },
        { kSvPathPosition, "Code", "0" },
        { kSvPositionX, "Flat", "0" }, // never moved: no area
        { kSvMediaPosition, "Pic", "0" },
        { kSvMediaLength, "Code", "0" },
        { kSvMediaPlaying, "Code", "0" },
        { kSvMediaRate, "Code", "0" },
        { kSvSoundBytes, "Pic", "0" },
        { kSvTimeRemaining, "Code", "0" },
        { kSvDisplayText, "Code", "" },
        { kSvResponseTop, "Code", "0" },
        { kSvResponseWidth, "Pic", "0" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.index) + "@" + row.at);
        EXPECT_EQ(text(row.index, row.at), row.expected);
    }
}

// A run along a path with the range 0-100: the variables follow it while it runs, and once it
// stops the fraction it reached stays on the range.
TEST_F(IconSysVarTest, APathRunWithARangeRunningAndStopped)
{
    icons_bind_calculations();
    plat::clock_use_virtual(1000, 0);
    MotionPath path;
    ASSERT_TRUE(curve_insert_point(path, 1, 100, 65, 0));
    ASSERT_TRUE(curve_insert_point(path, 2, 500, 65, 0));
    curve_update_lengths(path);
    {
        DlistRecord object = dobj_find_icon(piece_icon("Pic"), 0);
        ASSERT_TRUE(object);
        MotionState state;
        state.moving_icon = piece_icon("Code");
        state.x_start = 0;
        state.x_end = 100;
        motion_set_state(object.get(), state);
        MotionRun run;
        run.duration = 2000;
        clock_stopwatch_control(run.stopwatch, kStopwatchStart);
        run.end = kFixedOne;
        run.path = motion_path_keep(path);
        motion_run_set(object.get(), &run);
    }
    plat::clock_advance(500);
    motion_step(0, 0);
    struct Row {
        int index;
        std::string running, stopped;
    };
    const Row rows[] = {
        { kSvMoving, "1", "0" },
        { kSvAnimating, "1", "0" },
        { kSvDragging, "0", "0" },
        { kSvPathPosition, "25", "25" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(text(row.index, "Pic"), row.running);
    }
    {
        DlistRecord object = dobj_find_icon(piece_icon("Pic"), 0);
        motion_stop(object.get());
    }
    plat::clock_advance(500);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(text(row.index, "Pic"), row.stopped);
    }
}

// Nodes: Pic 7, Hidden 8.
constexpr const char* kResponsesPiece = R"(kind PCRS
var ax 20
var ay 30
var aw 40
var ah 10
icon map "Top" {
    icon display "Pic"
    icon display "Hidden"
    icon interaction "Q" {
        icon calc "Spot" response hot-spot {
            area 10 10 50 30
        }
        icon calc "Target" response target {
            area 100 100 140 140
        }
        icon calc "Button" response button {
            area 200 50 260 80
        }
        icon calc "Expr" response hot-spot {
            area 10 10 50 30
            area-expr left "ax"
            area-expr top "ay"
            area-expr width "aw"
            area-expr height "ah"
            deps 1040 1 ax
        }
        icon calc "Object" response hot-object {
            prop 30 u16 8 0 7 0
        }
        icon calc "Text" response text
    }
}
)";

class ResponseAreaTest : public IconsTest {
protected:
    void SetUp() override
    {
        IconsTest::SetUp();
        sysvar_build_table();
        ASSERT_EQ(open_piece_file(kResponsesPiece), 0);
        icons_bind_calculations();
    }
    void TearDown() override
    {
        IconsTest::TearDown();
        sysvar_reset_table();
    }
    int32_t read(int index, const char* at)
    {
        ScriptValue out;
        val_init(out);
        (void)var_get(piece_icon("Q"), uint16_t(kSysVarFirstId + index), piece_icon(at), out);
        int32_t value = val_integer(out);
        val_free(out);
        return value;
    }
};

// Each kind's area as ResponseTop, ResponseLeft, ResponseWidth and ResponseHeight read it: the
// kept area, the one its expressions give, a hot object's first listed object on the stage,
// and nothing for a response without one.
TEST_F(ResponseAreaTest, EachKindReadsItsArea)
{
    std::vector<uint8_t> record
        = disptest::make_record(kDobjHeaderSize + 8, 0, 0, Rect { 300, 200, 340, 230 });
    record.resize(record.size() + kIconTailSize);
    ASSERT_NE(dobj_create_for_icon(record.data(), disptest::kRecordingKind, piece_icon("Pic"), 0,
                  kDobjPlaneBottom, 0),
        0u);
    struct Row {
        const char* response;
        int32_t top, left, width, height;
    };
    const Row rows[] = {
        { "Spot", 10, 10, 40, 20 }, { "Target", 100, 100, 40, 40 }, { "Button", 50, 200, 60, 30 },
        { "Expr", 30, 20, 40, 10 }, { "Object", 200, 300, 40, 30 }, // "Hidden" shows nothing
        { "Text", 0, 0, 0, 0 }, { "Pic", 0, 0, 0, 0 }, // not a response
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.response);
        EXPECT_EQ(read(kSvResponseTop, row.response), row.top);
        EXPECT_EQ(read(kSvResponseLeft, row.response), row.left);
        EXPECT_EQ(read(kSvResponseWidth, row.response), row.width);
        EXPECT_EQ(read(kSvResponseHeight, row.response), row.height);
    }
}

} // namespace
} // namespace iconstest
