/*
 * Implements the calculation functions that reach a Sprite icon's plug-in asset or the first
 * sprite made from it, the Sprite arms of SetIconProperty and GetIconProperty, and the text
 * listing of sprite asset types. SetSpriteProperty, GetSpriteProperty and CallSprite look only at
 * the icon's already cached node, so they do nothing when the asset was never cached or has no
 * sprite yet. CallIcon and the icon-property arms go through asset_cache_get, which can make the
 * asset. Values cross between ScriptValue and QovValue through the qov_value conversions. Install
 * binds the four functions by number and lends BackDoor the listing; reset takes the listing back.
 */
#include "runtime/plugins/assets/sprite_fn.h"

#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/display/backdoor.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pkernel/qov_registry.h"
#include "runtime/plugins/assets/asset_cache.h"
#include "runtime/plugins/host/values.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Counts only the arguments after the icon and the method; fn_call_sprite's array has one more
// slot, ahead of them.
constexpr int kMaxCallArguments = 10;

bool sprite_icon(const ScriptValue& arg, IconId& icon)
{
    // The icon is written even when the check fails; only a valid node of the Sprite kind passes.
    icon = IconId(val_integer(arg));
    return node_is_valid(icon) && node_kind(icon) == kKindSprite;
}

// The symbol of a property or method argument, 0 when it is none.
uint32_t symbol_of(const ScriptValue& arg)
{
    return val_type(arg) == kValSymbol ? uint32_t(val_integer(arg)) : 0;
}

// The first sprite of the icon's cached asset: an asset not cached has none.
IQovSprite* first_sprite(IconId icon)
{
    // Uses find rather than get, so these functions never create an asset or its media.
    IconAssetNode* node = asset_cache_find(icon);
    AssetSpriteLink* link = node ? asset_node_first_sprite(node) : nullptr;
    return link ? link->sprite : nullptr;
}

// Needs exactly three arguments: icon, property symbol, value. The result stays 0 unless SetProp
// answers QOV_OK, and the converted value is released whatever SetProp answers.
void fn_set_sprite_property(int argc, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(0, result);
    IconId icon = 0;
    uint32_t symbol = argc == 3 ? symbol_of(args[1]) : 0;
    // The symbol is tested first, so a missing symbol skips the icon check altogether.
    IQovSprite* sprite = symbol && sprite_icon(args[0], icon) ? first_sprite(icon) : nullptr;
    if (!sprite)
        return;
    QovValue value {};
    if (qov_value_from_runtime(args[2], &value, 0) != QOV_OK)
        return;
    QovResult r = sprite->vtbl->SetProp(sprite, symbol, &value);
    (void)qov_value_release(&value);
    val_set_integer(r == QOV_OK ? 1 : 0, result);
}

// Needs exactly two arguments; the result is the empty value whenever any step fails.
void fn_get_sprite_property(int argc, ScriptValue* args, ScriptValue& result)
{
    val_init(result);
    IconId icon = 0;
    uint32_t symbol = argc == 2 ? symbol_of(args[1]) : 0;
    IQovSprite* sprite = symbol && sprite_icon(args[0], icon) ? first_sprite(icon) : nullptr;
    if (!sprite)
        return;
    QovValue value {};
    if (sprite->vtbl->GetProp(sprite, symbol, &value) != QOV_OK) {
        (void)qov_value_release(&value);
        return;
    }
    if (qov_value_to_runtime(&value, result, 1) != QOV_OK)
        val_free(result);
}

// The Sprite icon and method of a call with at most ten arguments: false when it is none.
bool call_target(int argc, ScriptValue* args, IconId& icon, uint32_t& method)
{
    method = argc >= 2 ? symbol_of(args[1]) : 0;
    // Allows two to twelve arguments: for example argc 12 passes with ten call arguments, argc 13
    // fails.
    return method && argc - 2 <= kMaxCallArguments && sprite_icon(args[0], icon);
}

void fn_call_icon(int argc, ScriptValue* args, ScriptValue& result)
{
    val_init(result);
    IconId icon = 0;
    uint32_t method = 0;
    if (!call_target(argc, args, icon, method))
        return;
    IconAssetNode* node = nullptr;
    // A zero new_media_argument is passed, so a fresh icon gets its asset and new media here.
    if (asset_cache_get(icon, 0, &node) != QOV_OK || !node)
        return;
    (void)asset_call(node, method, argc - 2, args + 2, result);
}

