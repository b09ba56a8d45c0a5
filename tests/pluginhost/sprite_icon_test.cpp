// Sprite icons on a headless stage: the cached asset of each icon (made through assets.p32's
// "Plain", then given a fixture asset) makes the sprites; the object's plane, bounds and
// stepping, the display messages as sprite events, drawing and hit tests, the sprite's
// callbacks, and the object's and the assets' saved data.
#include "platform/backend/script.h"
#include "platform/gdi/dc.h"
#include "runtime/base/mem.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/icons/display/icon_display.h"
#include "runtime/icons/display/icon_sprite.h"
#include "runtime/icons/icons.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/assets/asset.h"
#include "runtime/plugins/assets/asset_cache.h"
#include "runtime/plugins/host/graphics.h"
#include "runtime/plugins/host/values.h"
#include "tests/display/display_fixture.h"
#include "tests/display/stage_window.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// What the sprites saw, in order.
struct Seen {
    std::vector<QovSpriteEvent> events;
    std::vector<QovDrawInfo> draws;
    std::vector<IQovDrawSurface*> surfaces; // held while s_keep_surfaces
    int updates = 0;
    int live = 0;
    std::string loaded; // the last saved data a sprite or the asset took back
};
Seen s_seen;
QovSpriteInfo s_info {}; // what every sprite answers GetInfo
uint32_t s_colour = 0x0000FF; // 0x00BBGGRR the sprites paint
bool s_hit = true; // what HitTest answers
bool s_report_damage = false; // Update reports a rectangle through the companion
bool s_keep_surfaces = false; // Draw keeps a reference on the surface it got

// Bytes through a stream: written whole, read to its end.
QovResult write_all(IQovStream* stream, const std::string& bytes)
{
    stream->vtbl->Open(stream, 2, 0);
    QovResult r = stream->vtbl->Write(stream, bytes.data(), int32_t(bytes.size()), nullptr);
    stream->vtbl->Close(stream);
    return r;
}
QovResult read_all(IQovStream* stream, std::string& bytes)
{
    stream->vtbl->Open(stream, 0, 0);
    int32_t end = 0, got = 0;
    stream->vtbl->GetEnd(stream, &end);
    bytes.assign(size_t(end), 0);
    QovResult r = stream->vtbl->Read(stream, bytes.data(), end, &got);
    stream->vtbl->Close(stream);
    return r;
}

// A persist interface beside an object: saves its text, loads into s_seen.loaded.
struct Persist {
    const IQovPersistVtbl* vtbl;
    const std::string* text;
    int refs = 0;
    static Persist* of(IQovPersist* self) { return reinterpret_cast<Persist*>(self); }
    static QovResult QOV_CALL query(IQovPersist*, const QovGuid*, void** out)
    {
        *out = nullptr;
        return QOV_E_NO_INTERFACE;
    }
    static uint32_t QOV_CALL add_ref(IQovPersist* self) { return uint32_t(++of(self)->refs); }
    static uint32_t QOV_CALL release(IQovPersist* self) { return uint32_t(--of(self)->refs); }
    static QovResult QOV_CALL size(IQovPersist* self, int32_t* out)
    {
        *out = int32_t(of(self)->text->size());
        return QOV_OK;
    }
    static QovResult QOV_CALL save(IQovPersist* self, IQovStream* stream)
    {
        return write_all(stream, *of(self)->text);
    }
    static QovResult QOV_CALL load(IQovPersist*, IQovStream* stream)
    {
        return read_all(stream, s_seen.loaded);
    }
    static constexpr IQovPersistVtbl kVtbl = { query, add_ref, release, size, save, load };
};

// What the fixture sprite and asset share: a persist part for their saved text, a reference
// count and a held callback (Self begins with its vtbl, then these members).
template <typename Self, typename Iface, typename Callback> struct Held {
    static Self* of(Iface* self) { return reinterpret_cast<Self*>(self); }
    static QovResult QOV_CALL query(Iface* self, const QovGuid* iid, void** out)
    {
        *out = nullptr;
        if (std::memcmp(iid, &QOV_IID_PERSIST, sizeof *iid) != 0)
            return QOV_E_NO_INTERFACE;
        of(self)->persist.refs++;
        *out = &of(self)->persist;
        return QOV_OK;
    }
    static uint32_t QOV_CALL add_ref(Iface* self) { return uint32_t(++of(self)->refs); }
    static QovResult QOV_CALL set_callback(Iface* self, Callback* callback)
    {
        if (callback)
            callback->vtbl->AddRef(callback);
        if (of(self)->callback)
            of(self)->callback->vtbl->Release(of(self)->callback);
        of(self)->callback = callback;
        return QOV_OK;
    }
};

