// Any bytes as a stored text: the first byte picks the byte order (the rest converted to native
// when it is the other), then the record is converted both ways, read, unpacked, laid out,
// drawn, packed and unpacked again. The second field has the first's text, runs, marks and
// pending styles, and packing it gives the same bytes.
#include "fuzz/edit_styles.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/kernel/byte_io.h"
#include "runtime/text/charmap.h"
#include "runtime/text/font_tok.h"
#include "runtime/ui/edit/edit_access.h"
#include "runtime/ui/edit/edit_draw.h"
#include "runtime/ui/edit/edit_layout.h"
#include "runtime/ui/edit/edit_scroll.h"
#include "runtime/ui/edit_stored.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace fuzzedit;
using Bytes = std::vector<uint8_t>;

Bytes pack(EditHandle field)
{
    size_t length = 0;
    MemHandle block = edit_pack(field, 0, edit_text_length(field), &length);
    check(bool(block));
    auto* p = static_cast<const uint8_t*>(mem_lock(block));
    Bytes out(p, p + length);
    mem_unlock(block);
    mem_free(block);
    return out;
}

struct Content {
    std::string text;
    std::vector<int32_t> runs; // first and style of each
    std::vector<int32_t> marks; // start, end, data and kind of each
    std::vector<int32_t> pending;
    bool operator==(const Content&) const = default;
};

Content content(EditHandle field)
{
    Content c;
    EditAccess f(field);
    c.text.assign(f->text_ptr, size_t(f->length));
    for (int32_t i = 0; i < f->run_count; i++)
        c.runs.insert(
            c.runs.end(), { f->runs_ptr[i].first, f->runs_ptr[i].style, f->runs_ptr[i].flags });
    for (int32_t i = 0; i < f->mark_count; i++) {
        const EditMark& m = f->marks_ptr[i];
        c.marks.insert(c.marks.end(), { m.start, m.end, int32_t(m.data), m.kind });
    }
    for (int32_t n = 1; n <= idset_count(f->pending_styles); n++)
        c.pending.push_back(idset_get(f->pending_styles, n));
    return c;
}

bool fits16(EditHandle field)
{
    auto fits = [](int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; };
    Rect display, layout;
    edit_get_display_rect(field, &display);
    edit_get_layout_rect(field, &layout);
    for (int32_t v :
        { display.left, display.top, display.right, display.bottom, layout.left, layout.top,
            layout.right, layout.bottom, edit_scroll_height_delta(field), edit_scroll_pos(field) })
        if (!fits(v))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static plat::DcHandle dc = [] {
        font_init();
        make_styles();
        // The other platform's 0x8E is 0xE9 here.
        (void)str_charmap_init();
        FontTokenizer tokenizer;
        static const char kSection[] = "Win\n142 => 233\n";
        font_tok_set_text(tokenizer, kSection, sizeof kSection - 1);
        int done = 0;
        (void)str_charmap_parse_section(str_charmap(), tokenizer, 2, &done);
        plat::DcHandle memory = plat::create_compatible_dc({});
        plat::select_object(memory, plat::bitmap_create(96, 96, 32, false));
        return memory;
    }();
    if (size < 1)
        return 0;
    Bytes record(data + 1, data + size);
    if (data[0] & 1)
        (void)edit_swap_stored(record.data(), record.size(), 1);

    // A version-10 record goes out and comes back unchanged.
    Bytes copy = record;
    if (copy.size() >= size_t(kStoredHeaderSize)
        && plat::load_u32le(copy.data()) == uint32_t(kStoredVersion)
        && edit_swap_stored(copy.data(), copy.size(), 0) == 0) {
        check(edit_swap_stored(copy.data(), copy.size(), 1) == 0);
        check(copy == record);
    }
    int32_t length = 0;
    Bytes read = record;
    if (const char* text = edit_stored_text(read.data(), read.size(), &length))
        check(text >= reinterpret_cast<const char*>(read.data()) && length >= 0
            && text + length <= reinterpret_cast<const char*>(read.data() + read.size()));

    int styles = text_style_count(kSlot);
    EditHandle first = edit_unpack(record.data(), record.size(), kSlot, {});
    if (first) {
        check(edit_check_invariants(first) == nullptr);
        edit_layout(first, {}, nullptr, 0);
        edit_draw(first, dc, nullptr);
        check(edit_check_invariants(first) == nullptr);
        Bytes packed = pack(first);
        EditHandle second = edit_unpack(packed.data(), packed.size(), kSlot, {});
        check(bool(second));
        // An empty text's one run is the style its pending styles make.
        Content a = content(first), b = content(second);
        if (a.text.empty() && !a.pending.empty())
            a.runs.clear(), b.runs.clear();
        check(a == b);
        // A record keeps rectangles and scroll values in 16 bits: the bytes come back whenever
        // the first field's did fit.
        if (fits16(first))
            check(pack(second) == packed);
        edit_destroy(second);
        edit_destroy(first);
    }
    // Packing pending styles may make a style: the table goes back to its six.
    if (text_style_count(kSlot) != styles)
        make_styles();
    return 0;
}
