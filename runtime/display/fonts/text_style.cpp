/*
 * Keeps one table of text styles for each of 26 file slots in a single process-wide state, hands
 * out 1-based style numbers, reads and writes attributes under each style's mask, copies and
 * compares styles, and picks the font that text in a style is drawn and measured with. Init clears
 * every slot and lends the node store its open and release hooks and the record store its swap
 * hook. Term withdraws them again. Loading a table goes through text_styles_load, which hands a
 * parsed table to text_styles_replace. The font-name and font tables are freed once no slot holds
 * a style any more. A cursor hook lent by another module turns stored cursor numbers into cursors.
 */
#include "runtime/display/fonts/text_style.h"

#include "platform/kernel/invariant.h"
#include "runtime/display/fonts/font_names.h"
#include "runtime/display/fonts/text_style_record.h"
#include "runtime/nodes/node_files.h"
#include "runtime/store/rec_types.h"
#include "runtime/store/swap.h"

#include <cstring>

namespace {

// One file's table: style number n is styles[n - 1]. The table flags and the default style number
// come from the record through text_styles_replace.
struct StyleSlot {
    std::vector<TextStyle> styles;
    int16_t table_flags = 0;
    int16_t default_style = 0;
};

// The slots and the cursor hook live together, so init and term reset the tables by assigning
// fresh slots.
struct StyleState {
    StyleSlot slots[kStyleSlotCount];
    TextStyleCursorHook cursor = nullptr;
};

StyleState s_styles;

} // namespace

// Null for a file outside 0..25, so every public call given a bad file does nothing or returns 0.
static StyleSlot* slot_of(int file)
{
    return file >= 0 && file < kStyleSlotCount ? &s_styles.slots[file] : nullptr;
}

// Numbers are 1-based: with 3 styles, index 3 gives styles[2], while 0 and 4 give null.
// kStyleInUse is not checked, so a deleted style is still returned.
static TextStyle* style_at(int index, int file)
{
    StyleSlot* slot = slot_of(file);
    if (!slot || index < 1 || size_t(index) > slot->styles.size())
        return nullptr;
    return &slot->styles[size_t(index) - 1];
}

const TextStyle* text_style_get(int index, int file) { return style_at(index, file); }

// Adapts the text-style converter to the record store's hook signature. The tag is ignored because
// the hook is installed only for text styles.
static int swap_record_hook(uint16_t, uint8_t* data, size_t length, int to_native)
{
    return text_styles_swap(data, length, to_native);
}

static void text_styles_release(int file) { text_styles_unload(file); }

// A file without a text-style record opens with an empty table: such a file has no styled text
// to show, and refusing it would refuse every file written without styles.
static int text_styles_load_for_open(int file)
{
    int result = text_styles_load(file);
    return result == kErrNotFound ? 0 : result;
}

// Both hooks are installed or removed together, so init and term stay symmetric. kNodeTextStyles
// is static, so the pointer handed to hook_install stays valid while it is installed.
static void lend_services(bool on)
{
    static constexpr NodeTextStyleHooks kNodeTextStyles {
        .text_styles_load = text_styles_load_for_open, .text_styles_release = text_styles_release
    };
    hook_install(on ? &kNodeTextStyles : nullptr);
    swap_set_hook(kSwapHookTextStyles, on ? swap_record_hook : nullptr);
}

// Every slot is emptied before the hooks are lent, so the first file opened starts from an empty
// table.
void text_styles_init()
{
    for (StyleSlot& slot : s_styles.slots)
        slot = StyleSlot {};
    lend_services(true);
}

// The tables are dropped before the font tables are freed and the hooks are withdrawn.
void text_styles_term()
{
    for (StyleSlot& slot : s_styles.slots)
        slot = StyleSlot {};
    font_names_free();
    fonts_free();
    lend_services(false);
}

