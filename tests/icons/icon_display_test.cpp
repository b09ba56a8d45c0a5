// Display icons over a piece the piece maker writes, shown on a headless stage: where and on
// which layer and plane the picture object lands, what showing an icon again does, the erase
// of previous contents, the errors of damaged pictures, and the object's own messages.
#include "platform/backend/backend.h"
#include "platform/backend/script.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/clock.h"
#include "platform/window/winpos.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/display_sysvar.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/fonts/font.h"
#include "runtime/display/fonts/font_names.h"
#include "runtime/display/fonts/text_style.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/group.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/display/screen/screen_window.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/navigate/find.h"
#include "runtime/engine/navigate/nav_state.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/engine/vars/var.h"
#include "runtime/icons/display/icon_display.h"
#include "runtime/icons/display/icon_display_object.h"
#include "runtime/icons/display/icon_display_position.h"
#include "runtime/icons/icons.h"
#include "runtime/plugins/media/media_member.h"
#include "runtime/plugins/ole/ole.h"
#include "runtime/ui/text/nav_windows.h"
#include "runtime/ui/text/text_obj.h"
#include "tests/display/pig_fixture.h"
#include "tests/display/stage_window.h"
#include "tests/engine/engine_fixture.h"
#include "tests/icons/icons_fixture.h"

namespace {

using namespace enginetest;

constexpr uint32_t kRed = 0x0000FF; // COLORREF
constexpr uint32_t kBlue = 0xFF0000;

// Pictures: a red square whose authored bounds are (10, 20)-(50, 60); a blue one at
// (100, 20)-(140, 60); one whose rectangle fills only the top-left of its bounds; a media
// element too short for its data; an image whose bits lie in a record that does not exist;
// the red square with a text that cannot be unpacked (105) or with a real one (108); a media
// element naming a file by property 1701 (107).
constexpr const char* kPictures = R"(kind PCRS
record 100 52 raw
    pic header 10 20 50 60
    pic fill-color 255 0 0
    pic line-off
    pic rect 10 20 50 60
end
record 101 52 raw
    pic header 100 20 140 60
    pic fill-color 0 0 255
    pic line-off
    pic rect 100 20 140 60
end
record 102 52 raw
    pic header 0 0 100 100
    pic fill-color 0 0 255
    pic rect 0 0 10 10
end
record 103 52 raw
    pic header 0 0 40 40
    pic raw "\x9a\0\x14\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
end
record 104 52 raw
    pic header 0 0 40 40
    pic image-record 99 0 0 9 5 0 0 9 5 -1 0
end
record 105 52 raw
    pic header 10 20 50 60
    pic fill-color 255 0 0
    pic line-off
    pic rect 10 20 50 60
    pic text 60 20 80 40 "\x01\x02\x03"
end
record 106 52 raw
    pic header 0 0 40 40
    pic raw "\x9a\0\x2e\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
end
record 109 52 raw
    pic header 0 0 120 40
    pic text 0 0 120 40 {
        run 1 "MMMMMMMMMMMM"
    }
    pic fill-color 0 0 255
    pic line-off
    pic rect 0 0 60 40
end
record 110 52 raw
    pic header 0 0 120 40
    pic fill-color 0 0 255
    pic line-off
    pic rect 0 0 60 40
    pic text 0 0 120 40 {
        run 1 "MMMMMMMMMMMM"
    }
end
record 107 52 raw
    pic header 0 0 40 40
    pic media 100 80 140 110 path 1701
end
record 108 52 raw
    pic header 10 20 50 60
    pic fill-color 255 0 0
    pic line-off
    pic rect 10 20 50 60
    pic text 60 20 100 40 {
        run 1 "Hi"
    }
end
)";

std::string piece(const std::string& icons)
{
    return std::string(kPictures) + "icon map \"Top\" {\n" + icons + "}\n";
}

class IconDisplayTest : public EngineTest {
protected:
    plat::WindowHandle window;

    void SetUp() override
    {
        EngineTest::SetUp();
        plat::clock_use_virtual(1000, 0);
        window = disptest::open_fresh_stage("IconStage", 200, 150);
        ASSERT_TRUE(window);
        icons_install();
    }
    void TearDown() override
    {
        // The shown objects go while the icon modules that made them still stand.
        dobj_erase_all();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        icon_display_reset();
        EngineTest::TearDown();
        disptest::close_fresh_stage(window);
    }

    uint32_t pixel(int32_t x, int32_t y)
    {
        screen_flush();
        plat::DcHandle dc = plat::get_dc(window);
        uint32_t value = plat::get_pixel(dc, x, y) & 0xFFFFFF;
        plat::release_dc(window, dc);
        return value;
    }
    // Pixels in the rectangle that are neither the background nor the colour: a text's ink.
    int ink_in(const Rect& rect, uint32_t background, uint32_t colour)
    {
        screen_flush();
        plat::DcHandle dc = plat::get_dc(window);
        int count = 0;
        for (int32_t y = rect.top; y < rect.bottom; y++)
            for (int32_t x = rect.left; x < rect.right; x++) {
                uint32_t value = plat::get_pixel(dc, x, y) & 0xFFFFFF;
                count += value != background && value != colour ? 1 : 0;
            }
        plat::release_dc(window, dc);
        return count;
    }
    // Records 120 (an OLE object with 64 bytes of storage, so with an item) and 121 (the same
    // object without storage, so without), both at 20 10 120 60 showing a 2 x 2 picture: blue,
    // yellow on top, red below; then kPictures.
    std::string ole_records()
    {
        pigtest::write_bmp(
            host("quarters.bmp"), 2, 2, 24, {}, [](int32_t x, int32_t y) -> uint32_t {
                return y == 1 ? 0xFF0000 : x == 0 ? 0x0000FF : 0xFFFF00;
            });
        std::ofstream(host("doc.bin"), std::ios::binary) << std::string(64, 'S');
        std::string ole
            = "    pic ole 20 10 120 60 trigger 2 verb 1 picture \"" + host("quarters.bmp") + "\"";
        return std::string(kPictures) + "record 120 52 raw\n    pic header 0 0 60 30\n" + ole
            + " storage \"" + host("doc.bin") + "\"\nend\nrecord 121 52 raw\n"
            + "    pic header 0 0 130 70\n" + ole + "\nend\n";
    }
    static Rect bounds_of(IconId icon)
    {
        Rect bounds {};
        dobj_icon_rect(icon, 0, bounds);
        return bounds;
    }
    static uint32_t id_of(IconId icon)
    {
        DlistRecord object = dobj_find_icon(icon, 0);
        return object ? dobj_id(object.get()) : 0;
    }
    // Reads the object's record while the stage is locked.
    template <typename F> static void with_object(IconId icon, F f)
    {
        DlistRecord object = dobj_find_icon(icon, 0);
        ASSERT_TRUE(object);
        f(object.get());
    }
    static void answer_boxes(const char* script)
    {
        std::vector<plat::ScriptCommand> commands;
        std::string error;
        ASSERT_TRUE(plat::script_parse(script, commands, error)) << error;
        plat::script_start(commands);
        while (plat::script_has_next() && plat::script_run_next(error)) { }
    }
};

