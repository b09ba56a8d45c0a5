// Plug-in assets over a fixture asset object: loading and saving through the icon's property
// and a record, the change and loaded flags, calls, bounds, sprites and the callback object's
// data slots.
#include "runtime/base/mem.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/backdoor.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/icons/icons.h"
#include "runtime/icons/preload_fn.h"
#include "runtime/nodes/node_group.h"
#include "runtime/pieces/instance.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/assets/asset.h"
#include "runtime/plugins/assets/asset_cache.h"
#include "runtime/plugins/assets/sprite_fn.h"
#include "runtime/plugins/assets/sprites.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/plugins/host/values.h"
#include "runtime/plugins/piece/events.h"
#include "runtime/plugins/piece/pieceservices.h"
#include "runtime/store/rec_cache.h"
#include "runtime/store/rec_types.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// Parsed by open_piece_file. The variable tint starts at 255. Holder has two code entries, one
// computing "tint" and one computing "tint * 2", and both depend on 5 0, the pair that
// trig_fire(5, 0) fires in the data-slot test, where slots 1 and 2 evaluate to tint and tint * 2.
// Bare has no stored properties.
const char* const kAssetPiece = R"(kind PCRS
directory editable
var tint 255
icon map "Top" {
    icon calc "Holder" {
        code 1600 "tint"
        deps 1600 5 0
        code 1601 "tint * 2"
        deps 1601 5 0
    }
    icon calc "Bare"
}
)";

// The property of Holder's icon in which IconNode keeps the asset's property bytes.
constexpr uint16_t kPropsProperty = 76;
// The record number of the learner's record that holds the asset's media. Record 301 is left
// unwritten for the test that loads from nothing.
constexpr uint32_t kMediaRecord = 300;

// Every sprite's events as (sprite number, event code), in the order they came.
std::vector<std::pair<int, int>> s_events;
// The number of FakeSprites alive, counted up by the constructor and down by the final release.
// Tests check it to prove that sprites, and the callbacks they hold, were let go.
int s_live_sprites = 0;
// What every sprite answers when asked for its information.
QovSpriteInfo s_sprite_info {};
// The call helper maps an empty-string result to this value, which none of the expected integers
// equals.
constexpr int32_t kEmpty = INT32_MIN; // what the tests show for the empty value
// What every FakeSprite's get_prop, set_prop and call_handler return. Tests set it to a failure to
// check how the host handles it.
QovResult s_sprite_answer = QOV_OK;
// s_sprite_set holds the payload of the last set_prop. The other two hold the argument count and
// the type of slot 0 of the last call; -1 means no call since they were reset.
int32_t s_sprite_set = 0, s_sprite_call_count = -1, s_sprite_slot0_type = -1;

// The vtbl pointer comes first, so a FakeSprite* can be handed out as an IQovSprite* and the
// host's calls through vtbl land in the static functions below. The creator holds the initial
// reference.
struct FakeSprite {
    const IQovSpriteVtbl* vtbl;
    int refs = 1;
    int number;
    IQovSpriteCallback* callback = nullptr; // one reference held

    // Turns the interface pointer back into the FakeSprite. This relies on vtbl being the first
    // member.
    static FakeSprite* of(IQovSprite* self) { return reinterpret_cast<FakeSprite*>(self); }
    // Refuses every interface and clears out, so a caller never sees a stale pointer.
    static QovResult QOV_CALL query(IQovSprite*, const QovGuid*, void** out)
    {
        *out = nullptr;
        return QOV_E_NO_INTERFACE;
    }
    static uint32_t QOV_CALL add_ref(IQovSprite* self) { return uint32_t(++of(self)->refs); }
    static uint32_t QOV_CALL release(IQovSprite* self)
    {
        // When the count reaches zero, the sprite drops its callback reference first, through
        // set_callback(nullptr), and only then deletes itself. The callback is therefore released
        // before the live count falls.
        int left = --of(self)->refs;
        if (left == 0) {
            set_callback(self, nullptr);
            delete of(self);
            s_live_sprites--;
        }
        return uint32_t(left);
    }
    static QovResult QOV_CALL set_callback(IQovSprite* self, IQovSpriteCallback* callback)
    {
        // The new callback is AddRef'd before the old one is released, so setting the same
        // callback again never lets its count reach zero in between.
        if (callback)
            callback->vtbl->AddRef(callback);
        if (of(self)->callback)
            of(self)->callback->vtbl->Release(of(self)->callback);
        of(self)->callback = callback;
        return QOV_OK;
    }
    static QovResult QOV_CALL get_info(IQovSprite*, QovSpriteInfo* out)
    {
        *out = s_sprite_info;
        return QOV_OK;
    }
    // Properties answer their symbol x 100; calls double their first argument and note what
    // came; all fail while s_sprite_answer says so.
    static QovResult QOV_CALL get_prop(IQovSprite*, uint32_t symbol, QovValue* out)
    {
        // The failure answer is checked first, so nothing is written to out on failure.
        if (s_sprite_answer != QOV_OK)
            return s_sprite_answer;
        return qov_value_set_integer(int32_t(symbol) * 100, out);
    }
    static QovResult QOV_CALL set_prop(IQovSprite*, uint32_t, const QovValue* value)
    {
        // Records the value even when the answer is a failure, so tests see that the call was
        // made.
        s_sprite_set = value->payload;
        return s_sprite_answer;
    }
    static QovResult QOV_CALL call_handler(
        IQovSprite*, uint32_t, int32_t count, QovValue* values, QovValue* result)
    {
        // values[0] is the slot the host leaves for the result, and the first real argument is
        // values[1]. For example, a call with 21 has count 2 and returns 42, while a call with no
        // arguments returns -1.
        s_sprite_call_count = count;
        s_sprite_slot0_type = values[0].type;
        if (s_sprite_answer != QOV_OK)
            return s_sprite_answer;
        return qov_value_set_integer(count > 1 ? values[1].payload * 2 : -1, result);
    }
    static QovResult QOV_CALL event(
        IQovSprite* self, const QovSpriteState* state, const QovSpriteEvent* e, int32_t* handled)
    {
        // The host has to pass a state whose one field is 1 with every event.
        EXPECT_EQ(state->one, 1);
        // Records (sprite number, event code) in arrival order and reports the event as handled.
        s_events.emplace_back(of(self)->number, e->code);
        *handled = 1;
        return QOV_OK;
    }
    // The entries have to follow IQovSpriteVtbl's order. The null slots are methods these tests
    // never reach.
    static constexpr IQovSpriteVtbl kVtbl = { query, add_ref, release, get_prop, set_prop,
        call_handler, set_callback, nullptr, get_info, nullptr, nullptr, nullptr, event };
    explicit FakeSprite(int n)
        : vtbl(&kVtbl)
        , number(n)
    {
        // Numbers come from the caller, which is FakeAsset::new_actor, counting up from 1.
        s_live_sprites++;
    }
};

// An asset whose properties and media are byte strings; every answer a test may change.
struct FakeAsset {
    // This must be the first member for the same cast that FakeSprite uses.
    const IQovAssetVtbl* vtbl;
    // release only counts down and never deletes, because the object lives on the stack or in the
    // fixture. Tests compare refs before and after to check that the host's AddRef and Release
    // calls balance.
    int refs = 1;
    // props and media are what the asset writes when the host saves. loaded_props and loaded_media
    // are what it read back on the last load.
    std::string props = "abc", media = "MEDIA";
    std::string loaded_props, loaded_media;
    // The size estimates answered for the property and media streams, -1 until a test sets one. An
    // estimate of 0 makes the host skip the save, and an estimate smaller than what is written
    // makes the save fail with QOV_E_BUFFER_FULL.
    int32_t props_size = -1, media_size = -1;
    // How many of the next media loads fail with QOV_E_READ_WRITE before a load reads normally.
    int media_load_failures = 0;
    // asset_bounds reports this rectangle as Rect{20,10,220,110}, with each pair of fields
    // swapped, as the bounds test shows.
    QovRect rect { 10, 20, 110, 220 };
    QovResult rect_result = QOV_OK, call_result = QOV_OK;
    IQovAssetCallback2* callback = nullptr;
    // One counter per entry point, each bumped on every call, so tests can check how often the
    // host read, wrote, freed or created.
    int new_media = 0, props_out = 0, props_in = 0, media_out = 0, media_in = 0, free_media = 0,
        free_props = 0, rect_reads = 0, sprites_made = 0;
    // What the last call brought: the argument count, the type of slot 0, and the payload of
    // values[1], or 0 when there was no argument.
    int32_t call_count = -1, call_first_type = -1, call_second = 0;
    // Filled only by data-changed notices.
    std::vector<std::pair<int32_t, int32_t>> changes; // (data slot, integer value)

