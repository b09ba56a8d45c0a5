// The typing line. Each control keeps its lines, finished typed codes and statistics; the line
// being typed lives in this module's one input state, as only one control is typed into at a
// time. Typed code j always stands under model code j: a double-byte character typed over a
// single-byte model character is followed by a marker that takes the second model column.
#include "typing/controls/multi_input.h"

#include "platform/controls/controls.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/surface.h"
#include "platform/ime/ime.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/log.h"
#include "platform/window/caret.h"
#include "platform/window/cursor.h"
#include "platform/window/defproc.h"
#include "platform/window/focus.h"
#include "platform/window/keyboard.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "platform/window/wndclass.h"
#include "typing/controls/kbd_controls.h"
#include "typing/data/johab.h"
#include "typing/draw/text_draw.h"
#include "typing/input/automaton.h"
#include "typing/input/tutor_ime.h"
#include "typing/practice/line_judge.h"
#include "typing/practice/tutor_settings.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Carries one byte of a finished character and is handled exactly like WM_CHAR.
constexpr uint32_t kMsgFinalChar = 2025;
// A composition string is read with at most this many bytes; a result string may use the full
// 64-byte buffer.
constexpr size_t kCompositionMax = 20;
// finish_line stores at most 119 codes in a row, so a terminating 0 always remains.
constexpr size_t kStoreCodes = 120;
constexpr uint32_t kModelGrey = plat::rgb(192, 192, 192);
constexpr uint32_t kWrongRed = plat::rgb(255, 0, 0);
constexpr uint32_t kInkBlack = plat::rgb(0, 0, 0);
constexpr int32_t kCaretWidth = 3;

namespace {

// A control's state: multi_input_create allocates it, on_create puts its pointer in window slot 0,
// and on_destroy frees it.
struct MultiInput {
    uint16_t flags = 0;
    int32_t line_count = 1;
    int32_t line_spacing = 0;
    int32_t left_margin = 0;
    // Raw model bytes, 0-terminated, at most 119 of them, in CP949 or Johab as the flags say.
    std::array<std::array<char, kMultiInputLineBytes>, kMultiInputMaxLines> models {};
    // Finished lines converted back to the model's encoding, without second-column markers.
    std::array<std::array<char, kMultiInputLineBytes>, kMultiInputMaxLines> typed_lines {};
    std::array<std::array<uint16_t, kStoreCodes>, kMultiInputMaxLines> store {}; // 0-ended
    PracticeStats stats;
    // Created in on_create and associated with the window; destroyed in on_destroy.
    plat::ImcHandle context;
    bool started = false; // a key came since the start: word 5 holds the start tick
    int32_t finished = 0; // lines finished since the start, kept in the store
    bool done = true; // every line is finished (or none was started)
};

// The line being typed.
struct LineInput {
    // The only control whose keys are typed; keys sent to any other control are dropped, except
    // Esc.
    plat::WindowHandle owner;
    std::vector<uint16_t> model; // Johab
    std::vector<uint16_t> typed;
    std::vector<KeyTimes> times; // one per typed code
    int32_t line = 0;
    uint8_t lead = 0; // a lead byte waiting for its trail byte
    bool interim = false; // the last typed code is a composition still in progress
    KeyTiming timing;
};

} // namespace

// Shared by every MultiInput: start_over hands it to its window, and on_destroy empties it when
// the owner goes.
static LineInput s_input;

static MultiInput* instance(plat::WindowHandle window)
{
    // The buffer has room for one more character than the class name, so a longer name cannot be
    // cut down to an exact match.
    char name[sizeof kMultiInputClass + 1] = {};
    if (!plat::is_window(window) || plat::get_class_name(window, name, sizeof name) == 0
        || std::strcmp(name, kMultiInputClass) != 0)
        return nullptr;
    return reinterpret_cast<MultiInput*>(plat::get_window_long_ptr(window, 0));
}