// The kernel enters the Display icon: its picture shows at its authored place, numbered,
// erasable, on the bottom plane; the background around it is untouched.
TEST_F(IconDisplayTest, EnteredDisplayIconShowsItsPictureWhereItWasAuthored)
{
    ASSERT_EQ(open_piece_file(piece(R"(    icon display "Red" {
        attr 0x4040002 100
    }
)")),
        0);
    walk();
    uint32_t background = pixel(190, 140);
    IconId red = piece_icon("Red");
    EXPECT_EQ(pixel(30, 40), kRed);
    EXPECT_EQ(pixel(9, 40), background);
    EXPECT_EQ(pixel(51, 40), background);
    EXPECT_TRUE(plat::equal_rect(bounds_of(red), Rect { 10, 20, 50, 60 }));
    with_object(red, [&](uint8_t* object) {
        EXPECT_GT(dobj_icon_sequence(object), 0);
        EXPECT_EQ(dobj_icon_erase_allowed(object), 1);
        EXPECT_EQ(icon_picture_shown_by(object), red);
        EXPECT_EQ(dobj_flags(object) & kDobjPlaneBits, kDobjPlaneBottom);
    });
}

// Layers are kept in 16 bits; a layer above 0 is the middle plane, direct to screen the screen
// plane whatever the layer; prevent automatic erase clears the erase permission.
TEST_F(IconDisplayTest, LayerAndOptionsChooseTheLayerPlaneAndErasePermission)
{
    ASSERT_EQ(open_piece_file(piece(R"(    icon display "Far" {
        attr 0x4040002 100
        code 1044 "40000"
    }
    icon display "Deep" {
        attr 0x4040002 100
        code 1044 "-40000"
    }
    icon display "Flat" {
        attr 0x4040002 100
    }
    icon display "One" {
        attr 0x4040002 100
        code 1044 "1"
    }
    icon display "Direct" {
        attr 0x4040002 100
        attr 10 1
    }
    icon display "Kept" {
        attr 0x4040002 100
        attr 9 1
    }
)")),
        0);
    static const struct {
        const char* icon;
        int32_t layer;
        uint16_t plane;
        int32_t erase_allowed;
    } rows[] = {
        { "Far", 32767, kDobjPlaneMiddle, 1 },
        { "Deep", -32768, kDobjPlaneBottom, 1 },
        { "Flat", 0, kDobjPlaneBottom, 1 },
        { "One", 1, kDobjPlaneMiddle, 1 },
        { "Direct", 0, kDobjPlaneScreen, 1 },
        { "Kept", 0, kDobjPlaneBottom, 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.icon);
        IconId icon = piece_icon(row.icon);
        EXPECT_GT(icon_display(icon, 6), 0);
        with_object(icon, [&](uint8_t* object) {
            EXPECT_EQ(dobj_icon_layer(object), row.layer);
            EXPECT_EQ(dobj_flags(object) & kDobjPlaneBits, row.plane);
            EXPECT_EQ(dobj_icon_erase_allowed(object), row.erase_allowed);
        });
    }
}

// The layer override stands for one display only.
TEST_F(IconDisplayTest, LayerOverrideLastsForOneDisplay)
{
    ASSERT_EQ(open_piece_file(piece(R"(    icon display "Red" {
        attr 0x4040002 100
        code 1044 "2"
    }
)")),
        0);
    IconId red = piece_icon("Red");
    icon_layer_override(red, 9);
    icon_display(red, 6);
    with_object(red, [](uint8_t* object) { EXPECT_EQ(dobj_icon_layer(object), 9); });
    IconId left = 0;
    int32_t layer = 0;
    icon_layer_override_get(left, layer);
    EXPECT_EQ(left, 0u);
    icon_display(red, 6); // flag 4: back to the layer property
    with_object(red, [](uint8_t* object) { EXPECT_EQ(dobj_icon_layer(object), 2); });
}

// Where each position rule puts the picture (authored centre (30, 40), 40 x 40).
TEST_F(IconDisplayTest, PositionRulesPlaceThePicture)
{
    ASSERT_EQ(open_piece_file(piece(R"(    icon display "Values" {
        attr 0x4040002 100
        code 1025 "100"
        code 1026 "80"
    }
    icon display "Unmoved" {
        attr 0x4040002 100
    }
    icon display "Point" {
        attr 0x4040002 100
        attr 5 1
        prop 5 u16 60 70
    }
    icon display "Short point" {
        attr 0x4040002 100
        attr 5 1
        prop 5 u16 60 70 0
    }
    icon display "Path" {
        attr 0x4040002 100
        attr 5 2
        code 1025 "1"
    }
    icon display "Line" {
        attr 0x4040002 100
        attr 5 3
        prop 16 u16 0 0 100 50
        code 1025 "5"
        code 1027 "0"
        code 1029 "10"
    }
    icon display "Equal ends" {
        attr 0x4040002 100
        attr 5 3
        prop 16 u16 0 0 100 50
        code 1025 "3"
        code 1027 "7"
        code 1029 "7"
    }
    icon display "Past the end" {
        attr 0x4040002 100
        attr 5 3
        prop 16 u16 0 0 100 50
        code 1025 "20"
        code 1029 "10"
    }
    icon display "Area" {
        attr 0x4040002 100
        attr 5 4
        prop 16 u16 0 0 100 50
        code 1025 "1"
        code 1029 "4"
        code 1026 "3"
        code 1030 "4"
    }
    icon display "No area" {
        attr 0x4040002 100
        attr 5 4
        code 1025 "1"
        code 1029 "4"
    }
)")),
        0);
    static const struct {
        const char* icon;
        Point centre;
    } rows[] = {
        { "Values", { 100, 80 } },
        { "Unmoved", { 30, 40 } },
        { "Point", { 80, 90 } }, // the stored point is the top-left
        { "Short point", { 30, 40 } }, // a point is exactly 4 bytes
        { "Path", { 30, 40 } }, // no path loads
        { "Line", { 50, 25 } },
        { "Equal ends", { 100, 50 } },
        { "Past the end", { 100, 50 } },
        { "Area", { 25, 38 } },
        { "No area", { 30, 40 } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.icon);
        IconId icon = piece_icon(row.icon);
        icon_display(icon, 6);
        Point centre = rect_center(bounds_of(icon));
        EXPECT_EQ(centre.x, row.centre.x);
        EXPECT_EQ(centre.y, row.centre.y);
    }
}