// The slot takes ownership of the moved table, and the previous one is dropped. A bad file leaves
// the moved-from vector with the caller.
void text_styles_replace(
    int file, std::vector<TextStyle>&& styles, int16_t table_flags, int16_t default_style)
{
    StyleSlot* slot = slot_of(file);
    if (!slot)
        return;
    slot->styles = std::move(styles);
    slot->table_flags = table_flags;
    slot->default_style = default_style;
}

// font_names_free and fonts_free take no file, so the shared font tables are freed only when this
// was the last slot that held any style.
void text_styles_unload(int file)
{
    StyleSlot* slot = slot_of(file);
    if (!slot)
        return;
    *slot = StyleSlot {};
    for (const StyleSlot& other : s_styles.slots)
        if (!other.styles.empty())
            return;
    font_names_free();
    fonts_free();
}

int text_style_default(int file)
{
    StyleSlot* slot = slot_of(file);
    return slot ? slot->default_style : 0;
}

int16_t text_style_table_flags(int file)
{
    StyleSlot* slot = slot_of(file);
    return slot ? slot->table_flags : 0;
}

// Counts deleted entries too, because deleted numbers keep their place in the table.
int text_style_count(int file)
{
    StyleSlot* slot = slot_of(file);
    return slot ? int(slot->styles.size()) : 0;
}

// --- making and deleting --------------------------------------------------------------------

static int new_style(uint16_t owner, int file, uint16_t flags)
{
    StyleSlot* slot = slot_of(file);
    if (!slot)
        return 0;
    // Reuses the first entry without kStyleInUse, or appends one. With styles 1 and 3 in use and 2
    // deleted, the result is 2. With 1 to 3 all in use, a fourth entry is appended and 4 is
    // returned.
    size_t at = 0;
    while (at < slot->styles.size() && (slot->styles[at].slot_flags & kStyleInUse))
        at++;
    if (at == slot->styles.size())
        slot->styles.emplace_back();
    INVARIANT(at < slot->styles.size()); // the number handed out names a slot of the table
    TextStyle& style = slot->styles[at];
    // A reused entry is reset in full, so no attributes or tabs of the deleted style survive.
    style = TextStyle {};
    style.slot_flags = flags;
    style.owner = owner;
    // The caller gets the 1-based number, or 0 for a bad file.
    return int(at + 1);
}

int text_style_new(uint16_t owner, int file)
{
    return new_style(owner, file, kStyleInUse | kStyleMadeAtRunTime);
}

int text_style_new_temporary(uint16_t owner, int file)
{
    // Temporary styles are skipped by text_style_find_equal.
    return new_style(owner, file, kStyleInUse | kStyleMadeAtRunTime | kStyleTemporary);
}

void text_style_set_temporary(int index, int file, int on)
{
    if (TextStyle* style = style_at(index, file))
        style->slot_flags
            = on ? (style->slot_flags | kStyleTemporary) : (style->slot_flags & ~kStyleTemporary);
}

// The entry stays in the table so later numbers do not shift. Clearing kStyleInUse lets new_style
// reuse it, and new_style resets it completely.
void text_style_delete(int index, int file)
{
    if (TextStyle* style = style_at(index, file)) {
        style->tabs.clear();
        style->tab_count = 0;
        style->slot_flags = 0;
    }
}

// --- attributes -----------------------------------------------------------------------------

// A field of a style; 0 for a style outside the tables.
template <typename T> static T field_of(int index, int file, T TextStyle::*field)
{
    // The getters built on this read the field whether or not the mask names its attribute.
    const TextStyle* style = style_at(index, file);
    return style ? style->*field : T {};
}

uint32_t text_style_attr_mask(int index, int file)
{
    return field_of(index, file, &TextStyle::mask);
}

void text_style_set_flags(int index, int file, uint32_t mask, uint32_t values)
{
    TextStyle* style = style_at(index, file);
    if (!style)
        return;
    // Only bits 0 to 6 can be set here. With mask 0x105 and values 0x001, the mask becomes 0x05:
    // bit 0 is set, bit 2 is cleared, 0x05 joins the style's mask, and the 0x100 font bit is
    // dropped.
    mask &= kStyleBitsMask;
    style->style_bits = uint16_t((style->style_bits & ~mask) | (values & mask));
    style->mask |= mask;
}

