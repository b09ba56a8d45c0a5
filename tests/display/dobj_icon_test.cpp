// Icon display objects: the tail, placement by layer, locked lookups, walks, the erasing
// roads, layer moves, hit tests by plane, the wrapper and the display sequence hooks.
#include "platform/kernel/clock.h"
#include "platform/kernel/log.h"
#include "platform/window/keyboard.h"
#include "platform/window/message.h"
#include "runtime/base/module_bus.h"
#include "runtime/base/trace.h"
#include "runtime/display/objects/dobj_focus.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/group.h"
#include "runtime/display/screen/fx.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/records/icon_seq.h"
#include "tests/display/display_fixture.h"
#include "tests/display/text_fixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace disptest;

// Hits inside its bounds; everything else as the recording kind.
constexpr uint32_t kHitKind = kDobjOtherKinds + 14;
// Answers a hit test with 1 when the point lies inside the object's bounds and 0 when it does not.
// Every other message goes to recording_handler, so sends to these objects still show up in
// screen.sent. SetUp registers this handler under kHitKind, and it is what dobj_icon_at_point gets
// from objects created with that handler.
int32_t hit_in_bounds(uint8_t* object, int message, DisplayMsgArg* arg)
{
    if (message == kMsgHitTest)
        return plat::pt_in_rect(dobj_rect(object, kDobjBounds), Point { arg->x, arg->y }) ? 1 : 0;
    return recording_handler(object, message, arg);
}

// Bytes of kind data placed after the header in every record that create builds. The record sizes
// in the kind lookup test are measured against kDobjHeaderSize + kKindData.
constexpr uint32_t kKindData = 8;

// What the hooks lent to icon objects saw.
struct HookLog {
    int interaction_resets = 0;
    std::vector<std::string> calls;
};
// The hook structs in SetUp are local classes that cannot capture the fixture, so they reach its
// log through this pointer. It is set in SetUp and nulled in TearDown.
HookLog* g_log = nullptr;

// Node n of file slot 1; node 0 stands for "no icon".
IconId icon_n(uint32_t n) { return n ? node_make_icon(1, n) : 0; }

// Each test starts with the icon and sequence state reset and the icon module initialised. It also
// has the hit kind registered, hooks installed that write into log, and a listener on stage motion
// events.
class IconObjectTest : public DisplayTest {
protected:
    HookLog log;
    // The list that icon objects are placed in. Tests read its lock_count to check that lookups
    // and walks release the lock they take.
    DisplayList& stage = dlist_stage();

    // The base fixture is set up first. Icon and sequence state are then reset before
    // dobj_icon_init runs, and the hooks are installed last, so anything init triggers is not
    // logged.
    void SetUp() override
    {
        DisplayTest::SetUp();
        dobj_icon_reset();
        icon_seq_reset();
        dobj_icon_init();
        dobj_register_kind(kHitKind, hit_in_bounds);
        g_log = &log;
        struct Resets final : InteractionResetHooks {
            // ErasingAllClearsFocusAndInteractionAndTakesEverything expects exactly one of these
            // per dobj_erase_all.
            void interaction_reset() override { g_log->interaction_resets++; }
        };
        struct Zoom final : ZoomHooks {
            void zoom(IconId icon, uint16_t kind, int showing) override
            {
                // Logs the node number rather than the full IconId, so expectations read like
                // "zoom 1 0 0" (node, object kind, showing).
                g_log->calls.push_back("zoom " + std::to_string(node_icon_number(icon)) + " "
                    + std::to_string(kind) + " " + std::to_string(showing));
            }
        };
        struct Motion final : MotionStateHooks {
            // Each motion hook only logs a fixed string. The two path hooks return 0, so the
            // wrapper's own result is what reaches dobj_send.
            void motion_state_free(uint8_t*) override { g_log->calls.push_back("motion free"); }
            void motion_clock_pause(uint8_t*, int resume) override
            {
                g_log->calls.push_back("clock " + std::to_string(resume));
            }
            int32_t motion_path_write(uint8_t*, DisplayMsgArg*) override
            {
                g_log->calls.push_back("path write");
                return 0;
            }
            int32_t motion_path_read(uint8_t*, DisplayMsgArg*) override
            {
                g_log->calls.push_back("path read");
                return 0;
            }
        };
        // The instances are function-local statics, so the pointers handed to provider_install
        // stay valid after SetUp returns and for every later test.
        static Resets resets;
        static Zoom zoom;
        static Motion motion;
        provider_install<InteractionResetHooks>(&resets);
        provider_install<ZoomHooks>(&zoom);
        provider_install<MotionStateHooks>(&motion);
        // Logs "motion start" or "motion stop" depending on the run argument. TearDown removes the
        // listener by the same event and name.
        bus_listen({ BusEvent::stage_motion, 0, "test",
            [](int run) { g_log->calls.push_back(run ? "motion start" : "motion stop"); } });
    }
    // Undoes SetUp in the reverse order, with the base fixture torn down last. Focus is reset here
    // because several tests set it through focus_on.
    void TearDown() override
    {
        bus_forget(BusEvent::stage_motion, "test");
        dobj_focus_reset();
        dobj_icon_reset();
        icon_seq_reset();
        g_log = nullptr;
        DisplayTest::TearDown();
    }

