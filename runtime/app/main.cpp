// svrun32's entry: picks the platform's backend, then runs the program as its WinMain would,
// with the command line's words joined into one tail in the program's code page.
#include "platform/backend/backend_start.h"
#include "platform/kernel/process.h"
#include "platform/window/winpos.h"
#include "runtime/app/app.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#ifdef STORVEL_TEST_HOOKS
#include "runtime/app/app_test_hook.h"
#endif

int main(int argc, char** argv)
{
    std::string error;
    if (!plat::backend_start_for_program(error)) {
        std::fprintf(stderr, "svrun32: %s\n", error.c_str());
        return 2;
    }
    std::string tail = plat::command_line_from_host(argc, argv);
#ifdef STORVEL_TEST_HOOKS
    app_test_hook_install();
#endif
    return app_main(tail.c_str(), plat::SW_SHOWNORMAL);
}
