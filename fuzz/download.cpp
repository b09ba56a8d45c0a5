// A fake downloader replays fuzzed events (progress with any counts and totals, statuses,
// completion, stalls) into the download stream and into urldl_fetch, while the stream is read,
// peeked and positioned at fuzzed places and a plug-in reports into the stream's sink out of
// turn: every byte read is a byte the downloader wrote at that
// place, and nothing is leaked. When the input runs out the download fails, so no wait lasts.
#include "platform/kernel/clock.h"
#include "runtime/base/mem.h"
#include "runtime/files/net_stream.h"
#include "runtime/store/urldl.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Traps, so a broken expectation stops the run and the fuzzer keeps the input that caused it.
void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Takes the fuzz input from the front; once it is used up every read yields 0, so the script never
// reads past the buffer and a cut-off input plays on with zeros.
struct Input {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool empty() const { return size == 0; }
    uint8_t u8()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    int32_t i32()
    {
        uint32_t v = 0;
        // Four bytes, first one highest: 01 02 03 04 gives 0x01020304; with only 01 left the rest
        // come in as zeros, giving 0x01000000.
        for (int i = 0; i < 4; ++i)
            v = v << 8 | u8();
        return int32_t(v);
    }
    // A small count most of the time, any value now and then.
    int32_t count()
    {
        uint8_t kind = u8();
        // A kind of 0 to 199 gives one more byte (0..255), 200 to 249 gives two more bytes (at
        // most 65535), and 250 to 255 gives a full i32 that may be negative.
        return kind < 200 ? int32_t(u8()) : kind < 250 ? int32_t(u8() << 8 | u8()) : i32();
    }
};

// Shared by the downloader and both players, and reset for each input.
Input g_in;
std::string g_written; // what the current download wrote, in order

// sink_ marks a running download: download sets it and finish clears it, so each download gets at
// most one on_complete.
class FuzzDownloader final : public plat::NetDownloader {
public:
    int32_t download(const char*, plat::NetTarget& target, plat::NetSink& sink,
        const plat::NetLimits& limits) override
    {
        // A refused scheme records nothing, so sink_ stays null and service and stop do nothing.
        if (g_in.u8() == 0xFF)
            return plat::kNetRefusedScheme;
        target_ = &target;
        sink_ = &sink;
        limits_ = limits;
        // Cleared before any bytes go out, so the checks compare only with this download's bytes.
        g_written.clear();
        sink.on_start(0);
        return plat::kNetOk;
    }
    void service() override
    {
        if (!sink_)
            return;
        // Finishing on empty input is what ends every wait once the script is used up.
        if (g_in.empty()) {
            finish(plat::kNetFailed);
            return;
        }
        // Values 3 and 4 both fall through to the stall.
        switch (g_in.u8() % 5) {
        case 0: { // bytes, reported truly or not
            size_t n = std::min<size_t>(g_in.u8(), g_in.size);
            // Keeps the total within max_bytes: with max_bytes 100 and 90 bytes written, an n of
            // 20 becomes 10.
            if (int64_t(g_written.size() + n) > limits_.max_bytes)
                n = size_t(limits_.max_bytes) - g_written.size();
            std::string bytes(reinterpret_cast<const char*>(g_in.data), n);
            g_in.data += n;
            g_in.size -= n;
            // A write the target refuses ends the download before g_written grows, so g_written
            // holds only accepted bytes.
            if (!target_->write(reinterpret_cast<const uint8_t*>(bytes.data()), n)) {
                finish(plat::kNetNoMemory);
                return;
            }
            g_written += bytes;
            bool honest = g_in.u8() & 1;
            // The total is -1 half the time, and the count is made up when honest is not set, so
            // the stream must not rely on progress reports.
            int64_t total = g_in.u8() & 1 ? -1 : int64_t(g_in.count());
            sink_->on_progress(0, total, honest ? int32_t(n) : g_in.count());
            break;
        }
        case 1: // progress that delivers nothing
            // Subtracting 1 from count() makes -1 reachable as a total when the count is 0.
            sink_->on_progress(g_in.u8() & 1 ? 0 : g_in.i32(), int64_t(g_in.count()) - 1, 0);
            break;
        case 2: finish(g_in.u8() & 1 ? 0 : g_in.i32()); break;
        default: // a stall
            break;
        }
    }
    void stop(int32_t status) override
    {
        if (sink_)
            finish(status);
    }

private:
    // sink_ is cleared before on_complete, so a call back into service or stop from inside
    // on_complete finds the download over and sends no second completion.
    void finish(int32_t status)
    {
        plat::NetSink* sink = sink_;
        sink_ = nullptr;
        sink->on_complete(status);
    }
    plat::NetTarget* target_ = nullptr;
    plat::NetSink* sink_ = nullptr;
    plat::NetLimits limits_;
};

// Handed to the stream and to urldl; each call makes a fresh downloader.
std::unique_ptr<plat::NetDownloader> make_fuzz_downloader()
{
    return std::make_unique<FuzzDownloader>();
}

