// The answer line. Composition from the input method shows as a last code that the next
// composition step replaces; the finished syllable then stays.
#include "typing/controls/game_edit.h"

#include "platform/controls/controls.h"
#include "platform/controls/ctl_edit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/ime/ime.h"
#include "platform/window/caret.h"
#include "platform/window/cursor.h"
#include "platform/window/defproc.h"
#include "platform/window/keyboard.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "platform/window/wndclass.h"
#include "typing/data/johab.h"
#include "typing/draw/text_draw.h"
#include "typing/practice/tutor_settings.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
// One per field, made in on_create and kept as a pointer in the window's extra bytes at offset 0,
// then freed on WM_DESTROY; every other message reaches it through instance.
struct GameEdit {
    std::vector<uint16_t> codes;
    bool interim = false; // the last code is a composition still going on
    uint8_t lead = 0; // a CP949 lead byte waiting for its trail
    // Kept by place_caret from the last view and read by paint, so the line only scrolls when the
    // caret would leave the field.
    size_t first = 0; // the first code shown: a long line scrolls
    plat::ImcHandle context;
};
} // namespace

// Null before WM_CREATE stores the pointer and after WM_DESTROY clears it; game_edit_proc then
// falls back to the default procedure.
static GameEdit* instance(plat::WindowHandle window)
{
    return reinterpret_cast<GameEdit*>(plat::get_window_long_ptr(window, 0));
}

// Posted, so the parent acts after this message returns; for code 1 and a handle id of 0x12345 the
// lParam is 0x10000 | 0x2345 = 0x12345.
static void notify(plat::WindowHandle window, uint32_t code)
{
    plat::post_message(plat::get_parent(window), plat::WM_COMMAND,
        plat::WParam(plat::get_dlg_ctrl_id(window)),
        plat::LParam(code << 16 | (window.id & 0xFFFF)));
}

static void command(plat::WindowHandle window, uint32_t id)
{
    plat::post_message(plat::get_parent(window), plat::WM_COMMAND, id, 0);
}

// The low word of the blank's extent is used as half a cell's width and the high word as the
// caret's height.
static uint32_t cell() { return text_extent({}, " "); }
static int32_t half_width() { return int32_t(cell() & 0xFFFF); }

constexpr int32_t kGameEditCaretWidth = 2;

// A code of two bytes is a whole cell wide, one of a single byte half a cell.
static int32_t code_width(uint16_t code) { return code > 0xFF ? 2 * half_width() : half_width(); }

GameEditView game_edit_view(
    int32_t width, std::span<const uint16_t> codes, size_t caret, size_t first)
{
    // An out-of-range caret or first is treated as the end of the line.
    caret = std::min(caret, codes.size());
    first = std::min(first, codes.size());
    // Pixels of the line before each code that matters; the text starts one half cell in.
    int32_t line_width = 0, caret_px = 0, scroll = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (i == caret)
            caret_px = line_width;
        if (i == first)
            scroll = line_width;
        line_width += code_width(codes[i]);
    }
    // The loop never reaches i == size, so positions at the very end are set here.
    if (caret == codes.size())
        caret_px = line_width;
    if (first == codes.size())
        scroll = line_width;
    const int32_t margin = half_width();
    scroll = plat::edit_scroll_to_caret(
        scroll, caret_px, 0, line_width, width - margin - kGameEditCaretWidth);
    // Whole characters only: the first one shown starts at the margin, never cut in half. The
    // next boundary at or right of the scroll is still at or left of the caret.
    GameEditView view;
    // With half_width 6 and codes {two-byte, 'a', two-byte}, widths are 12, 6 and 12; a scroll of
    // 10 skips the first code (at = 12, first = 1), and a caret at the end (30) gives caret_x = 6
    // + 30 - 12 = 24.
    int32_t at = 0;
    while (view.first < codes.size() && at < scroll)
        at += code_width(codes[view.first++]);
    view.caret_x = margin + caret_px - at;
    return view;
}

// The caret stands after the last code, which may be a syllable still being composed.
static void place_caret(plat::WindowHandle window, GameEdit& edit)
{
    plat::Rect client;
    plat::get_client_rect(window, client);
    // The caret always sits after the last code; passing the old first lets the view move only as
    // far as needed.
    GameEditView view = game_edit_view(client.width(), edit.codes, edit.codes.size(), edit.first);
    edit.first = view.first;
    plat::set_caret_pos(view.caret_x, 0);
}

static void changed(plat::WindowHandle window, GameEdit& edit)
{
    plat::invalidate_rect(window, nullptr, true);
    place_caret(window, edit);
}