// text_extent packs the width in the low word and the height in the high word; one "A" is one
// single-byte column.
static int32_t half_width() { return int32_t(text_extent({}, "A") & 0xFFFF); }
static int32_t cell_height() { return int32_t(text_extent({}, "A") >> 16); }

static void notify(plat::WindowHandle window, uint32_t code)
{
    plat::send_message(plat::get_parent(window), plat::WM_COMMAND, kMultiInputId,
        plat::LParam(code << 16 | (window.id & 0xFFFF)));
}

// The model of a line as Johab codes.
static std::vector<uint16_t> model_codes(const MultiInput& mi, int line)
{
    const auto& text = mi.models[size_t(line)];
    std::vector<uint16_t> codes
        = dbcs_to_codes(std::string_view(text.data(), strnlen(text.data(), text.size())));
    // CP949 models are converted to Johab code by code, so model and typed codes are always
    // compared in Johab.
    if (!(mi.flags & kMultiInputJohabModel)) {
        for (uint16_t& code : codes)
            code = code >= 0x80 ? wansung_char_to_johab(code) : code;
    }
    if (codes.size() > kMultiInputMaxCodes)
        codes.resize(kMultiInputMaxCodes);
    return codes;
}

static std::vector<uint16_t> stored_codes(const MultiInput& mi, int line)
{
    const auto& codes = mi.store[size_t(line)];
    // Reads up to the first 0; a row that was never finished is all zeros and gives an empty line.
    return std::vector<uint16_t>(codes.begin(), std::find(codes.begin(), codes.end(), 0));
}

static int32_t line_top(const MultiInput& mi, int line)
{
    return mi.line_spacing + line * (mi.line_spacing + 2 * cell_height());
}

// x of model code i: each byte is half a cell wide.
static int32_t column_x(const MultiInput& mi, const std::vector<uint16_t>& model, size_t i)
{
    int32_t columns = 0;
    for (size_t k = 0; k < i && k < model.size(); k++)
        columns += code_width(model[k]);
    return mi.left_margin + columns * half_width();
}

static void place_caret(const MultiInput& mi)
{
    // The caret goes to the column of the next typed code, on the typed row one cell below the
    // model row.
    plat::set_caret_pos(column_x(mi, s_input.model, s_input.typed.size()),
        line_top(mi, s_input.line) + cell_height());
}

static void log_models(const MultiInput& mi)
{
    for (int line = 0; line < mi.line_count; line++) {
        const auto& model = mi.models[size_t(line)];
        std::string text(model.data(), strnlen(model.data(), model.size()));
        // A lesson's lone final has no CP949 form of its own: its jamo stands for it.
        bool johab = (mi.flags & kMultiInputJohabModel) != 0;
        std::string quoted
            = johab ? plat::log_quote_utf8(johab_to_utf8(text)) : plat::log_quote(text);
        plat::log_event("line model " + std::to_string(line) + " " + quoted);
    }
}

// Key timing restarts here, so the first key's interval is measured from when the line is loaded.
static void load_line(const MultiInput& mi, int line)
{
    s_input.model = model_codes(mi, line);
    s_input.typed.clear();
    s_input.times.clear();
    s_input.line = line;
    s_input.lead = 0;
    s_input.interim = false;
    key_timing_restart(s_input.timing, plat::get_tick_count());
}

// Clears every finished line and the statistics and takes the shared line for this window; a
// control that held it before now gets only Esc.
static void start_over(plat::WindowHandle window, MultiInput& mi)
{
    for (auto& line : mi.typed_lines)
        line.fill(0);
    for (auto& line : mi.store)
        line.fill(0);
    mi.stats = PracticeStats {};
    mi.started = false;
    mi.finished = 0;
    mi.done = false;
    s_input.owner = window;
    log_models(mi);
    // Must run before place_caret, which reads the freshly loaded model and position.
    load_line(mi, 0);
    place_caret(mi);
    notify(window, kNotifyMultiInputPosition);
    plat::invalidate_rect(window, nullptr, true);
}