TEST(DisplayPosition, InterpolationDoesNotOverflowAndFractionsStayInRange)
{
    static const struct {
        const char* name;
        int32_t a, b, fraction, expected;
    } points[] = {
        { "half way", 0, 100, 0x8000, 50 },
        { "backwards", 100, 0, 0x8000, 50 },
        { "rounds half up", 0, 75, 0x8000, 38 },
        { "whole range of 32 bits", -2000000000, 2000000000, 0x10000, 2000000000 },
        { "middle of it", -2000000000, 2000000000, 0x8000, 0 },
        { "backwards across it", 2000000000, -2000000000, 0x10000, -2000000000 },
    };
    for (const auto& row : points) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(icon_display_interpolate(row.a, row.b, row.fraction), row.expected);
    }
    static const struct {
        const char* name;
        double value, start, end;
        int32_t expected;
    } fractions[] = {
        { "inside", 5, 0, 10, 0x8000 },
        { "equal ends", 3, 7, 7, 0x10000 },
        { "past the end", 20, 0, 10, 0x10000 },
        { "before the start", -5, 0, 10, 0 },
        { "reversed range", 2.5, 10, 0, 0xC000 },
        { "huge", 1e300, 0, 1, 0x10000 },
    };
    for (const auto& row : fractions) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(icon_display_fraction(row.value, row.start, row.end), row.expected);
    }
}

// Shown again without a transition: the one object stays, returns to its place and takes its
// layer; with a transition it is erased and made again.
TEST_F(IconDisplayTest, ShownAgainKeepsItsObjectUnlessATransitionRebuildsIt)
{
    ASSERT_EQ(open_piece_file(piece(R"(    icon display "Plain" {
        attr 0x4040002 100
    }
    icon display "Fading" {
        attr 0x4040002 101
        attr 0x4020001 5
    }
)")),
        0);
    IconId plain = piece_icon("Plain");
    IconId fading = piece_icon("Fading");
    int16_t first = icon_display(plain, 6);
    uint32_t plain_id = id_of(plain);
    with_object(plain, [](uint8_t* object) { icon_display_move(Point { 150, 100 }, object); });
    EXPECT_EQ(pixel(150, 100), kRed);
    icon_layer_override(plain, 3);
    int16_t second = icon_display(plain, 6);
    EXPECT_EQ(id_of(plain), plain_id);
    EXPECT_NE(second, first);
    EXPECT_TRUE(plat::equal_rect(bounds_of(plain), Rect { 10, 20, 50, 60 }));
    EXPECT_EQ(pixel(30, 40), kRed);
    EXPECT_NE(pixel(150, 100), kRed);
    with_object(plain, [&](uint8_t* object) {
        EXPECT_EQ(dobj_icon_layer(object), 3);
        EXPECT_EQ(
            dobj_flags(object) & kDobjPlaneBits, kDobjPlaneMiddle); // the override sets the plane
        EXPECT_EQ(dobj_icon_sequence(object), second);
    });

    icon_display(fading, 6);
    uint32_t fading_id = id_of(fading);
    icon_display(fading, 6);
    EXPECT_NE(id_of(fading), fading_id);
    EXPECT_EQ(pixel(120, 40), kBlue);
    fading_id = id_of(fading);
    icon_display(fading, 4); // without flag 2 the transition does not rebuild it
    EXPECT_EQ(id_of(fading), fading_id);
}

// DisplayIcon refreshes a shown object where it is, and shows one that is not.
TEST_F(IconDisplayTest, DisplayNowLeavesAShownObjectInPlace)
{
    ASSERT_EQ(open_piece_file(piece(R"(    icon display "Red" {
        attr 0x4040002 100
    }
)")),
        0);
    IconId red = piece_icon("Red");
    icon_display_now(red);
    EXPECT_EQ(pixel(30, 40), kRed);
    with_object(red, [](uint8_t* object) { icon_display_move(Point { 150, 100 }, object); });
    icon_display_now(red);
    EXPECT_EQ(pixel(150, 100), kRed);
    EXPECT_NE(pixel(30, 40), kRed);
}

// An icon that erases previous contents clears its layer even when it has nothing to show.
TEST_F(IconDisplayTest, EmptyDisplayIconStillClearsItsLayer)
{
    ASSERT_EQ(open_piece_file(piece(R"(    icon display "Red" {
        attr 0x4040002 100
    }
    icon display "Blue" {
        attr 0x4040002 101
        code 1044 "5"
    }
    icon display "Blank" {
        attr 0x2030001 1
    }
)")),
        0);
    walk();
    uint32_t background = pixel(190, 140);
    EXPECT_FALSE(dobj_icon_exists(piece_icon("Red"), 0));
    EXPECT_EQ(pixel(30, 40), background);
    // Erasing previous contents takes the layer and those below it; a higher one stays.
    EXPECT_TRUE(dobj_icon_exists(piece_icon("Blue"), 0));
    EXPECT_EQ(pixel(120, 40), kBlue);
    EXPECT_FALSE(dobj_icon_exists(piece_icon("Blank"), 0));
}

// Icons under node 2 of their file (a library's top icon) are not numbered.
TEST_F(IconDisplayTest, IconsUnderNodeTwoGetSequenceZero)
{
    ASSERT_EQ(open_piece_file(piece(R"(    icon map node 2 {
        icon display "Inside" {
            attr 0x4040002 100
        }
    }
    icon display "Outside" {
        attr 0x4040002 101
    }
)")),
        0);
    EXPECT_EQ(icon_display(piece_icon("Inside"), 6), 0);
    EXPECT_TRUE(dobj_icon_exists(piece_icon("Inside"), 0));
    EXPECT_GT(icon_display(piece_icon("Outside"), 6), 0);
}

