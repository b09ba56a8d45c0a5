// Plain text between an edit field and the clipboard: CF_TEXT only, CR LF line ends there and
// CR in the field.
#include "platform/kernel/memory.h"
#include "platform/window/clipboard.h"
#include "platform/window/cursor.h"
#include "platform/window/input.h"
#include "runtime/base/str.h"
#include "runtime/base/str_edit.h"
#include "runtime/ui/edit/edit_access.h"
#include "runtime/ui/edit/edit_edit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A pasted text longer than this is cut to one byte less.
constexpr size_t kPasteLimit = 32767;

// Opens the clipboard for the field's window and closes it at the end of the scope.
class ClipboardScope {
public:
    explicit ClipboardScope(plat::WindowHandle window)
        : open_(plat::open_clipboard(window))
    {
    }
    ~ClipboardScope()
    {
        if (open_)
            plat::close_clipboard();
    }
    ClipboardScope(const ClipboardScope&) = delete;
    ClipboardScope& operator=(const ClipboardScope&) = delete;
    explicit operator bool() const { return open_; }

private:
    bool open_;
};

plat::WindowHandle owner_of(EditHandle field)
{
    EditAccess f(field);
    return f ? f->owner : plat::WindowHandle {};
}

// The clipboard's text, read no further than its block; false without text.
bool clipboard_text(std::vector<char>& out)
{
    plat::GlobalHandle block = plat::get_clipboard_data(plat::CF_TEXT);
    if (!block)
        return false;
    const char* bytes = static_cast<const char*>(plat::global_lock(block));
    if (!bytes)
        return false;
    size_t size = plat::global_size(block);
    size_t length = strnlen(bytes, size);
    out.assign(bytes, bytes + length);
    plat::global_unlock(block);
    return true;
}

} // namespace

bool edit_copy(EditHandle field)
{
    int32_t start = 0, end = 0;
    edit_get_selection(field, &start, &end);
    if (start == end)
        return false;
    ClipboardScope clipboard(owner_of(field));
    if (!clipboard)
        return false;
    std::vector<char> text(size_t(end - start) + 1);
    int32_t n = edit_copy_text_range(field, start, end, text.data(), text.size());
    size_t size = size_t(n) + size_t(str_count_lines(text.data())) + 1;
    plat::GlobalHandle block = plat::global_alloc(plat::GMEM_MOVEABLE | plat::GMEM_ZEROINIT, size);
    if (!block)
        return false;
    char* out = static_cast<char*>(plat::global_lock(block));
    std::memcpy(out, text.data(), size_t(n) + 1);
    str_cr_to_crlf(out, int(size));
    plat::global_unlock(block);
    plat::empty_clipboard();
    if (!plat::set_clipboard_data(plat::CF_TEXT, block)) {
        plat::global_free(block);
        return false;
    }
    return true;
}

bool edit_paste(EditHandle field)
{
    if (!field)
        return false;
    ClipboardScope clipboard(owner_of(field));
    if (!clipboard)
        return false;
    // The text is taken before the selection goes, so that a clipboard without text loses
    // nothing.
    std::vector<char> text;
    if (!clipboard_text(text))
        return false;
    plat::CursorHandle previous = plat::set_cursor(plat::load_cursor({}, plat::IDC_WAIT));
    text.push_back('\0');
    if (text.size() - 1 > kPasteLimit) {
        text.resize(size_t(str_fit_length(text.data(), int(kPasteLimit - 1))));
        text.push_back('\0');
    }
    int32_t length = str_crlf_to_cr(text.data(), StrLoneLf::keep);
    int32_t start = 0, end = 0;
    edit_get_selection(field, &start, &end);
    int32_t room = kEditMaxLength - (edit_text_length(field) - (end - start));
    int32_t n = edit_fit_bytes(text.data(), length, room);
    edit_replace_selection(field, text.data(), n);
    plat::set_cursor(previous);
    return true;
}

bool edit_clipboard_text(EditHandle field, std::string& out)
{
    ClipboardScope clipboard(owner_of(field));
    std::vector<char> text;
    if (!clipboard || !clipboard_text(text))
        return false;
    text.push_back('\0');
    int32_t length = str_crlf_to_cr(text.data(), StrLoneLf::keep);
    out.assign(text.data(), size_t(std::max(0, length)));
    return true;
}
