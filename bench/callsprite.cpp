// A sprite's method against a system function: the interpreter runs x := CallSprite(s, #twice, i)
// 100,000 times on a Sprite icon whose asset type is registered in-process and whose first
// sprite's method doubles its argument, and x := Max(i, 2) as many times. Both programs are
// compiled as a piece's Calc statements and checked before anything is timed.
#include "bench/bench_calls.h"
#include "fuzz/pkernel_fuzz.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/plugins/assets/asset.h"
#include "runtime/plugins/assets/asset_cache.h"
#include "runtime/plugins/assets/sprite_fn.h"
#include "runtime/plugins/host/values.h"
#include "tests/pluginhost/inprocess_plexa.h"

namespace {

// Both programs run this many times; the values handed to measure below, 2 * kRuns and kRuns, are
// what doubling and Max(I, 2) give for an argument of kRuns.
constexpr int32_t kRuns = 100000;

// One class id serves three places: the registry entry made by the register facet, the asset match
// in get_interface and the rows of get_class_info. They must stay the same value.
const QovGuid kTileClass
    = { 0x5C1AF003, 0x0001, 0x0001, { 0x5C, 0x1A, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x03 } };
// Written through a reference by the register lambda's AddEntry and read by show_sprite, so it
// stays null until that registration has run.
IQovDict* tile_entry = nullptr; // the registration of the type "Tile"

// The sprite: its method doubles the first argument after the result's slot.
struct Sprite {
    // Placed first, so that a Sprite and the IQovSprite pointer the runtime holds begin with the
    // same table and the casts between them line up.
    const IQovSpriteVtbl* vtbl;
    // Starts at 1 from asset_new_actor; the last release deletes the sprite.
    uint32_t refs;
};

uint32_t QOV_CALL sprite_add_ref(IQovSprite* self)
{
    return ++reinterpret_cast<Sprite*>(self)->refs;
}
uint32_t QOV_CALL sprite_release(IQovSprite* self)
{
    auto* sprite = reinterpret_cast<Sprite*>(self);
    uint32_t left = --sprite->refs;
    if (left == 0)
        delete sprite;
    return left;
}
// No other interface is offered; out is cleared so that a caller never reads a stale pointer.
QovResult QOV_CALL sprite_query(IQovSprite*, const QovGuid*, void** out)
{
    *out = nullptr;
    return QOV_E_NO_INTERFACE;
}
QovResult QOV_CALL sprite_call(
    IQovSprite*, uint32_t, int32_t count, QovValue* values, QovValue* out)
{
    // For example, count 2 with values[1] the integer 7 gives 14; one value only, or a non-integer
    // second value, gives 0.
    int32_t x = count > 1 && values[1].type == QOV_TYPE_INTEGER ? values[1].payload : 0;
    return qov_value_set_integer(2 * x, out);
}

// Only query, add_ref, release and the call slot are filled; every other slot is null.
const IQovSpriteVtbl kSpriteTable = { sprite_query, sprite_add_ref, sprite_release, nullptr,
    nullptr, sprite_call, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };

// The asset: new media and sprites, nothing else.
QovResult QOV_CALL asset_ok(IQovAsset*) { return QOV_OK; }
QovResult QOV_CALL asset_new_media(IQovAsset*, int32_t) { return QOV_OK; }
QovResult QOV_CALL asset_no_callback(IQovAsset*, IQovAssetCallback2*) { return QOV_OK; }
QovResult QOV_CALL asset_no_notice(IQovAsset*, int32_t, void*) { return QOV_OK; }
QovResult QOV_CALL asset_no_stream(IQovAsset*, IQovStream*) { return QOV_OK; }
// Both size slots report an empty asset.
QovResult QOV_CALL asset_size(IQovAsset*, int32_t* bytes)
{
    *bytes = 0;
    return QOV_OK;
}
// A fixed 10 by 10 rectangle.
QovResult QOV_CALL asset_rect(IQovAsset*, QovRect* out)
{
    *out = { 0, 0, 10, 10 };
    return QOV_OK;
}
// The caller receives the only reference, count 1, and frees the sprite by releasing it.
QovResult QOV_CALL asset_new_actor(IQovAsset*, void** actor)
{
    *actor = new Sprite { &kSpriteTable, 1 };
    return QOV_OK;
}

// Reference counting comes from the shared facet slots; every other slot is a stub that succeeds
// or reports nothing.
const IQovAssetVtbl kAssetTable = {
    inprocess_plexa::FacetSlots<IQovAsset>::query,
    inprocess_plexa::FacetSlots<IQovAsset>::add_ref,
    inprocess_plexa::FacetSlots<IQovAsset>::release,
    nullptr,
    nullptr,
    nullptr,
    asset_no_callback,
    asset_no_notice,
    asset_rect,
    asset_new_media,
    asset_no_stream,
    asset_no_stream,
    asset_ok,
    asset_size,
    asset_size,
    asset_no_stream,
    asset_no_stream,
    asset_ok,
    asset_ok,
    asset_size,
    asset_new_actor,
};

const IQovRegisterVtbl kRegisterTable = {
    inprocess_plexa::FacetSlots<IQovRegister>::query,
    inprocess_plexa::FacetSlots<IQovRegister>::add_ref,
    inprocess_plexa::FacetSlots<IQovRegister>::release,
    [](IQovRegister*, IQovRegistry* registry, IQovDict* library) {
        // The reference makes AddEntry store the new entry straight into tile_entry.
        IQovDict*& entry = tile_entry;
        int32_t actor_type = 1;
        QovResult r
            = registry->vtbl->AddEntry(registry, library, &kTileClass, &QOV_IID_ASSET, &entry);
        // Each Put runs only if the step before succeeded, so the first failure is what gets
        // returned.
        if (r == QOV_OK)
            r = entry->vtbl->Put(entry, QOV_TYPE_INT32, &actor_type, 4, "actorType");
        if (r == QOV_OK)
            r = entry->vtbl->Put(entry, QOV_TYPE_TEXT, "Tile", 5, "symbolString");
        return r;
    },
};

QovResult QOV_CALL get_interface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    *out = nullptr;
    const void* table = nullptr;
    // Only these two class and interface pairs are answered; anything else gets QOV_E_NO_INTERFACE
    // with out left null.
    if (qov_guid_equal(class_id, &inprocess_plexa::kRegisterClass)
        && qov_guid_equal(iid, &QOV_IID_REGISTER))
        table = &kRegisterTable;
    else if (qov_guid_equal(class_id, &kTileClass) && qov_guid_equal(iid, &QOV_IID_ASSET))
        table = &kAssetTable;
    if (!table)
        return QOV_E_NO_INTERFACE;
    // The new facet keeps the instance, so the instance gains a reference to match the facet's own
    // starting count of 1.
    instance->vtbl->AddRef(reinterpret_cast<IQovUnknown*>(instance));
    *out = new inprocess_plexa::Facet { table, instance, 1 };
    return QOV_OK;
}

