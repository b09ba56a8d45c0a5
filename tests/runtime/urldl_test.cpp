/*
 * Tests the URL downloader against a local test server, with drive T mapped to the test folder and
 * timing on a virtual clock. fetch wraps urldl_fetch_capped: it times the call in ticks and copies
 * out and frees any data handle. traced returns only the "net " log lines that are new since its
 * last call, so each fetch's one trace line can be compared. The tests cover content and local
 * names, refusals, size caps, wait limits, Escape cancelling, the transfer counters and the
 * download table that keeps entries in records.
 */
#include "platform/kernel/clock.h"
#include "platform/kernel/path.h"
#include "platform/window/keyboard.h"
#include "platform/window/message_loop.h"
#include "runtime/base/trace.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/net_wait.h"
#include "runtime/files/netprof.h"
#include "runtime/store/rec_store.h"
#include "runtime/store/rec_write.h"
#include "runtime/store/urldl.h"
#include "tests/net_server.h"
#include "tests/platform/control_test_support.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A fetch's outcome.
struct Fetched {
    // -1 marks a field the call never set.
    int result = -1;
    std::string bytes;
    std::string name;
    int cancelled = -1;
    uint32_t ms = 0; // virtual time it took
};

class UrldlTest : public wintest::ScriptedControlTest {
protected:
    // TearDown stops the server and then shuts these parts down in reverse order.
    void SetUp() override
    {
        ScriptedControlTest::SetUp();
        plat::path_reset();
        plat::set_drive_root('T', folder);
        fspec_manager_create();
        ASSERT_TRUE(file_init());
        ASSERT_EQ(rec_init(), 1);
        ASSERT_EQ(urldl_init(), 1);
        provider_install<NetWaitHooks>(nullptr);
        // Turns on the net channel so that traced has lines to read.
        trace_set(kTraceNet);
        server.route("/hello.txt", { 200, "Hello\nWorld\n", "" });
        server.route("/big", { 200, std::string(100000, 'b'), "" });
        server.route("/empty", { 200, "", "" });
        // A redirect that points at a local file address.
        server.route("/redir", { 302, "", "Location: file:///etc/passwd\r\n" });
        server.route("/slow", { 200, "", "", true, -1, true });
        server.route("/sized-then-silent", { 200, std::string(50, 's'), "", true, 0 });
        server.route("/dir/", { 200, "index", "" });
    }
    void TearDown() override
    {
        server.stop();
        trace_set(-1);
        urldl_term();
        rec_reset();
        file_term();
        fspec_manager_destroy();
        plat::path_reset();
        ScriptedControlTest::TearDown();
    }

    // The net channel's lines logged since the last call.
    std::vector<std::string> traced()
    {
        std::vector<std::string> lines;
        for (const std::string& line : log_lines())
            if (line.rfind("net ", 0) == 0)
                lines.push_back(line);
        // Skips lines already returned; min keeps the start in range if the log now holds fewer
        // lines than before.
        std::vector<std::string> fresh(
            lines.begin() + long(std::min(seen_, lines.size())), lines.end());
        seen_ = lines.size();
        return fresh;
    }
    size_t seen_ = 0;

    Fetched fetch(const std::string& address, uint32_t wait_ms, bool whole = true,
        const plat::NetLimits& limits = {})
    {
        Fetched f;
        MemHandle data {};
        char name[64];
        int32_t count = 0;
        uint32_t start = plat::get_tick_count();
        // When whole is false, no data handle is passed, so the call only checks the address.
        f.result = urldl_fetch_capped(address.c_str(), wait_ms, limits, whole ? &data : nullptr,
            name, sizeof name, &count, &f.cancelled);
        f.ms = plat::get_tick_count() - start;
        f.name = name;
        // Copies only count bytes, then frees the handle.
        if (data) {
            MemLock lock(data);
            f.bytes.assign(lock.as<const char>(), size_t(count));
            lock.unlock();
            mem_free(data);
        }
        return f;
    }

    nettest::Server server;
};