// A display that shows nothing still ends a synchronised wait for it.
TEST_F(IconDisplayTest, NothingShownStillReachesTheSyncClock)
{
    ASSERT_EQ(open_piece_file(piece(R"(    icon display "Blank"
)")),
        0);
    IconId blank = piece_icon("Blank");
    exec_sync_set(1, blank);
    EXPECT_EQ(icon_display(blank, 6), 0);
    uint8_t bytes[kSessionBlockSize];
    exec_get_session_info(bytes);
    EXPECT_EQ(session_decode(bytes).sync_icon, 0u);
}

// A media element too short for its data stops the build: message 45, no object. A picture
// that fails while drawing gives message 56, once.
TEST_F(IconDisplayTest, DamagedPicturesAreReportedAndShowNothing)
{
    ASSERT_EQ(open_piece_file(piece(R"(    icon display "Short media" {
        attr 0x4040002 103
    }
    icon display "Lost bits" {
        attr 0x4040002 104
    }
    icon display "Lost again" {
        attr 0x4040002 104
    }
)")),
        0);
    answer_boxes("answer Continue\n");
    EXPECT_EQ(icon_display(piece_icon("Short media"), 6), 0);
    EXPECT_FALSE(dobj_icon_exists(piece_icon("Short media"), 0));
    EXPECT_TRUE(exec_error_shown());
    plat::script_reset();

    exec_clear_error_flags();
    answer_boxes("answer Continue\n");
    EXPECT_GT(icon_display(piece_icon("Lost bits"), 6), 0);
    EXPECT_GT(icon_display(piece_icon("Lost again"), 6), 0);
    screen_flush();
    EXPECT_FALSE(plat::script_has_next()); // one box for both
    EXPECT_FALSE(exec_error_shown()); // saving goes on
}

// The object is hit on its picture, not on the empty rest of its bounds; the cover option
// answers message 32 while the object lies where its picture is.
TEST_F(IconDisplayTest, HitsFollowThePictureAndCoverAnswersThePlaneQuestion)
{
    ASSERT_EQ(open_piece_file(piece(R"(    icon display "Corner" {
        attr 0x4040002 102
        attr 0x2030308 1
    }
    icon display "Red" {
        attr 0x4040002 100
        code 1044 "-1"
    }
)")),
        0);
    IconId corner = piece_icon("Corner");
    IconId red = piece_icon("Red");
    icon_display(corner, 6);
    icon_display(red, 6);
    static const struct {
        const char* name;
        Point at;
        IconId expected;
    } rows[] = {
        { "on the corner square", { 5, 5 }, corner },
        { "two pixels off it", { 11, 11 }, corner },
        { "empty part over red", { 30, 40 }, red },
        { "nothing", { 150, 120 }, 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        IconObjectRef ref;
        dobj_icon_at_point(row.at.x, row.at.y, ref);
        EXPECT_EQ(ref.icon, row.expected);
    }
    with_object(
        corner, [](uint8_t* object) { EXPECT_EQ(dobj_send(object, kMsgWantsUpdate, nullptr), 1); });
    with_object(
        red, [](uint8_t* object) { EXPECT_EQ(dobj_send(object, kMsgWantsUpdate, nullptr), 0); });
    with_object(corner, [](uint8_t* object) { icon_display_move(Point { 100, 100 }, object); });
    IconObjectRef moved;
    dobj_icon_at_point(55, 55, moved);
    EXPECT_EQ(moved.icon, corner); // its square went with it
}

// Message 40 inverts the picture's shapes where the object shows them, not its bounds; a
// picture on a layer above the bottom plane keeps its images in the bitmap cache.
TEST_F(IconDisplayTest, HighlightInvertsThePictureNotItsBounds)
{
    ASSERT_EQ(open_piece_file(piece(R"(    icon display "Corner" {
        attr 0x4040002 102
        code 1044 "1"
    }
)")),
        0);
    IconId corner = piece_icon("Corner");
    icon_display(corner, 6);
    icon_display_move(Point { 80, 80 }, dobj_find_icon(corner, 0).get());
    uint32_t square = pixel(35, 35), empty = pixel(120, 120);
    EXPECT_EQ(square, kBlue);
    plat::DcHandle dc = plat::get_dc(window);
    with_object(corner, [&](uint8_t* object) {
        DisplayMsgArg arg;
        arg.dc = dc;
        EXPECT_EQ(dobj_send(object, kMsgHighlight, &arg), 0);
    });
    uint32_t inverted = plat::get_pixel(dc, 35, 35) & 0xFFFFFF;
    uint32_t corner_of_bounds = plat::get_pixel(dc, 120, 120) & 0xFFFFFF;
    uint32_t old_place = plat::get_pixel(dc, 5, 5) & 0xFFFFFF;
    plat::release_dc(window, dc);
    EXPECT_EQ(inverted, ~kBlue & 0xFFFFFF);
    EXPECT_EQ(corner_of_bounds, empty);
    EXPECT_NE(old_place, ~kBlue & 0xFFFFFF);
}

// Text members are drawn in their turn within the picture: a rectangle after the text hides
// it, a text after the rectangle shows over it; on either plane, moved or not.
TEST_F(IconDisplayTest, TextMembersDrawInTheirTurnWithinThePicture)
{
    ASSERT_EQ(open_piece_file(piece(R"(    icon display "Rectangle last" {
        attr 0x4040002 109
    }
    icon display "Text last" {
        attr 0x4040002 110
        code 1044 "1"
    }
)")),
        0);
    IconId rect_last = piece_icon("Rectangle last"), text_last = piece_icon("Text last");
    int slot = int(node_icon_slot(rect_last));
    iconstest::use_plain_style(slot);
    uint32_t background = 0;
    // The text's ink: neither the background nor the blue rectangle.
    auto ink_in
        = [&](const Rect& rect) { return IconDisplayTest::ink_in(rect, background, kBlue); };
    EXPECT_GT(icon_display(rect_last, 6), 0);
    background = pixel(190, 140);
    EXPECT_EQ(pixel(30, 20), kBlue);
    EXPECT_EQ(ink_in(Rect { 0, 0, 60, 40 }), 0);
    EXPECT_GT(ink_in(Rect { 60, 0, 120, 40 }), 0);
    // Moved, each element is still clipped where the picture lands.
    with_object(rect_last, [](uint8_t* object) { icon_display_move(Point { 60, 100 }, object); });
    Rect moved = bounds_of(rect_last);
    EXPECT_EQ(ink_in(Rect { moved.left, moved.top, moved.left + 60, moved.top + 40 }), 0);
    EXPECT_GT(ink_in(Rect { moved.left + 60, moved.top, moved.left + 120, moved.top + 40 }), 0);

    EXPECT_GT(icon_display(text_last, 6), 0);
    EXPECT_GT(ink_in(Rect { 0, 0, 60, 40 }), 0);
    text_styles_unload(slot);
}

// The members: a text element becomes a text object from its data after the 14-byte head,
// whose bounds join the object's and which moves with the picture; one that cannot be unpacked
// makes none and the picture still shows. A media element whose file is missing keeps its
// place as a member whose bounds join the object's; one without a media object stops the build:
// message 45 removes the object.
TEST_F(IconDisplayTest, MembersJoinThePictureAndAMakersErrorRemovesIt)
{
    ASSERT_EQ(open_piece_file(piece(R"(    icon display "With text" {
        attr 0x4040002 108
    }
    icon display "Unreadable text" {
        attr 0x4040002 105
    }
    icon display "Media" {
        attr 0x4040002 107
        code 1701 "\"missing.png\""
    }
    icon display "Failing media" {
        attr 0x4040002 106
    }
)")),
        0);
    IconId text = piece_icon("With text");
    int slot = int(node_icon_slot(text));
    iconstest::use_plain_style(slot);
    media_member_install(true);
    // The bounds of the object's text members.
    auto texts_of = [](IconId icon) {
        std::vector<Rect> out;
        with_object(icon, [&](uint8_t* object) {
            DisplayList members = group_members(object);
            DlistLock lock(members);
            for (uint8_t* member = dlist_first(members); member; member = dlist_next(member))
                if (dobj_kind(member) == kTextObjKind)
                    out.push_back(dobj_rect(member, kDobjBounds));
        });
        return out;
    };
    uint32_t background = 0;
    // The text's ink: neither the background nor the red square.
    auto ink_in = [&](const Rect& rect) { return IconDisplayTest::ink_in(rect, background, kRed); };

    EXPECT_GT(icon_display(text, 6), 0);
    background = pixel(190, 140);
    std::vector<Rect> members = texts_of(text);
    ASSERT_EQ(members.size(), 1u);
    const Rect& member = members[0];
    EXPECT_EQ(member.left, 60);
    EXPECT_EQ(member.top, 20);
    Rect joined { 10, 20, std::max(50, member.right), std::max(60, member.bottom) };
    EXPECT_TRUE(plat::equal_rect(bounds_of(text), joined));
    EXPECT_EQ(pixel(30, 40), kRed);
    EXPECT_GT(ink_in(member), 0);
    // A changed property reaches the members and leaves the picture's bounds in place.
    ScriptValue value;
    icon_display_property_changed(text, 1600, &value, 0);
    EXPECT_TRUE(plat::equal_rect(bounds_of(text), joined));
    // Moved, the text goes with the picture.
    with_object(text, [](uint8_t* object) { icon_display_move(Point { 100, 100 }, object); });
    Point by { 100 - (joined.left + joined.right) / 2, 100 - (joined.top + joined.bottom) / 2 };
    Rect moved = joined;
    plat::offset_rect(moved, by.x, by.y);
    EXPECT_TRUE(plat::equal_rect(bounds_of(text), moved));
    Rect moved_member = member;
    plat::offset_rect(moved_member, by.x, by.y);
    EXPECT_GT(ink_in(moved_member), 0);
    EXPECT_EQ(ink_in(member), 0);

    IconId unreadable = piece_icon("Unreadable text");
    EXPECT_GT(icon_display(unreadable, 6), 0);
    EXPECT_TRUE(texts_of(unreadable).empty());
    EXPECT_TRUE(plat::equal_rect(bounds_of(unreadable), Rect { 10, 20, 50, 60 }));
    EXPECT_EQ(pixel(30, 40), kRed);

    IconId media = piece_icon("Media");
    std::vector<std::string> read;
    EXPECT_EQ(icon_display_texts(media, read), 1);
    EXPECT_GT(icon_display(media, 6), 0);
    std::vector<Rect> placeholders;
    with_object(media, [&](uint8_t* object) {
        DisplayList members = group_members(object);
        DlistLock lock(members);
        for (uint8_t* member = dlist_first(members); member; member = dlist_next(member))
            if (dobj_kind(member) == kMediaMemberKind && member[kMediaMemberStatus] == 1)
                placeholders.push_back(dobj_rect(member, kDobjBounds));
    });
    ASSERT_EQ(placeholders.size(), 1u);
    EXPECT_TRUE(plat::equal_rect(placeholders[0], Rect { 100, 80, 140, 110 }));
    EXPECT_TRUE(plat::equal_rect(bounds_of(media), Rect { 0, 0, 140, 110 }));

    answer_boxes("answer Continue\n");
    EXPECT_EQ(icon_display(piece_icon("Failing media"), 6), 0);
    EXPECT_FALSE(dobj_icon_exists(piece_icon("Failing media"), 0));
    EXPECT_TRUE(exec_error_shown());
    // The members go while their kind's handler still stands.
    dobj_erase_all();
    dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
    media_member_install(false);
    text_styles_unload(slot);
}

// A new object tells the triggers that wait for an icon's display (event 5); showing it again
// in place does not.
int s_watched = 0;

TEST_F(IconDisplayTest, NewObjectSignalsTheDisplayEvent)
{
    ASSERT_EQ(open_piece_file(piece(R"(    icon display "Red" {
        attr 0x4040002 100
    }
    icon calc "Watcher" {
        code 1600 "1"
        deps 1600 5 0
    }
)")),
        0);
    s_watched = 0;
    trig_set_handler(kTrigMotionProps, [](IconId, uint16_t, ScriptValue* value, int32_t) {
        s_watched++;
        val_set_integer(s_watched + 1, *value); // never equal to the next evaluation's 1
    });
    ASSERT_EQ(trig_register(kTrigMotionProps, piece_icon("Watcher"), 1600, 0, 0), 1);
    IconId red = piece_icon("Red");
    icon_display(red, 6);
    EXPECT_EQ(s_watched, 1);
    icon_display(red, 6);
    EXPECT_EQ(s_watched, 1);
    trig_set_handler(kTrigMotionProps, nullptr);
}

// Erasing an object a Motion icon moved last ends a synchronised wait for that motion; one the
// icon itself showed last does not.
TEST_F(IconDisplayTest, ErasingAMovedObjectEndsTheWaitForItsMotion)
{
    ASSERT_EQ(open_piece_file(piece(R"(    icon display "Red" {
        attr 0x4040002 100
    }
    icon display "Blue" {
        attr 0x4040002 101
    }
    icon motion "Slide"
)")),
        0);
    IconId red = piece_icon("Red");
    IconId blue = piece_icon("Blue");
    IconId slide = piece_icon("Slide");
    icon_display(red, 6);
    icon_display(blue, 6);
    with_object(red, [&](uint8_t* object) { icon_picture_set_shown_by(object, slide); });
    exec_sync_set(2, slide);
    auto sync_icon = [] {
        uint8_t bytes[kSessionBlockSize];
        exec_get_session_info(bytes);
        return session_decode(bytes).sync_icon;
    };
    dobj_erase_icon(blue, 0);
    EXPECT_EQ(sync_icon(), slide);
    dobj_erase_icon(red, 0);
    EXPECT_EQ(sync_icon(), 0u);
}

// With the piece's variables, which position and layer expressions read.
class IconDisplayVarsTest : public IconDisplayTest {
protected:
    void SetUp() override
    {
        IconDisplayTest::SetUp();
        ASSERT_EQ(symdict_create(), 0);
        ASSERT_TRUE(list_tables_init());
        ASSERT_TRUE(sysfn_build_table());
        var_bind_functions();
    }
    void TearDown() override
    {
        IconDisplayTest::TearDown();
        sysfn_reset();
        list_tables_free();
        symdict_release();
    }
    // Lets the kernel's wait run out, then walks on to the next one.
    static void pass_wait()
    {
        for (int ms = 0; exec_context().state == kStateWaiting && ms < 10000; ++ms) {
            plat::clock_advance(1);
            sched_tick(0xFFFF);
        }
        walk();
    }
};

// DisplayIcon shows an icon now; DisplayIconNoErase also keeps an object it makes new from
// automatic erasing, but leaves one already shown as it was. Other kinds show nothing.
TEST_F(IconDisplayVarsTest, DisplayIconFunctionsShowAndKeepNewObjects)
{
    icons_bind_calculations();
    ASSERT_EQ(open_piece_file(piece(R"(    icon display "Red" {
        attr 0x4040002 100
    }
    icon display "Blue" {
        attr 0x4040002 101
    }
    icon calc "Code"
)")),
        0);
    enum : int { kDisplayIcon = 110, kNoErase = 127 };
    struct Row {
        const char* name;
        int index;
        const char* icon;
        int32_t erasable; // -1: no object
    };
    const Row kRows[] = {
        { "shown", kDisplayIcon, "Red", 1 },
        { "shown, kept from erasing", kNoErase, "Blue", 0 },
        { "already shown: left as it was", kNoErase, "Red", 1 },
        { "a Calc icon shows nothing", kNoErase, "Code", -1 },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        IconId icon = piece_icon(row.icon);
        ScriptValue arg, result;
        val_set_integer(int32_t(icon), arg);
        val_init(result);
        (void)sysfn_invoke(piece_icon("Code"), kSysFnFirstId + row.index, 1, &arg, result);
        val_free(result);
        DlistRecord object = dobj_find_icon(icon, 0);
        EXPECT_EQ(object ? dobj_icon_erase_allowed(object.get()) : -1, row.erasable);
    }
    EXPECT_EQ(pixel(30, 40), kRed);
    EXPECT_EQ(pixel(120, 40), kBlue);
}

// A picture whose place and layer are expressions follows their variables: Calc icons move it
// and bring it in front of another picture, and the next refresh shows it there.
TEST_F(IconDisplayVarsTest, PlaceAndLayerFollowTheirVariables)
{
    ASSERT_EQ(open_piece_file(std::string(kPictures) + R"(var X 30
var Y 40
var L 0
icon map "Top" {
    icon display "Blue" {
        attr 0x4040002 101
        layer 1
    }
    icon display "Follower" {
        attr 0x4040002 100
        positioning 0
        position x "X"
        position y "Y"
        layer "L"
        deps 1025 1 X
        deps 1026 1 Y
        deps 1044 1 L
    }
    icon wait "First look" {
        wait time 1
    }
    icon calc "Move" {
        calc "X := 120\r\nY := 45"
    }
    icon wait "Second look" {
        wait time 1
    }
    icon calc "Raise" {
        calc "L := 2"
    }
    icon wait "Third look" {
        wait time 1
    }
}
)"),
        0);
    walk();
    uint32_t background = pixel(190, 140);
    IconId follower = piece_icon("Follower");
    EXPECT_EQ(pixel(30, 40), kRed);
    pass_wait();
    EXPECT_EQ(where(), "Second look 2");
    EXPECT_TRUE(plat::equal_rect(bounds_of(follower), Rect { 100, 25, 140, 65 }));
    EXPECT_EQ(pixel(30, 40), background);
    EXPECT_EQ(pixel(120, 40), kBlue); // still behind the square on layer 1
    EXPECT_EQ(pixel(120, 62), kRed);
    pass_wait();
    EXPECT_EQ(where(), "Third look 2");
    EXPECT_EQ(pixel(120, 40), kRed);
    // Erased, the picture no longer follows: its triggers went with it.
    dobj_erase_icon(follower, 0);
    EXPECT_EQ(pixel(120, 62), background);
    EXPECT_EQ(trig_info().live, 0);
}

// A text registers the triggers of its embedded runs' ids, and only ids that can be property
// tags: a damaged run id beyond them names no property (a run of 67036 is not property 1500), and
// a range reaching the largest word is not walked.
TEST_F(IconDisplayVarsTest, EmbeddedRunIdsBeyondThePropertyTagsRegisterNothing)
{
    const std::string piece = std::string(kPictures) + R"(var X 1
record 120 52 raw
    pic header 0 0 100 100
    pic text 0 0 100 20 {
        run 1 "Value n"
        mark 4 6 7 1600
        mark 5 0 1 67036
    }
    pic text 0 40 100 60 {
        run 1 "Other"
        mark 5 0 1 4294967295
    }
end
icon map "Top" {
    icon display "Shown" {
        attr 0x4040002 120
        code 1600 "X"
        deps 1600 1 X
        deps 1500 1 X
    }
    icon wait "Look" {
        wait time 1
    }
}
)";
    ASSERT_EQ(open_piece_file(piece), 0);
    walk();
    ASSERT_EQ(where(), "Look 2");
    EXPECT_EQ(trig_info().live, 1);
    trig_unregister_property(piece_icon("Shown"), 1600);
    EXPECT_EQ(trig_info().live, 0); // it was 1600's
}

// A picture placed by the window's place and size follows the window: a move and a new size
// reach its position at the next kernel step.
TEST_F(IconDisplayVarsTest, PlaceFollowsTheWindowsMovesAndSizes)
{
    sysvar_build_table();
    display_bind_system_variables();
    disptest::answer_as_presentation(window, true);
    ASSERT_EQ(open_piece_file(std::string(kPictures) + R"(icon map "Top" {
    icon display "Follower" {
        attr 0x4040002 100
        positioning 0
        position x "WindowLeft + 30"
        position y "WindowWidth - 160"
        deps 1025 1 8209
        deps 1026 1 8235
    }
    icon wait "Look" {
        wait time 1
    }
}
)"),
        0);
    walk();
    IconId follower = piece_icon("Follower");
    EXPECT_TRUE(plat::equal_rect(bounds_of(follower), Rect { 10, 20, 50, 60 }));
    struct Step {
        const char* name;
        Rect window;
        Rect expected;
    };
    const Step steps[] = {
        { "moved", Rect { 50, 0, 250, 150 }, Rect { 60, 20, 100, 60 } },
        { "sized", Rect { 50, 0, 230, 150 }, Rect { 60, 0, 100, 40 } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        plat::move_window(window, step.window.left, step.window.top,
            step.window.right - step.window.left, step.window.bottom - step.window.top, false);
        walk(); // the next kernel step
        Rect bounds = bounds_of(follower);
        EXPECT_TRUE(plat::equal_rect(bounds, step.expected))
            << bounds.left << "," << bounds.top << "," << bounds.right << "," << bounds.bottom;
    }
    disptest::answer_as_presentation(window, false);
    sysvar_reset_table();
}
} // namespace

