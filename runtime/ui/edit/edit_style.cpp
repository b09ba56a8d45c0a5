// The style at an edit field's selection, as the editing commands and the style functions see
// it, and the field's owner window.
#include "platform/window/window.h"
#include "runtime/display/fonts/text_style.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/ui/edit/edit_measure.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kEverySelectionAttribute = 0x4003FF7F;

// The end that stays when the selection is extended.
int32_t anchored_end(const EditField* f)
{
    // When the start matches the anchor the start stays; otherwise, when the end matches, the end
    // stays; when neither matches, the start is taken.
    if (f->selection_start == f->anchor_start)
        return f->selection_start;
    if (f->selection_end == f->anchor_end)
        return f->selection_end;
    return f->selection_start;
}

// Fills the temporary style from what the selection shows.
void fill_from_selection(const EditField* f, int temp)
{
    int slot = f->style_slot;
    if (f->selection_start == f->selection_end) {
        // With pending styles on, an empty selection shows style 1's attributes with the pending
        // ids applied in order; idset indexes run from 1 to the count inclusive.
        if (f->pending_styles_on) {
            text_style_copy_attrs(1, temp, slot);
            std::vector<uint32_t> list;
            for (int32_t n = 1; n <= idset_count(f->pending_styles); n++)
                list.push_back(idset_get(f->pending_styles, n));
            text_style_apply_list(list.data(), list.size(), temp, slot);
            return;
        }
        // The character before the caret, or the caret's own at a paragraph start.
        int32_t caret = f->selection_start;
        // Example: caret 5 reads character 4 unless that is a '\r'; caret 0, or a caret just after
        // a '\r', reads the character at the caret.
        int32_t at = caret > 0 && f->text_ptr[caret - 1] != '\r' ? caret - 1 : caret;
        text_style_copy_attrs(f->runs_ptr[edit_run_index_at(f, at)].style, temp, slot);
        return;
    }
    int32_t anchored = anchored_end(f);
    // The end is exclusive, so an anchored end reads the character before it. Example: selection 3
    // to 8 anchored at 8 reads character 7.
    int32_t at = anchored == f->selection_end ? anchored - 1 : anchored;
    text_style_copy_attrs(f->runs_ptr[edit_run_index_at(f, at)].style, temp, slot);
}

uint32_t same_over_selection(const EditField* f)
{
    // Starts with every bit set and clears the bits that text_style_compare reports for each pair
    // of neighbouring runs; an empty selection keeps every bit. Example: runs 2 to 4 compare 2
    // with 3 and 3 with 4.
    uint32_t mask = kEverySelectionAttribute;
    if (f->selection_start == f->selection_end)
        return mask;
    int32_t first = edit_run_index_at(f, f->selection_start);
    int32_t last = edit_run_index_at(f, f->selection_end - 1);
    for (int32_t r = first; r < last; r++)
        mask &= ~text_style_compare(
            f->runs_ptr[r].style, f->style_slot, f->runs_ptr[r + 1].style, f->style_slot);
    return mask;
}

} // namespace

uint32_t edit_selection_style(
    EditHandle field, EditFontInfo* font, EditParagraphInfo* paragraph, EditFieldInfo* info)
{
    EditAccess f(field);
    if (!f)
        return 0;
    int slot = f->style_slot;
    // Returns 0 when no temporary style can be made, with nothing written to the outputs; the
    // style made here is deleted before returning.
    int temp = text_style_new_temporary(0, slot);
    if (!temp)
        return 0;
    fill_from_selection(f.get(), temp);
    if (font) {
        *font = EditFontInfo {};
        font->number_format = text_style_number_format(temp, slot);
        text_style_font_name(temp, slot, font->font_name, sizeof font->font_name);
        font->size = text_style_size(temp, slot);
        font->style_bits = text_style_flags(temp, slot);
        font->color = text_style_color(temp, slot);
    }
    if (paragraph) {
        EditParagraph para;
        edit_paragraph_of(f.get(), temp, &para);
        *paragraph
            = EditParagraphInfo { para.alignment, para.first_indent, para.left, para.right, {}, 0 };
        if (!para.tabs.empty()) {
            // The caller owns the tab copy and frees it with mem_free; if the copy fails,
            // tab_count is 0.
            paragraph->tabs = mem_alloc_copy(para.tabs.data(), para.tabs.size() * sizeof(int32_t));
            paragraph->tab_count = paragraph->tabs ? int32_t(para.tabs.size()) : 0;
        }
    }
    if (info)
        *info = EditFieldInfo { f->background, f->draw_mode, f->line_spacing };
    text_style_delete(temp, slot);
    // Depends only on the runs, so it can come after the temporary style is deleted.
    return same_over_selection(f.get());
}

// The first indent of the paragraph at the selection; the tab copy that edit_selection_style hands
// out is freed here.
int32_t edit_style_value_at_selection(EditHandle field)
{
    EditParagraphInfo paragraph;
    edit_selection_style(field, nullptr, &paragraph, nullptr);
    mem_free(paragraph.tabs);
    return paragraph.first_indent;
}

bool edit_check_owner(EditHandle field)
{
    EditAccess f(field);
    if (!f)
        return false;
    // A missing owner, or one that is no longer a window, is replaced with the presentation
    // window; false only when that is null too.
    if (!f->owner || !plat::is_window(f->owner))
        f->owner = exec_presentation_window();
    return bool(f->owner);
}
