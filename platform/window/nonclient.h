// The non-client area of windows: frames, captions (normal and tool-window size) and caption
// buttons, as default processing computes it (WM_NCCALCSIZE), hit-tests it (WM_NCHITTEST) and
// draws it (WM_NCPAINT) into the window's surface; the press and release of a caption
// button, which ends in WM_SYSCOMMAND (the close box: SC_CLOSE); the move of a window
// dragged by its caption (WM_SYSCOMMAND SC_MOVE) and the resize of one dragged by its sizing
// frame (SC_SIZE), and the move and the resize by the keys that the system menu's Move and
// Size start.
#pragma once
#include "platform/gdi/surface.h"
#include "platform/kernel/geometry.h"
#include "platform/window/message_types.h"

#include <cstdint>

namespace plat {

// AdjustWindowRect(Ex): the window rectangle for a client rectangle of the style. Scroll bars
// are not included, as in Win32.
bool adjust_window_rect(Rect& rect, uint32_t style, bool menu);
bool adjust_window_rect_ex(Rect& rect, uint32_t style, bool menu, uint32_t ex_style);

// SystemParametersInfoA: SPI_GETNONCLIENTMETRICS fills a NonClientMetrics (metrics.h) whose
// size is 340; SPI_SETNONCLIENTMETRICS takes one for this program only (there is no system to
// write to): frames, captions, caption buttons, scroll bars and menu bars follow it, every
// top-level window's frame is computed again and, with SPIF_SENDCHANGE, hears
// WM_SETTINGCHANGE. False (error 87) for another action, a null pointer, a wrong size or a size
// outside 0 to 255.
bool system_parameters_info(uint32_t action, uint32_t param, void* data, uint32_t win_ini);

// For the window layer.
// Thickness of the outer frame: 4 sizing frame, 3 dialog frame (and captions), 1 border.
int32_t nonclient_frame_width(uint32_t style, uint32_t ex_style);
// The default WM_NCCALCSIZE: the client rectangle inside window_rect (same coordinates).
Rect nonclient_client_rect(WindowHandle window, const Rect& window_rect);
// The menu bar's area and the caption's system box, in window coordinates; empty when the
// window has none.
Rect nonclient_menu_bar_rect(WindowHandle window);
Rect nonclient_system_box_rect(WindowHandle window);
// The default WM_NCHITTEST for a point in screen coordinates.
int32_t nonclient_hit_test(WindowHandle window, Point screen);
// The default WM_NCPAINT: frame, caption, buttons, drawn active or not as WM_NCACTIVATE said.
void nonclient_paint(WindowHandle window);
// The default WM_NCLBUTTONDOWN on HTCLOSE, HTMINBUTTON or HTMAXBUTTON: the button stays pressed
// while the mouse is over it, and a release over it sends WM_SYSCOMMAND with its command.
void nonclient_track_button(WindowHandle window, int32_t hit);

// Whether a drag of the caption moves the window: not a child, neither minimised nor maximised.
bool nonclient_can_move(WindowHandle window);
// The default WM_SYSCOMMAND SC_MOVE|HTCAPTION for a left press at start (screen): until the
// button is released the window follows the pointer's travel through set_window_pos, between
// WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE, with part of its caption kept on the screen. Without
// travel nothing is sent and nothing moves.
void nonclient_track_move(WindowHandle window, Point start);

// Whether a drag of the sizing frame resizes the window: one that moves, with a sizing frame.
bool nonclient_can_size(WindowHandle window);
// The default WM_SYSCOMMAND SC_SIZE|edge (edge 1 left to 8 bottom right: the hit code less 9)
// for a left press at start (screen): until the button is released the edges the press was on
// follow the pointer's travel through set_window_pos, between WM_ENTERSIZEMOVE and
// WM_EXITSIZEMOVE, and the size stays within the tracking sizes of WM_GETMINMAXINFO, the
// other edges staying put. Without travel nothing is sent and nothing changes.
void nonclient_track_size(WindowHandle window, int32_t edge, Point start);

// The default WM_SYSCOMMAND SC_MOVE without a press (the system menu's Move), for a window
// that moves: until Enter, Esc or a button's release the arrow keys move the window 8 pixels
// a press, and the pointer's travel moves it too, between WM_ENTERSIZEMOVE and
// WM_EXITSIZEMOVE, with part of its caption kept on the screen. Enter and the release keep
// it there, Esc puts it back. The loop waits for the person: a close of the window (an end
// asked from outside) or the quit request ends it as Esc does and is then handled by the
// program's own loop (modal_loop_get_message). Losing the capture ends it where it is.
void nonclient_key_move(WindowHandle window);
// The default WM_SYSCOMMAND SC_SIZE without a press (the system menu's Size), for a window that
// may be sized (nonclient_can_size; otherwise nothing): an arrow on an axis without an edge
// chosen chooses the edge it points to (the first arrow an edge, one across it then a corner),
// further arrows move the chosen edges 8 pixels a press and the pointer's travel moves them
// too, within the tracking sizes of WM_GETMINMAXINFO. It ends as nonclient_key_move does.
void nonclient_key_size(WindowHandle window);

// The caption's title is drawn by the text layer, which registers here; without it captions
// show no title.
using CaptionTextPainter = void (*)(WindowHandle window, Surface& surface, const RectList& clip,
    const Rect& area, uint32_t text_pixel);
void nonclient_set_caption_text_painter(CaptionTextPainter painter);
CaptionTextPainter nonclient_caption_text_painter();

} // namespace plat
