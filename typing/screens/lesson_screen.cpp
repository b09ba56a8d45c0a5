// One lesson screen at a time: its state lives while its window does.
#include "typing/screens/lesson_screen.h"

#include "platform/gdi/gdi_object.h"
#include "platform/gdi/rop.h"
#include "platform/window/cursor.h"
#include "platform/window/defproc.h"
#include "platform/window/focus.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "platform/window/wndclass.h"
#include "typing/controls/bmp_menu.h"
#include "typing/controls/hot_area.h"
#include "typing/controls/multi_input.h"
#include "typing/data/johab.h"
#include "typing/dialogs/result_dialog.h"
#include "typing/draw/text_draw.h"
#include "typing/draw/tutor_draw.h"
#include "typing/practice/lessons.h"
#include "typing/practice/tutor_settings.h"
#include "typing/practice/user_file.h"
#include "typing/screens/screen_host.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Where the keyboard picture sits in the background; key rectangles are in window coordinates, so
// reading the lit keyboard picture subtracts this corner.
constexpr int32_t kKeyboardX = 40;
constexpr int32_t kKeyboardY = 218;
constexpr int32_t kLineX = 200, kLineY = 94, kLineWidth = 240, kLineHeight = 90;

// Owned by s_screen. lit records every rectangle of shown changed by the last light() so the next
// call can restore just those from background.
struct LessonScreen {
    plat::GdiObject background; // the screen with the user's face and the plain keyboard
    plat::GdiObject shown; // the background with the lit keys and finger
    plat::GdiObject lit_keyboard;
    plat::GdiObject fingers;
    plat::WindowHandle line;
    plat::WindowHandle selector;
    LessonRun run;
    PracticeStats practice;
    int32_t half_width = 8;
    int32_t drill_margin = 0;
    std::vector<plat::Rect> lit; // keys and finger now lit
};
// Empty outside the window's life; the window procedure checks it before each handler that uses
// it.
std::unique_ptr<LessonScreen> s_screen;

uint32_t user_u32(size_t offset)
{
    const UserRecord* user = user_current();
    // With no current user the header reads as 0, so the screen starts at lesson 0, position 0.
    return user ? user_header_u32(*user, offset) : 0;
}

// The place in the lessons, kept in the user file so the learner resumes there.
void remember_place()
{
    if (UserRecord* user = user_current()) {
        user_header_set_u32(*user, kHeaderLessonStage, uint32_t(s_screen->run.stage));
        user_header_set_u32(*user, kHeaderLesson, uint32_t(s_screen->run.lesson));
        user_header_set_u32(*user, kHeaderPosition, uint32_t(s_screen->run.pair_position));
    }
}

void commit_practice()
{
    // Emptying the stats after the commit keeps the same keystrokes from being counted twice,
    // since stage end, lesson choice and destruction all commit.
    practice_stats_commit(s_screen->practice);
    s_screen->practice = {};
}

void light(plat::WindowHandle window, uint16_t key)
{
    LessonScreen& s = *s_screen;
    // Undoes the last lighting by copying the plain background back over each rectangle lit
    // before.
    for (const plat::Rect& r : s.lit)
        bitmap_blit(s.shown, r.left, r.top, r.width(), r.height(), s.background, r.left, r.top,
            plat::SRCCOPY);
    s.lit.clear();
    Lighting lighting = key_lighting(s.run.layout, key);
    for (const plat::Rect& r : lighting.keys) {
        bitmap_blit(s.shown, r.left, r.top, r.width(), r.height(), s.lit_keyboard,
            r.left - kKeyboardX, r.top - kKeyboardY, plat::SRCCOPY);
        s.lit.push_back(r);
    }
    if (lighting.finger >= 0) {
        plat::Rect r = finger_rect(lighting.finger);
        // The finger icons lie 28 pixels apart in their strip: finger 3 is read from x 84.
        bitmap_blit(s.shown, r.left, r.top, r.width(), r.height(), s.fingers, 28 * lighting.finger,
            0, plat::SRCCOPY);
        s.lit.push_back(r);
    }
    // The whole window is repainted from shown, without erasing.
    plat::invalidate_rect(window, nullptr, false);
}

void next_line(plat::WindowHandle window)
{
    LessonScreen& s = *s_screen;
    // The line's width in half-width characters: with 8-pixel cells, 240 / 8 - 4 gives 26. A width
    // of 0 falls back to 8 pixels, and a result under 1 to 1.
    int32_t width = kLineWidth / (s.half_width > 0 ? s.half_width : 8) - 4;
    std::string line;
    bool built = drill_line_build(
        line, s.run, size_t(width > 0 ? width : 1), settings_current().LessonCount);
    // The place is saved whether or not a line was built, so a learner who leaves now resumes
    // here.
    remember_place();
    if (!built) {
        // No line left in this stage: the stage message with lparam 1 marks it completed.
        plat::post_message(window, kMsgLessonStage, plat::WParam(s.run.stage), 1);
        return;
    }
    multi_input_set_model(s.line, 0, line);
    plat::send_message(s.line, kMsgMultiInputStart, 0, 0);
    MultiInputState state = multi_input_state(s.line);
    // The first key of the new line is lit from the input's state right after it starts.
    light(window,
        next_key(s.run.layout, state.model_under_last, state.model_next, state.last_typed,
            state.interim));
}

