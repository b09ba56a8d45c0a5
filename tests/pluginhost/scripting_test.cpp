// Scripting Vozova: message tables read as one table of texts, and the fixture library
// scripter.p32 ("Counter" and "Helper") registered at start-up: objects, calls with their
// argument conversions and counts, message 248 and its silencing, and the saved-instances
// stream made and read back.
#include "platform/kernel/codepage.h"
#include "runtime/calc/code/compile.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/fn/ucode.h"
#include "runtime/plugins/piece/scripting.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <cstring>

namespace pluginhost {
namespace {

// A method as "kind:name(types)".
std::string summary(const PlexaTable& table)
{
    // For example, "new me, integer start" gives "1:new(4,0)". A name flagged slash gets "/"
    // before it, and methods are separated by one space.
    std::string out;
    for (const PlexaMethod& m : table.methods) {
        out += (out.empty() ? "" : " ") + std::to_string(m.kind) + ":" + (m.slash ? "/" : "")
            + m.name + "(";
        for (size_t i = 0; i < m.arg_types.size(); i++)
            out += (i ? "," : "") + std::to_string(m.arg_types[i]);
        out += ")";
    }
    return out;
}

std::string box248(const std::string& text)
{
    // The tests match this only as a prefix of the logged line (rfind at position 0), so text
    // after the buttons does not matter.
    return "message box \"Storvel\" " + plat::log_quote(text)
        + " buttons \"Continue\" \"Don't Show Further Errors\"";
}

struct ScriptingTest : VozovaFixture {
    void TearDown() override
    {
        // The silencing that a "Don't Show Further Errors" answer sets, and the code page that the
        // double-byte test sets, are both undone before the next test.
        splx_reset_error_prompt();
        plat::codepage_reset();
        VozovaFixture::TearDown();
    }
    // The services started with scripter.p32 in VOZOVA.
    void start()
    {
        // The plug-in must be in place before the services start, since they register the
        // libraries they find there.
        put("scripter.p32", "exe/VOZOVA/scripter.p32");
        splx_install();
        answer(1); // sub-message 11: Helper's "twice"
        ASSERT_EQ(qov_services_start(), 1);
    }
    static int* shared(const char* name)
    {
        plat::ModuleHandle module = plat::load_library("T:\\exe\\VOZOVA\\scripter.p32");
        auto* value = static_cast<int*>(plat::get_proc_address(module, name));
        plat::free_library(module); // the plug-in system keeps it loaded
        return value;
    }
    std::vector<std::string> boxes()
    {
        // Every message box logged so far. Tests compare counts taken before and after a call.
        std::vector<std::string> shown = lines("message box \"");
        return shown;
    }

