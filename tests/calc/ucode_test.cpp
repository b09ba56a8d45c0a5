// User functions of a piece called in the fixture libraries: a piece made by the piece maker
// declares them, the libraries lie on drive T:, and message 115's boxes go to the run's log.
#include "platform/backend/script.h"
#include "platform/kernel/log.h"
#include "runtime/calc/fn/ucode.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/piece/piece_session.h"
#include "tests/runtime/piece_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace piecetest;

// Reads the whole named file from the STORVEL_TEST_USERCODE directory in binary mode. If the file
// cannot be opened, nothing is extracted and the result is empty; SetUp asserts this only for
// ucfixture.u32.
std::string fixture_bytes(const char* name)
{
    std::ifstream in(std::string(STORVEL_TEST_USERCODE) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// This is the presentation window the installed hooks return. The "Win" case expects the same 77
// back, which shows the window reaches the function through the A letter of its signature.
uint32_t test_window() { return 77; }

// Each test starts with a reset library table and error prompt and these files: the fixture
// library under two names, a second library, and a text that is no library. It also gets a window
// hook and an open run log that boxes() reads. TearDown undoes these steps in roughly reverse
// order.
class UcodeTest : public PieceFixture {
protected:
    void SetUp() override
    {
        PieceFixture::SetUp();
        msg_set_resource_module(plat::ModuleHandle {}); // the runtime's own messages
        plat::library_reset();
        // Rearms the error box, so a "Don't Show Further Errors" answer given in one test cannot
        // hide the boxes of the next.
        ucode_reset_error_prompt();
        std::string fixture = fixture_bytes("ucfixture.u32");
        ASSERT_FALSE(fixture.empty());
        write_file("fixture.u32", { fixture.begin(), fixture.end() });
        // x.u32 has the same bytes as fixture.u32. It is the file the "Ucd" function falls back to
        // when its x.ucd is absent.
        write_file("x.u32", { fixture.begin(), fixture.end() });
        std::string other = fixture_bytes("other.u32");
        write_file("other.u32", { other.begin(), other.end() });
        const std::string text = "not a library\n";
        // bad.u32 holds plain text, so loading it fails with the not-loadable message that the
        // "Bad" case expects.
        write_file("bad.u32", { text.begin(), text.end() });
        // The table is static because hook_install receives its address, and it must stay valid
        // until TearDown installs null.
        static constexpr CalcWindowHooks kWindow { .presentation_window = test_window };
        hook_install(&kWindow);
        ASSERT_TRUE(plat::log_open(host("run.log")));
    }
    void TearDown() override
    {
        // The piece is closed first, before the log. The unload-order test reads the log of a
        // close.
        piece_close(0);
        plat::log_close();
        hook_install<CalcWindowHooks>(nullptr);
        ucode_free_all();
        plat::library_reset();
        PieceFixture::TearDown();
    }
    // Opens a piece declaring the functions (lines of the piece maker): piece_open's result.
    int open_functions(const std::string& functions)
    {
        // The piece text is a PCRS kind, then the function lines, then a map holding one calc icon
        // titled "Caller". Every lookup and call in these tests goes through that icon.
        make_file("course.v5r",
            "kind PCRS\n" + functions + "icon map \"Top\" {\n    icon calc \"Caller\"\n}\n");
        return piece_open(disk("course.v5r"), nullptr, 0);
    }
    // Calls the function by name with the arguments; the result's text, "unchanged" when the
    // call left it alone.
    static std::string call(const char* name, std::vector<ScriptValue> args)
    {
        // Any nonzero lookup code (21 for an unknown name, as the names test shows) returns "no
        // function". This keeps a wrong name distinct from a call that left its result alone.
        IconId caller = titled(kPieceSlot, "Caller");
        int id = 0;
        if (ucode_find_function(caller, name, &id) != 0)
            return "no function";
        ScriptValue result;
        val_init(result);
        // The result is preset to this text, so a refused or failing call (Forbid, Nope) shows as
        // "unchanged" after the conversion below.
        val_set_string(result, "unchanged");
        ucode_call(caller, id, int(args.size()), args.data(), result);
        // The arguments were moved into this vector, so they are freed here once the call is done.
        for (ScriptValue& arg : args)
            val_free(arg);
        // Converting to text lets every result type compare as a string; a real 2.5 becomes "2.5"
        // and an integer 42 becomes "42".
        val_convert(result, kValString);
        // The value's data is locked only while it is copied into the std::string, then unlocked
        // before the value is freed.
        std::string text = var_lock_value_data(result);
        var_unlock_value_data(result);
        val_free(result);
        return text;
    }
    static ScriptValue integer(int32_t x)
    {
        ScriptValue v;
        val_set_integer(x, v);
        return v;
    }
    static ScriptValue real(double x)
    {
        ScriptValue v;
        val_set_real(x, v);
        return v;
    }
    static ScriptValue text(const char* s)
    {
        ScriptValue v;
        val_init(v);
        val_set_string(v, s);
        return v;
    }
    // The message boxes the log shows, and their closing buttons.
    std::vector<std::string> boxes()
    {
        // Closing the log makes its lines readable in the file. It is then reopened and truncated,
        // so the next call sees only boxes raised after this one.
        plat::log_close();
        std::ifstream file(host("run.log"));
        std::vector<std::string> out;
        for (std::string line; std::getline(file, line);) {
            // Drops everything up to the first space of each log line. If a line has no space,
            // find gives npos, and npos + 1 wraps to 0, so the whole line is kept.
            line = line.substr(line.find(' ') + 1);
            // rfind from position 0 matches only at the start, so this is a prefix test.
            if (line.rfind("message box", 0) == 0)
                out.push_back(line);
        }
        EXPECT_TRUE(plat::log_open(host("run.log")));
        std::ofstream(host("run.log"), std::ios::trunc).flush();
        return out;
    }
    static std::string box(const std::string& text)
    {
        // Builds the one log line an error box of message 115 writes: the title, the text and both
        // buttons. Quotes and backslashes inside the text appear escaped, as the expected strings
        // show.
        return "message box \"Storvel\" \"" + text
            + "\" buttons \"Continue\" \"Don't Show Further Errors\"";
    }
};

// On each line the first signature letter is the result and the rest are arguments; Mix's five
// arguments in the names test show this. A "V" after the result means no arguments. An empty
// signature takes the one in the library's header, as Twice shows.
const char* kFunctions = R"(function Add "LLL" library "T:\\fixture.u32"
function Seven "LV" library "T:\\fixture.u32"
function LengthPlus "LSI" library "T:\\fixture.u32"
function Twelve "LV" library "T:\\fixture.u32" entry "@12"
function Ucd "LV" library "T:\\x.ucd" entry "Seven"
function Twice "" library "T:\\fixture.u32"
function Shout "LS" library "T:\\fixture.u32" entry "Length"
function Elsewhere "" library "T:\\fixture.u32"
function Half "DD" library "T:\\fixture.u32"
function Quarter "FF" library "T:\\fixture.u32"
function Byte "BL" library "T:\\fixture.u32" entry "Word"
function Char "CL" library "T:\\fixture.u32" entry "Word"
function Short "IL" library "T:\\fixture.u32" entry "Word"
function Unsigned "WL" library "T:\\fixture.u32" entry "Word"
function Whole "UL" library "T:\\fixture.u32" entry "Word"
function Mix "DLDFSL" library "T:\\fixture.u32"
function LengthOf "LP" library "T:\\fixture.u32" entry "Length"
function Loud "SS" library "T:\\fixture.u32" entry "Shout"
function Empty "SS" library "T:\\fixture.u32" entry "Shout"
function Win "LA" library "T:\\fixture.u32"
function Forbid "XV" library "T:\\fixture.u32" entry "Forbidden"
function ForbidArg "LX" library "T:\\fixture.u32" entry "Forbidden"
function Nothing "SV" library "T:\\fixture.u32"
)";

TEST_F(UcodeTest, CallsConvertArgumentsAndResultsByTheirLetters)
{
    ASSERT_EQ(open_functions(kFunctions), 0);
    struct Case {
        const char* name;
        std::vector<ScriptValue> args;
        std::string result;
    };
    std::vector<Case> cases;
    cases.push_back({ "Add", { integer(2), integer(40) }, "42" });
    // "add" finds Add. The text "2" and the real 40.4 are converted to the integers 2 and 40, and
    // their sum is 42.
    cases.push_back({ "add", { text("2"), real(40.4) }, "42" }); // names ignore case; converted
    cases.push_back({ "Seven", { integer(1), integer(2) }, "7" }); // surplus dropped
    cases.push_back({ "LengthPlus", { text("abc") }, "300" }); // the missing integer is 0
    cases.push_back({ "LengthPlus", {}, "0" }); // and the missing text ""
    cases.push_back({ "Twelve", {}, "12" });
    cases.push_back({ "Ucd", {}, "7" }); // x.ucd is missing: x.u32
    cases.push_back({ "Twice", { integer(21) }, "42" }); // the header's signature and alias
    cases.push_back({ "Shout", { text("abc") }, "3" }); // the stored signature beats the header's
    cases.push_back({ "Elsewhere", { integer(5) }, "1005" }); // the header names other.u32
    cases.push_back({ "Half", { integer(5) }, "2.5" });
    cases.push_back({ "Quarter", { real(1) }, "0.25" });
    // Narrow letters keep only the low bits of the argument. Byte turns 0x1FF (511) into 255, and
    // Char reads 0xFF as the signed byte -1. Short reads the low 16 bits of 0x18000, which are
    // 0x8000, as -32768, while Unsigned reads them as 32768.
    cases.push_back({ "Byte", { integer(0x1FF) }, "255" });
    cases.push_back({ "Char", { integer(0xFF) }, "-1" });
    cases.push_back({ "Short", { integer(0x18000) }, "-32768" });
    cases.push_back({ "Unsigned", { integer(0x18000) }, "32768" });
    cases.push_back({ "Whole", { integer(-5) }, "-5" });
    cases.push_back({ "Mix", { integer(1), real(2), real(3), text("ab"), integer(4) }, "12205" });
    cases.push_back({ "LengthOf", { text("abcd") }, "4" }); // P given a text passes it
    cases.push_back({ "Loud", { text("abc") }, "ABC!" });
    cases.push_back({ "Empty", {}, "!" });
    cases.push_back({ "Win", {}, "77" });
    cases.push_back({ "Forbid", {}, "unchanged" }); // never called
    cases.push_back({ "ForbidArg", { integer(1) }, "unchanged" });
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.name, std::move(c.args)), c.result);
    }
    // None of these calls raises a box, not even the refused X cases.
    EXPECT_EQ(boxes(), std::vector<std::string> {});
}