void text_style_clear_attrs(int index, int file, uint32_t mask)
{
    TextStyle* style = style_at(index, file);
    if (!style)
        return;
    // Only tabs and font have their data cleared as well. The other attributes keep their stored
    // values, and the field getters still return them.
    style->mask &= ~mask;
    if (mask & kStyleTabs) {
        style->tabs.clear();
        style->tab_count = 0;
    }
    if (mask & kStyleFont) {
        style->font_name = 0;
        style->font = 0;
    }
}

void text_style_font_name(int index, int file, char* out, size_t size)
{
    const TextStyle* style = style_at(index, file);
    // Empties the output first, so a missing style yields an empty name when there is room for one
    // byte.
    if (size > 0)
        out[0] = 0;
    if (style)
        font_name_get(style->font_name, 1, out, size);
}

int32_t text_style_size(int index, int file) { return field_of(index, file, &TextStyle::size); }

uint32_t text_style_flags(int index, int file)
{
    return field_of(index, file, &TextStyle::style_bits);
}

uint32_t text_style_color(int index, int file) { return field_of(index, file, &TextStyle::color); }

uint32_t text_style_number_format(int index, int file)
{
    return field_of(index, file, &TextStyle::number_format);
}

int text_style_hot_trigger(int index, int file)
{
    return field_of(index, file, &TextStyle::hot_trigger);
}

uint16_t text_style_link(int index, int file)
{
    const TextStyle* style = style_at(index, file);
    // Unlike the plain getters, the link is returned only while the mask names it.
    return style && (style->mask & kStyleLink) ? style->link : 0;
}

int text_style_alignment(int index, int file)
{
    return field_of(index, file, &TextStyle::alignment);
}

int text_style_first_indent(int index, int file)
{
    return field_of(index, file, &TextStyle::first_indent);
}

int text_style_left_indent(int index, int file)
{
    return field_of(index, file, &TextStyle::left_indent);
}

int text_style_right_indent(int index, int file)
{
    return field_of(index, file, &TextStyle::right_indent);
}

const int32_t* text_style_tabs(int index, int file, int* count)
{
    const TextStyle* style = style_at(index, file);
    *count = style ? int(style->tabs.size()) : 0;
    return style && !style->tabs.empty() ? style->tabs.data() : nullptr;
}

void text_style_set_cursor_hook(TextStyleCursorHook hook) { s_styles.cursor = hook; }
TextStyleCursorHook text_style_cursor_hook() { return s_styles.cursor; }

uint32_t text_style_cursor(int index, int file)
{
    const TextStyle* style = style_at(index, file);
    if (!style || !s_styles.cursor)
        return 0;
    // A style without kStyleCursor asks the hook for stored number 0. The result is 0 while no
    // hook has been lent.
    return s_styles.cursor((style->mask & kStyleCursor) ? style->cursor : 0);
}

int text_style_font_entry(int index, int file)
{
    const TextStyle* style = style_at(index, file);
    return style && (style->mask & kStyleFont) ? style->font : 0;
}

// fallback is returned when the style is missing or its mask has no font. Otherwise the font
// name's kFontNameTranslated flag decides the result.
int text_style_font_translated(int index, int file, int fallback)
{
    const TextStyle* style = style_at(index, file);
    if (!style || !(style->mask & kStyleFont))
        return fallback;
    return (font_name_flags(style->font_name) & kFontNameTranslated) ? 1 : 0;
}

// --- copying and comparing ------------------------------------------------------------------