// ---- keys ------------------------------------------------------------------------------

static uint32_t with_interim(uint32_t result) { return result | (s_input.interim ? 1u << 16 : 0); }

static uint32_t backspace()
{
    if (s_input.typed.empty())
        return kKeyNothing;
    // A marker is removed together with the character before it, so a double-byte code typed over
    // a single-byte model character goes in one backspace.
    bool marker = s_input.typed.back() == kTypedSecondColumn;
    s_input.typed.pop_back();
    if (marker && !s_input.typed.empty())
        s_input.typed.pop_back(); // the marker goes with its character
    // Times are cut back to match the typed codes; any composition in progress is dropped.
    s_input.times.resize(s_input.typed.size());
    s_input.interim = false;
    key_timing_restart(s_input.timing, plat::get_tick_count());
    return kKeyBackspace;
}

// A character typed at the position (a composition replaces its previous step), or a blank
// that ends the line.
static uint32_t type_code(uint16_t code, bool interim)
{
    bool blank = code == ' ';
    // An interim code is replaced by its next step, so it takes the last slot rather than a new
    // one.
    size_t at = s_input.interim ? s_input.typed.size() - 1 : s_input.typed.size();
    // A blank at the line's end finishes the line only when no composition is pending; with 5
    // model codes and 5 typed, a blank gives kKeyLineDone and any other code gives nothing.
    if (blank && !s_input.interim && at >= s_input.model.size())
        return kKeyLineDone;
    if (at >= s_input.model.size())
        return kKeyNothing; // the position never passes the line's end
    // Drops the interim code that is being replaced, along with its times entry.
    s_input.typed.resize(at);
    s_input.times.resize(at);
    uint32_t now = plat::get_tick_count();
    KeyTimes times;
    // Interim steps feed the timing but get an empty times entry; only a final code gets measured
    // times.
    if (interim)
        key_timing_interim(s_input.timing, now, code);
    else
        times = key_timing_final(s_input.timing, now, code);
    s_input.typed.push_back(code);
    s_input.times.push_back(times);
    s_input.interim = interim;
    bool over_single = at < s_input.model.size() && s_input.model[at] < 0x80;
    // With model "ab", a final 가 typed at 0 gives [가, marker], so the next code lands under column
    // 2; over the last model column no marker is added.
    if (!interim && code >= 0x100 && over_single && at + 1 < s_input.model.size()) {
        s_input.typed.push_back(kTypedSecondColumn);
        s_input.times.push_back(KeyTimes {});
    }
    return kKeyTyped;
}

// What a code does: nothing, a backspace, a blank, Esc, or a character typed.
static uint32_t key_code(uint16_t code, bool interim)
{
    switch (code) {
    case 0: return kKeyNothing;
    case 8: return backspace();
    // Tab and Enter act as a blank: before the line's end they type a space, and at the end they
    // finish the line.
    case 9:
    case 13: return type_code(' ', false);
    case 27: return kKeyEscape;
    default: return type_code(code, interim);
    }
}

// WM_CHAR and its kin deliver bytes; a lead byte waits for its trail byte.
static uint32_t key_byte(uint8_t byte, bool interim)
{
    // A pending lead byte and this trail byte form a CP949 pair, which is converted to Johab.
    if (s_input.lead) {
        uint16_t code = wansung_char_to_johab(uint16_t(s_input.lead << 8 | byte));
        s_input.lead = 0;
        return key_code(code, interim);
    }
    // A byte with the high bit set is held as a lead byte and types nothing yet.
    if (byte & 0x80) {
        s_input.lead = byte;
        return kKeyNothing;
    }
    return key_code(byte, interim);
}

static uint16_t first_code(const std::string& text, size_t& used)
{
    uint8_t first = uint8_t(text[0]);
    if ((first & 0x80) && text.size() >= 2) {
        used = 2;
        return wansung_char_to_johab(uint16_t(first << 8 | uint8_t(text[1])));
    }
    used = 1;
    // A lone lead byte at the end of the text gives 0, which key_code treats as nothing.
    return first & 0x80 ? 0 : first;
}

