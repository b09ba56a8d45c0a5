// qovscan: scans a plug-in folder and prints what the registration cache will hold; see
// docs/plugins.md.
#include "tools/qovscan/qovscan_main.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    std::string out, err;
    int status = qovscan_main(argc, argv, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
}
