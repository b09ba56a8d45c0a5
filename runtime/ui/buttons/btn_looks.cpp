// The standard button faces. Everything is drawn as 1-pixel runs and filled rectangles in the
// button colours, so that a face has the same pixels on every device context.
#include "runtime/ui/buttons/btn_looks.h"

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/rgb.h"
#include "platform/gdi/shape.h"
#include "platform/window/metrics.h"
#include "runtime/files/util.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/pieces/piece_current.h"

using plat::DcHandle;
using plat::Rect;

namespace {

constexpr uint32_t kAttrSystemColours = 0x20a0520;
using rgb::kBlack;
using rgb::kGrey;
using rgb::kWhite;

// Zero or negative extents draw nothing, so callers may pass empty runs.
void fill(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color)
{
    if (right <= left || bottom <= top)
        return;
    plat::GdiObject brush = plat::create_solid_brush(color);
    plat::fill_rect(dc, { left, top, right, bottom }, brush);
    plat::delete_object(brush);
}
// Covers columns x1 to x2 - 1 of row y; x2 is exclusive.
void hline(DcHandle dc, int32_t x1, int32_t x2, int32_t y, uint32_t color)
{
    fill(dc, x1, y, x2, y + 1, color);
}
void vline(DcHandle dc, int32_t x, int32_t y1, int32_t y2, uint32_t color)
{
    fill(dc, x, y1, x + 1, y2, color);
}
void frame(DcHandle dc, const Rect& r, uint32_t color)
{
    hline(dc, r.left, r.right, r.top, color);
    hline(dc, r.left, r.right, r.bottom - 1, color);
    vline(dc, r.left, r.top, r.bottom, color);
    vline(dc, r.right - 1, r.top, r.bottom, color);
}
// Top and left in one colour, bottom and right (taking the corners they share) in another.
void bevel(DcHandle dc, const Rect& r, uint32_t top_left, uint32_t bottom_right)
{
    // For a 13x13 rectangle at 0,0, the top row covers x 0 to 11 and the left column y 0 to 11.
    // The bottom row and right column cover 0 to 12, so they own pixels (12,0), (0,12) and
    // (12,12).
    hline(dc, r.left, r.right - 1, r.top, top_left);
    vline(dc, r.left, r.top, r.bottom - 1, top_left);
    hline(dc, r.left, r.right, r.bottom - 1, bottom_right);
    vline(dc, r.right - 1, r.top, r.bottom, bottom_right);
}
Rect inset(const Rect& r, int32_t by)
{
    return { r.left + by, r.top + by, r.right - by, r.bottom - by };
}

Rect fixed_square(const Rect& face, int32_t size)
{
    // An odd leftover rounds toward the top left: a 20-wide face with size 13 gives left + 3.
    int32_t left = face.left + (face.right - face.left - size) / 2;
    int32_t top = face.top + (face.bottom - face.top - size) / 2;
    return { left, top, left + size, top + size };
}

// States 4 to 7 are the marked forms of 0 to 3, so 6 counts as both pressed and marked, and 7 as
// disabled and marked.
bool pressed(int state) { return state == 2 || state == 6; }
bool disabled(int state) { return state == 3 || state == 7; }
bool marked(int state) { return state >= 4; }

// A picture of letters, one a pixel: S shadow, K frame, H highlight, F face, w the inside,
// anything else untouched.
void pattern(DcHandle dc, const Rect& at, const char* const* rows, int count, const BtnColors& c,
    uint32_t inside)
{
    // Each row ends at its terminating NUL, so rows may differ in length.
    for (int y = 0; y < count; ++y)
        for (int x = 0; rows[y][x]; ++x) {
            uint32_t color;
            switch (rows[y][x]) {
            case 'S': color = c.shadow; break;
            case 'K': color = c.frame; break;
            case 'H': color = c.highlight; break;
            case 'F': color = c.face; break;
            case 'w': color = inside; break;
            default: continue;
            }
            fill(dc, at.left + x, at.top + y, at.left + x + 1, at.top + y + 1, color);
        }
}

// --- older looks ---------------------------------------------------------------------------

void old_push(
    DcHandle dc, int state, const Rect& r, bool is_default, int stock_font, const BtnColors& c)
{
    // A nonzero stock_font gives a square frame; 0 gives the rounded one.
    if (stock_font) {
        frame(dc, r, c.frame);
    } else {
        // Rounded: the four corner pixels stay as they were.
        hline(dc, r.left + 1, r.right - 1, r.top, c.frame);
        hline(dc, r.left + 1, r.right - 1, r.bottom - 1, c.frame);
        vline(dc, r.left, r.top + 1, r.bottom - 1, c.frame);
        vline(dc, r.right - 1, r.top + 1, r.bottom - 1, c.frame);
    }
    Rect in = inset(r, 1);
    // A default button gets a second frame inside the first, which shrinks the face by one more
    // pixel on each side.
    if (is_default) {
        frame(dc, in, c.frame);
        in = inset(in, 1);
    }
    fill(dc, in.left, in.top, in.right, in.bottom, c.face);
    // A pressed face gets only a one-pixel shadow at the top and left, with no highlight.
    if (pressed(state)) {
        hline(dc, in.left, in.right, in.top, c.shadow);
        vline(dc, in.left, in.top, in.bottom, c.shadow);
        return;
    }
    // Two passes give a two-pixel raised bevel; the shadow runs start one pixel lower and to the
    // right on each pass and take the shared corners.
    for (int i = 0; i < 2; ++i) {
        hline(dc, in.left, in.right - i, in.top + i, c.highlight);
        vline(dc, in.left + i, in.top, in.bottom - i, c.highlight);
        hline(dc, in.left + i + 1, in.right, in.bottom - 1 - i, c.shadow);
        vline(dc, in.right - 1 - i, in.top + i + 1, in.bottom, c.shadow);
    }
}

void old_check(DcHandle dc, int state, const Rect& face, const BtnColors& c)
{
    // Two bevels on the 13-pixel box leave a 9x9 inside.
    Rect r = fixed_square(face, 13);
    fill(dc, r.left, r.top, r.right, r.bottom, c.face);
    bevel(dc, r, c.shadow, c.highlight);
    bevel(dc, inset(r, 1), c.frame, c.face);
    Rect in = inset(r, 2);
    // A pressed or disabled box keeps the face colour inside.
    if (!pressed(state) && !disabled(state))
        fill(dc, in.left, in.top, in.right, in.bottom, c.window);
    if (!marked(state))
        return;
    // Step i draws two 3x3 squares, one down each diagonal of the 9x9 inside, so step 6 reaches
    // rows and columns 6 to 8.
    auto cross = [&](int32_t dx, int32_t dy, uint32_t color) {
        for (int i = 0; i <= 6; ++i) {
            int32_t x = in.left + i + dx;
            fill(dc, x, in.top + i + dy, x + 3, in.top + i + dy + 3, color);
            fill(dc, x, in.top + 6 - i + dy, x + 3, in.top + 9 - i + dy, color);
        }
    };
    // A disabled mark draws the highlight one pixel down and right and then the shadow on top,
    // which gives an etched look.
    if (disabled(state)) {
        cross(1, 1, c.highlight);
        cross(0, 0, c.shadow);
    } else {
        cross(0, 0, c.window_text);
    }
}

void old_radio(DcHandle dc, int state, const Rect& face, const BtnColors& c)
{
    static const char* const kRows[] = {
        "....SSSSS....",
        "..SSKKKKKSS..",
        ".SKKwwwwwKKH.",
        ".SKwwwwwwwwH.",
        "SKwwwwwwwwwwH",
        "SKwwwwwwwwwwH",
        "SKwwwwwwwwwwH",
        "SKwwwwwwwwwwH",
        "SKwwwwwwwwwwH",
        ".SwwwwwwwwwH.",
        ".SwwwwwwwwwH.",
        "..HHwwwwwHH..",
        "....HHHHH....",
    };
    Rect r = fixed_square(face, 13);
    // A pressed or disabled button fills the 'w' cells with the face colour; otherwise they get
    // the window colour.
    uint32_t inside = pressed(state) || disabled(state) ? c.face : c.window;
    pattern(dc, r, kRows, 13, c, inside);
    if (!marked(state))
        return;
    Rect dot = inset(r, 2);
    // Three overlapping rectangles make the dot 2 pixels inside the inner arc.
    const Rect parts[3] = { { dot.left + 3, dot.top + 2, dot.right - 3, dot.bottom - 2 },
        { dot.left + 2, dot.top + 3, dot.right - 2, dot.bottom - 3 },
        { dot.left + 3, dot.top + 3, dot.right - 3, dot.bottom - 3 } };
    // A disabled dot has its outer parts in the highlight colour and its centre in shadow.
    if (disabled(state)) {
        fill(dc, parts[0].left, parts[0].top, parts[0].right, parts[0].bottom, c.highlight);
        fill(dc, parts[1].left, parts[1].top, parts[1].right, parts[1].bottom, c.highlight);
        fill(dc, parts[2].left, parts[2].top, parts[2].right, parts[2].bottom, c.shadow);
        return;
    }
    for (const Rect& part : parts)
        fill(dc, part.left, part.top, part.right, part.bottom, c.window_text);
}

// --- newer looks ---------------------------------------------------------------------------

void new_push(DcHandle dc, int state, const Rect& face, bool is_default, const BtnColors& c)
{
    Rect r = face;
    // The default frame goes outside the bevels, so the bevels move one pixel in.
    if (is_default) {
        frame(dc, r, c.frame);
        r = inset(r, 1);
    }
    fill(dc, r.left, r.top, r.right, r.bottom, c.face);
    // Pressing swaps the bevel colours, so the face looks sunk.
    if (pressed(state)) {
        bevel(dc, r, c.frame, c.highlight);
        bevel(dc, inset(r, 1), c.shadow, c.face);
    } else {
        bevel(dc, r, c.highlight, c.frame);
        bevel(dc, inset(r, 1), c.face, c.shadow);
    }
}

void new_check(DcHandle dc, int state, const Rect& face, const BtnColors& c)
{
    Rect r = fixed_square(face, 13);
    bevel(dc, r, c.shadow, c.highlight);
    bevel(dc, inset(r, 1), c.frame, c.face);
    Rect in = inset(r, 2);
    uint32_t inside = pressed(state) || disabled(state) ? c.face : c.window;
    fill(dc, in.left, in.top, in.right, in.bottom, inside);
    if (!marked(state))
        return;
    // Column i gets a 3-pixel run from row kTick[i]; for example, column 2 covers rows 5 to 7 of
    // the inside.
    constexpr int kTick[7] = { 3, 4, 5, 4, 3, 2, 1 };
    for (int i = 0; i < 7; ++i)
        vline(dc, in.left + 1 + i, in.top + kTick[i], in.top + kTick[i] + 3, c.button_text);
}

void new_radio(DcHandle dc, int state, const Rect& face, const BtnColors& c)
{
    static const char* const kRows[] = {
        "....SSSS....",
        "..SSKKKKSS..",
        ".SKKwwwwKKH.",
        ".SKwwwwwwFH.",
        "SKwwwwwwwwFH",
        "SKwwwwwwwwFH",
        "SKwwwwwwwwFH",
        "SKwwwwwwwwFH",
        ".SKwwwwwwFH.",
        ".HFFwwwwFFH.",
        "..HHFFFFHH..",
        "....HHHH....",
    };
    Rect r = fixed_square(face, 12);
    uint32_t inside = pressed(state) || disabled(state) ? c.face : c.window;
    pattern(dc, r, kRows, 12, c, inside);
    if (!marked(state))
        return;
    // Each of four columns, from r.left + 4 to r.left + 7, gets rows [first, second) from its
    // pair.
    constexpr int kDot[4][2] = { { 5, 7 }, { 4, 8 }, { 4, 8 }, { 5, 7 } };
    for (int i = 0; i < 4; ++i)
        vline(dc, r.left + 4 + i, r.top + kDot[i][0], r.top + kDot[i][1], c.button_text);
}

// --- the other platform's looks ------------------------------------------------------------

// The circle of a rectangle as stacked rectangles.
int circle_parts(const Rect& r, Rect* out)
{
    // Builds at most four overlapping rectangles. For 12x12, d is 4, which gives full-width rows 4
    // to 7, then 10 wide on rows 2 to 9, 8 wide on rows 1 to 10, and 4 wide on rows 0 to 11.
    int32_t d = (r.bottom - r.top - 4) / 2;
    int n = 0;
    Rect last { r.left, r.top + d, r.right, r.bottom - d };
    out[n++] = last;
    if (d > 2)
        out[n++] = last = { r.left + 1, r.top + d - 2, r.right - 1, r.bottom - d + 2 };
    if (d == 4 || d == 2)
        out[n++] = last = { last.left + 1, last.top - 1, last.right - 1, last.bottom + 1 };
    if (d > 2)
        out[n++] = last = { last.left + 2, last.top - 1, last.right - 2, last.bottom + 1 };
    // Small circles get their last part here instead; for 6x6, d is 1, which gives a 4-wide part
    // covering every row.
    if (d < 3)
        out[n++] = { r.left + 1, r.top + d - 1, r.right - 1, r.bottom - d + 1 };
    return n;
}

void fill_circle(DcHandle dc, const Rect& r, uint32_t color)
{
    Rect parts[5];
    int n = circle_parts(r, parts);
    for (int i = 0; i < n; ++i)
        fill(dc, parts[i].left, parts[i].top, parts[i].right, parts[i].bottom, color);
}

void mac_push(DcHandle dc, int state, const Rect& r, bool is_default)
{
    plat::GdiObject pen = plat::create_pen(plat::PS_SOLID, 1, kBlack);
    // The null brush keeps the default outlines hollow. The old objects are selected back before
    // the new ones are deleted, so nothing still selected is deleted.
    plat::GdiObject old_pen = plat::select_object(dc, pen);
    plat::GdiObject old_brush = plat::select_object(dc, plat::get_stock_object(plat::NULL_BRUSH));
    if (is_default)
        for (int i = 0; i < 3; ++i)
            plat::round_rect(
                dc, r.left + i, r.top + i, r.right - i, r.bottom - i, 15 - 2 * i, 15 - 2 * i);
    // The face is inset 4 and filled black when pressed, white otherwise.
    plat::GdiObject brush = plat::create_solid_brush(pressed(state) ? kBlack : kWhite);
    plat::select_object(dc, brush);
    plat::round_rect(dc, r.left + 4, r.top + 4, r.right - 4, r.bottom - 4, 9, 9);
    plat::select_object(dc, old_brush);
    plat::select_object(dc, old_pen);
    plat::delete_object(brush);
    plat::delete_object(pen);
}

void mac_check(DcHandle dc, int state, const Rect& face)
{
    Rect r = fixed_square(face, 12);
    uint32_t outline = disabled(state) ? kGrey : kBlack;
    fill(dc, r.left, r.top, r.right, r.bottom, kWhite);
    frame(dc, r, outline);
    Rect square = r;
    // A pressed box gets a second frame, and the mark is drawn within it.
    if (pressed(state)) {
        square = inset(r, 1);
        frame(dc, square, outline);
    }
    if (!marked(state))
        return;
    int32_t n = square.right - square.left;
    // Draws both diagonals of the square one pixel at a time: for 12 pixels, i runs from 0 to 11.
    for (int32_t i = 0; i < n; ++i) {
        fill(dc, square.left + i, square.top + i, square.left + i + 1, square.top + i + 1, outline);
        fill(dc, square.right - 1 - i, square.top + i, square.right - i, square.top + i + 1,
            outline);
    }
}

void mac_radio(DcHandle dc, int state, const Rect& face)
{
    Rect r = fixed_square(face, 12);
    uint32_t outline = disabled(state) ? kGrey : kBlack;
    fill_circle(dc, r, outline);
    // Pressing thickens the ring by shrinking the white fill to inset 2.
    fill_circle(dc, inset(r, pressed(state) ? 2 : 1), kWhite);
    if (marked(state))
        fill_circle(dc, inset(r, 3), outline);
}

} // namespace