    static FakeAsset* of(IQovAsset* self) { return reinterpret_cast<FakeAsset*>(self); }
    static QovResult QOV_CALL query(IQovAsset*, const QovGuid*, void** out)
    {
        *out = nullptr;
        return QOV_E_NO_INTERFACE;
    }
    static uint32_t QOV_CALL add_ref(IQovAsset* self) { return uint32_t(++of(self)->refs); }
    static uint32_t QOV_CALL release(IQovAsset* self) { return uint32_t(--of(self)->refs); }
    static QovResult QOV_CALL get_prop(IQovAsset*, uint32_t symbol, QovValue* out)
    {
        // Symbol times 10, unlike the sprite's times 100, so a test can tell which object
        // answered.
        return qov_value_set_integer(int32_t(symbol) * 10, out);
    }
    static QovResult QOV_CALL set_prop(IQovAsset*, uint32_t, const QovValue*) { return QOV_OK; }
    static QovResult QOV_CALL call_handler(
        IQovAsset* self, uint32_t, int32_t count, QovValue* values, QovValue* result)
    {
        FakeAsset* a = of(self);
        a->call_count = count;
        a->call_first_type = values[0].type;
        // values[1] is the first argument the script passed, because slot 0 is reserved for the
        // result.
        a->call_second = count > 1 ? values[1].payload : 0;
        if (a->call_result != QOV_OK)
            return a->call_result;
        // Always answers 42 on success, whatever the arguments.
        return qov_value_set_integer(42, result);
    }
    static QovResult QOV_CALL set_callback(IQovAsset* self, IQovAssetCallback2* callback)
    {
        FakeAsset* a = of(self);
        if (callback)
            callback->vtbl->AddRef(callback);
        if (a->callback)
            a->callback->vtbl->Release(a->callback);
        a->callback = callback;
        return QOV_OK;
    }
    static QovResult QOV_CALL notify(IQovAsset* self, int32_t message, void* data)
    {
        // Every other notice is accepted and ignored.
        if (message == QOV_NOTIFY_DATA_CHANGED) {
            auto* change = static_cast<QovDataChange*>(data);
            // Stores only the payload, so only the integer part of a change is compared.
            of(self)->changes.emplace_back(change->slot, change->value->payload);
        }
        return QOV_OK;
    }
    static QovResult QOV_CALL get_default_rect(IQovAsset* self, QovRect* out)
    {
        // Counts the read and copies the rectangle even when rect_result is a failure. The host
        // decides what to keep.
        of(self)->rect_reads++;
        *out = of(self)->rect;
        return of(self)->rect_result;
    }
    static QovResult QOV_CALL new_media_fn(IQovAsset* self, int32_t)
    {
        of(self)->new_media++;
        return QOV_OK;
    }
    static QovResult write_all(IQovStream* stream, const std::string& bytes)
    {
        // Opens the stream, writes all the bytes and closes it. The mode values are passed as the
        // host expects. Only the Write result is returned; the results of Open and Close are
        // ignored.
        stream->vtbl->Open(stream, 2, 0);
        QovResult r = stream->vtbl->Write(stream, bytes.data(), int32_t(bytes.size()), nullptr);
        stream->vtbl->Close(stream);
        return r;
    }
    static QovResult read_all(IQovStream* stream, std::string& bytes)
    {
        stream->vtbl->Open(stream, 0, 0);
        int32_t end = 0, got = 0;
        // GetEnd gives the stream's length, and the buffer is sized to it so the whole stream is
        // read in one call.
        stream->vtbl->GetEnd(stream, &end);
        bytes.assign(size_t(end), 0);
        QovResult r = stream->vtbl->Read(stream, bytes.data(), end, &got);
        stream->vtbl->Close(stream);
        return r;
    }
    static QovResult QOV_CALL media_out_fn(IQovAsset* self, IQovStream* stream)
    {
        of(self)->media_out++;
        return write_all(stream, of(self)->media);
    }
    static QovResult QOV_CALL media_in_fn(IQovAsset* self, IQovStream* stream)
    {
        FakeAsset* a = of(self);
        a->media_in++;
        // Each queued failure is used up by one load, so the next load reads normally.
        if (a->media_load_failures > 0) {
            a->media_load_failures--;
            return QOV_E_READ_WRITE;
        }
        return read_all(stream, a->loaded_media);
    }
    static QovResult QOV_CALL free_media_fn(IQovAsset* self)
    {
        of(self)->free_media++;
        return QOV_OK;
    }
    // The real size of the media string, unlike media_stream_size_fn, which answers the size a
    // test has set.
    static QovResult QOV_CALL media_size_fn(IQovAsset* self, int32_t* bytes)
    {
        *bytes = int32_t(of(self)->media.size());
        return QOV_OK;
    }
    static QovResult QOV_CALL media_stream_size_fn(IQovAsset* self, int32_t* bytes)
    {
        *bytes = of(self)->media_size;
        return QOV_OK;
    }
    static QovResult QOV_CALL props_out_fn(IQovAsset* self, IQovStream* stream)
    {
        of(self)->props_out++;
        return write_all(stream, of(self)->props);
    }
    static QovResult QOV_CALL props_in_fn(IQovAsset* self, IQovStream* stream)
    {
        of(self)->props_in++;
        return read_all(stream, of(self)->loaded_props);
    }
    static QovResult QOV_CALL free_props_fn(IQovAsset* self)
    {
        of(self)->free_props++;
        return QOV_OK;
    }
    // Fills a table slot that no test calls; it always answers not implemented.
    static QovResult QOV_CALL slot18(IQovAsset*) { return QOV_E_NOT_IMPLEMENTED; }
    static QovResult QOV_CALL props_size_fn(IQovAsset* self, int32_t* bytes)
    {
        *bytes = of(self)->props_size;
        return QOV_OK;
    }
    // Each actor is a new FakeSprite, numbered 1, 2 and so on in creation order. The caller
    // receives its initial reference.
    static QovResult QOV_CALL new_actor(IQovAsset* self, void** actor)
    {
        *actor = new FakeSprite(++of(self)->sprites_made);
        return QOV_OK;
    }
    // The order has to follow IQovAssetVtbl, which is why slot18 is listed between free_props_fn
    // and props_size_fn.
    static constexpr IQovAssetVtbl kVtbl = { query, add_ref, release, get_prop, set_prop,
        call_handler, set_callback, notify, get_default_rect, new_media_fn, media_out_fn,
        media_in_fn, free_media_fn, media_size_fn, media_stream_size_fn, props_out_fn, props_in_fn,
        free_props_fn, slot18, props_size_fn, new_actor };

    FakeAsset()
        : vtbl(&kVtbl)
    {
    }
    ~FakeAsset()
    {
        // Releases the host's callback if a test did not already let it go, so the host object is
        // not left with an extra reference.
        if (callback)
            callback->vtbl->Release(callback);
    }
    IQovAsset* asset() { return reinterpret_cast<IQovAsset*>(this); }
    // Asks the host callback for another interface and expects success. The caller owns the
    // returned reference and must Release it.
    template <typename T> T* callback_as(const QovGuid& iid)
    {
        void* out = nullptr;
        EXPECT_EQ(callback->vtbl->QueryInterface(callback, &iid, &out), QOV_OK);
        return static_cast<T*>(out);
    }
};

// A node kept in one of the piece's icons: properties in property 76, media in record 300.
class IconNode : public AssetNode {
public:
    // The icon whose property 76 holds the stored properties.
    IconId icon = 0;
    // The record that holds the media. It is set by the fixture, not by the node.
    RecordRef media {};
    // Counts how often the host asks the node to recompute whether it can be purged.
    int purgeable_updates = 0;

    IconId icon_id() const override { return icon; }
    void update_purgeable() override { purgeable_updates++; }
    // Each store hook sends the asset's stream to or from the icon property or the media record.
    // The asset functions tested here reach storage only through these hooks.
    QovResult store_load_props() override
    {
        return asset_load_props_from(asset, icon, kPropsProperty);
    }
    QovResult store_save_props() override { return asset_save_props(asset, icon, kPropsProperty); }
    QovResult store_load_media() override { return asset_load_media_from(asset, media); }
    QovResult store_save_media() override { return asset_save_media(asset, media); }
};

class AssetTest : public pluginhost::NotifyFixture {
protected:
    // Declared before node, so it outlives everything the node still holds while a test runs.
    FakeAsset fake;
    // Owned by the fixture. Tests that delete it early set it to nullptr, so the delete in
    // TearDown does nothing.
    IconNode* node = nullptr;

