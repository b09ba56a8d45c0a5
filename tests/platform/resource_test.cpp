/*
 * Tests the resource layer against fixtures compiled into the test program. It covers string
 * loading with cutting and termination, the exact bytes of compiled resources, lookup errors
 * reported through the last-error value, module handles and name enumeration. It also covers
 * refusal of malformed hand-built tables, and runs the resource compiler through a shell pipe in a
 * temporary folder to check its errors, its options and its binary resource files. Most tests walk
 * a constant array of cases under SCOPED_TRACE, so a failure names its case. Since errors come
 * back through get_last_error, every check of it follows directly after the call it judges.
 */
#include "platform/kernel/error.h"
#include "platform/kernel/resource.h"
#include "platform/kernel/resource_file.h"
#include "platform/kernel/resource_forms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace plat;

namespace {

// The fixtures (fixtures/*.rsrc) are compiled into this binary by the real compiler: module
// "test_platform" is the program module, "test_library" a second one.

template <size_t N> std::string lit(const char (&text)[N]) { return std::string(text, N - 1); }

// Turns pairs of hex digits into raw bytes, skipping blanks, so "01 02" gives the bytes 1 and 2.
// Each pair goes through std::stoi in base 16, so the digits must come in whole pairs between
// blanks.
std::string hex(const char* text)
{
    std::string out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out += char(std::stoi(std::string(p, 2), nullptr, 16));
        p += 2;
    }
    return out;
}

// Turns a lookup into comparable text. A null data pointer becomes "<not found>", so a found
// resource of size zero ("") stays distinct from a failed lookup.
std::string bytes_of(ResourceBytes r)
{
    return r.data ? std::string(reinterpret_cast<const char*>(r.data), r.size) : "<not found>";
}

struct StringCase {
    const char* name;
    const char* module; // null: the program module
    uint32_t id;
    // The size passed to load_string, counting the room for the terminating NUL. It stays at most
    // 64, so buffer[size] in the 65-byte test buffer is always a guard byte.
    int size;
    const char* expected;
};

// Worked cuts: entry 0 holds seven bytes, so size 4 keeps "Sto" (three bytes and the NUL) and size
// 8 keeps all seven. For entry 33, size 4 leaves room for three bytes, but only one whole
// double-byte character fits, so two bytes come back. Id 0x10000 must not wrap around to entry 0.
const StringCase kStringCases[] = {
    { "1252 text converted from UTF-8", nullptr, 1, 64, "Caf\xE9" },
    { "escapes are bytes as written", nullptr, 2, 64, "Tab\there\n\x80" },
    { "last entry of a block", nullptr, 15, 64, "last of block 1" },
    { "first entry of the next block", nullptr, 16, 64, "first of block 2" },
    { "949 text from another source file", nullptr, 32, 64, "\xC7\xD1\xB1\xDB" },
    { "cut to size - 1", nullptr, 0, 4, "Sto" },
    { "exactly fits", nullptr, 0, 8, "Storvel" },
    { "a double-byte character is not split", nullptr, 33, 4, "\xB0\xA1" },
    { "whole double-byte characters fit", nullptr, 33, 5, "\xB0\xA1\xB3\xAA" },
    { "size 1 leaves room for the NUL only", nullptr, 0, 1, "" },
    { "empty entry", nullptr, 17, 64, "" },
    { "missing entry of an existing block", nullptr, 18, 64, "" },
    { "missing block", nullptr, 4000, 64, "" },
    { "id past 16 bits is not id 0", nullptr, 0x10000, 64, "" },
    { "module found by name without case", "TEST_Library", 0, 64, "library" },
};

// The buffer is filled with 'z' first, so any write past the given size shows at buffer[c.size].
// The returned length must equal the bytes copied, not counting the NUL.
TEST(PlatResource, LoadStringCutsAndTerminates)
{
    for (const StringCase& c : kStringCases) {
        SCOPED_TRACE(c.name);
        // A default ModuleHandle stands for the program module, as NullHandleMeansTheProgramModule
        // checks.
        ModuleHandle module = c.module ? get_resource_module(c.module) : ModuleHandle {};
        char buffer[65];
        std::memset(buffer, 'z', sizeof buffer);
        int length = load_string(module, c.id, buffer, c.size);
        EXPECT_EQ(std::string(buffer), c.expected);
        EXPECT_EQ(length, int(std::strlen(c.expected)));
        EXPECT_EQ(buffer[c.size], 'z') << "wrote past the given size";
    }
    // With size 0 nothing may be written, not even a NUL, and the result is 0.
    char untouched[2] = { 'z', 'z' };
    EXPECT_EQ(load_string(ModuleHandle {}, 0, untouched, 0), 0);
    EXPECT_EQ(untouched[0], 'z');
}