// A sprite that paints its rectangle in s_colour through DrawDib from a one-pixel bitmap.
struct Sprite : Held<Sprite, IQovSprite, IQovSpriteCallback> {
    const IQovSpriteVtbl* vtbl;
    int refs = 1;
    IQovSpriteCallback* callback = nullptr;
    std::string saved = "SPRITE";
    Persist persist { &Persist::kVtbl, &saved };

    static uint32_t QOV_CALL release(IQovSprite* self)
    {
        int left = --of(self)->refs;
        if (left == 0) {
            set_callback(self, nullptr);
            delete of(self);
            s_seen.live--;
        }
        return uint32_t(left);
    }
    static QovResult QOV_CALL no_prop(IQovSprite*, uint32_t, QovValue*)
    {
        return QOV_E_NOT_IMPLEMENTED;
    }
    static QovResult QOV_CALL get_info(IQovSprite*, QovSpriteInfo* out)
    {
        *out = s_info;
        return QOV_OK;
    }
    static QovResult QOV_CALL update(IQovSprite*, IQovStageChange* changes, const QovDrawInfo* info)
    {
        s_seen.updates++;
        if (!s_report_damage)
            return QOV_OK;
        QovRect part { info->top, info->left, info->top + 5, info->left + 5 };
        return changes->vtbl->AddDamageRect(changes, &part);
    }
    static QovResult QOV_CALL hit_test(
        IQovSprite*, const QovDrawInfo*, int32_t, int32_t, int32_t* hit)
    {
        *hit = s_hit ? 1 : 0;
        return QOV_OK;
    }
    static QovResult QOV_CALL draw(IQovSprite*, IQovDrawSurface* surface, const QovDrawInfo* info)
    {
        s_seen.draws.push_back(*info);
        if (s_keep_surfaces) {
            surface->vtbl->AddRef(surface);
            s_seen.surfaces.push_back(surface);
        }
        struct {
            QovBitmapInfoHeader header;
            uint8_t bits[4];
        } dib {};
        dib.header.size = sizeof dib.header;
        dib.header.width = 1;
        dib.header.height = 1;
        dib.header.planes = 1;
        dib.header.bit_count = 24;
        dib.bits[0] = uint8_t(s_colour >> 16); // blue, green, red
        dib.bits[1] = uint8_t(s_colour >> 8);
        dib.bits[2] = uint8_t(s_colour);
        QovDrawTarget target { 2, 0, 0, 0, reinterpret_cast<const QovBitmapInfo*>(&dib), dib.bits,
            0 };
        IQovDrawSurface* pixel = nullptr;
        QovResult r = qov_new_gc(&qov_session()->callback->iface, &target, &pixel);
        if (r != QOV_OK)
            return r;
        QovRect to { info->top, info->left, info->bottom, info->right };
        QovRect from { 0, 0, 1, 1 };
        r = surface->vtbl->DrawDib(surface, &to, pixel, &from, 0, nullptr, 0);
        pixel->vtbl->Release(pixel);
        return r;
    }
    static QovResult QOV_CALL event(
        IQovSprite*, const QovSpriteState*, const QovSpriteEvent* e, int32_t* handled)
    {
        s_seen.events.push_back(*e);
        *handled = 1;
        return QOV_OK;
    }
    static constexpr IQovSpriteVtbl kVtbl = { query, add_ref, release, no_prop, nullptr, nullptr,
        set_callback, nullptr, get_info, update, hit_test, draw, event };
    Sprite()
        : vtbl(&kVtbl)
    {
        s_seen.live++;
    }
};

// The asset: bounds (0, 0)-(40, 30), no media of its own, its saved data a text.
struct Asset : Held<Asset, IQovAsset, IQovAssetCallback2> {
    const IQovAssetVtbl* vtbl;
    int refs = 1;
    IQovAssetCallback2* callback = nullptr;
    std::string saved = "ASSET";
    Persist persist { &Persist::kVtbl, &saved };

