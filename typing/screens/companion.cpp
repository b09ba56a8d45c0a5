// The help program is found by its window's title, in the tutor's code page.
#include "typing/screens/companion.h"

#include "platform/kernel/codepage.h"
#include "platform/kernel/process.h"
#include "platform/window/focus.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "typing/data/johab.h"
#include "typing/data/tutor_paths.h"

#include <string>

inline constexpr char kCompanionTitleUtf8[] = "누리솔 도움말";

void companion_help_show()
{
    // The title is converted to the Korean code page because window titles are compared in that
    // code page.
    std::string title = plat::utf8_to_code_page(kKoreanCodePage, kCompanionTitleUtf8);
    // When the help window exists, a minimised one is restored and brought forward, and no second
    // copy is started.
    if (plat::WindowHandle help = plat::find_window(nullptr, title.c_str())) {
        if (plat::is_iconic(help))
            plat::show_window(help, plat::SW_RESTORE);
        plat::set_foreground_window(help);
        return;
    }
    // Only when no window has that title is varnek.exe started.
    plat::start_program(path_in_program_folder(kCompanionName));
}
