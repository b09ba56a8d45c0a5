/*
 * Tests QovNetStream against a scripted fake downloader and then against a local test server. The
 * fake takes one queued Event from the shared deque each time it is serviced: it writes bytes into
 * the target and reports progress, or it completes the sink. An empty queue or a "nothing" event
 * leaves it stalled. Events only advance when service runs, either inside the stream's waits or
 * when a test calls it directly, so each test queues its events before open. The global counters
 * record how many downloads started and were stopped, which lets tests check that a failure
 * releases its download.
 */
#include "platform/kernel/clock.h"
#include "runtime/base/trace.h"
#include "runtime/files/net_stream.h"
#include "runtime/files/net_wait.h"
#include "runtime/files/netprof.h"
#include "tests/net_server.h"
#include "tests/platform/control_test_support.h"

#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// What the fake downloader does at each service: deliver bytes (with the total it announces),
// complete with a status, or nothing (a stall).
struct Event {
    // A "nothing" event is popped and ignored, so the download stalls for one service, exactly as
    // an empty queue stalls it.
    enum Kind { bytes, complete, nothing } kind;
    std::string data {};
    // -1 announces no size and is passed to on_progress unchanged.
    int64_t total = -1;
    // Read only by complete events; 0 is the success status the tests expect from get_result.
    int32_t status = 0;
};

// Global because make_fake builds a fresh downloader that tests cannot reach; the queue is
// consumed in order, one event per service.
std::deque<Event> g_events;
int g_downloads = 0;
int g_stops = 0;

class FakeDownloader final : public plat::NetDownloader {
public:
    // Ignores the address and the limits, keeps the target and sink for later services and reports
    // the start at once; g_downloads lets a test see that a refused open never got this far.
    int32_t download(
        const char*, plat::NetTarget& target, plat::NetSink& sink, const plat::NetLimits&) override
    {
        ++g_downloads;
        target_ = &target;
        sink_ = &sink;
        sink.on_start(0);
        return plat::kNetOk;
    }
    void service() override
    {
        // Once finished, sink_ is null, so any events left in the queue stay there for the next
        // download.
        if (!sink_ || g_events.empty())
            return;
        Event e = g_events.front();
        g_events.pop_front();
        if (e.kind == Event::bytes) {
            // The bytes are written before progress is reported, so the stream finds them in its
            // target when it handles on_progress; the count is this delivery's size, not a running
            // sum.
            target_->write(reinterpret_cast<const uint8_t*>(e.data.data()), e.data.size());
            sink_->on_progress(0, e.total, int32_t(e.data.size()));
        } else if (e.kind == Event::complete) {
            finish(e.status);
        }
    }
    void stop(int32_t status) override
    {
        // Only a running download is counted, so stopping one that has already completed leaves
        // g_stops unchanged; tests rely on this to tell a released download from one that ended by
        // itself.
        if (sink_) {
            ++g_stops;
            finish(status);
        }
    }

private:
    void finish(int32_t status)
    {
        // sink_ is cleared before on_complete, so a stop or service reached from inside the
        // completion sees nothing running and cannot complete twice.
        plat::NetSink* sink = sink_;
        sink_ = nullptr;
        sink->on_complete(status);
    }
    plat::NetTarget* target_ = nullptr;
    plat::NetSink* sink_ = nullptr;
};

std::unique_ptr<plat::NetDownloader> make_fake() { return std::make_unique<FakeDownloader>(); }

class NetStreamTest : public wintest::ScriptedControlTest {
protected:
    void SetUp() override
    {
        ScriptedControlTest::SetUp();
        g_events.clear();
        g_downloads = g_stops = 0;
        provider_install<NetWaitHooks>(nullptr);
        // Net tracing is switched on so the last test can collect the "net " lines from log_lines.
        trace_set(kTraceNet);
        // Profiling counters start at zero for each test because AServersFileIsReadAndCounted
        // checks exact totals.
        netprof_clear();
    }
    void TearDown() override
    {
        trace_set(-1);
        netprof_clear();
        ScriptedControlTest::TearDown();
    }
    // An open stream over the fake whose data are bytes in one delivery and a completion.
    void open_fake(QovNetStream& stream, const std::string& bytes, int64_t total)
    {
        // The first service delivers every byte, but the stream is not complete until a second
        // service takes the completion event.
        g_events = { { Event::bytes, bytes, total }, { Event::complete } };
        ASSERT_EQ(stream.set_url("http://host.test/file"), kNetStreamOk);
        ASSERT_EQ(stream.open(0, 0), kNetStreamOk);
    }
};