struct BytesCase {
    const char* name;
    ResourceId type;
    ResourceId id;
    // Held as std::string so embedded NULs survive. lit builds it from the full array length (N -
    // 1 drops only the literal's own terminator), whereas building from a plain C string would
    // stop at the first NUL.
    std::string expected;
};

// Hand-written expectations, so that the compiler and the readers cannot share a mistake.
const BytesCase kBytesCases[] = {
    { "message: kind, three captions, format, sub-messages", RT_MESSAGE, 22,
        lit("\x02\x00"
            "Cancel\0\0\0"
            "The %m is full.  You must cancel the selected operation.\0"
            "disk\0"
            "computer memory\0") },
    { "message: numbered kind, continued format", RT_MESSAGE, 45,
        lit("\x02\x00"
            "2&Quit\0"
            "1Continue\0"
            "\0"
            "Unable to display icon \"%s\": %s.  Records of this session will not be saved.\0") },
    { "message in code page 949", RT_MESSAGE, 300,
        hex("0300 bfb900 bec6b4cfbfc000 00 2573c0bb28b8a62920c1f6bfefb1eebfe43f00") },
    { "rcdata items", RT_RCDATA, 100,
        hex("0100 ffff ffff 616269646500 deadbeef e900 ff ff 78563412 626c6f62") },
    { "one-line rcdata", RT_RCDATA, 7, hex("0102") },
    { "named type and name, matched without case", "wave", "Click", "blob" },
    { "'#' names a number", "#300", "#5", "x" },
    { "string block: code page, 16 counted entries", RT_STRING, 3,
        hex("b503 0400c7d1b1db 0600b0a1b3aab4d9 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 "
            "0000 0000 0000 0000") },
};

// Each case is looked up in the program module and compared byte for byte with its expectation.
TEST(PlatResource, CompiledBytesAreExact)
{
    for (const BytesCase& c : kBytesCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bytes_of(find_resource(ModuleHandle {}, c.type, c.id)), c.expected);
    }
}