    static uint32_t QOV_CALL release(IQovAsset* self) { return uint32_t(--of(self)->refs); }
    static QovResult QOV_CALL get_prop(IQovAsset*, uint32_t, QovValue*)
    {
        return QOV_E_NOT_IMPLEMENTED;
    }
    static QovResult QOV_CALL set_prop(IQovAsset*, uint32_t, const QovValue*)
    {
        return QOV_E_NOT_IMPLEMENTED;
    }
    static QovResult QOV_CALL call(IQovAsset*, uint32_t, int32_t, QovValue*, QovValue*)
    {
        return QOV_E_NOT_IMPLEMENTED;
    }
    static QovResult QOV_CALL notify(IQovAsset*, int32_t, void*) { return QOV_OK; }
    static QovResult QOV_CALL rect(IQovAsset*, QovRect* out)
    {
        *out = QovRect { 0, 0, 30, 40 };
        return QOV_OK;
    }
    static QovResult QOV_CALL ok_int(IQovAsset*, int32_t) { return QOV_OK; }
    static QovResult QOV_CALL ok_stream(IQovAsset*, IQovStream*) { return QOV_OK; }
    static QovResult QOV_CALL ok(IQovAsset*) { return QOV_OK; }
    static QovResult QOV_CALL zero(IQovAsset*, int32_t* out)
    {
        *out = 0;
        return QOV_OK;
    }
    static QovResult QOV_CALL new_actor(IQovAsset*, void** actor)
    {
        *actor = new Sprite;
        return QOV_OK;
    }
    static constexpr IQovAssetVtbl kVtbl
        = { query, add_ref, release, get_prop, set_prop, call, set_callback, notify, rect, ok_int,
              ok_stream, ok_stream, ok, zero, zero, ok_stream, ok_stream, ok, ok, zero, new_actor };
    Asset()
        : vtbl(&kVtbl)
    {
    }
    ~Asset()
    {
        if (callback)
            callback->vtbl->Release(callback);
    }
    IQovAsset* asset() { return reinterpret_cast<IQovAsset*>(this); }
};

const char* const kSpritePiece = R"(kind PCRS
icon map "Top" {
    icon sprite "Plain" {
        asset "Plain"
        point 100 50
    }
    icon sprite "Sized" {
        asset "Plain" size 60 45 foreground 112233 ink 1
        point 10 20
    }
    icon sprite "Layered" {
        asset "Plain"
        code 1044 "3"
    }
    icon sprite "Direct" {
        asset "Plain"
        attr 10 1
    }
    icon sprite "Nothing" {
        asset "Nothing"
    }
}
)";

class SpriteIconTest : public pluginhost::VozovaFixture {
protected:
    plat::WindowHandle stage;
    Asset fake;
    std::vector<IconAssetNode*> nodes;

    void SetUp() override
    {
        VozovaFixture::SetUp();
        if (HasFatalFailure())
            return;
        s_seen = Seen {};
        s_info = QovSpriteInfo {};
        s_colour = 0x0000FF;
        s_hit = true;
        s_report_damage = false;
        s_keep_surfaces = false;
        stage = disptest::open_fresh_stage("SpriteStage", 320, 200);
        ASSERT_TRUE(stage);
        icons_install();
        ASSERT_EQ(symdict_create(), 0);
        put("assets.p32", "exe/VOZOVA/assets.p32");
        ASSERT_EQ(qov_services_start(), 1);
        ASSERT_EQ(open_piece_file(kSpritePiece), 0);
        for (const char* title : { "Plain", "Sized", "Layered", "Direct" }) {
            IconAssetNode* node = nullptr;
            ASSERT_EQ(asset_cache_get(piece_icon(title), 0, &node), QOV_OK) << title;
            ASSERT_EQ(asset_node_bind(node, fake.asset()), QOV_OK);
            nodes.push_back(node);
        }
    }
    void TearDown() override
    {
        dobj_erase_all();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        asset_cache_clear();
        EXPECT_EQ(s_seen.live, 0) << "a sprite was left behind";
        if (fake.callback)
            fake.callback->vtbl->Release(fake.callback);
        fake.callback = nullptr;
        qov_services_stop();
        icons_reset();
        symdict_release();
        disptest::close_fresh_stage(stage);
        VozovaFixture::TearDown();
    }
    uint32_t show(const char* title)
    {
        icon_display(piece_icon(title), 6);
        DlistRecord object = dobj_find_icon(piece_icon(title), 0);
        return object ? dobj_id(object.get()) : 0;
    }
    template <typename F> void with_object(const char* title, F f)
    {
        DlistRecord object = dobj_find_icon(piece_icon(title), 0);
        ASSERT_TRUE(object) << title;
        f(object.get());
    }
    int32_t send(const char* title, int message, DisplayMsgArg arg)
    {
        DlistRecord object = dobj_find_icon(piece_icon(title), 0);
        return object ? dobj_send(object.get(), message, &arg) : -999;
    }
    static IQovSpriteCallback* callback_of(const uint8_t* object)
    {
        return Sprite::of(sprite_object_sprite(object))->callback;
    }
    std::vector<int32_t> codes() const
    {
        std::vector<int32_t> out;
        for (const QovSpriteEvent& e : s_seen.events)
            out.push_back(e.code);
        return out;
    }
};

