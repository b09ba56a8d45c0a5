/*
 * Keeps one listener list per bus event, each sorted by ascending rank, in storage that lasts for
 * the whole program. Joining first drops the module's earlier row for that event, so a module
 * holds at most one row per event. Posting calls every listener of a snapshot of the list, in list
 * order.
 */
#include "runtime/base/module_bus.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::vector<BusListen>& listeners(BusEvent event)
{
    static std::vector<BusListen> s_lists[kBusEventCount];
    return s_lists[static_cast<int>(event)];
}

bool same_module(const BusListen& row, const char* module)
{
    return std::strcmp(row.module, module) == 0;
}

} // namespace

void bus_listen(const BusListen& row)
{
    bus_forget(row.event, row.module);
    std::vector<BusListen>& list = listeners(row.event);
    // upper_bound places the row after every row of equal rank, so listeners with equal ranks hear
    // the event in the order their modules joined.
    auto after = std::upper_bound(list.begin(), list.end(), row.rank,
        [](int rank, const BusListen& other) { return rank < other.rank; });
    list.insert(after, row);
}

void bus_forget(BusEvent event, const char* module)
{
    std::erase_if(listeners(event), [&](const BusListen& row) { return same_module(row, module); });
}

void bus_post(BusEvent event, int detail)
{
    // A listener may leave (or another join) while the event is heard: walk a copy.
    const std::vector<BusListen> list = listeners(event);
    for (const BusListen& row : list)
        row.listener(detail);
}

bool bus_listens(BusEvent event, const char* module)
{
    const std::vector<BusListen>& list = listeners(event);
    return std::any_of(
        list.begin(), list.end(), [&](const BusListen& row) { return same_module(row, module); });
}