// The shell flag comes from util_os_new_shell.
int btn_mapped_look(int look) { return btn_map_look(look, util_os_new_shell() != 0); }

// Looks 6, 11 and 12 turn into 3, 4 and 5 with the shell and 1, 7 and 8 without it. For example,
// look 6 draws new_push or old_push; every other look passes through unchanged.
int btn_map_look(int look, bool shell)
{
    switch (look) {
    case 6: return shell ? 3 : 1;
    case 11: return shell ? 4 : 7;
    case 12: return shell ? 5 : 8;
    default: return look;
    }
}

BtnColors btn_sys_colors()
{
    // System colours are used only when the top icon has the attribute; otherwise the fixed
    // colours below are used, whatever the system settings.
    IconId top = piece_top_icon();
    // Screens here are true colour, so the system's colours are always available.
    if (top && node_get_attr(top, kAttrSystemColours))
        return { plat::get_sys_color(plat::COLOR_WINDOW),
            plat::get_sys_color(plat::COLOR_WINDOWFRAME), plat::get_sys_color(plat::COLOR_BTNFACE),
            plat::get_sys_color(plat::COLOR_BTNHIGHLIGHT),
            plat::get_sys_color(plat::COLOR_BTNSHADOW), plat::get_sys_color(plat::COLOR_BTNTEXT),
            plat::get_sys_color(plat::COLOR_WINDOWTEXT) };
    return { kWhite, kBlack, 0xc0c0c0, kWhite, 0x808080, kBlack, kBlack };
}

void btn_draw_look(
    DcHandle dc, int look, int state, const Rect& face, bool is_default, int stock_font)
{
    BtnColors c = btn_sys_colors();
    // The DC is saved and restored, so the copy mix mode set here does not leak to the caller; the
    // mode matters for the pen outlines in mac_push.
    int saved = plat::save_dc(dc);
    plat::set_rop2(dc, plat::R2_COPYPEN);
    // After mapping, looks 6, 11 and 12 never reach this switch. Look 2 and any unlisted look draw
    // as given, and an unlisted look draws nothing.
    switch (btn_mapped_look(look)) {
    case 1: old_push(dc, state, face, is_default, stock_font, c); break;
    case 2: mac_push(dc, state, face, is_default); break;
    case 3: new_push(dc, state, face, is_default, c); break;
    case 4: new_check(dc, state, face, c); break;
    case 5: new_radio(dc, state, face, c); break;
    case 7: old_check(dc, state, face, c); break;
    case 8: old_radio(dc, state, face, c); break;
    case 9: mac_check(dc, state, face); break;
    case 10: mac_radio(dc, state, face); break;
    default: break;
    }
    plat::restore_dc(dc, saved);
}