TEST_F(UcodeTest, FailuresShowTheirMessagesAndLeaveTheResult)
{
    // Adds four functions whose calls fail in different ways: a missing entry, a non-library file,
    // a missing file, and a text result longer than the limit.
    ASSERT_EQ(open_functions(std::string(kFunctions)
                  + R"(function Nope "LV" library "T:\\fixture.u32" entry "Absent"
function Bad "LV" library "T:\\bad.u32"
function Gone "LV" library "T:\\absent.u32"
function Long "SV" library "T:\\fixture.u32"
)"),
        0);
    struct Case {
        const char* name;
        std::string result;
        std::string message;
    };
    const std::string bad = "T:\\bad.u32";
    // A failed call leaves the preset result, with two exceptions. Nothing's discarded handle
    // gives the empty text, and Long's text is cut to its first 30000 bytes.
    const Case cases[] = {
        { "Nope", "unchanged",
            "Unable to execute a user code function. There is no entry point named \\\"Absent\\\" "
            "in the DLL." },
        { "Bad", "unchanged",
            "This file is not loadable as a native 64 bit dll on this platform (T:\\\\bad.u32)." },
        { "Gone", "unchanged",
            "Unable to locate a component needed by this file (T:\\\\absent.u32). The file may "
            "not run correctly." },
        { "Nothing", "",
            "Invalid or discarded handle returned from user code function Nothing. Result "
            "ignored." },
        { "Long", std::string(30000, 'x'),
            "String returned from user code function Long is too long. It will be truncated to "
            "30000 bytes." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.name, {}), c.result);
        // No script answers the box, so it closes with Continue and the prompt stays armed. Each
        // case therefore adds exactly one box.
        EXPECT_EQ(boxes(), std::vector<std::string> { box(c.message) }); // no answer: Continue
    }
}