// The input method's composition (an interim character) or result (final).
static uint32_t key_composition(
    plat::WindowHandle window, MultiInput& mi, plat::LParam lparam, bool& unhandled)
{
    bool result = (lparam & plat::GCS_RESULTSTR) != 0;
    char buffer[64] = {};
    size_t limit = result ? sizeof buffer : kCompositionMax;
    int32_t got = plat::imm_get_composition_string(
        mi.context, result ? plat::GCS_RESULTSTR : plat::GCS_COMPSTR, buffer, uint32_t(limit));
    // A negative count from the input method is read as an empty string.
    std::string text(buffer, size_t(std::max(got, 0)));
    bool jamo_mode = (mi.flags & kMultiInputJamoByJamo) != 0;
    // An empty composition means the interim character was withdrawn. In jamo mode no interim code
    // stays on the line, so no backspace is needed there.
    if (text.empty()) {
        if (!result && !jamo_mode)
            plat::post_message(window, plat::WM_CHAR, 8, 0); // the interim character was withdrawn
        // The message is left to the default procedure.
        unhandled = true;
        return kKeyNothing;
    }
    size_t used = 0;
    uint16_t code = first_code(text, used);
    if (result) {
        // What follows the first character (a key that finished the syllable) comes as keys.
        for (size_t i = used; i < text.size(); i++)
            plat::post_message(window, plat::WM_CHAR, uint8_t(text[i]), 0);
    }
    bool interim = !result;
    // Each composing step is typed as final and the composition is cancelled, so the next key
    // starts a new jamo instead of building a syllable.
    if (jamo_mode && interim) {
        // A final's key (390) types the final, which the lessons' models hold as such.
        uint16_t as_final = automaton_as_final(code);
        if (as_final && plat::ime_composition_role(mi.context) == plat::JamoRole::final)
            code = as_final;
        ime_cancel_composition(window);
        interim = false; // each key's jamo stays as it is
    }
    return key_code(code, interim);
}

static void sync_hangul_flag(plat::WindowHandle window, MultiInput& mi)
{
    // Keeps the Hangul flag equal to the input method's actual mode.
    mi.flags = uint16_t(
        ime_hangul_mode_get(window) ? mi.flags | kMultiInputHangul : mi.flags & ~kMultiInputHangul);
}

// Key handling for WM_CHAR, the interim and final characters and WM_IME_COMPOSITION: the
// result in the low word, the interim flag in the high word. unhandled asks for the default
// processing.
static uint32_t multi_input_key(plat::WindowHandle window, MultiInput& mi, uint32_t message,
    plat::WParam wparam, plat::LParam lparam, bool& unhandled)
{
    unhandled = false;
    // Keys to a control that does not own the shared line, or whose lines are all finished, type
    // nothing; an Esc by WM_CHAR is still reported.
    if (s_input.owner != window || mi.done)
        return message == plat::WM_CHAR && (wparam & 0xFF) == 27 ? kKeyEscape : kKeyNothing;
    uint32_t result = kKeyNothing;
    switch (message) {
    case plat::WM_IME_COMPOSITION: result = key_composition(window, mi, lparam, unhandled); break;
    case plat::WM_CHAR:
    case kMsgFinalChar: result = key_byte(uint8_t(wparam), false); break;
    case kMsgInterimChar: result = key_byte(uint8_t(wparam), true); break;
    default: break;
    }
    // Puts the interim flag in the high word.
    return with_interim(result);
}

// ---- after a key --------------------------------------------------------------------------

static void invalidate_line(plat::WindowHandle window, const MultiInput& mi, int line)
{
    plat::Rect client;
    plat::get_client_rect(window, client);
    // Covers both rows of the line pair.
    plat::Rect pair { client.left, line_top(mi, line), client.right,
        line_top(mi, line) + 2 * cell_height() };
    plat::invalidate_rect(window, &pair, true);
}

