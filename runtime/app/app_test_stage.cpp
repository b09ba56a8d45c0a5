/*
 * Turns a stage description file into icon objects and an optional edit field on the presentation
 * window. app_test_stage_parse gives each line to parse_line, which fills a TestStage and notes
 * refused lines by number. Shape lines join the icon read last, so an icon line must come before
 * them. app_test_stage_show binds and sizes the window, sets the background, makes a group per
 * icon, flushes the screen and only then shows the field. app_test_stage_clear closes the field
 * before erasing every display object and freeing the stage list.
 */
#include "runtime/app/app_test_stage.h"

#include "platform/kernel/log.h"
#include "platform/window/nonclient.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "runtime/app/app.h"
#include "runtime/app/app_test_field.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/group.h"
#include "runtime/display/objects/shapes.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/piece/piece_session.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr int32_t kMaxClient = 4096;
constexpr uint32_t kStageSlot = 1;

// RRGGBB as a COLORREF, "-" as -1 (off).
bool read_colour(std::istringstream& in, int64_t& out)
{
    std::string word;
    if (!(in >> word))
        return false;
    if (word == "-") {
        out = -1;
        return true;
    }
    char* end = nullptr;
    unsigned long rgb = std::strtoul(word.c_str(), &end, 16);
    if (word.size() != 6 || *end != '\0')
        return false;
    out = int64_t((rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16);
    return true;
}

// True when no word is left; otherwise it consumes one word, so it is only used as a line's last
// check.
bool at_end(std::istringstream& in)
{
    std::string rest;
    return !(in >> rest);
}

bool read_rect(std::istringstream& in, Rect& rect)
{
    return app_test_read_int(in, -kCoordinate, kCoordinate, rect.left)
        && app_test_read_int(in, -kCoordinate, kCoordinate, rect.top)
        && app_test_read_int(in, -kCoordinate, kCoordinate, rect.right)
        && app_test_read_int(in, -kCoordinate, kCoordinate, rect.bottom);
}

bool parse_shape(const std::string& command, std::istringstream& in, TestStageShape& shape)
{
    // The command's first letter gives the kind: r, o or l.
    shape.kind = command[0];
    if (!read_rect(in, shape.rect))
        return false;
    // A line has no fill, which stays -1, and reads arrows 0 to 3. Boxes read fill, line and pen.
    if (command == "line")
        return read_colour(in, shape.line) && app_test_read_int(in, 0, 255, shape.pen)
            && app_test_read_int(in, 0, 3, shape.arrows);
    return read_colour(in, shape.fill) && read_colour(in, shape.line)
        && app_test_read_int(in, 0, 255, shape.pen);
}

// One line into the stage; false when it is not understood.
bool parse_line(const std::string& text, TestStage& stage)
{
    std::istringstream in(text);
    std::string command;
    // Blank lines and lines whose first word starts with # are accepted and add nothing.
    if (!(in >> command) || command[0] == '#')
        return true;
    bool ok = false;
    if (command == "size") {
        ok = app_test_read_int(in, 1, kMaxClient, stage.width)
            && app_test_read_int(in, 1, kMaxClient, stage.height);
    } else if (command == "background") {
        int64_t colour = 0;
        // "-" is refused here, since the background cannot be off.
        ok = read_colour(in, colour) && colour >= 0;
        stage.background = uint32_t(colour);
    } else if (command == "icon") {
        TestStageIcon icon;
        int32_t node = 0;
        int32_t planes = 0;
        // The icon is added only when the whole line is valid with nothing after it.
        ok = app_test_read_int(in, 1, 0xFFFF, node)
            && app_test_read_int(in, INT32_MIN, INT32_MAX, icon.layer)
            && app_test_read_int(in, 0, kDobjPlaneBits, planes);
        icon.node = uint32_t(node);
        icon.planes = uint16_t(planes);
        if (!ok || !at_end(in))
            return false;
        stage.icons.push_back(icon);
        return true;
    } else if (command == "field") {
        std::string rest;
        std::getline(in, rest);
        TestStageField field;
        // A second field line is refused, and the first is kept.
        if (stage.field.wanted || !app_test_field_parse(rest, field))
            return false;
        stage.field = field;
        return true;
    } else if (command == "rect" || command == "oval" || command == "line") {
        TestStageShape shape;
        if (stage.icons.empty() || !parse_shape(command, in, shape) || !at_end(in))
            return false;
        stage.icons.back().shapes.push_back(shape);
        return true;
    }
    // Size and background end here: any extra word refuses the line, and unknown commands keep ok
    // false.
    return ok && at_end(in);
}

DrawStyle style_of(const TestStageShape& shape)
{
    DrawStyle style;
    gdi_style_init(&style);
    // A value of -1 turns fill or line off with colour 0; the pen gives both width and height.
    style.fill_on = shape.fill >= 0;
    style.fill_color = shape.fill >= 0 ? uint32_t(shape.fill) : 0;
    style.line_on = shape.line >= 0;
    style.line_color = shape.line >= 0 ? uint32_t(shape.line) : 0;
    style.line_width = int16_t(shape.pen);
    style.line_height = int16_t(shape.pen);
    style.arrows = uint8_t(shape.arrows);
    return style;
}

// The icon's shapes as the members of a group, of the Display icon's kind.
void show_icon(const TestStageIcon& icon)
{
    DisplayList members;
    // Every member is visible on the icon's plane bits.
    uint16_t flags = uint16_t(kDobjVisible | icon.planes);
    for (const TestStageShape& shape : icon.shapes) {
        const Rect& r = shape.rect;
        if (shape.kind == 'l')
            shape_add_line(members, style_of(shape), Point { r.left, r.top },
                Point { r.right, r.bottom }, flags);
        else
            shape_add_box(
                members, shape.kind == 'o' ? kMemberOval : kMemberRect, style_of(shape), r, flags);
    }
    // One group per icon, on node NODE of slot 1, with the icon's planes and layer.
    group_create_for_icon(members, kKindDisplayIcon, node_make_icon(kStageSlot, icon.node), 0,
        icon.planes, icon.layer);
}

// As opening a piece binds the window, when no piece did.
void bind_window()
{
    // Nothing to do once a piece has bound a presentation window.
    if (screen_window())
        return;
    PieceSessionHooks& session = provider<PieceSessionHooks>();
    session.window_place(0);
    session.presentation_first_messages();
}

void size_client(plat::WindowHandle window, int32_t width, int32_t height)
{
    Rect frame { 0, 0, width, height };
    // Grows the client size to a frame size for the window's style, without a menu. The top-left
    // corner stays where it is, and the stage rectangle is then updated.
    plat::adjust_window_rect(
        frame, uint32_t(plat::get_window_long(window, plat::GWL_STYLE)), false);
    Rect placed;
    plat::get_window_rect(window, placed);
    plat::move_window(window, placed.left, placed.top, frame.width(), frame.height(), true);
    screen_update_stage_rect();
}

} // namespace