TEST_F(UrldlTest, FetchesAndFailures)
{
    start_script("wait 100000\n");
    std::ofstream(folder + "/local.txt") << "on disk";
    struct Case {
        const char* name;
        std::string address;
        plat::NetLimits limits;
        int result;
        std::string bytes;
        std::string local_name;
        const char* trace;
    };
    // The server's base address. Each WEB in an expected trace line is swapped for it below.
    const std::string web = server.url("");
    // Result 0 is success and 2 is failure. A refusal logs "net refused" with its reason instead
    // of the fetch line. The local name is the part after the last slash, so "/dir/" gives an
    // empty name.
    const Case cases[] = {
        { "content", web + "/hello.txt", {}, 0, "Hello\nWorld\n", "hello.txt",
            "net fetch \"WEB/hello.txt\" result 0 bytes 12 cancelled 0" },
        { "empty resource", web + "/empty", {}, 0, "", "empty",
            "net fetch \"WEB/empty\" result 0 bytes 0 cancelled 0" },
        { "missing", web + "/nothing", {}, 2, "", "",
            "net fetch \"WEB/nothing\" result 2 bytes 0 cancelled 0" },
        { "redirect to a file", web + "/redir", {}, 2, "", "",
            "net refused \"WEB/redir\" redirect" },
        { "cap keeps the start", web + "/big", { 32000, plat::NetCap::keep }, 0,
            std::string(32000, 'b'), "big",
            "net fetch \"WEB/big\" result 0 bytes 32000 cancelled 0" },
        { "cap refuses the whole", web + "/big", { 1000, plat::NetCap::fail }, 2, "", "",
            "net refused \"WEB/big\" size" },
        { "address ending in a slash", web + "/dir/", {}, 0, "index", "",
            "net fetch \"WEB/dir/\" result 0 bytes 5 cancelled 0" },
        { "file address", "file://localhost/T:/local.txt", {}, 0, "on disk", "local.txt",
            "net fetch \"file://localhost/T:/local.txt\" result 0 bytes 7 cancelled 0" },
        { "file address on another host", "file://elsewhere/T:/local.txt", {}, 2, "", "",
            "net refused \"file://elsewhere/T:/local.txt\" scheme" },
        { "other scheme", "ftp://127.0.0.1/x", {}, 2, "", "",
            "net refused \"ftp://127.0.0.1/x\" scheme" },
        // The address is text of the code page (1252), quoted in the log as UTF-8.
        { "a letter of the code page", "ftp://127.0.0.1/caf\xE9", {}, 2, "", "",
            "net refused \"ftp://127.0.0.1/café\" scheme" },
        { "a quote", "ftp://127.0.0.1/\"x\"", {}, 2, "", "",
            "net refused \"ftp://127.0.0.1/\\\"x\\\"\" scheme" },
        { "no address text", "", {}, 2, "", "", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)traced();
        Fetched f = fetch(c.address, 5000, true, c.limits);
        EXPECT_EQ(f.result, c.result);
        EXPECT_EQ(f.bytes, c.bytes);
        EXPECT_EQ(f.name, c.local_name);
        // No case here runs out of time, so cancelled is 0 for each of them.
        EXPECT_EQ(f.cancelled, 0);
        std::string expected = c.trace ? c.trace : "";
        for (size_t at; (at = expected.find("WEB")) != std::string::npos;)
            expected.replace(at, 3, web);
        EXPECT_EQ(traced(),
            c.trace ? std::vector<std::string> { expected } : std::vector<std::string> {});
    }
}

TEST_F(UrldlTest, TransfersAndConnectionsAreCounted)
{
    start_script("wait 100000\n");
    netprof_clear();
    // The counters record delivered bytes: 12, plus 32000 for the capped fetch rather than the
    // 100000 sent, and two connections. The ftp refusal never connects.
    EXPECT_EQ(fetch(server.url("/hello.txt"), 5000).result, kUrldlOk);
    EXPECT_EQ(
        fetch(server.url("/big"), 5000, true, { 32000, plat::NetCap::keep }).result, kUrldlOk);
    EXPECT_EQ(fetch("ftp://127.0.0.1/x", 5000).result, kUrldlFailed); // never connected
    EXPECT_EQ(netprof_query(kTransferUrl, kQueryTotal), 12 + 32000);
    EXPECT_EQ(netprof_query(kTransferUrlConnect, kQueryTotal), 2);
    netprof_clear();
}

TEST_F(UrldlTest, BadArgumentsAre8004)
{
    int32_t count = 5;
    int cancelled = 5;
    // Each call leaves out one required pointer: the address, the count or the cancelled flag.
    EXPECT_EQ(urldl_fetch(nullptr, 0, nullptr, nullptr, 0, &count, &cancelled), kUrldlBadArguments);
    EXPECT_EQ(
        urldl_fetch("http://h/", 0, nullptr, nullptr, 0, nullptr, &cancelled), kUrldlBadArguments);
    EXPECT_EQ(
        urldl_fetch("http://h/", 0, nullptr, nullptr, 0, &count, nullptr), kUrldlBadArguments);
}

TEST_F(UrldlTest, WaitLimitCancelsAStallingServer)
{
    start_script("wait 100000\n");
    // /slow stalls, so the 2000 ms limit cancels it, and the fetch ends within 100 virtual ms of
    // the limit.
    Fetched f = fetch(server.url("/slow"), 2000);
    EXPECT_EQ(f.result, kUrldlFailed);
    EXPECT_EQ(f.cancelled, 1);
    EXPECT_GE(f.ms, 2000u);
    EXPECT_LE(f.ms, 2100u);
    EXPECT_EQ(traced(),
        std::vector<std::string> {
            "net fetch \"" + server.url("/slow") + "\" result 2 bytes 0 cancelled 1" });
}

TEST_F(UrldlTest, ThirtySecondsOfSilenceEndAFetchWithoutLimit)
{
    start_script("wait 100000\n");
    // A wait of 0 sets no limit, yet 30 seconds without data still cancel the fetch.
    Fetched f = fetch(server.url("/slow"), 0);
    EXPECT_EQ(f.result, kUrldlFailed);
    EXPECT_EQ(f.cancelled, 1);
    EXPECT_GE(f.ms, 30000u);
    EXPECT_LE(f.ms, 30100u);
}