    // Builds a header plus kKindData record with the given flags and bounds, then grows it by the
    // tail that dobj_create_for_icon fills in. Node 0 becomes icon 0. The result is the new
    // object's id, or 0 when creation is refused.
    uint32_t create(uint32_t node, uint16_t kind, uint16_t planes, int32_t layer,
        uint16_t flags = 0, Rect bounds = Rect { 10, 10, 50, 50 },
        uint32_t handler = kRecordingKind)
    {
        std::vector<uint8_t> record = make_record(kDobjHeaderSize + kKindData, 0, flags, bounds);
        // vector::resize value-initialises the new bytes, so the tail starts all zero. The
        // creation test relies on that when it compares the tail with a zeroed expectation.
        record.resize(record.size() + kIconTailSize);
        return dobj_create_for_icon(record.data(), handler, icon_n(node), kind, planes, layer);
    }
    // The keyboard focus on the icon's object, as the focus module keeps it.
    static void focus_on(IconId icon, uint16_t object_kind)
    {
        FocusState state;
        state.object = FocusObject { icon, object_kind };
        dobj_set_focus_state(state);
    }
    // Node numbers of the live icon objects, back to front.
    std::vector<uint32_t> order()
    {
        std::vector<uint32_t> nodes;
        // The walk holds the stage lock and skips records flagged kDobjDeleted. Erased objects
        // stay in the list until a purge, and erased_nodes reads exactly those.
        dlist_lock(stage);
        for (uint8_t* r = dlist_first(stage); r; r = dlist_next(r))
            if (dobj_is_icon_object(r) && !(dobj_flags(r) & kDobjDeleted))
                nodes.push_back(node_icon_number(dobj_icon_of(r)));
        dlist_unlock(stage);
        return nodes;
    }
    // Runs fn on the live object of (node, kind), the stage locked around it.
    template <typename Fn> void with(uint32_t node, uint16_t kind, Fn fn)
    {
        // The DlistRecord keeps the stage locked while it is held, as the lookup test shows with
        // lock_count 1. fn therefore runs under that lock, and the lock drops when object leaves
        // scope. A failed ASSERT_TRUE returns from with only; the calling test goes on.
        DlistRecord object = dobj_find_icon(icon_n(node), kind);
        ASSERT_TRUE(object);
        fn(object.get());
    }
    // Lists the node numbers of icon objects that are still in the list but flagged deleted, in
    // list order. Callers sort the result before comparing.
    std::vector<uint32_t> erased_nodes()
    {
        std::vector<uint32_t> nodes;
        dlist_lock(stage);
        for (uint8_t* r = dlist_first(stage); r; r = dlist_next(r))
            if (dobj_is_icon_object(r) && (dobj_flags(r) & kDobjDeleted))
                nodes.push_back(node_icon_number(dobj_icon_of(r)));
        dlist_unlock(stage);
        return nodes;
    }
};

TEST_F(IconObjectTest, CreationFillsTheTailAndUpdatesTheNewObject)
{
    // Node 7, object kind 3, planes 0 and layer -4. The plane value 0 shows up as kDobjPlaneBottom
    // in both the flags and the tail.
    uint32_t id = create(7, 3, 0, -4);
    ASSERT_NE(id, 0u);
    // Creation must not leave the stage locked once it returns.
    EXPECT_EQ(stage.lock_count, 0);
    with(7, 3, [&](uint8_t* object) {
        EXPECT_EQ(dobj_id(object), id);
        EXPECT_EQ(dobj_length(object), kDobjHeaderSize + kKindData + kIconTailSize);
        // The record's own kind becomes the wrapper. The handler that was passed in is kept in the
        // tail at kIconTailKind instead.
        EXPECT_EQ(dobj_kind(object), kDobjKindIconWrapper);
        EXPECT_EQ(dobj_flags(object), kDobjVisible | kDobjPlaneBottom); // plane 0 means the bottom
        const uint8_t* tail = dobj_icon_tail(object);
        // The expectation is built field by field on zeros, so a byte written outside the listed
        // fields also fails the comparison.
        std::vector<uint8_t> expected(kIconTailSize, 0);
        plat::store_u32le(expected.data() + kIconTailKind, kRecordingKind);
        plat::store_u32le(expected.data() + kIconTailIcon, icon_n(7));
        plat::store_u16le(expected.data() + kIconTailObjectKind, 3);
        // Layer -4 is stored as its two's complement bit pattern in a little-endian u32.
        plat::store_u32le(expected.data() + kIconTailLayer, uint32_t(-4));
        plat::store_u32le(expected.data() + kIconTailMotion, 2);
        plat::store_u16le(expected.data() + kIconTailPlane, kDobjPlaneBottom);
        EXPECT_EQ(std::vector<uint8_t>(tail, tail + kIconTailSize), expected);
        EXPECT_EQ(screen.rects(dobj_list_word(object, kDobjUpdate)),
            (std::vector<Rect> { { 10, 10, 50, 50 } }));
    });
    // Message 7 reached the kind through the wrapper.
    EXPECT_EQ(screen.sent, (std::vector<Sent> { { id, kMsgUpdate } }));
}

TEST_F(IconObjectTest, PlacementFollowsTheLayers)
{
    static const struct {
        const char* name;
        std::vector<int32_t> layers; // node n + 1 gets layers[n]
        std::vector<uint32_t> back_to_front;
    } kRows[] = {
        { "equal layers: the later in front", { 5, 3, 5 }, { 2, 1, 3 } },
        { "the front layer stays in front", { kIconLayerFront, 7, 2, 900000 }, { 3, 2, 4, 1 } },
        { "negative layers", { -1, 0, -5 }, { 3, 1, 2 } },
        { "two front layers: the later in front", { kIconLayerFront, kIconLayerFront, 1 },
            { 3, 1, 2 } },
    };
    // dlist_reset before each row gives each table row an empty stage. In the first row, node 2
    // (layer 3) goes to the back. Node 3 shares layer 5 with node 1 and, created later, lands in
    // front of it, giving 2, 1, 3.
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        dlist_reset();
        for (size_t n = 0; n < row.layers.size(); n++)
            ASSERT_NE(create(uint32_t(n + 1), 0, kDobjPlaneMiddle, row.layers[n]), 0u);
        // In the second row, node 1 on kIconLayerFront stays last, even in front of node 4 at
        // layer 900000, giving 3, 2, 4, 1.
        EXPECT_EQ(order(), row.back_to_front);
    }
}

TEST_F(IconObjectTest, OthersDoNotTakePartInTheOrder)
{
    create(1, 0, kDobjPlaneBottom, 1);
    // A plain record that is not an icon object, appended between icon creations on the bottom
    // plane.
    uint32_t plain
        = append(stage, kRecordingKind, kDobjVisible | kDobjPlaneBottom, Rect { 0, 0, 5, 5 });
    create(2, 0, 0x0100 /* no plane bit after masking: the bottom */, 9);
    create(3, 0, kDobjPlaneBottom, 5);
    // 3 goes behind 2 (layer 9), in front of 1; the plain object keeps its place after 1.
    EXPECT_EQ(order(), (std::vector<uint32_t> { 1, 3, 2 }));
    // ids_of covers every record. Index 1 still being the plain one shows that node 3 was inserted
    // after the plain record, not directly after node 1.
    std::vector<uint32_t> ids = ids_of(stage);
    EXPECT_EQ(ids[1], plain);
}

