// The net stream and download-status classes of the built-in library as plug-ins see them: a
// C plug-in (netprobe.p32) reads an address from a server on 127.0.0.1 and reports into a
// status object; a reader ahead of the data waits for it, and a silent download fails the read
// after 10 s of the virtual clock.
#include "platform/kernel/clock.h"
#include "runtime/base/mem.h"
#include "runtime/files/net_wait.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/plugins/host/netstream.h"
#include "tests/net_server.h"
#include "tests/platform/control_test_support.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using ReadFn = void (*)(IQovCallback*, const char*, char*, int, uint32_t*);
using StatusFn = void (*)(IQovCallback*, char*, int);

// Splits the probe's report into lines so that a mismatch shows which step differs; getline drops
// each newline, and a trailing newline adds no empty last line.
std::vector<std::string> lines_of(const char* text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A downloader that starts and then stays silent.
class SilentDownloader final : public plat::NetDownloader {
public:
    // Calls on_start once and keeps the sink, but service never delivers bytes, so a reader stays
    // ahead of the data until the silence ends the read.
    int32_t download(
        const char*, plat::NetTarget&, plat::NetSink& sink, const plat::NetLimits&) override
    {
        sink_ = &sink;
        sink.on_start(0);
        return plat::kNetOk;
    }
    void service() override { }
    void stop(int32_t status) override
    {
        // std::exchange clears sink_ before on_complete runs, so a second stop, or a stop before
        // any download, finds null and reports nothing.
        if (plat::NetSink* sink = std::exchange(sink_, nullptr))
            sink->on_complete(status);
    }

private:
    plat::NetSink* sink_ = nullptr;
};

// Once handed to qov_net_stream_set_factory, it makes every net stream created afterwards use
// SilentDownloader; TearDown puts the factory back to nullptr so later tests are not affected.
std::unique_ptr<plat::NetDownloader> make_silent() { return std::make_unique<SilentDownloader>(); }

class NetStreamClassTest : public wintest::ScriptedControlTest {
protected:
    QovSession* session = nullptr;
    void* probe = nullptr;

    void SetUp() override
    {
        ScriptedControlTest::SetUp();
        provider_install<NetWaitHooks>(nullptr);
        start_script("wait 100000\n");
        pluginhost::open_builtin_session(&session);
    }
    // The factory is reset and the plug-in unloaded before the session closes; the live-object
    // check then fails any test that did not drop every interface it made or asked for.
    void TearDown() override
    {
        qov_net_stream_set_factory(nullptr);
        if (probe)
            dlclose(probe);
        qov_session_close(session);
        EXPECT_EQ(qov_builtin_live_objects(), 0);
        ScriptedControlTest::TearDown();
    }
    IQovCallback* callback() { return &session->callback->iface; }
    template <typename Fn> Fn probe_fn(const char* name)
    {
        // The plug-in is loaded on first use and kept for the rest of the test; if the load fails,
        // every probe_fn call returns nullptr, which the tests check before calling.
        if (!probe)
            probe = dlopen(QOV_TEST_PLUGINS "/netprobe.p32", RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(probe, nullptr) << dlerror();
        return probe ? reinterpret_cast<Fn>(dlsym(probe, name)) : nullptr;
    }
    // Each interface that comes back holds a reference that the test must give back with drop; a
    // failed call is recorded by the expectation, and the caller checks the pointer.
    template <typename Interface> Interface* make(const QovGuid& class_id, const QovGuid& iid)
    {
        void* out = nullptr;
        EXPECT_EQ(qov_create_instance(session, &class_id, &iid, &out), QOV_OK);
        return static_cast<Interface*>(out);
    }
    template <typename Interface> Interface* ask(void* object, const QovGuid& iid)
    {
        auto* unknown = static_cast<IQovUnknown*>(object);
        void* out = nullptr;
        EXPECT_EQ(qov_any_query_interface(unknown, &iid, &out), QOV_OK);
        return static_cast<Interface*>(out);
    }
    // Accepts null, so cleanup after a failed make or ask does not crash.
    static void drop(void* object)
    {
        if (auto* unknown = static_cast<IQovUnknown*>(object))
            qov_any_release(unknown);
    }
};

// The probe writes one line per step, giving the step's name, its result code and what it saw; the
// two routes differ only in their fourth field and must give the same thirteen lines.
TEST_F(NetStreamClassTest, APlugInReadsAnAddressThroughTheNetStream)
{
    nettest::Server server;
    server.route("/hello.txt", { 200, "Hello, net!", "" });
    server.route("/unsized.txt", { 200, "Hello, net!", "", false });
    server.route("/gone.txt", { 404, "not here", "" });
    auto read = probe_fn<ReadFn>("netprobe_read");
    ASSERT_NE(read, nullptr);
    const std::vector<std::string> whole {
        "url 0x00000000 caching 3",
        "get-url 0x00000000 block",
        "open 0x00000000",
        "end 0x00000000 11",
        "read 0x00000000 5 \"Hello\"",
        "peek 0x00000000 3 \", n\"",
        "seek 0x00000000 beyond 0x80040056 write 0x80040055",
        "wait 0x00000000 available 1",
        "lock 0x00000000 same",
        "result 0x00000000 bytes 11 complete 1",
        "data-open 0x80040053",
        "close 0x00000000 again 0x80040050",
        "data 0x00000000 11 block",
    };
    for (const char* path : { "/hello.txt", "/unsized.txt" }) {
        SCOPED_TRACE(path);
        char report[2048];
        uint32_t block = 0;
        // read fills report and sets block to the id of a memory block holding the downloaded
        // bytes, or leaves it 0 when there are none.
        read(callback(), server.url(path).c_str(), report, sizeof report, &block);
        EXPECT_EQ(lines_of(report), whole);
        ASSERT_NE(block, 0u);
        // The block belongs to the test after the read: it is locked to compare its 11 bytes and
        // then freed.
        MemHandle data { block };
        EXPECT_EQ(std::string(MemLock(data).as<const char>(), 11), "Hello, net!");
        mem_free(data);
    }

    char report[2048];
    uint32_t block = 0;
    // Against a 404 the open still succeeds, but every later data step reports an error code, the
    // lock finds nothing and no block comes back.
    read(callback(), server.url("/gone.txt").c_str(), report, sizeof report, &block);
    EXPECT_EQ(block, 0u);
    const std::vector<std::string> failed {
        "url 0x00000000 caching 3",
        "get-url 0x00000000 block",
        "open 0x00000000",
        "end 0x80040053 0",
        "read 0x80040053 0 \"\"",
        "peek 0x80040053 0 \"\"",
        "seek 0x80040053 beyond 0x80040053 write 0x80040055",
        "wait 0x80040053 available 1",
        "lock 0x00000000 none",
        "result 0x00000001 bytes 0 complete 0",
        "data-open 0x80040053",
        "close 0x00000000 again 0x80040050",
        "data 0x80040053 0 none",
    };
    EXPECT_EQ(lines_of(report), failed);
    server.stop();
}

// The probe makes a status object, reports into it and prints a snapshot after each report:
// progress sets bytes 40 of total 100, status sets 7, and completion sets done while keeping the
// counts.
TEST_F(NetStreamClassTest, APlugInsReportsFillTheDownloadStatus)
{
    auto status = probe_fn<StatusFn>("netprobe_status");
    ASSERT_NE(status, nullptr);
    char report[1024];
    status(callback(), report, sizeof report);
    const std::vector<std::string> expected {
        "made 0x00000000 status 0 bytes 0 total -1 timed-out 0 done 0",
        "progress 0x00000000 status 0 bytes 40 total 100 timed-out 0 done 0",
        "status 0x00000000 status 7 bytes 40 total 100 timed-out 0 done 0",
        "complete 0x00000000 status 0 bytes 40 total 100 timed-out 0 done 1",
    };
    EXPECT_EQ(lines_of(report), expected);
}

// Silence counts from the last delivery (or the time-out's setting); bytes that come after
// the time-out passed do not undo it; 0 and below never time out.
TEST_F(NetStreamClassTest, TheStatusTimesOutAfterItsSilence)
{
    auto* status = make<IQovDownloadStatus>(
        qov_builtin::kClassDownloadStatus, qov_builtin::kIDownloadStatus);
    auto* sink = ask<IQovDownloadSink>(status, qov_builtin::kIDownloadSink);
    ASSERT_TRUE(status && sink);
    // Query fills all five outputs, but only the time-out flag is returned; it starts at -1 so
    // that a flag Query never wrote cannot pass as 0 or 1.
    auto timed_out = [&] {
        int32_t code, bytes, total, out = -1, done;
        EXPECT_EQ(status->vtbl->Query(status, &code, &bytes, &total, &out, &done), QOV_OK);
        return out;
    };
    // All-null outputs are refused with an error rather than ignored.
    EXPECT_EQ(status->vtbl->Query(status, nullptr, nullptr, nullptr, nullptr, nullptr),
        QOV_E_INVALID_ARGUMENT);
    // A new status has a 10000 ms limit: 9999 ms of silence is not a time-out yet, while the
    // 10000th ms is.
    plat::clock_advance(9999);
    EXPECT_EQ(timed_out(), 0) << "10000 ms when made";
    plat::clock_advance(1);
    EXPECT_EQ(timed_out(), 1);

    // With a 100 ms limit, the delivery at 60 ms restarts the count: 99 ms later the flag is still
    // 0, and at 100 ms it becomes 1.
    ASSERT_EQ(status->vtbl->SetTimeout(status, 100), QOV_OK);
    plat::clock_advance(60);
    sink->vtbl->OnProgress(sink, 0, 0, 0, 10, 0, 4);
    plat::clock_advance(99);
    EXPECT_EQ(timed_out(), 0) << "a delivery is activity";
    plat::clock_advance(1);
    EXPECT_EQ(timed_out(), 1);
    // Once the time-out has passed, a late delivery leaves the flag set, but OnComplete clears it.
    sink->vtbl->OnProgress(sink, 0, 0, 0, 10, 0, 4);
    EXPECT_EQ(timed_out(), 1) << "too late";
    sink->vtbl->OnComplete(sink, 0);
    EXPECT_EQ(timed_out(), 0) << "the completion is activity";

    // A limit of 0 or below disables the time-out, even after 100000 ms of silence.
    for (int32_t never : { 0, -5 }) {
        ASSERT_EQ(status->vtbl->SetTimeout(status, never), QOV_OK);
        plat::clock_advance(100000);
        EXPECT_EQ(timed_out(), 0) << never;
    }
    drop(sink);
    drop(status);
}

// The stream is there before the data: a read ahead of them waits and, when the download stays
// silent for 10 s, fails; what a plug-in reports into the stream's sink is what it answers.
TEST_F(NetStreamClassTest, AReadAheadOfTheDataWaitsUntilTheSilenceEndsIt)
{
    qov_net_stream_set_factory(make_silent);
    auto* net = make<IQovNetStream>(qov_builtin::kClassNetStream, qov_builtin::kINetStream);
    ASSERT_NE(net, nullptr);
    auto* stream = ask<IQovStream>(net, qov_builtin::kIStream);
    auto* sink = ask<IQovDownloadSink>(net, qov_builtin::kIDownloadSink);
    auto* cache = ask<IQovStreamCache>(net, qov_builtin::kIStreamCache);
    ASSERT_TRUE(stream && sink && cache);
    // Without an address, Open fails with kNetStreamFailed; after SetUrl it succeeds.
    EXPECT_EQ(stream->vtbl->Open(stream, 0, 0), QovResult(kNetStreamFailed)) << "no address";
    ASSERT_EQ(net->vtbl->SetUrl(net, "http://host.test/slow"), QOV_OK);
    ASSERT_EQ(stream->vtbl->Open(stream, 0, 0), QOV_OK);
    // Answers 0 while nothing has arrived and no error is known; after the SetStatus below it
    // answers 1.
    EXPECT_EQ(cache->vtbl->EnsureAvailable(cache, 1), 0);

    char byte = 0;
    int32_t got = -1;
    // Read waits on the virtual clock: the ticks it takes must reach kNetStreamTimeoutMs and stay
    // within 100 ms beyond it, and got must report 0 bytes.
    uint32_t start = plat::get_tick_count();
    EXPECT_EQ(stream->vtbl->Read(stream, &byte, 1, &got), QovResult(kNetStreamFailed));
    uint32_t waited = plat::get_tick_count() - start;
    EXPECT_GE(waited, kNetStreamTimeoutMs);
    EXPECT_LT(waited, kNetStreamTimeoutMs + 100);
    EXPECT_EQ(got, 0);
    ASSERT_EQ(stream->vtbl->Close(stream), QOV_OK);

    // A plug-in downloader's reports, through the stream's own sink.
    ASSERT_EQ(net->vtbl->Start(net), QOV_OK);
    int32_t bytes = -1;
    // Reports sent to the stream's own sink set what GetResult answers: SetStatus 9 gives 9,
    // OnStart and OnProgress bring it back to 0 with 0 bytes, and OnComplete 5 gives 5 while
    // IsComplete stays 0.
    sink->vtbl->SetStatus(sink, 9);
    EXPECT_EQ(net->vtbl->GetResult(net, &bytes), 9);
    EXPECT_EQ(cache->vtbl->EnsureAvailable(cache, 1), 1) << "an error: waiting cannot help";
    sink->vtbl->OnStart(sink, 0);
    sink->vtbl->OnProgress(sink, 0, 0, 0, 100, 0, 0);
    EXPECT_EQ(net->vtbl->GetResult(net, &bytes), 0);
    EXPECT_EQ(bytes, 0);
    sink->vtbl->OnComplete(sink, 5);
    EXPECT_EQ(net->vtbl->GetResult(net, &bytes), 5);
    EXPECT_EQ(net->vtbl->IsComplete(net), 0);
    // Once the download has ended, a reopened stream fails its read at once, without the silence
    // wait.
    ASSERT_EQ(stream->vtbl->Open(stream, 0, 0), QOV_OK);
    start = plat::get_tick_count();
    EXPECT_EQ(stream->vtbl->Read(stream, &byte, 1, &got), QovResult(kNetStreamFailed));
    EXPECT_EQ(plat::get_tick_count(), start) << "no wait once it ended";
    // Each interface asked for holds its own reference, so all four must be dropped for TearDown's
    // live-object count to reach 0.
    drop(cache);
    drop(sink);
    drop(stream);
    drop(net);
}

} // namespace
