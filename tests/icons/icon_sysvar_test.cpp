// The display objects' system variables: position, size, layer and the drawing plane of an
// icon's object, read and assigned through the variable store, for icons with and without one.
#include "runtime/calc/sysvar.h"
#include "runtime/calc/value.h"
#include "runtime/display/display_sysvar.h"
#include "runtime/display/dobj_record.h"
#include "runtime/engine/var.h"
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

} // namespace
} // namespace iconstest