    void SetUp() override
    {
        // If the base fixture failed fatally, nothing more is set up, and TearDown copes with the
        // members that are still empty.
        NotifyFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Points the plug-in runtime at the fixture's session before any asset object is made.
        qov_runtime_set(session, session->registry);
        asset_install();
        // s_events is file-wide, so it is cleared for each case.
        s_events.clear();
        ASSERT_EQ(open_piece_file(kAssetPiece), 0);
        node = new IconNode;
        node->icon = piece_icon("Holder");
        // The piece is opened read-only; the learner's records can be written.
        node->media = { 1, 59, rec_make_id(kRecordsSlot, kMediaRecord) };
        // Binding must install the host's callback on the fake. The ASSERT_NE confirms that the
        // bind happened.
        ASSERT_EQ(asset_node_bind(node, fake.asset()), QOV_OK);
        ASSERT_NE(fake.callback, nullptr);
    }
    void TearDown() override
    {
        // The node goes first, releasing its sprites and its hold on the asset. Then the fake's
        // callback reference is released and cleared, so that ~FakeAsset does not release it a
        // second time. The rest is undone in the reverse order of SetUp.
        delete node;
        if (fake.callback)
            fake.callback->vtbl->Release(fake.callback);
        fake.callback = nullptr;
        asset_uninstall();
        qov_runtime_set(nullptr, nullptr);
        NotifyFixture::TearDown();
    }
    IQovAssetCallback2* callback() { return fake.callback; }
    std::string stored_props()
    {
        uint16_t length = 0;
        // Locks the property to read its bytes and unlocks it after copying exactly length bytes.
        // A missing property gives "".
        const uint8_t* data = node_lock_prop(node->icon, kPropsProperty, &length);
        if (!data)
            return "";
        std::string bytes(reinterpret_cast<const char*>(data), length);
        node_unlock_prop(node->icon, kPropsProperty, 0, data);
        return bytes;
    }
    QovResult piece_calc(const char* text)
    {
        // Makes a fresh piece object for each evaluation and releases it straight away. The return
        // value is only the evaluation's result code.
        void* out = nullptr;
        EXPECT_EQ(qov_create_instance(session, &QOV_CLSID_PIECE, &QOV_IID_PIECE, &out), QOV_OK);
        auto* piece = static_cast<IQovPiece*>(out);
        QovResult r = piece->vtbl->EvalExpression(piece, text, nullptr, 1, nullptr, nullptr);
        piece->vtbl->Release(piece);
        return r;
    }
};

TEST_F(AssetTest, LoadsAndSavesMoveTheLoadedAndChangeFlags)
{
    // The steps one row can take; each maps to one asset call in the switch below.
    enum Step {
        kNewMedia,
        kSetFlags,
        kSaveProps,
        kSaveMedia,
        kUnload,
        kLoad,
        kReload,
        kFreeProps,
        kLoadProps
    };
    struct Row {
        const char* name;
        Step step;
        // Only kSetFlags uses this. As the row names show, 2 marks the properties as changed and 1
        // marks the media as changed.
        int32_t bits; // kSetFlags
        QovResult result;
        bool props_loaded, media_loaded;
        // The change bits expected afterwards. The node's change field and the callback's GetFlags
        // have to agree with them.
        int32_t change;
    };
    // The rows run in order, and each depends on the state the previous rows left behind.
    static const Row kRows[] = {
        { "new media saves both", kNewMedia, 0, QOV_OK, true, true, 0 },
        { "the asset changes its properties", kSetFlags, 2, QOV_OK, true, true, 2 },
        { "saving them clears the bit", kSaveProps, 0, QOV_OK, true, true, 0 },
        { "the asset changes its media", kSetFlags, 1, QOV_OK, true, true, 1 },
        { "unloading keeps the change", kUnload, 0, QOV_OK, true, false, 1 },
        { "a failed load leaves the flags", kLoad, 0, QOV_E_READ_WRITE, true, false, 1 },
        { "the next load tries again", kLoad, 0, QOV_OK, true, true, 0 },
        { "saving unchanged media does nothing", kSaveMedia, 0, QOV_OK, true, true, 0 },
        { "a reload reads the media again", kReload, 0, QOV_OK, true, true, 0 },
        { "freeing the properties", kFreeProps, 0, QOV_OK, false, true, 0 },
        { "loading them back", kLoadProps, 0, QOV_OK, true, true, 0 },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // Only a load row that expects a failure arms one failure, which the following load row
        // then gets past.
        if (row.step == kLoad && row.result != QOV_OK)
            fake.media_load_failures = 1;
        QovResult r = QOV_OK;
        switch (row.step) {
        case kNewMedia: r = asset_new_media(node, 0); break;
        case kSetFlags: r = callback()->vtbl->SetFlags(callback(), row.bits); break;
        case kSaveProps: r = asset_save_props_of(node); break;
        case kSaveMedia: r = asset_save(node); break;
        // Unload and free return nothing, so r keeps QOV_OK for those rows.
        case kUnload: asset_unload(node); break;
        case kLoad: r = asset_load(node); break;
        case kReload: r = asset_reload(node); break;
        case kFreeProps: asset_free_props(node); break;
        case kLoadProps: r = asset_load_props(node); break;
        }
        EXPECT_EQ(r, row.result);
        EXPECT_EQ(node->props_loaded, row.props_loaded);
        EXPECT_EQ(node->media_loaded, row.media_loaded);
        EXPECT_EQ(node->change, row.change);
        int32_t flags = -1;
        EXPECT_EQ(callback()->vtbl->GetFlags(callback(), &flags), QOV_OK);
        EXPECT_EQ(flags, row.change);
    }
    // What was saved is what came back, and each store was written once per change.
    EXPECT_EQ(fake.new_media, 1);
    // Two property saves: one from the new media and one from kSaveProps. The only media save came
    // from the new media, because saving unchanged media writes nothing.
    EXPECT_EQ(fake.props_out, 2);
    EXPECT_EQ(fake.media_out, 1);
    EXPECT_EQ(fake.free_media, 1); // the reload replaces the media without freeing it
    // Three media reads: the failed load, the retry and the reload.
    EXPECT_EQ(fake.media_in, 3);
    EXPECT_EQ(fake.loaded_media, "MEDIA");
    EXPECT_EQ(fake.loaded_props, "abc");
    EXPECT_EQ(stored_props(), "abc");
    // "MEDIA" is 5 bytes, which is the unpacked size of what the record holds.
    EXPECT_EQ(rec_ref_size(node->media, kSizeUnpacked), 5u);
}

TEST_F(AssetTest, StreamsOfEverySize)
{
    // An estimate of 0 saves nothing and leaves the stored properties alone.
    fake.props = "kept";
    // The first save stores "kept". The size estimate is still -1 here.
    ASSERT_EQ(asset_save_props(fake.asset(), node->icon, kPropsProperty), QOV_OK);
    fake.props_size = 0;
    fake.props = "gone";
    // The return code does not show that the zero-size save was skipped; the unchanged props_out
    // count shows the asset was never asked to write.
    EXPECT_EQ(asset_save_props(fake.asset(), node->icon, kPropsProperty), QOV_OK);
    EXPECT_EQ(stored_props(), "kept");
    EXPECT_EQ(fake.props_out, 1);
    // More than 65535 bytes: refused, the property as it was.
    fake.props_size = -1;
    fake.props.assign(70000, 'x');
    // The result code is only compared as it stands; what matters is that the stored property is
    // left as it was.
    EXPECT_EQ(asset_save_props(fake.asset(), node->icon, kPropsProperty), QovResult(0x800413CBu));
    EXPECT_EQ(stored_props(), "kept");
    // An announced size the asset writes past is cut off.
    fake.props_size = 3;
    fake.props = "toolong";
    // Three bytes were announced but "toolong" has seven, so the write runs into a full buffer and
    // nothing is stored.
    EXPECT_EQ(asset_save_props(fake.asset(), node->icon, kPropsProperty), QOV_E_BUFFER_FULL);
    EXPECT_EQ(stored_props(), "kept");
    // Nothing stored: the asset is not asked to read.
    IconId bare = piece_icon("Bare");
    EXPECT_EQ(asset_load_props_from(fake.asset(), bare, kPropsProperty), QOV_OK);
    // Record 301 was never written, so the media load finds nothing to read.
    RecordRef none { 1, 59, rec_make_id(kRecordsSlot, kMediaRecord + 1) };
    EXPECT_EQ(asset_load_media_from(fake.asset(), none), QOV_OK);
    EXPECT_EQ(fake.props_in, 0);
    EXPECT_EQ(fake.media_in, 0);
    // Holder's icon still holds "kept", so the asset is given those bytes to read.
    EXPECT_EQ(asset_load_props_from(fake.asset(), node->icon, kPropsProperty), QOV_OK);
    EXPECT_EQ(fake.loaded_props, "kept");
}