namespace {

// The page search reads the pictures' texts in member order; an icon without content has none.
TEST_F(IconDisplayTest, PageSearchReadsThePicturesTexts)
{
    const std::string texts
        = std::string(kPictures).substr(0, std::string(kPictures).find("record 100"))
        + R"(record 107 52 raw
    pic header 0 0 100 100
    pic text 0 0 100 40 {
        run 1 "Leeks grow"
    }
    pic rect 0 50 10 60
    pic text 0 60 100 100 {
        run 1 "Bananas and kiwis"
    }
    pic text 0 0 100 20 {
        run 1 "Also n"
        mark 4 5 6 1600
    }
end
record 108 52 raw
    pic header 0 0 100 100
    pic text 0 0 100 20 {
        run 1 "[ab] <v>!"
        mark 4 1 3 0
        mark 4 6 7 1601
    }
end
icon map "Top" {
    icon display "Fruit" {
        attr 0x4040002 107
        code 1600 "\"pears\""
    }
    icon display "Blank"
    icon display "Emptied" {
        attr 0x4040002 108
        code 1601 "\"\""
    }
}
)";
    ASSERT_EQ(open_piece_file(texts), 0);
    int slot = int(node_icon_slot(piece_icon("Fruit")));
    iconstest::use_plain_style(slot);
    std::vector<std::string> read;
    ASSERT_EQ(icon_display_texts(piece_icon("Fruit"), read), 1);
    // An embedded value reads as the learner sees it.
    EXPECT_EQ(read, (std::vector<std::string> { "Leeks grow", "Bananas and kiwis", "Also pears" }));
    read.clear();
    EXPECT_EQ(icon_display_texts(piece_icon("Blank"), read), 1);
    EXPECT_TRUE(read.empty());
    // DisplayText joins them by carriage returns, embedded values shown; without content, empty.
    sysvar_build_table();
    icon_display_bind_system_variables();
    auto display_text
        = [](IconId icon) { return iconstest::sysvar_text(icon, kSvDisplayText, icon); };
    EXPECT_EQ(display_text(piece_icon("Fruit")), "Leeks grow\rBananas and kiwis\rAlso pears");
    EXPECT_EQ(display_text(piece_icon("Blank")), "");
    // A run without code is emptied, and so is one whose value is empty: nothing of either is read.
    EXPECT_EQ(display_text(piece_icon("Emptied")), "[] <>!");
    read.clear();
    ASSERT_EQ(icon_display_texts(piece_icon("Emptied"), read), 1);
    EXPECT_EQ(read, (std::vector<std::string> { "[] <>!" }));
    sysvar_reset_table();