QovResult QOV_CALL get_class_info(IQovAllocator* allocator, QovClassInfo** out)
{
    // Each class is listed with its class factory and its one facet.
    const QovGuid* const rows[][2] = {
        { &inprocess_plexa::kRegisterClass, &QOV_IID_CLASS_FACTORY },
        { &inprocess_plexa::kRegisterClass, &QOV_IID_REGISTER },
        { &kTileClass, &QOV_IID_CLASS_FACTORY },
        { &kTileClass, &QOV_IID_ASSET },
    };
    return inprocess_plexa::class_info_table(allocator, rows, std::size(rows), out);
}

// The Sprite icon after the Calc icon, with its asset cached and one sprite shown; 0 when any
// step fails.
IconId show_sprite()
{
    if (!inprocess_plexa::add_library_of(open_builtin_session(),
            { inprocess_plexa::get_class_object, get_interface, inprocess_plexa::get_class_form,
                inprocess_plexa::can_unload_now, get_class_info }))
        return 0;
    // The library is no file of the plug-in folder: its type is taken as the walk would.
    asset_types_free();
    if (asset_type_register(nullptr, tile_entry, &QOV_IID_ASSET) != QOV_OK
        || asset_type_count() != 1)
        return 0;
    // The piece lists the Calc icon and then the Sprite icon under the map, so the sprite is the
    // first child's next sibling.
    IconId sprite_icon = node_next(node_first_child(bench_calls::icon));
    IconAssetNode* node = nullptr;
    IQovSprite* sprite = nullptr;
    if (!sprite_icon || asset_cache_get(sprite_icon, 0, &node) != QOV_OK
        || asset_new_sprite(node, &sprite) != QOV_OK)
        return 0;
    return sprite_icon;
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    std::string folder = bench_write_piece("storvel_callsprite",
        "kind PCRS\nicon map \"Top\" {\n    icon calc \"Calls\"\n    icon sprite \"Tiles\" {\n"
        "        prop 74 textz \"Tile\"\n    }\n}\n",
        "course.v5r");
    // The assets are installed and the sprite functions bound even when the start fails, so that
    // the teardown below always matches them.
    bool ready = bench_calls::start();
    asset_install();
    sprite_fn_bind_calculations();
    ready = ready && bench_calls::open(folder);
    // The icon id goes into the program text as a number, so 0 must mean failure.
    IconId sprite = ready ? show_sprite() : 0;
    int result = 1;
    if (!sprite)
        std::fprintf(stderr, "the runtime, the sprite or the piece did not start\n");
    else
        result = bench_calls::measure("BM_CallSprite",
            bench_calls::compile(
                ("CallSprite(" + std::to_string(sprite) + ", #twice, I)").c_str(), kRuns),
            2 * kRuns, "BM_SystemFunction", bench_calls::compile("Max(I, 2)", kRuns), kRuns);
    // Teardown runs in reverse: the cache, the types, then the asset plug-in, and the folder last.
    asset_cache_clear();
    asset_types_free();
    asset_uninstall();
    bench_calls::stop(folder);
    return result;
}