TEST_F(AssetTest, PropertiesAndCallsConvertTheirValues)
{
    ScriptValue out;
    // The fake answers symbol times 10, so symbol 4 gives 40.
    ASSERT_EQ(asset_get_prop(node, 4, out), QOV_OK);
    EXPECT_EQ(val_integer(out), 40);
    ASSERT_EQ(asset_call(node, 7, 0, nullptr, out), QOV_OK);
    // Even a call without arguments passes slot 0, empty and of type 0, for the result.
    EXPECT_EQ(fake.call_count, 1); // one empty value before the arguments
    EXPECT_EQ(fake.call_first_type, 0);
    EXPECT_EQ(val_integer(out), 42);
    ScriptValue arguments[2];
    val_set_integer(7, arguments[0]);
    val_set_integer(8, arguments[1]);
    ASSERT_EQ(asset_call(node, 7, 2, arguments, out), QOV_OK);
    // Two arguments plus the result slot make 3, and values[1] holds the first argument, 7.
    EXPECT_EQ(fake.call_count, 3);
    EXPECT_EQ(fake.call_second, 7);
    fake.call_result = QOV_E_INVALID_ARGUMENT;
    EXPECT_EQ(asset_call(node, 7, 2, arguments, out), QOV_E_INVALID_ARGUMENT);
    ScriptValue empty;
    val_init(empty);
    // After a failed call, out is byte for byte a freshly initialised empty value, with no partial
    // result left in it.
    EXPECT_EQ(std::memcmp(out.bytes, empty.bytes, sizeof empty.bytes), 0);
}

TEST_F(AssetTest, BoundsAreReadOnceUntilReset)
{
    Rect bounds {};
    ASSERT_EQ(asset_bounds(node, bounds), QOV_OK);
    EXPECT_EQ(bounds, (Rect { 20, 10, 220, 110 }));
    // The second call is served from the cached bounds, so rect_reads stays at 1.
    ASSERT_EQ(asset_bounds(node, bounds), QOV_OK);
    EXPECT_EQ(fake.rect_reads, 1);
    // ResetBounds throws the cached bounds away, so the next call asks the asset again.
    EXPECT_EQ(callback()->vtbl->ResetBounds(callback()), QOV_OK);
    fake.rect_result = QOV_E_WRONG_STATE;
    EXPECT_EQ(asset_bounds(node, bounds), QOV_E_WRONG_STATE);
    // On failure the caller's rectangle is cleared, not left with its old contents.
    EXPECT_EQ(bounds, Rect {});
    fake.rect_result = QOV_OK;
    fake.rect = { -1, 0x10005, 40, 50 }; // only the low 16 bits count, signed
    ASSERT_EQ(asset_bounds(node, bounds), QOV_OK);
    // 0x10005 keeps its low 16 bits, 5, and -1 stays -1. After the pairwise swap, {-1, 0x10005,
    // 40, 50} gives {5, -1, 50, 40}.
    EXPECT_EQ(bounds, (Rect { 5, -1, 50, 40 }));
    // Three reads: the first call, the failed call and this one.
    EXPECT_EQ(fake.rect_reads, 3);
}

TEST_F(AssetTest, SpritesHearChangesNewestFirstAndGoWithTheNode)
{
    IQovSprite* first = nullptr;
    IQovSprite* second = nullptr;
    ASSERT_EQ(asset_new_sprite(node, &first), QOV_OK);
    ASSERT_EQ(asset_new_sprite(node, &second), QOV_OK);
    // Making a sprite loads the media if it is not loaded yet.
    EXPECT_TRUE(node->media_loaded); // a sprite needs the media
    // The newest sprite heads the node's list.
    EXPECT_EQ(asset_node_first_sprite(node)->sprite, second);
    EXPECT_EQ(callback()->vtbl->SetFlags(callback(), 1), QOV_OK);
    // Setting a change flag sends event code 22 to each sprite, walking the list newest first:
    // sprite 2, then sprite 1.
    EXPECT_EQ(s_events, (std::vector<std::pair<int, int>> { { 2, 22 }, { 1, 22 } }));
    EXPECT_EQ(asset_release_sprite(node, first), 0);
    // The first release drops sprite 1 and returns 0. Releasing the same pointer again returns 1.
    EXPECT_EQ(asset_release_sprite(node, first), 1);
    EXPECT_EQ(s_live_sprites, 1);
    // The node releases its sprites, its asset and the callback's binding.
    delete node;
    node = nullptr;
    EXPECT_EQ(s_live_sprites, 0);
    // Only the fake's own starting reference is left: the node gave back its hold.
    EXPECT_EQ(fake.refs, 1);
    int32_t flags = 0;
    // The callback outlives the node but is unbound from it, so it refuses with QOV_E_WRONG_STATE.
    EXPECT_EQ(callback()->vtbl->GetFlags(callback(), &flags), QOV_E_WRONG_STATE);
    auto* data = fake.callback_as<IQovIconData>(QOV_IID_ICON_DATA);
    uint32_t icon = 9;
    // Once unbound, the icon-data interface refuses too. Its code is only compared as it stands.
    EXPECT_EQ(data->vtbl->GetIconId(data, &icon), QovResult(0x80041375u));
    data->vtbl->Release(data);
}

TEST_F(AssetTest, DataSlotsAreEvaluatedAndWatched)
{
    auto* data = fake.callback_as<IQovIconData>(QOV_IID_ICON_DATA);
    uint32_t icon = 0;
    EXPECT_EQ(data->vtbl->GetIconId(data, &icon), QOV_OK);
    EXPECT_EQ(icon, node->icon);
    // A null out pointer is refused, not written through.
    EXPECT_EQ(data->vtbl->GetIconId(data, nullptr), QOV_E_INVALID_ARGUMENT);
    QovValue value {};
    ASSERT_EQ(data->vtbl->EvaluateData(data, 1, &value), QOV_OK);
    // Slot 1 evaluates Holder's first code entry, tint, which is 255 at the start.
    EXPECT_EQ(value.payload, 255);
    for (int32_t slot : { 0, 101 }) {
        // Slots 0 and 101 are both refused, for evaluating and for watching.
        EXPECT_EQ(data->vtbl->EvaluateData(data, slot, &value), QOV_E_INVALID_ARGUMENT);
        EXPECT_EQ(data->vtbl->WatchData(data, slot, nullptr), QOV_E_INVALID_ARGUMENT);
    }
    EXPECT_EQ(data->vtbl->Reserved1(data), QOV_E_NOT_IMPLEMENTED);

    // Slot 1 is watched from its value now: an evaluation that finds it again tells nothing.
    // Slot 2's value does not convert, so its first evaluation is a change.
    QovValue now { QOV_TYPE_INTEGER, 255 };
    QovValue dead { QOV_TYPE_STRING, 0x7FFFFFF0 };
    EXPECT_EQ(data->vtbl->WatchData(data, 1, &now), QOV_OK);
    EXPECT_EQ(data->vtbl->WatchData(data, 2, &dead), QOV_OK);
    // Firing 5 0 reaches both code entries. Slot 1 still evaluates to the watched 255, so it
    // reports nothing. Slot 2's string value cannot match, so its 510 (255 times 2) counts as a
    // change.
    trig_fire(5, 0);
    EXPECT_EQ(fake.changes, (std::vector<std::pair<int32_t, int32_t>> { { 2, 510 } }));
    ASSERT_EQ(piece_calc("tint := 9"), QOV_OK);
    fake.changes.clear();
    trig_fire(5, 0);
    // With tint set to 9, both slots change: slot 1 to 9 and slot 2 to 18.
    EXPECT_EQ(fake.changes, (std::vector<std::pair<int32_t, int32_t>> { { 1, 9 }, { 2, 18 } }));
    // Unwatched, and with the node gone, no change reaches the asset.
    EXPECT_EQ(data->vtbl->UnwatchData(data, 2), QOV_OK);
    ASSERT_EQ(piece_calc("tint := 10"), QOV_OK);
    fake.changes.clear();
    trig_fire(5, 0);
    // After the unwatch, only slot 1 reports.
    EXPECT_EQ(fake.changes, (std::vector<std::pair<int32_t, int32_t>> { { 1, 10 } }));
    delete node;
    node = nullptr;
    ASSERT_EQ(piece_calc("tint := 11"), QOV_OK);
    fake.changes.clear();
    trig_fire(5, 0);
    // Deleting the node stops its watches, so nothing reaches the fake any more.
    EXPECT_TRUE(fake.changes.empty());
    // Evaluating through the unbound interface fails with the same code as GetIconId above.
    EXPECT_EQ(data->vtbl->EvaluateData(data, 1, &value), QovResult(0x80041375u));
    data->vtbl->Release(data);
}

