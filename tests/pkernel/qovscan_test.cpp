// qovscan end to end: a plug-in folder scanned with a cache over several runs (what it prints
// and the plugins trace it logs), the cache dumped, and its command-line errors.
#include "tests/pkernel/registry_fixture.h"

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace {

using namespace registry_fixture;

// 2001-09-09 01:46:40 UTC as a file time.
constexpr const char* kBasicDate = "0x01C138D144FF8000";

// Runs qovscan_main in-process rather than as a child process, collecting what it prints in out
// and err, and reads the plugins trace back from an event log kept inside the temporary folder.
struct QovscanTest : RegistryFixture {
    std::string out;
    std::string err;

    // Builds the one folder every test here scans. It holds a real plug-in with a pinned date, a
    // text file named like a library, a plug-in without exports, a plain text file, and two text
    // files five and six folders deep, so the depth limit shows in the output.
    void SetUp() override
    {
        RegistryFixture::SetUp();
        // The log is pointed into the temporary folder before any scan runs, so trace() can read
        // back what qovscan logs. The third argument 1 replaces any value already in the
        // environment.
        setenv("PLAT_LOG", (temp + "/events.log").c_str(), 1);
        trace_set(kTracePlugins);
        put("basic.p32", "plug/basic.p32");
        // 1000000000 Unix seconds is the instant kBasicDate's comment names, so the date printed
        // for basic.p32 equals kBasicDate.
        set_basic_date(1000000000);
        put_text("plug/broken.p32", "not a library\n");
        put("noexports.p32", "plug/noexports.p32");
        put_text("plug/readme.txt", "read me\n");
        put_text("plug/a/b/c/d/e/deep5.txt", "5\n");
        put_text("plug/a/b/c/d/e/f/deep6.txt", "6\n");
    }
    void TearDown() override
    {
        // The environment and the trace level are restored before the base TearDown removes the
        // folder, so later tests in the same process don't log into a deleted path.
        unsetenv("PLAT_LOG");
        trace_set(-1);
        RegistryFixture::TearDown();
    }
    void set_basic_date(time_t seconds)
    {
        // utimensat takes the access time first and the modification time second. Both are set to
        // the given seconds with zero nanoseconds, and flag 0 follows a symlink.
        struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
        ASSERT_EQ(utimensat(AT_FDCWD, (temp + "/plug/basic.p32").c_str(), times, 0), 0);
    }
    // Prepends the program name as argv[0], as a real process would receive it. The argv pointers
    // point into args' strings, which live until the call returns because args is taken by value.
    // out and err are cleared so each call's checks see only that run's text.
    int run(std::vector<std::string> args)
    {
        out.clear();
        err.clear();
        args.insert(args.begin(), "qovscan");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        return qovscan_main(int(argv.size()), argv.data(), out, err);
    }
    // The usual invocation: the cache file at the temporary root and the plug folder as the one
    // folder to scan.
    int scan() { return run({ "--cache", temp + "/cache.mch", temp + "/plug" }); }
    // The plugins lines of the event log, without their times.
    std::vector<std::string> trace()
    {
        // Each log line carries a time before " plugins ". Cutting at at + 1 keeps text such as
        // "plugins scanned ..." so comparisons don't depend on the clock, and lines without the
        // marker are skipped.
        std::ifstream in(temp + "/events.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            size_t at = line.find(" plugins ");
            if (at != std::string::npos)
                lines.push_back(line.substr(at + 1));
        }
        return lines;
    }
    bool traced(const std::string& line)
    {
        // An exact match against any plugins line, in any position.
        std::vector<std::string> lines = trace();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// The lines of out from the one starting with first up to the next folder, file or class.
std::string block(const std::string& out, const std::string& first)
{
    // Requiring the newline makes first match a whole line rather than the start of a longer one.
    // A missing header gives "", so the EXPECT_EQ that follows shows the whole expected text in
    // its failure.
    size_t at = out.find(first + "\n");
    if (at == std::string::npos)
        return "";
    std::istringstream in(out.substr(at));
    std::string text;
    std::string line;
    std::getline(in, line);
    text = line + "\n";
    // rfind(x, 0) == 0 is a starts-with test. Collecting stops at the next folder, file or class
    // header, so a block is one header plus its detail lines.
    while (std::getline(in, line) && line.rfind("file ", 0) != 0 && line.rfind("folder ", 0) != 0
        && line.rfind("class ", 0) != 0)
        text += line + "\n";
    return text;
}

// The cache path as trace lines print it: quoted, on drive T:, with each backslash doubled.
const std::string kCachePath = "\"T:\\\\cache.mch\"";

TEST_F(QovscanTest, AFolderOverRunsWithTheCache)
{
    // basic.p32's block lists the factory registration (C002) before the form one (C001), the same
    // head-first order the registry tests see in a library's entry list.
    const std::string basic = std::string("file \"basic.p32\" date ") + kBasicDate
        + " ostype 0 libraries 1\n"
          "library always-register 0 classinfo 6\n"
          "registration {BA51C002-0001-0001-B0B1-B2B3B4B5B6B7} "
          "{BA51C011-0001-0001-B0B1-B2B3B4B5B6B7}\n"
          "key \"displayNameString\" 9 13\n"
          "registration {BA51C001-0001-0001-B0B1-B2B3B4B5B6B7} "
          "{BA51C010-0001-0001-B0B1-B2B3B4B5B6B7}\n"
          "key \"actorType\" 3 4\n"
          "key \"basicDetails\" 1 4\n"
          "key \"symbolString\" 9 6\n";
    const std::string form_class = "class {BA51C001-0001-0001-B0B1-B2B3B4B5B6B7} "
                                   "{BA51C010-0001-0001-B0B1-B2B3B4B5B6B7} version 1 revision 1 "
                                   "\"basic.p32\"\n";

    // Streaming err puts qovscan's own message into the failure if the status is wrong.
    ASSERT_EQ(scan(), kQovscanOk) << err;
    EXPECT_EQ(err, "");
    // block stops at the next file line, so only the folder line itself is compared. This checks
    // the plug folder is listed with exact escaping.
    EXPECT_EQ(block(out, "folder \"T:\\\\plug\\\\\""), "folder \"T:\\\\plug\\\\\"\n");
    EXPECT_EQ(block(out, "folder \"T:\\\\plug\\\\a\\\\b\\\\c\\\\d\\\\e\\\\\""),
        "folder \"T:\\\\plug\\\\a\\\\b\\\\c\\\\d\\\\e\\\\\"\n");
    EXPECT_EQ(
        block(out, "file \"basic.p32\" date " + std::string(kBasicDate) + " ostype 0 libraries 1"),
        basic);
    // The form class is listed with basic.p32 as its file.
    EXPECT_NE(out.find(form_class), std::string::npos);
    // The platform's media classes, registered after qovscan's own library as the runtime
    // registers them after its own: no file, so no folder in the tree; their classes are listed.
    for (const char* media_class : {
             "{3A7E51C0-6B1D-4C2E-9F41-208D5B11C720} {BB5165EA-D44D-11CF-8147-0800076F51A0}",
             "{F3C0E046-33C0-11CF-B96E-080007160DC3} {2253DDA6-CA88-11CF-AD29-080007160DC3}",
             "{F3C0E046-33C0-11CF-B96E-080007160DC3} {0DC991D2-CA88-11CF-AD29-080007160DC3}",
             "{AC721BD9-0015-3F3E-0000-080007160DC3} {AC6B6FA2-000E-3DD0-0000-080007160DC3}",
             "{3A7E51C0-6B1D-4C2E-9F41-208D5B11C701} {8C94EF06-D047-11CF-A567-0800076F51A0}",
             "{3A7E51C0-6B1D-4C2E-9F41-208D5B11C702} {8C94EF06-D047-11CF-A567-0800076F51A0}",
             "{3A7E51C0-6B1D-4C2E-9F41-208D5B11C703} {8C94EF06-D047-11CF-A567-0800076F51A0}",
             "{3A7E51C0-6B1D-4C2E-9F41-208D5B11C704} {8C94EF06-D047-11CF-A567-0800076F51A0}",
         })
        EXPECT_NE(out.find(std::string("class ") + media_class + " version 1 revision 1 \"\"\n"),
            std::string::npos)
            << media_class;
    // The media classes print an empty file name, yet no folder line with an empty path appears.
    EXPECT_EQ(out.find("folder \"\""), std::string::npos);
    EXPECT_NE(out.find("file \"deep5.txt\" "), std::string::npos);
    EXPECT_EQ(out.find("deep6"), std::string::npos);
    EXPECT_EQ(out.find("duplicate"), std::string::npos);
    for (const char* file : { "broken.p32", "noexports.p32" })
        EXPECT_NE(out.find(std::string("file \"") + file + "\""), std::string::npos) << file;
    // The first run has no cache, so the cache is refused with a code. The files counted are
    // basic.p32, broken.p32, noexports.p32, readme.txt and deep5.txt: 5, because deep6.txt lies
    // beyond the depth walked.
    const std::vector<std::string> first_trace = {
        "plugins cache refused " + kCachePath + " 0x80040053",
        "plugins scanned \"T:\\\\plug\\\\\" files 5",
    };
    std::vector<std::string> lines = trace();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), first_trace);
    // These lines are checked for presence, not order. The empty name is the host's own library,
    // and broken.p32 and noexports.p32 are refused with different codes.
    for (const std::string& line : {
             std::string("plugins loaded \"basic.p32\""),
             std::string("plugins classes \"basic.p32\" 6 library"),
             std::string("plugins classes \"\" 27 library"),
             std::string("plugins refused \"broken.p32\" 0x80040009"),
             std::string("plugins refused \"noexports.p32\" 0x80040008"),
             std::string("plugins register \"basic.p32\" 0x00000000"),
         })
        EXPECT_TRUE(traced(line)) << line;
    // The write that ends the run records the same 5 files the scan counted.
    EXPECT_EQ(lines.back(), "plugins cache written " + kCachePath + " files 5");
    const std::string first_out = out;

    // The dump prints the tree the cache holds: the scan's without the classes.
    ASSERT_EQ(run({ "--dump", temp + "/cache.mch" }), kQovscanOk);
    // The dump equals the scan's output up to its first class line. So the cache holds the tree,
    // and every class line in the scan output follows all of the tree.
    EXPECT_EQ(out, first_out.substr(0, first_out.find("class ")));

    // Again: basic's classes come from the cache and it is not loaded.
    ASSERT_EQ(scan(), kQovscanOk);
    // A second run prints the same text, but the first trace line is now a cache read instead of a
    // refusal.
    EXPECT_EQ(out, first_out);
    EXPECT_EQ(trace().front(), "plugins cache read " + kCachePath + " files 5");
    EXPECT_TRUE(traced("plugins classes \"basic.p32\" 6 cache"));
    EXPECT_FALSE(traced("plugins loaded \"basic.p32\""));
    EXPECT_FALSE(traced("plugins register \"basic.p32\" 0x00000000"));

    struct Case {
        const char* name;
        std::function<void()> change;
        const char* first_line;
    };
    // Each change makes basic.p32 load and register again. A date moved back to 900000000, earlier
    // than the cached one, still forces it while the cache itself is read. A cache cut short by
    // one byte is refused outright.
    const Case cases[] = {
        { "an older date", [&] { set_basic_date(900000000); }, "plugins cache read " },
        { "a damaged cache",
            [&] {
                std::vector<uint8_t> bytes = read_bytes("cache.mch");
                bytes.resize(bytes.size() - 1);
                write_bytes("cache.mch", bytes);
            },
            "plugins cache refused " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        ASSERT_EQ(scan(), kQovscanOk);
        // A starts-with test on the first trace line; the full line is printed on failure.
        EXPECT_EQ(trace().front().rfind(c.first_line, 0), 0u) << trace().front();
        EXPECT_TRUE(traced("plugins loaded \"basic.p32\""));
        EXPECT_TRUE(traced("plugins classes \"basic.p32\" 6 library"));
        EXPECT_TRUE(traced("plugins register \"basic.p32\" 0x00000000"));
        EXPECT_NE(out.find(form_class), std::string::npos);
    }
}

TEST_F(QovscanTest, CopiesOfOneLibraryAreReportedAsDuplicates)
{
    // A second copy of basic.p32 in a subfolder registers the same classes, and "duplicate\n" is
    // the last 10 characters of the output.
    put("basic.p32", "plug/a/copy.p32");
    ASSERT_EQ(run({ temp + "/plug" }), kQovscanOk);
    EXPECT_EQ(out.substr(out.size() - 10), "duplicate\n");
    EXPECT_FALSE(fs::exists(temp + "/cache.mch")); // no cache asked for
}

TEST_F(QovscanTest, ACacheThatCannotBeWrittenIsTraced)
{
    // The folder none doesn't exist, so writing the cache fails. qovscan still returns kQovscanOk,
    // and the failure appears only as the last trace line.
    ASSERT_EQ(run({ "--cache", temp + "/none/cache.mch", temp + "/plug" }), kQovscanOk);
    EXPECT_EQ(trace().back(), "plugins cache write failed \"T:\\\\none\\\\cache.mch\" 0x00000003");
}

TEST_F(QovscanTest, DumpAndArgumentErrors)
{
    // A 3-byte file and a text file, both to be dumped as if they were caches.
    write_bytes("short.mch", { 'Q', 'o', 'v' });
    put_text("other.mch", "another kind of file\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
    };
    // A dump that cannot read a cache reports one error line on out; the text file and the missing
    // file get the same code as the first run's refused cache. Bad arguments print nothing on out
    // and a usage line on err.
    const Case cases[] = {
        { { "--dump", "T_HOST/short.mch" }, kQovscanFailed, "error 0x80040054\n" },
        { { "--dump", "T_HOST/other.mch" }, kQovscanFailed, "error 0x80040053\n" },
        { { "--dump", "T_HOST/missing.mch" }, kQovscanFailed, "error 0x80040053\n" },
        { {}, kQovscanBadArguments, "" },
        { { "a", "b" }, kQovscanBadArguments, "" },
        { { "--dump", "T_HOST/short.mch", "a" }, kQovscanBadArguments, "" },
        { { "--bogus", "a" }, kQovscanBadArguments, "" },
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // "T_HOST" is 6 characters, so substr(6) keeps "/short.mch" and the name is joined to the
        // temporary folder.
        for (std::string& a : args)
            if (a.rfind("T_HOST", 0) == 0)
                a = temp + a.substr(6);
        SCOPED_TRACE(args.empty() ? "" : args.back());
        EXPECT_EQ(run(args), c.status);
        EXPECT_EQ(out, c.out);
        if (c.status == kQovscanBadArguments) {
            EXPECT_NE(err.find("usage: qovscan"), std::string::npos);
        }
    }
}

} // namespace
