// A user function against a system function: the interpreter runs x := Add(i, 2) a million
// times through the fixture user-code library, and x := Max(i, 2) as many times. Both programs
// are compiled as a piece's Calc statements and checked before anything is timed.
#include "bench/bench_calls.h"

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    std::string library = bench_folder().file("usercall.u32");
    std::string folder = bench_write_piece("storvel_usercall",
        "kind PCRS\nfunction Add \"LLL\" library \"C:" + library
            + "\"\nicon map \"Top\" {\n    icon calc \"Calls\"\n}\n",
        "course.v5r");
    std::filesystem::copy_file(
        UCFIXTURE_PATH, library, std::filesystem::copy_options::overwrite_existing);
    bool ready = bench_calls::start();
    ready = ready && bench_calls::open(folder);
    int result = 1;
    if (!ready)
        std::fprintf(stderr, "the runtime or the piece did not start\n");
    else
        result = bench_calls::measure("BM_UserFunction", bench_calls::compile("Add(I, 2)"), 1000002,
            "BM_SystemFunction", bench_calls::compile("Max(I, 2)"), 1000000);
    bench_calls::stop(folder);
    return result;
}