TEST_F(UcodeTest, SecondButtonSilencesUntilTheNextStart)
{
    ASSERT_EQ(open_functions(R"(function Nope "LV" library "T:\\fixture.u32" entry "Absent"
)"),
        0);
    std::vector<plat::ScriptCommand> commands;
    std::string error;
    // The one-line script answers the next box with its second button. It is run to its end before
    // any call is made.
    ASSERT_TRUE(plat::script_parse("answer Don't Show Further Errors\n", commands, error)) << error;
    plat::script_start(commands);
    while (plat::script_has_next() && plat::script_run_next(error)) { }
    EXPECT_EQ(call("Nope", {}), "unchanged");
    EXPECT_EQ(call("Nope", {}), "unchanged");
    // The first call shows a box that the script closes with the second button. The second call is
    // silenced, so only that one box and its closing reach the log.
    EXPECT_EQ(boxes().size(), 2u) << "one box and its closing";
    // Resetting the prompt stands for the next start, after which the same failure shows a box
    // again.
    ucode_reset_error_prompt();
    EXPECT_EQ(call("Nope", {}), "unchanged");
    EXPECT_EQ(boxes().size(), 1u) << "a box again after a start";
}

TEST_F(UcodeTest, LibrariesAreFreedInReverseOrderAtTheClose)
{
    const std::string log = host("unload.log");
    ::setenv("STORVEL_UCODE_UNLOAD_LOG", log.c_str(), 1);
    ASSERT_EQ(open_functions(kFunctions), 0);
    // Elsewhere loads fixture.u32, whose header sends the call on to other.u32, so the two
    // libraries load in that order.
    EXPECT_EQ(call("Elsewhere", { integer(1) }), "1001"); // fixture.u32, then other.u32
    piece_close(0);
    ::unsetenv("STORVEL_UCODE_UNLOAD_LOG");
    std::ifstream in(log);
    std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The unload order is the reverse of the load order.
    EXPECT_EQ(lines, "other\nfixture\n");
}

