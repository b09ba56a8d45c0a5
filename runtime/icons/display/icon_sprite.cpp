/*
 * Shows Sprite icons as display objects that each host a plug-in sprite taken from the icon's
 * cached asset, and keeps the assets' saved data as a module state. icon_sprite_create first reads
 * the new sprite's information to choose the plane and flags. It then creates the object, with the
 * node number, sprite pointer, information words and draw settings in its record, and only after
 * that binds the sprite to the object's id. icon_sprite_handler routes display messages to
 * drawing, hit-testing, sprite events, save and restore, and gives the sprite back to its asset on
 * erase or destroy; the plug-in's change hooks and the cache's end reach the same records by id or
 * by node. Sprites draw through one shared graphics context that is kept while some cache node
 * lists a sprite. The module handler saves each cached asset into an index record and a data
 * record, and on restore loads them back into the cache.
 */
#include "runtime/icons/display/icon_sprite.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/errcode.h"
#include "runtime/base/mem.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/objects/dobj_focus.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/icons/display/icon_display_object.h"
#include "runtime/icons/display/icon_display_position.h"
#include "runtime/icons/motion/motion.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/assets/asset.h"
#include "runtime/plugins/assets/asset_cache.h"
#include "runtime/plugins/host/graphics.h"
#include "runtime/plugins/host/persist.h"
#include "runtime/plugins/piece/pieceservices.h"

#include <cstring>
#include <vector>