    // Values for calls.
    static ScriptValue integer(int32_t x)
    {
        ScriptValue v;
        val_set_integer(x, v);
        return v;
    }
    static ScriptValue string(const char* s)
    {
        ScriptValue v;
        val_init(v);
        // A failed string set fails the test at this point instead of passing an empty value on.
        EXPECT_TRUE(val_set_string(v, s));
        return v;
    }
    using Fn = void (*)(int, ScriptValue*, ScriptValue&);
    static ScriptValue call(Fn fn, std::vector<ScriptValue> args)
    {
        // Frees the arguments after the call, so callers pass temporaries. The result is the
        // caller's to free.
        ScriptValue out;
        val_init(out);
        fn(int(args.size()), args.data(), out);
        for (ScriptValue& a : args)
            val_free(a);
        return out;
    }
    static ScriptValue global(const char* name, std::vector<ScriptValue> args)
    {
        ScriptValue out;
        val_init(out);
        // Calls a global handler by name, with no object.
        script_plexa_call(out, int(args.size()), kPlexaCallGlobal, nullptr, name, 0, args.data());
        for (ScriptValue& a : args)
            val_free(a);
        return out;
    }
    static std::string text_of(ScriptValue v)
    {
        std::string s;
        {
            // The ArgText is in its own scope so it is gone before the value it reads is freed.
            ArgText t(v);
            s = t.str();
        }
        val_free(v);
        return s;
    }
};

TEST_F(ScriptingTest, MessageTablesAsOneTableOfTexts)
{
    struct Row {
        const char* text;
        const char* methods; // "" when refused
        const char* box; // the message shown, "" for none
    };
    // Lines may end in CR LF, CR or LF. The third row fixes the type numbers: integer 0, float 1,
    // string 2, symbol 3, object 4, any 5, "*" 6, boolean 7, rect 8, point 9, list 10, with type
    // names matched in any case. "me" is 4, and an untyped argument is 5. Kinds are 1 for new and
    // forget, 0 for "*" and 2 for "+". A missing name or an unnamed method shows a box; a table
    // missing "new" first, or with no methods, is refused silently.
    const Row rows[] = {
        { "-- comment\r\n\r\nPLEXA Counter rest of line\r\nnew me, integer start\r\n  -- note\r\n"
          "forget me\r\n*twice integer x\r\n+describe me\r\n",
            "1:new(4,0) 1:forget(4) 0:twice(0) 2:describe(4)", "" },
        { "plexa A\rnew me\r\r/add me, x, * rest -- c\r", "1:new(4) 1:/add(4,5,6)", "" },
        { "plexa A\nnew me\n*f INTEGER a, Int b, float c, String d, SYMBOL e, object f, any g, "
          "boolean h, Rect i, point j, LIST k, * l\n",
            "1:new(4) 0:f(0,0,1,2,3,4,5,7,8,9,10,6)", "" },
        { "plexa A\nnew me\n*g x, y\n+h p, q\n", "1:new(4) 0:g(5,5) 2:h(4,5)", "" },
        { "plexa A\nnew me\n*m a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11,a12,a13,a14,a15,a16,a17,a18,a19,"
          "a20,a21,a22,a23,a24,a25,a26,a27,a28,a29,a30,a31,a32,a33,a34\n",
            "1:new(4) 0:m(5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5)", "" },
        // Refused.
        { "Counter\nnew me\n", "",
            "Found a Scripting Plexa with no Plexa name specified in its message table. " },
        { "plexa\nnew me\n", "",
            "Found a Scripting Plexa with no Plexa name specified in its message table. " },
        { "plexa A\nnew me\n* , x\n", "",
            "Error in message entry of Scripting Plexa \"A\":\n \"* , x\" " },
        { "plexa A\nforget me\nnew me\n", "", "" },
        { "plexa A\nnew integer me\n", "", "" },
        { "plexa A\n", "", "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Counted per row so that each row's expected box is checked alone.
        size_t before = boxes().size();
        PlexaTable table;
        bool ok = splx_parse_table(row.text, std::strlen(row.text), table);
        // Parsing must succeed exactly when the row lists methods.
        EXPECT_EQ(ok, row.methods[0] != 0);
        if (ok) {
            EXPECT_EQ(summary(table), row.methods);
        }
        std::vector<std::string> shown = boxes();
        if (row.box[0]) {
            ASSERT_EQ(shown.size(), before + 1);
            EXPECT_EQ(shown.back().rfind(box248(row.box), 0), 0u) << shown.back();
        } else {
            EXPECT_EQ(shown.size(), before);
        }
    }
}

TEST_F(ScriptingTest, TheTableIsReadWithinItsSize)
{
    // No NUL at the end, and a cut in the middle of a word.
    const char text[] = { 'p', 'l', 'e', 'x', 'a', ' ', 'A', '\n', 'n', 'e', 'w', ' ', 'm', 'e',
        '\n', '*', 'l', 'o', 'n', 'g', 'n', 'a', 'm', 'e' };
    PlexaTable table;
    // Four bytes short, so "longname" is cut to "long", which shows the parser stops at the given
    // size without a NUL.
    ASSERT_TRUE(splx_parse_table(text, sizeof text - 4, table));
    EXPECT_EQ(summary(table), "1:new(4) 0:long()");
    // A name longer than its field refuses the table.
    std::string long_name = "plexa " + std::string(kPlexaNameLimit + 1, 'n') + "\nnew me\n";
    // A name of kPlexaNameLimit + 1 characters refuses the whole table.
    EXPECT_FALSE(splx_parse_table(long_name.data(), long_name.size(), table));
}

TEST_F(ScriptingTest, TheDoubleByteSpaceIsABlank)
{
    if (!plat::is_code_page_supported(932))
        GTEST_SKIP() << "code page 932 unavailable";
    ASSERT_TRUE(plat::set_active_code_page(932));
    // The two-byte sequence stands between words where an ASCII space would, and the name still
    // comes out as "A".
    const std::string text = "plexa\x81\x40"
                             "A\nnew\x81\x40me,\x81\x40integer\x81\x40n\n";
    PlexaTable table;
    ASSERT_TRUE(splx_parse_table(text.data(), text.size(), table));
    EXPECT_EQ(table.name, "A");
    EXPECT_EQ(summary(table), "1:new(4,0)");
}

TEST_F(ScriptingTest, HelpTexts)
{
    struct Row {
        const char* line;
        const char* help;
    };
    // new, forget and plain methods become NewObject, DeleteObject and CallObject; "+" becomes
    // CallParentObject and "*" a bare global call. A trailing "-- " comment replaces the default
    // one. String-typed names are quoted, a "*" rest shows as "[, *]", and a type with no name
    // shows the type itself.
    const Row rows[] = {
        { "new me, integer start",
            "NewObject(\"Counter\", start)  -- create a new instance of Plexa Counter" },
        { "new me -- makes one", "NewObject(\"Counter\") -- makes one" },
        { "forget me", "DeleteObject(object)  -- delete an instance of Plexa Counter" },
        { "add me, integer n -- adds n", "CallObject(object, \"add\", n) -- adds n" },
        { "add integer n", "CallObject(object, \"add\", n)" },
        { "+describe me, string how", "CallParentObject(\"Counter\", \"describe\", \"how\")" },
        { "*twice integer x", "twice(x)" },
        { "*evaluate string", "evaluate(\"string\")" },
        { "*many float a, * rest", "many(a[, *])" },
        { "*pick integer, rect r", "pick(integer, r)" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        PlexaCursor cursor { row.line, row.line + std::strlen(row.line) };
        PlexaMethod m;
        // The final true parses the line with types; the untyped case follows below.
        ASSERT_TRUE(splx_parse_method_line(cursor, m, "Counter", true));
        EXPECT_EQ(m.help, row.help);
    }
    // Without types: no kinds, no default comment, untyped arguments are "any".
    const char line[] = "*Play x, integer y";
    PlexaCursor cursor { line, line + sizeof line - 1 };
    PlexaMethod m;
    ASSERT_TRUE(splx_parse_method_line(cursor, m, "Sender", false));
    EXPECT_EQ(m.kind, kPlexaUntyped);
    // Untyped, the leading "*" stays in the name and no kind is taken from it.
    EXPECT_EQ(m.name, "*Play");
    EXPECT_EQ(m.arg_types, (std::vector<uint16_t> { kPlexaAny, kPlexaInteger }));
    EXPECT_EQ(m.help, "*Play(x, y)");
}

TEST_F(ScriptingTest, RegistrationTracesEachPlexaAndKeepsTheFirstGlobal)
{
    start();
    // Each registered Plexa gets one trace line with its handler count.
    EXPECT_EQ(lines("plugins scripting"),
        (std::vector<std::string> { "plugins scripting \"Counter\" handlers 7",
            "plugins scripting \"Helper\" handlers 5" }));
    EXPECT_EQ(splx_plexa_names(), (std::vector<std::string> { "Counter", "Helper" }));
    std::vector<std::string> shown = boxes();
    // The single box is the duplicate-global message answered during start().
    ASSERT_EQ(shown.size(), 1u) << testing::PrintToString(shown);
    EXPECT_EQ(shown[0].rfind(box248("Duplicate global Scripting Plexa method \"twice\", previously "
                                    "defined in Plexa \"Counter\", found and ignored in Plexa "
                                    "\"Helper\".")),
        0u);
    std::string owner;
    // The lookup ignores case, and the owner is the Plexa registered first.
    ASSERT_NE(splx_find_global("TWICE", &owner), nullptr);
    EXPECT_EQ(owner, "Counter");
}

TEST_F(ScriptingTest, ObjectsAndTheirCalls)
{
    start();
    size_t before = boxes().size();
    // Counter starts at 10. add 5 gives 15, and "ADD" 2 gives 17, so handler names ignore case and
    // the object keeps its total between calls.
    int32_t c = val_integer(call(splx_new_object, { string("Counter"), integer(10) }));
    ASSERT_NE(c, 0);
    EXPECT_EQ(val_integer(call(splx_call_object, { integer(c), string("add"), integer(5) })), 15);
    EXPECT_EQ(val_integer(call(splx_call_object, { integer(c), string("ADD"), integer(2) })), 17);
    EXPECT_EQ(val_integer(global("twice", { integer(21) })), 42);
    EXPECT_EQ(val_integer(global("evaluate", { string("6 * 7") })), 42);
    // The Plexa name in a parent call also ignores case.
    EXPECT_EQ(text_of(call(splx_call_parent_object, { string("counter"), string("describe") })),
        "Counter class");
    // None of the successful calls shows a box.
    EXPECT_EQ(boxes().size(), before);

    // Wrong objects, Vozova and handlers: their messages and 0.
    EXPECT_EQ(
        val_integer(call(splx_call_object, { integer(424242), string("add"), integer(1) })), 0);
    EXPECT_EQ(val_integer(call(splx_new_object, { string("Nope") })), 0);
    EXPECT_EQ(val_integer(call(splx_call_object, { integer(c), string("missing") })), 0);
    std::vector<std::string> shown = boxes();
    ASSERT_EQ(shown.size(), before + 3);
    EXPECT_EQ(shown[before].rfind(box248("Invalid, possibly destroyed, Scripting Plexa object "
                                         "passed to CallObject() of function \"add\".")),
        0u);
    EXPECT_EQ(shown[before + 1].rfind(box248("Unable to locate Scripting Plexa \"Nope\" needed by "
                                             "function \"NewObject\" called from this file. The "
                                             "file may not run correctly.")),
        0u);
    EXPECT_EQ(shown[before + 2].rfind(box248("Unable to execute a Scripting Plexa function. There "
                                             "is no function named \"missing\" in the Scripting "
                                             "Plexa \"Counter\".")),
        0u);

    // Deleting calls "forget" without a message; the id is then no object.
    EXPECT_EQ(val_integer(call(splx_delete_object, { integer(c) })), 0);
    // The plug-in's forget counter shows that deleting called "forget" once.
    EXPECT_EQ(*shared("scripter_forgets"), 1);
    EXPECT_TRUE(splx_live_ids("Counter").empty());
    EXPECT_EQ(val_integer(call(splx_call_object, { integer(c), string("total") })), 0);
    // The call on the deleted id added the fourth box, an invalid-object message.
    EXPECT_EQ(boxes().size(), before + 4);

    // Helper has no "forget": deleting its object shows nothing.
    int32_t h = val_integer(call(splx_new_object, { string("Helper") }));
    ASSERT_NE(h, 0);
    EXPECT_NE(h, c);
    call(splx_delete_object, { integer(h) });
    EXPECT_EQ(boxes().size(), before + 4);

    // An instance that cannot be made: sub-message 6 and 0.
    *shared("scripter_refuse_helper") = 1;
    EXPECT_EQ(val_integer(call(splx_new_object, { string("Helper") })), 0);
    *shared("scripter_refuse_helper") = 0;
    EXPECT_EQ(boxes().size(), before + 5);
    EXPECT_TRUE(splx_live_ids("Helper").empty());
}

TEST_F(ScriptingTest, ArgumentsConvertedByTypeAndCounted)
{
    start();
    // kinds integer i, float f, string s, symbol y, any z
    global("kinds", { string("5"), integer(2), integer(7), string("sym"), string("x") });
    int* types = shared("scripter_last_types");
    EXPECT_EQ(std::vector<int>(types, types + 5),
        (std::vector<int> {
            QOV_TYPE_INTEGER, QOV_TYPE_FLOAT, QOV_TYPE_STRING, QOV_TYPE_SYMBOL, QOV_TYPE_STRING }));
    EXPECT_EQ(shared("scripter_last_ints")[0], 5);

    struct Row {
        const char* handler;
        int32_t object; // 0: a global handler
        int given;
        int count; // as the handler saw it
        const char* box; // "" for none
    };
    int32_t c = val_integer(call(splx_new_object, { string("Counter"), integer(1) }));
    // A handler sees its declared count whatever was given, and a box reports the mismatch. "many"
    // takes 4 as given, but 0 still arrives as 1. For an object call, the object itself counts as
    // one argument, so no extra argument gives "Got 1 but wanted 2".
    const Row rows[] = {
        { "pair", 0, 1, 2, "Got 1 but wanted 2" },
        { "pair", 0, 3, 2, "Got 3 but wanted 2" },
        { "many", 0, 4, 4, "" },
        { "many", 0, 0, 1, "Got 0 but wanted 1" },
        { "add", c, 0, 2, "Got 1 but wanted 2" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.handler) + " " + std::to_string(row.given));
        size_t before = boxes().size();
        std::vector<ScriptValue> args;
        for (int i = 0; i < row.given; i++)
            args.push_back(integer(i + 1));
        if (row.object)
            call(splx_call_object, [&] {
                std::vector<ScriptValue> all { integer(row.object), string(row.handler) };
                all.insert(all.end(), args.begin(), args.end());
                return all;
            }());
        else
            global(row.handler, args);
        EXPECT_EQ(*shared("scripter_last_count"), row.count);
        std::vector<std::string> shown = boxes();
        if (row.box[0]) {
            ASSERT_EQ(shown.size(), before + 1);
            EXPECT_NE(shown.back().find(row.box), std::string::npos) << shown.back();
        } else {
            EXPECT_EQ(shown.size(), before);
        }
    }
    // The missing value arrives as the integer 0.
    global("pair", { integer(4) });
    // The second argument, never given, reads as integer 0.
    EXPECT_EQ(shared("scripter_last_ints")[1], 0);
    EXPECT_EQ(shared("scripter_last_types")[1], QOV_TYPE_INTEGER);
}

// A piece's functions declared as Plexa entries: the compiler's questions, and calls compiled
// by name with the count the global handler wants.
TEST_F(ScriptingTest, PlexaEntriesAnswerTheCompiler)
{
    start();
    ASSERT_EQ(open_piece_file("kind PCRS\n"
                              "function twice plexa \"Counter\"\n"
                              "function kinds plexa \"Helper\"\n"
                              "function many plexa \"Helper\"\n"
                              "function lost plexa \"Gone\"\n"
                              "function Add \"LLL\" library \"T:\\\\x.u32\"\n"
                              "icon map \"Top\" {\n    icon calc \"Caller\"\n}\n"),
        0);
    IconId file = piece_icon("Caller");
    struct Row {
        const char* name;
        int plexa, count;
        std::vector<int> classes; // positions 0 up
        int user_count; // as ucode_arg_count answers
    };
    // "many" reports one fixed argument, since "*" covers the later positions. "lost" names a
    // Plexa that is not registered, so it has no global handler and a count of 0.
    const Row rows[] = {
        { "twice", 1, 1, { 8, 255 }, 1 }, { "kinds", 1, 5, { 8, 5, 18, 18, 11, 255 }, 5 },
        { "many", 1, 1, { 5, 18, 18 }, 1 }, // "*" stands for every later position
        { "lost", 1, 0, { 255 }, 0 }, // no global handler of that name
        { "Add", 0, 0, { 255 }, 2 }, // its signature's count
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int id = 0;
        ASSERT_EQ(ucode_find_function(file, row.name, &id), 0);
        EXPECT_EQ(splx_is_plexa_user_entry(file, id), row.plexa);
        EXPECT_EQ(splx_global_arg_count(file, id), row.count);
        for (size_t i = 0; i < row.classes.size(); i++)
            EXPECT_EQ(splx_global_arg_class(file, id, int(i)), row.classes[i]) << i;
        int count = -1;
        EXPECT_EQ(ucode_arg_count(file, id, &count), 0);
        EXPECT_EQ(count, row.user_count);
    }

    // Compiled by name: the fixed arguments are needed, "*" takes any more.
    CalcNameHooks previous = calc_name_hooks();
    CalcNameHooks names {};
    names.ucode_find_function = ucode_hook_find_function;
    names.ucode_signature = ucode_hook_signature;
    names.ucode_function_name = ucode_hook_function_name;
    names.ucode_library_located = ucode_hook_library_located;
    names.ucode_plexa_arg_count = ucode_hook_plexa_arg_count;
    calc_set_name_hooks(&names);
    struct Compiled {
        const char* text;
        int error;
    };
    // twice needs its one argument and many takes any extras. lost, having no handler, compiles
    // with none. kinds needs five, so four is too few.
    const Compiled compiled[] = {
        { "twice(21)", 0 },
        { "twice()", kScriptErrTooFewArguments },
        { "many(1, 2, 3)", 0 },
        { "lost()", 0 },
        { "kinds(1, 2, \"s\", #y)", kScriptErrTooFewArguments },
    };
    for (const Compiled& c : compiled) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> block;
        int offset = 0, length = 0;
        EXPECT_EQ(code_compile(file, c.text, block, kCompileExpression, '.', ',', &offset, &length),
            c.error);
    }
    calc_set_name_hooks(&previous);
}

// What a user function turned out to be is remembered between calls; a closed piece (whose slot
// the next one takes) and a change of the Vozova must not leave an old answer behind.
TEST_F(ScriptingTest, UserFunctionCallsFollowThePieceAndTheVozova)
{
    start();
    auto piece = [](const char* first, const char* second) {
        return std::string("kind PCRS\n") + first + "\n" + second
            + "\nfunction lost plexa \"Gone\"\nicon map \"Top\" {\n    icon calc \"Caller\"\n}\n";
    };
    const char* twice = "function twice plexa \"Counter\"";
    const char* add = "function Add \"LLL\" library \"T:\\\\x.u32\"";
    struct Answer {
        int ours;
        int32_t value;
    };
    auto user = [this](const char* name) {
        IconId file = piece_icon("Caller");
        int id = 0;
        EXPECT_EQ(ucode_find_function(file, name, &id), 0) << name;
        ScriptValue arg = integer(21), out;
        val_init(out);
        // The first answer tells whether the Plexa side handled the call; the second is the value
        // it returned.
        Answer a { splx_call_user_function(file, id, 1, &arg, out), val_integer(out) };
        val_free(arg);
        val_free(out);
        return a;
    };
    auto expect = [&](const char* name, int ours, int32_t value, size_t boxes_more) {
        SCOPED_TRACE(name);
        size_t before = boxes().size();
        for (int round = 0; round < 2; round++) { // the second call answers from what was kept
            Answer a = user(name);
            EXPECT_EQ(a.ours, ours);
            EXPECT_EQ(a.value, value);
        }
        // Both rounds show their box, so each expected box is counted twice.
        EXPECT_EQ(boxes().size(), before + 2 * boxes_more);
    };
    auto id_of = [this](const char* name) {
        int id = 0;
        EXPECT_EQ(ucode_find_function(piece_icon("Caller"), name, &id), 0);
        return id;
    };

    ASSERT_EQ(open_piece_file(piece(twice, add)), 0);
    int twice_id = id_of("twice");
    expect("twice", 1, 42, 0);
    expect("Add", 0, 0, 0);
    expect("lost", 1, 0, 1); // sub-message 2: no Plexa "Gone"
    EXPECT_EQ(boxes().back().rfind(box248("Unable to locate Scripting Plexa \"Gone\" needed by "
                                          "function \"lost\" called from this file. The file "
                                          "may not run correctly.")),
        0u);

    // The next piece in the same slot gives twice's id to a library function.
    piece_close(0);
    ASSERT_EQ(open_piece_file(piece(add, twice)), 0);
    ASSERT_EQ(id_of("Add"), twice_id);
    expect("Add", 0, 0, 0);
    expect("twice", 1, 42, 0);

    // Without the Vozova the entry names a Plexa no longer there; started again, it answers.
    splx_term();
    expect("twice", 1, 0, 1);
    EXPECT_EQ(splx_init(), QOV_OK);
    expect("twice", 1, 42, 0);
}

TEST_F(ScriptingTest, TheSecondButtonSilencesTheMessageForTheRun)
{
    start();
    size_t before = boxes().size();
    std::vector<plat::ScriptCommand> commands;
    std::string error;
    // Answering the second button once means the three failing calls after it add only that one
    // box.
    ASSERT_TRUE(plat::script_parse("answer Don't Show Further Errors\n", commands, error)) << error;
    plat::script_start(commands);
    while (plat::script_has_next() && plat::script_run_next(error)) { }
    call(splx_new_object, { string("Nope") });
    call(splx_new_object, { string("Nope") });
    global("pair", { integer(1) });
    EXPECT_EQ(boxes().size(), before + 1);
}

TEST_F(ScriptingTest, SavedInstancesRoundTrip)
{
    start();
    // a starts at 10 and then adds 7, giving 17; b stays 3.
    int32_t a = val_integer(call(splx_new_object, { string("Counter"), integer(10) }));
    int32_t b = val_integer(call(splx_new_object, { string("Counter"), integer(3) }));
    int32_t h = val_integer(call(splx_new_object, { string("Helper") }));
    call(splx_call_object, { integer(a), string("add"), integer(7) });
    global("twice", { integer(1) }); // Counter now holds its global instance
    std::vector<uint8_t> stream;
    ASSERT_TRUE(splx_save_instances(stream));

    // Every instance is dropped, so the restore below must rebuild them under their old ids.
    splx_forget_all(true);
    EXPECT_TRUE(splx_live_ids("Counter").empty());
    size_t before = boxes().size();
    ASSERT_TRUE(splx_restore_instances(stream.data(), stream.size()));
    // The restored objects keep their saved ids and, as the totals show, their state.
    EXPECT_EQ(splx_live_ids("Counter"), (std::vector<int32_t> { a, b }));
    EXPECT_EQ(splx_live_ids("Helper"), (std::vector<int32_t> { h }));
    EXPECT_EQ(val_integer(call(splx_call_object, { integer(a), string("total") })), 17);
    EXPECT_EQ(val_integer(call(splx_call_object, { integer(b), string("total") })), 3);
    // Restored again: every id is live, so each is skipped with its block.
    ASSERT_TRUE(splx_restore_instances(stream.data(), stream.size()));
    EXPECT_EQ(splx_live_ids("Counter").size(), 2u);
    EXPECT_EQ(boxes().size(), before);
    // A new id never takes a restored one.
    int32_t fresh = val_integer(call(splx_new_object, { string("Counter"), integer(0) }));
    EXPECT_TRUE(fresh != a && fresh != b && fresh != h);

    // A Plexa not registered and a class that cannot be made: sub-message 12, the rest restores.
    splx_forget_all(true);
    // A hand-built block, put in front of the saved stream, for a Plexa that is not registered.
    // The expected message names it "Ghost".
    std::vector<uint8_t> ghost = { 1, 0 };
    ghost.insert(ghost.end(), 16, 0);
    ghost.insert(ghost.end(),
        { 5, 0, 'G', 'h', 'o', 's', 't', 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 'x', 'y' });
    ghost.insert(ghost.end(), stream.begin(), stream.end());
    *shared("scripter_refuse_helper") = 1;
    // The restore still succeeds overall: the unknown block and the refused Helper each add one
    // box, while both Counters come back.
    ASSERT_TRUE(splx_restore_instances(ghost.data(), ghost.size()));
    *shared("scripter_refuse_helper") = 0;
    EXPECT_EQ(splx_live_ids("Counter"), (std::vector<int32_t> { a, b }));
    EXPECT_TRUE(splx_live_ids("Helper").empty());
    std::vector<std::string> shown = boxes();
    ASSERT_EQ(shown.size(), before + 2);
    EXPECT_EQ(shown[before].rfind(box248("Cannot restore all object data for Scripting Plexa "
                                         "\"Ghost\".")),
        0u);
    EXPECT_NE(shown[before + 1].find("\\\"Helper\\\""), std::string::npos) << shown[before + 1];

    // Every cut of the stream stops where it no longer fits; what came before stays.
    for (size_t cut = 0; cut < stream.size(); cut++) {
        splx_forget_all(true);
        // Resetting the prompt keeps each cut's messages from depending on a silencing left by an
        // earlier one.
        splx_reset_error_prompt();
        EXPECT_FALSE(splx_restore_instances(stream.data(), cut)) << cut;
        EXPECT_LE(splx_live_ids("Counter").size(), 2u);
    }
    splx_term();
    // Stopping the Vozova releases every object the plug-in made, so its live count is 0.
    EXPECT_EQ(*shared("scripter_live_objects"), 0);
}

} // namespace
} // namespace pluginhost
