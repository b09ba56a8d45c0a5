/*
 * Hosts one edit field over the test stage's presentation window and hands it that window's
 * messages. app_test_field_show builds the field through make_field, either by unpacking a stored
 * file or by creating it from the description's rectangle, mode and text. It then lays the field
 * out, draws it, makes it active and records it in s_field. app_test_field_message passes each
 * message to filter, which turns keys, characters and mouse input into edit calls and logs the
 * text, selection and scroll after a change. app_test_field_close packs the field to its stored
 * file, destroys it, resets s_field and empties the clipboard.
 */
#include "runtime/app/app_test_field.h"

#include "platform/gdi/dc.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/log.h"
#include "platform/window/clipboard.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/message_types.h"
#include "platform/window/window.h"
#include "runtime/display/fonts/font.h"
#include "runtime/display/fonts/font_names.h"
#include "runtime/display/fonts/text_style.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/display/screen/screen_window.h"
#include "runtime/ui/edit/edit_draw.h"
#include "runtime/ui/edit/edit_edit.h"
#include "runtime/ui/edit/edit_layout.h"
#include "runtime/ui/edit/edit_scroll.h"
#include "runtime/ui/edit_stored.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

// The text-style slot given to edit_create and edit_unpack and filled by ensure_styles.
constexpr int16_t kFieldSlot = 1;
constexpr int16_t kDefaultStyle = 2; // new fields' one run

// Holds at most one field: show returns while field is set, and close resets the whole struct, so
// an empty field means no field shows.
struct State {
    EditHandle field {};
    plat::WindowHandle window {};
    std::string stored;
    // Set while WM_PAINT is handed to screen_window_message, so any message reaching filter
    // meanwhile is declined rather than handled a second time.
    bool in_paint = false;
};
State s_field;

// "TEXT" with \r, \" and \\; the rest of the line after it must be empty.
bool read_quoted(const std::string& line, size_t at, std::string& out)
{
    if (at >= line.size() || line[at] != '"')
        return false;
    for (size_t i = at + 1; i < line.size(); i++) {
        char c = line[i];
        if (c == '"')
            return line.find_first_not_of(" \t", i + 1) == std::string::npos;
        if (c == '\\' && i + 1 < line.size()) {
            char next = line[++i];
            out += next == 'r' ? '\r' : next;
        } else {
            out += c;
        }
    }
    return false;
}