void fn_call_sprite(int argc, ScriptValue* args, ScriptValue& result)
{
    val_init(result);
    IconId icon = 0;
    uint32_t method = 0;
    if (!call_target(argc, args, icon, method))
        return;
    IQovSprite* sprite = first_sprite(icon);
    if (!sprite)
        return;
    int count = argc - 2;
    // Slot 0 stays zero-initialised and the arguments fill slots 1 onward, so three script
    // arguments give CallHandler four values. Conversion stops at the first failure.
    QovValue values[kMaxCallArguments + 1] {};
    QovResult r = QOV_OK;
    for (int i = 0; i < count && r == QOV_OK; i++)
        r = qov_value_from_runtime(args[2 + i], &values[i + 1], 0);
    QovValue out {};
    if (r == QOV_OK)
        r = sprite->vtbl->CallHandler(sprite, method, count + 1, values, &out);
    if (r == QOV_OK) {
        if (qov_value_to_runtime(&out, result, 1) != QOV_OK)
            val_free(result);
    } else {
        (void)qov_value_release(&out);
    }
    // Releases all eleven slots, the unused zero-initialised ones included.
    for (QovValue& v : values)
        (void)qov_value_release(&v);
}

// A text value of a dictionary, empty when absent.
std::string dict_text(IQovDict* dict, const char* key)
{
    int32_t kind = 0;
    uint32_t size = 0;
    // Only a text value of nonzero size is read; anything else gives the empty string.
    if (!dict || dict->vtbl->GetInfo(dict, &kind, &size, key) != QOV_OK || kind != QOV_TYPE_TEXT
        || size == 0)
        return {};
    std::string text(size, '\0');
    if (dict->vtbl->Get(dict, QOV_TYPE_TEXT, text.data(), size, key) != QOV_OK)
        return {};
    // Trims at the first NUL within size bytes: a six-byte value holding five characters and a NUL
    // yields five characters.
    text.resize(strnlen(text.c_str(), size));
    return text;
}

void plugin_listing(ScriptValue& result) { sysfn_asset_type_list(result); }

// Each pair binds a calculation function number to its handler through fn_bind_all.
const SysFnBinding kSpriteFunctions[] = {
    { 205, fn_set_sprite_property }, // SetSpriteProperty
    { 206, fn_get_sprite_property }, // GetSpriteProperty
    { 207, fn_call_icon }, // CallIcon
    { 208, fn_call_sprite }, // CallSprite
};

} // namespace

bool sprite_icon_set_property(IconId icon, uint32_t symbol, ScriptValue& value, ScriptValue& result)
{
    if (!node_is_valid(icon) || node_kind(icon) != kKindSprite)
        return false;
    IconAssetNode* node = nullptr;
    // Answers true for every valid Sprite icon, so the caller stops there even when the asset
    // could not be had.
    bool done = asset_cache_get(icon, 0, &node) == QOV_OK && node
        && asset_set_prop(node, symbol, value) == QOV_OK;
    val_set_integer(done ? 1 : 0, result);
    return true;
}

bool sprite_icon_get_property(IconId icon, uint32_t symbol, ScriptValue& result)
{
    if (!node_is_valid(icon) || node_kind(icon) != kKindSprite)
        return false;
    val_init(result);
    IconAssetNode* node = nullptr;
    if (asset_cache_get(icon, 0, &node) == QOV_OK && node
        && asset_get_prop(node, symbol, result) != QOV_OK)
        val_free(result);
    return true;
}

void sysfn_asset_type_list(ScriptValue& result)
{
    std::string text;
    AssetTypeEntry entry {};
    // Walks entries from 1 until asset_type_at answers 0; only types whose actorType is 1 are
    // listed, and a symbol with no name is skipped.
    for (int n = 1; asset_type_at(n, &entry); n++) {
        if (entry.actor_type != 1)
            continue;
        char name[256] = {};
        if (!symdict_name(entry.symbol, name, sizeof name))
            continue;
        std::string display = dict_text(entry.registration, "displayNameString");
        std::string file = dict_text(entry.file, qov_key::kFileName);
        // Keeps only the last path part after either separator, so "a/b\\c.qpl" becomes "c.qpl".
        size_t slash = file.find_last_of("/\\");
        if (slash != std::string::npos)
            file.erase(0, slash + 1);
        // Types come only from the plug-in folder here, which every piece shares.
        text += std::string(name) + "\r    " + (display.empty() ? "???" : display) + "\r    "
            + (file.empty() ? "???" : file) + "\r    global\r";
    }
    fn_set_text(result, text);
}

// Only plugin_listing is set; the other hooks of the table stay null.
constexpr BackDoorSpriteHooks kSpriteBackDoor { .plugin_listing = plugin_listing };

void sprite_fn_bind_calculations() { fn_bind_all(kSpriteFunctions); }

void sprite_fn_install()
{
    sprite_fn_bind_calculations();
    hook_install(&kSpriteBackDoor);
}

// Installing null takes the listing back from BackDoor.
void sprite_fn_reset() { hook_install<BackDoorSpriteHooks>(nullptr); }