namespace {

using plat::load_u32le;
using plat::store_u32le;

// The first icon state word's bit that the sprite sees as its state 4.
constexpr uint16_t kIconStateSpriteBit = 0x400;
// The piece a sprite's saved data goes in.
constexpr int kSpritePiece = 1;
// A restored piece shorter than its length prefix.
constexpr int kErrSpritePiece = 5000;

// Sprite event codes.
enum : int32_t {
    // Some codes are derived by adding to another: an up event's out code is its in code plus 1,
    // and pointer left and pointer over are sent as 24 and 25.
    kEvIdle = 0,
    kEvMouseDown = 1,
    kEvDoubleClick = 2,
    kEvMouseUpIn = 3,
    kEvMouseUpOut = 4,
    kEvRightDown = 5,
    kEvRightDouble = 6,
    kEvRightUpIn = 7,
    kEvRightUpOut = 8,
    kEvKey = 9,
    kEvChar = 10,
    kEvFocusGained = 11,
    kEvFocusLost = 12,
    kEvFrame = 13,
    kEvShown = 14,
    kEvHidden = 15,
    kEvResume = 16,
    kEvSuspend = 17,
    kEvWindowShown = 18,
    kEvWindowClosing = 19,
    kEvDepth = 20,
    kEvPointerEntered = 23,
};

// Word n of the four information words that store_info wrote: 0 is flags, 1 flags2, 2 mode and 3
// mode2.
int32_t info_word(const uint8_t* object, int n)
{
    return int32_t(load_u32le(object + kSpriteObjInfo + 4 * n));
}
int32_t sprite_flags(const uint8_t* object) { return info_word(object, 0); }

// The pointer is kept as two little-endian words, low word first. sprite_of checks it against the
// node before any call is made through it.
void store_sprite(uint8_t* object, IQovSprite* sprite)
{
    uint64_t bits = uintptr_t(sprite);
    store_u32le(object + kSpriteObjSprite, uint32_t(bits));
    store_u32le(object + kSpriteObjSprite + 4, uint32_t(bits >> 32));
}

void store_info(uint8_t* object, const QovSpriteInfo& info)
{
    const int32_t words[] = { info.flags, info.flags2, info.mode, info.mode2 };
    for (int i = 0; i < 4; i++)
        store_u32le(object + kSpriteObjInfo + 4 * i, uint32_t(words[i]));
}

// A record shorter than the sprite record plus the icon tail holds no sprite fields, so readers
// here take it as naming no node or sprite.
bool whole(const uint8_t* object)
{
    return dobj_length(object) >= kSpriteIconRecordSize + kIconTailSize;
}

// The node the record names, when it is still alive.
AssetNode* node_of(const uint8_t* object)
{
    return whole(object) ? asset_node_of_number(load_u32le(object + kSpriteObjNode)) : nullptr;
}

// The record's sprite, only when its node still lists it: a record restored from saved bytes,
// or one whose node went with the cache, names nothing that may be called.
IQovSprite* sprite_of(const uint8_t* object)
{
    AssetNode* node = node_of(object);
    IQovSprite* sprite = node ? sprite_object_sprite(object) : nullptr;
    if (!sprite)
        return nullptr;
    // A non-null pointer that matches none of the node's sprite links is still refused.
    for (AssetSpriteLink* link = asset_node_first_sprite(node); link; link = link->next)
        if (link->sprite == sprite)
            return sprite;
    return nullptr;
}

bool needs_steps(const QovSpriteInfo& info)
{
    // Steps are needed unless flags2 bit 0 is set and the sprite wants neither idle nor frame
    // events. For example, flags2 of 1 with no such wants needs none.
    return !(info.flags2 & 1) || (info.flags & (kSpriteWantsIdle | kSpriteWantsFrames));
}

uint16_t plane_for(IconId icon, const QovSpriteInfo& info)
{
    // A mode of 2 in either word puts the sprite on the screen plane, whatever its layer.
    if (info.mode == 2 || info.mode2 == 2)
        return kDobjPlaneScreen;
    return icon_display_plane(icon, icon_display_layer(icon));
}

QovSpriteInfo read_info(IQovSprite* sprite)
{
    // The info starts zeroed, and the result of GetInfo is not checked.
    QovSpriteInfo info {};
    (void)sprite->vtbl->GetInfo(sprite, &info);
    return info;
}

// A colour word 0x00BBGGRR as the draw information's four bytes.
void store_colour(uint8_t* at, uint32_t colour)
{
    // For example, 0x00336699 is stored as the bytes 99 66 33 01. The fourth byte is always 1.
    at[0] = uint8_t(colour);
    at[1] = uint8_t(colour >> 8);
    at[2] = uint8_t(colour >> 16);
    at[3] = 1;
}

uint32_t colour_of(IconId icon, uint16_t property, uint32_t fallback)
{
    // The fallback stands when the property is missing or shorter than four bytes.
    uint32_t colour = fallback;
    uint16_t length = 0;
    if (const uint8_t* data = node_lock_prop(icon, property, &length)) {
        if (length >= 4)
            colour = load_u32le(data);
        node_unlock_prop(icon, property, 0, data);
    }
    return colour;
}

// The colour properties with their record field and the colour without the property.
struct ColourProperty {
    uint16_t property;
    uint32_t field;
    uint32_t fallback;
};
// The foreground falls back to 0 and the background to 0xFFFFFF.
constexpr ColourProperty kColourProperties[] = {
    { kPropSpriteForeground, kSpriteObjForeground, 0 },
    { kPropSpriteBackground, kSpriteObjBackground, 0xFFFFFF },
};

// A colour property with a dependency list follows the piece's state (the display's trigger
// kind, which hands the new value to the object); without one nothing is registered.
void register_colour_triggers(IconId icon)
{
    // Both properties are registered on every call, and trig_register's result is ignored.
    for (const ColourProperty& colour : kColourProperties)
        (void)trig_register(kTrigDisplay, icon, colour.property, 0, 0);
}

int32_t ink_code(uint32_t ink)
{
    // Ink attribute values 0, 1, 2, 3 and 7 map to draw codes; any other value gives 0.
    switch (ink) {
    case 0: return 8;
    case 1: return 36;
    case 2: return 2;
    case 3: return 3;
    case 7: return 9;
    default: return 0;
    }
}

QovResult send_event(IQovSprite* sprite, const QovSpriteEvent& event, int32_t* handled)
{
    // Each event gets a fresh state. A null handled pointer is replaced by a local.
    QovSpriteState state {};
    asset_event_state_init(state);
    int32_t ignored = 0;
    return sprite->vtbl->Event(sprite, &state, &event, handled ? handled : &ignored);
}

// An event at the message's point.
int32_t point_event(IQovSprite* sprite, int32_t code, const DisplayMsgArg& arg)
{
    QovSpriteEvent event {};
    (void)asset_event_init(event);
    event.code = code;
    event.h = arg.x;
    event.v = arg.y;
    int32_t handled = 0;
    (void)send_event(sprite, event, &handled);
    return handled ? 1 : 0;
}

int32_t key_event(IQovSprite* sprite, int32_t code, int32_t key, int32_t modifiers)
{
    QovSpriteEvent event {};
    // The init returns the modifiers held now, which are used when the message brought none.
    int32_t held = asset_event_init(event);
    event.code = code;
    event.key = key;
    event.modifiers = modifiers >= 0 ? modifiers : held;
    int32_t handled = 0;
    (void)send_event(sprite, event, &handled);
    return handled ? 1 : 0;
}

// Key events may carry the modifiers in their high bits.
int32_t key_modifiers(int32_t word)
{
    // Reads bits 17 to 19. When none is set the result is -1, so key_event takes the held
    // modifiers. For example, 0x60041 gives 1 from 0x20000 and 2|8 from 0x40000, so 11, while the
    // key is 0x41.
    if (!(word & 0xE0000))
        return -1;
    int32_t bits = 0;
    if (word & 0x20000)
        bits |= 1;
    if (word & 0x40000)
        bits |= 2 | 8;
    if (word & 0x80000)
        bits |= 4;
    return bits;
}

// Whether the front object at the point is this one.
bool over_this(const uint8_t* object, int32_t x, int32_t y)
{
    IconObjectRef ref;
    dobj_icon_at_point(x, y, ref);
    // Both the icon and the object kind must match, so another object of the same icon does not
    // count.
    return ref.icon == dobj_icon_of(object) && ref.object_kind == dobj_icon_object_kind(object);
}

// The content companion: a stage-change object bound to the display object, handed with the
// draw information to the sprite's Update. Made for each use: a plug-in that keeps it holds a
// reference of its own.
QovResult refresh_companion(uint8_t* object, IQovSprite* sprite)
{
    // Without a session the call gives QOV_E_WRONG_STATE before anything is made.
    QovSession* session = qov_session();
    if (!session)
        return QOV_E_WRONG_STATE;
    void* made = nullptr;
    QovResult r
        = qov_create_instance(session, &QOV_CLSID_STAGE_CHANGE, &QOV_IID_STAGE_CHANGE_BIND, &made);
    if (r != QOV_OK)
        return r;
    auto* bind = static_cast<IQovStageChangeBind*>(made);
    (void)bind->vtbl->SetDisplayObject(bind, dobj_id(object));
    r = bind->vtbl->QueryInterface(bind, &QOV_IID_STAGE_CHANGE, &made);
    // The bind reference is released once the stage-change interface is held. A failed query
    // returns with nothing left to release.
    bind->vtbl->Release(bind);
    if (r != QOV_OK)
        return r;
    auto* changes = static_cast<IQovStageChange*>(made);
    QovDrawInfo info = icon_sprite_draw_info(object);
    r = sprite->vtbl->Update(sprite, changes, &info);
    // The companion is released after Update whatever Update returned.
    changes->vtbl->Release(changes);
    return r;
}

// One graphics context serves the sprites' draws, aimed afresh at each draw's DC (a context
// made per sprite cost a plug-in instance each). It lives while sprites do, so never past the
// plug-in session that made it; a draw inside a sprite's Draw gets a context of its own.
struct {
    IQovDrawSurface* surface = nullptr;
    IQovGraphicsContext* context = nullptr;
    QovSession* session = nullptr;
    bool busy = false; // a sprite is drawing through it
    bool going = false; // given back once that draw ends
} s_shared;

void drop_shared_context()
{
    // A drop during a shared draw is only marked here; draw drops the context once Draw returns.
    if (s_shared.busy) {
        s_shared.going = true;
        return;
    }
    // The pair is released only in the session that made it. In another session the pointers are
    // forgotten without any call.
    if (s_shared.surface && qov_session() == s_shared.session) {
        s_shared.context->vtbl->Release(s_shared.context);
        s_shared.surface->vtbl->Release(s_shared.surface);
    }
    // Resetting also clears busy and going.
    s_shared = {};
}

// After a sprite went back: the shared context goes with the last sprite.
void drop_shared_context_when_idle()
{
    if (!s_shared.surface)
        return;
    // Any cache node that still lists a sprite keeps the context.
    for (int n = 1; n <= asset_cache_count(); n++)
        if (IconAssetNode* node = asset_list_node_at(n); node && asset_node_first_sprite(node))
            return;
    drop_shared_context();
}

// Every sprite of a Sprite icon goes back to its asset through here.
void give_back(AssetNode* node, IQovSprite* sprite)
{
    if (node)
        (void)asset_release_sprite(node, sprite);
    drop_shared_context_when_idle();
}

IQovDrawSurface* shared_surface(plat::DcHandle dc, plat::WindowHandle window)
{
    // A context left from another session is dropped and made afresh in this one.
    if (s_shared.surface && qov_session() != s_shared.session)
        drop_shared_context();
    if (!s_shared.surface) {
        IQovDrawSurface* surface = nullptr;
        if (qov_gc_create(qov_runtime_callback(), dc, window, &surface) != QOV_OK)
            return nullptr;
        void* context = nullptr;
        // A surface without the graphics-context interface is released, and nothing is kept.
        if (surface->vtbl->QueryInterface(surface, &QOV_IID_GRAPHICS_CONTEXT, &context) != QOV_OK) {
            surface->vtbl->Release(surface);
            return nullptr;
        }
        s_shared.surface = surface;
        s_shared.context = static_cast<IQovGraphicsContext*>(context);
        s_shared.session = qov_session();
    }
    // The target kind is 1 when a screen window is given and 3 for a bare DC. A failed SetTarget
    // returns null but keeps the shared pair.
    QovDrawTarget target { window ? 1 : 3, dc.id, window.id, 0, nullptr, nullptr, 0 };
    if (s_shared.context->vtbl->SetTarget(s_shared.context, &target, 0, 1) != QOV_OK)
        return nullptr;
    return s_shared.surface;
}

void draw(uint8_t* object, IQovSprite* sprite, DisplayMsgArg& arg)
{
    Rect bounds = dobj_rect(object, kDobjBounds);
    // Nothing is drawn when no clip can be selected from the update list for the bounds.
    if (!rlist_select_clip(dobj_list_word(object, kDobjUpdate), &bounds, arg.dc))
        return;
    bool screen = (dobj_flags(object) & kDobjPlaneBits) == kDobjPlaneScreen;
    plat::WindowHandle window = screen ? screen_window() : plat::WindowHandle {};
    // A draw made while the shared context is busy (a draw inside a sprite's Draw) makes its own
    // surface and releases it afterwards.
    bool shared = !s_shared.busy;
    IQovDrawSurface* surface = nullptr;
    if (shared)
        surface = shared_surface(arg.dc, window);
    else if (qov_gc_create(qov_runtime_callback(), arg.dc, window, &surface) != QOV_OK)
        surface = nullptr;
    if (!surface)
        return;
    QovDrawInfo info = icon_sprite_draw_info(object);
    if (shared) {
        s_shared.busy = true;
        (void)sprite->vtbl->Draw(sprite, surface, &info);
        s_shared.busy = false;
        if (s_shared.going)
            drop_shared_context();
    } else {
        (void)sprite->vtbl->Draw(sprite, surface, &info);
        surface->vtbl->Release(surface);
    }
    Rect drawn = dobj_rect(object, kSpriteObjDrawn);
    // When the sprite now lies elsewhere, the rect it was last drawn in is kept as the previous
    // rect and flagged. after_screen then adds it to the repaint list.
    if (drawn != bounds) {
        dobj_set_rect(object, kSpriteObjPrevious, drawn);
        dobj_set_rect(object, kSpriteObjDrawn, bounds);
        uint32_t word = load_u32le(object + kSpriteObjCompanion);
        store_u32le(object + kSpriteObjCompanion, word | kSpritePreviousKept);
    }
}

int32_t hit_test(uint8_t* object, IQovSprite* sprite, DisplayMsgArg& arg)
{
    Rect bounds = dobj_rect(object, kDobjBounds);
    // Bounds are half-open, so a point on the right or bottom edge misses.
    if (!(arg.x >= bounds.left && arg.x < bounds.right && arg.y >= bounds.top
            && arg.y < bounds.bottom))
        return 0;
    QovDrawInfo info = icon_sprite_draw_info(object);
    int32_t hit = 0;
    // HitTest takes y before x. A failed call counts as a miss.
    if (sprite->vtbl->HitTest(sprite, &info, arg.y, arg.x, &hit) != QOV_OK || !hit)
        return 0;
    // A hit answers -1 and sets the message's object id to -1.
    arg.object_id = -1;
    return -1;
}

// The sprite goes back to its asset; the record keeps nothing of it.
void release_sprite(uint8_t* object, IQovSprite* sprite)
{
    // The hidden event goes only to a sprite that asked for shown events.
    if (sprite_flags(object) & kSpriteWantsShown)
        (void)asset_sprite_event(sprite, kEvHidden, nullptr);
    give_back(node_of(object), sprite);
    // With the pointer and the node number cleared, sprite_of finds nothing for this record.
    store_sprite(object, nullptr);
    store_u32le(object + kSpriteObjNode, 0);
}

void save(IQovSprite* sprite, DisplayMsgArg& arg)
{
    if (!arg.stream)
        return;
    uint32_t block = 0;
    int32_t size = 0;
    QovResult r = qov_save_to_handle(reinterpret_cast<IQovUnknown*>(sprite), &block, &size);
    if (r != QOV_OK || !block)
        return;
    // The piece is a 4-byte little-endian length followed by the saved bytes, the layout that
    // load_piece reads.
    std::vector<uint8_t> piece(4 + size_t(size));
    store_u32le(piece.data(), uint32_t(size));
    // The stream gets the piece only when the block could be locked. The block is freed either
    // way.
    if (const void* bytes = mem_lock(MemHandle { block })) {
        std::memcpy(piece.data() + 4, bytes, size_t(size));
        mem_unlock(MemHandle { block });
        arg.stream(kSpritePiece, piece.data(), int32_t(piece.size()), arg.caller_data);
    }
    mem_free(MemHandle { block });
}

// A new sprite of the icon's asset for the object: recorded, bound to it, its information read.
QovResult attach(uint8_t* object, IconId icon, QovSpriteInfo& info)
{
    IconAssetNode* node = nullptr;
    // Any cache or sprite failure returns before the record is touched.
    QovResult r = asset_cache_get(icon, 0, &node);
    IQovSprite* sprite = nullptr;
    if (r == QOV_OK)
        r = asset_new_sprite(node, &sprite);
    if (r != QOV_OK)
        return r;
    r = sprite_bind_callback(sprite, node->asset, dobj_id(object));
    // A sprite that cannot be bound goes back to its asset at once, so the record never names it.
    if (r != QOV_OK) {
        give_back(node, sprite);
        return r;
    }
    info = read_info(sprite);
    store_u32le(object + kSpriteObjNode, node->number);
    store_sprite(object, sprite);
    store_info(object, info);
    return QOV_OK;
}

// Piece 1 into the sprite: 0, or 5000 for a piece shorter than its length prefix.
int load_piece(IQovSprite* sprite, DisplayMsgArg& arg)
{
    // Called without bytes, the stream hands back a block holding the saved piece, or 0 when there
    // was none. A missing piece is not an error.
    MemHandle block { uint32_t(arg.stream(kSpritePiece, nullptr, 0, arg.caller_data)) };
    if (!block)
        return 0;
    size_t size = mem_size(block);
    std::vector<uint8_t> bytes(size);
    if (const void* base = mem_lock(block)) {
        std::memcpy(bytes.data(), base, size);
        mem_unlock(block);
    }
    mem_free(block);
    // The length prefix must fit in the rest of the block. For example, a 10-byte block with a
    // length of 8 leaves only 6 bytes and fails with 5000.
    if (size < 4 || load_u32le(bytes.data()) > size - 4)
        return kErrSpritePiece;
    uint32_t length = load_u32le(bytes.data());
    // A zero length loads nothing.
    if (length == 0)
        return 0;
    MemHandle data = mem_alloc_copy(bytes.data() + 4, length);
    if (!data)
        return kErrOutOfMemory;
    QovResult r
        = qov_load_from_handle(reinterpret_cast<IQovUnknown*>(sprite), data.id, int32_t(length));
    return r == QOV_OK ? 0 : qov_error_to_runtime(r);
}

void make_plain(uint8_t* object)
{
    // The object is hidden and marked deleted, and its tail kind becomes the base kind, so the
    // sprite handler no longer takes it.
    dobj_set_flags(object, uint16_t((dobj_flags(object) & ~kDobjVisible) | kDobjDeleted));
    store_u32le(dobj_icon_tail(object) + kIconTailKind, kDobjKindBase);
}

void restore(uint8_t* object, DisplayMsgArg& arg)
{
    if (!whole(object) || !arg.stream) {
        make_plain(object);
        return;
    }
    if (arg.word_param) { // what the record names belongs to the run that saved it
        store_sprite(object, nullptr);
        store_u32le(object + kSpriteObjNode, 0);
    } else if (IQovSprite* old = sprite_of(object)) {
        give_back(node_of(object), old);
        store_sprite(object, nullptr);
    }
    IconId icon = dobj_icon_of(object);
    QovSpriteInfo info {};
    // A new sprite is made only while the icon is still a valid Sprite icon.
    bool ok = node_is_valid(icon) && node_kind(icon) == kKindSprite
        && attach(object, icon, info) == QOV_OK;
    IQovSprite* sprite = ok ? sprite_of(object) : nullptr;
    // A piece that cannot be loaded sends the new sprite back, and the object becomes plain.
    if (sprite && load_piece(sprite, arg) != 0) {
        give_back(node_of(object), sprite);
        store_sprite(object, nullptr);
        sprite = nullptr;
    }
    if (!sprite) {
        make_plain(object);
        return;
    }
    // The restored object reads its draw settings and registers its colour triggers again.
    // Tracking and the shown event follow the new sprite's information.
    icon_sprite_read_draw_settings(object, icon);
    register_colour_triggers(icon);
    if (info.flags & kSpriteWantsMouse)
        dobj_set_flags(object, uint16_t(dobj_flags(object) | kDobjTracking));
    if (info.flags & kSpriteWantsShown)
        (void)asset_sprite_event(sprite, kEvShown, nullptr);
}

int32_t frame_step(uint8_t* object, IQovSprite* sprite, const DisplayMsgArg& arg)
{
    int32_t flags = sprite_flags(object);
    // The companion is refreshed on every step unless the quiet flag is set in the companion word.
    if (!(load_u32le(object + kSpriteObjCompanion) & kSpriteCompanionQuiet))
        (void)refresh_companion(object, sprite);
    // A frame event is sent only for a non-zero sub-code. Idle events are sent on every step.
    if (arg.sub_code && (flags & kSpriteWantsFrames))
        (void)asset_sprite_event(sprite, kEvFrame, nullptr);
    if (flags & kSpriteWantsIdle)
        (void)asset_sprite_event(sprite, kEvIdle, nullptr);
    return 0;
}

int32_t after_screen(uint8_t* object, DisplayMsgArg& arg)
{
    uint32_t word = load_u32le(object + kSpriteObjCompanion);
    // The previous rect kept by draw is added to the update list once, and then the flag is
    // cleared. An empty rect adds nothing.
    if (word & kSpritePreviousKept) {
        Rect previous = dobj_rect(object, kSpriteObjPrevious);
        if (!rect_is_empty(previous))
            arg.list = rlist_add(arg.list, previous);
        store_u32le(object + kSpriteObjCompanion, word & ~kSpritePreviousKept);
    }
    return 0;
}

// The messages that only become events: (message, the flag that wants it, event), the first
// event for sub-code 0, the second otherwise.
struct PlainEvent {
    int message;
    int32_t flag;
    int32_t event_off, event_on;
};
constexpr PlainEvent kPlainEvents[] = {
    { kMsgPointerEntered, kSpriteWantsMouse, kEvPointerEntered, kEvPointerEntered },
    { kMsgPointerLeft, kSpriteWantsMouse, kEvPointerEntered + 1, kEvPointerEntered + 1 },
    { kMsgPointerOver, kSpriteWantsMouse, kEvPointerEntered + 2, kEvPointerEntered + 2 },
    { kMsgFocus, kSpriteWantsKeys, kEvFocusLost, kEvFocusGained },
    { kMsgSuspendResume, kSpriteWantsSuspend, kEvSuspend, kEvResume },
    { kMsgWindowShown, kSpriteWantsWindow, kEvWindowShown, kEvWindowShown },
    { kMsgWindowClosing, kSpriteWantsWindow, kEvWindowClosing, kEvWindowClosing },
    { kMsgDepthChanged, kSpriteWantsWindow, kEvDepth, kEvDepth },
    { kMsgIdle, kSpriteWantsIdle, kEvIdle, kEvIdle },
};

// 1 when the message was one of the table's (answer set), else 0.
bool plain_event(
    uint8_t* object, IQovSprite* sprite, int message, const DisplayMsgArg& arg, int32_t& answer)
{
    for (const PlainEvent& row : kPlainEvents) {
        if (row.message != message)
            continue;
        // A sprite without the row's flag gets no event, but the message is still taken.
        bool wanted = (sprite_flags(object) & row.flag) != 0;
        if (wanted)
            (void)point_event(sprite, arg.sub_code ? row.event_on : row.event_off, arg);
        // The focus goes only to a sprite that takes keys.
        answer = message == kMsgFocus ? (wanted ? 1 : 0) : 0;
        return true;
    }
    return false;
}

int32_t press(uint8_t* object, IQovSprite* sprite, int32_t code, const DisplayMsgArg& arg)
{
    int32_t flags = sprite_flags(object);
    // Presses reach only sprites that want the mouse. A sprite that also wants keys takes the
    // focus first.
    if (!(flags & kSpriteWantsMouse))
        return 0;
    if (flags & kSpriteWantsKeys)
        (void)dobj_set_focus(dobj_icon_of(object), dobj_icon_object_kind(object));
    // The answer is 1 when the sprite handled the event.
    return point_event(sprite, code, arg);
}

int32_t release(uint8_t* object, IQovSprite* sprite, int32_t inside, const DisplayMsgArg& arg)
{
    if (!(sprite_flags(object) & kSpriteWantsMouse))
        return 0;
    // A release over this object sends the in event, and a release elsewhere sends the next code:
    // 3 becomes 4 and 7 becomes 8. The answer is always 0.
    bool over = over_this(object, arg.x, arg.y);
    (void)point_event(sprite, over ? inside : inside + 1, arg);
    return 0;
}

// A colour property's trigger gave a new value (an integer 0x00BBGGRR; anything else reads
// the property again): the record follows and the object is drawn again.
int32_t property_changed(uint8_t* object, DisplayMsgArg& arg)
{
    for (const ColourProperty& colour : kColourProperties) {
        // word_param names the changed property. One that is not a colour property goes to the
        // default handler.
        if (arg.word_param != colour.property)
            continue;
        const auto* value = static_cast<const ScriptValue*>(arg.caller_data);
        // caller_data is read as the new script value.
        uint32_t word = value && val_type(*value) == kValInteger
            ? uint32_t(val_integer(*value))
            : colour_of(dobj_icon_of(object), colour.property, colour.fallback);
        store_colour(object + colour.field, word);
        // Damage makes the object draw again in the new colour.
        dobj_send(object, kMsgDamage, nullptr);
        return 0;
    }
    return dobj_default_handler(object, kMsgPropertyChanged, &arg);
}

int32_t handle(uint8_t* object, IQovSprite* sprite, int message, DisplayMsgArg& arg)
{
    int32_t flags = sprite_flags(object);
    int32_t answer = 0;
    // Table messages are answered before the switch and never reach the default handler.
    if (plain_event(object, sprite, message, arg, answer))
        return answer;
    switch (message) {
    case kMsgDraw: draw(object, sprite, arg); return 0;
    case kMsgHitTest: return hit_test(object, sprite, arg);
    case kMsgMouseUp:
    // Mouse up and click released both end a left press.
    case kMsgClickReleased: return release(object, sprite, kEvMouseUpIn, arg);
    case kMsgRightUp: return release(object, sprite, kEvRightUpIn, arg);
    case kMsgMouseDown:
        return press(object, sprite, arg.sub_code ? kEvDoubleClick : kEvMouseDown, arg);
    case kMsgRightDown:
        return press(object, sprite, arg.sub_code ? kEvRightDouble : kEvRightDown, arg);
    case kMsgKeyDown:
        if (!(flags & kSpriteWantsKeys))
            return 0;
        // The key is the low 17 bits, and the modifiers come from bits 17 to 19.
        return key_event(sprite, kEvKey, arg.word_param & 0x1FFFF, key_modifiers(arg.word_param));
    case kMsgChar:
        if (!(flags & kSpriteWantsKeys))
            return 0;
        return key_event(sprite, kEvChar, arg.word_param, -1);
    case kMsgFrameStep: return frame_step(object, sprite, arg);
    case kMsgDestroy:
    case kMsgErase:
        // The sprite goes back before the default handler deals with the object.
        release_sprite(object, sprite);
        return dobj_default_handler(object, message, &arg);
    case kMsgPropertyChanged: return property_changed(object, arg);
    // The sprite's own data is streamed before the default save.
    case kMsgSaveData: save(sprite, arg); return dobj_default_handler(object, message, &arg);
    case kMsgAfterScreen: return after_screen(object, arg);
    default: return dobj_default_handler(object, message, &arg);
    }
}

bool sprite_icon_object(const uint8_t* object)
{
    // The kind handler, the object kind, the node kind and the record length must all match.
    // with_sprite and icon_sprite_node_going check this before reading sprite fields.
    return dobj_icon_kind_handler(object) == kSpriteHandlerKind
        && dobj_icon_object_kind(object) == kIconObjectKind
        && node_kind(dobj_icon_of(object)) == kKindSprite && whole(object);
}

// Runs act (record, object, sprite) on the Sprite icon's own object of the id while the stage
// is locked; QOV_E_OBJECT_GONE when the id names no such object or its sprite is gone.
template <typename Act> QovResult with_sprite(uint32_t object_id, Act act)
{
    // found is handed to act, which may unlock it early.
    DlistRecord found = dobj_find_icon_by_id(object_id);
    uint8_t* object = found.get();
    if (!object || !sprite_icon_object(object))
        return QOV_E_OBJECT_GONE;
    IQovSprite* sprite = sprite_of(object);
    // A record whose sprite its node no longer lists answers QOV_E_OBJECT_GONE, the same as a
    // missing record.
    return sprite ? act(found, object, sprite) : QOV_E_OBJECT_GONE;
}

// The size of property 75 (or the asset's own bounds) at the origin, moved by property 5.
Rect sprite_bounds(IconId icon, AssetNode* node)
{
    // The asset's bounds are moved to the origin. For example, (10,20,110,70) becomes
    // (0,0,100,50), and a property 5 point of (30,40) then gives (30,40,130,90).
    Rect bounds {};
    (void)asset_bounds(node, bounds);
    plat::offset_rect(bounds, -bounds.left, -bounds.top);
    uint16_t length = 0;
    if (const uint8_t* size = node_lock_prop(icon, kPropSpriteSize, &length)) {
        // Four or more bytes replace the size, width first and then height.
        if (length >= 4)
            bounds = Rect { 0, 0, int16_t(plat::load_u16le(size)),
                int16_t(plat::load_u16le(size + 2)) };
        node_unlock_prop(icon, kPropSpriteSize, 0, size);
    }
    Point at {};
    if (node_get_prop_point(icon, kPropPositionPoint, at))
        plat::offset_rect(bounds, at.x, at.y);
    return bounds;
}

// The plug-in result becomes a runtime error reported on the icon.
void report(IconId icon, QovResult r) { exec_report_icon_error(icon, qov_error_to_runtime(r)); }

} // namespace