TEST_F(UrldlTest, EscapeCancelsAndOtherKeysAreLost)
{
    // 'A' at 300 ms does not cancel; Escape at 600 ms does, within 100 ms.
    start_script("wait 300\nkey A\nwait 300\nkey Escape\nwait 100000\n");
    Fetched f = fetch(server.url("/slow"), 10000);
    EXPECT_EQ(f.result, kUrldlFailed);
    EXPECT_EQ(f.cancelled, 1);
    EXPECT_GE(f.ms, 600u);
    EXPECT_LT(f.ms, 700u);
    plat::Msg msg;
    // The 'A' keydown was used up during the wait rather than left in the queue.
    EXPECT_FALSE(plat::peek_message(msg, {}, plat::WM_KEYDOWN, plat::WM_KEYDOWN, plat::PM_REMOVE));
}

TEST_F(UrldlTest, CheckOnlyReturnsAtTheFirstByteOrAKnownSize)
{
    start_script("wait 100000\n");
    for (const char* path : { "/big", "/sized-then-silent", "/empty" }) {
        SCOPED_TRACE(path);
        // Without a data handle the call returns at the first byte or a known size, before the
        // 1000 ms limit even for sized-then-silent.
        Fetched f = fetch(server.url(path), 1000, false);
        EXPECT_EQ(f.result, kUrldlOk);
        EXPECT_LT(f.ms, 1000u);
    }
    // A missing resource still fails in this mode.
    EXPECT_EQ(fetch(server.url("/nothing"), 1000, false).result, kUrldlFailed);
}

TEST_F(UrldlTest, NamePartIsWhatFollowsTheLastSeparator)
{
    static const struct {
        const char* address;
        int size;
        const char* part;
    } kCases[] = {
        { "http://h/a/b.txt", 64, "b.txt" },
        { "http://h/a/", 64, "" },
        { "C:\\dir\\x.v5r", 64, "x.v5r" },
        { "plain", 64, "plain" },
        { "http://h/longname", 5, "long" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.address);
        char out[64] = "junk";
        urldl_file_name_part(c.address, out, c.size);
        EXPECT_STREQ(out, c.part);
    }
}

TEST_F(UrldlTest, TableFindsStoredEntriesUntilTheirRecordGoes)
{
    auto add = [](const char* address, const char* bytes) {
        MemHandle data = mem_alloc_copy(bytes, std::strlen(bytes));
        DownloadEntry* entry = urldl_entry_init(address, "name", data);
        EXPECT_NE(entry, nullptr);
        // Adding moves the data into a record: the entry's data handle is cleared and its record
        // becomes valid.
        EXPECT_EQ(urldl_cache_add(entry), kUrldlOk);
        return entry;
    };
    DownloadEntry* first = add("http://Host.Test/A.txt", "first");
    DownloadEntry* second = add("http://host.test/b.txt", "second");
    EXPECT_EQ(urldl_cache_count(), 2);
    EXPECT_FALSE(first->data);
    EXPECT_TRUE(first->record.valid);

    DownloadEntry* found = nullptr;
    // Scheme and host match whatever their case.
    EXPECT_EQ(urldl_cache_find("HTTP://HOST.TEST/A.txt", &found), kUrldlOk);
    EXPECT_EQ(found, first);
    EXPECT_EQ(
        urldl_cache_find("http://host.test/a.txt", &found), kUrldlNoEntry); // paths keep their case
    // The record still holds the added bytes; the loaded handle is given back with kReleaseOne.
    MemHandle stored = rec_ref_load(first->record);
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::string(static_cast<const char*>(mem_lock(stored)), 5), "first");
    mem_unlock(stored);
    rec_ref_release(first->record, kReleaseOne);

    // Deleting an entry's record also takes the entry out of the table.
    ASSERT_EQ(rec_ref_delete(second->record), 0);
    EXPECT_EQ(urldl_cache_find("http://host.test/b.txt", &found), kUrldlNoEntry);
    EXPECT_EQ(urldl_cache_count(), 1);

    // Removal finds the entry by the same case rules, and the second try finds nothing left.
    EXPECT_EQ(urldl_cache_remove("http://host.test/A.txt"), kUrldlOk);
    EXPECT_EQ(urldl_cache_remove("http://host.test/A.txt"), kUrldlNoEntry);
    EXPECT_EQ(urldl_cache_count(), 0);
}

TEST_F(UrldlTest, TableNeedsItsStartUp)
{
    // Once the downloader is shut down, the table refuses add, find and remove, and the entry
    // stays the caller's to free.
    urldl_term();
    DownloadEntry* entry = urldl_entry_init("http://h/x", nullptr, {});
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(urldl_cache_add(entry), kUrldlNoEntry);
    EXPECT_EQ(urldl_cache_find("http://h/x", nullptr), kUrldlNoEntry);
    EXPECT_EQ(urldl_cache_remove("http://h/x"), kUrldlNoEntry);
    urldl_entry_free(entry);
}

} // namespace
