// The movie drivers' table and the opening of driver movies, over copies of the fake driver
// (build/testdrivers/fake.xmo) in a program folder of the test's own: each copy is a library
// of its own whose answers the test scripts through the copy it holds open.
#include "platform/kernel/library.h"
#include "platform/kernel/path.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/sysfn/engine_sysfn.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/ini.h"
#include "runtime/icons/movies/movie_icon.h"
#include "runtime/plugins/media/xmo_driver.h"
#include "tests/platform/control_test_support.h"
#include "tests/testdrivers/fake_xmo_control.h"

#include <cmath>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#ifndef STORVEL_TESTDRIVERS
// The test drivers' folder under the build's binary folder, used unless the build defines it.
#define STORVEL_TESTDRIVERS STORVEL_BINARY_DIR "/testdrivers"
#endif

namespace {

// Each test gets a program folder of its own, set as the exe folder, with movie tracing on; fakes
// keeps each copy's FakeXmo by file name, and its library handle stays open until TearDown closes
// it.
class MovieDriverTest : public wintest::ScriptedControlTest {
protected:
    std::string program;
    std::map<std::string, FakeXmo> fakes;

    void SetUp() override
    {
        ScriptedControlTest::SetUp();
        start_script("");
        fspec_manager_create();
        ASSERT_TRUE(file_init());
        program = folder + "/prog";
        std::filesystem::create_directories(program);
        // The driver scan looks in the exe folder, so every file these tests place in program is a
        // candidate driver.
        app_set_exe_folder(plat::path_from_host(program).c_str());
        xmo_reset();
        // Movie tracing writes the "movie ..." lines that movie_lines reads back.
        trace_set(kTraceMovie);
    }
    void TearDown() override
    {
        // The driver table is emptied first, while the libraries its entries came from are still
        // loaded, and only then are the platform's libraries and the fakes' handles closed.
        xmo_reset();
        trace_set(-1);
        plat::library_reset();
        // A fake whose open left no library handle is passed over.
        for (auto& [name, fake] : fakes)
            if (fake.library)
                ::dlclose(fake.library);
        app_set_exe_folder(nullptr);
        file_term();
        fspec_manager_destroy();
        ScriptedControlTest::TearDown();
    }
    // A copy of the fake driver as NAME in the program's folder, reset to offer no type.
    FakeXmo& driver(const std::string& name)
    {
        // Overwriting lets a name be set up again; each copy is a separate file, so it loads as a
        // library of its own.
        std::filesystem::copy_file(STORVEL_TESTDRIVERS "/fake.xmo", program + "/" + name,
            std::filesystem::copy_options::overwrite_existing);
        FakeXmo& fake = fakes[name];
        fake.open(program + "/" + name);
        return fake;
    }
    // The prefix test keeps only the movie trace lines, in the order they were logged.
    std::vector<std::string> movie_lines()
    {
        std::vector<std::string> out;
        for (const std::string& line : log_lines())
            if (line.rfind("movie ", 0) == 0)
                out.push_back(line);
        return out;
    }
};

TEST_F(MovieDriverTest, TheTableTakesEveryTypeOfEveryUsableDriverTheLastTypeFirst)
{
    FakeXmo& a = driver("a.xmo");
    // Types are added One, Two, Three, and the table below holds them last first: Three, Two, One.
    a.add_type("One", "one movies|*.one|", 11);
    a.add_type("Two", "two movies|*.two;*.both|", 12);
    a.add_type("Three", "three movies|*.thr|", 13);
    FakeXmo& b = driver("B.XMO"); // the extension in any case
    // The 23-letter name and the 90-byte filter come back cut to 21 letters and 79 bytes, as the
    // checks below expect.
    b.add_type("NameOfTwentyTwoLettersX", std::string(90, 'f').c_str(), 21);
    b.add_type("Both", "both movies|*.both;*.bee|", 22);
    // Each of these drivers has one type but is refused for its version, a scripted answer or a
    // type count of 0 or 257, so none of their types reach the table.
    static const struct {
        const char* file;
        std::function<void(FakeXmo&)> setup;
    } kSkipped[] = {
        { "c.xmo", [](FakeXmo& f) { f.add_type("C", "c|*.c1|", 0), f.set_version(2); } },
        { "d.xmo", [](FakeXmo& f) { f.add_type("D", "d|*.d1|", 0), f.set_version(4); } },
        { "e.xmo", [](FakeXmo& f) { f.add_type("E", "e|*.e1|", 0), f.answer(1, 1); } },
        { "f.xmo", [](FakeXmo& f) { f.add_type("F", "f|*.f1|", 0), f.set_type_count(0); } },
        { "g.xmo", [](FakeXmo& f) { f.add_type("G", "g|*.g1|", 0), f.set_type_count(257); } },
    };
    for (const auto& c : kSkipped)
        c.setup(driver(c.file));
    // h is not a library, i is a different kind of test driver under the movie extension, and j is
    // a folder; the first two are logged as refused and the folder is not logged at all.
    std::ofstream(program + "/h.xmo") << "not a library at all";
    std::filesystem::copy_file(STORVEL_TESTDRIVERS "/fake.vdr", program + "/i.xmo");
    std::filesystem::create_directories(program + "/j.xmo"); // a folder

    ASSERT_TRUE(xmo_table_ready());
    EXPECT_EQ(movie_lines(),
        (std::vector<std::string> { "movie driver \"B.XMO\" version 3 types 2",
            "movie driver \"a.xmo\" version 3 types 3", "movie driver \"c.xmo\" refused 2",
            "movie driver \"d.xmo\" refused 4", "movie driver \"e.xmo\" refused 3",
            "movie driver \"f.xmo\" refused 3", "movie driver \"g.xmo\" refused 3",
            "movie driver \"h.xmo\" refused 3", "movie driver \"i.xmo\" refused 2" }));
    const std::vector<XmoDriverEntry>& table = xmo_table();
    // Two types from B.XMO and three from a.xmo, nothing from any other file.
    ASSERT_EQ(table.size(), 5u);
    std::vector<std::string> names;
    for (const XmoDriverEntry& e : table)
        names.push_back(e.library + ":" + e.type_name + ":" + std::to_string(e.type_value));
    EXPECT_EQ(names,
        (std::vector<std::string> { "B.XMO:Both:22", "B.XMO:NameOfTwentyTwoLetter:21",
            "a.xmo:Three:13", "a.xmo:Two:12", "a.xmo:One:11" }));
    EXPECT_EQ(std::string(table[1].filter), std::string(79, 'f')) << "within its field";
    // Each entry's filter joined in table order with nothing between, the cut 79-byte one
    // included.
    EXPECT_EQ(xmo_filters(),
        "both movies|*.both;*.bee|" + std::string(79, 'f')
            + "three movies|*.thr|two movies|*.two;*.both|one movies|*.one|");

    // A file goes to the first entry whose filter takes it.
    static const struct {
        const char* file;
        int entry; // -1: none
    } kFiles[] = {
        { "/m/clip.both", 0 },
        { "/m/CLIP.TWO", 3 },
        { "/m/x.one", 4 },
        { "/m/x.bee", 0 },
        { "/m/x.qqq", -1 },
        { "/m/thr", -1 },
        { "/m/x.c1", -1 },
    };
    // "clip.both" matches both B.XMO's Both (entry 0) and a.xmo's Two (entry 3) and takes 0;
    // "CLIP.TWO" shows upper case still matches *.two; "thr" has no extension and matches nothing;
    // "x.c1" belongs to a refused driver.
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.file);
        XmoHandle handle;
        // Binding answers true only when an entry takes the file; otherwise the handle's index is
        // -1.
        EXPECT_EQ(xmo_bind_for_file(handle, f.file), f.entry >= 0);
        EXPECT_EQ(handle.entry_index, f.entry);
        if (f.entry >= 0) {
            EXPECT_NE(handle.entry, nullptr);
            // Binding counts one use of the entry; releasing that last use brings the count to 0
            // and clears the entry again.
            EXPECT_EQ(table[size_t(f.entry)].uses, 1);
            xmo_release_driver(handle);
            EXPECT_EQ(table[size_t(f.entry)].uses, 0);
            EXPECT_EQ(table[size_t(f.entry)].entry, nullptr) << "unbound with its last movie";
        }
    }
}