QovDrawInfo icon_sprite_draw_info(const uint8_t* object)
{
    QovDrawInfo info {};
    Rect bounds = dobj_rect(object, kDobjBounds);
    info.top = bounds.top;
    info.left = bounds.left;
    info.bottom = bounds.bottom;
    info.right = bounds.right;
    // The target is 2 for the screen plane and 1 for any other plane.
    info.target = (dobj_flags(object) & kDobjPlaneBits) == kDobjPlaneScreen ? 2 : 1;
    IconId icon = dobj_icon_of(object);
    // The state is 4 when bit 0x400 of the icon's first state word is set, and 0 otherwise.
    info.state = (icon_state_word(icon) & kIconStateSpriteBit) ? 4 : 0;
    info.ink = int32_t(load_u32le(object + kSpriteObjInk));
    std::memcpy(info.foreground, object + kSpriteObjForeground, 4);
    std::memcpy(info.background, object + kSpriteObjBackground, 4);
    info.source = nullptr;
    return info;
}

void icon_sprite_read_draw_settings(uint8_t* object, IconId icon)
{
    // The ink attribute is mapped through ink_code, and both colours are read with their
    // fallbacks.
    store_u32le(object + kSpriteObjInk, uint32_t(ink_code(node_get_attr(icon, kAttrSpriteInk))));
    for (const ColourProperty& colour : kColourProperties)
        store_colour(object + colour.field, colour_of(icon, colour.property, colour.fallback));
}