// Any interim code is dropped first, so each composition step overwrites the previous preview, and
// a code of 0 just removes it; codes past 128 are discarded, and each finished code that meets a
// full line notifies the answer again.
static void add_code(plat::WindowHandle window, GameEdit& edit, uint16_t code, bool interim)
{
    if (edit.interim && !edit.codes.empty())
        edit.codes.pop_back();
    edit.interim = false;
    if (code != 0 && edit.codes.size() < kGameEditMaxCodes) {
        edit.codes.push_back(code);
        edit.interim = interim;
    }
    changed(window, edit);
    if (!interim && edit.codes.size() >= kGameEditMaxCodes)
        notify(window, kNotifyGameEditAnswer);
}

// A byte with the high bit set waits as a lead byte and joins the next byte into one code; control
// bytes other than Enter, Esc and Backspace are ignored, and a blank is never stored but sends the
// answer.
static void on_byte(plat::WindowHandle window, GameEdit& edit, uint8_t ch)
{
    if (edit.lead) {
        // A pair the conversion maps to 0 is dropped by add_code.
        uint16_t code = wansung_char_to_johab(uint16_t(edit.lead << 8 | ch));
        edit.lead = 0;
        add_code(window, edit, code, false);
        return;
    }
    if (ch & 0x80) {
        edit.lead = ch;
        return;
    }
    switch (ch) {
    case '\r': command(window, 1); return;
    case 27: command(window, 2); return;
    case '\b':
        // Backspace removes the last code whether it is finished or still being composed.
        if (!edit.codes.empty())
            edit.codes.pop_back();
        edit.interim = false;
        changed(window, edit);
        return;
    case ' ': notify(window, kNotifyGameEditAnswer); return;
    default:
        if (ch >= 0x20)
            add_code(window, edit, ch, false);
        return;
    }
}

// Composition strings are CP949; each character becomes one Johab code.
static void on_composition(plat::WindowHandle window, GameEdit& edit, plat::LParam lparam)
{
    // At most 63 bytes are read, so the zeroed buffer stays terminated; a negative count counts as
    // empty.
    char buffer[64] = {};
    if (lparam & plat::GCS_RESULTSTR) {
        int32_t got = plat::imm_get_composition_string(
            edit.context, plat::GCS_RESULTSTR, buffer, sizeof buffer - 1);
        std::string text(buffer, size_t(got > 0 ? got : 0));
        for (size_t i = 0; i < text.size(); ++i) {
            uint8_t ch = uint8_t(text[i]);
            // A high byte with no byte after it goes to on_byte and waits there as a lead byte.
            if ((ch & 0x80) && i + 1 < text.size()) {
                add_code(window, edit,
                    wansung_char_to_johab(uint16_t(ch << 8 | uint8_t(text[i + 1]))), false);
                ++i;
            } else {
                // on_byte does not drop the preview on every path, so it goes here before a single
                // byte is handled.
                if (edit.interim && !edit.codes.empty())
                    edit.codes.pop_back();
                edit.interim = false;
                on_byte(window, edit, ch);
            }
        }
    } else if (lparam & plat::GCS_COMPSTR) {
        int32_t got = plat::imm_get_composition_string(
            edit.context, plat::GCS_COMPSTR, buffer, sizeof buffer - 1);
        // Only the first character of the composition is shown; fewer than two bytes yields 0,
        // which removes the preview.
        uint16_t code = got >= 2
            ? wansung_char_to_johab(uint16_t(uint8_t(buffer[0]) << 8 | uint8_t(buffer[1])))
            : 0;
        add_code(window, edit, code, code != 0);
    }
}

static void paint(plat::WindowHandle window, const GameEdit& edit)
{
    plat::PaintStruct ps;
    plat::DcHandle dc = plat::begin_paint(window, ps);
    plat::Rect client;
    plat::get_client_rect(window, client);
    plat::GdiObject white = plat::get_stock_object(plat::WHITE_BRUSH);
    plat::fill_rect(dc, client, white);
    // edit.first is clamped because the codes may have shrunk since it was last set.
    size_t first = std::min(edit.first, edit.codes.size());
    std::string text = codes_to_dbcs(std::span(edit.codes).subspan(first));
    if (!text.empty())
        text_draw(dc, half_width(), 0, kTextOpaque, nullptr, text);
    plat::end_paint(window, ps);
}

// A syllable being composed belongs to the text it was typed into: it is finished there, as
// shown, before that text goes, so that the input method cannot hand it to the new one.
static void finish_composition(GameEdit& edit)
{
    // Clearing interim first keeps the shown code as finished; the cancel then stops further
    // composition messages from replacing it.
    edit.interim = false;
    if (plat::imm_get_composition_string(edit.context, plat::GCS_COMPSTR, nullptr, 0) > 0)
        plat::imm_notify_ime(edit.context, plat::NI_COMPOSITIONSTR, plat::CPS_CANCEL, 0);
}

