// The downloader: fetches one address into a target, reporting to a sink, and works only when
// serviced (no thread of its own). Only http and https reach the network; redirects are followed
// to http and https only, at most five; TLS peers are verified; the transfer stops at the
// caller's cap. The plug-in host will create it by its class id; until then the runtime makes
// it with net_downloader_new. A test or fuzz target may stand in its own through the interface.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace plat {

// What a transfer ended with, as the sink hears it.
enum NetStatus : int32_t {
    kNetOk = 0,
    kNetFailed = 1, // no connection, a broken transfer, an HTTP error status
    kNetRefusedScheme = 2, // not an http or https address
    kNetRefusedRedirect = 3, // a redirect to another scheme, or more than five
    kNetRefusedSize = 4, // more bytes than the cap of a transfer that must be whole
    kNetNoMemory = 5, // the target could not take the bytes
};

// Where the bytes go; false when they could not be kept.
class NetTarget {
public:
    virtual ~NetTarget() = default;
    virtual bool write(const uint8_t* bytes, size_t size) = 0;
};

// What the downloader reports. total is the size the server announced (-1 unknown; at most the
// cap when the cap keeps what fits), bytes the bytes just written.
class NetSink {
public:
    virtual ~NetSink() = default;
    virtual void on_start(int32_t status) = 0;
    virtual void on_progress(int32_t status, int64_t total, int32_t bytes) = 0;
    virtual void on_complete(int32_t status) = 0;
};

// What happens at the cap.
enum class NetCap {
    keep, // the first max_bytes are the resource: the transfer ends there, complete
    fail, // a resource above max_bytes fails with kNetRefusedSize
};

struct NetLimits {
    int64_t max_bytes = int64_t(64) << 20;
    NetCap cap = NetCap::fail;
};

class NetDownloader {
public:
    virtual ~NetDownloader() = default;
    // Starts the transfer; kNetOk, or the refusal (the sink then hears nothing). A transfer
    // already running is stopped first. target and sink must outlive the transfer.
    virtual int32_t download(
        const char* address, NetTarget& target, NetSink& sink, const NetLimits& limits)
        = 0;
    // Lets the transfer move: when nothing was ready, waits for the network at most 1 ms of
    // real time.
    virtual void service() = 0;
    // Ends a running transfer; the sink hears on_complete(status). Nothing when none runs.
    virtual void stop(int32_t status) = 0;
};

// The downloader over libcurl; null when libcurl cannot start.
std::unique_ptr<NetDownloader> net_downloader_new();

} // namespace plat
