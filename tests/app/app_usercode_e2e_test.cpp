// End-to-end: a piece's Calc calls functions of a user-code library that the test compiles with
// the system's C compiler against the library authors' header; failures show message 115.
#include "runtime/files/file.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"
#include "tools/piecemaker/pm_dump.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace wintest;

// Source of the user-code library, written to lib.c and compiled by the test. Each entry packs
// what the runtime's messages returned into one integer, which the Calc stores for the dump to
// check. The calls through runtime->send need storvel_runtime_attach to have stored the pointer
// first. SELF is not defined here: the compile command supplies it as the library's own path, so
// make_object can name Draw in this same library.
const char* kLibrary = R"(#include "storvel_usercode.h"
#include <string.h>

#include <stdlib.h>

STORVEL_EXPORT const char storvel_dll_header[] = "Add\0Half\0Shout\0Win\0Nope\0\0"
    "Add\0\0L\0LL\0" "Half\0\0D\0D\0" "Shout\0\0S\0S\0" "Win\0\0L\0A\0" "Nope\0\0L\0V\0" "\0";

static const StorvelRuntime* runtime;
STORVEL_EXPORT void storvel_runtime_attach(const StorvelRuntime* given) { runtime = given; }

static int32_t set_variable(uint32_t window, const char* name, uint32_t flags, int32_t value)
{
    StorvelVarRecord record;
    memset(&record, 0, sizeof record);
    record.name = name;
    record.flags = flags;
    record.kind = 1;
    record.integer = value;
    return (int32_t)runtime->send(window, STORVEL_MSG_SET_VARIABLE, 0, (intptr_t)&record);
}

static int32_t drawn_with = -1;
STORVEL_EXPORT int32_t Draw(void* call, int32_t code)
{
    (void)call;
    drawn_with = code;
    return 0;
}

/* An object at 10,10-50,50 on plane 1 drawn by Draw: its id when the entry got code 0. */
static int32_t make_object(uint32_t window)
{
    StorvelObjectCreate create;
    intptr_t id;
    memset(&create, 0, sizeof create);
    create.library = SELF;
    create.entry = "Draw";
    create.left = create.top = 10;
    create.right = create.bottom = 50;
    create.plane = 1;
    id = runtime->send(window, STORVEL_MSG_CREATE_OBJECT, 0, (intptr_t)&create);
    return id > 0 && drawn_with == 0 ? (int32_t)id : 0;
}

/* fromlib := 17 (created), then "2 + 3" evaluated in its own form: the integer, or -1. */
STORVEL_EXPORT int32_t Poke(const StorvelWindowBlock* block)
{
    StorvelEvalRecord eval;
    if (set_variable(block->window, "fromlib", 1, 17) != 0)
        return -1;
    memset(&eval, 0, sizeof eval);
    eval.expression = "2 + 3";
    eval.result.form = 3;
    if (runtime->send(block->window, STORVEL_MSG_COMPILE_EVAL, 0, (intptr_t)&eval) != 0
        || eval.result.form != 1 || eval.code != 0)
        return -1;
    return eval.result.integer + (make_object(block->window) > 0 ? 100 : 0);
}

/* A variable read in its own form: form * 1000 + the integer, or -error. */
STORVEL_EXPORT int32_t Peek(const StorvelWindowBlock* block, const char* name)
{
    StorvelVarRecord record;
    intptr_t error;
    memset(&record, 0, sizeof record);
    record.name = name;
    record.result.form = 3;
    error = runtime->send(block->window, STORVEL_MSG_GET_VARIABLE, 0, (intptr_t)&record);
    free(record.result.text);
    return error ? (int32_t)-error : record.result.form * 1000 + record.result.integer;
}

/* A new name set without the creating flag: the error. */
STORVEL_EXPORT int32_t Unknown(const StorvelWindowBlock* block)
{
    return set_variable(block->window, "nosuchname", 0, 1);
}

/* "4 * 5" compiled, run, and run again: the result plus 1000 times the second run's error. */
STORVEL_EXPORT int32_t Again(const StorvelWindowBlock* block)
{
    StorvelEvalRecord eval;
    uint32_t code;
    intptr_t error;
    memset(&eval, 0, sizeof eval);
    eval.expression = "4 * 5";
    eval.result.form = 1;
    if (runtime->send(block->window, STORVEL_MSG_COMPILE, 0, (intptr_t)&eval) != 0 || !eval.code)
        return -1;
    code = eval.code;
    if (runtime->send(block->window, STORVEL_MSG_EVAL, 0, (intptr_t)&eval) != 0)
        return -2;
    eval.code = code;
    error = runtime->send(block->window, STORVEL_MSG_EVAL, 0, (intptr_t)&eval);
    return eval.result.integer + (int32_t)error * 1000;
}