void text_style_copy_attrs(int from, int to, int file)
{
    const TextStyle* source = style_at(from, file);
    TextStyle* target = style_at(to, file);
    // Copying a style onto itself is skipped.
    if (!source || !target || source == target)
        return;
    uint32_t mask = source->mask;
    bool font = mask & kStyleFont, size = mask & kStyleSize;
    // The font entry is copied only together with its size. If the source mask names kStyleFont
    // alone, the target gets the font name, its font entry becomes 0, and its size is kept.
    if (font && size) {
        target->font_name = source->font_name;
        target->font = source->font;
        target->size = source->size;
    } else if (font || size) {
        // A font without its size (or a size without its font) names no font of the table.
        target->font = 0;
        if (font)
            target->font_name = source->font_name;
        if (size)
            target->size = source->size;
    }
    if (mask & kStyleAlignment)
        target->alignment = source->alignment;
    if (mask & kStyleNumberFormat)
        target->number_format = source->number_format;
    if (mask & kStyleColor)
        target->color = source->color;
    if (mask & kStyleLeftIndent)
        target->left_indent = source->left_indent;
    if (mask & kStyleRightIndent)
        target->right_indent = source->right_indent;
    if (mask & kStyleFirstIndent)
        target->first_indent = source->first_indent;
    if (mask & kStyleTabs) {
        // tab_count is kept equal to the number of tabs.
        target->tabs = source->tabs;
        target->tab_count = int16_t(target->tabs.size());
    }
    if (mask & kStyleCursor)
        target->cursor = source->cursor;
    if (mask & kStyleHotText)
        target->hot_trigger = source->hot_trigger;
    if (mask & kStyleLink)
        target->link = source->link;
    // Only the style bits named in the source mask are taken from the source. The target's other
    // bits stay as they were.
    uint32_t bits = mask & kStyleBitsMask;
    target->style_bits = uint16_t((target->style_bits & ~bits) | (source->style_bits & bits));
    // The target gains every attribute of the source, and the link's presence among them.
    target->mask |= mask;
}

// Styles are applied in list order, so a later style wins an attribute that two styles share. A
// null list applies nothing.
void text_style_apply_list(const uint32_t* list, size_t count, int to, int file)
{
    for (size_t i = 0; list && i < count; i++)
        text_style_copy_attrs(int(list[i]), to, file);
}

// n is 1-based: n from 1 to count gives list[n - 1], and any other n gives 0.
uint32_t text_style_list_item(const uint32_t* list, size_t count, int n)
{
    if (!list || n < 1 || size_t(n) > count)
        return 0;
    return list[n - 1];
}

// Pairs an attribute bit with a test of the field that attribute governs.
struct FieldCheck {
    uint32_t attribute;
    bool (*differs)(const TextStyle& a, const TextStyle& b);
};

// The link and the style bits are left out. The bits are compared separately, and link targets are
// not compared at all.
static const FieldCheck kFieldChecks[] = {
    { kStyleFont,
        [](const TextStyle& a, const TextStyle& b) { return a.font_name != b.font_name; } },
    { kStyleSize, [](const TextStyle& a, const TextStyle& b) { return a.size != b.size; } },
    { kStyleHotText,
        [](const TextStyle& a, const TextStyle& b) { return a.hot_trigger != b.hot_trigger; } },
    { kStyleNumberFormat,
        [](const TextStyle& a, const TextStyle& b) { return a.number_format != b.number_format; } },
    { kStyleColor, [](const TextStyle& a, const TextStyle& b) { return a.color != b.color; } },
    { kStyleAlignment,
        [](const TextStyle& a, const TextStyle& b) { return a.alignment != b.alignment; } },
    { kStyleFirstIndent,
        [](const TextStyle& a, const TextStyle& b) { return a.first_indent != b.first_indent; } },
    { kStyleLeftIndent,
        [](const TextStyle& a, const TextStyle& b) { return a.left_indent != b.left_indent; } },
    { kStyleRightIndent,
        [](const TextStyle& a, const TextStyle& b) { return a.right_indent != b.right_indent; } },
    { kStyleCursor, [](const TextStyle& a, const TextStyle& b) { return a.cursor != b.cursor; } },
    { kStyleTabs, [](const TextStyle& a, const TextStyle& b) { return a.tabs != b.tabs; } },
};

