// Shared by the display-list and display-object tests: the refresh started afresh on a stage of
// 640 x 480 without a window (damage lists come from the real rectangle-list pool, emptied for
// each test), a kind that records the messages it gets and passes them to the base handler,
// and record builders.
#pragma once
#include "platform/gdi/dc.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/screen/screen_refresh.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace disptest {

struct Sent {
    uint32_t id;
    int message;
    bool operator==(const Sent&) const = default;
};

constexpr Rect kStageRect { 0, 0, 640, 480 };

// What the recording kind saw; one per test.
struct Screen {
    std::vector<Sent> sent;
    int32_t answer_32 = 0; // what the recording kind answers message 32

    // The list's rectangles in the pool, first node first.
    static std::vector<Rect> rects(RectList list)
    {
        std::vector<Rect> out;
        for (int guard = 0; list != 0 && guard < 4096; guard++) {
            Rect rect;
            list = rlist_get_node(list, rect);
            out.push_back(rect);
        }
        return out;
    }
};

inline Screen* g_screen = nullptr;

// Records every message, then hands it to the base (32 answers answer_32).
constexpr uint32_t kRecordingKind = 6;
inline int32_t recording_handler(uint8_t* object, int message, DisplayMsgArg* arg)
{
    g_screen->sent.push_back({ dobj_id(object), message });
    if (message == kMsgWantsUpdate)
        return g_screen->answer_32;
    return dobj_default_handler(object, message, arg);
}

// The refresh with no damage and no refresh needed, on the windowless stage.
inline void restart_refresh()
{
    screen_reset();
    screen_set_stage(kStageRect);
}

// Starts the refresh afresh on the windowless stage, empties the rectangle-list pool and
// registers the recording kind; display_teardown undoes it. Fixtures of other bases call both.
inline void display_setup(Screen& screen)
{
    plat::dc_reset();
    dlist_reset();
    dobj_reset();
    restart_refresh(); // empties the pool too
    g_screen = &screen;
    dobj_register_kind(kRecordingKind, recording_handler);
}

inline void display_teardown()
{
    dlist_reset();
    dobj_reset();
    screen_reset();
    g_screen = nullptr;
    plat::dc_reset();
}

class DisplayTest : public testing::Test {
protected:
    Screen screen;

    void SetUp() override { display_setup(screen); }
    void TearDown() override { display_teardown(); }
};

// A record of the length with the header filled in (id 0 until a list stamps it).
inline std::vector<uint8_t> make_record(uint16_t length, uint32_t kind, uint16_t flags, Rect bounds)
{
    std::vector<uint8_t> record(std::max<size_t>(length, kDobjHeaderSize), 0);
    plat::store_u16le(record.data(), length);
    dobj_set_kind(record.data(), kind);
    dobj_set_flags(record.data(), flags);
    dobj_set_rect(record.data(), kDobjBounds, bounds);
    return record;
}

inline uint32_t append(
    DisplayList& list, uint32_t kind, uint16_t flags, Rect bounds, uint16_t length = 60)
{
    std::vector<uint8_t> record = make_record(length, kind, flags, bounds);
    return dlist_append(list, record.data());
}

// The list's block, byte for byte.
inline std::vector<uint8_t> block_bytes(const DisplayList& list)
{
    const uint8_t* p = static_cast<const uint8_t*>(mem_address(list.block));
    return std::vector<uint8_t>(p, p + list.used);
}

// The ids of the list, back to front.
inline std::vector<uint32_t> ids_of(DisplayList& list)
{
    std::vector<uint32_t> ids;
    dlist_lock(list);
    for (uint8_t* r = dlist_first(list); r; r = dlist_next(r))
        ids.push_back(dobj_id(r));
    dlist_unlock(list);
    return ids;
}

} // namespace disptest
