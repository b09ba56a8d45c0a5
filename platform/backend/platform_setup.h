// Joins the folders of the platform library to the layers below them, which know nothing of
// them: the text modules to the GDI table and the captions (text_setup), the input method and
// the controls to the window layer (window_hooks.h), the window tree and the end request to the
// backend (backend_follow_screen, backend_follow_end), and the script's queued answers to the
// dialog manager (DialogAnswerSource). The link to other programs joins the window layer when
// the program first meets them (ipc_start), so that a program alone does not pay for it.
//
// It runs before main. Nothing calls it, so from the library's archive a link would leave it
// out: platform/CMakeLists.txt builds this file as the object library plat_setup, which every
// program linking the platform library links whole. Tests call it again to put back what they
// replaced.
#pragma once

namespace plat {

void platform_setup();

} // namespace plat