    FindParams params;
    params.text = "kiwis";
    params.details = true;
    ASSERT_EQ(find_run(params), 1);
    FoundPage entry;
    ASSERT_EQ(nav_found_get(1, entry), 1);
    EXPECT_EQ(entry.icon, piece_icon("Fruit"));
    EXPECT_EQ(entry.object, 1);
    EXPECT_EQ(entry.start, 12);
    EXPECT_EQ(find_texts_containing(1, 1, 50), "Bananas and kiwis\r");
    params.text = "pears";
    ASSERT_EQ(find_run(params), 1);
    ASSERT_EQ(nav_found_get(1, entry), 1);
    EXPECT_EQ(entry.object, 2);
    EXPECT_EQ(entry.start, 5);
    text_styles_unload(slot);
}

// Once a search ends with the piece's option 0x2080410 set, found words in shown texts are marked
// in the piece's colour (property 60); the next navigation takes the marks away.
TEST_F(IconDisplayTest, FoundWordsAreHighlightedUntilTheNextNavigation)
{
    const std::string piece
        = std::string(kPictures).substr(0, std::string(kPictures).find("record 100"))
        + R"(record 107 52 raw
    pic header 0 0 100 100
    pic text 0 0 100 40 {
        run 1 "Bananas and kiwis"
    }
end
icon map "Top" {
    attr 0x2080410 1
    prop 60 u32 0x123456
    icon display "Fruit" {
        attr 0x4040002 107
    }
}
)";
    ASSERT_EQ(open_piece_file(piece), 0);
    IconId fruit = piece_icon("Fruit");
    int slot = int(node_icon_slot(fruit));
    iconstest::use_plain_style(slot);
    nav_windows_install(true);
    ASSERT_GT(icon_display(fruit, 6), 0);
    auto marks = [&]() {
        std::vector<EditMark> out;
        DlistRecord object = dobj_find_icon(fruit, 0);
        DisplayList members = group_members(object.get());
        DlistLock lock(members);
        EditHandle field = text_obj_field(dlist_first(members));
        for (int32_t n = 1; n <= edit_mark_count(field); n++) {
            EditMark mark {};
            if (edit_get_mark(field, n, &mark) && mark.kind == kMarkHighlight)
                out.push_back(mark);
        }
        return out;
    };
    ASSERT_TRUE(marks().empty());
    FindParams params;
    params.text = "kiwis";
    params.details = true;
    ASSERT_EQ(find_run(params), 1);
    EXPECT_TRUE(find_highlight_on());
    std::vector<EditMark> found = marks();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].start, 12);
    EXPECT_EQ(found[0].end, 17);
    EXPECT_EQ(found[0].data, 0x123456u);

    NavRequest next;
    next.kind = kNavNext;
    next.icon = fruit;
    (void)nav_go(next);
    EXPECT_FALSE(find_highlight_on());
    EXPECT_TRUE(marks().empty());
    nav_windows_install(false);
    text_styles_unload(slot);
}

