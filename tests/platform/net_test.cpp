/*
 * Tests NetDownloader against a local test server whose routes are set in SetUp. download only
 * starts a transfer and reports whether it was accepted. The test then calls service until the
 * Recorder hears on_complete. Recorder is both the target that stores the bytes and the sink that
 * counts start, progress and completion. The tests check refused schemes, redirect limits, size
 * caps, stop, and a new download replacing a running one.
 */
#include "platform/net/downloader.h"
#include "tests/net_server.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace plat;

// Stores every byte written and counts callbacks. last_total starts at -2, so "never heard" stays
// apart from the -1 that a body of unknown length reports.
struct Recorder final : NetTarget, NetSink {
    std::string bytes;
    int starts = 0;
    int64_t progress_bytes = 0;
    int64_t last_total = -2;
    bool total_before_bytes = false;
    int completes = 0;
    int32_t status = -1;

    // Always accepts all the bytes, so only the limits can cut a transfer short.
    bool write(const uint8_t* data, size_t size) override
    {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    void on_start(int32_t) override { ++starts; }
    void on_progress(int32_t, int64_t total, int32_t count) override
    {
        // Set only by a zero-count progress call that arrives before any bytes and carries a known
        // total.
        if (count == 0 && progress_bytes == 0 && total >= 0)
            total_before_bytes = true;
        progress_bytes += count;
        last_total = total;
    }
    void on_complete(int32_t s) override
    {
        ++completes;
        status = s;
    }
};

// Services the downloader until the sink hears the end (at most about 10 s).
void run(NetDownloader& downloader, Recorder& recorder)
{
    // Stops at the first completion; if none comes, the loop simply ends and the caller's checks
    // fail.
    for (int pass = 0; pass < 10000 && recorder.completes == 0; ++pass)
        downloader.service();
}

class NetTest : public testing::Test {
protected:
    void SetUp() override
    {
        downloader = net_downloader_new();
        ASSERT_NE(downloader, nullptr);
        // 100000 bytes, large enough for both caps below to cut it.
        big.assign(100000, 'b');
        server.route("/hello.txt", { 200, "Hello\nWorld\n", "" });
        server.route("/big", { 200, big, "" });
        server.route("/unsized", { 200, "no length here", "", false });
        server.route("/empty", { 200, "", "" });
        // A redirect to a file: address, which must be refused without delivering this body.
        server.route("/to-file", { 302, "secret page", "Location: file:///etc/passwd\r\n" });
        server.route("/to-hello", { 301, "moved", "Location: /hello.txt\r\n" });
        // Redirects to itself forever.
        server.route("/loop", { 302, "", "Location: /loop\r\n" });
        // The stop test shows that 50 service passes bring no completion on this route.
        server.route("/silent", { 200, "", "", true, -1, true });
    }
    nettest::Server server;
    std::unique_ptr<NetDownloader> downloader;
    std::string big;
};

TEST_F(NetTest, TransfersEndAsTheServerAnswers)
{
    struct Case {
        const char* name;
        const char* path;
        NetLimits limits;
        int32_t status;
        std::string body;
        int64_t total; // the last total the sink heard
    };
    // Default limits, under which the uncapped cases get the whole body.
    const NetLimits whole;
    // With keep, the cap ends in success and reports the cap as the total. With fail, the first
    // 1000 bytes still arrive, the status is kNetRefusedSize, and the last total is the server's
    // 100000.
    const Case cases[] = {
        { "content", "/hello.txt", whole, kNetOk, "Hello\nWorld\n", 12 },
        { "no length", "/unsized", whole, kNetOk, "no length here", -1 },
        { "empty", "/empty", whole, kNetOk, "", 0 },
        { "missing is a failure", "/nothing", whole, kNetFailed, "", -2 },
        { "redirect to a file is refused", "/to-file", whole, kNetRefusedRedirect, "", -2 },
        { "redirect to the web is followed", "/to-hello", whole, kNetOk, "Hello\nWorld\n", 12 },
        { "endless redirects are refused", "/loop", whole, kNetRefusedRedirect, "", -2 },
        { "cap keeps what fits", "/big", { 32000, NetCap::keep }, kNetOk, big.substr(0, 32000),
            32000 },
        { "cap of a whole transfer fails", "/big", { 1000, NetCap::fail }, kNetRefusedSize,
            big.substr(0, 1000), 100000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        // kNetOk here only means the transfer was accepted; its outcome comes through on_complete.
        ASSERT_EQ(
            downloader->download(server.url(c.path).c_str(), recorder, recorder, c.limits), kNetOk);
        run(*downloader, recorder);
        EXPECT_EQ(recorder.starts, 1);
        EXPECT_EQ(recorder.completes, 1);
        EXPECT_EQ(recorder.status, c.status);
        EXPECT_EQ(recorder.bytes, c.body);
        // The counts passed to on_progress must add up to the bytes written.
        EXPECT_EQ(recorder.progress_bytes, int64_t(c.body.size()));
        EXPECT_EQ(recorder.last_total, c.total);
    }
}

TEST_F(NetTest, RedirectLoopStopsAfterFiveFollowed)
{
    Recorder recorder;
    ASSERT_EQ(downloader->download(server.url("/loop").c_str(), recorder, recorder, {}), kNetOk);
    run(*downloader, recorder);
    EXPECT_EQ(recorder.status, kNetRefusedRedirect);
    // The first request and five followed redirects make six; the sixth Location is refused.
    EXPECT_EQ(server.requests(), 6);
}

TEST_F(NetTest, KnownSizeIsReportedBeforeTheFirstByte)
{
    Recorder recorder;
    ASSERT_EQ(downloader->download(server.url("/big").c_str(), recorder, recorder, {}), kNetOk);
    run(*downloader, recorder);
    EXPECT_TRUE(recorder.total_before_bytes);
}

TEST_F(NetTest, OnlyWebSchemesReachTheNetwork)
{
    // An empty address and one without a scheme are refused as well.
    for (const char* address :
        { "file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://h/", "", "127.0.0.1/x" }) {
        SCOPED_TRACE(address);
        Recorder recorder;
        EXPECT_EQ(downloader->download(address, recorder, recorder, {}), kNetRefusedScheme);
        // A refused address starts nothing, so the sink hears no callback.
        EXPECT_EQ(recorder.starts + recorder.completes, 0);
    }
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(NetTest, StopEndsASilentTransferWithTheStatusGiven)
{
    Recorder recorder;
    ASSERT_EQ(downloader->download(server.url("/silent").c_str(), recorder, recorder, {}), kNetOk);
    for (int pass = 0; pass < 50; ++pass)
        downloader->service();
    EXPECT_EQ(recorder.completes, 0);
    // stop completes the transfer at once, with the status it is given.
    downloader->stop(77);
    EXPECT_EQ(recorder.completes, 1);
    EXPECT_EQ(recorder.status, 77);
    downloader->stop(78); // nothing runs any more
    EXPECT_EQ(recorder.completes, 1);
}

TEST_F(NetTest, ANewDownloadStopsTheRunningOne)
{
    Recorder first, second;
    ASSERT_EQ(downloader->download(server.url("/silent").c_str(), first, first, {}), kNetOk);
    ASSERT_EQ(downloader->download(server.url("/hello.txt").c_str(), second, second, {}), kNetOk);
    // The second download call completes the first transfer with kNetFailed before it returns.
    EXPECT_EQ(first.completes, 1);
    EXPECT_EQ(first.status, kNetFailed);
    run(*downloader, second);
    EXPECT_EQ(second.bytes, "Hello\nWorld\n");
}

} // namespace