TEST_F(UcodeTest, NamesCountsAndTypesOfTheFilesFunctions)
{
    ASSERT_EQ(open_functions(kFunctions), 0);
    IconId caller = titled(kPieceSlot, "Caller");
    int id = 0;
    // Lookup ignores case, yet the name reads back as declared ("Mix").
    ASSERT_EQ(ucode_find_function(caller, "MIX", &id), 0);
    char name[64];
    ASSERT_EQ(ucode_function_name(caller, name, sizeof name, id), 0);
    EXPECT_STREQ(name, "Mix");
    int count = -1;
    EXPECT_EQ(ucode_arg_count(caller, id, &count), 0);
    EXPECT_EQ(count, 5);
    // Mix's signature "DLDFSL" has the result D and the arguments L D F S L, which give integer,
    // real, real, text, integer. Index 5 is past the five arguments and reads 255.
    const int types[] = { kValInteger, kValReal, kValReal, kValString, kValInteger, 255 };
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(ucode_arg_type(caller, id, i), types[i]) << i;
    // An unknown name and an out-of-range id such as 999 both give 21.
    EXPECT_EQ(ucode_find_function(caller, "Absent", &id), 21);
    EXPECT_EQ(ucode_function_name(caller, name, sizeof name, 999), 21);
    ASSERT_EQ(ucode_find_function(caller, "Win", &id), 0);
    EXPECT_EQ(ucode_arg_count(caller, id, &count), 0);
    EXPECT_EQ(count, 0) << "the window block is no argument";
    ASSERT_EQ(ucode_find_function(caller, "Twice", &id), 0);
    EXPECT_EQ(ucode_arg_count(caller, id, &count), 0) << "the header's signature";
    EXPECT_EQ(count, 1);
}