static void log_judged(const MultiInput& mi)
{
    const PracticeStats& st = mi.stats;
    int32_t strokes = st.at(kStatsStrokes);
    // By now this holds the elapsed time; finish_line has already turned the start tick into it.
    int32_t ms = st.at(kStatsMilliseconds);
    plat::log_event("line judged lines=" + std::to_string(mi.line_count) + " typed="
        + std::to_string(st.at(kStatsTyped)) + " correct=" + std::to_string(st.at(kStatsCorrect))
        + " strokes=" + std::to_string(strokes) + " ms=" + std::to_string(ms)
        + " speed=" + std::to_string(speed_per_minute(strokes, ms)) + " accuracy="
        + std::to_string(accuracy_percent(st.at(kStatsTyped), st.at(kStatsCorrect))));
}

static void finish_line(plat::WindowHandle window, MultiInput& mi)
{
    int line = s_input.line;
    // At most 119 codes are kept, leaving the row's 0 end in place.
    size_t kept = std::min(s_input.typed.size(), kStoreCodes - 1);
    std::copy_n(s_input.typed.begin(), kept, mi.store[size_t(line)].begin());
    std::vector<uint16_t> characters; // the markers only hold columns
    // Markers are left out before the codes are converted to bytes.
    std::copy_if(s_input.typed.begin(), s_input.typed.begin() + std::ptrdiff_t(kept),
        std::back_inserter(characters), [](uint16_t code) { return code != kTypedSecondColumn; });
    std::string text = codes_to_dbcs(characters);
    // For CP949 models the text is converted back to CP949.
    if (!(mi.flags & kMultiInputJohabModel))
        text = johab_to_wansung(text);
    // The text is cut to 119 bytes at a character boundary, so with its 0 it fits the 120-byte
    // row.
    text = dbcs_cut(text, kMultiInputLineBytes - 1);
    std::memcpy(mi.typed_lines[size_t(line)].data(), text.c_str(), text.size() + 1);
    // Lines below finished are painted from the store, not from the shared line.
    mi.finished = line + 1;
    // Each line is judged as it is finished, and the results accumulate in the control's
    // statistics.
    line_judge(s_input.typed, s_input.model, s_input.times, mi.stats);
    invalidate_line(window, mi, line);
    if (line + 1 < mi.line_count) {
        load_line(mi, line + 1);
        place_caret(mi);
        notify(window, kNotifyMultiInputPosition);
        return;
    }
    mi.done = true;
    // Replaces the start tick with the elapsed time; unsigned subtraction survives a tick wrap, as
    // start 4294967000 and now 200 give 496.
    mi.stats.at(kStatsMilliseconds)
        = int32_t(plat::get_tick_count() - uint32_t(mi.stats.at(kStatsMilliseconds)));
    ime_drop_pending_keys(window);
    log_judged(mi);
    notify(window, kNotifyMultiInputDone);
}

static void after_key(plat::WindowHandle window, MultiInput& mi, uint32_t result)
{
    uint32_t code = result & 0xFFFF;
    // Timing starts at the first key that changes the line; Esc and ignored keys do not start it.
    if ((code == kKeyTyped || code == kKeyBackspace || code == kKeyLineDone) && !mi.started) {
        mi.started = true;
        mi.stats.at(kStatsMilliseconds) = int32_t(plat::get_tick_count());
    }
    switch (code) {
    case kKeyTyped:
    case kKeyBackspace:
        invalidate_line(window, mi, s_input.line);
        place_caret(mi);
        notify(window, kNotifyMultiInputPosition);
        break;
    case kKeyLineDone: finish_line(window, mi); break;
    case kKeyEscape: notify(window, kNotifyMultiInputEscape); break;
    default: break;
    }
}

// ---- painting -----------------------------------------------------------------------------