uint32_t icon_sprite_create(IconId icon)
{
    IconAssetNode* node = nullptr;
    QovResult r = asset_cache_get(icon, 0, &node);
    if (r != QOV_OK) {
        report(icon, r);
        return 0;
    }
    Rect bounds = sprite_bounds(icon, node);
    // The sprite's information decides the plane before the object exists: a sprite is asked
    // for now and bound once the object has its id.
    IQovSprite* sprite = nullptr;
    r = asset_new_sprite(node, &sprite);
    if (r != QOV_OK) {
        report(icon, r);
        return 0;
    }
    QovSpriteInfo info = read_info(sprite);
    int32_t layer = icon_display_layer(icon);
    uint16_t plane = plane_for(icon, info);
    // The record is zeroed and sized for the sprite fields plus the icon tail. Its leading u16
    // holds the record size without the tail.
    std::vector<uint8_t> record(kSpriteIconRecordSize + kIconTailSize, 0);
    uint8_t* object = record.data();
    plat::store_u16le(object, uint16_t(kSpriteIconRecordSize));
    dobj_set_rect(object, kDobjBounds, bounds);
    uint16_t flags = uint16_t(kDobjVisible | plane);
    // An object on the screen plane is also marked opaque, and icon_sprite_rect_changed keeps this
    // rule when the plane changes.
    if (plane == kDobjPlaneScreen)
        flags |= kDobjOpaque;
    if (info.flags & kSpriteWantsMouse)
        flags |= kDobjTracking;
    dobj_set_flags(object, flags);
    store_u32le(object + kSpriteObjNode, node->number);
    store_sprite(object, sprite);
    store_info(object, info);
    icon_sprite_read_draw_settings(object, icon);
    // A layer of 0 or less is passed as 0.
    uint32_t id = dobj_create_for_icon(
        object, kSpriteHandlerKind, icon, kIconObjectKind, plane, layer > 0 ? layer : 0);
    // If no object was made, the unbound sprite goes back and nothing is reported.
    if (id == 0) {
        give_back(node, sprite);
        return 0;
    }
    // Pointer tracking is switched on for a sprite that wants the mouse.
    if (info.flags & kSpriteWantsMouse)
        dobj_set_pointer_tracking(true);
    // The bind needs the object's id, so it can only follow creation.
    r = sprite_bind_callback(sprite, node->asset, id);
    DlistRecord found = dobj_find_icon_by_id(id);
    if (r != QOV_OK) {
        // A failed bind unlocks the record, erases the new object and reports the error, and 0 is
        // returned.
        found.unlock();
        dobj_erase_icon(icon, kIconObjectKind);
        report(icon, r);
        return 0;
    }
    // Stepping is set only when the information needs it and the record was found.
    if (needs_steps(info) && found)
        dobj_set_stepping(found.get(), true);
    found.unlock();
    register_colour_triggers(icon);
    // The shown event comes last, once the object is bound and its triggers are registered.
    if (info.flags & kSpriteWantsShown)
        (void)asset_sprite_event(sprite, kEvShown, nullptr);
    return id;
}