// OLE elements become members shown from their stored pictures, in the picture's bounds and
// joined to the object's; a record without storage makes a member that shows nothing. The
// OLE functions find the member of a Display icon only, and the triggers on their results are
// marked when a member is made.
TEST_F(IconDisplayTest, OleElementsShowTheirStoredPictures)
{
    std::string description = ole_records() + R"(icon map "Top" {
    icon display "Doc" {
        attr 0x4040002 120
    }
    icon display "No storage" {
        attr 0x4040002 121
    }
    icon display "Plain" {
        attr 0x4040002 100
    }
    icon calc "Calc"
    icon display "Watch" {
        code 1600 "1"
        deps 1600 17 31166
    }
}
)";
    ASSERT_EQ(open_piece_file(description), 0);
    ASSERT_TRUE(sysfn_build_table());
    ole_install(true);
    IconId doc = piece_icon("Doc");
    // The member without storage shows nothing: the background stays.
    EXPECT_GT(icon_display(piece_icon("No storage"), 6), 0);
    EXPECT_NE(pixel(45, 22), kBlue);
    ASSERT_EQ(trig_register(kTrigDisplay, piece_icon("Watch"), 1600, 0, 0), 1);
    trig_update();
    ASSERT_EQ(trig_dirty(), 0);
    EXPECT_GT(icon_display(doc, 6), 0);
    EXPECT_EQ(trig_dirty(), 1) << "OLEGetTriggerVerb's trigger not marked";
    EXPECT_EQ(pixel(45, 22), kBlue);
    EXPECT_EQ(pixel(95, 22), 0x00FFFFu); // yellow
    EXPECT_EQ(pixel(70, 48), kRed);
    EXPECT_EQ(pixel(125, 30), pixel(190, 140)) << "drawn past its bounds";
    // The picture's own bounds joined with the member's.
    EXPECT_TRUE(plat::equal_rect(bounds_of(doc), Rect { 0, 0, 120, 60 }));

    // OLEDoVerb (1 with an object) and OLEGetTrigger (0 always).
    struct Row {
        const char* icon;
        int32_t do_verb;
    } rows[] = { { "Doc", 1 }, { "No storage", 1 }, { "Plain", 0 }, { "Calc", 0 }, { nullptr, 0 } };
    EXPECT_GT(icon_display(piece_icon("Plain"), 6), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.icon ? row.icon : "invalid");
        ScriptValue args[2], result;
        val_set_integer(row.icon ? int32_t(piece_icon(row.icon)) : 0x7FFF0001, args[0]);
        val_set_integer(0, args[1]);
        sysfn_desc(kSysFnFirstId + 159).handler(1, args, result);
        EXPECT_EQ(val_integer(result), row.do_verb);
        sysfn_desc(kSysFnFirstId + 164).handler(1, args, result);
        EXPECT_EQ(val_integer(result), 0);
        val_free(result);
    }
    dobj_erase_all();
    ole_install(false);
    sysfn_reset();
}

