// The download stream of an internet file: one download collected into a growing memory stream,
// read like a file while it arrives. Readers wait for the bytes they ask for with the wait
// cursor; Escape or Ctrl+Break ends a wait, and 10 s without progress (the connection counted)
// ends the download. Progress is counted as URL transfers (bytes) and URL connections.
//
// The built-in class library hands it out to plug-ins and linked media under its class id with
// its four interfaces (runtime/plugins/host/netstream). Only http and https reach the network, at
// most 64 MiB.
#pragma once
#include "platform/net/downloader.h"
#include "runtime/base/mem.h"
#include "runtime/files/mem_stream.h"
#include "runtime/files/net_wait.h"

#include <cstdint>
#include <memory>

constexpr size_t kStreamStart = 512; // the first buffer of a stream being read

// What the stream's operations answer.
enum NetStreamResult : int32_t {
    kNetStreamOk = 0,
    kNetStreamNoMemory = int32_t(0x80040002),
    kNetStreamNotOpen = int32_t(0x80040050),
    kNetStreamAlreadyOpen = int32_t(0x80040051),
    kNetStreamNoData = int32_t(0x80040052), // a missing argument, or no data
    kNetStreamFailed = int32_t(0x80040053), // failed, aborted, cancelled or timed out
    kNetStreamShort = int32_t(0x80040054), // fewer bytes than asked: the end of the data
    kNetStreamReadOnly = int32_t(0x80040055), // writing, or an access other than reading
    kNetStreamBeyondEnd = int32_t(0x80040056),
};

constexpr uint32_t kNetStreamTimeoutMs = 10000;

class QovNetStream final : private plat::NetSink {
public:
    using Factory = std::unique_ptr<plat::NetDownloader> (*)();
    // factory makes the downloader of each start; null: the libcurl one.
    explicit QovNetStream(Factory factory = nullptr);
    ~QovNetStream() override;
    QovNetStream(const QovNetStream&) = delete;
    QovNetStream& operator=(const QovNetStream&) = delete;

    // The address: a copy the caller owns (none without an address), or a new text.
    [[nodiscard]] int32_t get_url(MemHandle* out) const;
    [[nodiscard]] int32_t set_url(const char* text);
    void set_options(int32_t value) { options_ = value; }
    int32_t get_caching() const { return options_; }
    // Done with status 0, data present and every announced byte received.
    bool is_complete() const;
    // Starts the download (a finished good one is kept; another is aborted first).
    [[nodiscard]] int32_t start();
    // Stops a running download and collects what arrived as the data.
    [[nodiscard]] int32_t abort();
    // The downloader's last status; bytes (may be null) the bytes received.
    int32_t get_result(int32_t* bytes) const;
    // Waits until count bytes are there or the download ends.
    [[nodiscard]] int32_t wait_for_bytes(int32_t count);
    [[nodiscard]] int32_t lock_data(void** out);
    void unlock_data();
    // A complete download's block, handed to the caller with its size (the stream must be
    // closed); otherwise none, 0 and kNetStreamFailed.
    [[nodiscard]] int32_t get_data(MemHandle* out, int32_t* size);

    [[nodiscard]] int32_t open(int32_t access, int32_t seek_mode);
    [[nodiscard]] int32_t close();
    // count bytes from the position. With done, fewer bytes are kNetStreamShort only when none
    // could be read; without it whenever there are fewer than asked.
    [[nodiscard]] int32_t read(void* buffer, int32_t count, int32_t* done);
    [[nodiscard]] int32_t peek_read(void* buffer, int32_t count, int32_t* done);
    [[nodiscard]] int32_t write(const void* buffer, int32_t count, int32_t* done);
    [[nodiscard]] int32_t get_position(int32_t* out) const;
    [[nodiscard]] int32_t set_position(int32_t position);
    // Waits until the size is known.
    [[nodiscard]] int32_t get_end(int32_t* out);
    [[nodiscard]] int32_t flush() { return kNetStreamOk; }
    [[nodiscard]] int32_t get_modes(int32_t* access, int32_t* seek_mode) const;

    // Whether count more bytes from the position need no wait (or waiting cannot help).
    bool ensure_available(int32_t count) const;
    // Lets the downloader move.
    void service();

    // The sink's operations, public for the plug-in host's interface and for tests.
    void on_start(int32_t status) override;
    void on_progress(int32_t status, int64_t total, int32_t bytes) override;
    void on_complete(int32_t status) override;
    void set_status(int32_t status) { status_ = status; }

private:
    struct Bytes {
        MemHandle block;
        int64_t size; // bytes written into it
    };
    // The bytes that arrived: in the memory stream while it exists, then the stream's own.
    Bytes bytes_held() const;
    void release_downloader();

    Factory factory_;
    int32_t access_ = 0;
    int32_t seek_mode_ = 0;
    bool open_ = false;
    int32_t position_ = 0;
    int32_t options_ = 0;
    MemHandle url_ {};
    uint32_t timeout_ms_ = kNetStreamTimeoutMs;
    MemHandle data_ {}; // while no memory stream holds it
    int64_t data_size_ = 0;
    MemHandle locked_ {}; // the block lock_data locked
    std::unique_ptr<MemStream> target_;
    std::unique_ptr<plat::NetDownloader> downloader_;
    bool aborted_ = false;
    uint32_t start_tick_ = 0;
    uint32_t progress_tick_ = 0;
    int32_t status_ = 0;
    bool done_ = false;
    int64_t total_ = -1;
    int64_t received_ = 0;
    NetTransferCount counted_;
};