// The word (an integer's or a symbol's) the plug-in events' queued event n (from 1) holds under
// key; -1 when it has none.
int32_t queued_word(int n, const char* key)
{
    ScriptValue queue, event, name, value;
    // Copies the event queue as a list value so it can be read like any other list.
    xevt_queue_value(queue);
    int32_t word = -1;
    // list_get_at and list_prop_get return 0 when the item is found. A missing event or key leaves
    // word at -1.
    if (list_get_at(queue, n, event) == 0) {
        // Keys are symbols, so the text is interned before the lookup.
        val_set_symbol(symdict_intern(key, 0), name);
        if (list_prop_get(event, name, value) == 0)
            word = val_type(value) == kValInteger ? val_integer(value)
                : val_type(value) == kValSymbol   ? int32_t(val_word(value))
                                                  : -1;
        val_free(value);
    }
    val_free(event);
    val_free(queue);
    return word;
}

} // namespace

// ---- the cache and the asset types, over the fixture library assets.p32

const char* const kCachePiece = R"(kind PCRS
icon map "Top" {
    icon sprite "One" {
        prop 74 textz "Plain"
    }
    icon sprite "Long" {
        prop 74 textz "LongTypeNameThatRunsPastThirtyTwoBytes"
    }
    icon sprite "Cut" {
        prop 74 textz "LongTypeNameThatRunsPastThirtyT"
    }
    icon sprite "Wipe" {
        prop 74 textz "Wipe"
    }
    icon sprite "Nothing" {
        prop 74 textz "Nothing"
    }
    icon sprite "Bare"
    icon sprite "P1" {
        prop 74 textz "Plain"
        prop 76 hex 445566
        attr 0x2070780 1
    }
    icon sprite "P2" {
        prop 74 textz "Plain"
        prop 76 hex 445566
        attr 0x2070780 1
    }
    icon sprite "P3" {
        prop 74 textz "Plain"
        prop 76 hex 445566
        attr 0x2070780 1
    }
    icon sprite "Shown" {
        prop 74 textz "Plain"
    }
}
)";

// Runs over the fixture library assets.p32 with the plug-in services started, so asset types and
// nodes come from the library's real registrations.
class AssetCacheTest : public pluginhost::VozovaFixture {
protected:
    void SetUp() override
    {
        VozovaFixture::SetUp();
        if (HasFatalFailure())
            return;
        asset_install();
        // The symbol dictionary has to exist before qov_services_start. TearDown releases it only
        // after the services stop.
        ASSERT_EQ(symdict_create(), 0); // made before the plug-in system, as the program does
        // Places the fixture library at the path where the services look for plug-ins.
        put("assets.p32", "exe/VOZOVA/assets.p32");
        ASSERT_EQ(qov_services_start(), 1);
        ASSERT_EQ(open_piece_file(kCachePiece), 0);
    }
    void TearDown() override
    {
        asset_cache_clear(); // the nodes hold the library's assets
        qov_services_stop();
        asset_uninstall();
        symdict_release();
        VozovaFixture::TearDown();
    }
    IconAssetNode* get(const char* title, QovResult expected = QOV_OK)
    {
        IconAssetNode* node = nullptr;
        // The title is added to the failure message, because several rows share one check.
        EXPECT_EQ(asset_cache_get(piece_icon(title), 0, &node), expected) << title;
        return node;
    }
    // How often the fixture library has passed the named point, read from the library's own
    // counters.
    static int made(const char* name) { return counter("assets.p32", name); }
};

TEST_F(AssetCacheTest, TypesComeFromTheRegistrationsAndNodesAreMadeOnce)
{
    // "Plain" once, the long name whole; the transition is no type.
    EXPECT_EQ(asset_type_count(), 2);
    AssetTypeEntry entry {};
    // Indexes start at 1. Both 1 and 2 succeed, returning 1 each, while 0 and 3 return 0.
    ASSERT_EQ(asset_type_at(1, &entry) + asset_type_at(2, &entry), 2);
    EXPECT_EQ(asset_type_at(3, &entry), 0);
    EXPECT_EQ(asset_type_at(0, &entry), 0);
    struct Row {
        const char* title;
        QovResult code;
    };
    static const Row kRows[] = {
        { "Long", QOV_OK },
        { "Cut", QovResult(0x800407D3u) }, // a cut name is no other type's
        { "Wipe", QovResult(0x800407D3u) },
        { "Nothing", QovResult(0x800407D3u) },
        { "Bare", QOV_E_WRONG_STATE },
    };
    // Each title must fail or succeed with its listed code. A failure leaves no node in the cache.
    for (const Row& row : kRows)
        get(row.title, row.code);
    // Only Long's node is kept.
    EXPECT_EQ(asset_cache_count(), 1); // failures leave no entry

    // A fresh icon gets new media once; its piece cannot be written, so the media stays in
    // memory unsaved (its properties are kept in the icon) and the icon is marked in memory.
    IconAssetNode* one = get("One");
    ASSERT_NE(one, nullptr);
    // A second request returns the same node, not a new one.
    EXPECT_EQ(get("One"), one);
    EXPECT_EQ(made("assets_new_media"), 2); // Long's and One's
    // The walk meets a library's registrations newest first: the second "Plain" is met first.
    EXPECT_EQ(made("assets_shadow_made"), 1);
    // The value is only compared as it stands.
    EXPECT_EQ(one->caps, 6);
    EXPECT_EQ(one->change, kAssetMediaChanged);
    asset_cache_purge_unused(); // unsaved media is kept
    // Purging unused nodes skips One, because its media changes cannot be saved.
    EXPECT_EQ(asset_cache_find(piece_icon("One")), one);
    // asset_cache_remove hands the node back to the caller, who deletes it.
    delete asset_cache_remove(piece_icon("One")); // made again, One loads its kept properties
    one = get("One");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(made("assets_new_media"), 2);
    // The re-made node reads the properties kept in its icon instead of making new media, so the
    // new-media count stays at 2.
    EXPECT_EQ(made("assets_props_in"), 1);
    EXPECT_EQ(one->change, 0);
    EXPECT_EQ(asset_list_icon_of(one->asset), piece_icon("One"));
    // A null asset belongs to no icon and gives 0.
    EXPECT_EQ(asset_list_icon_of(nullptr), 0u);
    // An initialised icon loads its properties instead.
    IconAssetNode* saved = get("P1");
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->props_loaded);
    EXPECT_EQ(made("assets_props_in"), 2);
    EXPECT_EQ(made("assets_new_media"), 2);
    // Long, One and P1.
    EXPECT_EQ(asset_cache_count(), 3);
    // A sprite of a cached asset posts with the asset's icon as the sender's.
    void* out = nullptr;
    ASSERT_EQ(qov_create_instance(qov_session(), &qov_builtin::kClassSpriteCallback,
                  &QOV_IID_SPRITE_CALLBACK, &out),
        QOV_OK);
    auto* callback = static_cast<IQovSpriteCallback*>(out);
    // Tying the callback to One's cached asset is what gives its posts a sender icon.
    EXPECT_EQ(callback->vtbl->SetAsset(callback, one->asset), QOV_OK);
    ASSERT_EQ(callback->vtbl->QueryInterface(callback, &QOV_IID_SPRITE_SERVICES, &out), QOV_OK);
    auto* services = static_cast<IQovSpriteServices*>(out);
    xevt_install();
    xevt_response_activate(piece_icon("One")); // an active Event response: posts are queued
    EXPECT_EQ(services->vtbl->PostEvent(services, 5, 0, nullptr), QOV_OK);
    ASSERT_EQ(xevt_queue_count(), 1);
    // The sender is One's icon, found through the cache entry that holds this asset.
    EXPECT_EQ(queued_word(1, "__SenderIconId"), int32_t(piece_icon("One")));
    xevt_uninstall();
    services->vtbl->Release(services);
    callback->vtbl->Release(callback);
    close_piece(); // the piece's close clears the cache
    EXPECT_EQ(asset_cache_count(), 0);
}