// Every sub-message of 115 with its arguments in their places (the number first for 5 and 11).
TEST_F(UcodeTest, MessageTextsTakeTheirArguments)
{
    const std::string a = "The file may not run correctly.";
    const struct {
        int n;
        std::string text;
    } cases[] = {
        { 1, "There is not enough memory to load a component needed by this file (X). " + a },
        { 2, "Unable to locate a component needed by this file (X). " + a },
        { 3, "Unable to load a component needed by this file (X). [LoadLibrary reports error 7.]" },
        { 4, "Unable to execute a user code function. This file may be damaged." },
        { 5, "Unable to execute a user code function. [Error code 7.]" },
        { 6,
            "Unable to execute a user code function in icon \\\"X\\\". Wrong number of "
            "parameters." },
        { 7,
            "Unable to execute a user code function. There is no entry point named \\\"X\\\" in "
            "the DLL." },
        { 8, "Invalid or discarded handle returned from user code function X. Result ignored." },
        { 9,
            "String returned from user code function X is too long. It will be truncated to 7 "
            "bytes." },
        { 10,
            "String returned from user code function X is not zero-terminated. It will be "
            "truncated." },
        { 11, "This file is not loadable as a native 7 bit dll on this platform (X)." },
    };
    for (const auto& c : cases) {
        // Messages 5 and 11 take the number first; the rest take the text first.
        if (c.n == 5 || c.n == 11)
            msg_show(kMsgUserCode, c.n, int32_t(7), "X");
        else
            msg_show(kMsgUserCode, c.n, "X", int32_t(7));
        EXPECT_EQ(boxes(), std::vector<std::string> { box(c.text) }) << c.n;
    }
}

// The header object read within its bytes; signatures within their limit.
TEST(UcodeHeader, ReadWithinItsBytes)
{
    // The literal holds embedded NULs, and sizeof also counts its terminating NUL. The alias
    // lookup ignores case ("twice" finds Twice) and drops the blanks after the "=".
    static const char kHeader[] = "Add\0Twice=  Double\0\0Add\0\0L\0LL\0Twice\0o.u32\0L\0L\0";
    UcodeHeader h = ucode_parse_header(reinterpret_cast<const uint8_t*>(kHeader), sizeof kHeader);
    EXPECT_EQ(ucode_header_alias(h, "twice"), "Double");
    EXPECT_EQ(ucode_header_alias(h, "Add"), "");
    ASSERT_EQ(h.functions.size(), 2u);
    EXPECT_EQ(h.functions[1].library, "o.u32");
    // Cut anywhere, nothing is read past the end; the function blocks that are whole stay.
    for (size_t cut = 0; cut < sizeof kHeader; cut++) {
        UcodeHeader part = ucode_parse_header(reinterpret_cast<const uint8_t*>(kHeader), cut);
        EXPECT_LE(part.functions.size(), 2u) << cut;
    }
    std::string long_name(50, 'n');
    // A 50-character name followed by two NULs is stored cut to 40 characters.
    std::string bytes = long_name + std::string(1, '\0') + std::string(1, '\0');
    UcodeHeader cut
        = ucode_parse_header(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(cut.names.size(), 1u);
    EXPECT_EQ(cut.names[0].first.size(), 40u);

    struct Sig {
        std::string text;
        bool ok;
        std::string arguments;
        bool block;
    };
    // A signature is a result letter plus at most 63 argument letters; 64 argument letters or an
    // empty text are refused. An A sets window_block and is not counted as an argument. On
    // failure, arguments stay empty and window_block stays false.
    const Sig sigs[] = { { "LV", true, "", false }, { "LAL", true, "L", true },
        { "LA", true, "", true }, { "", false, "", false },
        { "L" + std::string(63, 'L'), true, std::string(63, 'L'), false },
        { "L" + std::string(64, 'L'), false, "", false } };
    for (const Sig& s : sigs) {
        UcodeSignature out;
        EXPECT_EQ(ucode_parse_signature(s.text, out), s.ok) << s.text;
        EXPECT_EQ(out.arguments, s.arguments) << s.text;
        EXPECT_EQ(out.window_block, s.block) << s.text;
    }
}

} // namespace