// The log's form of the text: UTF-8, CR as \r, '"' and '\' escaped.
std::string log_text(const std::string& bytes)
{
    // Converts from the active code page before escaping. UTF-8 continuation bytes are all 0x80 or
    // above, so escaping byte by byte never splits a character.
    std::string utf8 = plat::code_page_to_utf8(plat::get_active_code_page(), bytes);
    std::string out;
    for (char c : utf8) {
        if (c == '\r')
            out += "\\r";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

// Logs the whole shown text (0 to its length), both selection ends and the scroll position, in the
// form the header lists.
void log_state()
{
    EditHandle field = s_field.field;
    std::string text = edit_shown_text(field, 0, edit_text_length(field));
    int32_t start = 0, end = 0;
    edit_get_selection(field, &start, &end);
    plat::log_event("svrun32 test: field \"" + log_text(text) + "\" selection "
        + std::to_string(start) + " " + std::to_string(end) + " scroll "
        + std::to_string(edit_scroll_pos(field)));
}

// Everything the field shows, inside clip (null: all of it).
void draw_all(plat::DcHandle dc, const Rect* clip)
{
    // Draws the text first, then inverts the selection when the field is active, then the scroll
    // bar. The caret is updated last, over everything drawn before it.
    EditHandle field = s_field.field;
    edit_draw(field, dc, clip);
    if (edit_is_active(field)) {
        int32_t start = 0, end = 0;
        edit_get_selection(field, &start, &end);
        // The saved DC state bounds the clip intersection, so it ends with this block and does not
        // reach the scroll bar and caret drawing.
        int saved = plat::save_dc(dc);
        if (clip)
            plat::intersect_clip_rect(dc, clip->left, clip->top, clip->right, clip->bottom);
        edit_invert_range(field, dc, start, end);
        plat::restore_dc(dc, saved);
    }
    if (edit_has_scrollbar(field))
        edit_draw_scrollbar(field, dc);
    edit_update_caret(field, dc);
}

// A scrolled field asks for its visible part.
void redraw(EditHandle, void*, const Rect* rect)
{
    // The redraw callback that show installs: it ignores its handle and user arguments and draws
    // the asked rectangle through a DC of the field's window.
    plat::DcHandle dc = plat::get_dc(s_field.window);
    draw_all(dc, rect);
    plat::release_dc(s_field.window, dc);
}

// A negative key state is read as the key being down.
bool held(int vk) { return plat::get_key_state(vk) < 0; }

// A key of the field's key table or a clipboard command: whether it was one.
bool on_key(plat::DcHandle dc, uint32_t vk)
{
    EditHandle field = s_field.field;
    // C copies. X copies and then deletes the selection. V pastes. Only X and V change the text,
    // so only they redraw and scroll to the caret. All three return true, so each is logged
    // whether or not the clipboard call worked.
    if (held(plat::VK_CONTROL) && (vk == 'C' || vk == 'X' || vk == 'V')) {
        if (vk != 'V')
            (void)edit_copy(field);
        if (vk == 'X')
            edit_delete_selection(field);
        if (vk == 'V')
            (void)edit_paste(field);
        if (vk != 'C') {
            edit_show_change(field, dc);
            edit_scroll_to_caret(field);
        }
        return true;
    }
    // Backspace has its own code; any other key becomes kEditKeyVirtual with the key code. Only
    // the listed editing and movement keys go on. A letter key returns false here and reaches the
    // field as WM_CHAR.
    int32_t code = vk == plat::VK_BACK ? kEditKeyBackspace : int32_t(kEditKeyVirtual | vk);
    switch (code) {
    case kEditKeyBackspace:
    case kEditKeyDelete:
    case kEditKeyLeft:
    case kEditKeyRight:
    case kEditKeyUp:
    case kEditKeyDown:
    case kEditKeyHome:
    case kEditKeyEnd:
    case kEditKeyPageUp:
    case kEditKeyPageDown: break;
    default: return false;
    }
    // The modifier bits are added after the switch, so the switch compares bare codes.
    if (held(plat::VK_SHIFT))
        code |= kEditKeyShift;
    if (held(plat::VK_CONTROL))
        code |= kEditKeyCtrl;
    // Redraws only when edit_key_down reports a change, but returns true either way, so the state
    // is still logged.
    if (edit_key_down(field, dc, code))
        edit_show_change(field, dc);
    return true;
}

bool filter(plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam,
    plat::LResult& result)
{
    result = 0;
    // Declines messages for other windows, while no field shows, and during the stage's own paint.
    if (window != s_field.window || !s_field.field || s_field.in_paint)
        return false;
    EditHandle field = s_field.field;
    // The two 16-bit halves of lparam are sign-extended, so a point left of or above the client
    // area comes out negative. Only the mouse cases use them.
    int32_t x = int16_t(lparam & 0xFFFF), y = int16_t((lparam >> 16) & 0xFFFF);
    bool log = false;
    // One DC per message, released on both the handled and the declined path.
    plat::DcHandle dc = plat::get_dc(window);
    switch (message) {
    case plat::WM_PAINT: {
        // The stage first, then the field over it.
        s_field.in_paint = true;
        screen_window_message(window, message, wparam, lparam, result);
        s_field.in_paint = false;
        draw_all(dc, nullptr);
        break;
    }
    case plat::WM_KEYDOWN: log = on_key(dc, uint32_t(wparam)); break;
    case plat::WM_CHAR:
        // Characters typed with Ctrl held are skipped, so Ctrl+C, X and V do not also insert text.
        if (!held(plat::VK_CONTROL) && edit_type_char(field, dc, uint8_t(wparam))) {
            edit_show_change(field, dc);
            edit_scroll_to_caret(field);
            log = true;
        }
        break;
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONDBLCLK:
        // A click the scroll bar takes goes no further. Otherwise the click places the caret, or
        // extends the selection with Shift held, by word on a double click.
        if (!edit_scrollbar_mouse(field, dc, x, y))
            edit_mouse_down(field, dc, x, y, held(plat::VK_SHIFT) ? kEditExtend : kEditPlace,
                message == plat::WM_LBUTTONDBLCLK ? kEditByWord : kEditByCharacter);
        log = true;
        break;
    case plat::WM_MOUSEMOVE:
        if (wparam & plat::MK_LBUTTON)
            edit_mouse_drag(field, dc, x, y);
        break;
    // Taken without action, so the caller does not pass them on.
    case plat::WM_KEYUP:
    case plat::WM_LBUTTONUP: break;
    // Every other message is left to the caller, with the DC released first.
    default: plat::release_dc(window, dc); return false;
    }
    plat::release_dc(window, dc);
    if (log)
        log_state();
    return true;
}

// The slot's styles 1 and 2 when the piece has none: Arial 10, black.
void ensure_styles()
{
    // Returns at once when style kDefaultStyle of the slot is already in use. Otherwise it
    // registers an Arial face and font and writes two copies of the plain style through
    // text_styles_replace.
    const TextStyle* style = text_style_get(kDefaultStyle, kFieldSlot);
    if (style && (style->slot_flags & kStyleInUse))
        return;
    FontDesc desc;
    font_desc_clear(&desc);
    font_desc_set_face(&desc, "Arial");
    font_desc_set_size(&desc, 10);
    TextStyle plain;
    plain.mask = kStyleBitsMask | kStyleFont | kStyleSize | kStyleColor;
    plain.slot_flags = kStyleInUse;
    int name = font_name_add(1, "Arial");
    plain.font_name = uint16_t(name);
    plain.font = uint16_t(font_add(name, &desc));
    plain.size = 10;
    text_styles_replace(kFieldSlot, { plain, plain }, 0, 1);
}

EditHandle make_field(const TestStageField& desc, plat::WindowHandle window)
{
    // With a from path the whole file is unpacked, and the description's rectangle, mode and text
    // are not used.
    if (!desc.from.empty()) {
        std::ifstream file(desc.from, std::ios::binary);
        std::vector<uint8_t> bytes(
            (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return edit_unpack(bytes.data(), bytes.size(), kFieldSlot, window);
    }
    Rect layout = desc.rect;
    // An unlimited layout bottom lets the text grow past the display rectangle, which stays
    // desc.rect.
    layout.bottom = kEditUnlimitedBottom;
    EditHandle field = edit_create(layout, desc.rect, kFieldSlot, window);
    if (!field)
        return {};
    // The description's mode, with 0xFFFFFF as the back colour and single spacing.
    edit_set_appearance(field, uint16_t(desc.mode), 0xFFFFFF, kEditSingleSpacing);
    edit_insert_text(field, desc.text.data(), int32_t(desc.text.size()));
    // Collapses the selection to 0 after the insert, so the caret starts before the first
    // character.
    edit_set_selection(field, {}, 0, 0);
    // Parsing only accepts visible from 1 to kCoordinate, so 0 means no scroll bar.
    if (desc.visible > 0) {
        edit_set_has_scrollbar(field, true);
        (void)edit_make_scrollbar(field, desc.visible, nullptr);
    }
    return field;
}

} // namespace

// Reads one blank-delimited word in base 10. No digits, trailing characters as in "12x", or a
// value outside [low, high] gives false, for example "-5" with low 0. strtoll clamps huge values,
// so the range check still rejects them.
bool app_test_read_int(std::istream& in, int64_t low, int64_t high, int32_t& out)
{
    std::string word;
    if (!(in >> word))
        return false;
    char* end = nullptr;
    long long value = std::strtoll(word.c_str(), &end, 10);
    if (end == word.c_str() || *end != '\0' || value < low || value > high)
        return false;
    out = int32_t(value);
    return true;
}

bool app_test_field_parse(const std::string& rest, TestStageField& out)
{
    std::istringstream in(rest);
    // wanted is set before checking; parse_line drops the whole record when this returns false.
    out.wanted = true;
    if (!app_test_read_int(in, -kCoordinate, kCoordinate, out.rect.left)
        || !app_test_read_int(in, -kCoordinate, kCoordinate, out.rect.top)
        || !app_test_read_int(in, -kCoordinate, kCoordinate, out.rect.right)
        || !app_test_read_int(in, -kCoordinate, kCoordinate, out.rect.bottom))
        return false;
    // After the four coordinates, keywords may come in any order; a repeated keyword overwrites
    // the earlier value.
    while (true) {
        // The position before the word is kept, so the quoted text can be reread from the raw
        // line, spaces included.
        std::streampos at = in.tellg();
        std::string word;
        if (!(in >> word))
            return true;
        // A quoted word ends the line. For example, 10 10 200 40 visible 30 "Hi" gives the
        // rectangle, visible 30 and text Hi.
        if (word[0] == '"')
            return read_quoted(rest, size_t(rest.find('"', size_t(at))), out.text);
        if (word == "visible") {
            if (!app_test_read_int(in, 1, kCoordinate, out.visible))
                return false;
        } else if (word == "mode") {
            if (!app_test_read_int(in, 0, 0xFFFF, out.mode))
                return false;
        } else if (word == "from" || word == "stored") {
            // Each path is one blank-delimited word.
            if (!(in >> (word == "from" ? out.from : out.stored)))
                return false;
        } else {
            return false;
        }
    }
}

void app_test_field_show(const TestStageField& desc)
{
    plat::WindowHandle window = screen_window();
    // Returns without a presentation window or while a field already shows.
    if (!window || s_field.field)
        return;
    // Styles first, so the field's slot has one to use.
    ensure_styles();
    EditHandle field = make_field(desc, window);
    if (!field)
        return;
    // s_field is filled before layout and drawing, because the redraw callback and draw_all read
    // it.
    s_field.field = field;
    s_field.window = window;
    s_field.stored = desc.stored;
    edit_set_redraw_callback(field, redraw, nullptr);
    plat::DcHandle dc = plat::get_dc(window);
    // With a scroll bar the layout keeps the display height.
    edit_layout(
        field, dc, nullptr, edit_has_scrollbar(field) ? uint32_t(kEditLayoutKeepHeight) : 0u);
    draw_all(dc, nullptr);
    edit_set_active(field, dc, true);
    plat::release_dc(window, dc);

    Rect display;
    edit_get_display_rect(field, &display);
    int32_t height = display.bottom - display.top;
    // The scroll bar's visible height when there is one, else the display height.
    int32_t visible = edit_has_scrollbar(field) ? edit_visible_height(field) : height;
    plat::log_event("svrun32 test: field lines " + std::to_string(edit_line_count(field))
        + " height " + std::to_string(height) + " visible " + std::to_string(visible));
    log_state();
}

void app_test_field_close()
{
    EditHandle field = s_field.field;
    if (!field)
        return;
    // Deactivates with no DC before packing and destroying.
    edit_set_active(field, {}, false);
    if (!s_field.stored.empty()) {
        size_t length = 0;
        // Packs the whole text; when packing fails, nothing is written.
        if (MemHandle block = edit_pack(field, 0, edit_text_length(field), &length)) {
            std::ofstream(s_field.stored, std::ios::binary)
                .write(static_cast<const char*>(mem_lock(block)), std::streamsize(length));
            mem_unlock(block);
            mem_free(block);
        }
    }
    edit_destroy(field);
    // The reset lets filter decline again and lets a later show make a new field.
    s_field = State {};
    // What the field copied is held in blocks of this process's memory, which ends now.
    if (plat::open_clipboard({})) {
        (void)plat::empty_clipboard();
        plat::close_clipboard();
    }
}

bool app_test_field_message(plat::WindowHandle window, uint32_t message, plat::WParam wparam,
    plat::LParam lparam, plat::LResult& result)
{
    return filter(window, message, wparam, lparam, result);
}