int32_t icon_sprite_handler(uint8_t* object, int message, DisplayMsgArg* given)
{
    DisplayMsgArg blank;
    // A null argument becomes a blank one, so every path can read and write arg.
    DisplayMsgArg& arg = given ? *given : blank;
    // Short records never reach the sprite code.
    if (!whole(object))
        return dobj_default_handler(object, message, &arg);
    // Restore goes first because it replaces the record's sprite itself, whether or not the old
    // one is still live.
    if (message == kMsgRestoreData) {
        restore(object, arg);
        return dobj_default_handler(object, message, &arg);
    }
    IQovSprite* sprite = sprite_of(object);
    // Without a live sprite, every message takes the default handler.
    int32_t answer = sprite ? handle(object, sprite, message, arg)
                            : dobj_default_handler(object, message, &arg);
    // The colour triggers go with the icon's object (erased before, or destroyed whole).
    if (message == kMsgDestroy && !dobj_icon_exists(dobj_icon_of(object), 0))
        trig_unregister(dobj_icon_of(object), kTrigDisplay);
    return answer;
}

QovResult icon_sprite_changed(uint32_t object_id)
{
    return with_sprite(object_id, [](DlistRecord&, uint8_t* object, IQovSprite* sprite) {
        // The stage-change report is cleared so that only what this Update reports counts.
        qov_stage_change_clear();
        (void)refresh_companion(object, sprite);
        // Damage is sent only when the companion reported no change itself.
        if (!qov_stage_change_reported())
            dobj_send(object, kMsgDamage, nullptr);
        return QOV_OK;
    });
}