// The calculation functions of Sprite icons over icons and the plug-in's two answers: Shown
// holds a fake asset with one sprite shown, P1 is cached without sprite, P2 not cached (the
// library's own assets refuse everything), Top is a map, 99999 no icon.
TEST_F(AssetCacheTest, SpriteFunctionsReachTheAssetAndItsFirstSprite)
{
    ASSERT_TRUE(sysfn_build_table());
    author_bind_calculations();
    sprite_fn_bind_calculations();
    FakeAsset fake;
    IconAssetNode* shown = get("Shown");
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(asset_node_bind(shown, fake.asset()), QOV_OK);
    IQovSprite* sprite = nullptr;
    ASSERT_EQ(asset_new_sprite(shown, &sprite), QOV_OK);
    ASSERT_NE(get("P1"), nullptr);
    uint32_t prop = symdict_intern("width", 0);
    uint32_t method = symdict_intern("twice", 0);
    // Runs system function kSysFnFirstId + index on the arguments. An integer result is returned
    // as it is, an empty string becomes kEmpty, and any other result becomes -999.
    auto call = [](int index, std::vector<ScriptValue> args) {
        ScriptValue result;
        val_init(result);
        sysfn_desc(kSysFnFirstId + index).handler(int(args.size()), args.data(), result);
        int32_t answer = val_type(result) == kValInteger ? val_integer(result)
            : val_is_empty_string(result)                ? kEmpty
                                                         : -999;
        val_free(result);
        return answer;
    };
    auto integer = [](int32_t x) {
        ScriptValue v;
        val_set_integer(x, v);
        return v;
    };
    auto symbol = [](uint32_t id) {
        ScriptValue v;
        val_set_symbol(id, v);
        return v;
    };
    struct Row {
        const char* title;
        bool sprite, asset;
    };
    // The table row with no title stands for icon 99999, which does not exist.
    static const Row kRows[] = {
        { "Shown", true, true },
        { "P1", false, false },
        { "P2", false, false },
        { "Top", false, false },
        { nullptr, false, false },
    };
    // Every row runs twice: once with the sprite and asset answering QOV_OK, and once with both
    // failing.
    for (QovResult answer : { QOV_OK, QOV_E_NOT_IMPLEMENTED }) {
        s_sprite_answer = answer;
        fake.call_result = answer;
        bool ok = answer == QOV_OK;
        for (const Row& row : kRows) {
            SCOPED_TRACE(std::string(row.title ? row.title : "no icon") + (ok ? " ok" : " fails"));
            // The icon is passed as an integer id.
            ScriptValue icon = integer(row.title ? int32_t(piece_icon(row.title)) : 99999);
            s_sprite_set = 0;
            s_sprite_call_count = -1;
            // As the expectations show, function 205 sets a sprite property and returns 1 on
            // success. The value, 7, reaches the sprite even when the sprite then fails.
            EXPECT_EQ(call(205, { icon, symbol(prop), integer(7) }), row.sprite && ok ? 1 : 0);
            EXPECT_EQ(s_sprite_set, row.sprite ? 7 : 0);
            // Function 206 reads a sprite property, symbol times 100. A missing sprite and a
            // failure both give the empty value.
            EXPECT_EQ(
                call(206, { icon, symbol(prop) }), row.sprite && ok ? int32_t(prop) * 100 : kEmpty);
            // Function 208 calls a sprite handler. 21 doubled gives 42.
            EXPECT_EQ(
                call(208, { icon, symbol(method), integer(21) }), row.sprite && ok ? 42 : kEmpty);
            if (row.sprite) { // slot 0 left for the result
                EXPECT_EQ(s_sprite_call_count, 2);
                EXPECT_EQ(s_sprite_slot0_type, 0);
            }
            // Function 207 calls the asset's handler, which answers 42. The argument 5 reaches
            // values[1].
            EXPECT_EQ(
                call(207, { icon, symbol(method), integer(5) }), row.asset && ok ? 42 : kEmpty);
            if (row.asset) {
                EXPECT_EQ(fake.call_second, 5);
            }
            // The asset's own properties: the fake's always succeed.
            EXPECT_EQ(call(203, { icon, symbol(prop), integer(3) }), row.asset ? 1 : 0);
            EXPECT_EQ(call(204, { icon, symbol(prop) }), row.asset ? int32_t(prop) * 10 : kEmpty);
        }
    }
    s_sprite_answer = QOV_OK;
    // Ten arguments at most; a name that is no symbol calls nothing.
    ScriptValue icon = integer(int32_t(piece_icon("Shown")));
    // The icon, the method and the ten arguments 1 to 10.
    std::vector<ScriptValue> ten { icon, symbol(method) };
    for (int i = 1; i <= 10; i++)
        ten.push_back(integer(i));
    // The sprite receives 11 values: the result slot plus ten arguments. The first argument, 1,
    // doubled gives 2.
    EXPECT_EQ(call(208, ten), 2);
    EXPECT_EQ(s_sprite_call_count, 11);
    ten.push_back(integer(11));
    s_sprite_call_count = -1;
    // An eleventh argument makes both call functions return empty without calling anything, so the
    // count stays at -1.
    EXPECT_EQ(call(208, ten), kEmpty);
    EXPECT_EQ(call(207, ten), kEmpty);
    EXPECT_EQ(s_sprite_call_count, -1);
    // The method and property given as integers are not symbols, so nothing is called.
    EXPECT_EQ(call(208, { icon, integer(int32_t(method)), integer(1) }), kEmpty);
    EXPECT_EQ(call(206, { icon, integer(int32_t(prop)) }), kEmpty);
    EXPECT_EQ(s_sprite_call_count, -1);
    delete asset_cache_remove(piece_icon("Shown")); // before the fake asset goes
    sysfn_reset();
}

TEST_F(AssetCacheTest, TheTypeListingShowsEachSpriteTypeOnce)
{
    ScriptValue text;
    val_init(text);
    sysfn_asset_type_list(text);
    // Copies the listing text out before the lock is released and the value freed.
    std::string shown = var_lock_value_data(text);
    var_unlock_value_data(text);
    val_free(text);
    // In symbol order; only the winning "Plain" has a display name; the transition is left out.
    EXPECT_EQ(shown,
        "LongTypeNameThatRunsPastThirtyTwoBytes\r    ???\r    assets.p32\r    global\r"
        "Plain\r    Plain maker\r    assets.p32\r    global\r");
    // Selector 13 of BackDoor lists them once the functions are installed, and is empty after.
    sprite_fn_install();
    ScriptValue args[1];
    val_set_integer(13, args[0]);
    // Function 1 of BackDoor with argument 13 returns the same text as the listing, but only while
    // the sprite functions are installed.
    backdoor_function(1, args, text);
    std::string listed = var_lock_value_data(text);
    var_unlock_value_data(text);
    val_free(text);
    EXPECT_EQ(listed, shown);
    sprite_fn_reset();
    backdoor_function(1, args, text);
    EXPECT_TRUE(val_is_empty_string(text));
    val_free(text);
}

TEST_F(AssetCacheTest, PurgingDropsTheLeastRecentlyUsedMediaOnly)
{
    // The three nodes are loaded 10 ticks apart, so their last_use values run from oldest to
    // newest: P1, P2, P3.
    IconAssetNode* nodes[3] = { get("P1"), get("P2"), get("P3") };
    for (IconAssetNode* node : nodes) {
        ASSERT_NE(node, nullptr);
        // There is no content record, so nothing is read, yet the media counts as loaded and takes
        // 1000 bytes.
        ASSERT_EQ(asset_load(node), QOV_OK); // no content record: nothing read, loaded
        plat::clock_advance(10);
    }
    IconAssetNode* unsaved = get("One"); // new media the piece cannot keep
    ASSERT_EQ(asset_load(unsaved), QOV_OK);
    // Four nodes at 1000 bytes each. One's unsaved media is counted in the total but not in what
    // can be purged.
    EXPECT_EQ(asset_cache_total_bytes(), 4000);
    EXPECT_EQ(asset_cache_purgeable_bytes(), 3000);
    // The record cache's provider sees the same total as the asset cache.
    EXPECT_EQ(provider<RecAssetCache>().total_bytes(), 4000);
    EXPECT_EQ(asset_cache_oldest_tick(), nodes[0]->last_use);

    // A user takes a node off the list; its release puts it back at the head.
    nodes[0]->add_user();
    EXPECT_EQ(asset_cache_purgeable_bytes(), 2000);
    EXPECT_EQ(asset_cache_oldest_tick(), nodes[1]->last_use);
    // The release puts P1 back as the most recent, so P2 is still the oldest.
    nodes[0]->release_user();
    EXPECT_EQ(asset_cache_oldest_tick(), nodes[1]->last_use);

    // Asking for 1 byte frees a whole node's 1000 bytes, and the node freed is P2, the least
    // recently used.
    EXPECT_EQ(asset_cache_purge(1), 1000);
    EXPECT_FALSE(nodes[1]->media_loaded);
    EXPECT_TRUE(nodes[0]->media_loaded);
    EXPECT_TRUE(nodes[2]->media_loaded);
    EXPECT_TRUE(nodes[1]->props_loaded); // only media goes
    // P3 and P1 go next, 2000 bytes, while One's unsaved media stays.
    EXPECT_EQ(asset_cache_purge(100000), 2000);
    EXPECT_TRUE(unsaved->media_loaded); // unsaved media is never purged
    EXPECT_EQ(asset_cache_total_bytes(), 1000);
    // All ones means the purge list is empty.
    EXPECT_EQ(asset_cache_oldest_tick(), 0xFFFFFFFFu);
    // The media comes back at the next use.
    ASSERT_EQ(asset_load(nodes[1]), QOV_OK);
    EXPECT_EQ(asset_cache_total_bytes(), 2000);
    asset_cache_purge_unused(); // no node has a sprite; One's media is unsaved
    // Purging unused nodes removes the nodes without sprites and keeps One, leaving one node of
    // 1000 bytes.
    EXPECT_EQ(asset_cache_count(), 1);
    EXPECT_EQ(asset_cache_total_bytes(), 1000);
}