TEST_F(MovieDriverTest, TheLocateDialogsFilterKeepsWholePairsWithinItsLength)
{
    FakeXmo& a = driver("a.xmo");
    // The pair is 15 + 44 + 13 = 72 bytes.
    std::string pair = "movies of type " + std::string(44, 'x') + "|*.aaa;*.bbb|"; // 72
    for (int n = 0; n < 6; n++)
        a.add_type(("T" + std::to_string(n)).c_str(), pair.c_str(), n);
    std::string all = "All files|*.*|";
    std::string filter = xmo_dialog_filter(all);
    // Six pairs and the 14-byte "All files" pair would need 446 bytes; the filter holds five whole
    // pairs, 360, plus 14 = 374, so a pair that does not fit is left out whole rather than cut,
    // and "All files" still ends the string.
    EXPECT_EQ(filter.size(), 5 * pair.size() + all.size()) << filter;
    EXPECT_EQ(filter.substr(filter.size() - all.size()), all);
}

// Opening by the fake's scripted answers: the commands sent, the answer, the movie's words and
// its header.
TEST_F(MovieDriverTest, OpeningFollowsTheDriversAnswers)
{
    // Each case scripts the fake and may change the request or the movie, then compares xmo_open's
    // answer, the commands the fake logged and, once opened, the movie's words and header.
    struct Case {
        const char* name;
        std::function<void(FakeXmo&, XmoOpenRequest&, XmoMovie&)> setup;
        int answer;
        std::vector<std::string> log; // after "4 icon 7 host 0 1 0"
        std::string words; // word A, word C, controller, height, mouse, keys, flags
        std::string header; // frames rate width height
    };
    // The open command as the fake logs it: 10 followed by the path.
    const std::string open = "10 " + program + "/clip.fak";
    // E.g. "no frames" is answered 7 like missing movie info and closed with 5 and 6; "no size in
    // the header" takes 320 by 240 from the driver; "rate not a number" keeps the request's rate
    // 9; "huge size and rate" holds rate and width at 32767 and brings height 0 to 1.
    const std::vector<Case> kCases = {
        { "plain", nullptr, 0, { open }, "0 0 0 0 0 0 0", "24 12 100 80" },
        { "open refused", [](FakeXmo& f, auto&, auto&) { f.answer(4, 1); }, 4, {}, "", "" },
        { "file refused", [](FakeXmo& f, auto&, auto&) { f.answer(10, 1); }, 10,
            { open, "5 0", "6 0" }, "", "" },
        { "no movie info", [](FakeXmo& f, auto&, auto&) { f.answer(7, 1); }, 7,
            { open, "5 0", "6 0" }, "", "" },
        { "no frames", [](FakeXmo& f, auto&, auto&) { f.set_info(320, 240, 0, 12, 0); }, 7,
            { open, "5 0", "6 0" }, "", "" },
        { "no capabilities", [](FakeXmo& f, auto&, auto&) { f.answer(11, 1); }, 0, { open },
            "1 0 0 0 0 0 0", "24 12 100 80" },
        { "header flag", [](FakeXmo&, XmoOpenRequest& r, auto&) { r.header.flags = 1; }, 0,
            { "41 0", open }, "0 0 0 0 0 0 0", "24 12 100 80" },
        { "word C",
            [](FakeXmo& f, XmoOpenRequest& r, auto&) {
                f.set_capability(XMO_CAP_WORD_C, 5);
                f.set_capability(XMO_CAP_WORD_A, 9);
                r.icon_option = 77;
            },
            0, { open, "9 77" }, "9 5 0 0 0 0 0", "24 12 100 80" },
        { "key colour",
            [](FakeXmo& f, XmoOpenRequest& r, auto&) {
                f.set_capability(XMO_CAP_KEY_COLOUR, 1);
                r.key_colour = 0xFF00FF;
            },
            0, { open, "24 -1 FF00FF" }, "0 0 0 0 0 0 0", "24 12 100 80" },
        { "flags",
            [](FakeXmo& f, auto&, auto&) {
                f.set_info(320, 240, 24, 12, 1);
                f.set_capability(XMO_CAP_MIDDLE_PLANE, 1);
                f.set_capability(XMO_CAP_MOUSE, 1);
                f.set_capability(XMO_CAP_KEYS, 1);
            },
            0, { open }, "0 0 0 0 1 1 48", "24 12 100 80" },
        { "controller style 5",
            [](FakeXmo& f, auto&, XmoMovie& m) {
                f.set_capability(XMO_CAP_CONTROLLER, 1);
                f.set_controller_height(16);
                m.controller_style = 5;
            },
            0, { open, "8 1" }, "0 0 1 16 0 0 0", "24 12 100 80" },
        { "controller without style",
            [](FakeXmo& f, auto&, auto&) {
                f.set_capability(XMO_CAP_CONTROLLER, 1);
                f.set_controller_height(16);
            },
            0, { open }, "0 0 1 0 0 0 0", "24 12 100 80" },
        { "no size in the header",
            [](FakeXmo&, XmoOpenRequest& r, auto&) { r.header.width = r.header.height = 0; }, 0,
            { open }, "0 0 0 0 0 0 0", "24 12 320 240" },
        { "rate not a number",
            [](FakeXmo& f, auto&, auto&) { f.set_info(40000, 1, 30, std::nan(""), 0); }, 0,
            { open }, "0 0 0 0 0 0 0", "30 9 100 80" },
        { "huge size and rate",
            [](FakeXmo& f, XmoOpenRequest& r, auto&) {
                f.set_info(40000, 0, 30, 1e9, 0);
                r.header.width = r.header.height = 0;
            },
            0, { open }, "0 0 0 0 0 0 0", "30 32767 32767 1" },
    };
    // One driver copy serves every case; resetting the fake, giving it a fresh type and resetting
    // the table make each case load the driver again, which is why every log begins with the same
    // three commands.
    FakeXmo& fake = driver("a.xmo");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fake.reset();
        fake.add_type("Fake", "fake movies|*.fak|", 0);
        xmo_reset();
        XmoOpenRequest request;
        request.icon = 7;
        request.path = program + "/clip.fak";
        request.header.frames = 0;
        request.header.rate = 9;
        request.header.width = 100;
        request.header.height = 80;
        XmoMovie movie;
        if (c.setup)
            c.setup(fake, request, movie);
        XmoHeader header;
        // In these rows a nonzero answer is the code of the command the fake refused, e.g. 4 or
        // 10, with 7 also standing for no usable movie info.
        ASSERT_EQ(xmo_open(request, movie, header), c.answer);
        std::string log = fake.log();
        std::vector<std::string> lines;
        // Splits the log at each newline; text after the last newline would be dropped.
        for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(log.substr(at, end - at));
        std::vector<std::string> want { "2 1", "3", "4 icon 7 host 0 1 0" };
        want.insert(want.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(lines, want);
        // On a failure no movie handle is kept and the driver use taken for it is given back.
        if (c.answer != 0) {
            EXPECT_EQ(movie.handle, nullptr);
            EXPECT_EQ(xmo_table()[0].uses, 0) << "the driver is released";
            continue;
        }
        ASSERT_NE(movie.handle, nullptr);
        char words[120];
        std::snprintf(words, sizeof words, "%d %d %d %d %d %d %u", movie.word_a, movie.word_c,
            movie.has_controller, movie.controller_height, movie.wants_mouse, movie.wants_keys,
            unsigned(movie.flags));
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(std::to_string(header.frames) + " " + std::to_string(header.rate) + " "
                + std::to_string(header.width) + " " + std::to_string(header.height),
            c.header);
        // Closing sends commands 5 and 6; log() returns only these, so each read of the log gives
        // what came since the previous read.
        EXPECT_TRUE(xmo_close(7, movie));
        EXPECT_EQ(fake.log(), "5 0\n6 0\n");
        EXPECT_EQ(xmo_table()[0].uses, 0);
    }
}