TestStage app_test_stage_parse(const std::string& text)
{
    TestStage stage;
    std::istringstream lines(text);
    int number = 0;
    // Lines are numbered from 1. A trailing CR is dropped, so CRLF files parse the same.
    for (std::string line; std::getline(lines, line);) {
        number++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!parse_line(line, stage))
            stage.refused_lines.push_back(number);
    }
    return stage;
}

bool app_test_stage_show(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // An unreadable file shows nothing and logs nothing.
    if (!file)
        return false;
    std::ostringstream text_stream;
    text_stream << file.rdbuf();
    std::string text = text_stream.str();
    TestStage stage = app_test_stage_parse(text);
    for (int number : stage.refused_lines)
        plat::log_event("svrun32 test: stage line " + std::to_string(number) + " not understood");
    // Binding comes before the window lookup, so a stage can show without any piece. Refused lines
    // are logged even when no window is found.
    bind_window();
    plat::WindowHandle window = screen_window();
    if (!window)
        return false;
    size_client(window, stage.width, stage.height);
    dobj_set_background_color(stage.background);
    screen_invalidate_all();
    Point origin { 0, 0 };
    // The client's (0, 0) in screen coordinates, logged so a test can locate what was painted.
    plat::client_to_screen(window, origin);
    plat::log_event(
        "svrun32 test: stage at " + std::to_string(origin.x) + " " + std::to_string(origin.y));
    for (const TestStageIcon& icon : stage.icons)
        show_icon(icon);
    // The icons are painted before the field is created, so the field draws over them.
    screen_flush();
    if (stage.field.wanted)
        app_test_field_show(stage.field);
    return true;
}

void app_test_stage_register_kind() { dobj_register_kind(kKindDisplayIcon, group_handler); }

void app_test_stage_clear()
{
    // The field is closed, and packed when it has a stored path, before the objects are erased.
    app_test_field_close();
    dobj_erase_all();
    // Deleted entries are purged before the list itself is freed.
    dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
    dlist_free(dlist_stage());
}