// The object takes its plane from the sprite's mode, the direct-to-screen option or the
// layer; its bounds are the asset's at the origin (or the icon's size) moved by the icon's
// offset; a sprite that wants the mouse tracks the pointer; shown events and frame steps as
// its flags ask.
TEST_F(SpriteIconTest, TheObjectTakesItsPlaneBoundsAndStepsFromTheSprite)
{
    struct Row {
        const char* title;
        QovSpriteInfo info;
        uint16_t plane;
        Rect bounds;
        bool tracking, stepping;
        std::vector<int32_t> events;
    };
    const Row rows[] = {
        { "Plain", { 0, 1, 0, 0 }, kDobjPlaneBottom, { 100, 50, 140, 80 }, false, false, {} },
        { "Plain", { 0x42, 0, 0, 0 }, kDobjPlaneBottom, { 100, 50, 140, 80 }, true, true, { 14 } },
        { "Plain", { 0x80, 1, 0, 2 }, kDobjPlaneScreen, { 100, 50, 140, 80 }, false, true, {} },
        { "Sized", { 0x01, 1, 0, 0 }, kDobjPlaneBottom, { 10, 20, 70, 65 }, false, true, {} },
        { "Layered", { 0, 1, 0, 0 }, kDobjPlaneMiddle, { 0, 0, 40, 30 }, false, false, {} },
        { "Direct", { 0, 1, 0, 0 }, kDobjPlaneScreen, { 0, 0, 40, 30 }, false, false, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.title) + " flags " + std::to_string(row.info.flags));
        s_info = row.info;
        s_seen.events.clear();
        uint32_t id = show(row.title);
        ASSERT_NE(id, 0u);
        with_object(row.title, [&](uint8_t* object) {
            EXPECT_EQ(dobj_flags(object) & kDobjPlaneBits, row.plane);
            EXPECT_EQ((dobj_flags(object) & kDobjOpaque) != 0, row.plane == kDobjPlaneScreen);
            EXPECT_EQ((dobj_flags(object) & kDobjTracking) != 0, row.tracking);
            EXPECT_EQ(dobj_rect(object, kDobjBounds), row.bounds);
            EXPECT_EQ(
                plat::load_u32le(dobj_icon_tail(object) + kIconTailStepping) != 0, row.stepping);
            ASSERT_NE(sprite_object_sprite(object), nullptr);
            EXPECT_NE(callback_of(object), nullptr); // bound to the object
        });
        EXPECT_EQ(codes(), row.events);
        s_seen.events.clear();
        dobj_erase_icon(piece_icon(row.title), 0);
        EXPECT_EQ(
            codes(), row.info.flags & 0x40 ? std::vector<int32_t> { 15 } : std::vector<int32_t> {});
        EXPECT_EQ(s_seen.live, 0) << "the erased object gives its sprite back";
    }
}

// The kernel entering a Sprite icon shows it.
TEST_F(SpriteIconTest, TheKernelShowsTheSpriteIconsItEnters)
{
    for (int i = 0; i < 20 && !dobj_icon_exists(piece_icon("Sized"), 0); i++)
        exec_step();
    EXPECT_TRUE(dobj_icon_exists(piece_icon("Plain"), 0));
    EXPECT_TRUE(dobj_icon_exists(piece_icon("Sized"), 0));
}

// An unknown type shows message 45 with the text of a missing Plexa, and makes no object.
TEST_F(SpriteIconTest, AnUnknownTypeIsReportedAndShowsNothing)
{
    answer(1);
    EXPECT_EQ(show("Nothing"), 0u);
    EXPECT_TRUE(exec_error_shown());
    EXPECT_FALSE(plat::script_has_next());
    EXPECT_EQ(asset_cache_find(piece_icon("Nothing")), nullptr);
}