static std::string code_text(uint16_t code)
{
    // A double-byte code becomes two bytes, high byte first; a single-byte code becomes one.
    std::string text;
    if (code >= 0x100)
        text += char(code >> 8);
    text += char(code & 0xFF);
    return text;
}

// Whether the syllable being composed at position i can still become the model's character
// there (on 2-beolsik its final may yet move on to the next one).
static bool composing_may_match(const std::vector<uint16_t>& model, size_t i, uint16_t composing)
{
    // Holds the model's characters at i and i + 1 as Unicode. With model 가다, composing 갇 is not
    // wrong yet, because the ㄷ may still move on to start 다.
    std::u16string wanted;
    for (size_t k = i; k < model.size() && k < i + 2; k++)
        wanted += char16_t(model[k] < 0x80 ? model[k] : johab_to_unicode(model[k]));
    uint32_t typed = johab_to_unicode(composing);
    // A code with no Unicode form never counts as a possible match.
    return typed && plat::hangul_may_become(plat::ime_hangul_layout(), char16_t(typed), wanted);
}

static void paint_line(plat::DcHandle dc, plat::WindowHandle window, const MultiInput& mi, int line)
{
    std::vector<uint16_t> model = model_codes(mi, line);
    std::vector<uint16_t> typed;
    bool live = false;
    // Finished lines come from the store, and the line being typed comes from the shared state
    // only in its owner; other lines show only their models.
    if (line < mi.finished)
        typed = stored_codes(mi, line);
    else if (s_input.owner == window && line == s_input.line && !mi.done) {
        typed = s_input.typed;
        live = true;
    }
    int32_t y = line_top(mi, line);
    for (size_t i = 0; i < model.size(); i++) {
        int32_t x = column_x(mi, model, i);
        bool wrong = i < typed.size() && typed[i] != model[i];
        if (wrong && live && s_input.interim && i + 1 == typed.size())
            wrong = !composing_may_match(model, i, typed[i]); // not finished: not wrong yet
        // A mistyped blank shows as an underscore, so the red is visible.
        uint16_t shown = wrong && model[i] == ' ' ? uint16_t('_') : model[i];
        plat::set_text_color(dc, wrong ? kWrongRed : kInkBlack);
        text_draw(dc, x, y, 0, nullptr, code_text(shown));
        // Marker columns draw nothing on the typed row; the typed row is always black, and only
        // the model row turns red.
        if (i < typed.size() && typed[i] != kTypedSecondColumn) {
            plat::set_text_color(dc, kInkBlack);
            text_draw(dc, x, y + cell_height(), 0, nullptr, code_text(typed[i]));
        }
    }
}

static void paint(plat::WindowHandle window, const MultiInput& mi)
{
    plat::PaintStruct ps;
    plat::DcHandle dc = plat::begin_paint(window, ps);
    plat::Rect client;
    plat::get_client_rect(window, client);
    plat::GdiObject grey = plat::create_solid_brush(kModelGrey);
    plat::fill_rect(dc, client, grey);
    plat::delete_object(grey);
    for (int line = 0; line < mi.line_count; line++)
        paint_line(dc, window, mi, line);
    plat::end_paint(window, ps);
}

// ---- the window ---------------------------------------------------------------------------

static plat::LResult on_create(plat::WindowHandle window, plat::LParam lparam)
{
    // create_params carries the block from multi_input_create; without it, -1 fails the creation.
    auto* create = reinterpret_cast<const plat::CreateStruct*>(lparam);
    auto* mi = static_cast<MultiInput*>(create ? create->create_params : nullptr);
    if (!mi)
        return -1;
    plat::set_window_long_ptr(window, 0, reinterpret_cast<intptr_t>(mi));
    plat::post_message(window, plat::WM_GETDLGCODE, 0, 0); // takes the focus once it is shown
    mi->context = plat::imm_create_context();
    plat::imm_associate_context(window, mi->context);
    // Applies the Hangul flag to the input method from the start.
    ime_hangul_mode_set(window, (mi->flags & kMultiInputHangul) != 0);
    return 0;
}

