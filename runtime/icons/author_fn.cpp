// The functions that edit a piece in an authoring environment. Here nearly all of them do
// nothing and answer at once, so that pieces naming them still compile and run; two read where
// an icon or response is posted, and two reach the properties of a Sprite icon's asset.
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/fn/fn_file.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/icons/display/icon_display_position.h"
#include "runtime/icons/icons.h"
#include "runtime/icons/responses/resp_clock.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/plugins/assets/sprite_fn.h"
#include "runtime/ui/windows/bitmap_res.h"

#include <vector>

namespace {

// Where the icons keep their places and sizes.
enum : uint16_t {
    kPropStoredMovie = 28, // width and height i16 at bytes 16 and 18
    kPropOutsideMovie = 33, // width and height i16 at bytes 8 and 10
    kPropSize = 75, // two i16
};
// The text-entry field of an interaction that has none of its own.
constexpr Rect kDefaultEntryRect { 150, 150, 320, 168 };
// The symbols of the kind argument (interned with the table).
constexpr int kSymbolDisplay = 7;
constexpr int kSymbolResponse = 8;

enum class Kind { none, display, response };

Kind kind_of(const ScriptValue& symbol)
{
    if (val_type(symbol) != kValSymbol || val_word(symbol) == 0)
        return Kind::none;
    if (val_word(symbol) == sysfn_symbol(kSymbolDisplay))
        return Kind::display;
    if (val_word(symbol) == sysfn_symbol(kSymbolResponse))
        return Kind::response;
    return Kind::none;
}

int32_t i16_at(const std::vector<uint8_t>& b, size_t at)
{
    return int16_t(uint16_t(b[at] | b[at + 1] << 8));
}

// Two i16 at byte at of the property; false when it is absent or too short for them.
bool prop_pair(IconId icon, uint16_t tag, size_t at, int32_t& a, int32_t& b)
{
    std::vector<uint8_t> bytes;
    if (!node_prop_bytes(icon, tag, bytes) || bytes.size() < at + 4)
        return false;
    a = i16_at(bytes, at);
    b = i16_at(bytes, at + 2);
    return true;
}

enum class Rect13 { absent, read, short_ };
Rect13 entry_rect(IconId interaction, Rect& out)
{
    std::vector<uint8_t> bytes;
    if (!node_prop_bytes(interaction, kPropEntryRect, bytes))
        return Rect13::absent;
    if (bytes.size() < 8)
        return Rect13::short_;
    out = Rect { i16_at(bytes, 0), i16_at(bytes, 2), i16_at(bytes, 4), i16_at(bytes, 6) };
    return Rect13::read;
}

// The rectangle a response of these classes is posted in; false for the others.
bool response_rect(IconId response, IconId interaction, Rect& out)
{
    switch (node_layout_class(response)) {
    case kRespTextEntry:
        switch (entry_rect(interaction, out)) {
        case Rect13::absent: out = kDefaultEntryRect; return true;
        case Rect13::read: return true;
        case Rect13::short_: return false;
        }
        return false;
    case kRespHotSpot:
    case kRespTargetArea:
    case kRespButton:
        out = Rect {};
        (void)node_get_rect(response, out);
        return true;
    default: return false;
    }
}

// The icon argument when it is a valid icon, and its parent when it must be an Interaction.
bool valid_icon(const ScriptValue& arg, IconId& icon)
{
    icon = IconId(val_integer(arg));
    return node_is_valid(icon);
}

bool interaction_of(IconId response, IconId& interaction)
{
    interaction = node_parent(response);
    return interaction && node_kind(interaction) == kKindInteraction;
}

bool post_point(IconId icon, Kind kind, int32_t& x, int32_t& y)
{
    if (kind == Kind::display) {
        switch (node_kind(icon)) {
        case kKindDisplay:
        case kKindInteraction:
        case kKindMovie:
        case kKindSprite: return prop_pair(icon, kPropPositionPoint, 0, x, y);
        default: return false;
        }
    }
    IconId interaction = 0;
    if (kind != Kind::response || !interaction_of(icon, interaction))
        return false;
    if (node_layout_class(icon) == kRespTimeLimit) {
        if (!prop_pair(icon, kPropClockCentre, 0, x, y))
            return false;
        x -= glyph_offset_x(kClockGlyph);
        y -= glyph_offset_y(kClockGlyph);
        return true;
    }
    Rect rect;
    if (!response_rect(icon, interaction, rect))
        return false;
    x = rect.left;
    y = rect.top;
    return true;
}

bool post_size(IconId icon, Kind kind, int32_t& width, int32_t& height)
{
    if (kind == Kind::display) {
        switch (node_kind(icon)) {
        case kKindDisplay:
        case kKindInteraction:
        case kKindSprite: return prop_pair(icon, kPropSize, 0, width, height);
        case kKindMovie: {
            std::vector<uint8_t> stored;
            if (node_prop_bytes(icon, kPropStoredMovie, stored))
                return prop_pair(icon, kPropStoredMovie, 16, width, height);
            return prop_pair(icon, kPropOutsideMovie, 8, width, height);
        }
        default: return false;
        }
    }
    IconId interaction = 0;
    Rect rect;
    if (kind != Kind::response || !interaction_of(icon, interaction)
        || !response_rect(icon, interaction, rect))
        return false;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    return true;
}

// A new point of what read found, or the empty value.
using PostRead = bool (*)(IconId, Kind, int32_t&, int32_t&);
void post_result(PostRead read, ScriptValue* args, ScriptValue& result)
{
    val_init(result);
    IconId icon = 0;
    int32_t x = 0, y = 0;
    if (!valid_icon(args[0], icon) || !read(icon, kind_of(args[1]), x, y))
        return;
    if (!list_new(kValPoint, 2, result) || list_point_set(result, x, y) != 0)
        val_free(result);
}

void fn_get_post_point(int, ScriptValue* args, ScriptValue& result)
{
    post_result(post_point, args, result);
}

void fn_get_post_size(int, ScriptValue* args, ScriptValue& result)
{
    post_result(post_size, args, result);
}

void fn_empty(int, ScriptValue*, ScriptValue& result) { val_init(result); }

void fn_empty_string(int, ScriptValue*, ScriptValue& result) { val_set_constant(result, "", 0); }

// Pasting a model and importing media would report through IOStatus: nothing failed here.
void fn_io_done(int, ScriptValue*, ScriptValue& result)
{
    fn_set_io_status(0);
    val_set_integer(0, result);
}

// Only Sprite icons have properties here, those of their plug-in asset; every other call
// answers 0 or the empty value.
void fn_set_icon_property(int argc, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(0, result);
    if (argc == 3 && val_type(args[1]) == kValSymbol)
        (void)sprite_icon_set_property(
            IconId(val_integer(args[0])), uint32_t(val_integer(args[1])), args[2], result);
}

void fn_get_icon_property(int argc, ScriptValue* args, ScriptValue& result)
{
    val_init(result);
    if (argc == 2 && val_type(args[1]) == kValSymbol)
        (void)sprite_icon_get_property(
            IconId(val_integer(args[0])), uint32_t(val_integer(args[1])), result);
}

const SysFnBinding kAuthorFunctions[] = {
    { 203, fn_set_icon_property }, // SetIconProperty
    { 204, fn_get_icon_property }, // GetIconProperty
    { 244, fn_io_done }, // PasteModel
    { 245, fn_empty }, // GetVariable
    { 246, sysfn_no_op }, // SetVariable
    { 247, fn_empty }, // GetInitialValue
    { 248, sysfn_no_op }, // SetInitialValue
    { 249, sysfn_no_op }, // SetIconTitle
    { 250, sysfn_no_op }, // SelectIcon
    { 251, sysfn_no_op }, // CutIcons
    { 252, sysfn_no_op }, // CopyIcons
    { 253, sysfn_no_op }, // PasteIcons
    { 254, sysfn_no_op }, // ClearIcons
    { 255, sysfn_no_op }, // SetPasteHand
    { 256, fn_empty_string }, // GetCalc
    { 257, sysfn_no_op }, // SetCalc
    { 258, fn_io_done }, // ImportMedia
    { 259, sysfn_no_op }, // SetEmpty
    { 314, fn_get_post_point }, // GetPostPoint
    { 315, sysfn_no_op }, // SetPostPoint
    { 316, fn_get_post_size }, // GetPostSize
    { 317, sysfn_no_op }, // SetPostSize
    { 324, sysfn_no_op }, // NewVariable
    { 325, fn_empty }, // GetFileProperty
    { 326, sysfn_no_op }, // SetFileProperty
    { 327, sysfn_no_op }, // SaveFile
};

} // namespace

void author_bind_calculations() { fn_bind_all(kAuthorFunctions); }