// The stored bitmap must equal the fixture file minus its first 14 bytes, the size of the BMP file
// header. The ASSERT_GT ensures substr(14) is in range and leaves something to compare.
TEST(PlatResource, BitmapIsTheFileWithoutItsFileHeader)
{
    std::ifstream file(STORVEL_SOURCE_DIR "/tests/platform/fixtures/tiny.bmp", std::ios::binary);
    std::string bmp((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(bmp.size(), 14u);
    EXPECT_EQ(bytes_of(find_resource(ModuleHandle {}, RT_BITMAP, 1)), bmp.substr(14));
}

struct LookupCase {
    const char* name;
    const char* module; // null: the program module
    ResourceId type;
    ResourceId id;
    uint32_t error; // 0: found
};

// Names and numbers are kept apart: "#0" is the number 0, but "7" without '#' and "" are names. A
// missing type and a missing name report different errors.
const LookupCase kLookupCases[] = {
    { "numbered type and name", nullptr, RT_RCDATA, 7, 0 },
    { "named resource of a numbered type", nullptr, RT_MENU, "main", 0 },
    { "a stored name is not a number", nullptr, RT_MENU, 0, ERROR_RESOURCE_NAME_NOT_FOUND },
    { "a name is not a number without '#'", nullptr, RT_RCDATA, "7",
        ERROR_RESOURCE_NAME_NOT_FOUND },
    { "missing name", nullptr, RT_DIALOG, 230, ERROR_RESOURCE_NAME_NOT_FOUND },
    { "number 0", nullptr, RT_RCDATA, "#0", 0 },
    { "an empty name is not the number 0", nullptr, RT_RCDATA, "", ERROR_RESOURCE_NAME_NOT_FOUND },
    { "missing numbered type", nullptr, 11, 1, ERROR_RESOURCE_TYPE_NOT_FOUND },
    { "missing named type", nullptr, "SOUND", "CLICK", ERROR_RESOURCE_TYPE_NOT_FOUND },
    { "other module's resources are not seen", "test_library", RT_RCDATA, 7,
        ERROR_RESOURCE_NAME_NOT_FOUND },
    { "other module's own resource", "test_library", RT_RCDATA, 1, 0 },
};

// The last error is reset before each lookup, so a success that leaves it untouched reads as 0. A
// resource counts as found exactly when the expected error is 0.
TEST(PlatResource, FindResourceReportsWin32Errors)
{
    for (const LookupCase& c : kLookupCases) {
        SCOPED_TRACE(c.name);
        ModuleHandle module = c.module ? get_resource_module(c.module) : ModuleHandle {};
        set_last_error(0);
        ResourceBytes r = find_resource(module, c.type, c.id);
        EXPECT_EQ(r.data != nullptr, c.error == 0);
        EXPECT_EQ(get_last_error(), c.error);
    }
}

// The program module's handle, its handle by name and the default handle must all reach the same
// data. The id altered by XOR is assumed to match no registered module, so it must give
// ERROR_INVALID_HANDLE. An unknown module name gives a false handle.
TEST(PlatResource, NullHandleMeansTheProgramModule)
{
    ModuleHandle program = get_program_resource_module();
    ASSERT_TRUE(program);
    EXPECT_EQ(program, get_resource_module("test_platform"));
    EXPECT_NE(program, get_resource_module("test_library"));
    EXPECT_EQ(find_resource(program, RT_RCDATA, 7).data,
        find_resource(ModuleHandle {}, RT_RCDATA, 7).data);

    ModuleHandle foreign(program.id ^ 0x5A5A5A5A);
    EXPECT_EQ(find_resource(foreign, RT_RCDATA, 7).data, nullptr);
    EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(get_resource_module("no_such_module"));
}

// A visitor that records each name, numbers in decimal. It returns true only while fewer than two
// names are held, so the walk stops after the second one.
bool collect_name(ModuleHandle, ResourceId, ResourceId name, void* user)
{
    auto& names = *static_cast<std::vector<std::string>*>(user);
    names.push_back(name.is_number() ? std::to_string(name.number) : std::string(name.name));
    return names.size() < 2;
}

// Numbered names come before named ones in table order, as "229" before "SMALL" shows. Stopping
// early still returns true, while a missing type returns false and sets
// ERROR_RESOURCE_TYPE_NOT_FOUND.
TEST(PlatResource, EnumerationFollowsTableOrderAndStops)
{
    std::vector<std::string> names;
    EXPECT_TRUE(enum_resource_names(ModuleHandle {}, RT_DIALOG, collect_name, &names));
    EXPECT_EQ(names, (std::vector<std::string> { "229", "SMALL" }));
    names.clear();
    EXPECT_TRUE(enum_resource_names(ModuleHandle {}, RT_MESSAGE, collect_name, &names));
    EXPECT_EQ(names, (std::vector<std::string> { "22", "45" }))
        << "the visitor's false stops the walk";
    EXPECT_FALSE(enum_resource_names(ModuleHandle {}, 11, collect_name, &names));
    EXPECT_EQ(get_last_error(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

// The four data bytes that every hand-made table points into.
const uint8_t kData[] = { 1, 2, 3, 4 };
// As the test reads them, entries are {type number, type name, name number, name, offset, size}.
// Entry {10, -, 2, -, 4, 0} is an empty resource at the end of the data. Entry {0, "T", 0, "B", 3,
// 1} is the single byte kData[3], found below as "t" / "b" without case.
const ResourceEntry kGood[] = {
    { 10, nullptr, 1, nullptr, 0, 4 },
    { 10, nullptr, 2, nullptr, 4, 0 },
    { 10, nullptr, 0, "A", 1, 2 },
    { 0, "T", 0, "B", 3, 1 },
};
// Offset 2 plus size 3 is 5, one past the 4 data bytes.
const ResourceEntry kPastEnd[] = { { 10, nullptr, 1, nullptr, 2, 3 } };
// In 32 bits, 0xFFFFFFFF + 2 wraps to 1, which would pass a plain end check of offset + size <= 4.
const ResourceEntry kOffsetWraps[] = { { 10, nullptr, 1, nullptr, 0xFFFFFFFF, 2 } };
const ResourceEntry kUnsorted[]
    = { { 10, nullptr, 2, nullptr, 0, 1 }, { 10, nullptr, 1, nullptr, 0, 1 } };
// "A" and "a" are the same name when compared without case, so this table names one resource
// twice.
const ResourceEntry kTwice[] = { { 10, nullptr, 0, "A", 0, 1 }, { 10, nullptr, 0, "a", 0, 1 } };
// Within a type, numbered names must come before named ones.
const ResourceEntry kNameFirst[]
    = { { 10, nullptr, 0, "A", 0, 1 }, { 10, nullptr, 1, nullptr, 0, 1 } };
const ResourceEntry kEmptyName[] = { { 10, nullptr, 0, "", 0, 1 } };

struct RegisterCase {
    const char* name;
    ResourceModuleTable table;
    bool accepted;
};

// Module names are compared without case, so "TEST_LIBRARY" collides with the fixture's
// "test_library". Only one program module may exist, and the test binary already has one.
const RegisterCase kRegisterCases[] = {
    { "well formed", { "hand_made", ResourceModuleKind::library, kGood, 4, kData, 4 }, true },
    { "entry past the data", { "hand_made", ResourceModuleKind::library, kPastEnd, 1, kData, 4 },
        false },
    { "offset that would wrap",
        { "hand_made", ResourceModuleKind::library, kOffsetWraps, 1, kData, 4 }, false },
    { "entries out of order", { "hand_made", ResourceModuleKind::library, kUnsorted, 2, kData, 4 },
        false },
    { "one name twice, in two cases",
        { "hand_made", ResourceModuleKind::library, kTwice, 2, kData, 4 }, false },
    { "name sorted before a number",
        { "hand_made", ResourceModuleKind::library, kNameFirst, 2, kData, 4 }, false },
    { "empty name", { "hand_made", ResourceModuleKind::library, kEmptyName, 1, kData, 4 }, false },
    { "module name taken", { "TEST_LIBRARY", ResourceModuleKind::library, kGood, 4, kData, 4 },
        false },
    { "second program module", { "hand_made", ResourceModuleKind::program, kGood, 4, kData, 4 },
        false },
};

// Every case must be accepted or refused as listed. For the accepted table, the module is found by
// name without case, the empty entry gives "" rather than not found, and the named type and name
// match without case. After unregistering, the old handle reports ERROR_INVALID_HANDLE.
TEST(PlatResource, RegistrationRefusesMalformedTables)
{
    for (const RegisterCase& c : kRegisterCases) {
        SCOPED_TRACE(c.name);
        ModuleHandle module = register_resource_module(c.table);
        ASSERT_EQ(bool(module), c.accepted);
        if (!module)
            continue;
        EXPECT_EQ(get_resource_module("HAND_MADE"), module);
        EXPECT_EQ(bytes_of(find_resource(module, 10, 2)), "");
        EXPECT_EQ(bytes_of(find_resource(module, "t", "b")), "\x04");
        unregister_resource_module(module);
        EXPECT_EQ(find_resource(module, 10, 1).data, nullptr);
        EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);
    }
}

// The compiler on bad sources: one line "file:line: message" and exit code 1, no output.
struct CompilerCase {
    const char* name;
    const char* source;
    const char* message;
};

// Paths in messages are relative to the folder the compiler runs in, hence './none.bin'. The last
// case points bitmap at the source itself, which is not a BMP file.
const CompilerCase kCompilerCases[] = {
    { "unknown statement", "string 1 \"a\"\ndialogue 5\n",
        "bad.rsrc:2: unknown statement 'dialogue'" },
    { "block without end", "menu 1\n  item \"a\" 1\n", "bad.rsrc:1: 'menu' has no 'end'" },
    { "end forgotten before the next resource", "dialog 1 0 0 9 9\nmenu 2\n",
        "bad.rsrc:2: 'menu' is not known inside 'dialog' (is an 'end' missing?)" },
    { "character outside the code page", "codepage 1252\nstring 1 \"\xED\x95\x9C\"\n",
        "bad.rsrc:2: '\xED\x95\x9C' (U+D55C) is not in code page 1252" },
    { "unknown code page", "codepage 12345\n", "bad.rsrc:1: code page 12345 is not known" },
    { "unterminated text", "string 1 \"abc\n", "bad.rsrc:1: unterminated text" },
    { "bad escape", "string 1 \"a\\q\"\n", "bad.rsrc:1: unknown escape '\\q'" },
    { "source is not UTF-8", "string 1 \"\xE9\"\n", "bad.rsrc:1: the line is not UTF-8 text" },
    { "string defined twice", "string 1 \"a\"\n\nstring 1 \"b\"\n",
        "bad.rsrc:3: string 1 is already defined at bad.rsrc:1" },
    { "resource defined twice", "rcdata X hex \"00\"\nrcdata x text \"b\"\n",
        "bad.rsrc:2: rcdata X is already defined at bad.rsrc:1" },
    { "code pages mixed in a string block", "string 1 \"a\"\ncodepage 949\nstring 2 \"b\"\n",
        "bad.rsrc:3: string 2 is in code page 949 but its block of 16 is in code page 1252" },
    { "unknown style", "dialog 1 0 0 9 9\n  style WS_CHILD | WS_BOGUS\nend\n",
        "bad.rsrc:2: unknown style 'WS_BOGUS'" },
    { "number out of range", "dialog 1 0 0 9 40000\nend\n",
        "bad.rsrc:1: the height must be from 0 to 32767" },
    { "error on a continued line", "message 1 stop\n  format \"a\" \\\n    7\nend\n",
        "bad.rsrc:3: unexpected number 7" },
    { "four buttons",
        "message 1 stop\n button \"a\"\n button \"b\"\n button \"c\"\n button \"d\"\nend\n",
        "bad.rsrc:5: a message has at most three buttons" },
    { "message without format", "message 1 warning\n  button \"a\"\nend\n",
        "bad.rsrc:1: the message has no format" },
    { "NUL in a message text", "message 1 stop\n  format \"a\\0b\"\nend\n",
        "bad.rsrc:2: the format text cannot hold a NUL character" },
    { "ragged cursor rows", "cursor C\n  row \"..\"\n  row \"...\"\nend\n",
        "bad.rsrc:3: the row is not as wide as the image's first row" },
    { "hotspot outside", "cursor C\n  hotspot 2 0\n  row \"..\"\nend\n",
        "bad.rsrc:1: the hotspot is outside the image" },
    { "empty popup", "menu 1\n  popup \"a\"\n  end\nend\n", "bad.rsrc:2: the popup has no items" },
    { "SHIFT without VIRTKEY", "accelerators 1\n  key \"a\" 5 SHIFT\nend\n",
        "bad.rsrc:2: SHIFT and CONTROL need VIRTKEY" },
    { "virtual key without VIRTKEY", "accelerators 1\n  key VK_F1 5\nend\n",
        "bad.rsrc:2: 'VK_F1' needs VIRTKEY" },
    { "fixed field too small", "rcdata 1 fixed 2 \"abc\"\n",
        "bad.rsrc:1: the text is longer than its field of 2 bytes" },
    { "odd hex digits", "rcdata 1 hex \"012\"\n",
        "bad.rsrc:1: hex data must be pairs of hex digits" },
    { "missing file", "rcdata 1 file \"none.bin\"\n",
        "bad.rsrc:1: cannot read './none.bin': No such file or directory" },
    { "not a BMP", "bitmap 1 \"bad.rsrc\"\n", "bad.rsrc:1: not a BMP file" },
};

// mkdtemp fills in the XXXXXX in place, which is why the template is a writable array. The folder
// and everything in it are removed when the object goes away.
struct TempFolder {
    std::filesystem::path path;
    TempFolder()
    {
        char name[] = "/tmp/plat_resource_test_XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

// Runs the compiler in the folder; returns its exit code and what it printed.
int run_compiler(const std::filesystem::path& folder, std::string& output,
    const std::string& arguments = "--module t --output out.cpp bad.rsrc")
{
    // The command changes into the folder first, so relative source and output names resolve
    // there. It joins stderr to stdout with 2>&1, so the captured output holds the compiler's
    // error lines. STORVEL_RC_PATH is pasted in as a string literal.
    std::string command
        = "cd '" + folder.string() + "' && '" STORVEL_RC_PATH "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    output.clear();
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    // pclose gives a wait status. A normal exit yields its code, while a death by signal, like a
    // failed popen, gives -1.
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The source is written in binary mode so its bytes, including bad UTF-8, reach the compiler
// unchanged. Since no case may create out.cpp, a file left by any earlier case would fail the
// check too.
TEST(PlatResource, CompilerReportsBadSources)
{
    TempFolder folder;
    for (const CompilerCase& c : kCompilerCases) {
        SCOPED_TRACE(c.name);
        std::ofstream(folder.path / "bad.rsrc", std::ios::binary) << c.source;
        std::string output;
        EXPECT_EQ(run_compiler(folder.path, output), 1);
        EXPECT_EQ(output, std::string(c.message) + "\n");
        EXPECT_FALSE(std::filesystem::exists(folder.path / "out.cpp"));
    }
}

// A source holding only a comment must compile silently with exit code 0, and the output must
// still contain a register_resource_module call.
TEST(PlatResource, CompilerAcceptsAnEmptySource)
{
    TempFolder folder;
    std::ofstream(folder.path / "bad.rsrc") << "# nothing yet\n";
    std::string output;
    EXPECT_EQ(run_compiler(folder.path, output), 0);
    EXPECT_EQ(output, "");
    std::ifstream generated(folder.path / "out.cpp");
    std::stringstream text;
    text << generated.rdbuf();
    EXPECT_NE(text.str().find("register_resource_module"), std::string::npos);
}

// Options stand before or after the sources; --help prints the usage and succeeds.
TEST(PlatResource, CompilerTakesOptionsAnywhere)
{
    TempFolder folder;
    std::ofstream(folder.path / "bad.rsrc") << "# nothing yet\n";
    struct Case {
        const char* arguments;
        int exit_code;
        bool writes;
        // A prefix the output must start with; "" matches any output.
        const char* start;
    };
    // A missing --output prints the usage with exit code 2, as do an option without its value and
    // an unknown option. --help prints the same usage but exits with 0.
    const Case kCases[] = {
        { "bad.rsrc --module t --output out.cpp", 0, true, "" },
        { "--output out.cpp bad.rsrc --program --module t", 0, true, "" },
        { "--module t bad.rsrc", 2, false, "usage: rc --module" },
        { "--module t --output out.cpp bad.rsrc --depfile", 2, false,
            "rc: --depfile needs a value\n" },
        { "--module t --output out.cpp --quiet bad.rsrc", 2, false,
            "rc: unknown option --quiet\n" },
        { "--help", 0, false, "usage: rc --module" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.arguments);
        // The old output is deleted first, so the writes check reflects only this run.
        std::filesystem::remove(folder.path / "out.cpp");
        std::string output;
        EXPECT_EQ(run_compiler(folder.path, output, c.arguments), c.exit_code);
        // rfind with position 0 can only match at the start, so a result of 0 means the output
        // begins with c.start.
        EXPECT_EQ(output.rfind(c.start, 0), 0u) << output;
        EXPECT_EQ(std::filesystem::exists(folder.path / "out.cpp"), c.writes);
    }
}

// A library's resources as a file beside it: what the compiler writes (--binary) loads as a
// module whose dialogs are found by number and by name; a file cut anywhere, or with a wrong
// magic, a count past its bytes, a NUL in a name, an entry outside the data or entries out of
// order, is refused, and a missing file is error 2.
TEST(PlatResource, AResourceFileLoadsAsAModuleAndDamageIsRefused)
{
    TempFolder folder;
    std::ofstream(folder.path / "lib.rsrc") << "dialog 100 0 0 80 40\n"
                                               "    caption \"First\"\n"
                                               "    style WS_POPUP\n"
                                               "    control \"OK\" 1 BUTTON WS_CHILD 4 4 40 14\n"
                                               "end\n"
                                               "dialog SETTINGS 0 0 60 30\n"
                                               "    style WS_POPUP\n"
                                               "end\n"
                                               "string 5 \"five\"\n";
    std::string output;
    ASSERT_EQ(
        run_compiler(folder.path, output, "--module lib --binary --output lib.rsb lib.rsrc"), 0)
        << output;
    const std::string path = (folder.path / "lib.rsb").string();
    // kept receives the loaded file and lives until the test's end, past every lookup on the
    // module.
    std::unique_ptr<ResourceFile> kept;
    ModuleHandle module = load_resource_file(path, "lib file", kept);
    ASSERT_TRUE(module);
    DialogTemplate first, named;
    ASSERT_TRUE(read_dialog_template(find_resource(module, RT_DIALOG, 100), first));
    EXPECT_EQ(first.caption, "First");
    ASSERT_EQ(first.controls.size(), 1u);
    ASSERT_TRUE(read_dialog_template(find_resource(module, RT_DIALOG, "settings"), named));
    EXPECT_EQ(named.cx, 60);
    char text[8];
    EXPECT_EQ(load_string(module, 5, text, sizeof text), 4);
    EXPECT_FALSE(find_resource(module, RT_DIALOG, 101).data);
    // A second module of the same name is refused; the first stays.
    std::unique_ptr<ResourceFile> again;
    // Loading the same file again would register a second module named "lib". That load fails with
    // ERROR_RESOURCE_DATA_NOT_FOUND.
    EXPECT_FALSE(load_resource_file(path, "lib file", again));
    EXPECT_EQ(get_last_error(), uint32_t(ERROR_RESOURCE_DATA_NOT_FOUND));
    unregister_resource_module(module);

    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(whole.size(), 40u);
    // Takes the bytes by value, so each check works on its own copy. It only parses them and
    // registers nothing.
    auto reads = [](std::vector<uint8_t> bytes) {
        return read_resource_file({ bytes.data(), uint32_t(bytes.size()) }, "x") != nullptr;
    };
    EXPECT_TRUE(reads(whole));
    // Every shorter prefix of a valid file, including the empty one, must be refused.
    for (size_t cut = 0; cut < whole.size(); ++cut)
        EXPECT_FALSE(reads(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)))) << cut;
    // The entries: magic 4, count 4, then {type, name, offset, size, two lengths, names}.
    constexpr size_t kCount = 4, kFirst = 8, kOffset = kFirst + 8, kSize = kFirst + 12;
    struct Damage {
        const char* name;
        size_t at;
        uint8_t value;
    };
    // Each damage sets one byte inside the named header or first-entry field, at the offsets the
    // constants give: count at 4, first entry at 8, offset at 16, size at 20.
    const Damage kDamage[] = {
        { "magic", 0, 'X' },
        { "count past the bytes", kCount + 2, 0x7F },
        { "offset outside the data", kOffset + 3, 0x80 },
        { "size outside the data", kSize + 3, 0x10 },
    };
    for (const Damage& d : kDamage) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> bytes = whole;
        bytes[d.at] = d.value;
        EXPECT_FALSE(reads(bytes));
    }
    // The named dialog's entry (type 5, then its name): a NUL in the name is damage, and
    // swapping two entries' numbers breaks the store's order.
    size_t name_at = 0;
    // Finds the stored name by its bytes. The magic comes first in the file, so a match at 0 is
    // impossible, and 0 can safely mean not found.
    for (size_t i = 0; i + 8 <= whole.size() && !name_at; ++i)
        if (std::memcmp(whole.data() + i, "SETTINGS", 8) == 0)
            name_at = i;
    ASSERT_NE(name_at, 0u);
    std::vector<uint8_t> nul = whole;
    // Puts a NUL in the middle of the name while keeping its stored length.
    nul[name_at + 3] = 0;
    EXPECT_FALSE(reads(nul));
    std::vector<uint8_t> disordered = whole;
    disordered[kFirst] = uint8_t(plat::RT_STRING + 1); // the first entry's type after the others
    // Reading does not check entry order, so the damaged file still parses. Only registering its
    // table refuses the broken order.
    std::unique_ptr<ResourceFile> file
        = read_resource_file({ disordered.data(), uint32_t(disordered.size()) }, "disordered");
    ASSERT_TRUE(file);
    EXPECT_FALSE(register_resource_module(file->table));

    std::unique_ptr<ResourceFile> none;
    // A file that does not exist gives ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(load_resource_file((folder.path / "none.rsb").string(), "none", none));
    EXPECT_EQ(get_last_error(), uint32_t(ERROR_FILE_NOT_FOUND));
}

} // namespace