// Preload loads a Sprite icon's asset ahead within the budget, which leaves out the assets
// that could be purged; Unload drops an asset only when no sprite uses it and it has nothing
// unsaved, and Unload(-1) drops every such asset.
TEST_F(AssetCacheTest, PreloadLoadsAssetsAheadAndUnloadDropsOnlyUnusedOnes)
{
    ASSERT_TRUE(sysfn_build_table());
    preload_bind_calculations();
    using pluginhost::kPreload, pluginhost::kUnload;
    const auto call = pluginhost::call_with;
    auto icon = [this](const char* title) { return int32_t(piece_icon(title)); };
    // The budget is saved here and restored at the end. The 64 MiB added keeps the first steps
    // clear of the limit.
    const int64_t budget = mem_budget();
    (void)mem_budget_add(int64_t(64) << 20); // room for everything until the budget is tried

    // Preload returns 1 after loading P1's media, which can then be purged for 1000 bytes.
    EXPECT_EQ(call(kPreload, icon("P1")), 1);
    IconAssetNode* p1 = asset_cache_find(piece_icon("P1"));
    ASSERT_NE(p1, nullptr);
    EXPECT_TRUE(p1->media_loaded);
    EXPECT_EQ(asset_cache_purgeable_bytes(), 1000);
    // A sprite keeps Shown's asset; P3's asset holds a change not saved yet.
    FakeAsset fake, changed;
    IconAssetNode* shown = get("Shown");
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(asset_node_bind(shown, fake.asset()), QOV_OK);
    IQovSprite* sprite = nullptr;
    ASSERT_EQ(asset_new_sprite(shown, &sprite), QOV_OK);
    IconAssetNode* p3 = get("P3");
    ASSERT_NE(p3, nullptr);
    ASSERT_EQ(asset_node_bind(p3, changed.asset()), QOV_OK);
    // A change flag of 1 marks P3's media as changed and not yet saved.
    ASSERT_EQ(changed.callback->vtbl->SetFlags(changed.callback, 1), QOV_OK);
    // Unload returns 1 for each icon, but only P1's node is dropped. Shown has a sprite and P3 has
    // unsaved media.
    for (const char* title : { "P1", "Shown", "P3" })
        EXPECT_EQ(call(kUnload, icon(title)), 1) << title;
    EXPECT_EQ(asset_cache_find(piece_icon("P1")), nullptr);
    EXPECT_EQ(asset_cache_find(piece_icon("Shown")), shown);
    EXPECT_EQ(asset_cache_find(piece_icon("P3")), p3);

    // Room for P2's groups when P1's purgeable asset is left out, and one byte less.
    EXPECT_EQ(call(kPreload, icon("P1")), 1);
    ASSERT_EQ(asset_cache_purgeable_bytes(), 1000);
    uint32_t header = 0;
    size_t props = 0;
    (void)node_header(piece_icon("P2"), &header);
    (void)node_props(piece_icon("P2"), &props);
    // The room preload needs for P2: 65536 bytes plus P2's header and properties, plus the loaded
    // records that cannot be purged, plus P1's purgeable asset, which the budget check leaves out.
    int64_t room = 65536 + int64_t(header + props) + rec_loaded_bytes() - rec_purgeable_bytes()
        + asset_cache_purgeable_bytes();
    (void)mem_budget_add(room - 1 - mem_budget());
    EXPECT_EQ(call(kPreload, icon("P2")), 0) << "nothing fitted";
    IconAssetNode* p2 = asset_cache_find(piece_icon("P2"));
    EXPECT_TRUE(p2 == nullptr || !p2->media_loaded);
    (void)mem_budget_add(room - mem_budget());
    EXPECT_EQ(call(kPreload, icon("P2")), 1);
    p2 = asset_cache_find(piece_icon("P2"));
    ASSERT_NE(p2, nullptr);
    EXPECT_TRUE(p2->media_loaded);

    // Unload with -1 drops every node that has no sprite and no unsaved changes: P1 and P2 go,
    // while Shown and P3 stay.
    EXPECT_EQ(call(kUnload, -1), 1);
    EXPECT_EQ(asset_cache_find(piece_icon("P1")), nullptr);
    EXPECT_EQ(asset_cache_find(piece_icon("P2")), nullptr);
    EXPECT_EQ(asset_cache_find(piece_icon("Shown")), shown);
    EXPECT_EQ(asset_cache_find(piece_icon("P3")), p3);
    // The sprite is released before Shown's node is removed, and both bound nodes are removed
    // before the fake assets are destroyed at the end of the scope.
    EXPECT_EQ(asset_release_sprite(shown, sprite), 0);
    delete asset_cache_remove(piece_icon("Shown")); // before the fake assets go
    delete asset_cache_remove(piece_icon("P3"));
    (void)mem_budget_add(budget - mem_budget());
    sysfn_reset();
}

// ---- the sprite callback

std::vector<uint32_t> s_changed;