TEST_F(IconObjectTest, ASecondObjectOfThePairIsRefusedUnlessTheFirstIsErased)
{
    // Icon 0 stands for "no icon", so creation must return 0.
    EXPECT_EQ(create(0, 0, kDobjPlaneBottom, 0), 0u) << "icon 0";
    ASSERT_NE(create(4, 1, kDobjPlaneBottom, 0), 0u);
    // Byte snapshot of the whole stage. The refused duplicate below must leave it unchanged, with
    // nothing appended or moved.
    std::vector<uint8_t> before = block_bytes(stage);
    EXPECT_EQ(create(4, 1, kDobjPlaneMiddle, 3), 0u);
    EXPECT_EQ(block_bytes(stage), before);
    // What must be unique is the pair of icon and object kind, so node 4 can also have an object
    // of kind 2.
    EXPECT_NE(create(4, 2, kDobjPlaneBottom, 0), 0u) << "another object kind";
    dobj_erase_icon(icon_n(4), 1);
    EXPECT_NE(create(4, 1, kDobjPlaneBottom, 0), 0u) << "the erased one does not count";
    EXPECT_EQ(stage.lock_count, 0);
}

TEST_F(IconObjectTest, LookupsLeaveTheListLockedOnlyWhenTheyFindSomething)
{
    uint32_t live = create(1, 0, kDobjPlaneBottom, 0, 0, Rect { 10, 20, 31, 41 });
    uint32_t erased = create(2, 0, kDobjPlaneBottom, 0);
    dobj_erase_icon(icon_n(2), 0);
    uint32_t plain = append(stage, kRecordingKind, kDobjVisible, Rect {});
    static const struct {
        const char* name;
        uint32_t id;
        bool found;
    } kById[] = { { "live", live, true }, { "erased", erased, false },
        { "not an icon object", plain, false }, { "absent", 999, false } };
    for (const auto& row : kById) {
        SCOPED_TRACE(row.name);
        {
            // The inner block ends the DlistRecord's life before the check that follows it, so
            // both the locked-while-held case and the released-after case are tested.
            DlistRecord object = dobj_find_icon_by_id(row.id);
            EXPECT_EQ(bool(object), row.found);
            EXPECT_EQ(stage.lock_count, row.found ? 1 : 0);
        }
        EXPECT_EQ(stage.lock_count, 0) << "the answer's end unlocks";
    }
    EXPECT_FALSE(dobj_find_icon(icon_n(2), 0));
    EXPECT_EQ(stage.lock_count, 0);
    Rect rect;
    Point centre;
    // The rect answer copies the bounds as they were given at creation.
    EXPECT_TRUE(dobj_icon_rect(icon_n(1), 0, rect));
    EXPECT_EQ(rect, (Rect { 10, 20, 31, 41 }));
    // Centre of {10, 20, 31, 41}: (10+31)/2 = 20 and (20+41)/2 = 30 in integer division.
    EXPECT_TRUE(dobj_icon_center(icon_n(1), 0, centre));
    EXPECT_EQ(centre, (Point { 20, 30 }));
    // Node 1 has no object of kind 5, so false comes back and the lock count check below still
    // expects 0.
    EXPECT_FALSE(dobj_icon_center(icon_n(1), 5, centre));
    EXPECT_TRUE(dobj_icon_exists(icon_n(1), 0));
    EXPECT_FALSE(dobj_icon_exists(icon_n(2), 0));
    EXPECT_EQ(stage.lock_count, 0);
}

// A kind's own lookup takes the pair's object only when the record carries that kind's handler
// and has room for that kind's data; nothing it refuses stays locked.
TEST_F(IconObjectTest, AKindsLookupTakesOnlyARecordOfItsOwnHandler)
{
    // A single object, node 1 kind 5, created with the recording handler and kKindData bytes of
    // kind data. Every row asks about this record.
    ASSERT_NE(create(1, 5, kDobjPlaneBottom, 0), 0u);
    static const struct {
        const char* name;
        uint16_t object_kind;
        uint32_t handler;
        uint32_t record_size;
        bool taken;
    } kRows[] = {
        { "its handler, its size", 5, kRecordingKind, kDobjHeaderSize + kKindData, true },
        { "its handler, less than it holds", 5, kRecordingKind, kDobjHeaderSize, true },
        { "its handler, too short", 5, kRecordingKind, kDobjHeaderSize + kKindData + 1, false },
        { "another kind's handler", 5, kHitKind, kDobjHeaderSize + kKindData, false },
        { "another object kind", 4, kRecordingKind, kDobjHeaderSize, false },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        {
            // The third row asks for one byte more than the record holds and is refused. The
            // second row asks for less and is taken.
            DlistRecord object
                = dobj_find_icon_record(icon_n(1), row.object_kind, row.handler, row.record_size);
            EXPECT_EQ(bool(object), row.taken);
            EXPECT_EQ(stage.lock_count, row.taken ? 1 : 0);
        }
        EXPECT_EQ(stage.lock_count, 0);
    }
    with(1, 5, [](uint8_t* object) {
        // The same handler and size test, applied to a record already in hand.
        EXPECT_TRUE(dobj_is_icon_record(object, kRecordingKind, kDobjHeaderSize + kKindData));
        EXPECT_FALSE(dobj_is_icon_record(object, kHitKind, kDobjHeaderSize));
    });
}

