// A Plexa's global handler against a system function: the interpreter runs x := twice(i) a
// million times through an in-process Plexa's "*twice integer x", and x := Max(i, 2) as many
// times. Both programs are compiled as a piece's Calc statements and checked before anything is
// timed.
#include "runtime/plugins/piece/scripting.h"

#include "bench/bench_calls.h"
#include "fuzz/pkernel_fuzz.h"
#include "runtime/plugins/host/values.h"
#include "tests/pluginhost/inprocess_plexa.h"

namespace {

const char kTable[] = "plexa Counter\nnew me\n*twice integer x\n"; // a table starts with "new me"

QovResult twice(QovCallRecord* record)
{
    int32_t x = record->count > 0 && record->arguments[0].type == QOV_TYPE_INTEGER
        ? record->arguments[0].payload
        : 0;
    return qov_value_set_integer(2 * x, &record->result);
}

bool start_plexa()
{
    inprocess_plexa::on_call = twice;
    if (!inprocess_plexa::add_library(open_builtin_session()))
        return false;
    IQovDict* entry = inprocess_plexa::entry;
    if (entry->vtbl->Put(entry, QOV_TYPE_TEXT, kTable, sizeof kTable, QOV_KEY_MESSAGE_TABLE)
        != QOV_OK)
        return false;
    (void)splx_register_class(
        "fix.p32", entry, &inprocess_plexa::kFixtureClass, &QOV_IID_SCRIPTING);
    return splx_find_global("twice") != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    std::string folder = bench_write_piece("storvel_scripting",
        "kind PCRS\nfunction twice plexa \"Counter\"\nicon map \"Top\" {\n    icon calc "
        "\"Calls\"\n}\n",
        "course.v5r");
    bool ready = bench_calls::start();
    splx_install();
    ready = ready && start_plexa() && bench_calls::open(folder);
    int result = 1;
    if (!ready)
        std::fprintf(stderr, "the runtime, the Plexa or the piece did not start\n");
    else
        result = bench_calls::measure("BM_PlexaFunction", bench_calls::compile("twice(I)"), 2000000,
            "BM_SystemFunction", bench_calls::compile("Max(I, 2)"), 1000000);
    splx_term();
    bench_calls::stop(folder);
    return result;
}