// The nine OLE functions over every kind of icon they may be given: a Display or an Interaction
// icon whose picture holds an OLE object (with or without its stored document) answers each
// function's value without OLE; another kind, an invalid id or a picture without an object
// answers 0 or an empty text. Showing the object marks the triggers on the three functions
// whose results may change.
TEST_F(IconDisplayTest, OleFunctionsReachTheObjectsOfDisplayAndInteractionIcons)
{
    std::string description = ole_records() + R"(icon map "Top" {
    icon display "Doc" {
        attr 0x4040002 120
    }
    icon interaction "Ask" {
        attr 0x4040002 120
    }
    icon display "No storage" {
        attr 0x4040002 121
    }
    icon display "Plain" {
        attr 0x4040002 100
    }
    icon calc "Calc"
    icon display "Watch verbs" {
        code 1600 "1"
        deps 1600 17 31164
    }
    icon display "Watch trigger verb" {
        code 1600 "1"
        deps 1600 17 31166
    }
    icon display "Watch object verbs" {
        code 1600 "1"
        deps 1600 17 31167
    }
}
)";
    ASSERT_EQ(open_piece_file(description), 0);
    ASSERT_TRUE(sysfn_build_table());
    ole_install(true);

    // Each function's result watched by event 17 is marked whenever an object is shown.
    for (const char* watch : { "Watch verbs", "Watch trigger verb", "Watch object verbs" }) {
        SCOPED_TRACE(watch);
        dobj_erase_all();
        ASSERT_EQ(trig_register(kTrigDisplay, piece_icon(watch), 1600, 0, 0), 1);
        trig_update();
        ASSERT_EQ(trig_dirty(), 0);
        EXPECT_GT(icon_display(piece_icon("Ask"), 6), 0);
        EXPECT_EQ(trig_dirty(), 1);
        trig_update();
        trig_unregister(piece_icon(watch), kTrigDisplay);
    }
    // The Interaction's object is drawn from its picture as a Display icon's is.
    EXPECT_EQ(pixel(45, 22), kBlue);
    EXPECT_EQ(pixel(70, 48), kRed);
    for (const char* shown : { "Doc", "No storage", "Plain" })
        EXPECT_GT(icon_display(piece_icon(shown), 6), 0) << shown;

    enum Answer { kOne, kZero, kEmpty };
    struct Function {
        int index;
        const char* name;
        int argc;
        Answer with_object; // without one: 0, or an empty text for the texts
    } functions[] = {
        { 159, "OLEDoVerb", 2, kOne },
        { 160, "OLEIconize", 1, kOne },
        { 160, "OLEIconize off", 2, kOne },
        { 161, "OLESetAutoUpdate", 2, kOne },
        { 162, "OLEUpdateNow", 1, kOne },
        { 163, "OLESetTrigger", 2, kOne },
        { 164, "OLEGetTrigger", 1, kZero },
        { 165, "OLESetTriggerVerb", 2, kOne },
        { 166, "OLEGetTriggerVerb", 1, kEmpty },
        { 167, "OLEGetObjectVerbs", 1, kEmpty },
    };
    struct Icon {
        const char* title; // null: an id that names no icon
        bool object;
    } icons[] = {
        { "Doc", true },
        { "Ask", true },
        { "No storage", true },
        { "Plain", false },
        { "Calc", false },
        { nullptr, false },
    };
    for (const Icon& icon : icons) {
        for (const Function& function : functions) {
            SCOPED_TRACE(testing::Message()
                << function.name << " on " << (icon.title ? icon.title : "an invalid id"));
            ScriptValue args[2], result;
            val_init(result);
            val_set_integer(icon.title ? int32_t(piece_icon(icon.title)) : 0x7FFF0001, args[0]);
            val_set_integer(0, args[1]);
            sysfn_desc(kSysFnFirstId + function.index).handler(function.argc, args, result);
            Answer expected = icon.object        ? function.with_object
                : function.with_object == kEmpty ? kEmpty
                                                 : kZero;
            if (expected == kEmpty) {
                EXPECT_TRUE(val_is_empty_string(result));
            } else {
                ASSERT_EQ(val_type(result), kValInteger);
                EXPECT_EQ(val_integer(result), expected == kOne ? 1 : 0);
            }
            val_free(result);
        }
    }
    dobj_erase_all();
    ole_install(false);
    sysfn_reset();
}

} // namespace
