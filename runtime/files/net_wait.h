// What the download waits need of the layers above: the wait cursor, standard cursor 5 and the
// screen flush (ui's cursor provides them), with the helpers both waits share: a pass's look at
// the keyboard and the lines of the trace's net channel. Without the provider nothing is shown:
// no cursor, no flush.
#pragma once
#include "runtime/base/hook_table.h"

#include <cstdint>

// Installed with provider_install (null: none).
struct NetWaitHooks {
    virtual void wait_begin() { } // the wait cursor's period
    virtual void wait_step() { }
    virtual void wait_end() { }
    // Shows standard cursor number; the previous cursor as a stored number (none: 0).
    virtual int32_t cursor_set_standard(int32_t /*number*/) { return 0; }
    virtual void screen_flush() { }
};

// The provider's services.
void net_wait_begin();
void net_wait_step();
void net_wait_end();
int32_t net_cursor_set_standard(int32_t number);
void net_screen_flush();

// One pass's look at the keyboard: true when Ctrl+Break is held, or when the key-down taken
// from the queue (at most one a pass; any other key is lost) is Escape.
bool net_wait_cancel_key();

// Why an address was not fetched, as the trace names it.
enum class NetRefusal {
    scheme, // not a web or file address, or a file address on another host
    redirect, // a redirect to another scheme, or too many
    size, // above the cap of a transfer that must be whole
};
//   net fetch "ADDRESS" result R bytes N cancelled C
void net_trace_fetch(const char* address, int result, int64_t bytes, int cancelled);
//   net refused "ADDRESS" scheme|redirect|size
void net_trace_refused(const char* address, NetRefusal why);

// The transfer counters of one download: a connection (kind 4) counted once the transfer
// starts, its bytes as URL transfers (kind 1).
class NetTransferCount {
public:
    NetTransferCount();
    ~NetTransferCount() { end(); }
    NetTransferCount(const NetTransferCount&) = delete;
    NetTransferCount& operator=(const NetTransferCount&) = delete;
    void begin(); // the download is asked for
    void started(); // the downloader started the transfer
    void add(int32_t bytes);
    void end(); // ends whatever runs; a connection never started is not counted

private:
    uint32_t id_;
    bool connecting_ = false;
    bool transferring_ = false;
};