TEST_F(AssetTest, TheSpriteCallbackReachesTheDisplayObjectTheAssetAndThePiece)
{
    void* out = nullptr;
    ASSERT_EQ(qov_create_instance(
                  session, &qov_builtin::kClassSpriteCallback, &QOV_IID_SPRITE_CALLBACK, &out),
        QOV_OK);
    auto* callback = static_cast<IQovSpriteCallback*>(out);
    const IQovSpriteCallbackVtbl* c = callback->vtbl;
    // Nothing set yet.
    EXPECT_EQ(c->AssetChanged(callback), QOV_E_WRONG_STATE);
    EXPECT_EQ(c->RectChanged(callback), QOV_E_WRONG_STATE);
    EXPECT_EQ(c->NotifyAsset(callback, 1, nullptr), QOV_E_WRONG_STATE);
    // Without the display objects' hooks a change redraws nothing; with them the object hears.
    EXPECT_EQ(c->SetDisplayObject(callback, 7), QOV_OK);
    // Without hooks, AssetChanged succeeds but redraws nothing.
    EXPECT_EQ(c->AssetChanged(callback), QOV_OK);
    SpriteDisplayHooks hooks {};
    hooks.sprite_changed = [](uint32_t object) {
        s_changed.push_back(object);
        return QOV_OK;
    };
    // Adds 100 so the list shows which hook ran and in what order: 7 for a change, 107 for a rect
    // change.
    hooks.sprite_rect_changed = [](uint32_t object) {
        s_changed.push_back(object + 100);
        return QOV_OK;
    };
    sprite_display_set_hooks(&hooks);
    s_changed.clear();
    EXPECT_EQ(c->AssetChanged(callback), QOV_OK);
    EXPECT_EQ(c->RectChanged(callback), QOV_OK);
    EXPECT_EQ(s_changed, (std::vector<uint32_t> { 7, 107 }));
    // The hooks are file-wide, so they are removed before the next test.
    sprite_display_set_hooks(nullptr);

    // The callback holds its asset and passes notices to it.
    int refs = fake.refs;
    EXPECT_EQ(c->SetAsset(callback, fake.asset()), QOV_OK);
    // SetAsset takes one reference on the asset.
    EXPECT_EQ(fake.refs, refs + 1);
    QovValue nine { QOV_TYPE_INTEGER, 9 };
    QovDataChange change { 3, &nine };
    // The notice goes through to the fake's notify, which stores slot 3 and the payload 9.
    EXPECT_EQ(c->NotifyAsset(callback, QOV_NOTIFY_DATA_CHANGED, &change), QOV_OK);
    EXPECT_EQ(fake.changes, (std::vector<std::pair<int32_t, int32_t>> { { 3, 9 } }));

    // The services: the open piece, and posts with the sender icon of an uncached asset (0).
    auto* services = static_cast<IQovSpriteServices*>(nullptr);
    ASSERT_EQ(c->QueryInterface(callback, &QOV_IID_SPRITE_SERVICES, &out), QOV_OK);
    services = static_cast<IQovSpriteServices*>(out);
    IQovPiece* piece = nullptr;
    ASSERT_EQ(services->vtbl->GetPiece(services, &piece), QOV_OK);
    ASSERT_NE(piece, nullptr);
    // GetPiece hands over a reference, which is released here.
    piece->vtbl->Release(piece);
    // With an active Event response a post is queued once the plug-in events are installed;
    // before, it is kept nowhere.
    ASSERT_EQ(symdict_create(), 0);
    xevt_response_activate(node->icon);
    EXPECT_EQ(services->vtbl->PostEvent(services, 5, 0, nullptr), QOV_OK);
    // Before xevt_install, the post still succeeds but nothing is queued.
    EXPECT_EQ(xevt_queue_count(), 0);
    xevt_install();
    EXPECT_EQ(services->vtbl->PostEvent(services, 5, 1, &nine), QOV_OK);
    EXPECT_EQ(services->vtbl->PostEventWithReply(services, 6, 1, &nine, 44), QOV_OK);
    ASSERT_EQ(xevt_queue_count(), 2);
    EXPECT_EQ(queued_word(1, "__EventName"), 5);
    EXPECT_EQ(queued_word(1, "__NumArgs"), 1);
    // A plain PostEvent stores no reply key, so queued_word finds nothing and gives -1.
    EXPECT_EQ(queued_word(1, "__ReplyRefcon"), -1); // no reply wanted
    // This asset was never cached, so the event has no sender icon key.
    EXPECT_EQ(queued_word(1, "__SenderIconId"), -1); // none: the asset is not cached
    EXPECT_EQ(queued_word(2, "__EventName"), 6);
    EXPECT_EQ(queued_word(2, "__ReplyRefcon"), 44);
    xevt_uninstall();
    symdict_release();
    services->vtbl->Release(services);
    callback->vtbl->Release(callback);
    // Releasing the callback gave back the reference that SetAsset took.
    EXPECT_EQ(fake.refs, refs); // the callback let its asset go
}

namespace {

// Ids of display objects reported through the sprite_changed hook; cleared for each case.
std::vector<uint32_t> s_changed_objects;

} // namespace

TEST_F(AssetTest, AttachingASpriteFillsTheRecordAndAppendsIt)
{
    struct Case {
        const char* name;
        QovSpriteInfo info;
        bool with_list;
        // The flag values are only compared as the cases list them.
        uint16_t old_flags, flags; // the record's flags before and after
        // Whether the new sprite receives event code 14 during the attach.
        bool shown; // event 14 sent
    };
    const Case cases[] = {
        { "middle plane, shown at once", { 0x20, 0, 0, 0 }, true, 0x01, 0x15, true },
        { "a picture's member keeps its plane", { 0, 0, 0, 0 }, true, 0x03, 0x13, false },
        { "either mode word 2 puts it on the screen", { 0, 0, 0, 2 }, true, 0x42, 0x18, false },
        { "without a list the caller appends", { 0x20, 0, 2, 0 }, false, 0x00, 0x18, false },
    };
    SpriteDisplayHooks hooks {};
    hooks.sprite_changed = [](uint32_t object) {
        s_changed_objects.push_back(object);
        return QOV_OK;
    };
    sprite_display_set_hooks(&hooks);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_sprite_info = c.info;
        s_events.clear();
        s_changed_objects.clear();
        // A fresh display list for each case, freed at the end of the loop.
        DisplayList list;
        dlist_init(list);
        uint8_t record[kSpriteObjSize] = {};
        // The record header gives the full sprite-object length, a sprite kind, the old flags and
        // the caller's icon 77. Everything else starts at zero.
        plat::store_u16le(record + kDobjLength, kSpriteObjSize);
        dobj_set_kind(record, kDobjKindLimit - 1);
        dobj_set_flags(record, c.old_flags);
        plat::store_u32le(record + kSpriteObjIcon, 77);

        // Without a list, the attach fills the record but appends nothing; the caller appends it.
        ASSERT_EQ(asset_sprite_attach(c.with_list ? &list : nullptr, record, node), QOV_OK);
        EXPECT_EQ(dobj_flags(record), c.flags);
        EXPECT_EQ(plat::load_u32le(record + kSpriteObjIcon), 77u); // the caller's
        // The attach writes the node's number into the record.
        EXPECT_EQ(plat::load_u32le(record + kSpriteObjNode), node->number);
        IQovSprite* sprite = sprite_object_sprite(record);
        ASSERT_EQ(sprite, asset_node_first_sprite(node)->sprite);
        // The sprite's mode and second mode words are copied into the record's information area,
        // at offsets 8 and 12.
        EXPECT_EQ(int32_t(plat::load_u32le(record + kSpriteObjInfo + 8)), c.info.mode);
        EXPECT_EQ(int32_t(plat::load_u32le(record + kSpriteObjInfo + 12)), c.info.mode2);
        using Events = std::vector<std::pair<int, int>>;
        EXPECT_EQ(s_events, (c.shown ? Events { { 1, 14 } } : Events {}));
        // The sprite holds the only reference to its callback, which knows the object.
        IQovSpriteCallback* callback = FakeSprite::of(sprite)->callback;
        ASSERT_NE(callback, nullptr);
        uint32_t id = dobj_id(record);
        // Only an appended object has an id. Through that id the callback's AssetChanged reaches
        // the hook; without one it is refused.
        EXPECT_EQ(callback->vtbl->AssetChanged(callback), c.with_list ? QOV_OK : QOV_E_WRONG_STATE);
        if (c.with_list) {
            EXPECT_GE(id, 1u);
            EXPECT_EQ(s_changed_objects, (std::vector<uint32_t> { id }));
            DlistLock lock(list);
            // The appended record can be found in the list by its id.
            ASSERT_NE(dlist_find_top(list, id), nullptr);
        } else {
            EXPECT_EQ(id, 0u);
        }
        EXPECT_EQ(asset_release_sprite(node, sprite), 0);
        // Releasing the sprite also released its callback, so nothing is left alive.
        EXPECT_EQ(s_live_sprites, 0); // the callback went with it
        dlist_free(list);
    }
    sprite_display_set_hooks(nullptr);
    s_sprite_info = {};
}

TEST_F(AssetTest, AnAttachThatCannotAppendLeavesNothingBehind)
{
    int refs = fake.refs;
    DisplayList list;
    dlist_init(list);
    uint8_t record[kSpriteObjSize] = {};
    // A record shorter than its header: the list refuses it and gives no id.
    plat::store_u16le(record + kDobjLength, 10);
    dobj_set_kind(record, kDobjKindLimit - 1);
    dobj_set_flags(record, 0x01);
    s_sprite_info = { 0x20, 1, 2, 3 };
    // The append failure is reported as QOV_E_OUT_OF_MEMORY.
    EXPECT_EQ(asset_sprite_attach(&list, record, node), QOV_E_OUT_OF_MEMORY);
    s_sprite_info = {};
    const uint8_t zeros[kSpriteObjSize - kSpriteObjNode] = {};
    // Everything from the node field to the end of the record is still zero, so the attach undid
    // what it wrote.
    EXPECT_EQ(std::memcmp(record + kSpriteObjNode, zeros, sizeof zeros), 0);
    EXPECT_EQ(dobj_flags(record), 0x01);
    EXPECT_EQ(dobj_id(record), 0u);
    // The failed attach also removed the sprite from the node and released it, and the fake's
    // reference count is back to what it was.
    EXPECT_EQ(asset_node_first_sprite(node), nullptr);
    EXPECT_EQ(s_live_sprites, 0);
    EXPECT_TRUE(s_events.empty()); // never shown
    EXPECT_EQ(fake.refs, refs); // the callback let the asset go
    {
        DlistLock lock(list);
        // The list is locked while it is read, and it is still empty.
        EXPECT_EQ(dlist_first(list), nullptr);
    }
    dlist_free(list);
}
