// qkt32's entry: picks the platform's backend, then runs the tutor as its WinMain would, with
// the command line's words joined into one tail in the code page (the tutor reads none).
#include "platform/backend/backend_start.h"
#include "platform/kernel/internal_error.h"
#include "platform/kernel/process.h"
#include "platform/window/winpos.h"
#include "typing/shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    std::string error;
    if (!plat::backend_start_for_program(error)) {
        std::fprintf(stderr, "qkt32: %s\n", error.c_str());
        return 2;
    }
    std::string tail = plat::command_line_from_host(argc, argv);
    try {
        return tutor_win_main({}, {}, tail.c_str(), plat::SW_SHOWNORMAL);
    } catch (const plat::InternalError&) {
        return 1;
    }
}
