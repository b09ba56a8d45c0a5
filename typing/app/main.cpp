// qkt32's entry: picks the platform's backend, then runs the tutor as its WinMain would, with
// the command line's words joined into one tail.
#include "platform/backend/backend.h"
#include "platform/kernel/internal_error.h"
#include "platform/window/winpos.h"
#include "typing/shell.h"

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
    std::string tail;
    for (int i = 1; i < argc; i++) {
        if (i > 1)
            tail += ' ';
        tail += argv[i];
    }
    try {
        return tutor_win_main({}, {}, tail.c_str(), plat::SW_SHOWNORMAL);
    } catch (const plat::InternalError&) {
        return 1;
    }
}