/* A syntax error: code * 10000 + offset * 100 + length; -1 when a code handle was left. */
STORVEL_EXPORT int32_t Broken(const StorvelWindowBlock* block)
{
    StorvelEvalRecord eval;
    intptr_t error;
    memset(&eval, 0, sizeof eval);
    eval.expression = "2 + * 3";
    error = runtime->send(block->window, STORVEL_MSG_COMPILE_EVAL, 0, (intptr_t)&eval);
    if (eval.code != 0)
        return -1;
    return (int32_t)(error * 10000 + eval.error_offset * 100 + eval.error_length);
}

STORVEL_EXPORT int32_t Add(int32_t a, int32_t b) { return a + b; }
STORVEL_EXPORT double Half(double a) { return a / 2; }
STORVEL_EXPORT const char* Shout(const char* text)
{
    static char out[64];
    size_t n = 0;
    for (; text[n] && n < 62; n++)
        out[n] = (char)(text[n] >= 'a' && text[n] <= 'z' ? text[n] - 32 : text[n]);
    out[n] = '!';
    out[n + 1] = 0;
    return out;
}
STORVEL_EXPORT int32_t Win(const StorvelWindowBlock* block)
{
    return block->size == 20 ? (int32_t)block->window : -1;
}
)";

// Backslashes for the runtime's paths of drive C (the host's root).
std::string windows_path(std::string path)
{
    // For example /tmp/s/lib.u32 becomes C:\tmp\s\lib.u32; only "C:" is put in front, so an
    // absolute host path maps onto drive C.
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return "C:" + path;
}