QovResult icon_sprite_rect_changed(uint32_t object_id)
{
    return with_sprite(object_id, [](DlistRecord& found, uint8_t* object, IQovSprite* sprite) {
        QovSpriteInfo was {};
        // The old needs are read from the record before store_info overwrites it.
        was.flags = info_word(object, 0);
        was.flags2 = info_word(object, 1);
        QovSpriteInfo info = read_info(sprite);
        store_info(object, info);
        // Stepping is changed only when the need changed.
        if (needs_steps(info) != needs_steps(was))
            dobj_set_stepping(object, needs_steps(info));
        uint16_t plane = plane_for(dobj_icon_of(object), info);
        // On the same plane there is nothing more to do.
        if ((dobj_flags(object) & kDobjPlaneBits) == plane)
            return QOV_OK;
        DisplayMsgArg arg;
        // The new plane goes in the set-plane message's sub-code, and opaque follows the screen
        // plane as in create.
        arg.sub_code = int16_t(plane);
        dobj_send(object, kMsgSetPlane, &arg);
        uint16_t flags = dobj_flags(object);
        dobj_set_flags(object,
            uint16_t(plane == kDobjPlaneScreen ? flags | kDobjOpaque : flags & ~kDobjOpaque));
        // The record is unlocked before the screen is flushed.
        found.unlock();
        screen_flush();
        return QOV_OK;
    });
}