static void on_destroy(plat::WindowHandle window, MultiInput* mi)
{
    ime_hangul_mode_set(window, false);
    // The input context is detached before it is destroyed.
    plat::imm_associate_context(window, {});
    plat::imm_destroy_context(mi->context);
    if (s_input.owner == window)
        s_input = LineInput {};
    // The slot is cleared before the delete, so any later message goes to the default procedure.
    plat::set_window_long_ptr(window, 0, 0);
    delete mi;
}

static plat::LResult on_message(plat::WindowHandle window, MultiInput& mi, uint32_t message,
    plat::WParam wparam, plat::LParam lparam)
{
    switch (message) {
    case plat::WM_PAINT: paint(window, mi); return 0;
    // Wanting all keys keeps Tab, Enter and Esc from the dialog, so they arrive as WM_CHAR.
    case plat::WM_GETDLGCODE: plat::set_focus(window); return plat::DLGC_WANTALLKEYS;
    case plat::WM_IME_STARTCOMPOSITION: return 0; // no composition window: the line shows it
    case plat::WM_KEYDOWN:
        // The Hangul key toggles the input method's mode, so the flag is read back.
        if (wparam == plat::VK_HANGUL)
            sync_hangul_flag(window, mi);
        return 0;
    case plat::WM_IME_NOTIFY:
        if (wparam == plat::IMN_SETCONVERSIONMODE)
            sync_hangul_flag(window, mi);
        return plat::def_window_proc(window, message, wparam, lparam);
    case plat::WM_IME_COMPOSITION:
    case plat::WM_CHAR:
    case kMsgInterimChar:
    case kMsgFinalChar: {
        bool unhandled = false;
        uint32_t result = multi_input_key(window, mi, message, wparam, lparam, unhandled);
        after_key(window, mi, result);
        // Only key_composition can ask for default processing.
        return unhandled ? plat::def_window_proc(window, message, wparam, lparam) : 0;
    }
    case kMsgMultiInputStart: start_over(window, mi); return 0;
    case kMsgMultiInputHangul:
        // Sets the mode from bit 0x10 of wParam, then reads back the mode the input method
        // actually took.
        ime_hangul_mode_set(window, (wparam & kMultiInputHangul) != 0);
        sync_hangul_flag(window, mi);
        return 0;
    case kMsgMultiInputMargin:
        // The new margin shows at the repaint; the caret moves only at the next place_caret.
        mi.left_margin = int32_t(wparam);
        plat::invalidate_rect(window, nullptr, true);
        return 0;
    case plat::WM_SETFOCUS:
        // The caret exists only while the control has the focus: 3 pixels wide and one cell high.
        plat::create_caret(window, {}, kCaretWidth, cell_height());
        place_caret(mi);
        plat::show_caret(window);
        return 0;
    case plat::WM_KILLFOCUS: plat::destroy_caret(); return 0;
    case plat::WM_DESTROY: on_destroy(window, &mi); return 0;
    default: return plat::def_window_proc(window, message, wparam, lparam);
    }
}

static plat::LResult multi_input_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    // Handled before the slot is read, because on_create is what fills it.
    if (message == plat::WM_CREATE)
        return on_create(window, lparam);
    auto* mi = reinterpret_cast<MultiInput*>(plat::get_window_long_ptr(window, 0));
    // Messages that arrive before WM_CREATE, or after on_destroy has cleared the slot, get only
    // the default processing.
    if (!mi)
        return plat::def_window_proc(window, message, wparam, lparam);
    return on_message(window, *mi, message, wparam, lparam);
}