TEST_F(IconObjectTest, WalksGoBothWaysOverLiveObjectsAndStopAtAZero)
{
    // Nodes 1 to 4 get object kinds 10 to 40 and layers 1 to 4, so back to front they run 1, 2, 3,
    // 4. Node 2 is then erased.
    for (uint32_t n = 1; n <= 4; n++)
        create(n, uint16_t(n * 10), kDobjPlaneBottom, int32_t(n));
    dobj_erase_icon(icon_n(2), 20);
    struct Visit {
        std::vector<uint32_t> nodes;
        uint32_t stop_at = 0;
        int depth = 0;
    } visit;
    auto visitor = [](uint8_t* object, void* data, void* user) {
        auto& v = *static_cast<Visit*>(data);
        EXPECT_EQ(user, &v);
        v.nodes.push_back(node_icon_number(dobj_icon_of(object)));
        v.depth = dobj_walk_depth();
        // With stop_at 0 no node matches, the visitor keeps returning 1 and the walk visits
        // everything.
        return node_icon_number(dobj_icon_of(object)) == v.stop_at ? 0 : 1;
    };
    // found starts non-zero so the test can see the full walk overwrite it with icon 0 when no
    // visitor stops it.
    IconObjectRef found { 1, 1 };
    dobj_for_each_icon(visitor, &visit, &visit, &found);
    // This walk goes front to back (4, 3, 1) and skips erased node 2.
    EXPECT_EQ(visit.nodes, (std::vector<uint32_t> { 4, 3, 1 }));
    EXPECT_EQ(found.icon, 0u);
    // Inside the visitor the walk depth is 1, and it returns to 0 once the walk ends.
    EXPECT_EQ(visit.depth, 1);
    EXPECT_EQ(dobj_walk_depth(), 0);
    visit = Visit {};
    visit.stop_at = 3;
    // The forward walk runs back to front and stops at node 3 when the visitor returns 0. found
    // then names that object: node 3, kind 30.
    dobj_for_each_icon_forward(visitor, &visit, &visit, &found);
    EXPECT_EQ(visit.nodes, (std::vector<uint32_t> { 1, 3 }));
    EXPECT_EQ(found.icon, icon_n(3));
    EXPECT_EQ(found.object_kind, 30);
    EXPECT_EQ(stage.lock_count, 0);
}

TEST_F(IconObjectTest, AutomaticErasingTakesOnlyErasableObjects)
{
    struct Obj {
        int16_t sequence;
        int32_t layer;
        uint16_t planes;
        int32_t erasable;
    };
    // Nodes 1..6.
    static const Obj kObjects[] = {
        { 3, 0, kDobjPlaneBottom, 1 }, // 1
        { 4, -2, kDobjPlaneBottom, 1 }, // 2
        { 5, 0, kDobjPlaneMiddle, 1 }, // 3
        { 6, 4, kDobjPlaneMiddle, 1 }, // 4
        { 4, 0, kDobjPlaneBottom, 0 }, // 5: never erased automatically
        { 9, 2, kDobjPlaneBottom | kDobjPlaneScreen, 1 }, // 6
    };
    static const struct {
        const char* name;
        void (*erase)();
        std::vector<uint32_t> erased;
    } kRows[] = {
        { "sequence 4..6", [] { dobj_erase_by_sequence(4, 6); }, { 2, 3, 4 } },
        { "sequence 5..3 does nothing", [] { dobj_erase_by_sequence(5, 3); }, {} },
        { "sequence 8.. the counter (12)", [] { dobj_erase_by_sequence(8, 0); }, { 6 } },
        { "layer 0: the bottom plane alone", [] { dobj_erase_from_layer(0); }, { 1, 2 } },
        { "layer 2", [] { dobj_erase_from_layer(2); }, { 1, 2, 3, 6 } },
        { "layer -1: the bottom plane alone", [] { dobj_erase_from_layer(-1); }, { 2 } },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        dlist_reset();
        // Each row rebuilds the six objects after setting the sequence counter to 12. The third
        // row's open end reaches this value.
        icon_seq_set_counter(12);
        for (uint32_t n = 1; n <= 6; n++) {
            const Obj& o = kObjects[n - 1];
            create(n, 0, o.planes, o.layer);
            with(n, 0, [&](uint8_t* object) {
                dobj_icon_set_sequence(object, o.sequence);
                // Node 5 gets erase_allowed 0, and no row expects it erased even where its
                // sequence (4) or layer (0) fits.
                dobj_icon_set_erase_allowed(object, o.erasable);
            });
        }
        // Sequence 4 to 6 takes nodes 2, 3 and 4 (sequences 4, 5, 6) but not node 1 (3). For
        // layers, 0 takes bottom-plane nodes 1 (0) and 2 (-2) but not middle node 3. Layer 2 also
        // takes node 3 and node 6 (2), but not node 4 (4).
        row.erase();
        std::vector<uint32_t> erased = erased_nodes();
        // erased_nodes gives list order, which depends on layers, so the result is sorted before
        // comparing.
        std::sort(erased.begin(), erased.end());
        EXPECT_EQ(erased, row.erased);
        EXPECT_EQ(stage.lock_count, 0);
    }
}

TEST_F(IconObjectTest, ErasingAllClearsFocusAndInteractionAndTakesEverything)
{
    // The kDobjTracking flag at creation is what turns dobj_pointer_tracking on.
    create(1, 0, kDobjPlaneBottom, 0, kDobjTracking);
    create(2, 0, kDobjPlaneMiddle, 3);
    EXPECT_TRUE(dobj_pointer_tracking());
    // Focus is put on node 2, so erasing everything must also clear a focus that points at a live
    // object.
    focus_on(icon_n(2), 0);
    dobj_erase_all();
    EXPECT_EQ(dobj_get_focus().icon, 0u);
    EXPECT_EQ(log.interaction_resets, 1);
    EXPECT_EQ(order(), std::vector<uint32_t> {});
    EXPECT_FALSE(dobj_pointer_tracking());
    EXPECT_TRUE(log.calls.empty()) << "no zoom for a wholesale erase";
}

TEST_F(IconObjectTest, PointerTrackingFollowsTheObjectsThatAskForIt)
{
    create(1, 0, kDobjPlaneBottom, 0, kDobjTracking);
    create(2, 0, kDobjPlaneBottom, 0, kDobjTracking);
    EXPECT_TRUE(dobj_pointer_tracking());
    // Erasing one of two tracking objects must keep tracking on; only erasing the last one turns
    // it off.
    dobj_erase_icon(icon_n(1), 0);
    EXPECT_TRUE(dobj_pointer_tracking()) << "one is left";
    dobj_erase_icon(icon_n(2), 0);
    EXPECT_FALSE(dobj_pointer_tracking());
}

TEST_F(IconObjectTest, ErasingAndHidingRunTheZoomFirst)
{
    uint32_t a = create(1, 0, kDobjPlaneBottom, 0);
    uint32_t b = create(2, 0, kDobjPlaneBottom, 0);
    screen.sent.clear();
    dobj_erase_icon(icon_n(1), 0);
    dobj_hide_icon(icon_n(2), 0);
    // Both the erase and the hide call the zoom hook with showing 0, before any message below is
    // sent.
    EXPECT_EQ(log.calls, (std::vector<std::string> { "zoom 1 0 0", "zoom 2 0 0" }));
    // Erasing sends kMsgErase and then kMsgDamage to the object, while hiding sends kMsgDamage
    // only.
    EXPECT_EQ(screen.sent,
        (std::vector<Sent> { { a, kMsgErase }, { a, kMsgDamage }, { b, kMsgDamage } }));
    // Hidden stays in the list, live but invisible.
    with(2, 0,
        [](uint8_t* object) { EXPECT_EQ(dobj_flags(object) & (kDobjVisible | kDobjDeleted), 0); });
}