// The path in a quoted text of a piece description.
std::string quoted_path(const std::string& path)
{
    // Each backslash is doubled so that, inside the quoted text, it stands for itself and starts
    // no escape.
    std::string out = "\"";
    for (char c : path) {
        if (c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Compiles the library, builds a piece whose one Calc calls eleven declared functions, and runs it
// headless. It then checks the error boxes in the log and the variables in the learner's records.
TEST(UserCodeRun, APiecesCalcCallsALibraryAndShowsItsFailures)
{
    ScratchFolder scratch { "svrun32-usercode" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directory(folder + "/windows");
    std::ofstream(folder + "/lib.c") << kLibrary;
    // Not a shared object, so loading it for Bad fails and gives the second message box.
    std::ofstream(folder + "/bad.u32") << "a text file, not a library\n";
    // SELF becomes the text "C:<folder>/lib.u32" inside the library. With hidden visibility, only
    // symbols marked for export can be looked up by name. The paths are single-quoted for the
    // shell.
    const std::string compile = "cc -shared -fPIC -fvisibility=hidden -I" STORVEL_USERCODE_ABI
                                " '-DSELF=\"C:"
        + folder + "/lib.u32\"' -o '" + folder + "/lib.u32' '" + folder + "/lib.c'";
    // std::system returns 0 only when the compiler ran and succeeded, so the host needs a cc.
    ASSERT_EQ(std::system(compile.c_str()), 0) << compile;

    const std::string lib = quoted_path(windows_path(folder + "/lib.u32"));
    const std::string bad = quoted_path(windows_path(folder + "/bad.u32"));
    // Nope is declared for lib.u32, which exports no Nope, and Bad points at the text file; these
    // two calls give the message boxes expected below. The Calc's lines are split by \r\n escapes,
    // and z := Bad() runs after n := Nope(), which fixes the order of the boxes.
    const std::string description = "kind PCRS\n"
                                    "function Add \"LLL\" library "
        + lib + "\nfunction Half \"DD\" library " + lib + "\nfunction Shout \"SS\" library " + lib
        + "\nfunction Win \"LA\" library " + lib + "\nfunction Nope \"LV\" library " + lib
        + "\nfunction Bad \"LV\" library " + bad + "\nfunction Poke \"LA\" library " + lib
        + "\nfunction Peek \"LAS\" library " + lib + "\nfunction Unknown \"LA\" library " + lib
        + "\nfunction Broken \"LA\" library " + lib + "\nfunction Again \"LA\" library " + lib
        + "\nvar a 0\nvar h 0\nvar s \"\"\nvar w 0\nvar n 1\nvar z 1\nvar p 0\nvar q 0\nvar u 0\n"
          "var e 0\nvar r 0\n"
          "icon map \"Top\" {\n    attr 0x2000308 1\n    prop 20 textz \"Storvel\"\n"
          "    icon calc \"Calls\" {\n        calc \"a := Add(40, 2)\\r\\nh := Half(5)\\r\\n"
          "s := Shout(\\\"abc\\\")\\r\\nw := Win()\\r\\nn := Nope()\\r\\n"
          "p := Poke()\\r\\nq := Peek(\\\"fromlib\\\")\\r\\nu := Unknown()\\r\\ne := "
          "Broken()\\r\\nr := Again()\\r\\n"
          "z := Bad()\"\n    }\n}\n";
    PieceDescription piece;
    std::string error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pm_parse(description, folder, piece, error)) << error;
    ASSERT_TRUE(pm_make(piece, bytes, error)) << error;
    const std::string piece_path = folder + "/piece.v5r";
    std::ofstream(piece_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    // One "answer Continue" for each of the two error boxes, in the order they appear.
    HeadlessRun run
        = run_headless(SVRUN32_PATH, folder, "answer Continue\nanswer Continue\nwait 500\nquit\n",
            { piece_path }, { "STORVEL_WINDOWS_DIR=" + folder + "/windows" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;

    std::vector<std::string> boxes;
    std::istringstream lines(run.log);
    for (std::string line; std::getline(lines, line);) {
        // Dropping everything up to the first space leaves text such as "message box ...". A line
        // without a space is kept whole, since npos + 1 wraps to 0. rfind at position 0 tests for
        // that prefix.
        line = line.substr(line.find(' ') + 1);
        if (line.rfind("message box", 0) == 0)
            boxes.push_back(line);
    }
    const std::string buttons = "\" buttons \"Continue\" \"Don't Show Further Errors\"";
    // The log writes each backslash of the path doubled, so the expected text doubles them too.
    std::string bad_text = windows_path(folder + "/bad.u32");
    std::string bad_logged;
    for (char c : bad_text)
        bad_logged += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // The whole list must match in order: the Nope box, its closing, the Bad box, its closing; any
    // further box fails the comparison.
    EXPECT_EQ(boxes,
        (std::vector<std::string> {
            "message box \"Storvel\" \"Unable to execute a user code function. There is no entry "
            "point named \\\"Nope\\\" in the DLL."
                + buttons,
            "message box closed \"Continue\"",
            "message box \"Storvel\" \"This file is not loadable as a native 64 bit dll on this "
            "platform ("
                + bad_logged + ")." + buttons,
            "message box closed \"Continue\"" }))
        << run.log;

    std::string dump;
    // Worked from the library's packing: e is code 14, offset 2, length 1, so 14*10000 + 2*100 + 1
    // = 140201. q is form 1 with value 17, giving 1017. r is 4 * 5 = 20 plus 1000 times the second
    // run's error 20, giving 20020. n and z end as "" after their failed calls.
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/piece.rec", piece_path, dump), 0) << dump;
    // p: 5, plus 100 for the object whose entry got code 0.
    for (const char* line : { "var a 42", "var h 2.5", "var s \"ABC!\"", "var n \"\"", "var z \"\"",
             "var p 105", "var q 1017", "var u 22", "var e 140201", "var r 20020" })
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    // Poke sets fromlib to 17 with flag 1, and Peek then reads it back.
    EXPECT_NE(dump.find("var fromlib"), std::string::npos) << dump;
    // Win returns the window number when the block's size is 20 and -1 otherwise, so w must be
    // neither its starting 0 nor -1; its exact value goes unchecked.
    EXPECT_EQ(dump.find("var w 0\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("var w -1\n"), std::string::npos) << dump;
    file_term(); // the dump's file table
}

// The messages carry addresses of the runtime's process: another program's send of one fails
// with error 5 on both sides and never reaches the window.
TEST(UserCodeRun, AnotherProgramsSendOfAnOutsideMessageFails)
{
    ScratchFolder scratch { "svrun32-extapi" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    const std::string runtime_dir = folder + "/rt";
    // Both peers get this directory. mkdir returns 0 only when it creates it, so a leftover
    // directory fails the test.
    ASSERT_EQ(mkdir(runtime_dir.c_str(), 0700), 0);
    std::filesystem::create_directory(folder + "/windows");
    PieceDescription piece;
    std::string error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pm_parse(
        "kind PCRS\nicon map \"Top\" {\n    prop 20 textz \"Storvel\"\n}\n", folder, piece, error))
        << error;
    ASSERT_TRUE(pm_make(piece, bytes, error)) << error;
    const std::string piece_path = folder + "/piece.v5r";
    std::ofstream(piece_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    Peer runtime(folder, "svrun32", runtime_dir, "serve 3000\n", SVRUN32_PATH, { piece_path },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows" });
    // Waiting for "serving" before the other peer starts means its messages meet a runtime that is
    // already serving.
    ASSERT_TRUE(runtime.wait_for("serving"));
    Peer other(folder, "wintest", runtime_dir,
        "send SVXMainClass * 0x6007 0 0\npost SVXMainClass * 0x600D 0 0\n"
        "post SVXMainClass * 0x0010 0 0\n",
        WINTEST_PATH);
    std::vector<std::string> sent = other.finish();
    std::vector<std::string> received = runtime.finish();
    // True when any line contains the text anywhere, so prefixes before it do not matter.
    auto has = [](const std::vector<std::string>& lines, const std::string& text) {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    };
    // The sender sees its send fail with 5, and the runtime logs both the send and the post as
    // failed 5. The third message, a post of 0x0010, goes unchecked.
    EXPECT_TRUE(has(sent, "send 0x6007 wparam 0 lparam 0 to SVXMainClass * failed 5"));
    EXPECT_TRUE(
        has(received, ": post 0x600D wparam 0 lparam 0 to SVXMainClass \"Storvel\" failed 5"));
    EXPECT_TRUE(
        has(received, ": send 0x6007 wparam 0 lparam 0 to SVXMainClass \"Storvel\" failed 5"));
}

} // namespace
