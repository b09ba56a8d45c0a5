/*
 * Tracks one download's reported status, byte count and total, plus the tick of its last activity,
 * so that timed_out can tell when the download has been silent for longer than its time-out.
 */
#include "runtime/files/download_status.h"

#include "platform/kernel/clock.h"

#include <algorithm>

DownloadState::DownloadState()
    : last_activity(plat::get_tick_count())
{
}

void DownloadState::on_start(int32_t s)
{
    status = s;
    last_activity = plat::get_tick_count();
}

void DownloadState::on_complete(int32_t s)
{
    status = s;
    done = true;
    last_activity = plat::get_tick_count();
}

void DownloadState::on_progress(int32_t s, int64_t reported_total, int32_t increment)
{
    status = s;
    bytes += increment;
    total = reported_total;
    // A delivery that arrives after the time-out does not refresh the tick, so timed_out stays
    // true.
    if (increment != 0 && !timed_out())
        last_activity = plat::get_tick_count();
}

void DownloadState::set_timeout(uint32_t ms)
{
    // For example, 60000 ms is stored as 32767; 0 makes timed_out always false.
    timeout = int16_t(std::min<uint32_t>(ms, 32767));
    last_activity = plat::get_tick_count();
}

bool DownloadState::timed_out() const
{
    return timeout > 0 && plat::get_tick_count() - last_activity >= uint32_t(timeout);
}
