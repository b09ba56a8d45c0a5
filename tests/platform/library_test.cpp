/*
 * Exercises the library loader through load_library, get_proc_address, free_library and
 * library_host_path, and checks each outcome against the thread's last error code. Each test
 * starts and ends with library_reset. Each test also gets its own temporary folder from mkdtemp,
 * into which it writes or copies the few files it loads. The tests cover loads by host soname, by
 * Windows-style path mapped through path_from_host, reference counting with stale handles refused,
 * and the Windows error code for each kind of failed load.
 */
#include "platform/kernel/error.h"
#include "platform/kernel/library.h"
#include "platform/kernel/path.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace plat;

namespace {

class LibraryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Resetting first means no module loaded by an earlier test can be handed back here.
        library_reset();
        std::string pattern = testing::TempDir() + "plat_library_XXXXXX";
        // mkdtemp rewrites the trailing XXXXXX inside the buffer it is given, which is why the
        // string's own data is passed and then kept; a null result means no folder exists, so the
        // test stops.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        library_reset();
        // Only the two names any test writes are unlinked; rmdir would fail on a folder still
        // holding other files.
        for (const char* name : { "/NotALib.so", "/ZCopy.so" })
            unlink((m_folder + name).c_str());
        rmdir(m_folder.c_str());
    }

    // The Windows spelling of a file in the test's folder, in upper case as pieces often are.
    std::string windows_path(const std::string& name) const
    {
        std::string path = path_from_host(m_folder + "/" + name);
        // Casting to unsigned char keeps bytes above 127 from reaching toupper as negative values;
        // the upper-cased result differs from the on-disk "ZCopy.so", so a load can only succeed
        // by a match that ignores case.
        for (char& c : path)
            c = char(toupper(static_cast<unsigned char>(c)));
        return path;
    }

    std::string m_folder;
};

using ZlibVersion = const char* (*)();
using Cosine = double (*)(double);

TEST_F(LibraryTest, SonameLoadsAndExportsResolve)
{
    ModuleHandle zlib = load_library("libz.so.1");
    ASSERT_TRUE(zlib) << get_last_error();
    auto version = reinterpret_cast<ZlibVersion>(get_proc_address(zlib, "zlibVersion"));
    ASSERT_NE(version, nullptr);
    // zlib's version string begins with its major version, so a leading '1' shows the call ran
    // real zlib code.
    EXPECT_EQ(version()[0], '1');

    // An unknown export gives null and sets ERROR_PROC_NOT_FOUND rather than failing the handle.
    EXPECT_EQ(get_proc_address(zlib, "NoSuchExport"), nullptr);
    EXPECT_EQ(get_last_error(), ERROR_PROC_NOT_FOUND);

    ModuleHandle libm = load_library("libm.so.6");
    ASSERT_TRUE(libm);
    EXPECT_NE(libm, zlib);
    auto cosine = reinterpret_cast<Cosine>(get_proc_address(libm, "cos"));
    ASSERT_NE(cosine, nullptr);
    // cos(0.0) is exactly 1.0, so an exact double comparison is sound here.
    EXPECT_EQ(cosine(0.0), 1.0);
}

TEST_F(LibraryTest, LoadsAreCountedAndStaleModulesRefused)
{
    ModuleHandle first = load_library("libz.so.1");
    ModuleHandle second = load_library("libz.so.1");
    ASSERT_TRUE(first);
    // A second load of the same soname returns the first handle and adds a reference, so two frees
    // are needed before it goes stale.
    EXPECT_EQ(second, first);

    EXPECT_TRUE(free_library(first));
    EXPECT_NE(get_proc_address(first, "zlibVersion"), nullptr); // one reference left
    EXPECT_TRUE(free_library(first));

    // Clearing the error first proves that the ERROR_INVALID_HANDLE below comes from this lookup.
    set_last_error(0);
    EXPECT_EQ(get_proc_address(first, "zlibVersion"), nullptr);
    EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(free_library(first));
    // An id never handed out is refused with the same code as a freed one.
    EXPECT_FALSE(free_library(ModuleHandle { 0xFFFFFFFF }));
    EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);

    ModuleHandle again = load_library("libz.so.1");
    EXPECT_NE(again, first); // a new load gets a new id
}

TEST_F(LibraryTest, WindowsPathsMapToTheHostFile)
{
    ModuleHandle zlib = load_library("libz.so.1");
    ASSERT_TRUE(zlib);
    std::ifstream source(library_host_path(zlib), std::ios::binary);
    // Copies the loaded zlib's host file byte for byte, giving a real shared object under a name
    // that only the Windows-path mapping can find.
    std::ofstream(m_folder + "/ZCopy.so", std::ios::binary) << source.rdbuf();

    ModuleHandle copy = load_library(windows_path("ZCopy.so")); // matched without case
    ASSERT_TRUE(copy) << get_last_error();
    // Same bytes in a different file still make a separate module with its own handle.
    EXPECT_NE(copy, zlib);
    EXPECT_EQ(library_host_path(copy), m_folder + "/ZCopy.so");
    EXPECT_NE(get_proc_address(copy, "zlibVersion"), nullptr);
}

// One expected load failure: what is loaded, and the Windows error code it must leave.
struct FailureCase {
    const char* name;
    const char* file; // in the test's folder; null: the path is used as it stands
    const char* path;
    uint32_t error;
};

static const FailureCase kFailures[] = {
    { "a Windows library the host lacks", nullptr, "WINMM.DLL", ERROR_MOD_NOT_FOUND },
    { "a missing folder", nullptr, "C:\\NO\\SUCH\\FOLDER\\A.DLL", ERROR_MOD_NOT_FOUND },
    { "an empty name", nullptr, "", ERROR_MOD_NOT_FOUND },
    { "a text file", "NotALib.so", nullptr, ERROR_BAD_EXE_FORMAT },
};

TEST_F(LibraryTest, FailuresGiveWindowsCodes)
{
    // A text file gives a path that exists but is not a loadable object, which is what separates
    // ERROR_BAD_EXE_FORMAT from ERROR_MOD_NOT_FOUND.
    std::ofstream(m_folder + "/NotALib.so") << "not a library\n";
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        std::string path = c.file ? windows_path(c.file) : c.path;
        // Zeroing the error makes each case's code its own rather than a leftover from the
        // previous case.
        set_last_error(0);
        EXPECT_FALSE(load_library(path));
        EXPECT_EQ(get_last_error(), c.error);
    }
}

} // namespace
