// The library loader on drive T:: the fixture user-code library copied there, and files that
// only look like one.
#include "fspec_fixture.h"
#include "platform/kernel/library.h"
#include "runtime/files/dll.h"

#include <elf.h>

namespace {

// Each test starts with the loader's library state reset and the built user-code fixture copied to
// lib/fixture.u32 on drive T:.
class DllTest : public FspecTest {
protected:
    void SetUp() override
    {
        FspecTest::SetUp();
        // Resetting here and again in TearDown keeps a module loaded by one test from being seen
        // by the next.
        plat::library_reset();
        std::ifstream in(std::string(STORVEL_TEST_USERCODE) + "/ucfixture.u32", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        fixture_ = bytes.str();
        // The header patches below write inside the first sizeof(Elf64_Ehdr) bytes, so the fixture
        // must be longer than that header.
        ASSERT_GT(fixture_.size(), sizeof(Elf64_Ehdr));
        put("lib/fixture.u32", fixture_);
    }
    void TearDown() override
    {
        plat::library_reset();
        FspecTest::TearDown();
    }
    // The fixture's bytes with one header byte changed.
    std::string patched(size_t offset, uint8_t value) const
    {
        std::string bytes = fixture_;
        bytes[offset] = char(value);
        return bytes;
    }
    std::string fixture_;
};

TEST_F(DllTest, FilesThatAreNoNativeLibraryAreNeverLoaded)
{
    struct Case {
        const char* name;
        std::string bytes; // empty: no file
        int32_t error;
    };
    // The fixture's own ELF header alone; padded with 4096 zero bytes below, it passes the header
    // check, but the load still fails.
    const std::string header = fixture_.substr(0, sizeof(Elf64_Ehdr));
    // kDllNotFound is expected for an absent file and kDllNotNative whenever the header check
    // refuses the bytes. 126 is expected only when the header passes and the load itself fails.
    const Case cases[] = {
        { "missing", "", kDllNotFound },
        { "text", "not a library at all", kDllNotNative },
        { "short header", fixture_.substr(0, 20), kDllNotNative },
        { "other class", patched(EI_CLASS, ELFCLASS32), kDllNotNative },
        { "other byte order", patched(EI_DATA, ELFDATA2MSB), kDllNotNative },
        { "a program", patched(offsetof(Elf64_Ehdr, e_type), ET_EXEC), kDllNotNative },
        { "other machine", patched(offsetof(Elf64_Ehdr, e_machine), EM_SPARC), kDllNotNative },
        // The header passes; what follows is no object, so the load itself fails.
        { "header only", header + std::string(4096, '\0'), 126 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing first makes a case with empty bytes truly have no file, whatever the previous
        // case wrote there.
        std::filesystem::remove(host("lib/x.u32"));
        if (!c.bytes.empty())
            put("lib/x.u32", c.bytes);
        // Clearing the last error proves that dll_load set the expected code for this very case.
        dll_set_last_error(0);
        EXPECT_FALSE(dll_load(fspec("T:\\lib\\x.u32")));
        EXPECT_EQ(dll_last_error(), c.error);
        // The header check on its own must agree with the case: true only for the header-only
        // case, the one that gets as far as loading.
        EXPECT_EQ(
            dll_header_is_native(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
            c.error == 126);
    }
    // A folder is no file either.
    make_folder("lib/folder.u32");
    EXPECT_FALSE(dll_load(fspec("T:\\lib\\folder.u32")));
    EXPECT_EQ(dll_last_error(), kDllNotFound);
}

TEST_F(DllTest, LoadsByPathAndFindsProcedures)
{
    // The relative, upper-case name FIXTURE.U32 is resolved against the current folder T:\lib. The
    // host path check below shows it reaches the lower-case host file.
    ASSERT_TRUE(plat::set_current_directory("T:\\lib"));
    plat::ModuleHandle module = dll_load(fspec("FIXTURE.U32"));
    ASSERT_TRUE(module);
    EXPECT_EQ(plat::library_host_path(module), host("lib/fixture.u32"));
    DllProcRef ref;
    ASSERT_EQ(dll_get_proc(&ref, module, "Add"), kDllOk);
    auto add = reinterpret_cast<int32_t (*)(int32_t, int32_t)>(dll_procref_address(ref));
    EXPECT_EQ(add(40, 2), 42);
    // A missing procedure is reported both as the return value and as the last error, and the
    // reference's address is cleared.
    EXPECT_EQ(dll_get_proc(&ref, module, "Absent"), kDllProcMissing);
    EXPECT_EQ(dll_last_error(), kDllProcMissing);
    EXPECT_EQ(ref.address, nullptr);
    dll_free(module);
    // Once freed, the handle is unknown to the platform, which answers with an empty host path.
    EXPECT_EQ(plat::library_host_path(module), "");
}

TEST_F(DllTest, TheLastProcedureReleasedUnloadsItsLibrary)
{
    // Failed loads leave library->module empty, so the same library object can still be loaded
    // from another path afterwards.
    DllLibrary* library = dll_library_new();
    EXPECT_EQ(dll_library_load_path(library, fspec("T:\\lib\\absent.u32")), kDllNotFound);
    put("lib/text.u32", "text");
    EXPECT_EQ(dll_library_load_path(library, fspec("T:\\lib\\text.u32")), kDllNotNative);
    EXPECT_FALSE(library->module);
    ASSERT_EQ(dll_library_load_path(library, fspec("T:\\lib\\fixture.u32")), kDllOk);
    plat::ModuleHandle module = library->module;

    EXPECT_EQ(dll_library_get_proc(library, "Absent"), nullptr);
    DllProc* first = dll_library_get_proc(library, "Add");
    DllProc* second = dll_library_get_proc(library, "Double");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each successful get_proc adds one reference and the failed lookup of Absent adds none, hence
    // two.
    EXPECT_EQ(library->references, 2);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t)>(dll_proc_address(second))(21), 42);

    // Releasing one of two procedures leaves the module loaded; only the last release unloads it.
    dll_proc_release(first);
    EXPECT_EQ(plat::library_host_path(module), host("lib/fixture.u32"));
    dll_proc_release(second); // unloads and deletes the library
    EXPECT_EQ(plat::library_host_path(module), "");
}

} // namespace