TEST_F(NetStreamTest, ReadsNearTheEndAndPositions)
{
    // The script only waits, so no key arrives to cut any of the stream's waits short.
    start_script("wait 100000\n");
    QovNetStream stream(make_fake);
    open_fake(stream, std::string(100, 'x'), 100);
    char buffer[128];
    int32_t done = -1;
    struct Case {
        const char* name;
        bool with_count;
        int32_t result;
        int32_t done;
        int32_t position_after;
    };
    const Case cases[] = {
        { "with a count: the 10 bytes left", true, kNetStreamOk, 10, 100 },
        { "without one: the end of data", false, kNetStreamShort, -1, 100 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With 100 bytes, position 90 leaves 10. With a count, a short read answers Ok and reports
        // 10; without a count it answers Short. Either way the position moves to 100.
        ASSERT_EQ(stream.set_position(90), kNetStreamOk);
        done = -1;
        EXPECT_EQ(stream.read(buffer, 100, c.with_count ? &done : nullptr), c.result);
        EXPECT_EQ(done, c.done);
        int32_t position = -1;
        EXPECT_EQ(stream.get_position(&position), kNetStreamOk);
        EXPECT_EQ(position, c.position_after);
    }
    EXPECT_EQ(stream.read(buffer, 5, &done), kNetStreamShort); // at the end: nothing at all
    EXPECT_EQ(done, 0);

    ASSERT_EQ(stream.set_position(40), kNetStreamOk);
    // 100 is the last valid position. Both 101 and -1 are refused and leave the position at 40.
    EXPECT_EQ(stream.set_position(101), kNetStreamBeyondEnd);
    EXPECT_EQ(stream.set_position(-1), kNetStreamBeyondEnd);
    int32_t position = -1, end = -1;
    EXPECT_EQ(stream.get_position(&position), kNetStreamOk);
    EXPECT_EQ(position, 40);
    EXPECT_EQ(stream.peek_read(buffer, 4, &done), kNetStreamOk);
    EXPECT_EQ(stream.get_position(&position), kNetStreamOk);
    EXPECT_EQ(position, 40);
    EXPECT_EQ(stream.get_end(&end), kNetStreamOk);
    EXPECT_EQ(end, 100);
    // All bytes have arrived, but the completion event is still queued, so a request past the end
    // cannot succeed until the service call below delivers it.
    EXPECT_FALSE(stream.is_complete()); // every byte, but the downloader has not finished
    EXPECT_FALSE(stream.ensure_available(1000));
    stream.service();
    EXPECT_TRUE(stream.is_complete());
    EXPECT_TRUE(stream.ensure_available(1000));
}

TEST_F(NetStreamTest, OperationsAnswerTheirCodes)
{
    start_script("wait 100000\n");
    QovNetStream stream(make_fake);
    int32_t done = -1;
    char byte = 0;
    // Fails before any download because no URL has been set.
    EXPECT_EQ(stream.open(0, 0), kNetStreamFailed); // no address
    EXPECT_EQ(stream.close(), kNetStreamNotOpen);
    ASSERT_EQ(stream.set_url("http://host.test/a"), kNetStreamOk);
    // The write mode is refused, yet get_modes still reports the requested 1 and 2, and no
    // download starts.
    EXPECT_EQ(stream.open(1, 2), kNetStreamReadOnly);
    int32_t access = -1, seek = -1;
    EXPECT_EQ(stream.get_modes(&access, &seek), kNetStreamOk);
    EXPECT_EQ(access, 1);
    EXPECT_EQ(seek, 2);
    EXPECT_EQ(g_downloads, 0);

    g_events = { { Event::bytes, "abc", 3 }, { Event::complete } };
    ASSERT_EQ(stream.open(0, 0), kNetStreamOk);
    EXPECT_EQ(g_downloads, 1);
    EXPECT_EQ(stream.open(0, 0), kNetStreamAlreadyOpen);
    EXPECT_EQ(stream.write("x", 1, &done), kNetStreamReadOnly);
    EXPECT_EQ(stream.flush(), kNetStreamOk);
    EXPECT_EQ(stream.read(nullptr, 1, &done), kNetStreamNoData);
    MemHandle data {};
    int32_t size = -1;
    // get_data hands over the bytes only after completion; until then it answers Failed and sets
    // an empty handle and a size of 0.
    EXPECT_EQ(stream.get_data(&data, &size), kNetStreamFailed); // open, and not done yet
    EXPECT_FALSE(data);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(stream.read(&byte, 1, &done), kNetStreamOk);
    EXPECT_EQ(byte, 'a');
    EXPECT_EQ(stream.close(), kNetStreamOk);
    EXPECT_EQ(stream.get_data(&data, &size), kNetStreamFailed); // closed, still not done
    // Completion is delivered even after close, and the stream keeps its data, as the get_data
    // call further down shows.
    stream.service();

    MemHandle url {};
    ASSERT_EQ(stream.get_url(&url), kNetStreamOk);
    EXPECT_STREQ(MemLock(url).as<const char>(), "http://host.test/a");
    // get_url gives the caller a handle that the caller must free.
    mem_free(url);
    int32_t received = -1;
    EXPECT_EQ(stream.get_result(&received), 0);
    EXPECT_EQ(received, 3);

    ASSERT_EQ(stream.get_data(&data, &size), kNetStreamOk);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(std::string(MemLock(data).as<const char>(), 3), "abc");
    mem_free(data);
    // The first successful get_data passed ownership of the block to the caller, so a second call
    // finds nothing.
    EXPECT_EQ(stream.get_data(&data, &size), kNetStreamFailed); // handed over once
}

// A size announced before any byte (as the downloader reports a final answer's headers) sizes
// the block at once; the data that follow land in order, whether they fill it in one delivery
// or several.
TEST_F(NetStreamTest, ASizeAnnouncedBeforeTheDataHoldsTheDataInOrder)
{
    start_script("wait 100000\n");
    std::string data;
    for (int i = 0; i < 6000; i++)
        data.push_back(char('a' + i % 26));
    static const struct {
        const char* name;
        std::vector<size_t> pieces;
    } kRows[] = {
        { "one delivery", { 6000 } },
        { "three deliveries", { 1000, 3000, 2000 } },
        { "a byte, then the rest", { 1, 5999 } },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        QovNetStream stream(make_fake);
        // The empty first delivery only announces 6000, so get_end knows the size before any byte
        // has arrived.
        g_events = { { Event::bytes, "", 6000 } };
        size_t at = 0;
        for (size_t piece : row.pieces) {
            g_events.push_back({ Event::bytes, data.substr(at, piece), 6000 });
            at += piece;
        }
        g_events.push_back({ Event::complete });
        ASSERT_EQ(stream.set_url("http://host.test/file"), kNetStreamOk);
        ASSERT_EQ(stream.open(0, 0), kNetStreamOk);
        int32_t end = -1;
        EXPECT_EQ(stream.get_end(&end), kNetStreamOk);
        EXPECT_EQ(end, 6000);
        std::string got(6000, '\0');
        int32_t done = 0;
        EXPECT_EQ(stream.read(got.data(), 6000, &done), kNetStreamOk);
        EXPECT_EQ(done, 6000);
        EXPECT_EQ(got, data);
    }
}

TEST_F(NetStreamTest, ACompletedDownloadWithoutASizeHasWhatArrived)
{
    start_script("wait 100000\n");
    QovNetStream stream(make_fake);
    // With no announced size, get_end answers with what arrived once the download completes: 14,
    // the length of "no length sent".
    open_fake(stream, "no length sent", -1);
    int32_t end = -1;
    EXPECT_EQ(stream.get_end(&end), kNetStreamOk);
    EXPECT_EQ(end, 14);
    char buffer[32] = {};
    int32_t done = 0;
    // A read past the data with a count answers Ok and reports the 14 bytes it got.
    EXPECT_EQ(stream.read(buffer, 32, &done), kNetStreamOk);
    EXPECT_EQ(std::string(buffer, size_t(done)), "no length sent");
    EXPECT_TRUE(stream.is_complete());
}

TEST_F(NetStreamTest, ATenSecondStallFailsAndReleasesTheDownload)
{
    start_script("wait 100000\n");
    QovNetStream stream(make_fake);
    // 4 of the announced 100 bytes arrive, then no event ever comes, so a read of 100 has to wait.
    g_events = { { Event::bytes, "part", 100 } }; // then silence
    ASSERT_EQ(stream.set_url("http://host.test/stall"), kNetStreamOk);
    ASSERT_EQ(stream.open(0, 0), kNetStreamOk);
    char buffer[100];
    int32_t done = 0;
    uint32_t start = plat::get_tick_count();
    // The read waits the timeout, gives up, and stops the download rather than leaving it running.
    EXPECT_EQ(stream.read(buffer, 100, &done), kNetStreamFailed);
    uint32_t waited = plat::get_tick_count() - start;
    EXPECT_GE(waited, kNetStreamTimeoutMs);
    EXPECT_LT(waited, kNetStreamTimeoutMs + 100);
    EXPECT_EQ(g_stops, 1); // stopped, not left running
    EXPECT_FALSE(stream.is_complete());
    // The stream remembers the failure, so the second read fails without waiting and the tick
    // count does not move.
    EXPECT_EQ(stream.read(buffer, 100, &done), kNetStreamFailed); // no wait the second time
    EXPECT_EQ(plat::get_tick_count() - start, waited);

    // A new start after the failure begins again and holds nothing of the old one (ASan).
    g_events = { { Event::bytes, "whole", 5 }, { Event::complete } };
    // The new events are queued first because the fresh download consumes them as soon as it is
    // serviced.
    ASSERT_EQ(stream.close(), kNetStreamOk);
    ASSERT_EQ(stream.start(), kNetStreamOk);
    ASSERT_EQ(stream.open(0, 0), kNetStreamOk);
    EXPECT_EQ(stream.read(buffer, 5, &done), kNetStreamOk);
    EXPECT_EQ(std::string(buffer, 5), "whole");
}

TEST_F(NetStreamTest, AFailureEndsTheWaitAndAStartAfterItLeaksNothing)
{
    start_script("wait 100000\n");
    QovNetStream stream(make_fake);
    // Only 4 of the 8 announced bytes arrive before a failed completion, so the read fails instead
    // of waiting.
    g_events = { { Event::bytes, "half", 8 }, { Event::complete, "", -1, plat::kNetFailed } };
    ASSERT_EQ(stream.set_url("http://host.test/broken"), kNetStreamOk);
    ASSERT_EQ(stream.open(0, 0), kNetStreamOk);
    char buffer[8];
    EXPECT_EQ(stream.read(buffer, 8, nullptr), kNetStreamFailed);
    EXPECT_EQ(stream.get_result(nullptr), plat::kNetFailed);
    // The first start finds the failed download already finished, so nothing is stopped. Its "x"
    // event has no completion, so the second start finds it running and stops it, which gives
    // exactly one stop.
    for (int again = 0; again < 2; ++again) {
        g_events = { { Event::bytes, "x", -1 } }; // running when the next start comes
        EXPECT_EQ(stream.start(), kNetStreamOk);
    }
    EXPECT_EQ(g_stops, 1);
}

TEST_F(NetStreamTest, EscapeEndsTheWait)
{
    // No events are queued, so the download never answers. Escape arrives at about 300 ms and ends
    // the get_end wait before 400 ms, and the download is stopped.
    start_script("wait 200\nkey A\nwait 100\nkey Escape\nwait 100000\n");
    QovNetStream stream(make_fake);
    ASSERT_EQ(stream.set_url("http://host.test/slow"), kNetStreamOk);
    ASSERT_EQ(stream.open(0, 0), kNetStreamOk);
    int32_t end = 0;
    uint32_t start = plat::get_tick_count();
    EXPECT_EQ(stream.get_end(&end), kNetStreamFailed);
    EXPECT_LT(plat::get_tick_count() - start, 400u);
    EXPECT_EQ(g_stops, 1);
}

TEST_F(NetStreamTest, AServersFileIsReadAndCounted)
{
    start_script("wait 100000\n");
    nettest::Server server;
    server.route("/hello.txt", { 200, "Hello\nWorld\n", "" });
    // Built without a factory, so this stream uses the platform downloader against the real
    // server.
    QovNetStream stream;
    ASSERT_EQ(stream.set_url(server.url("/hello.txt").c_str()), kNetStreamOk);
    ASSERT_EQ(stream.open(0, 0), kNetStreamOk);
    char buffer[64];
    int32_t done = 0;
    EXPECT_EQ(stream.read(buffer, sizeof buffer, &done), kNetStreamOk);
    EXPECT_EQ(std::string(buffer, size_t(done)), "Hello\nWorld\n");
    // The 12 bytes of "Hello\nWorld\n" over a single connection.
    EXPECT_EQ(netprof_query(kTransferUrl, kQueryTotal), 12);
    EXPECT_EQ(netprof_query(kTransferUrlConnect, kQueryTotal), 1);

    QovNetStream local;
    ASSERT_EQ(local.set_url("file:///etc/hostname"), kNetStreamOk);
    // A file: URL is refused at open. Its trace line is the only "net " line in the log.
    EXPECT_EQ(local.open(0, 0), kNetStreamFailed);
    std::vector<std::string> traced;
    for (const std::string& line : log_lines())
        if (line.rfind("net ", 0) == 0)
            traced.push_back(line);
    EXPECT_EQ(traced, std::vector<std::string> { "net refused \"file:///etc/hostname\" scheme" });
    server.stop();
}

} // namespace