// The zoom leaves alone what it must not animate: no zoom pending, an object kind other than
// the icon's own, and an erase of an object already invisible (or absent).
TEST_F(IconObjectTest, ZoomTouchesNothingItMustNotAnimate)
{
    static const struct {
        int32_t effect;
        uint16_t kind;
        bool visible;
        uint32_t node;
        int showing;
    } cases[] = {
        { kFxNone, 0, true, 1, 0 }, { kFxWipeDown, 0, true, 1, 1 }, { kFxZoomIn, 1, true, 1, 0 },
        { kFxZoomOut, 3, true, 1, 1 }, { kFxZoomIn, 0, false, 1, 0 },
        { kFxZoomOut, 0, false, 1, 0 }, { kFxZoomIn, 0, true, 99, 0 }, // no object of that icon
    };
    auto records_in_stage = [&] {
        size_t n = 0;
        dlist_lock(stage);
        for (uint8_t* r = dlist_first(stage); r; r = dlist_next(r))
            n++;
        dlist_unlock(stage);
        return n;
    };
    uint32_t node = 0;
    for (const auto& c : cases) {
        // Each case uses a fresh node, because an icon may hold only one object per object kind.
        node++; // one icon a case: an icon's object of a kind is made once
        ASSERT_NE(create(node, c.kind, kDobjPlaneBottom, 0), 0u);
        if (!c.visible)
            with(node, c.kind, [](uint8_t* object) {
                // Cases marked not visible clear kDobjVisible before the zoom, to cover an erase
                // of an object that is already invisible.
                dobj_set_flags(object, uint16_t(dobj_flags(object) & ~kDobjVisible));
            });
        size_t records = records_in_stage();
        screen.sent.clear();
        fx_set_pending_effect(c.effect);
        // A case whose node is 1 zooms its own fresh node. Node 99 names an icon with no object,
        // to cover the absent case.
        fx_zoom(icon_n(c.node == 1 ? node : c.node), c.kind, c.showing);
        EXPECT_TRUE(screen.sent.empty()) << c.effect << " " << c.kind;
        // No sends, no added records and an unchanged visibility flag mean the zoom did nothing in
        // any of these cases.
        EXPECT_EQ(records_in_stage(), records);
        with(node, c.kind, [&](uint8_t* object) {
            EXPECT_EQ((dobj_flags(object) & kDobjVisible) != 0, c.visible);
        });
    }
    fx_set_pending_effect(kFxNone);
}

// A zoomed erase captures the object's picture once, hides the object and leaves behind no
// live object of its own; a zoomed show ends with the object visible again.
TEST_F(IconObjectTest, ZoomRunsAroundAPictureAndLeavesOnlyTheObject)
{
    // With the virtual clock, each wait simply advances time by the requested amount, and an
    // infinite wait counts as 1 ms. The effect's timed steps therefore finish without real
    // waiting.
    plat::clock_use_virtual(1000, 0);
    plat::clock_set_wait_hook(
        [](uint32_t ms) { plat::clock_advance(ms == plat::INFINITE ? 1 : ms); });
    fx_install(true);
    for (int showing : { 0, 1 }) {
        uint32_t node = uint32_t(showing + 1);
        // Showing 0 uses node 1 and showing 1 uses node 2, so both runs share one stage.
        uint32_t id = create(node, 0, kDobjPlaneBottom, 0);
        ASSERT_NE(id, 0u);
        std::vector<uint32_t> live = order();
        screen.sent.clear();
        fx_set_pending_effect(showing ? kFxZoomOut : kFxZoomIn);
        fx_zoom(icon_n(node), 0, showing);
        // The list of live icon objects must be the same before and after the zoom, so the effect
        // keeps no live icon object of its own.
        EXPECT_EQ(order(), live);
        std::vector<Sent> draws;
        for (const Sent& sent : screen.sent)
            if (sent.message == kMsgDraw && sent.id == id)
                draws.push_back(sent);
        EXPECT_GE(draws.size(), 1u) << showing; // the capture
        with(node, 0, [&](uint8_t* object) {
            EXPECT_EQ((dobj_flags(object) & kDobjVisible) != 0, showing != 0);
        });
    }
    fx_install(false);
    fx_set_pending_effect(kFxNone);
    plat::clock_reset();
}