// Link targets are never compared: only the presence of the link counts.
uint32_t text_style_compare(int index_a, int file_a, int index_b, int file_b)
{
    const TextStyle* a = style_at(index_a, file_a);
    const TextStyle* b = style_at(index_b, file_b);
    if (!a || !b)
        return a == b ? 0 : 0xFFFFFFFFu;
    uint32_t common = a->mask & b->mask;
    // Attributes set in only one mask count as different. Shared ones are compared by value. With
    // mask Font|Size against Font|Color, the result starts as Size|Color, and Font is added if the
    // names differ.
    uint32_t differences = a->mask ^ b->mask;
    for (const FieldCheck& check : kFieldChecks)
        if ((common & check.attribute) && check.differs(*a, *b))
            differences |= check.attribute;
    // Style bits are compared only where both masks name them.
    differences |= (a->style_bits ^ b->style_bits) & common & kStyleBitsMask;
    return differences;
}

int text_style_find_equal(int index, int file)
{
    const TextStyle* style = style_at(index, file);
    StyleSlot* slot = slot_of(file);
    if (!style || !slot)
        return 0;
    for (size_t i = 0; i < slot->styles.size(); i++) {
        int other = int(i + 1);
        const TextStyle& s = slot->styles[i];
        // A candidate must be another in-use, non-temporary style, other than the default, with
        // the same owner and the same mask. The first candidate that compares equal is returned,
        // or 0 if none does.
        if (other == index || other == slot->default_style || !(s.slot_flags & kStyleInUse)
            || (s.slot_flags & kStyleTemporary) || s.owner != style->owner || s.mask != style->mask)
            continue;
        if (text_style_compare(index, file, other, file) == 0)
            return other;
    }
    return 0;
}

// --- fonts ----------------------------------------------------------------------------------

// A run whose style cannot be had is still shown: blank text tells the learner nothing.
const FontDesc* text_style_drawing_font(int index, int file)
{
    // Tries the style first and then the file's default. A style that is missing or unused is
    // skipped, and so is one whose font entry gives no FontDesc.
    for (int candidate : { index, text_style_default(file) }) {
        const TextStyle* style = style_at(candidate, file);
        if (!style || !(style->slot_flags & kStyleInUse))
            continue;
        if (const FontDesc* own = text_font_lock(text_style_font_entry(candidate, file)))
            return own;
    }
    // Built once on first use. Its static lifetime keeps the returned pointer valid for the whole
    // program.
    static const FontDesc fallback = [] {
        FontDesc desc;
        font_desc_clear(&desc);
        font_desc_set_face(&desc, "Arial");
        font_desc_set_size(&desc, 10);
        return desc;
    }();
    return &fallback;
}

void text_style_create_font(int index, int file, StockFont* out)
{
    *out = StockFont {};
    FontDesc desc = *text_style_drawing_font(index, file);
    // The description's style becomes all of the style's bits, whatever its mask says.
    desc.style = int16_t(text_style_flags(index, file));
    font_create(&desc, out);
}

int32_t text_style_text_width(
    plat::DcHandle dc, int index, int file, const char* text, int16_t length)
{
    StockFont font;
    text_style_create_font(index, file, &font);
    // A font that cannot be created measures as 0.
    if (!font.font)
        return 0;
    DcTextState state;
    font_select(&state, dc, font.font);
    int32_t width = font_measure_text(dc, text, length);
    // The previous selection is restored before the font is released, so the released font is no
    // longer selected into the device context.
    font_select(&state, dc, {});
    font_release(&font);
    return width;
}

int32_t text_style_ascent(int index, int file, int platform)
{
    return font_desc_ascent(text_style_drawing_font(index, file), platform);
}

int32_t text_style_descent(int index, int file, int platform)
{
    return font_desc_descent(text_style_drawing_font(index, file), platform);
}

int32_t text_style_leading(int index, int file, int platform)
{
    return font_desc_leading(text_style_drawing_font(index, file), platform);
}
