// ./dev test under CI=true fails a run whose display tests, valgrind test or clang stage ran
// nothing. A copy of the script runs in a folder of the test's own with stand-ins for what it
// calls: dpkg-query (all installed), git (one empty source, no layers), clang-format and cmake
// (nothing to do) and ctest, which leaves the case's results as its JUnit file and, in a
// folder the case names, finds no test, answering as ctest does.
#include "tests/dev/standins.h"

#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const char kCtest[] = R"sh(#!/bin/sh
echo "ctest $*" >>"$FAKE/calls"
strict=0 dir=
while [ $# -gt 0 ]; do
    case "$1" in
    --output-junit) cp "$FAKE/results.xml" "$2"; shift ;;
    --test-dir) dir=$2; shift ;;
    --no-tests=error) strict=1 ;;
    esac
    shift
done
if [ "$dir" = "$(cat "$FAKE/empty" 2>/dev/null)" ]; then
    echo "No tests were found!!!"
    [ $strict = 1 ] && exit 8
fi
exit 0
)sh";

const char kValgrindTest[] = "test_drivers.Valgrind.NarrowMoviesWriteNothingPastTheirBuffers";

// A test of ctest's JUnit file; its output, when given, as ctest writes it (XML-escaped).
std::string test_case(const std::string& name, const char* status, const std::string& output = "")
{
    return "<testcase name=\"" + name + "\" classname=\"" + name + "\" time=\"1\" status=\""
        + status + "\">\n"
        + (output.empty() ? ""
                          : "<skipped message=\"x\"/>\n<system-out>" + output + "</system-out>\n")
        + "</testcase>\n";
}

class DevCiTest : public devtest::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        top_ = folder_ / "top";
        fs::create_directories(top_ / "build-test");
        fs::copy_file(STORVEL_SOURCE_DIR "/dev", top_ / "dev");
        std::ofstream(top_ / "x.cpp");
        tool("dpkg-query", "echo 'install ok installed'\n");
        tool("git", "case \"$*\" in *layers*) ;; *ls-files*) echo x.cpp ;; esac\n");
        tool("clang-format", "");
        tool("cmake", "");
        tool("ctest", kCtest);
    }

    // ./dev test with ctest's results as given and CI's settings only as given: its status.
    int run_dev(const std::string& results, const std::string& environment)
    {
        std::ofstream(folder_ / "results.xml") << "<?xml version=\"1.0\"?>\n<testsuite>\n"
                                               << results << "</testsuite>\n";
        std::string f = folder_.string();
        return run("env -u CI -u STORVEL_CLANG_SUITES " + environment + " bash '"
            + (top_ / "dev").string() + "' test >'" + f + "/out' 2>'" + f + "/err'");
    }
    std::string errors() { return devtest::read_text(folder_ / "err"); }

    fs::path top_;
};

TEST_F(DevCiTest, UnderCiWhatNeedsTheMachineMustHaveRun)
{
    const std::string display_ran = test_case("test_app.Svrun32OnDisplay.Shows", "run")
        + test_case("test_wintest.TutorOnDisplay.Closes", "run");
    const std::string display_skipped = test_case("test_app.Svrun32OnDisplay.Shows", "run")
        + test_case("test_wintest.TutorOnDisplay.Closes", "notrun");
    const std::string valgrind_ran = test_case(kValgrindTest, "run");
    const std::string other = test_case("test_calc.Calc.Adds", "run");
    const struct {
        const char* name;
        std::string results;
        const char* environment;
        const char* empty; // the test folder where ctest finds no test
        int status;
        const char* said; // on stderr
    } kCases[] = {
        { "all ran", display_ran + valgrind_ran + other, "CI=true", "", 0, "" },
        { "a display test skipped", display_skipped + valgrind_ran, "CI=true", "", 1,
            "test_wintest.TutorOnDisplay.Closes (notrun)" },
        { "no display test at all", valgrind_ran + other, "CI=true", "", 1,
            "no display test at all" },
        { "no valgrind test", display_ran + other, "CI=true", "", 1, "no valgrind test at all" },
        { "the valgrind test skipped", display_ran + test_case(kValgrindTest, "notrun"), "CI=true",
            "", 1, kValgrindTest },
        { "a second valgrind test skipped",
            display_ran + valgrind_ran + test_case("test_drivers.Valgrind.YuvMovies", "notrun"),
            "CI=true", "", 1, "test_drivers.Valgrind.YuvMovies (notrun)" },
        { "a valgrind test of another name ran",
            display_ran + test_case("test_drivers.Valgrind.YuvMovies", "run"), "CI=true", "", 0,
            "" },
        { "outside CI a skip and an absence pass", display_skipped, "", "", 0, "" },
        { "the clang stage left out under CI", display_ran + valgrind_ran,
            "CI=true STORVEL_CLANG_SUITES=0", "", 1, "STORVEL_CLANG_SUITES=0" },
        { "the clang stage left out outside CI", display_ran + valgrind_ran,
            "STORVEL_CLANG_SUITES=0", "", 0, "" },
        { "a clang stage folder without tests", display_ran + valgrind_ran, "", "build-clang/fuzz",
            8, "" },
        { "the plug-in suites without tests", display_ran + valgrind_ran, "CI=true",
            "build-clang/tests/pkernel", 8, "" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::ofstream(folder_ / "empty") << c.empty;
        EXPECT_EQ(run_dev(c.results, c.environment), c.status) << errors();
        EXPECT_NE(errors().find(c.said), std::string::npos) << errors();
    }
}

// A test that did not run is named with the reason its output gives: the line after
// GoogleTest's "Skipped", or a test's only line; so a missing window manager is not taken
// for a missing X server.
TEST_F(DevCiTest, UnderCiASkippedTestGivesItsReason)
{
    const std::string kMenus = "test_wintest.WintestOnDisplay.Menus";
    const struct {
        const char* name;
        std::string results;
        const char* said; // on stderr
        const char* unsaid;
    } kCases[] = {
        { "openbox missing",
            test_case(kMenus, "notrun",
                "Running main() from gtest_main.cc\nw.cpp:513: Skipped\nopenbox is not "
                "installed\n[  SKIPPED ] 1 test.\n")
                + test_case(kValgrindTest, "run"),
            "test_wintest.WintestOnDisplay.Menus (notrun: openbox is not installed)\n", "Xvfb" },
        { "no X server",
            test_case(kMenus, "notrun",
                "w.cpp:32: Skipped\nno X server for the display test: Xvfb is not installed\n")
                + test_case(kValgrindTest, "run"),
            "(notrun: no X server for the display test: Xvfb is not installed)\n", "openbox" },
        { "valgrind missing",
            test_case(kMenus, "run")
                + test_case(kValgrindTest, "notrun", "valgrind is not installed\n"),
            "NarrowMoviesWriteNothingPastTheirBuffers (notrun: valgrind is not installed)\n",
            "Xvfb" },
        { "a reason in XML's escapes",
            test_case(kMenus, "notrun", "w.cpp:1: Skipped\n&quot;a&quot; &amp; &lt;b&gt;\n")
                + test_case(kValgrindTest, "run"),
            "(notrun: \"a\" & <b>)\n", "&amp;" },
        { "no reason given", test_case(kMenus, "notrun") + test_case(kValgrindTest, "run"),
            "test_wintest.WintestOnDisplay.Menus (notrun)\n", "Xvfb" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_dev(c.results, "CI=true"), 1) << errors();
        EXPECT_NE(errors().find(c.said), std::string::npos) << errors();
        EXPECT_EQ(errors().find(c.unsaid), std::string::npos) << errors();
    }
}

} // namespace