void on_stage(plat::WindowHandle window, int stage, bool completed)
{
    LessonScreen& s = *s_screen;
    s.run.stage = stage;
    // Only a completed stage 0 shows results and advances the lesson, wrapping after the last:
    // lesson 7 of 8 goes to lesson 0.
    if (stage == 0 && completed) {
        // Johab: a 3-beolsik lesson's finals have no CP949 form.
        result_dialog_run_johab(window, s.practice, lesson_keys_text(s.run.layout, s.run.lesson));
        commit_practice();
        int next = s.run.lesson + 1 < lesson_count(s.run.layout) ? s.run.lesson + 1 : 0;
        s.run.lesson = next;
        if (s.selector)
            plat::send_message(s.selector, kMsgBmpMenuSelect, plat::WParam(next), 0);
    }
    if (stage == 0) {
        // Stage 0 types jamo by jamo on layouts 0 and 1 and uses the drill margin; other stages
        // turn that off and use one half-width cell as margin.
        multi_input_set_jamo_by_jamo(s.line, s.run.layout < 2);
        plat::send_message(s.line, kMsgMultiInputMargin, plat::WParam(s.drill_margin), 0);
        lesson_prepare(s.run, s.run.layout, s.run.lesson);
    } else {
        multi_input_set_jamo_by_jamo(s.line, false);
        plat::send_message(s.line, kMsgMultiInputMargin, plat::WParam(s.half_width), 0);
    }
    remember_place();
    // Command 1 builds the next line through next_line.
    plat::post_message(window, plat::WM_COMMAND, 1, 0);
}

bool on_create(plat::WindowHandle window)
{
    s_screen = std::make_unique<LessonScreen>();
    LessonScreen& s = *s_screen;
    int layout = layout_index();
    s.fingers = picture_load("fingicon.bmp");
    s.background = picture_load("vd-2kr.bmp");
    // The window takes the background picture's size when it loads.
    if (s.background) {
        plat::Size size = bitmap_size(s.background);
        plat::set_window_pos(
            window, {}, 0, 0, size.cx, size.cy, plat::SWP_NOMOVE | plat::SWP_NOZORDER);
    }
    user_face_draw(s.background, settings_current().LastSlot, 45, 27);
    char name[24]; // room for any int
    std::snprintf(name, sizeof name, "kbd%d.bmp", layout);
    // The plain keyboard is drawn into the background and freed; the lit one is layout + 4, so
    // layout 1 uses kbd1.bmp and kbd5.bmp.
    if (plat::GdiObject keyboard = picture_load(name)) {
        bitmap_draw_into(s.background, keyboard, kKeyboardX, kKeyboardY);
        plat::delete_object(keyboard);
    }
    std::snprintf(name, sizeof name, "kbd%d.bmp", layout + 4);
    s.lit_keyboard = picture_load(name);
    // shown is copied only after face and keyboard are in the background, so restoring from
    // background keeps them.
    s.shown = bitmap_copy(s.background);
    if (!word_list_load())
        return false;
    bool korean = layout < 2;
    uint32_t extent = text_extent({}, " ");
    // The extent packs the height into the high 16 bits and the width into the low: 0x00100008
    // gives 16 high, 8 wide.
    int32_t cell_height = int32_t(extent >> 16);
    s.half_width = int32_t(extent & 0xFFFF) > 0 ? int32_t(extent & 0xFFFF) : 8;
    // Centres a drill of 9 cells (Korean) or 5 cells: (240 - 8 * 9) / 2 = 84, (240 - 8 * 5) / 2 =
    // 100.
    s.drill_margin = (kLineWidth - s.half_width * (korean ? 9 : 5)) / 2;
    uint16_t flags = uint16_t(
        kMultiInputJohabModel | (korean ? kMultiInputHangul | kMultiInputJamoByJamo : 0));
    // Vertical padding centres two text rows in the line: (90 - 2 * 16) / 2 = 29.
    s.line = multi_input_create(window, flags, (kLineHeight - 2 * cell_height) / 2, s.drill_margin,
        1, kLineX, kLineY, kLineWidth, kLineHeight);
    s.run.layout = layout;
    s.run.stage = 0;
    lesson_prepare(s.run, layout, int(user_u32(kHeaderLesson)));
    uint32_t position = user_u32(kHeaderPosition);
    // A saved position is used only while it falls within the lesson's pairs; otherwise the one
    // lesson_prepare set stands.
    if (position < s.run.pairs.size())
        s.run.pair_position = int(position);
    BmpMenuSetup setup;
    std::strncpy(
        setup.picture, layout == 1 ? "menu3.bmp" : "menuqry.bmp", sizeof setup.picture - 1);
    setup.orientation = 1;
    // Layout 1 uses its own menu picture with 10 lessons; the others share one with 8.
    setup.count = layout == 1 ? 10 : 8;
    s.selector = plat::create_window_ex(0, kBmpMenuClass, "", plat::WS_CHILD | plat::WS_VISIBLE,
        192, 20, 0, 0, window, kLessonSelectorId, {}, &setup);
    if (s.selector)
        plat::send_message(s.selector, kMsgBmpMenuSelect, plat::WParam(s.run.lesson), 0);
    // Posted so the first line is built once creation has finished.
    plat::post_message(window, plat::WM_COMMAND, 1, 0);
    return true;
}