// Esc pressed as a zoom starts ends it at its first step: the shown object stands, and the
// transition channel says the zoom was escaped after naming it.
TEST_F(IconObjectTest, EscEndsAZoomWithTheObjectShownAndSaysSo)
{
    // mkdtemp replaces the XXXXXX in place. std::string::data() is writable from C++17 on, and the
    // string keeps the resulting name.
    std::string folder = (std::filesystem::temp_directory_path() / "zoom_XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    ASSERT_TRUE(plat::log_open(folder + "/run.log"));
    trace_set(kTraceTransition);
    plat::clock_use_virtual(1000, 0);
    fx_install(true);
    ASSERT_NE(create(1, 0, kDobjPlaneBottom, 0), 0u);
    fx_set_pending_effect(kFxZoomOut);
    // The Esc key-down is queued before fx_zoom, so it is already waiting when the zoom starts.
    plat::post_message(plat::WindowHandle {}, plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    fx_zoom(icon_n(1), 0, 1);
    with(1, 0, [](uint8_t* object) { EXPECT_NE(dobj_flags(object) & kDobjVisible, 0); });
    fx_install(false);
    fx_set_pending_effect(kFxNone);
    plat::clock_reset();
    trace_set(-1);
    plat::log_close();
    std::vector<std::string> lines;
    std::ifstream file(folder + "/run.log");
    // Keeps each line from its " transition " on, dropping whatever prefix the log writes before
    // it.
    for (std::string line; std::getline(file, line);)
        if (size_t at = line.find(" transition "); at != std::string::npos)
            lines.push_back(line.substr(at + 1));
    std::filesystem::remove_all(folder);
    std::string effect = std::to_string(kFxZoomOut);
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 is a starts-with check. The first line must start with the effect
    // number followed by 1.
    EXPECT_EQ(lines[0].rfind("transition " + effect + " 1 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "transition " + effect + " escaped");
}

TEST_F(IconObjectTest, LayerChangesMoveOnlyWhenTheNeighboursAskForIt)
{
    static const struct {
        const char* name;
        uint32_t node; // of nodes 1 (layer 1), 2 (layer 3), 3 (layer 5), back to front
        int32_t layer;
        int mode;
        std::vector<uint32_t> back_to_front;
        bool placeholder; // a moved copy leaves a deleted record behind
    } kRows[] = {
        { "to the front neighbour's layer, mode 1: in front", 2, 5, kLayerModeFront, { 1, 3, 2 },
            true },
        { "to the front neighbour's layer, mode 0: stays", 2, 5, 0, { 1, 2, 3 }, false },
        { "between its neighbours: stays", 2, 4, kLayerModeFront, { 1, 2, 3 }, false },
        { "below the back neighbour: behind it", 2, 0, kLayerModeFront, { 2, 1, 3 }, true },
        { "past the front, mode 2: in front", 1, 9, kLayerModeBehind, { 2, 3, 1 }, true },
        { "to the back neighbour's layer: stays", 3, 3, kLayerModeFront, { 1, 2, 3 }, false },
        { "mode 2 to a layer held in front: behind its equals", 1, 5, kLayerModeBehind, { 2, 1, 3 },
            true },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        dlist_reset();
        // Nodes 1, 2 and 3 are created at layers 1, 3 and 5. ids[0] is left as 0 so that ids can
        // be indexed by node number.
        uint32_t ids[4] = { 0, create(1, 0, kDobjPlaneBottom, 1), create(2, 0, kDobjPlaneBottom, 3),
            create(3, 0, kDobjPlaneBottom, 5) };
        // The call returns the moved object's id, and the object keeps that id even when it
        // changes position.
        EXPECT_EQ(dobj_set_icon_layer(icon_n(row.node), 0, row.layer, row.mode), ids[row.node]);
        EXPECT_EQ(order(), row.back_to_front);
        with(row.node, 0, [&](uint8_t* object) {
            EXPECT_EQ(dobj_id(object), ids[row.node]);
            EXPECT_EQ(dobj_icon_layer(object), row.layer);
        });
        // A fourth record means the move left a deleted record behind where the object used to be.
        // Rows that stay in place must not leave one.
        bool placeholder = ids_of(stage).size() == 4;
        EXPECT_EQ(placeholder, row.placeholder);
        // Purging removes that placeholder, so every row ends with exactly three records.
        dlist_purge_deleted(stage, DlistWalk::forward);
        EXPECT_EQ(ids_of(stage).size(), 3u);
        EXPECT_EQ(stage.lock_count, 0);
    }
    // An icon with no object gives 0.
    EXPECT_EQ(dobj_set_icon_layer(icon_n(9), 0, 1, kLayerModeFront), 0u);
}

TEST_F(IconObjectTest, HitsAreSoughtScreenAloneThenMiddleThenBottom)
{
    // All three cover (30, 30); 1 is at the back but alone on the screen plane.
    create(1, 4, kDobjPlaneScreen, 0, 0, Rect { 0, 0, 100, 100 }, kHitKind);
    create(2, 5, kDobjPlaneBottom | kDobjPlaneScreen, 7, 0, Rect { 0, 0, 100, 100 }, kHitKind);
    create(3, 6, kDobjPlaneMiddle, 9, 0, Rect { 0, 0, 60, 60 }, kHitKind);
    static const struct {
        const char* name;
        Point at;
        uint32_t node;
        uint16_t kind;
    } kRows[] = {
        { "the screen-plane object wins", { 30, 30 }, 1, 4 },
        { "nothing there", { 500, 500 }, 0, 0 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        IconObjectRef ref;
        // The answer is the hit object's kind, or 0 for no hit, and ref receives its icon. At (30,
        // 30), node 1 wins although it sits at the back on layer 0.
        EXPECT_EQ(dobj_icon_at_point(row.at.x, row.at.y, ref), row.kind);
        EXPECT_EQ(ref.icon, row.node ? icon_n(row.node) : 0u);
    }
    // Without the screen-alone object: the middle walk finds 3 before the bottom walk finds 2.
    dobj_erase_icon(icon_n(1), 4);
    IconObjectRef ref;
    // With node 1 gone, node 3 (kind 6) is found, although node 2 also covers the point on the
    // bottom plane at layer 7.
    EXPECT_EQ(dobj_icon_at_point(30, 30, ref), 6);
    // Outside 3, the object on planes 2 and 8 is found by the bottom walk.
    ref = IconObjectRef {};
    // (80, 80) lies outside node 3's 60 by 60 bounds, so node 2 (kind 5) is hit.
    EXPECT_EQ(dobj_icon_at_point(80, 80, ref), 5);
    // A hidden object is never hit.
    dobj_hide_icon(icon_n(2), 5);
    ref = IconObjectRef {};
    EXPECT_EQ(dobj_icon_at_point(80, 80, ref), 0);
    // A record that names an object already is answered as it is.
    ref = IconObjectRef { icon_n(8), 3 };
    // ref comes in already naming node 8 kind 3, and its kind is returned with ref untouched,
    // although no object for node 8 exists.
    EXPECT_EQ(dobj_icon_at_point(30, 30, ref), 3);
    EXPECT_EQ(ref.icon, icon_n(8));
}

TEST_F(IconObjectTest, TheWrapperAddsFocusMotionAndTriggersAroundTheKind)
{
    // A single object, node 1 kind 2; every row sends to it.
    uint32_t id = create(1, 2, kDobjPlaneBottom, 0);
    static const struct {
        const char* name;
        int32_t motion_word;
        int message;
        int16_t sub_code;
        std::vector<std::string> calls;
    } kRows[] = {
        { "destroy frees the motion state", 2, kMsgDestroy, 0, { "motion free" } },
        { "suspend pauses a running motion's clock", 0, 65, 0, { "clock 0" } },
        { "resume releases it", 0, 65, 1, { "clock 1" } },
        { "no clock without motion", 2, 65, 0, {} },
        { "save writes a touched motion's path", 1, 66, 0, { "path write" } },
        { "untouched: nothing saved", 2, 66, 0, {} },
        { "restore reads it", 0, 67, 0, { "path read" } },
        { "untouched: nothing read", 2, 67, 0, {} },
        { "others only reach the kind", 0, kMsgIdle, 0, {} },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        log.calls.clear();
        screen.sent.clear();
        with(1, 2, [&](uint8_t* object) {
            // Each row writes its own motion word into the tail before the send. Which hook runs
            // depends on this word together with the message and sub_code.
            plat::store_u32le(dobj_icon_tail(object) + kIconTailMotion, uint32_t(row.motion_word));
            DisplayMsgArg arg;
            arg.sub_code = row.sub_code;
            // The motion word changes which hook runs, but the kind must still receive each
            // message exactly once.
            dobj_send(object, row.message, &arg);
        });
        EXPECT_EQ(log.calls, row.calls);
        // Whatever hook ran, the kind receives exactly one message with the object's id and the
        // row's message.
        EXPECT_EQ(screen.sent, (std::vector<Sent> { { id, row.message } }));
    }
}

TEST_F(IconObjectTest, ErasingTheFocusObjectLeavesNoFocus)
{
    create(1, 2, kDobjPlaneBottom, 0);
    // Node 1 gets two objects, kinds 2 and 3, and focus goes to kind 3.
    create(1, 3, kDobjPlaneBottom, 0);
    focus_on(icon_n(1), 3);
    dobj_erase_icon(icon_n(1), 2);
    // Erasing kind 2 must leave a focus on kind 3 of the same icon alone.
    EXPECT_EQ(dobj_get_focus(), (FocusObject { icon_n(1), 3 }))
        << "another object kind of the icon";
    dobj_erase_icon(icon_n(1), 3);
    EXPECT_EQ(dobj_get_focus(), FocusObject {});
}

TEST_F(IconObjectTest, AKindLeftToTheBaseIsAnsweredByTheBaseAlone)
{
    // kDobjKindBase is given as the handler instead of a test kind.
    uint32_t id = create(1, 0, kDobjPlaneBottom, 0, 0, Rect { 10, 10, 50, 50 }, kDobjKindBase);
    ASSERT_NE(id, 0u);
    focus_on(icon_n(1), 0);
    // A kMsgDestroy sent with a null argument.
    with(1, 0, [](uint8_t* object) { dobj_send(object, kMsgDestroy, nullptr); });
    EXPECT_TRUE(log.calls.empty()) << "no motion free";
    dobj_erase_icon(icon_n(1), 0);
    // With the base handler, erasing the object leaves the focus on it, while it still disappears
    // from the live order.
    EXPECT_EQ(dobj_get_focus(), (FocusObject { icon_n(1), 0 })) << "the base keeps the focus";
    EXPECT_EQ(order(), std::vector<uint32_t> {});
}

TEST_F(IconObjectTest, SteppingStartsTheMotionTask)
{
    create(1, 0, kDobjPlaneBottom, 0);
    with(1, 0, [](uint8_t* object) {
        // Clearing stepping writes 0 and logs nothing.
        dobj_set_stepping(object, false);
        EXPECT_EQ(plat::load_u32le(dobj_icon_tail(object) + kIconTailStepping), 0u);
        dobj_set_stepping(object, true);
        EXPECT_EQ(plat::load_u32le(dobj_icon_tail(object) + kIconTailStepping), 1u);
    });
    // Only the switch to true posts "motion start"; no "motion stop" appears for the false call.
    EXPECT_EQ(log.calls, (std::vector<std::string> { "motion start" }));
}

TEST_F(IconObjectTest, PlaneChangesAndRecentringGoThroughMessages)
{
    uint32_t id = create(1, 0, kDobjPlaneScreen, 0, 0, Rect { 0, 0, 20, 10 });
    screen.sent.clear();
    dobj_set_icon_plane(icon_n(1), 0, kDobjPlaneBottom);
    // The first message sent is kMsgSetPlane; later messages are not checked.
    EXPECT_EQ(screen.sent.front(), (Sent { id, kMsgSetPlane }));
    with(1, 0, [](uint8_t* object) {
        EXPECT_EQ(dobj_flags(object) & kDobjPlaneBits, kDobjPlaneBottom);
        DisplayMsgArg arg;
        arg.rect = Rect { 100, 100, 140, 160 }; // centre (120, 130)
        // The object is 20 by 10. Centred on (120, 130), that gives 120±10 and 130±5, which is
        // {110, 125, 130, 135}.
        EXPECT_EQ(dobj_recentre_on_move(object, kMsgSetBounds, &arg), 0);
        EXPECT_EQ(dobj_rect(object, kDobjBounds), (Rect { 110, 125, 130, 135 }));
    });
}

TEST_F(IconObjectTest, TheOleMemberOfTheIconsOwnObjectIsFoundThroughItsGroup)
{
    DisplayList members;
    // The group gets a rect member and then an OLE member; only the second one's id is kept.
    append(members, kDobjMemberKinds + kMemberRect, kDobjVisible, Rect { 0, 0, 10, 10 });
    uint32_t ole
        = append(members, kDobjMemberKinds + kMemberOle, kDobjVisible, Rect { 5, 5, 20, 20 });
    ASSERT_NE(
        group_create_for_icon(members, kDobjKindGroup, icon_n(1), 0, kDobjPlaneBottom, 0), 0u);
    // The answer is a raw pointer to the member, and the stage lock count must already be back to
    // 0.
    uint8_t* found = dobj_find_ole_object(icon_n(1));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(dobj_id(found), ole);
    EXPECT_EQ(stage.lock_count, 0);
    EXPECT_EQ(dobj_find_ole_object(icon_n(2)), nullptr) << "no object";
    DisplayList plain;
    append(plain, kDobjMemberKinds + kMemberLine, kDobjVisible, Rect {});
    // The group for icon 3 has only a line member, so no OLE member can be found.
    group_create_for_icon(plain, kDobjKindGroup, icon_n(3), 0, kDobjPlaneBottom, 0);
    EXPECT_EQ(dobj_find_ole_object(icon_n(3)), nullptr) << "no OLE member";
    // The groups are erased and the deleted records purged before the fixture's TearDown.
    dobj_erase_all();
    dlist_purge_deleted(stage, DlistWalk::forward);
}

TEST_F(IconObjectTest, SequenceHooksReachTheLiveObjects)
{
    // Nodes 1 to 4 get sequences 3, 7, 7 and 12. Node 4 (12) is then erased.
    static const int16_t kSequences[] = { 3, 7, 7, 12 };
    for (uint32_t n = 1; n <= 4; n++) {
        create(n, 0, kDobjPlaneBottom, 0);
        with(n, 0, [&](uint8_t* object) { dobj_icon_set_sequence(object, kSequences[n - 1]); });
    }
    dobj_erase_icon(icon_n(4), 0);
    ASSERT_TRUE(provider_installed<SeqObjectHooks>());
    SeqObjectHooks& hooks = provider<SeqObjectHooks>();
    EXPECT_EQ(hooks.seq_objects_between(4, 7), 0) << "up to but excluding 7";
    // Nodes 2 and 3 both have sequence 7 in this range, yet the expected count is 1.
    EXPECT_EQ(hooks.seq_objects_between(4, 8), 1);
    EXPECT_EQ(hooks.seq_objects_between(12, 20), 0) << "12 is erased";
    static const uint16_t kBoundaries[] = { 5, 7 };
    // With boundaries 5 and 7, sequence 3 is expected to become 0 and both 7s to become 2.
    hooks.seq_objects_renumber(kBoundaries, 2);
    static const int16_t kRenumbered[] = { 0, 2, 2 };
    for (uint32_t n = 1; n <= 3; n++)
        with(n, 0,
            [&](uint8_t* object) { EXPECT_EQ(dobj_icon_sequence(object), kRenumbered[n - 1]); });
}

// With a piece: the layer property and the "erase previous contents" attribute.
class IconObjectPieceTest : public texttest::PieceTextTest {
protected:
    // This fixture derives from the piece-text fixture, not DisplayTest, so it sets up its own
    // screen and resets icon state itself.
    Screen screen;
    void SetUp() override
    {
        PieceTextTest::SetUp();
        display_setup(screen);
        dobj_icon_reset();
    }
    void TearDown() override
    {
        display_teardown();
        dobj_icon_reset();
        PieceTextTest::TearDown();
    }
    IconId titled_icon(const char* title) { return titled(kPieceSlot, title); }
    // Records here carry only the header and the tail. erase_allowed is set only when the lookup
    // finds the new object, and the lookup's lock drops at the end of the if.
    uint32_t create(IconId icon, uint16_t kind, int32_t layer, int32_t erasable = 1)
    {
        std::vector<uint8_t> record = make_record(kDobjHeaderSize, 0, 0, Rect { 0, 0, 10, 10 });
        record.resize(record.size() + kIconTailSize);
        uint32_t id = dobj_create_for_icon(
            record.data(), kRecordingKind, icon, kind, kDobjPlaneBottom, layer);
        if (DlistRecord object = dobj_find_icon(icon, kind))
            dobj_icon_set_erase_allowed(object.get(), erasable);
        return id;
    }
    int32_t layer_of(IconId icon, uint16_t kind)
    {
        DlistRecord object = dobj_find_icon(icon, kind);
        // -999 marks that no object was found, so a missing object cannot pass for a real layer.
        return object ? dobj_icon_layer(object.get()) : -999;
    }
};

TEST_F(IconObjectPieceTest, LayersComeFromTheIconOrItsParentByObjectKind)
{
    ASSERT_EQ(open_current(R"(kind PCRS
icon map "Top" {
    icon interaction "Ask" {
        code 1044 "6"
        icon calc "Answer" {
            code 1044 "2"
        }
    }
}
)"),
        0);
    IconId ask = titled_icon("Ask");
    IconId answer = titled_icon("Answer");
    static const struct {
        const char* name;
        IconId* icon;
        uint16_t kind;
        int32_t layer;
    } kRows[] = {
        { "kind 0: the icon's own", &ask, 0, 6 },
        { "kind 2: the icon's own", &ask, 2, 6 },
        { "kind 1: the parent's", &answer, 1, 6 },
        { "kind 3: none", &ask, 3, 0 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // Every object starts at layer 40, so the layer checked afterwards must come from
        // dobj_apply_icon_layer.
        ASSERT_NE(create(*row.icon, row.kind, 40), 0u);
        dobj_apply_icon_layer(*row.icon, row.kind);
        // For object kinds 0 and 2, Ask gives 6. For kind 1, Answer gives 6, the value on its
        // parent Ask, instead of its own. Kind 3 gives 0.
        EXPECT_EQ(layer_of(*row.icon, row.kind), row.layer);
    }
    // Kinds 0, 2 and 10 are expected to report true, and kind 1 false.
    EXPECT_TRUE(dobj_kind_in_layers(0));
    EXPECT_TRUE(dobj_kind_in_layers(2));
    EXPECT_TRUE(dobj_kind_in_layers(10));
    EXPECT_FALSE(dobj_kind_in_layers(1));
}

TEST_F(IconObjectPieceTest, ErasePreviousContentsClearsTheLayersUpToTheNewOnes)
{
    ASSERT_EQ(open_current(R"(kind PCRS
icon map "Top" {
    icon display "Old low"
    icon display "Old high"
    icon display "Kept"
    icon display "New" {
        attr 0x2030001 1
    }
}
)"),
        0);
    IconId low = titled_icon("Old low");
    IconId high = titled_icon("Old high");
    IconId kept = titled_icon("Kept");
    IconId fresh = titled_icon("New");
    // Layers 2 and 8, both erasable, plus Kept at layer 1 created with erase_allowed 0.
    create(low, 0, 2);
    create(high, 0, 8);
    create(kept, 0, 1, 0);
    // Another object kind of the icon does not erase.
    ASSERT_NE(create(fresh, 1, 5), 0u);
    EXPECT_TRUE(dobj_icon_exists(low, 0));
    // The kind 0 object at layer 5 erases Old low (layer 2). Old high (layer 8) stays, and so does
    // Kept (layer 1), which is not erasable.
    ASSERT_NE(create(fresh, 0, 5), 0u);
    EXPECT_FALSE(dobj_icon_exists(low, 0));
    EXPECT_TRUE(dobj_icon_exists(high, 0));
    EXPECT_TRUE(dobj_icon_exists(kept, 0)) << "not erasable";
}

} // namespace