// Preloading opens the movie ahead; a show takes that handle, closing the object keeps the movie
// open, and unloading closes it. Unloading -1 closes every preloaded movie.
TEST_F(MovieDriverTest, APreloadedMovieStaysOpenUntilItIsUnloaded)
{
    FakeXmo& fake = driver("a.xmo");
    fake.add_type("Fake", "fake movies|*.fak|", 0);
    XmoOpenRequest request;
    request.icon = 7;
    request.path = program + "/clip.fak";
    // Preloading answers 1 when the movie is open, also when it already was; icon 9's .qqq file
    // matches no driver and answers 0.
    ASSERT_EQ(xmo_preload(request, nullptr), 1);
    EXPECT_EQ(xmo_preload(request, nullptr), 1) << "already there";
    XmoOpenRequest other = request;
    other.icon = 8;
    ASSERT_EQ(xmo_preload(other, nullptr), 1);
    XmoOpenRequest missing = request;
    missing.icon = 9;
    missing.path = program + "/clip.qqq";
    EXPECT_EQ(xmo_preload(missing, nullptr), 0);
    // xmo_movie_instance numbers the preloaded movies 1 and 2 and gives 0 for an icon without one.
    EXPECT_EQ(xmo_movie_instance(7, nullptr), 1);
    EXPECT_EQ(xmo_movie_instance(8, nullptr), 2);
    EXPECT_EQ(xmo_movie_instance(9, nullptr), 0);
    // GetMovieInstance answers only for Movie icons that hold an outside movie: these numbers
    // name no icon of an open piece, so it answers 0 though their movies are open.
    const SysFnHandler saved = sysfn_desc(kSysFnFirstId + kIndexGetMovieInstance).handler;
    movie_bind_calculations();
    const SysFnHandler handler = sysfn_desc(kSysFnFirstId + kIndexGetMovieInstance).handler;
    ASSERT_NE(handler, nullptr);
    for (const auto& [icon, instance] : { std::pair { 7, 0 }, { 8, 0 }, { 9, 0 }, { 0, 0 } }) {
        ScriptValue argument;
        ScriptValue result;
        val_init(argument);
        val_init(result);
        val_set_integer(icon, argument);
        // One argument, the icon number; the handler writes its answer into result.
        handler(1, &argument, result);
        EXPECT_EQ(val_integer(result), instance) << "icon " << icon;
    }
    sysfn_bind(kIndexGetMovieInstance, saved);
    (void)fake.log();

    // The log read just before this discards the preload commands, so the checks below see only
    // what follows.
    XmoMovie movie;
    XmoHeader header;
    // Icon 7 is preloaded, so xmo_open takes that movie and sends the driver nothing.
    ASSERT_EQ(xmo_open(request, movie, header), 0);
    EXPECT_EQ(fake.log(), "") << "no second open";
    // xmo_close answers false and sends nothing: a preloaded movie stays open when the object
    // showing it closes.
    EXPECT_FALSE(xmo_close(7, movie));
    EXPECT_EQ(fake.log(), "");
    EXPECT_TRUE(xmo_is_preloaded(7));
    // Unloading 7 closes its movie with commands 5 and 6.
    xmo_unload(7, nullptr);
    EXPECT_EQ(fake.log(), "5 0\n6 0\n");
    EXPECT_FALSE(xmo_is_preloaded(7));
    EXPECT_EQ(xmo_table()[0].uses, 1) << "icon 8's movie";
    // IconId(-1) unloads every preloaded movie left, here only icon 8's, whose close is the second
    // "5 0\n6 0\n".
    xmo_unload(IconId(-1), nullptr);
    EXPECT_EQ(fake.log(), "5 0\n6 0\n");
    EXPECT_EQ(xmo_table()[0].uses, 0);
    // The trace logs preload 7 twice, preload 9 as answered 0, the open of 7 by a.xmo though it
    // took the preloaded movie, and each unload, 8 coming from the -1 sweep.
    EXPECT_EQ(movie_lines(),
        (std::vector<std::string> { "movie driver \"a.xmo\" version 3 types 1",
            "movie preload 7 answered 1", "movie preload 7 answered 1",
            "movie preload 8 answered 1", "movie preload 9 answered 0",
            "movie open 7 \"" + request.path + "\" by \"a.xmo\"", "movie unload 7",
            "movie unload 8" }));
}

} // namespace