void on_destroy()
{
    if (!s_screen)
        return;
    LessonScreen& s = *s_screen;
    // Stats and place are saved before anything is freed, while run and practice still hold their
    // values.
    commit_practice();
    remember_place();
    if (s.selector)
        plat::destroy_window(s.selector);
    if (s.line)
        multi_input_destroy(s.line);
    for (plat::GdiObject object : { s.background, s.shown, s.lit_keyboard, s.fingers })
        if (object)
            plat::delete_object(object);
    // After the reset, later messages see no screen and skip their handlers.
    s_screen.reset();
}

void on_command(plat::WindowHandle window, plat::WParam wparam, plat::LParam lparam)
{
    LessonScreen& s = *s_screen;
    uint16_t id = uint16_t(plat::loword(wparam));
    uint16_t notification = uint16_t(plat::hiword(wparam));
    if (id == kMultiInputId) {
        // The input control puts its notification code in lparam's high word, not in wparam.
        notification = uint16_t(uint32_t(lparam) >> 16);
        if (notification == kNotifyMultiInputDone) {
            if (PracticeStats* stats = multi_input_stats(s.line)) {
                practice_stats_add(*stats, s.practice);
                *stats = {};
            }
            next_line(window);
        } else if (notification == kNotifyMultiInputPosition) {
            MultiInputState state = multi_input_state(s.line);
            light(window,
                next_key(s.run.layout, state.model_under_last, state.model_next, state.last_typed,
                    state.interim));
        } else if (notification == kNotifyMultiInputEscape) {
            // Escape closes the screen through command 2.
            plat::post_message(window, plat::WM_COMMAND, 2, 0);
        }
        return;
    }
    if (id == kLessonSelectorId && uint32_t(lparam) >> 16 == 1) {
        int chosen = int(plat::send_message(s.selector, kMsgBmpMenuGetSelection, 0, 0));
        // An out-of-range choice falls back to lesson 0; the new lesson starts at its first pair.
        s.run.lesson = chosen >= 0 && chosen < lesson_count(s.run.layout) ? chosen : 0;
        s.run.pair_position = 0;
        commit_practice();
        // Stage 0 with lparam 0 is not a completion, so no result dialog shows and the lesson does
        // not advance.
        plat::post_message(window, kMsgLessonStage, 0, 0);
        return;
    }
    (void)notification;
    if (id == 1)
        next_line(window);
    else if (id == 2)
        screen_close(window);
}

plat::LResult lesson_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    plat::LResult realized = 0;
    if (palette_message(window, message, wparam, realized))
        return realized;
    switch (message) {
    case plat::WM_CREATE:
        // Creation failure is handled by a posted close rather than failing WM_CREATE.
        if (!on_create(window))
            plat::post_message(window, plat::WM_COMMAND, 2, 0);
        return 0;
    case plat::WM_COMMAND:
        if (s_screen)
            on_command(window, wparam, lparam);
        return 0;
    case kMsgLessonStage:
        if (s_screen)
            on_stage(window, int(wparam), lparam == 1);
        return 0;
    case plat::WM_PAINT:
        paint_background(window, s_screen ? s_screen->shown : plat::GdiObject {});
        return 0;
    case plat::WM_ERASEBKGND: return 1;
    case plat::WM_SETFOCUS:
        if (s_screen && s_screen->line)
            plat::set_focus(s_screen->line);
        return 0;
    case plat::WM_MOUSEMOVE:
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONUP:
    case plat::WM_MOUSELEAVE:
        // Mouse messages go to the practice screen's hot areas, which also answer hit testing
        // below.
        hot_area_mouse(window, message, wparam, lparam, kPracticeAreas);
        return 0;
    case plat::WM_NCHITTEST:
        return hot_area_hittest(window, message, wparam, lparam, kPracticeAreas);
    case plat::WM_DESTROY: on_destroy(); return 0;
    default:
        // Non-client mouse messages are forwarded to the main window while there is one.
        if (message >= plat::WM_NCMOUSEMOVE && message <= plat::WM_NCMBUTTONDBLCLK && main_window())
            return plat::send_message(main_window(), message, wparam, lparam);
        return plat::def_window_proc(window, message, wparam, lparam);
    }
}

} // namespace

bool lesson_screen_register()
{
    plat::WindowClass c;
    c.style = plat::CS_HREDRAW | plat::CS_VREDRAW;
    c.proc = lesson_proc;
    c.cursor = plat::load_cursor({}, plat::IDC_ARROW);
    c.background = plat::get_stock_object(plat::NULL_BRUSH);
    c.class_name = kLessonClass;
    return plat::register_class(c) != 0;
}