void icon_sprite_node_going(AssetNode* node)
{
    // When the stage cannot be locked or no node is given, nothing happens and the shared context
    // is kept.
    DlistLock lock(dlist_stage());
    if (!lock || !node)
        return;
    // Only records that pass sprite_icon_object, name this node and hold a still-listed sprite are
    // released.
    for (uint8_t* object = dlist_first(dlist_stage()); object; object = dlist_next(object))
        if (dobj_is_icon_object(object) && sprite_icon_object(object) && node_of(object) == node)
            if (IQovSprite* sprite = sprite_of(object))
                release_sprite(object, sprite);
    // The cache going is the plug-in session's end drawing near: the shared context goes too
    // (made again by a later draw), whatever sprites other owners still hold.
    drop_shared_context();
}

// ---- the asset state module ---------------------------------------------------------------------

namespace {

// Each index entry is a u16 icon number and a u32 offset into the data record. A u32 total length
// ends the index.
constexpr size_t kIndexEntry = 6;

// The urec ids of the index record and the data record, 0 for none. These two u16s are the whole
// module state.
struct {
    uint16_t index = 0;
    uint16_t data = 0;
} s_assets;

// A null state is skipped.
void write_numbers(uint8_t* state)
{
    if (!state)
        return;
    plat::store_u16le(state, s_assets.index);
    plat::store_u16le(state + 2, s_assets.data);
}

void delete_records()
{
    // Only non-zero ids are deleted, and both ids then become 0.
    if (s_assets.index)
        (void)urec_delete(s_assets.index);
    if (s_assets.data)
        (void)urec_delete(s_assets.data);
    s_assets = {};
}

// The asset's data from the entry's range into the cached asset of its icon.
void restore_entry(uint16_t node_number, std::span<const uint8_t> data, uint32_t from, uint32_t to)
{
    // The icon is made in the current piece's slot from the saved number.
    IconId icon = node_make_icon(piece_slot(), node_number);
    if (!node_is_valid(icon) || node_kind(icon) != kKindSprite)
        return; // a removed Sprite icon's data is skipped
    // An empty or out-of-range span is skipped; for example, an entry whose save failed has from
    // equal to to.
    if (to <= from || to > data.size())
        return;
    IconAssetNode* node = nullptr;
    // The asset must be in the cache with an object to load into.
    if (asset_cache_get(icon, 0, &node) != QOV_OK || !node->asset)
        return;
    MemHandle block = mem_alloc_copy(data.data() + from, to - from);
    if (!block)
        return;
    (void)qov_load_from_handle(
        reinterpret_cast<IQovUnknown*>(node->asset), block.id, int32_t(to - from));
}

int restore_assets(ModuleMessage* message)
{
    // A state of the wrong size, or no state, fails with kErrStateSize.
    if (message->size != kAssetStateSize || !message->state)
        return kErrStateSize;
    s_assets.index = plat::load_u16le(message->state);
    s_assets.data = plat::load_u16le(message->state + 2);
    std::vector<uint8_t> index, data;
    // Both records must exist and read, and the index must hold at least the total; otherwise no
    // asset is loaded.
    if (s_assets.index && s_assets.data && urec_read(s_assets.index, index) == 0
        && urec_read(s_assets.data, data) == 0 && index.size() >= 4) {
        // For example, a 16-byte index holds 2 entries and the total at byte 12. Entry 0 runs to
        // entry 1's offset, and entry 1 runs to the total.
        size_t entries = (index.size() - 4) / kIndexEntry;
        uint32_t total = load_u32le(index.data() + entries * kIndexEntry);
        for (size_t i = 0; i < entries; i++) {
            const uint8_t* entry = index.data() + i * kIndexEntry;
            uint32_t from = load_u32le(entry + 2);
            uint32_t to = i + 1 < entries ? load_u32le(entry + kIndexEntry + 2) : total;
            restore_entry(plat::load_u16le(entry), data, from, to);
        }
    }
    // The tempo is read again whether or not any asset was restored.
    motion_read_tempo();
    return 0;
}

// The new records first, then the old ones go: a failed save keeps the last good state.
int save_assets(ModuleMessage* message)
{
    if (message->size != kAssetStateSize || !message->state)
        return kErrStateSize;
    int count = asset_cache_count();
    // With no cached asset, the records go and the state holds two zero ids.
    if (count == 0) {
        delete_records();
        write_numbers(message->state);
        return 0;
    }
    std::vector<uint8_t> index, data;
    data.reserve(1024);
    for (int n = 1; n <= count; n++) {
        IconAssetNode* node = asset_list_node_at(n);
        // Nodes without an asset get no entry.
        if (!node || !node->asset)
            continue;
        // The entry goes in before the save, so a failed save leaves an empty span. For example,
        // with assets saving 100 bytes, failing, and then 50 bytes, the offsets are 0, 100 and 100
        // with a total of 150, and restore skips the middle entry.
        uint8_t entry[kIndexEntry];
        plat::store_u16le(entry, uint16_t(node_icon_number(node->icon)));
        store_u32le(entry + 2, uint32_t(data.size()));
        index.insert(index.end(), entry, entry + kIndexEntry);
        uint32_t block = 0;
        int32_t size = 0;
        QovResult r
            = qov_save_to_handle(reinterpret_cast<IQovUnknown*>(node->asset), &block, &size);
        if (r != QOV_OK || !block)
            continue;
        if (const void* bytes = mem_lock(MemHandle { block })) {
            const auto* first = static_cast<const uint8_t*>(bytes);
            data.insert(data.end(), first, first + size);
            mem_unlock(MemHandle { block });
        }
        mem_free(MemHandle { block });
    }
    // The total closes the index and ends the last entry's span.
    uint8_t total[4];
    store_u32le(total, uint32_t(data.size()));
    index.insert(index.end(), total, total + 4);
    uint16_t new_index = urec_new_id();
    uint16_t new_data = urec_new_id();
    int error = urec_write(new_index, index.data(), index.size());
    if (!error)
        error = urec_write(new_data, data.data(), data.size());
    // If either write fails, both new records are deleted and the old ids stay in the state.
    if (error) {
        (void)urec_delete(new_index);
        (void)urec_delete(new_data);
        return error;
    }
    delete_records();
    s_assets.index = new_index;
    s_assets.data = new_data;
    write_numbers(message->state);
    return 0;
}

} // namespace