// The bytes read at from must be the bytes written there.
void check_read(const std::vector<uint8_t>& buffer, int32_t from, int32_t done)
{
    // done must be a count the buffer could hold; when it is 0, no place is checked.
    check(done >= 0 && done <= int32_t(buffer.size()));
    if (done == 0)
        return; // nothing read, wherever the position stands
    check(from >= 0 && size_t(from) + size_t(done) <= g_written.size());
    // With from 5 and done 3, buffer bytes 0 to 2 are compared with written bytes 5 to 7.
    check(std::memcmp(buffer.data(), g_written.data() + from, size_t(done)) == 0);
}

void play_stream()
{
    QovNetStream stream(make_fuzz_downloader);
    check(stream.set_url("http://host.test/f") == kNetStreamOk);
    (void)stream.open(0, 0);
    // At most 64 steps, so one input's run stays short.
    for (int step = 0; step < 64 && !g_in.empty(); ++step) {
        // The position before a read is where that read's bytes must come from in g_written.
        int32_t position = 0;
        check(stream.get_position(&position) == kNetStreamOk);
        switch (g_in.u8() % 11) {
        case 0:
        case 1: {
            int32_t count = g_in.count();
            // A count of -3 gives an empty buffer but still asks for -3; a count of 70000 gives
            // 65536 bytes and asks for 65536.
            std::vector<uint8_t> buffer(size_t(std::clamp(count, 0, 1 << 16)));
            int32_t done = 0;
            bool with_count = g_in.u8() & 1;
            int32_t asked = count < 0 ? count : int32_t(buffer.size());
            int32_t result = g_in.u8() & 1
                ? stream.peek_read(buffer.data(), asked, with_count ? &done : nullptr)
                : stream.read(buffer.data(), asked, with_count ? &done : nullptr);
            // Only a reported count from a successful call is checked.
            if (with_count && result == kNetStreamOk)
                check_read(buffer, position, done);
            break;
        }
        case 2: (void)stream.set_position(g_in.count()); break;
        case 3: {
            int32_t end = 0;
            if (stream.get_end(&end) == kNetStreamOk)
                check(end >= 0);
            break;
        }
        case 4: {
            void* bytes = nullptr;
            if (stream.lock_data(&bytes) == kNetStreamOk) {
                check(bytes != nullptr);
                stream.unlock_data();
            }
            break;
        }
        // After close, the stream's data must be every byte written, in order.
        case 5: {
            (void)stream.close();
            MemHandle data {};
            int32_t size = 0;
            if (stream.get_data(&data, &size) == kNetStreamOk) {
                check(size >= 0 && size_t(size) == g_written.size());
                check(std::memcmp(MemLock(data).get(), g_written.data(), size_t(size)) == 0);
                mem_free(data);
            }
            break;
        }
        case 6: (void)stream.start(); break;
        case 7: (void)stream.abort(); break;
        case 8: (void)stream.open(0, 0); break;
        case 9: // a plug-in's report into the stream's sink, in or out of turn
            switch (g_in.u8() % 4) {
            case 0: stream.on_start(g_in.u8() & 1 ? 0 : g_in.i32()); break;
            case 1: stream.on_progress(g_in.i32(), g_in.i32(), g_in.i32()); break;
            case 2: stream.on_complete(g_in.u8() & 1 ? 0 : g_in.i32()); break;
            default: stream.set_status(g_in.i32()); break;
            }
            break;
        // Only the value 10 reaches here.
        default:
            (void)stream.wait_for_bytes(g_in.count());
            (void)stream.is_complete();
            (void)stream.ensure_available(g_in.count());
            break;
        }
    }
}

void play_fetch()
{
    MemHandle data {};
    // Set to -1 so the checks can see whether the fetch filled them in.
    int32_t bytes = -1;
    int cancelled = -1;
    char name[16];
    bool whole = g_in.u8() & 1;
    // max_bytes runs from 1 to 16321 (255 * 64 + 1), and the cap either keeps or fails.
    plat::NetLimits limits { int64_t(g_in.u8()) * 64 + 1,
        g_in.u8() & 1 ? plat::NetCap::keep : plat::NetCap::fail };
    int result = urldl_fetch_capped("http://host.test/dir/file", uint32_t(g_in.u8()) * 10, limits,
        whole ? &data : nullptr, name, sizeof name, &bytes, &cancelled);
    check(result == kUrldlOk || result == kUrldlFailed);
    check(cancelled == 0 || cancelled == 1);
    // If a handle came back, the fetch must have succeeded and the handle must hold exactly the
    // bytes written.
    if (data) {
        check(result == kUrldlOk && bytes >= 0 && size_t(bytes) == g_written.size());
        check(std::memcmp(MemLock(data).get(), g_written.data(), size_t(bytes)) == 0);
        mem_free(data);
    }
    // On success the name must be the address's last segment.
    if (result == kUrldlOk)
        check(std::strcmp(name, "file") == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Done once: the virtual clock and the factory handed to urldl.
    static bool ready = [] {
        plat::clock_use_virtual(1000, 0);
        urldl_set_downloader_factory(make_fuzz_downloader);
        return true;
    }();
    (void)ready;
    g_in = { data, size };
    // The first byte picks the fetch or the stream.
    if (g_in.u8() & 1)
        play_fetch();
    else
        play_stream();
    return 0;
}