bool multi_input_register()
{
    plat::WindowClass c;
    // window_extra of 12 bytes holds the block pointer in slot 0.
    c.style = plat::CS_HREDRAW | plat::CS_VREDRAW | plat::CS_GLOBALCLASS;
    c.proc = multi_input_proc;
    c.window_extra = 12;
    c.cursor = plat::load_cursor({}, plat::IDC_ARROW);
    c.background = plat::get_stock_object(plat::LTGRAY_BRUSH);
    c.class_name = kMultiInputClass;
    plat::register_class(c);
    // Only the last kbd_controls registration decides the result; MultiInput's own registration
    // result is not checked.
    return kbd_controls_register(c);
}

plat::WindowHandle multi_input_create(plat::WindowHandle parent, uint16_t flags,
    int32_t line_spacing, int32_t left_margin, int32_t line_count, int32_t x, int32_t y,
    int32_t width, int32_t height)
{
    auto mi = std::make_unique<MultiInput>();
    mi->flags = flags;
    mi->line_spacing = line_spacing;
    mi->left_margin = left_margin;
    // A line count of 0 becomes 1, and 15 becomes 10.
    mi->line_count = std::clamp(line_count, 1, kMultiInputMaxLines);
    plat::WindowHandle window
        = plat::create_window_ex(0, kMultiInputClass, "", plat::WS_CHILD | plat::WS_VISIBLE, x, y,
            width, height, parent, kMultiInputId, {}, mi.get());
    if (window)
        mi.release(); // the window owns it now and frees it as it goes
    return window;
}

void multi_input_destroy(plat::WindowHandle window)
{
    // Only a window of this class is destroyed.
    if (instance(window))
        plat::destroy_window(window);
}

bool multi_input_set_model(plat::WindowHandle window, int line, std::string_view text)
{
    MultiInput* mi = instance(window);
    if (!mi || line < 0 || line >= kMultiInputMaxLines)
        return false;
    // The text is taken up to its first 0 and then cut to 119 bytes at a character boundary.
    std::string cut = dbcs_cut(text.substr(0, text.find('\0')), kMultiInputLineBytes - 1);
    auto& model = mi->models[size_t(line)];
    // Zeroing the row first leaves no tail from a longer previous model.
    model.fill(0);
    std::memcpy(model.data(), cut.data(), cut.size());
    return true;
}

bool multi_input_set_line_count(plat::WindowHandle window, int32_t line_count)
{
    MultiInput* mi = instance(window);
    if (!mi)
        return false;
    // paint loops over line_count, so the repaint shows the new count at once.
    mi->line_count = std::clamp(line_count, 1, kMultiInputMaxLines);
    plat::invalidate_rect(window, nullptr, true);
    return true;
}

bool multi_input_set_jamo_by_jamo(plat::WindowHandle window, bool on)
{
    MultiInput* mi = instance(window);
    if (!mi)
        return false;
    // key_composition reads the flag on each message, so the change applies from the next key.
    mi->flags
        = uint16_t(on ? mi->flags | kMultiInputJamoByJamo : mi->flags & ~kMultiInputJamoByJamo);
    return true;
}

PracticeStats* multi_input_stats(plat::WindowHandle window)
{
    MultiInput* mi = instance(window);
    return mi ? &mi->stats : nullptr;
}

MultiInputState multi_input_state(plat::WindowHandle window)
{
    MultiInputState state;
    MultiInput* mi = instance(window);
    if (!mi)
        return state;
    state.flags = mi->flags;
    // Only the owner of the shared line reports a position; any other control reports just its
    // flags.
    if (s_input.owner != window)
        return state;
    size_t position = s_input.typed.size();
    state.line = s_input.line;
    state.position = int32_t(position);
    state.interim = s_input.interim;
    if (position > 0) {
        // This may be a second-column marker: after 가 typed over model "ab" it is the marker, and
        // model_under_last is b.
        state.last_typed = s_input.typed.back();
        state.model_under_last
            = position - 1 < s_input.model.size() ? s_input.model[position - 1] : 0;
    }
    // Zero at the line's end.
    state.model_next = position < s_input.model.size() ? s_input.model[position] : 0;
    return state;
}
