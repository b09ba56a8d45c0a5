// What the edit-field targets share: the style table of slot 1 and the check.
#pragma once
#include "runtime/display/fonts/font.h"
#include "runtime/display/fonts/font_names.h"
#include "runtime/display/fonts/text_style.h"

#include <cstdint>
#include <vector>

namespace fuzzedit {

// The style slot that make_styles fills and that edit_create is given.
constexpr int kSlot = 1;
// set_runs picks styles 1 to kStyleCount, so every run names one of these rows.
constexpr int kStyleCount = 6;

inline void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Plain, Korean, superscript, justified, tabbed (left 30, decimal 80), centred.
inline void make_styles()
{
    struct Row {
        const char* face;
        uint16_t bits;
        int16_t alignment;
        // The -80 stop is the decimal tab that the comment above names.
        std::vector<int32_t> tabs;
    };
    const Row rows[kStyleCount] = {
        { "Arial", 0, 0, {} },
        { "Gulim", 0, 0, {} },
        { "Arial", 0x20, 0, {} },
        { "Gulim", 0x04, 3, {} },
        { "Arial", 0, 0, { 30, -80 } },
        { "Arial", 0x40, 1, {} },
    };
    std::vector<TextStyle> styles;
    for (const Row& row : rows) {
        TextStyle style;
        // The mask marks which fields of the style are set.
        style.mask = kStyleBitsMask | kStyleFont | kStyleAlignment | kStyleTabs;
        style.slot_flags = kStyleInUse;
        FontDesc desc;
        font_desc_clear(&desc);
        font_desc_set_face(&desc, row.face);
        font_desc_set_size(&desc, 10);
        style.font = uint16_t(font_add(font_name_add(1, row.face), &desc));
        style.style_bits = row.bits;
        style.alignment = row.alignment;
        style.tabs = row.tabs;
        style.tab_count = int16_t(row.tabs.size());
        styles.push_back(style);
    }
    // Replaces slot kSlot's table with the six styles.
    text_styles_replace(kSlot, std::move(styles), 0, 1);
}

// Reads past the end give 0; more() tells when the real input ends.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
};

} // namespace fuzzedit
