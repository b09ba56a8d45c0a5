// A download's status as its downloader reports it: the last status, completion, the bytes and
// the announced total, and whether the download has been silent longer than its time-out. The
// URL downloads wait on it and plug-ins read it through the download-status class.
#pragma once
#include <cstdint>

constexpr int16_t kDownloadSilenceMs = 10000; // the time-out of a new status

struct DownloadState {
    int32_t status = 0;
    bool done = false;
    int16_t timeout = kDownloadSilenceMs; // milliseconds; 0: never
    uint32_t last_activity;
    int64_t bytes = 0;
    int64_t total = -1;

    DownloadState();
    // What the downloader reports, under the names a download sink gives them.
    void on_start(int32_t s);
    void on_complete(int32_t s);
    // A delivery of increment bytes counts as activity unless the download timed out already.
    void on_progress(int32_t s, int64_t reported_total, int32_t increment);
    void set_status(int32_t s) { status = s; }
    // Sets the time-out (cut to what the field holds) and counts as activity.
    void set_timeout(uint32_t ms);
    bool timed_out() const;
};