int asset_module_handler(ModuleMessage* message)
{
    switch (message->message) {
    case kModInit:
        s_assets = {};
        // Init reports the state size and writes two zero ids.
        message->size = kAssetStateSize;
        write_numbers(message->state);
        motion_read_tempo();
        return 0;
    case kModRestore: return restore_assets(message);
    case kModSave: return save_assets(message);
    // Delete drops both records and writes zero ids.
    case kModDelete:
        delete_records();
        write_numbers(message->state);
        return 0;
    default: return 0;
    }
}

// Registers the display kind, the assets module, the Sprite kind's execution handler and the
// plug-in's change hooks.
void icon_sprite_install()
{
    dobj_register_kind(kSpriteHandlerKind, icon_sprite_handler);
    modmsg_register(kSlotAssets, asset_module_handler);
    exec_set_kind_handler(kKindSprite, exec_display_handler);
    // Static, so the hooks outlive this call.
    static const SpriteDisplayHooks kHooks = {
        .sprite_changed = icon_sprite_changed,
        .sprite_rect_changed = icon_sprite_rect_changed,
        .node_going = icon_sprite_node_going,
    };
    sprite_display_set_hooks(&kHooks);
}

void icon_sprite_reset()
{
    // The shared context goes first. Then the hooks are cleared, and the display kind is
    // unregistered only if this handler still holds it.
    drop_shared_context();
    sprite_display_set_hooks(nullptr);
    if (dobj_handler_of(kSpriteHandlerKind) == icon_sprite_handler)
        dobj_register_kind(kSpriteHandlerKind, nullptr);
    // The record ids are forgotten without deleting the records.
    s_assets = {};
}