static void set_text(plat::WindowHandle window, GameEdit& edit, const char* text)
{
    finish_composition(edit);
    // A null text counts as empty, and the lead byte is cleared so half a pair cannot join the new
    // text.
    edit.codes = dbcs_to_codes(text ? text : "");
    if (edit.codes.size() > kGameEditMaxCodes)
        edit.codes.resize(kGameEditMaxCodes);
    edit.interim = false;
    edit.lead = 0;
    changed(window, edit);
}

static plat::LResult get_text(const GameEdit& edit, plat::WParam size, plat::LParam buffer)
{
    // size counts the terminator, so nothing is written when it is 0; otherwise up to size - 1
    // bytes plus the terminator are copied, and the length without it is returned.
    if (size == 0 || !buffer)
        return 0;
    std::string text = dbcs_cut(codes_to_dbcs(edit.codes), size - 1);
    std::memcpy(reinterpret_cast<char*>(buffer), text.c_str(), text.size() + 1);
    return plat::LResult(text.size());
}

static plat::LResult on_create(plat::WindowHandle window)
{
    auto edit = std::make_unique<GameEdit>();
    edit->context = plat::imm_create_context();
    plat::imm_associate_context(window, edit->context);
    // Native (Hangul) conversion is used only when the Language setting is 0; otherwise the
    // context opens in alphanumeric mode.
    bool hangul = settings_current().Language == 0;
    plat::imm_set_open_status(edit->context, true);
    plat::imm_set_conversion_status(
        edit->context, hangul ? uint32_t(plat::IME_CMODE_NATIVE) : 0u, 0);
    plat::set_window_long_ptr(window, 0, reinterpret_cast<intptr_t>(edit.release()));
    return 0;
}

static plat::LResult on_message(plat::WindowHandle window, GameEdit& edit, uint32_t message,
    plat::WParam wparam, plat::LParam lparam)
{
    switch (message) {
    case plat::WM_PAINT: paint(window, edit); return 0;
    // Enter, Esc and Tab are not taken by a dialog but reach this field as WM_CHAR.
    case plat::WM_GETDLGCODE: return plat::DLGC_WANTALLKEYS;
    // These are not passed to the default procedure; the field draws the composition itself as an
    // interim code.
    case plat::WM_IME_STARTCOMPOSITION:
    case plat::WM_IME_ENDCOMPOSITION: return 0;
    case plat::WM_IME_COMPOSITION: on_composition(window, edit, lparam); return 0;
    case plat::WM_CHAR: on_byte(window, edit, uint8_t(wparam)); return 0;
    case plat::WM_SETTEXT: set_text(window, edit, reinterpret_cast<const char*>(lparam)); return 1;
    case plat::WM_GETTEXT: return get_text(edit, wparam, lparam);
    // The length is in bytes of the two-byte text, not in codes.
    case plat::WM_GETTEXTLENGTH: return plat::LResult(codes_to_dbcs(edit.codes).size());
    case kMsgGameEditClear: set_text(window, edit, ""); return 0;
    case plat::WM_SIZE: changed(window, edit); return 0;
    case plat::WM_SETFOCUS:
        // The caret exists only while the field has the focus and is destroyed on WM_KILLFOCUS.
        plat::create_caret(window, {}, kGameEditCaretWidth, int32_t(cell() >> 16));
        place_caret(window, edit);
        plat::show_caret(window);
        return 0;
    case plat::WM_KILLFOCUS:
        plat::destroy_caret();
        notify(window, kNotifyGameEditLostFocus);
        return 0;
    case plat::WM_DESTROY:
        // The context is detached before it is destroyed, and the slot is cleared after the delete
        // so later messages find no instance.
        plat::imm_associate_context(window, {});
        plat::imm_destroy_context(edit.context);
        delete &edit;
        plat::set_window_long_ptr(window, 0, 0);
        return 0;
    default: return plat::def_window_proc(window, message, wparam, lparam);
    }
}

static plat::LResult game_edit_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    // WM_CREATE comes before any instance exists, so it is handled before the lookup.
    if (message == plat::WM_CREATE)
        return on_create(window);
    GameEdit* edit = instance(window);
    if (!edit)
        return plat::def_window_proc(window, message, wparam, lparam);
    return on_message(window, *edit, message, wparam, lparam);
}

bool game_edit_register()
{
    plat::WindowClass c;
    c.style = plat::CS_HREDRAW | plat::CS_VREDRAW;
    c.proc = game_edit_proc;
    // Room for the GameEdit pointer read by instance.
    c.window_extra = sizeof(void*);
    c.cursor = plat::load_cursor({}, plat::IDC_ARROW);
    c.background = plat::get_stock_object(plat::WHITE_BRUSH);
    c.class_name = kGameEditClass;
    return plat::register_class(c) != 0;
}