// Display messages as (message, sprite flags, sub-code, point) to (event, answer): mouse and
// keys only for the sprites that want them; a release over the sprite or elsewhere.
TEST_F(SpriteIconTest, DisplayMessagesBecomeSpriteEvents)
{
    struct Row {
        int message;
        int32_t flags;
        int16_t sub_code;
        int32_t x, y, word;
        int32_t event; // -1: none
        int32_t answer;
    };
    constexpr int32_t kMouse = 0x02, kKeys = 0x04, kWindow = 0x10, kSuspend = 0x20;
    const Row rows[] = {
        { kMsgMouseDown, kMouse, 0, 110, 60, 0, 1, 1 },
        { kMsgMouseDown, kMouse, 1, 110, 60, 0, 2, 1 },
        { kMsgMouseDown, 0, 0, 110, 60, 0, -1, 0 },
        { 50, kMouse, 0, 110, 60, 0, 5, 1 },
        { 50, kMouse, 1, 110, 60, 0, 6, 1 },
        { kMsgMouseUp, kMouse, 0, 110, 60, 0, 3, 0 },
        { kMsgMouseUp, kMouse, 0, 300, 190, 0, 4, 0 },
        { kMsgClickReleased, kMouse, 0, 110, 60, 0, 3, 0 },
        { 51, kMouse, 0, 110, 60, 0, 7, 0 },
        { 51, kMouse, 0, 5, 5, 0, 8, 0 },
        { kMsgPointerEntered, kMouse, 0, 110, 60, 0, 23, 0 },
        { kMsgPointerLeft, kMouse, 0, 110, 60, 0, 24, 0 },
        { kMsgPointerOver, kMouse, 0, 110, 60, 0, 25, 0 },
        { kMsgPointerOver, 0, 0, 110, 60, 0, -1, 0 },
        { kMsgKeyDown, kKeys, 0, 0, 0, 0x41, 9, 1 },
        { kMsgKeyDown, kMouse, 0, 0, 0, 0x41, -1, 0 },
        { kMsgChar, kKeys, 0, 0, 0, 'a', 10, 1 },
        { kMsgFocus, kKeys, 1, 0, 0, 0, 11, 1 },
        { kMsgFocus, kKeys, 0, 0, 0, 0, 12, 1 },
        { kMsgFocus, kMouse, 1, 0, 0, 0, -1, 0 },
        { kMsgSuspendResume, kSuspend, 1, 0, 0, 0, 16, 0 },
        { kMsgSuspendResume, kSuspend, 0, 0, 0, 0, 17, 0 },
        { kMsgSuspendResume, kWindow, 0, 0, 0, 0, -1, 0 },
        { kMsgWindowShown, kWindow, 0, 0, 0, 0, 18, 0 },
        { kMsgWindowClosing, kWindow, 0, 0, 0, 0, 19, 0 },
        { kMsgDepthChanged, kWindow, 0, 0, 0, 0, 20, 0 },
        { kMsgIdle, 0x01, 0, 0, 0, 0, 0, 0 },
        { kMsgIdle, kWindow, 0, 0, 0, 0, -1, 0 },
        { kMsgFrameStep, 0x80, 1, 0, 0, 0, 13, 0 },
        { kMsgFrameStep, 0x80, 0, 0, 0, 0, -1, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("message " + std::to_string(row.message) + " flags "
            + std::to_string(row.flags) + " sub " + std::to_string(row.sub_code));
        s_info = QovSpriteInfo { row.flags, 1, 0, 0 };
        ASSERT_NE(show("Plain"), 0u); // at (100, 50)-(140, 80)
        s_seen.events.clear();
        DisplayMsgArg arg;
        arg.sub_code = row.sub_code;
        arg.x = row.x;
        arg.y = row.y;
        arg.word_param = row.word;
        EXPECT_EQ(send("Plain", row.message, arg), row.answer);
        if (row.event < 0) {
            EXPECT_TRUE(s_seen.events.empty());
        } else {
            ASSERT_EQ(s_seen.events.size(), 1u);
            const QovSpriteEvent& e = s_seen.events[0];
            EXPECT_EQ(e.code, row.event);
            if (row.x) { // the message's point, v the row
                EXPECT_EQ(e.h, row.x);
                EXPECT_EQ(e.v, row.y);
            }
            EXPECT_EQ(e.key, row.event == 9 || row.event == 10 ? row.word : 0);
        }
        dobj_erase_icon(piece_icon("Plain"), 0);
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
    }
}

// The refresh draws the sprite through a context on the plane with the icon's colours and
// ink; the hit test asks the sprite inside the bounds only.
TEST_F(SpriteIconTest, TheSpriteDrawsAndIsHitThroughItsObject)
{
    ASSERT_NE(show("Sized"), 0u); // (10, 20)-(70, 65)
    ASSERT_NE(show("Plain"), 0u); // (100, 50)-(140, 80)
    EXPECT_EQ(disptest::stage_pixel(stage, 30, 40), 0x0000FFu);
    EXPECT_EQ(disptest::stage_pixel(stage, 120, 60), 0x0000FFu);
    EXPECT_NE(disptest::stage_pixel(stage, 80, 40), 0x0000FFu);
    ASSERT_GE(s_seen.draws.size(), 2u);
    const QovDrawInfo& sized = s_seen.draws[0];
    EXPECT_EQ(
        (Rect { sized.left, sized.top, sized.right, sized.bottom }), (Rect { 10, 20, 70, 65 }));
    EXPECT_EQ(sized.target, 1);
    EXPECT_EQ(sized.ink, 36); // ink 1
    EXPECT_EQ(std::vector<uint8_t>(sized.foreground, sized.foreground + 4),
        (std::vector<uint8_t> { 0x11, 0x22, 0x33, 1 }));
    EXPECT_EQ(std::vector<uint8_t>(sized.background, sized.background + 4),
        (std::vector<uint8_t> { 0xFF, 0xFF, 0xFF, 1 }));
    EXPECT_EQ(s_seen.draws[1].ink, 8); // ink 0
    EXPECT_EQ(s_seen.draws[1].source, nullptr);

    struct Hit {
        int32_t x, y;
        bool sprite_hits, hit;
    };
    for (const Hit& h : { Hit { 120, 60, true, true }, Hit { 120, 60, false, false },
             Hit { 150, 60, true, false } }) {
        s_hit = h.sprite_hits;
        IconObjectRef ref;
        dobj_icon_at_point(h.x, h.y, ref);
        EXPECT_EQ(ref.icon == piece_icon("Plain"), h.hit)
            << h.x << "," << h.y << " " << h.sprite_hits;
    }
}

// The colours and ink are kept with the object: a colour property's trigger value (an integer
// 0x00BBGGRR, or anything else: the property read again) reaches the next draw, and the
// object is drawn again. The sprites of one refresh draw through one context.
TEST_F(SpriteIconTest, TheDrawSettingsFollowTheColourTriggersAndOneContextServesARefresh)
{
    ASSERT_NE(show("Sized"), 0u);
    ASSERT_NE(show("Plain"), 0u);
    struct Change {
        uint16_t property;
        bool integer;
        int32_t value;
        std::vector<uint8_t> foreground, background;
    };
    const std::vector<uint8_t> kStored { 0x11, 0x22, 0x33, 1 }, kWhite { 0xFF, 0xFF, 0xFF, 1 };
    const Change kChanges[] = {
        { kPropSpriteForeground, true, 0x445566, { 0x66, 0x55, 0x44, 1 }, kWhite },
        { kPropSpriteBackground, true, 0x0000FF, { 0x66, 0x55, 0x44, 1 }, { 0xFF, 0, 0, 1 } },
        { kPropSpriteForeground, false, 0, kStored, { 0xFF, 0, 0, 1 } },
        { kPropSpriteBackground, false, 0, kStored, kWhite },
    };
    for (const Change& c : kChanges) {
        ScriptValue value {};
        if (c.integer)
            val_set_integer(c.value, value);
        else
            ASSERT_TRUE(val_set_string(value, "tint"));
        s_seen.draws.clear();
        icon_display_property_changed(piece_icon("Sized"), c.property, &value, 0);
        val_free(value);
        screen_flush();
        ASSERT_EQ(s_seen.draws.size(), 1u) << c.property << " " << c.value;
        const QovDrawInfo& drawn = s_seen.draws[0];
        EXPECT_EQ(std::vector<uint8_t>(drawn.foreground, drawn.foreground + 4), c.foreground)
            << c.property << " " << c.value;
        EXPECT_EQ(std::vector<uint8_t>(drawn.background, drawn.background + 4), c.background)
            << c.property << " " << c.value;
        EXPECT_EQ(drawn.ink, 36);
    }

    s_keep_surfaces = true;
    s_seen.draws.clear();
    screen_invalidate_all();
    screen_flush();
    s_keep_surfaces = false;
    ASSERT_GE(s_seen.surfaces.size(), 2u);
    for (IQovDrawSurface* surface : s_seen.surfaces)
        EXPECT_EQ(surface, s_seen.surfaces[0]);
    for (IQovDrawSurface* surface : s_seen.surfaces)
        surface->vtbl->Release(surface);
    s_seen.surfaces.clear();
    EXPECT_EQ(disptest::stage_pixel(stage, 30, 40), 0x0000FFu);
    EXPECT_EQ(disptest::stage_pixel(stage, 120, 60), 0x0000FFu);
}

// The sprite's callbacks: a change it did not report damages the whole object, one it
// reported through the companion does not; a new mode moves the object to the screen plane
// and stepping follows the flags; an object that went answers 0x800407D2.
TEST_F(SpriteIconTest, TheSpritesCallbacksRedrawAndMoveTheObject)
{
    s_info = QovSpriteInfo { 0, 1, 0, 0 };
    ASSERT_NE(show("Plain"), 0u);
    screen_flush();
    IQovSpriteCallback* callback = nullptr;
    with_object("Plain", [&](uint8_t* object) { callback = callback_of(object); });
    ASSERT_NE(callback, nullptr);
    callback->vtbl->AddRef(callback);

    for (bool reported : { false, true }) {
        SCOPED_TRACE(reported ? "reported" : "not reported");
        s_report_damage = reported;
        int updates = s_seen.updates;
        EXPECT_EQ(callback->vtbl->AssetChanged(callback), QOV_OK);
        EXPECT_EQ(s_seen.updates, updates + 1);
        with_object("Plain", [&](uint8_t* object) {
            std::vector<Rect> damage = disptest::Screen::rects(dobj_list_word(object, kDobjDamage));
            std::vector<Rect> whole { Rect { 100, 50, 140, 80 } };
            std::vector<Rect> part { Rect { 100, 50, 105, 55 } };
            EXPECT_EQ(damage, reported ? part : whole);
        });
        screen_flush();
    }

    s_info = QovSpriteInfo { 0x80, 1, 2, 0 };
    EXPECT_EQ(callback->vtbl->RectChanged(callback), QOV_OK);
    with_object("Plain", [&](uint8_t* object) {
        EXPECT_EQ(dobj_flags(object) & kDobjPlaneBits, kDobjPlaneScreen);
        EXPECT_NE(plat::load_u32le(dobj_icon_tail(object) + kIconTailStepping), 0u);
    });
    s_info = QovSpriteInfo { 0, 1, 0, 0 };
    EXPECT_EQ(callback->vtbl->RectChanged(callback), QOV_OK);
    with_object("Plain", [&](uint8_t* object) {
        EXPECT_EQ(dobj_flags(object) & kDobjPlaneBits, kDobjPlaneBottom);
        EXPECT_EQ(plat::load_u32le(dobj_icon_tail(object) + kIconTailStepping), 0u);
    });

    dobj_erase_icon(piece_icon("Plain"), 0);
    EXPECT_EQ(callback->vtbl->AssetChanged(callback), QOV_E_OBJECT_GONE);
    EXPECT_EQ(callback->vtbl->RectChanged(callback), QOV_E_OBJECT_GONE);
    callback->vtbl->Release(callback);
}

// Clearing the cache while Sprite icons still show: each object gives its sprite back first
// (hidden when it wants to hear it) and keeps no word of it, so nothing later names a sprite
// or a node number that went with the cache; the object then draws and answers nothing.
TEST_F(SpriteIconTest, ClearingTheCacheTakesTheSpritesBackThroughTheirObjects)
{
    s_info = QovSpriteInfo { 0x40, 1, 0, 0 };
    ASSERT_NE(show("Sized"), 0u);
    ASSERT_NE(show("Plain"), 0u);
    screen_flush();
    ASSERT_EQ(s_seen.live, 2);
    IQovSpriteCallback* callback = nullptr;
    with_object("Plain", [&](uint8_t* object) { callback = callback_of(object); });
    ASSERT_NE(callback, nullptr);
    callback->vtbl->AddRef(callback);
    s_seen.events.clear();

    asset_cache_clear();
    nodes.clear();
    EXPECT_EQ(s_seen.live, 0);
    EXPECT_EQ(codes(), (std::vector<int32_t> { 15, 15 }));
    for (const char* title : { "Sized", "Plain" })
        with_object(title, [&](uint8_t* object) {
            SCOPED_TRACE(title);
            EXPECT_EQ(sprite_object_sprite(object), nullptr);
            EXPECT_EQ(plat::load_u32le(object + kSpriteObjNode), 0u);
        });
    EXPECT_EQ(callback->vtbl->AssetChanged(callback), QOV_E_OBJECT_GONE);
    callback->vtbl->Release(callback);

    size_t draws = s_seen.draws.size();
    with_object("Plain", [&](uint8_t* object) { dobj_send(object, kMsgDamage, nullptr); });
    screen_flush();
    EXPECT_EQ(s_seen.draws.size(), draws);
    dobj_erase_icon(piece_icon("Plain"), 0);
    EXPECT_EQ(codes(), (std::vector<int32_t> { 15, 15 })) << "erased, nothing more is sent";
}

// Pieces the stage state keeps, by tag.
std::map<int, std::string> s_pieces;
int32_t keep_piece(int tag, void* bytes, int32_t size, void*)
{
    s_pieces[tag] = std::string(static_cast<const char*>(bytes), size_t(size));
    return 0;
}
int32_t give_piece(int tag, void*, int32_t, void*)
{
    auto it = s_pieces.find(tag);
    if (it == s_pieces.end())
        return 0;
    return int32_t(mem_alloc_copy(it->second.data(), it->second.size()).id);
}

// The object saves its sprite's data as piece 1 behind a length; restored from saved bytes it
// makes a new sprite that loads it (shown again when it wants); a piece shorter than its
// length leaves a plain invisible object.
TEST_F(SpriteIconTest, TheObjectSavesAndRestoresItsSprite)
{
    s_info = QovSpriteInfo { 0x40, 1, 0, 0 };
    ASSERT_NE(show("Plain"), 0u);
    s_pieces.clear();
    DisplayMsgArg save;
    save.stream = keep_piece;
    send("Plain", kMsgSaveData, save);
    ASSERT_EQ(s_pieces.count(1), 1u);
    EXPECT_EQ(s_pieces[1], std::string("\x06\0\0\0SPRITE", 10));

    struct Row {
        std::string piece;
        bool restored;
    };
    const Row rows[] = {
        { std::string("\x06\0\0\0SPRITE", 10), true },
        { std::string("\x07\0\0\0SPRITE", 10), false },
        { std::string("\x06\0", 2), false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.restored ? "whole" : "short");
        ASSERT_NE(show("Plain"), 0u);
        s_pieces[1] = row.piece;
        s_seen.loaded.clear();
        s_seen.events.clear();
        DisplayMsgArg restore;
        restore.stream = give_piece;
        restore.word_param = 1; // the record's sprite is another run's
        with_object("Plain", [](uint8_t* object) {
            // What another run left: a node and a sprite this run does not know.
            AssetNode* node = asset_node_of_number(plat::load_u32le(object + kSpriteObjNode));
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(asset_release_sprite(node, sprite_object_sprite(object)), 0);
            plat::store_u32le(object + kSpriteObjNode, 0xBEEF);
            plat::store_u32le(object + kSpriteObjSprite, 0xDEAD);
        });
        send("Plain", kMsgRestoreData, restore);
        EXPECT_EQ(s_seen.loaded, row.restored ? "SPRITE" : "");
        EXPECT_EQ(codes(), row.restored ? std::vector<int32_t> { 14 } : std::vector<int32_t> {});
        DlistRecord object = dobj_find_icon(piece_icon("Plain"), 0);
        if (row.restored) {
            ASSERT_TRUE(object);
            EXPECT_NE(sprite_object_sprite(object.get()), nullptr);
        } else {
            EXPECT_FALSE(object) << "left a live object";
        }
        object.unlock();
        dobj_erase_icon(piece_icon("Plain"), 0);
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        EXPECT_EQ(s_seen.live, 0);
    }
}

// The asset state keeps each cached asset's data by the icon's node: a Save writes index and
// data, a Restore hands each asset its range back; an index entry past the data, or an icon
// that is no Sprite icon any more, is skipped; a state of another size is refused.
TEST_F(SpriteIconTest, TheAssetStateKeepsTheAssetsData)
{
    uint8_t state[kAssetStateSize] = {};
    ModuleMessage message;
    message.message = kModInit;
    message.state = state;
    EXPECT_EQ(asset_module_handler(&message), 0);
    EXPECT_EQ(message.size, kAssetStateSize);
    message.message = kModSave;
    EXPECT_EQ(asset_module_handler(&message), 0);
    uint16_t index_record = plat::load_u16le(state), data_record = plat::load_u16le(state + 2);
    ASSERT_NE(index_record, 0);
    ASSERT_NE(data_record, 0);
    std::vector<uint8_t> index, data;
    ASSERT_EQ(urec_read(index_record, index), 0);
    ASSERT_EQ(urec_read(data_record, data), 0);
    EXPECT_EQ(index.size(), 4u * 6 + 4);
    EXPECT_EQ(std::string(data.begin(), data.end()), "ASSETASSETASSETASSET");

    // A second save writes new records and drops the old ones.
    EXPECT_EQ(asset_module_handler(&message), 0);
    std::vector<uint8_t> gone;
    EXPECT_NE(urec_read(index_record, gone), 0);
    index_record = plat::load_u16le(state);
    data_record = plat::load_u16le(state + 2);

    struct Row {
        std::vector<uint8_t> index;
        std::string loaded;
    };
    auto entry = [](uint16_t node, uint32_t offset) {
        return std::vector<uint8_t> { uint8_t(node), uint8_t(node >> 8), uint8_t(offset),
            uint8_t(offset >> 8), uint8_t(offset >> 16), uint8_t(offset >> 24) };
    };
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    uint16_t plain = uint16_t(node_icon_number(piece_icon("Plain")));
    uint16_t top = uint16_t(node_icon_number(piece_icon("Top")));
    const std::vector<uint8_t> total = { 20, 0, 0, 0 };
    const Row rows[] = {
        { join({ entry(plain, 5), total }), "ASSETASSETASSET" },
        { join({ entry(plain, 5), entry(top, 10), total }), "ASSET" },
        { join({ entry(plain, 25), total }), "" },
        { join({ entry(plain, 5), { 200, 0, 0, 0 } }), "" },
        { { 1, 2 }, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.loaded);
        ASSERT_EQ(urec_write(index_record, row.index.data(), row.index.size()), 0);
        s_seen.loaded.clear();
        message.message = kModRestore;
        EXPECT_EQ(asset_module_handler(&message), 0);
        EXPECT_EQ(s_seen.loaded, row.loaded);
    }
    message.size = 6;
    EXPECT_EQ(asset_module_handler(&message), kErrStateSize);
    message.size = kAssetStateSize;
    message.message = kModDelete;
    EXPECT_EQ(asset_module_handler(&message), 0);
    EXPECT_NE(urec_read(data_record, gone), 0);
    EXPECT_EQ(plat::load_u16le(state), 0);
}

} // namespace
